// Binding: how a control reaches the variable it shows.
//
// A Binding reads the variable as an rt::Value and writes an rt::Value back. The window formats
// what Get() gives through the control's picture when it displays the control, and writes the
// deformatted screen text through Set() when the user leaves an edited control, before the
// program sees the Accepted event. Record STRING fields hold Windows-1252; their bindings convert
// to and from UTF-8 here, so a Value's text is always UTF-8.
//
// A binding refers to the variable, it does not own it: the variable must outlive the window
// that shows it (record buffers of the thread, globals, locals of the procedure). Get and Set run
// on the window's own thread only, which is also the thread whose record buffers are bound.
// Shared values (rt::Shared) are read and written whole, so binding one is safe although other
// threads use it too.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/rt/types.h"
#include "platform/rt/value.h"
#include "platform/rt/values.h"

namespace rt {

class Binder {
 public:
  virtual ~Binder() = default;
  virtual Value Get() const = 0;
  // False, and the variable unchanged, when the value does not fit it (a number out of the
  // type's range, too many digits for a DECIMAL); `error` then says why, in Spanish.
  virtual bool Set(const Value& value, std::string& error) = 0;
};

using Binding = std::shared_ptr<Binder>;

// Numbers.
Binding Bind(BYTE& variable);
Binding Bind(SHORT& variable);
Binding Bind(USHORT& variable);
Binding Bind(LONG& variable);
Binding Bind(ULONG& variable);
Binding Bind(REAL& variable);
template <std::size_t N>
Binding Bind(Decimal<N>& variable);

// Texts: a record string (Windows-1252, blank-padded; longer texts are cut to N characters) or
// a UTF-8 std::string of the program.
template <std::size_t N>
Binding Bind(String<N>& variable);
Binding Bind(std::string& variable);

// A record string that holds a number written in decimal digits, left-aligned, blank when 0
// (the day numbers of the prescription dates): shown through a numeric or date picture.
template <std::size_t N>
Binding BindDigits(String<N>& variable);

// A number stored at `address` without alignment: a number field of a packed record buffer,
// which C++ does not let the program bind by reference (the record's declaration gives the
// address and the type; dictionary/binding.h binds fields that way).
enum class NumberType { Byte, Short, UShort, Long, ULong, Real };
Binding BindNumberAt(NumberType type, void* address);

// A shared global, read and written whole.
template <class T>
Binding Bind(Shared<T>& variable);

// Anything else: a getter and a setter of the program's choice.
Binding BindFunctions(std::function<Value()> get, std::function<bool(const Value&, std::string&)> set);

// ---- helpers used by the templates above ----
namespace detail {
// A value as a number (a text is read as a decimal number, blank as 0) and as a text (a number
// in its shortest decimal form, without exponent for the magnitudes records hold).
double AsNumber(const Value& v);
std::string AsText(const Value& v);
std::string DigitsOf(double number);  // "" for 0
Binding BindStringBytes(char* bytes, std::size_t size, bool digits);
bool SetHundredths(const Value& v, std::int64_t max, std::int64_t& out, std::string& error);
}  // namespace detail

template <std::size_t N>
Binding Bind(String<N>& variable) {
  return detail::BindStringBytes(variable.bytes, N, false);
}

template <std::size_t N>
Binding BindDigits(String<N>& variable) {
  return detail::BindStringBytes(variable.bytes, N, true);
}

template <std::size_t N>
Binding Bind(Decimal<N>& variable) {
  Decimal<N>* v = &variable;
  return BindFunctions(
      [v] { return Value::Number(static_cast<double>(v->hundredths()) / 100.0); },
      [v](const Value& value, std::string& error) {
        std::int64_t h = 0;
        if (!detail::SetHundredths(value, Decimal<N>::maxHundredths(), h, error)) return false;
        return v->setHundredths(h);
      });
}

template <class T>
Binding Bind(Shared<T>& variable) {
  Shared<T>* shared = &variable;
  return BindFunctions(
      [shared] {
        T copy = shared->Get();
        Binding inner = Bind(copy);
        return inner->Get();
      },
      [shared](const Value& value, std::string& error) {
        T copy = shared->Get();
        Binding inner = Bind(copy);
        if (!inner->Set(value, error)) return false;
        shared->Set(copy);
        return true;
      });
}

}  // namespace rt
