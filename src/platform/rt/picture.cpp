/*
 * Turns a picture text such as "@n10.2" into a kind, a width and flags, then uses them to show
 * values as text and to read typed text back. Format has no error result: a value that a numeric,
 * date or time picture cannot show becomes a row of '#' as wide as the picture. Deformat returns
 * either a Value or an error text. Numbers pass through an int64 scaled by the decimals, so the
 * limits checked in Parse are what keep the later digit handling within range. In dates and times,
 * zero stands for blank in both directions.
 */
#include "platform/rt/picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/rt/codepage.h"
#include "platform/rt/daynum.h"

namespace rt {
namespace {

// Widest number a picture may ask for: the scaled value must fit in an int64.
constexpr int kMaxDigits = 18;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of decimal digits at `pos`; false when there is none or it is absurdly long.
bool ReadInt(std::string_view s, std::size_t& pos, int& out) {
  // Six digits at most keep `out` at or below 999999, so the sum cannot overflow an int. `pos`
  // ends just after the digits, and callers check what follows.
  const std::size_t start = pos;
  out = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    if (pos - start >= 6) return false;
    out = out * 10 + (s[pos] - '0');
    ++pos;
  }
  return pos > start;
}

// Holds for n up to 18, since 10^19 no longer fits an int64; kMaxDigits keeps callers within that.
std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Rounds v * 10^decimals to a whole number, halves away from zero. A value that came from a
// decimal literal or a sum of hundredths can sit a few ulps below its half (0.285 is
// 0.28499999...); those count as the half they stand for, as a decimal store would have it.
bool Scaled(double v, int decimals, std::int64_t& out) {
  if (!std::isfinite(v)) return false;
  const double s = v * static_cast<double>(Pow10(decimals));
  // Must come before the cast below, as converting a double outside the int64 range is undefined.
  // NaN and infinity are already gone by here.
  if (std::fabs(s) >= 1e18) return false;
  const double floor = std::floor(s);
  const double frac = s - floor;
  // The tolerance grows with the value because the spacing of doubles does. For 0.285 with two
  // decimals, s is just under 28.5, the fraction is within about 2.5e-14 of a half, and the result
  // is 29.
  const double tolerance = 4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(s));
  double r;
  // For negative values floor already lies further from zero: -28.5 has floor -29, which is kept,
  // while +28.5 takes floor + 1.
  if (std::fabs(frac - 0.5) <= tolerance)
    r = s >= 0 ? floor + 1 : floor;
  else
    r = std::round(s);
  out = static_cast<std::int64_t>(r);
  return true;
}

// Number from a text value under a numeric picture: blank is 0, anything else must read whole.
bool NumberFromText(std::string_view text, double& out) {
  text = TrimBlanks(text);
  if (text.empty()) {
    out = 0;
    return true;
  }
  // std::from_chars accepts a leading '-' but not a '+'.
  if (text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // Requiring `ptr == end` refuses trailing text such as "12abc". The words "inf" and "nan" do
  // parse, and Scaled turns them away later.
  return ec == std::errc() && ptr == end;
}

// Without a precision, std::to_chars gives the shortest text that reads back as the same double,
// so 0.1 stays "0.1" and 5 has no decimal point.
std::string PlainNumber(double v) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return {};
  return std::string(buffer, ptr);
}

