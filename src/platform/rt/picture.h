// Display pictures: the platform's notation for how a value is shown on screen and taken back.
//
//   "@sN"       text of N characters ("@s2", "@s20" ...)
//   "@n[$][-]W[.D]"  number of W positions in all, D decimals (0 when not given); '-' lets it be
//               negative, shown with a leading minus; '$' shows a currency sign "$" before the
//               digits (after the minus). No thousands grouping. "@n-14", "@n3", "@n10.2",
//               "@n$-15.2" (amount: "-$1234.56").
//   "@p...p"    a pattern: each '#' is one digit, each '<' a digit shown as a blank while only
//               zeros precede it; every other character is shown as it stands. "@p#############p"
//               is a 13-digit code with its leading zeros.
//   "@d6"       date dd/mm/yyyy over day numbers (rt/daynum.h); 0 shows as an empty text
//   "@t1", "@t4"  time hh:mm and hh:mm:ss over clock values (rt/daynum.h); 0 shows as empty
// Letters are accepted in either case.
//
// Format turns a value into the text a control shows (UTF-8), without padding: a control aligns
// it (rightAligned()), FormatPadded gives exactly width() positions. A number that does not fit
// the picture, a day or clock value outside its range, and a text that does not read as a number
// under a numeric picture show as a row of '#' as wide as the picture. A negative number under a
// picture without '-' still shows its minus when it fits, so nothing shown is ever a wrong value.
//
// Deformat takes what the user typed and gives the value the program stores, or a short Spanish
// error text fit for a message box (the constants in picture_error below). Text pictures take the
// typed text as it stands, cut to N characters. For the other pictures blanks around the input do
// not count, and empty input gives 0 (no number, no date, no time). Dates are taken as d/m/yyyy,
// d/m/yy (00..49 is 20yy, 50..99 is 19yy), ddmmyyyy or ddmmyy, with '/', '-' or '.' between the
// parts; times as h:mm, h:mm:ss, hhmm or hhmmss; a pattern takes its digits with or without its
// other characters, fewer digits than positions filling from the right. Numbers
// accept '.' or ',' as the decimal separator (the pictures use no grouping, so a comma can only
// mean that) and an optional "$" under a currency picture; more decimals than the picture has
// are refused, not rounded, unless they are zeros. For every value that fits,
// Deformat(Format(v)) gives v back.
//
// Both are pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/rt/value.h"

namespace rt {

namespace picture_error {
inline constexpr const char* kNotANumber = "Número no válido";
inline constexpr const char* kNegative = "No se admiten números negativos";
inline constexpr const char* kNoDecimals = "No se admiten decimales";
inline constexpr const char* kTooManyDecimals = "Demasiados decimales";
inline constexpr const char* kTooLarge = "Número demasiado grande";
inline constexpr const char* kBadPattern = "No coincide con el formato";
inline constexpr const char* kBadDate = "Fecha no válida";
inline constexpr const char* kBadTime = "Hora no válida";
}  // namespace picture_error

class Picture {
 public:
  enum class Kind { Text, Number, Pattern, Date, Time };

  // nullopt when `text` is not a picture this platform knows.
  static std::optional<Picture> Parse(std::string_view text);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int width() const { return width_; }          // positions on screen
  int decimals() const { return decimals_; }
  bool rightAligned() const;                     // numbers, patterns, dates and times
  bool isNumeric() const { return kind_ != Kind::Text; }
  bool allowsNegative() const { return sign_; }
  bool hasCurrency() const { return currency_; }

  // Value -> screen text. A Text value under a numeric picture is read as a number first (blank
  // reads as 0); a Number under a text picture is written in plain decimal digits.
  std::string Format(const Value& v) const;

  // Format, padded with blanks to width() positions (on the left when rightAligned()).
  std::string FormatPadded(const Value& v) const;

  // Screen text -> value (Number for numeric pictures, Text for text pictures), or an error
  // message in Spanish fit for a message box.
  std::variant<Value, std::string> Deformat(std::string_view typed) const;

 private:
  std::string FormatNumber(double v) const;
  std::string FormatPattern(double v) const;
  std::string FormatDate(double v) const;
  std::string FormatTime(double v) const;
  std::variant<Value, std::string> DeformatNumber(std::string_view s) const;
  std::variant<Value, std::string> DeformatPattern(std::string_view s) const;
  std::variant<Value, std::string> DeformatDate(std::string_view s) const;
  std::variant<Value, std::string> DeformatTime(std::string_view s) const;
  std::string Hashes() const;

  Kind kind_ = Kind::Text;
  std::string text_;
  int width_ = 0;
  int decimals_ = 0;
  bool sign_ = false;      // '-' given: negatives allowed and shown with a minus
  bool currency_ = false;  // '$' given
  bool seconds_ = false;   // for Kind::Time: hh:mm:ss rather than hh:mm
  std::string pattern_;    // for Kind::Pattern: the characters between "@p" and "p"
};

}  // namespace rt
