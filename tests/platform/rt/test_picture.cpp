#include "platform/rt/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/rt/daynum.h"

namespace rt {
// The test library finds this function through the namespace of its argument, so it has to sit in
// the same namespace as Value. It makes failed comparisons readable.
void PrintTo(const Value& v, std::ostream* os) {
  if (v.isText())
    *os << "Text(\"" << v.text << "\")";
  else
    *os << "Number(" << v.number << ")";
}
}  // namespace rt

namespace {

using rt::Value;
namespace err = rt::picture_error;

Value N(double n) { return Value::Number(n); }
Value T(const char* t) { return Value::Text(t); }

rt::Picture P(const char* text) {
  auto p = rt::Picture::Parse(text);
  // Reports an unknown picture as a failure, then falls back to a valid one, so the caller's loop
  // goes on without reading an empty optional.
  if (!p) ADD_FAILURE() << "picture " << text << " not known";
  return p ? *p : *rt::Picture::Parse("@s1");
}

// Serves both directions: the text is the expected output when formatting, and what the user typed
// when reading back.
struct Row {
  const char* picture;
  Value value;
  const char* text;
};

// Both ways: Format(value) == text and Deformat(text) == value.
const Row kBothWays[] = {
    {"@s2", T("12"), "12"},
    {"@s2", T(""), ""},
    {"@s2", T("ñ"), "ñ"},
    {"@s4", T("2024"), "2024"},
    {"@s20", T("Farmacia Peña"), "Farmacia Peña"},
    {"@s50", T("farmacia@example.com"), "farmacia@example.com"},
    {"@s100", T(" /home/farmacia/liquidación "), " /home/farmacia/liquidación "},
    {"@n-14", N(0), "0"},
    {"@n-14", N(12345678901234), "12345678901234"},
    {"@n-14", N(-1234567890123), "-1234567890123"},
    {"@n3", N(0), "0"},
    {"@n3", N(7), "7"},
    {"@n3", N(999), "999"},
    {"@n6", N(123456), "123456"},
    {"@n13", N(7790001234567), "7790001234567"},
    {"@n-7", N(-123456), "-123456"},
    {"@n10", N(1234567890), "1234567890"},
    {"@n10.2", N(0), "0.00"},
    {"@n10.2", N(0.05), "0.05"},
    {"@n10.2", N(1234.5), "1234.50"},
    {"@n10.2", N(9999999.99), "9999999.99"},
    {"@n-15.2", N(0), "0.00"},
    {"@n-15.2", N(-1234.56), "-1234.56"},
    {"@n-15.2", N(99999999999.99), "99999999999.99"},
    {"@n-15.2", N(-99999999999.99), "-99999999999.99"},
    {"@n$-15.2", N(0), "$0.00"},
    {"@n$-15.2", N(1234.56), "$1234.56"},
    {"@n$-15.2", N(-1234.56), "-$1234.56"},
    {"@n$-15.2", N(-9999999999.99), "-$9999999999.99"},
    {"@n$-10.2", N(-0.5), "-$0.50"},
    {"@n$-10.2", N(999999.99), "$999999.99"},
    {"@p#############p", N(7790001234567), "7790001234567"},
    {"@p#############p", N(123), "0000000000123"},
    {"@p#############p", N(0), "0000000000000"},
    {"@p##-###p", N(12345), "12-345"},
    {"@p<<#p", N(5), "  5"},
    {"@p<<#p", N(0), "  0"},
    {"@d6", N(0), ""},
    {"@d6", N(4), "01/01/1801"},
    {"@d6", N(61730), "01/01/1970"},
    {"@d6", N(81512), "29/02/2024"},
    {"@d6", N(72746), "29/02/2000"},
    {"@d6", N(36222), "01/03/1900"},
    {"@d6", N(2994626), "31/12/9999"},
    {"@t4", N(0), ""},
    {"@t4", N(rt::ClockValue(11, 55, 3)), "11:55:03"},
    {"@t1", N(rt::ClockValue(9, 5, 0)), "09:05"},
};

TEST(Picture, FormatsAndTakesBackTheSameText) {
  // Many rows sit exactly at the limit. The width counts sign, currency mark and point, so
  // "-$9999999999.99" fills all 15 positions of @n$-15.2. Day 0 shows as empty text, day 4 is the
  // first date, and day 36222 is 01/03/1900 because 1900 has no 29 February.
  for (const Row& r : kBothWays) {
    const rt::Picture p = P(r.picture);
    EXPECT_EQ(p.Format(r.value), r.text) << r.picture;
    const auto back = p.Deformat(r.text);
    // Reading back gives either a value or an error text. The error is fetched only when the check
    // fails, as asking for it while a value is held would throw.
    ASSERT_TRUE(std::holds_alternative<Value>(back))
        << r.picture << " \"" << r.text << "\": " << std::get<std::string>(back);
    EXPECT_EQ(std::get<Value>(back), r.value) << r.picture << " \"" << r.text << "\"";
  }
}

TEST(Picture, ShowsWhatDoesNotFitAsARowOfHashes) {
  // The row of hashes is as long as the picture is wide. 12345678.9 needs 11 positions once
  // written as 12345678.90, one more than @n10.2 has. Day 3 lies just below the first date, and
  // values of the wrong kind are treated like those that do not fit.
  const Row rows[] = {
      {"@n3", N(1000), "###"},
      {"@n-7", N(-1234567), "#######"},
      {"@n10.2", N(12345678.9), "##########"},
      {"@n-15.2", N(-999999999999.99), "###############"},
      {"@n3", N(std::nan("")), "###"},
      {"@n3", T("abc"), "###"},
      {"@d6", N(3), "##########"},
      {"@d6", N(rt::kLastDay + 1), "##########"},
      {"@d6", T("x"), "##########"},
      {"@p#############p", N(10000000000000), "#############"},
      {"@p#############p", N(-1), "#############"},
      {"@t4", N(rt::kClockLast + 1), "########"},
  };
  for (const Row& r : rows) EXPECT_EQ(P(r.picture).Format(r.value), r.text) << r.picture;
}

TEST(Picture, FormatsRoundingAndMixedKinds) {
  // Halves round away from zero, so 2.5 gives 3, while -0.4 rounds to 0 and drops its sign. Text
  // is cut by characters, not bytes: "ñá" takes four bytes but fits @s2. A time is cut rather than
  // rounded, so the last moment of the day stays 23:59.
  const Row rows[] = {
      {"@n10.2", N(0.285), "0.29"},      // stored a hair below the half it stands for
      {"@n10.2", N(2.675), "2.68"},
      {"@n-15.2", N(-0.285), "-0.29"},
      {"@n3", N(2.5), "3"},
      {"@n-14", N(-0.0), "0"},
      {"@n-14", N(-0.4), "0"},
      {"@n10.2", N(-5), "-5.00"},        // a negative never loses its sign, picture or not
      {"@n3", T("  42 "), "42"},         // a record's digits under a numeric picture
      {"@n3", T(""), "0"},
      {"@d6", T("81512               "), "29/02/2024"},
      {"@d6", T("                    "), ""},
      {"@s2", T("abc"), "ab"},
      {"@s2", T("ñá€"), "ñá"},
      {"@s4", N(2024), "2024"},
      {"@s20", N(12.5), "12.5"},
      {"@t1", N(rt::ClockValue(23, 59, 59, 99)), "23:59"},
  };
  for (const Row& r : rows) EXPECT_EQ(P(r.picture).Format(r.value), r.text) << r.picture;
}

TEST(Picture, TakesTheOtherWaysAUserTypesAValue) {
  const rt::LONG march1 = rt::DayNumber(1, 3, 2024);
  // Here the text is the input. A comma works as decimal point, and "5.0" suits a picture without
  // decimals because nothing is lost. Two-digit years pick their century: 24 gives 2024 and 99
  // gives 1999. "1155" is read as hours and minutes with zero seconds, and a pattern may be typed
  // without its fixed marks.
  const Row rows[] = {
      {"@n10.2", N(12.5), "12,5"},
      {"@n10.2", N(12.5), "  12.50 "},
      {"@n10.2", N(12), "12."},
      {"@n10.2", N(0.5), ".5"},
      {"@n10.2", N(0), "   "},
      {"@n3", N(5), "5.0"},
      {"@n3", N(7), "007"},
      {"@n3", N(0), "-0"},
      {"@n3", N(5), "+5"},
      {"@n$-15.2", N(-12.5), "$-12.50"},
      {"@n$-15.2", N(-12), "- $ 12"},
      {"@n$-15.2", N(12), "12"},
      {"@d6", N(march1), "1/3/2024"},
      {"@d6", N(march1), "01-03-2024"},
      {"@d6", N(march1), "01.03.2024"},
      {"@d6", N(march1), "01032024"},
      {"@d6", N(march1), "010324"},
      {"@d6", N(march1), " 1/3/24 "},
      {"@d6", N(rt::DayNumber(1, 3, 1999)), "1/3/99"},
      {"@t4", N(rt::ClockValue(11, 55, 0)), "1155"},
      {"@t4", N(rt::ClockValue(9, 5, 0)), "9:05"},
      {"@p#############p", N(7790001234567), " 779 0001 234567 "},
      {"@p#############p", N(123), "123"},
      {"@p##-###p", N(12345), "12345"},
      {"@s2", T("ab"), "abc"},
      {"@s4", T(" ab"), " ab"},
  };
  for (const Row& r : rows) {
    const auto v = P(r.picture).Deformat(r.text);
    ASSERT_TRUE(std::holds_alternative<Value>(v))
        << r.picture << " \"" << r.text << "\": " << std::get<std::string>(v);
    EXPECT_EQ(std::get<Value>(v), r.value) << r.picture << " \"" << r.text << "\"";
  }
}

TEST(Picture, RefusesBadInputWithAMessage) {
  struct Bad {
    const char* picture;
    const char* typed;
    const char* error;
  };
  // The rows also fix which message is given. 12345678.9 is too large for @n10.2 although its
  // decimals are fine, and a picture without decimals has a message of its own for 5.5. Dates must
  // exist in the calendar, and a year of three digits is refused rather than completed.
  const Bad cases[] = {
      {"@n3", "-5", err::kNegative},
      {"@n10.2", "-1", err::kNegative},
      {"@n3", "abc", err::kNotANumber},
      {"@n3", "1.2.3", err::kNotANumber},
      {"@n3", "$5", err::kNotANumber},
      {"@n3", "-", err::kNotANumber},
      {"@n3", "1 2", err::kNotANumber},
      {"@n-15.2", "--5", err::kNotANumber},
      {"@n-15.2", "1e5", err::kNotANumber},
      {"@n$-15.2", "$$5", err::kNotANumber},
      {"@n3", "1000", err::kTooLarge},
      {"@n-7", "-1234567", err::kTooLarge},
      {"@n10.2", "12345678.9", err::kTooLarge},
      {"@n-14", "99999999999999999999", err::kTooLarge},
      {"@n3", "5.5", err::kNoDecimals},
      {"@n10.2", "1.234", err::kTooManyDecimals},
      {"@d6", "31/02/2024", err::kBadDate},
      {"@d6", "29/02/2023", err::kBadDate},
      {"@d6", "29/02/1900", err::kBadDate},
      {"@d6", "1/13/2024", err::kBadDate},
      {"@d6", "00/01/2024", err::kBadDate},
      {"@d6", "31/12/1800", err::kBadDate},
      {"@d6", "1/1/10000", err::kBadDate},
      {"@d6", "1/1/202", err::kBadDate},
      {"@d6", "1//2024", err::kBadDate},
      {"@d6", "hoy", err::kBadDate},
      {"@t4", "24:00", err::kBadTime},
      {"@t4", "11:60", err::kBadTime},
      {"@t4", "11", err::kBadTime},
      {"@p#############p", "12345678901234", err::kTooLarge},
      {"@p#############p", "12a", err::kBadPattern},
      {"@p#############p", "-5", err::kNegative},
  };
  for (const Bad& c : cases) {
    const auto v = P(c.picture).Deformat(c.typed);
    // Checked first, because reading the error text while a value is held would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(v)) << c.picture << " \"" << c.typed << "\"";
    EXPECT_EQ(std::get<std::string>(v), c.error) << c.picture << " \"" << c.typed << "\"";
  }
}

TEST(Picture, EveryAmountInHundredthsComesBackUnchanged) {
  const rt::Picture amount = P("@n$-15.2");
  const rt::Picture unsignedAmount = P("@n10.2");
  // The step 7 shares no factor with 100, so the amounts run through all endings in hundredths.
  // The largest size is 300000 * 333331 hundredths, or 999993000.00, which fits @n$-15.2 even with
  // sign and currency mark.
  for (long long h = -300000; h <= 300000; h += 7) {
    for (long long scale : {1LL, 100003LL, 333331LL}) {
      const double v = static_cast<double>(h * scale) / 100.0;
      const auto back = amount.Deformat(amount.Format(N(v)));
      ASSERT_TRUE(std::holds_alternative<Value>(back)) << amount.Format(N(v));
      // Compared exactly, without a tolerance: the text must lead back to the very same double. A
      // failed check ends the test at once instead of repeating over some 257000 amounts.
      ASSERT_EQ(std::get<Value>(back).number, v) << amount.Format(N(v));
      // @n10.2 takes no typed negatives and holds at most 9999999.99, so other amounts are left
      // out here.
      if (v >= 0 && v < 1e7) {
        const auto u = unsignedAmount.Deformat(unsignedAmount.Format(N(v)));
        ASSERT_TRUE(std::holds_alternative<Value>(u));
        ASSERT_EQ(std::get<Value>(u).number, v);
      }
    }
  }
}

TEST(Picture, ParsesThePicturesItKnowsAndNoOthers) {
  struct Known {
    const char* text;
    rt::Picture::Kind kind;
    int width, decimals;
    bool sign, currency;
  };
  using K = rt::Picture::Kind;
  // Letter case does not matter, and the sign and currency marks may come in either order. A date
  // is 10 positions wide and a time with seconds 8, while a pattern's width is its number of
  // positions.
  const Known known[] = {
      {"@s20", K::Text, 20, 0, false, false},     {"@S2", K::Text, 2, 0, false, false},
      {"@n-14", K::Number, 14, 0, true, false},   {"@n3", K::Number, 3, 0, false, false},
      {"@N10.2", K::Number, 10, 2, false, false}, {"@n$-15.2", K::Number, 15, 2, true, true},
      {"@n-$10.2", K::Number, 10, 2, true, true}, {"@p#############p", K::Pattern, 13, 0, false, false},
      {"@d6", K::Date, 10, 0, false, false},      {"@t4", K::Time, 8, 0, false, false},
  };
  for (const Known& k : known) {
    const auto p = rt::Picture::Parse(k.text);
    ASSERT_TRUE(p.has_value()) << k.text;
    EXPECT_EQ(p->kind(), k.kind) << k.text;
    EXPECT_EQ(p->width(), k.width) << k.text;
    EXPECT_EQ(p->decimals(), k.decimals) << k.text;
    EXPECT_EQ(p->allowsNegative(), k.sign) << k.text;
    EXPECT_EQ(p->hasCurrency(), k.currency) << k.text;
    EXPECT_EQ(p->rightAligned(), k.kind != K::Text) << k.text;
    // The text comes back as it was written, capitals included.
    EXPECT_EQ(p->text(), k.text);
  }
  // The whole string has to match, so a trailing blank is enough to refuse it. @n3.2 has no room
  // for a digit before the point, since "0.00" needs four positions, and a pattern needs at least
  // one digit position.
  for (const char* bad : {"", "@", "s20", "@s", "@s0", "@x5", "@n", "@n-", "@n10.", "@n3.2",
                          "@n10.2x", "@n--5", "@pp", "@p--p", "@d1", "@t2", "@n40", "@s20 "})
    EXPECT_FALSE(rt::Picture::Parse(bad).has_value()) << "\"" << bad << "\"";
}

TEST(Picture, PaddedTextFillsThePositions) {
  // Numbers are padded on the left and text on the right, counted in characters: "ñ" gets three
  // blanks under @s4 although it is two bytes long. An empty date still fills its ten positions.
  EXPECT_EQ(P("@n-14").FormatPadded(N(5)), std::string(13, ' ') + "5");
  EXPECT_EQ(P("@s4").FormatPadded(T("ñ")), "ñ   ");
  EXPECT_EQ(P("@d6").FormatPadded(N(0)), std::string(10, ' '));
  EXPECT_EQ(P("@n3").FormatPadded(N(1000)), "###");
}

}  // namespace
