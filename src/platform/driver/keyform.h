// The form in which a text component of a key is stored and indexed.
//
// Key texts must order as the program's Windows-1252 record bytes do, byte by byte, as if
// blank-padded, and for no-case keys with letters folded to capitals (a-z, the accented letters,
// š œ ž ÿ). SQLite's built-in BINARY order does exactly that on this form: the field's
// Windows-1252 bytes (folded for no-case keys), blank-padded to the field's full size, as a BLOB.
// Equal lengths make memcmp order the blank-padded order, whatever bytes the text holds (bytes
// below the blank included), so no collation of our own is needed in any schema.
//
// Internal to the driver. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>

namespace driver::detail {

// The Windows-1252 capital of every Windows-1252 byte.
struct Cp1252Capitals {
  unsigned char of[256];
  constexpr Cp1252Capitals() : of() {
    for (unsigned c = 0; c < 256; ++c) {
      unsigned char up = static_cast<unsigned char>(c);
      if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) up = static_cast<unsigned char>(c - 0x20);
      if (c == 0x9A) up = 0x8A;  // š
      if (c == 0x9C) up = 0x8C;  // œ
      if (c == 0x9E) up = 0x8E;  // ž
      if (c == 0xFF) up = 0x9F;  // ÿ
      of[c] = up;
    }
  }
};
inline constexpr Cp1252Capitals kCp1252Capitals{};

inline unsigned char FoldCp1252(unsigned char byte) { return kCp1252Capitals.of[byte]; }

// The key form of a STRING field of `size` bytes (blank-padded, as a record holds it) into `out`:
// its bytes, folded when `noCase`.
inline void KeyForm(const unsigned char* field, std::size_t size, bool noCase, std::string& out) {
  out.resize(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(noCase ? FoldCp1252(field[i]) : field[i]);
}

}  // namespace driver::detail
