// Day numbers and clock values: the platform's standard numbering of dates and times of day.
//
// A day number counts days so that day 4 is 1 January 1801 and day 61730 is 1 January 1970
// (day 1 is 29 December 1800); dates follow the Gregorian calendar. The dates this runtime
// handles run from 1 January 1801 (kFirstDay) to 31 December 9999 (kLastDay); 0 means "no date".
// The day of the week is day % 7, 0 being Sunday.
//
// A clock value is the time of day in hundredths of a second since midnight, plus 1: midnight
// is 1, 23:59:59.99 is 8640000, and 0 means "no time".
//
// Pure functions except Today() and Clock(), which read the system clock in local time. All are
// safe on any thread.
#pragma once

#include <optional>

#include "platform/rt/types.h"

namespace rt {

inline constexpr LONG kFirstDay = 4;        // 1 January 1801
inline constexpr LONG kUnixEpochDay = 61730;  // 1 January 1970
inline constexpr LONG kLastDay = 2994626;   // 31 December 9999

inline constexpr LONG kClockMidnight = 1;
inline constexpr LONG kClockLast = 8640000;  // 23:59:59.99

struct Date {
  int day = 0;    // 1..31
  int month = 0;  // 1..12
  int year = 0;   // 1801..9999
  bool operator==(const Date&) const = default;
};

// True when day/month/year is a date of the calendar between kFirstDay and kLastDay
// (31/02/2024 and 29/02/1900 are not; 29/02/2000 and 29/02/2024 are).
bool IsValidDate(int day, int month, int year);

// The day number of a date, or 0 when IsValidDate is false.
LONG DayNumber(int day, int month, int year);
inline LONG DayNumber(const Date& d) { return DayNumber(d.day, d.month, d.year); }

// The date of a day number, or nullopt outside kFirstDay..kLastDay.
std::optional<Date> DateOf(LONG dayNumber);

// 0 (Sunday) .. 6 (Saturday), for any day number >= 0.
inline int DayOfWeek(LONG dayNumber) { return static_cast<int>(dayNumber % 7); }

// Today's local date as a day number.
LONG Today();

// The local time of day now as a clock value (1 .. kClockLast).
LONG Clock();

// The clock value of hours:minutes:seconds.hundredths, or 0 when out of range.
LONG ClockValue(int hours, int minutes, int seconds, int hundredths = 0);

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// The time of day of a clock value, or nullopt outside 1..kClockLast.
std::optional<TimeOfDay> TimeOf(LONG clock);

}  // namespace rt
