/*
 * Compares two UTF-8 texts in step, without building converted copies: CompareText asks NextWeight
 * for one character's weight from each side until two differ, and FoldCp1252 merges small and
 * capital letters when case is ignored. SQLite enters through Collate, whose context pointer
 * serves purely as the ignore-case flag. Indexes built with these collations depend on the order,
 * so changing a weight makes existing ones inconsistent.
 */
#include "platform/driver/collation.h"

#include <cstdint>

#include "platform/rt/codepage.h"

namespace driver::detail {
namespace {

// Next character of UTF-8 `s` from `i` as a sort weight: its Windows-1252 byte, or 256 + the code
// point for characters Windows-1252 lacks; a malformed byte weighs as 256 + the byte.
std::uint32_t NextWeight(std::string_view s, std::size_t& i, bool noCase) {
  const unsigned char c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) {
    ++i;
    return noCase ? FoldCp1252(c0) : c0;
  }
  int len = 0;
  char32_t cp = 0;
  if ((c0 & 0xE0) == 0xC0) {
    len = 2;
    cp = c0 & 0x1F;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3;
    cp = c0 & 0x0F;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4;
    cp = c0 & 0x07;
  }
  // Covers stray continuation bytes and sequences cut off by the end of the text; stepping one
  // byte keeps the caller's loop advancing.
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 256u + c0;
  }
  for (int k = 1; k < len; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is consumed: C3 41 weighs 451, then 65 for the A.
      ++i;
      return 256u + c0;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  const auto byte = rt::UnicodeToCp1252(cp);
  // Adding 256 keeps these weights clear of the byte values; the euro sign has a byte, so it
  // weighs 128, not its code point.
  if (!byte) return 256u + static_cast<std::uint32_t>(cp);
  return noCase ? FoldCp1252(*byte) : *byte;
}

int Collate(void* noCase, int na, const void* a, int nb, const void* b) {
  return CompareText(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
                     std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)),
                     noCase != nullptr);
}

}  // namespace

unsigned char FoldCp1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

int CompareText(std::string_view a, std::string_view b, bool noCase) {
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The blank stands in once a side runs out, so "a" equals "a  " but sorts after "a" followed
    // by a tab (32 against 9).
    const std::uint32_t wa = i < a.size() ? NextWeight(a, i, noCase) : ' ';
    const std::uint32_t wb = j < b.size() ? NextWeight(b, j, noCase) : ' ';
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  return 0;
}

int RegisterCollations(sqlite3* db) {
  // Static because SQLite keeps the pointer after this call; only its being non-null matters.
  static int noCaseTag = 1;
  int rc = sqlite3_create_collation_v2(db, kNoCaseCollation, SQLITE_UTF8, &noCaseTag, Collate,
                                       nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_collation_v2(db, kCaseCollation, SQLITE_UTF8, nullptr, Collate, nullptr);
}

}  // namespace driver::detail
