// Fixed-width storage types of record buffers and globals.
//
// These are the byte layouts that record buffers are made of: packed, little-endian, without
// gaps. A record struct built from them has exactly the size its layout table gives, so every
// struct that uses them must be declared inside `#pragma pack(push, 1)`.
//
// Text in a String<N> is Windows-1252, one byte per character, blank-padded, no terminator.
// Conversion to and from UTF-8 belongs to rt/codepage.h; these types never guess an encoding.
// Any thread may use them; none of them is shared or locked.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little,
              "record buffers are stored little-endian and used in place");

namespace rt {

using BYTE = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using REAL = double;

#pragma pack(push, 1)

// STRING(n): exactly n bytes, blank-padded. Comparison ignores trailing blanks, so "1" equals
// "1   " and a STRING(2) month compares equal to a STRING(20) global holding the same text.
template <std::size_t N>
struct String {
  static_assert(N > 0);
  char bytes[N];

  String() { clear(); }
  String(std::string_view cp1252) { assign(cp1252); }  // NOLINT: implicit on purpose

  static constexpr std::size_t size() { return N; }

  void clear() { std::memset(bytes, ' ', N); }

  // Stores the first N bytes of `cp1252` and pads the rest with blanks.
  void assign(std::string_view cp1252) {
    const std::size_t n = cp1252.size() < N ? cp1252.size() : N;
    std::memcpy(bytes, cp1252.data(), n);
    std::memset(bytes + n, ' ', N - n);
  }
  String& operator=(std::string_view cp1252) {
    assign(cp1252);
    return *this;
  }

  // All N bytes, padding included.
  std::string_view raw() const { return {bytes, N}; }
  // The text without its trailing blanks.
  std::string_view view() const {
    std::size_t n = N;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    return {bytes, n};
  }
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }

  template <std::size_t M>
  bool operator==(const String<M>& other) const {
    return view() == other.view();
  }
  bool operator==(std::string_view other) const { return view() == trimRight(other); }

 private:
  static std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  }
};

// DECIMAL in N bytes with two decimal places, packed: the high nibble of the first byte holds
// the sign (0 positive, 0xD negative; any non-zero nibble reads as negative), the remaining
// 2N-1 nibbles hold the digits, most significant first. DECIMAL(13,2) is Decimal<7>,
// DECIMAL(7,2) is Decimal<4>. The value is handled as a count of hundredths.
template <std::size_t N>
struct Decimal {
  static_assert(N >= 1 && N <= 9);
  std::uint8_t bytes[N];

  static constexpr int kDigits = 2 * static_cast<int>(N) - 1;
  static constexpr std::int64_t maxHundredths() {
    std::int64_t m = 1;
    for (int i = 0; i < kDigits; ++i) m *= 10;
    return m - 1;
  }

  Decimal() { clear(); }
  void clear() { std::memset(bytes, 0, N); }

  // False (and the value unchanged) when |hundredths| needs more digits than the field holds.
  bool setHundredths(std::int64_t hundredths) {
    const bool negative = hundredths < 0;
    std::uint64_t v = negative ? static_cast<std::uint64_t>(-(hundredths + 1)) + 1
                               : static_cast<std::uint64_t>(hundredths);
    if (v > static_cast<std::uint64_t>(maxHundredths())) return false;
    std::uint8_t out[N] = {};
    for (int nib = 2 * static_cast<int>(N) - 1; nib >= 1; --nib) {
      const std::uint8_t digit = static_cast<std::uint8_t>(v % 10);
      v /= 10;
      if (nib % 2 == 1)
        out[nib / 2] |= digit;
      else
        out[nib / 2] |= static_cast<std::uint8_t>(digit << 4);
    }
    if (negative && hundredths != 0) out[0] |= 0xD0;
    std::memcpy(bytes, out, N);
    return true;
  }

  std::int64_t hundredths() const {
    std::int64_t v = 0;
    for (int nib = 1; nib < 2 * static_cast<int>(N); ++nib) {
      const std::uint8_t b = bytes[nib / 2];
      const int digit = (nib % 2 == 1) ? (b & 0x0F) : (b >> 4);
      v = v * 10 + (digit > 9 ? 9 : digit);
    }
    return (bytes[0] & 0xF0) ? -v : v;
  }

  double toDouble() const { return static_cast<double>(hundredths()) / 100.0; }
};

#pragma pack(pop)

static_assert(sizeof(String<20>) == 20);
static_assert(sizeof(Decimal<7>) == 7);
static_assert(sizeof(Decimal<4>) == 4);

}  // namespace rt