std::string TwoDigits(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// Splits "d/m/y"-like input into runs of digits; false when anything but digits and the given
// separators occurs.
bool DigitGroups(std::string_view s, std::string_view separators, std::vector<std::string>& out) {
  out.clear();
  std::string current;
  for (char c : s) {
    if (IsDigit(c)) {
      current += c;
    } else if (separators.find(c) != std::string_view::npos) {
      // An empty group means a leading or doubled separator, as in "/5" or "1//2"; the check after
      // the loop catches a trailing one.
      if (current.empty()) return false;
      out.push_back(current);
      current.clear();
    } else {
      return false;
    }
  }
  if (current.empty()) return false;
  out.push_back(current);
  return true;
}

// Does not check for overflow. Callers test group lengths first, so at most four digits arrive
// here.
int ToInt(const std::string& digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::optional<Picture> Picture::Parse(std::string_view text) {
  if (text.size() < 3 || text[0] != '@') return std::nullopt;
  Picture p;
  p.text_ = std::string(text);
  const char kind = Lower(text[1]);
  std::size_t pos = 2;
  switch (kind) {
    case 's': {
      int n;
      // The width must be followed by nothing else: "@s20" is accepted, "@s20x" is not.
      if (!ReadInt(text, pos, n) || pos != text.size() || n < 1) return std::nullopt;
      p.kind_ = Kind::Text;
      p.width_ = n;
      return p;
    }
    case 'n': {
      // '$' and '-' in either order before the width.
      for (int i = 0; i < 2 && pos < text.size(); ++i) {
        // A repeated sign is not consumed, so "@n--5" fails in ReadInt below. The sign flag only
        // governs what may be typed; FormatNumber shows a minus with or without it.
        if (text[pos] == '$' && !p.currency_) {
          p.currency_ = true;
          ++pos;
        } else if (text[pos] == '-' && !p.sign_) {
          p.sign_ = true;
          ++pos;
        }
      }
      int w;
      if (!ReadInt(text, pos, w)) return std::nullopt;
      int d = 0;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!ReadInt(text, pos, d)) return std::nullopt;
      }
      // Room for at least "0.dd"; every digit the positions hold must fit the scaled int64.
      if (pos != text.size() || w < 1 || d > 9 || (d > 0 && d + 2 > w)) return std::nullopt;
      // The decimal point uses one position but holds no digit, so "@n19.2" passes with 18 digits
      // while "@n19" is refused.
      if (w - (d > 0 ? 1 : 0) > kMaxDigits) return std::nullopt;
      p.kind_ = Kind::Number;
      p.width_ = w;
      p.decimals_ = d;
      return p;
    }
    case 'p': {
      if (text.size() < 4 || Lower(text.back()) != 'p') return std::nullopt;
      // Drops "@p" in front and the closing letter: "@p##-##p" leaves "##-##", with four digit
      // positions.
      p.pattern_ = std::string(text.substr(2, text.size() - 3));
      int positions = 0;
      for (char c : p.pattern_) positions += (c == '#' || c == '<');
      if (positions == 0 || positions > kMaxDigits) return std::nullopt;
      p.kind_ = Kind::Pattern;
      // Utf8Length is used instead of the byte count because a literal in the pattern may take
      // several bytes.
      p.width_ = static_cast<int>(Utf8Length(p.pattern_));
      return p;
    }
    case 'd': {
      if (text.substr(2) != "6") return std::nullopt;
      p.kind_ = Kind::Date;
      p.width_ = 10;
      return p;
    }
    case 't': {
      const std::string_view rest = text.substr(2);
      if (rest != "1" && rest != "4") return std::nullopt;
      p.kind_ = Kind::Time;
      p.seconds_ = rest == "4";
      // The widths are those of "hh:mm:ss" and "hh:mm".
      p.width_ = p.seconds_ ? 8 : 5;
      return p;
    }
    default:
      return std::nullopt;
  }
}

bool Picture::rightAligned() const { return kind_ != Kind::Text; }

std::string Picture::Hashes() const { return std::string(static_cast<std::size_t>(width_), '#'); }

std::string Picture::Format(const Value& v) const {
  // Text is cut to the width instead of being replaced by '#', and a number under a text picture
  // is first written out plainly.
  if (kind_ == Kind::Text) {
    const std::string text = v.isText() ? v.text : PlainNumber(v.number);
    return std::string(Utf8Prefix(text, static_cast<std::size_t>(width_)));
  }
  double number = v.number;
  // A text value must read as a number here; blank text counts as 0 and so shows as an empty date
  // or time.
  if (v.isText() && !NumberFromText(v.text, number)) return Hashes();
  switch (kind_) {
    case Kind::Number: return FormatNumber(number);
    case Kind::Pattern: return FormatPattern(number);
    case Kind::Date: return FormatDate(number);
    case Kind::Time: return FormatTime(number);
    case Kind::Text: break;
  }
  return Hashes();
}

