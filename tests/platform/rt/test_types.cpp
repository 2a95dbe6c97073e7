/*
 * Checks the storage form of the fixed-size text and packed decimal types. Text is padded with
 * blanks or cut to its field, and comparison ignores the padding. A decimal holds a sign nibble
 * followed by one digit per nibble, read as a count of hundredths, and refuses a number with too
 * many digits.
 */
#include "platform/rt/types.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(String, StoresBlankPaddedAndComparesWithoutTrailingBlanks) {
  rt::String<20> month("1");
  EXPECT_EQ(month.raw(), "1" + std::string(19, ' '));
  EXPECT_EQ(month.view(), "1");
  rt::String<2> recordMonth("1");
  EXPECT_TRUE(month == recordMonth) << "STRING(20) and STRING(2) holding the same text";
  EXPECT_TRUE(month == "1  ");
  EXPECT_FALSE(month == "10");
  rt::String<4> year("20245");
  EXPECT_EQ(year.raw(), "2024") << "cut to the field's size";
  year.clear();
  EXPECT_TRUE(year.empty());
  EXPECT_EQ(year.raw(), "    ");
}

struct DecimalCase {
  std::int64_t hundredths;
  std::uint8_t bytes[4];
};

// Four bytes give eight nibbles: one for the sign and seven for digits. So -12345 is D, then
// 0012345, which stands for -123.45.
TEST(Decimal, PackedLayoutBothWays) {
  const DecimalCase cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},
      {12345, {0x00, 0x01, 0x23, 0x45}},
      {-12345, {0xD0, 0x01, 0x23, 0x45}},
      {9999999, {0x09, 0x99, 0x99, 0x99}},
      {-9999999, {0xD9, 0x99, 0x99, 0x99}},
      {1, {0x00, 0x00, 0x00, 0x01}},
  };
  for (const DecimalCase& c : cases) {
    rt::Decimal<4> d;
    ASSERT_TRUE(d.setHundredths(c.hundredths)) << c.hundredths;
    EXPECT_EQ(std::memcmp(d.bytes, c.bytes, 4), 0) << c.hundredths;
    EXPECT_EQ(d.hundredths(), c.hundredths);
  }
  rt::Decimal<4> negativeSign;
  const std::uint8_t otherSign[4] = {0xB0, 0x00, 0x01, 0x00};
  std::memcpy(negativeSign.bytes, otherSign, 4);
  EXPECT_EQ(negativeSign.hundredths(), -100) << "any non-zero sign nibble reads as negative";
}

TEST(Decimal, RefusesWhatDoesNotFitAndKeepsTheOldValue) {
  rt::Decimal<4> d;
  ASSERT_TRUE(d.setHundredths(500));
  // Eight digits, one more than four bytes can hold; 9999999 is the largest that fits.
  EXPECT_FALSE(d.setHundredths(10000000));
  EXPECT_FALSE(d.setHundredths(-10000000));
  EXPECT_EQ(d.hundredths(), 500);
  rt::Decimal<7> amount;
  ASSERT_TRUE(amount.setHundredths(rt::Decimal<7>::maxHundredths()));
  EXPECT_EQ(amount.hundredths(), 9999999999999);
  EXPECT_DOUBLE_EQ(amount.toDouble(), 99999999999.99);
}

}  // namespace
