// Windows-1252 ⇄ UTF-8, and the few UTF-8 helpers that pictures and bindings need.
//
// Record STRING fields hold Windows-1252 bytes; everything else in the program is UTF-8. The
// mapping is lossless for all 256 bytes: the five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters of the same value (U+0081 ...)
// and back, so any record read and written again keeps its bytes.
//
// Going to Windows-1252, a character that has no byte there, and every byte of malformed UTF-8
// (stray continuation bytes, truncated or overlong sequences, surrogates, values above U+10FFFF),
// becomes one '?' each. Nothing here fails or throws. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rt/types.h"

namespace rt {

// The Unicode character of one Windows-1252 byte.
char32_t Cp1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a Unicode character, or nullopt when it has none.
std::optional<unsigned char> UnicodeToCp1252(char32_t c);

// Appends the UTF-8 bytes of the Unicode character `c` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t c);

// Whole texts.
std::string Cp1252ToUtf8(std::string_view cp1252);
std::string Utf8ToCp1252(std::string_view utf8);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Number of characters in UTF-8 `text`; every byte of a malformed sequence counts as one.
std::size_t Utf8Length(std::string_view text);

// The first `count` characters of UTF-8 `text` (all of it when shorter), never cutting a
// character in two. Malformed bytes count as one character each, as in Utf8Length.
std::string_view Utf8Prefix(std::string_view text, std::size_t count);

// A record string as UTF-8 text, without its trailing blanks.
template <std::size_t N>
std::string ToUtf8(const String<N>& field) {
  return Cp1252ToUtf8(field.view());
}

// Stores UTF-8 `text` in a record string: converted to Windows-1252, cut to N characters and
// blank-padded.
template <std::size_t N>
void AssignUtf8(String<N>& field, std::string_view text) {
  field.assign(Utf8ToCp1252(text));
}

}  // namespace rt
