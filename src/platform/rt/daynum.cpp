/*
 * Converts dates to day numbers and times of day to clock values, and back, with integer
 * arithmetic. Dates pass through a count of days from 1 January 1970, which kUnixEpochDay shifts
 * to the program's numbering. Today and Clock split the system time into local fields and feed
 * them to the same conversions. Towards numbers, 0 reports failure; in the other direction it is
 * nullopt.
 */
#include "platform/rt/daynum.h"

#include <ctime>

namespace rt {
namespace {

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls last.
  y -= m <= 2;
  // The -399 makes the division round down for negative years: -1 belongs to era -1, not 0.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0, 1 January gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

Date CivilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections remove leap days before dividing. On the last day of an era, 146096 - 100 + 4
  // - 1 = 145999 gives year 399; without the final term it would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<int>(d), static_cast<int>(m), static_cast<int>(y + (m <= 2))};
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int m, int y) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1..12, as it indexes the table; IsValidDate checks the month before calling.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool LocalNow(std::tm& tm, long& nanoseconds) {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
  nanoseconds = ts.tv_nsec;
  return localtime_r(&ts.tv_sec, &tm) != nullptr;
}

}  // namespace

bool IsValidDate(int day, int month, int year) {
  if (year < 1801 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= DaysInMonth(month, year);
}

LONG DayNumber(int day, int month, int year) {
  if (!IsValidDate(day, month, year)) return 0;
  return static_cast<LONG>(DaysFromCivil(year, static_cast<unsigned>(month),
                                         static_cast<unsigned>(day)) +
                           kUnixEpochDay);
}

std::optional<Date> DateOf(LONG dayNumber) {
  if (dayNumber < kFirstDay || dayNumber > kLastDay) return std::nullopt;
  return CivilFromDays(static_cast<long>(dayNumber) - kUnixEpochDay);
}

LONG Today() {
  std::tm tm{};
  long ns = 0;
  if (!LocalNow(tm, ns)) return 0;
  // tm_mon counts from 0 and tm_year from 1900.
  return DayNumber(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

LONG Clock() {
  std::tm tm{};
  long ns = 0;
  if (!LocalNow(tm, ns)) return 0;
  // A leap second (tm_sec 60) is folded into the last hundredth of its minute.
  const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  const int hundredths = tm.tm_sec > 59 ? 99 : static_cast<int>(ns / 10000000);
  return ClockValue(tm.tm_hour, tm.tm_min, sec, hundredths);
}

LONG ClockValue(int hours, int minutes, int seconds, int hundredths) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      hundredths < 0 || hundredths > 99)
    return 0;
  // The added 1 makes midnight 1, leaving 0 for invalid times; noon is 4320001.
  return ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths + 1;
}

std::optional<TimeOfDay> TimeOf(LONG clock) {
  if (clock < kClockMidnight || clock > kClockLast) return std::nullopt;
  // Takes off that 1, then peels units from the smallest up: 4320001 becomes 4320000, 43200
  // seconds, 720 minutes, 12 hours.
  LONG t = clock - 1;
  TimeOfDay out;
  out.hundredths = static_cast<int>(t % 100);
  t /= 100;
  out.seconds = static_cast<int>(t % 60);
  t /= 60;
  out.minutes = static_cast<int>(t % 60);
  out.hours = static_cast<int>(t / 60);
  return out;
}

}  // namespace rt
