/*
 * Checks the conversion between calendar dates and day numbers, and between times of day and clock
 * values. Fixed pairs anchor the scale, with day 4 as 1 January 1801, and a walk through the whole
 * range then shows that no day is skipped or repeated. Input that is no date or time gives 0 in
 * one direction and an empty optional in the other.
 */
#include "platform/rt/daynum.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct DayCase {
  rt::LONG day;
  rt::Date date;
};

// Day numbers checked against an independent calendar.
const DayCase kDays[] = {
    {4, {1, 1, 1801}},          {61730, {1, 1, 1970}},   {36221, {28, 2, 1900}},
    {36222, {1, 3, 1900}},      {72746, {29, 2, 2000}},  {81453, {1, 1, 2024}},
    {81512, {29, 2, 2024}},     {81804, {17, 12, 2024}}, {2994626, {31, 12, 9999}},
};

TEST(DayNumber, KnownDatesBothWays) {
  for (const DayCase& c : kDays) {
    EXPECT_EQ(rt::DayNumber(c.date), c.day) << c.date.day << "/" << c.date.month << "/" << c.date.year;
    EXPECT_EQ(rt::DateOf(c.day), c.date) << c.day;
  }
  EXPECT_EQ(rt::kLastDay, rt::DayNumber(31, 12, 9999));
  // The weekday is the remainder of the day number divided by 7, with Sunday as 0: 61730 = 7 *
  // 8818 + 4.
  EXPECT_EQ(rt::DayOfWeek(61730), 4) << "1 January 1970 was a Thursday";
  EXPECT_EQ(rt::DayOfWeek(81804), 2) << "17 December 2024 was a Tuesday";
}

TEST(DayNumber, EveryDayOfTheRangeFollowsTheCalendar) {
  rt::Date expected{1, 1, 1801};
  // Steps the calendar without using day numbers. It tries the next day, then the first of the
  // next month, then 1 January, and relies on IsValidDate for the length of the month.
  auto next = [](rt::Date d) {
    if (rt::IsValidDate(d.day + 1, d.month, d.year)) return rt::Date{d.day + 1, d.month, d.year};
    if (d.month < 12) return rt::Date{1, d.month + 1, d.year};
    return rt::Date{1, 1, d.year + 1};
  };
  for (rt::LONG day = rt::kFirstDay; day <= rt::kLastDay; ++day) {
    const auto date = rt::DateOf(day);
    // ASSERT, because one slip would shift the days after it and report a failure for nearly three
    // million of them.
    ASSERT_TRUE(date.has_value()) << day;
    ASSERT_EQ(*date, expected) << day;
    ASSERT_EQ(rt::DayNumber(*date), day);
    expected = next(expected);
  }
}

TEST(DayNumber, DatesThatDoNotExistOrLieOutsideTheRange) {
  const rt::Date invalid[] = {
      {29, 2, 1900}, {31, 2, 2024}, {30, 2, 2000}, {31, 4, 2024}, {0, 1, 2024}, {1, 0, 2024},
      {1, 13, 2024}, {32, 1, 2024}, {31, 12, 1800}, {1, 1, 10000}, {29, 2, 2023},
  };
  for (const rt::Date& d : invalid) {
    EXPECT_FALSE(rt::IsValidDate(d.day, d.month, d.year)) << d.day << "/" << d.month << "/" << d.year;
    EXPECT_EQ(rt::DayNumber(d), 0);
  }
  // 3 is the last number before the range and kLastDay + 1 the first one after it.
  for (rt::LONG day : {0, 1, 3, -5, rt::kLastDay + 1})
    EXPECT_FALSE(rt::DateOf(day).has_value()) << day;
}

TEST(DayNumber, TodayIsTheLocalDate) {
  // Read before rt::Today(), so a midnight in between can only make today one day later, not
  // earlier.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const rt::LONG expected = rt::DayNumber(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  const rt::LONG today = rt::Today();
  EXPECT_TRUE(today == expected || today == expected + 1) << "midnight may pass in between";
}

TEST(ClockValue, HundredthsSinceMidnightPlusOne) {
  EXPECT_EQ(rt::ClockValue(0, 0, 0, 0), 1);
  EXPECT_EQ(rt::ClockValue(23, 59, 59, 99), rt::kClockLast);
  // 11:55:03 is 42903 seconds, so the value is 4290301. The added one keeps 0 free to mean no
  // time.
  EXPECT_EQ(rt::ClockValue(11, 55, 3), (11 * 3600 + 55 * 60 + 3) * 100 + 1);
  for (auto [h, m, s, c] : {std::tuple{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100},
                            {-1, 0, 0, 0}})
    EXPECT_EQ(rt::ClockValue(h, m, s, c), 0);
  EXPECT_EQ(rt::TimeOf(rt::ClockValue(17, 5, 9, 42)), (rt::TimeOfDay{17, 5, 9, 42}));
  EXPECT_FALSE(rt::TimeOf(0).has_value());
  EXPECT_FALSE(rt::TimeOf(rt::kClockLast + 1).has_value());
  const rt::LONG now = rt::Clock();
  EXPECT_GE(now, 1);
  EXPECT_LE(now, rt::kClockLast);
}

}  // namespace