std::string Picture::FormatPadded(const Value& v) const {
  std::string text = Format(v);
  const std::size_t length = Utf8Length(text);
  const std::size_t width = static_cast<std::size_t>(width_);
  // Rows of '#' already have full width and pass unchanged, while a blank date is padded to ten
  // spaces.
  if (length >= width) return text;
  const std::string pad(width - length, ' ');
  return rightAligned() ? pad + text : text + pad;
}

std::string Picture::FormatNumber(double v) const {
  std::int64_t n;
  if (!Scaled(v, decimals_, n)) return Hashes();
  // The sign is taken after rounding, so -0.001 with two decimals shows as "0.00" without a minus.
  const bool negative = n < 0;
  std::string digits = std::to_string(negative ? -n : n);
  if (decimals_ > 0) {
    // Pads until one digit stands before the point: 0.05 with two decimals scales to "5", becomes
    // "005" and then "0.05".
    if (digits.size() < static_cast<std::size_t>(decimals_) + 1)
      digits.insert(0, static_cast<std::size_t>(decimals_) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(decimals_), ".");
  }
  std::string text;
  if (negative) text += '-';
  if (currency_) text += '$';
  text += digits;
  // Minus, '$' and point all count towards the width: "@n6.2" holds 999.99, but -100.00 needs
  // seven characters and gives '#'.
  if (text.size() > static_cast<std::size_t>(width_)) return Hashes();
  return text;
}

std::string Picture::FormatPattern(double v) const {
  std::int64_t n;
  int positions = 0;
  for (char c : pattern_) positions += (c == '#' || c == '<');
  // The upper bound also protects the padding below, where more digits than positions would make
  // the unsigned subtraction wrap.
  if (!Scaled(v, 0, n) || n < 0 || n >= Pow10(positions)) return Hashes();
  std::string digits = std::to_string(n);
  digits.insert(0, static_cast<std::size_t>(positions) - digits.size(), '0');

  std::string out;
  std::size_t next = 0;
  bool leading = true;
  for (char c : pattern_) {
    if (c != '#' && c != '<') {
      out += c;
      continue;
    }
    const char d = digits[next++];
    const bool last = next == digits.size();
    // A '<' blanks a leading zero, while a '#' prints its digit and ends the leading run even when
    // that digit is 0. With "<#/##", 512 becomes "0512" and shows as " 5/12". The last digit is
    // kept so that zero stays visible.
    if (c == '<' && leading && d == '0' && !last) {
      out += ' ';
    } else {
      out += d;
      leading = false;
    }
  }
  return out;
}

std::string Picture::FormatDate(double v) const {
  std::int64_t n;
  if (!Scaled(v, 0, n)) return Hashes();
  if (n == 0) return {};
  // The range check must precede both the narrowing to LONG and the unchecked dereference of
  // DateOf's result.
  if (n < kFirstDay || n > kLastDay) return Hashes();
  const Date d = *DateOf(static_cast<LONG>(n));
  return TwoDigits(d.day) + "/" + TwoDigits(d.month) + "/" + std::to_string(d.year);
}

std::string Picture::FormatTime(double v) const {
  std::int64_t n;
  if (!Scaled(v, 0, n)) return Hashes();
  if (n == 0) return {};
  // Guards the dereference of TimeOf in the same way as the date range does in FormatDate.
  if (n < kClockMidnight || n > kClockLast) return Hashes();
  const TimeOfDay t = *TimeOf(static_cast<LONG>(n));
  std::string out = TwoDigits(t.hours) + ":" + TwoDigits(t.minutes);
  if (seconds_) out += ":" + TwoDigits(t.seconds);
  return out;
}

