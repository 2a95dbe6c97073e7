// Display pictures: the platform's notation for how a value is shown on screen and taken back.
//
//   "@s20"      text of 20 characters
//   "@n-14"     number, 14 positions, a minus sign when negative
//   "@n3"       number, 3 positions, no sign
//   "@n10.2"    number with two decimals, 10 positions
//   "@n$-15.2"  amount: currency sign, minus when negative, two decimals, 15 positions
//   "@p#############p"  a pattern of digit positions
//   "@d6"       date dd/mm/yyyy over day numbers (rt/daynum.h)
//
// Format turns a value into the text a control shows (UTF-8). Deformat takes what the user typed
// and gives the value the program stores, or an error text when the input does not fit. Both are
// pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/rt/value.h"

namespace rt {

class Picture {
 public:
  enum class Kind { Text, Number, Pattern, Date };

  // nullopt when `text` is not a picture this platform knows.
  static std::optional<Picture> Parse(std::string_view text);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int width() const { return width_; }          // positions on screen
  int decimals() const { return decimals_; }
  bool rightAligned() const;                     // numbers, patterns and dates
  bool isNumeric() const { return kind_ != Kind::Text; }

  // Value -> screen text. A number too wide for the picture shows as a row of '#'.
  std::string Format(const Value& v) const;

  // Screen text -> value, or an error message in Spanish fit for a message box.
  std::variant<Value, std::string> Deformat(std::string_view typed) const;

 private:
  Kind kind_ = Kind::Text;
  std::string text_;
  int width_ = 0;
  int decimals_ = 0;
  bool sign_ = false;      // '-' given: negatives allowed and shown with a minus
  bool currency_ = false;  // '$' given
  std::string pattern_;    // for Kind::Pattern: the characters between "@p" and "p"
  friend class PictureParser;
};

}  // namespace rt
