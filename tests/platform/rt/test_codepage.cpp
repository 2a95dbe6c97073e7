/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 in both directions, first over the
 * 256 byte values and then on chosen characters. Bytes must survive a round trip, while characters
 * without a byte and malformed UTF-8 turn into question marks. The later tests build on that:
 * lengths and cuts count characters instead of bytes, and fixed-length record strings are filled
 * and read through the same conversion.
 */
#include "platform/rt/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = rt::Cp1252ToUtf8(all);
  EXPECT_TRUE(rt::IsValidUtf8(utf8));
  // Counts characters, one for each input byte, though the UTF-8 text itself is longer in bytes.
  EXPECT_EQ(rt::Utf8Length(utf8), 256u);
  EXPECT_EQ(rt::Utf8ToCp1252(utf8), all);
  for (int b = 0; b < 256; ++b) {
    const char32_t c = rt::Cp1252ToUnicode(static_cast<unsigned char>(b));
    EXPECT_EQ(rt::UnicodeToCp1252(c), static_cast<unsigned char>(b)) << "byte " << b;
  }
}

TEST(CodePage, CharactersMapAsWindowsDoes) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  };
  // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D. They map to the code
  // point of the same number, which is what lets them survive the round trip.
  const Case cases[] = {
      {'A', U'A'},      {0x80, U'€'},     {0x81, 0x0081},   {0x8D, 0x008D}, {0x8F, 0x008F},
      {0x90, 0x0090},   {0x9D, 0x009D},   {0x91, U'‘'},     {0x96, U'–'},   {0x9F, U'Ÿ'},
      {0xA0, 0x00A0},   {0xBA, U'º'},     {0xD1, U'Ñ'},     {0xE9, U'é'},   {0xF1, U'ñ'},
      {0xFF, U'ÿ'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::Cp1252ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(rt::UnicodeToCp1252(c.unicode), c.byte) << int(c.byte);
  }
  EXPECT_EQ(rt::Cp1252ToUtf8("N\xBA A\xF1o \x80"), "Nº Año €");
  // The literal is split after \xD1 because the a that follows is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(rt::Utf8ToCp1252("Codígo Ñandú €"), "Cod\xEDgo \xD1" "and\xFA \x80");
}

TEST(CodePage, WhatWindows1252CannotHoldBecomesAQuestionMark) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  };
  // A malformed sequence gives one question mark per byte, so "\xE2\x82" gives two and the letter
  // after it is kept. A valid character gives one however long it is: the four bytes before the
  // exclamation mark become a single one.
  const Case cases[] = {
      {"日本", "??"},                   // no byte for these characters
      {"a\xC3", "a?"},                  // truncated two-byte sequence
      {"\xE2\x82" "b", "??b"},          // truncated three-byte sequence, then a letter
      {"\x80x", "?x"},                  // stray continuation byte
      {"\xC0\xAF", "??"},               // overlong '/'
      {"\xED\xA0\x80", "???"},          // UTF-16 surrogate
      {"\xF4\x90\x80\x80", "????"},     // above U+10FFFF
      {"\xFF", "?"},                    // never valid
      {"\xF0\x9F\x98\x80!", "?!"},      // a valid character outside the code page
  };
  for (const Case& c : cases) EXPECT_EQ(rt::Utf8ToCp1252(c.utf8), c.cp1252) << c.cp1252;
  EXPECT_FALSE(rt::IsValidUtf8("a\xC3"));
  EXPECT_TRUE(rt::IsValidUtf8("\xF0\x9F\x98\x80"));
}

TEST(CodePage, Utf8CountsAndCutsWholeCharacters) {
  EXPECT_EQ(rt::Utf8Length("Año€"), 4u);
  // The limit is in characters: these four take 7 bytes.
  EXPECT_EQ(rt::Utf8Prefix("Año€x", 4), "Año€");
  EXPECT_EQ(rt::Utf8Prefix("Año", 2), "Añ");
  EXPECT_EQ(rt::Utf8Prefix("ab", 5), "ab");
  EXPECT_EQ(rt::Utf8Prefix("a\xC3", 2), "a\xC3") << "a malformed byte counts as one character";
}

TEST(CodePage, RecordStringsAreFilledAndReadAsUtf8) {
  rt::String<4> field;
  // The field holds four bytes. The text is converted first and then cut, so "Peña" fits whole
  // although it has five bytes in UTF-8.
  rt::AssignUtf8(field, "Peña y más");
  EXPECT_EQ(field.raw(), "Pe\xF1" "a");
  EXPECT_EQ(rt::ToUtf8(field), "Peña");
  rt::AssignUtf8(field, "ñ");
  // The rest of the field is filled with blanks, and ToUtf8 leaves them out again.
  EXPECT_EQ(field.raw(), "\xF1   ");
  EXPECT_EQ(rt::ToUtf8(field), "ñ");
}

}  // namespace