std::variant<Value, std::string> Picture::Deformat(std::string_view typed) const {
  switch (kind_) {
    case Kind::Text:
      // Blanks around typed text are kept, unlike in the other kinds, where trimming makes an
      // all-blank entry count as empty.
      return Value::Text(std::string(Utf8Prefix(typed, static_cast<std::size_t>(width_))));
    case Kind::Number: return DeformatNumber(TrimBlanks(typed));
    case Kind::Pattern: return DeformatPattern(TrimBlanks(typed));
    case Kind::Date: return DeformatDate(TrimBlanks(typed));
    case Kind::Time: return DeformatTime(TrimBlanks(typed));
  }
  return std::string(picture_error::kNotANumber);
}

std::variant<Value, std::string> Picture::DeformatNumber(std::string_view s) const {
  using namespace picture_error;
  if (s.empty()) return Value::Number(0);
  bool negative = false;
  bool sawSign = false;
  bool sawCurrency = false;
  // Sign and currency sign in either order, each at most once, blanks allowed after them.
  while (!s.empty()) {
    // Accepts "-$5", "$-5" and "- $ 5". A '$' that the picture does not have ends the loop and is
    // then refused as a non-digit.
    const char c = s.front();
    if ((c == '-' || c == '+') && !sawSign) {
      sawSign = true;
      negative = c == '-';
    } else if (c == '$' && currency_ && !sawCurrency) {
      sawCurrency = true;
    } else {
      break;
    }
    s = TrimBlanks(s.substr(1));
  }
  std::string whole, fraction;
  bool separator = false;
  // Either '.' or ',' is the decimal separator and there is no digit grouping: "1,234" means
  // 1.234, and "1,234.5" is not a number.
  for (char c : s) {
    if (IsDigit(c)) {
      (separator ? fraction : whole) += c;
    } else if ((c == '.' || c == ',') && !separator) {
      separator = true;
    } else {
      return std::string(kNotANumber);
    }
  }
  // A lone sign or separator is refused, while ".5" and "5." are accepted.
  if (whole.empty() && fraction.empty()) return std::string(kNotANumber);
  // Zeros after the last decimal place change nothing, so "5.0" is fine in "@n3".
  while (fraction.size() > static_cast<std::size_t>(decimals_) && fraction.back() == '0')
    fraction.pop_back();
  if (fraction.size() > static_cast<std::size_t>(decimals_))
    return std::string(decimals_ == 0 ? kNoDecimals : kTooManyDecimals);
  // Filling up the fraction lets both parts be read as one scaled integer: "5.1" with two decimals
  // becomes 510.
  fraction.append(static_cast<std::size_t>(decimals_) - fraction.size(), '0');

  std::size_t firstNonZero = whole.find_first_not_of('0');
  // Leading zeros are dropped before counting so that they do not use up the digit limit, which
  // keeps the int64 sum below from overflowing.
  whole = firstNonZero == std::string::npos ? std::string() : whole.substr(firstNonZero);
  if (whole.size() + fraction.size() > static_cast<std::size_t>(kMaxDigits))
    return std::string(kTooLarge);
  std::int64_t n = 0;
  for (char c : whole + fraction) n = n * 10 + (c - '0');
  // Lets "-0" through even when the picture allows no negative numbers.
  if (n == 0) negative = false;
  if (negative && !sign_) return std::string(kNegative);
  if (negative) n = -n;

  const double value = static_cast<double>(n) / static_cast<double>(Pow10(decimals_));
  // Formatting the result tests the full width, including sign, '$' and point: "123.45" under
  // "@n5.2" needs six characters and is too large. Real digits never contain '#', so the
  // comparison is unambiguous.
  if (FormatNumber(value) == Hashes()) return std::string(kTooLarge);
  return Value::Number(value);
}

