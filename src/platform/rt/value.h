// A value as pictures, bindings and filter expressions see it: a number or a text.
//
// Texts are UTF-8 here; the binding converts record strings from Windows-1252 when it reads them.
// Numbers are doubles, which hold every value the records carry exactly enough (13-digit barcodes,
// amounts in hundredths up to 13 digits).
#pragma once

#include <string>
#include <utility>

namespace rt {

struct Value {
  enum class Kind { Number, Text };
  Kind kind = Kind::Number;
  double number = 0;
  std::string text;

  static Value Number(double n) { return Value{Kind::Number, n, {}}; }
  static Value Text(std::string t) { return Value{Kind::Text, 0, std::move(t)}; }
  bool isText() const { return kind == Kind::Text; }
  bool isNumber() const { return kind == Kind::Number; }

  // Same kind and same content (a Number's text and a Text's number are not looked at).
  bool operator==(const Value& other) const {
    if (kind != other.kind) return false;
    return isText() ? text == other.text : number == other.number;
  }
};

}  // namespace rt
