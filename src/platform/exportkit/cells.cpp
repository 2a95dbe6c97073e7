/*
 * Turns a column's picture and a field value into a typed cell, and a typed cell into display
 * text. ColumnFormat::Of reduces the picture to a kind, and CellOf reads the value by that kind,
 * falling back to its text when it does not read as the number or day the column expects.
 * NumberFormat and CellText apply the same decimals and currency sign, so both must change
 * together. Field text is converted from Windows-1252 to UTF-8 on the way into a cell.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "platform/exportkit/writers.h"
#include "platform/rt/codepage.h"
#include "platform/rt/daynum.h"
#include "platform/rt/picture.h"

namespace exportkit {

namespace {

std::string TrimRight(std::string_view s) {
  // NUL bytes at the end go as well as blanks, while TrimBoth removes only blanks at the front.
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

std::string TrimBoth(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return TrimRight(s.substr(b));
}

// A whole text that reads as a plain decimal number ("12", "-3.5", "1234,50"); nothing else.
bool ReadNumber(const std::string& text, double& out) {
  std::string s = TrimBoth(text);
  // Blank text counts as zero, so an empty text value in a number column becomes the number 0 and
  // not an empty cell.
  if (s.empty()) {
    out = 0;
    return true;
  }
  // Comma and point both serve as the decimal mark. 1.234,50 turns into 1.234.50, whose second
  // point is refused, so numbers with thousands separators stay text.
  std::replace(s.begin(), s.end(), ',', '.');
  std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') digits = true;
    else if (s[i] == '.' && !point) point = true;
    else return false;
  }
  // Refuses a lone sign or point, which pass the loop without a digit.
  if (!digits) return false;
  // strtod reports overflow through errno but does not clear it on success, so an older error
  // would otherwise reject a good number.
  errno = 0;
  out = std::strtod(s.c_str(), nullptr);
  return errno == 0 && std::isfinite(out);
}

bool ReadDay(const rt::Value& value, double& day) {
  if (value.isNumber()) {
    day = value.number;
    return std::isfinite(day) && day == std::floor(day);
  }
  const std::string s = TrimBoth(value.text);
  if (s.empty()) {
    day = 0;
    return true;
  }
  // Only unsigned digits count as a day number, so a text such as 12/03/2020 is refused and stays
  // text. Nine digits at most are held exactly by a double.
  if (s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  day = std::strtod(s.c_str(), nullptr);
  return true;
}

// Text of a value as it stands (a number in plain decimal digits).
std::string RawText(const rt::Value& value) {
  if (value.isText()) return rt::Cp1252ToUtf8(TrimRight(value.text));
  char buf[64];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 comes out as 0.3.
  std::snprintf(buf, sizeof buf, "%.15g", value.number);
  return buf;
}

}  // namespace

ColumnFormat ColumnFormat::Of(const std::string& picture) {
  ColumnFormat f;
  f.picture = TrimBoth(picture);  // a picture may come blank-padded, as a STRING field holds it
  const auto p = rt::Picture::Parse(f.picture);
  if (!p) return f;
  switch (p->kind()) {
    case rt::Picture::Kind::Text: f.kind = Kind::Text; break;
    case rt::Picture::Kind::Number:
      f.kind = Kind::Number;
      f.decimals = p->decimals();
      f.currency = p->hasCurrency();
      break;
    case rt::Picture::Kind::Date: f.kind = Kind::Date; break;
    case rt::Picture::Kind::Pattern:
    case rt::Picture::Kind::Time: f.kind = Kind::Shown; break;
  }
  return f;
}

std::string ColumnFormat::NumberFormat() const {
  if (kind == Kind::Date) return "dd/mm/yyyy";
  if (kind != Kind::Number) return "";
  std::string digits = "0";
  if (decimals > 0) digits += "." + std::string(static_cast<std::size_t>(decimals), '0');
  if (!currency) return digits;
  // The second section formats negatives and puts the minus before the currency sign. Two decimals
  // give "$"0.00;-"$"0.00, in line with CellText.
  return "\"$\"" + digits + ";-\"$\"" + digits;
}

Cell CellOf(const ColumnFormat& format, const rt::Value& value) {
  Cell c;
  switch (format.kind) {
    case ColumnFormat::Kind::Text: {
      c.text = RawText(value);
      c.kind = c.text.empty() ? Cell::Kind::Empty : Cell::Kind::Text;
      return c;
    }
    case ColumnFormat::Kind::Number: {
      if (value.isNumber()) {
        // An infinity or NaN has no numeric form to export, so the cell is marked empty.
        c.kind = std::isfinite(value.number) ? Cell::Kind::Number : Cell::Kind::Empty;
        c.number = value.number;
        return c;
      }
      double n = 0;
      if (ReadNumber(value.text, n)) {
        c.kind = Cell::Kind::Number;
        c.number = n;
      } else {
        c.kind = Cell::Kind::Text;
        c.text = RawText(value);
      }
      return c;
    }
    case ColumnFormat::Kind::Date: {
      double day = 0;
      if (!ReadDay(value, day)) {
        c.kind = Cell::Kind::Text;
        c.text = RawText(value);
        return c;
      }
      // Day 0, which ReadDay also gives for blank text, means no date; the cell is returned as
      // constructed.
      if (day == 0) return c;
      // A day outside the calendar's range keeps its digits as text instead of becoming a date
      // that DateOf may not convert.
      if (day < rt::kFirstDay || day > rt::kLastDay) {
        c.kind = Cell::Kind::Text;
        c.text = RawText(value);
        return c;
      }
      c.kind = Cell::Kind::Date;
      c.number = day;
      return c;
    }
    case ColumnFormat::Kind::Shown: {
      const auto p = rt::Picture::Parse(format.picture);
      // Text is converted to UTF-8 before formatting, so the formatted result is not converted
      // again.
      c.text = p ? TrimBoth(p->Format(value.isText() ? rt::Value::Text(rt::Cp1252ToUtf8(value.text)) : value))
                 : RawText(value);
      c.kind = c.text.empty() ? Cell::Kind::Empty : Cell::Kind::Text;
      return c;
    }
  }
  return c;
}

std::string CellText(const ColumnFormat& format, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Empty: return "";
    case Cell::Kind::Text: return cell.text;
    case Cell::Kind::Date: {
      const auto d = rt::DateOf(static_cast<rt::LONG>(cell.number));
      if (!d) return "";
      char buf[32];
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d->day, d->month, d->year);
      return buf;
    }
    case Cell::Kind::Number: {
      const int decimals = format.kind == ColumnFormat::Kind::Number ? format.decimals : 0;
      char buf[64];
      // The sign is left off and decided from the rounded digits: with two decimals -0.004 gives
      // 0.00 without a minus, and -1.5 in a currency column gives -$1.50.
      std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(cell.number));
      std::string digits = buf;
      // A value that rounds to zero shows no minus.
      const bool negative = cell.number < 0 && digits.find_first_not_of("0.") != std::string::npos;
      std::string out = negative ? "-" : "";
      if (format.currency) out += "$";
      return out + digits;
    }
  }
  return "";
}

}  // namespace exportkit