std::variant<Value, std::string> Picture::DeformatPattern(std::string_view s) const {
  using namespace picture_error;
  if (s.empty()) return Value::Number(0);
  int positions = 0;
  for (char c : pattern_) positions += (c == '#' || c == '<');
  // When the pattern itself contains a hyphen, a leading '-' is taken as one of its literals, not
  // as a minus.
  if (s.front() == '-' && pattern_.find('-') == std::string::npos) return std::string(kNegative);
  std::string digits;
  // Literals are skipped wherever they stand, so "12-34" and "1234" give the same value under
  // "##-##".
  for (char c : s) {
    if (IsDigit(c))
      digits += c;
    else if (c != ' ' && pattern_.find(c) == std::string::npos)
      return std::string(kBadPattern);
  }
  if (digits.empty()) return std::string(kBadPattern);
  // Leading zeros do count here, so "00012" is too large for four positions. Fewer digits than
  // positions are accepted.
  if (digits.size() > static_cast<std::size_t>(positions)) return std::string(kTooLarge);
  std::int64_t n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return Value::Number(static_cast<double>(n));
}

std::variant<Value, std::string> Picture::DeformatDate(std::string_view s) const {
  using namespace picture_error;
  if (s.empty()) return Value::Number(0);
  std::vector<std::string> groups;
  if (!DigitGroups(s, "/-.", groups)) return std::string(kBadDate);
  if (groups.size() == 1) {
    // Typed without separators: ddmmyyyy or ddmmyy.
    const std::string g = groups[0];
    if (g.size() != 8 && g.size() != 6) return std::string(kBadDate);
    // The last piece keeps whatever remains, two or four digits: "050324" becomes 05, 03, 24 and
    // so the year 2024.
    groups = {g.substr(0, 2), g.substr(2, 2), g.substr(4)};
  }
  // Day and month may have one digit, as in "5/3/24", but a three-digit year is refused.
  if (groups.size() != 3 || groups[0].size() > 2 || groups[1].size() > 2 ||
      (groups[2].size() != 2 && groups[2].size() != 4))
    return std::string(kBadDate);
  int year = ToInt(groups[2]);
  // Two-digit years: 00..49 are 2000..2049, 50..99 are 1950..1999.
  if (groups[2].size() == 2) year += year < 50 ? 2000 : 1900;
  const LONG day = DayNumber(ToInt(groups[0]), ToInt(groups[1]), year);
  // Zero from DayNumber marks an impossible date; passing it on would silently store a blank.
  if (day == 0) return std::string(kBadDate);
  return Value::Number(day);
}

std::variant<Value, std::string> Picture::DeformatTime(std::string_view s) const {
  using namespace picture_error;
  if (s.empty()) return Value::Number(0);
  std::vector<std::string> groups;
  if (!DigitGroups(s, ":.", groups)) return std::string(kBadTime);
  if (groups.size() == 1) {
    // Typed without separators: hhmm or hhmmss.
    const std::string g = groups[0];
    if (g.size() != 4 && g.size() != 6) return std::string(kBadTime);
    // `g` has to be a copy, since this assignment replaces the group it came from and its length
    // is still needed on the next line.
    groups = {g.substr(0, 2), g.substr(2, 2)};
    if (g.size() == 6) groups.push_back(g.substr(4, 2));
  }
  // Only the hour may have one digit: "9:05" is accepted, "9:5" is not. Seconds may be typed even
  // under "@t1"; they are kept in the value though Format does not show them.
  if (groups.size() < 2 || groups.size() > 3 || groups[0].size() > 2 || groups[1].size() != 2 ||
      (groups.size() == 3 && groups[2].size() != 2))
    return std::string(kBadTime);
  const LONG clock = ClockValue(ToInt(groups[0]), ToInt(groups[1]),
                                groups.size() == 3 ? ToInt(groups[2]) : 0);
  // Zero is the blank value, so it cannot also be the result of a typed time.
  if (clock == 0) return std::string(kBadTime);
  return Value::Number(clock);
}

}  // namespace rt
