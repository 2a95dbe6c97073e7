/*
 * Converts text between Windows-1252 and UTF-8, with a Unicode code point as the middle step for
 * each character. The converter from UTF-8, the validity check, the counter and the prefix cutter
 * all advance by the length that Decode reports, so they agree on where each character begins.
 * That length is at least 1 even for malformed input, which is what makes their loops end.
 */
#include "platform/rt/codepage.h"

#include <array>
#include <cstdint>

namespace rt {
namespace {

// 0x80..0x9F; the rest of Windows-1252 coincides with Latin-1. The five undefined bytes keep
// their C1 code points so that every byte survives a round trip.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Lies above U+10FFFF, so it can't be mistaken for a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one character at `pos`; returns kInvalid and length 1 for a malformed sequence, so
// that every malformed byte is dealt with on its own.
char32_t Decode(std::string_view s, std::size_t pos, std::size_t& length) {
  // `pos` must be below s.size(). The unsigned cast keeps bytes from 0x80 up from turning negative
  // where char is signed, which would defeat the range tests below.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  length = 1;
  if (b0 < 0x80) return b0;
  int extra;
  char32_t c;
  char32_t min;
  // The lead byte fixes how many continuation bytes follow, its own payload bits, and the smallest
  // code point that needs that length.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;  // continuation byte, C0/C1 (always overlong) or F5..FF
  }
  // pos + extra is the index of the last byte needed: a three-byte lead at position 1 of a 3-byte
  // text needs index 3 and is refused before any read past the end.
  if (pos + static_cast<std::size_t>(extra) >= s.size()) return kInvalid;  // truncated
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    c = (c << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms the lead byte can't reveal: E0 9F BF decodes to 0x7FF, below
  // 0x800. F4 90 80 80 gives 0x110000, past the Unicode limit.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalid;
  length = static_cast<std::size_t>(extra) + 1;
  return c;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

std::optional<unsigned char> UnicodeToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  // U+20AC is found at index 0 and gives 0x80; U+0080 itself isn't in the table and gives nullopt.
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (char ch : cp1252) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(ch)));
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::size_t length;
    const char32_t c = Decode(utf8, pos, length);
    pos += length;
    const auto byte = c == kInvalid ? std::nullopt : UnicodeToCp1252(c);
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length;
    if (Decode(text, pos, length) == kInvalid) return false;
    pos += length;
  }
  return true;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    std::size_t length;
    Decode(text, pos, length);
    pos += length;
  }
  return count;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    std::size_t length;
    Decode(text, pos, length);
    pos += length;
  }
  // The result is a view into the caller's text and is usable only while that text lives.
  return text.substr(0, pos);
}

}  // namespace rt
