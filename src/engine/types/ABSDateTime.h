// Calendar and clock arithmetic of the engine's date/time values: DATE is a day number
// (day 1 = 1 January of year 1, proleptic Gregorian), TIME the milliseconds since
// midnight, DATETIME the two side by side. The fractional-day form (0 = 30 December 1899,
// fraction = time of day) is how dates reach the dataset layer and OLE variants.
//
// The conversions of ABSConverts, the variant's date setters and getters and the SQL date
// functions are built on these helpers; nothing here allocates or raises.
#pragma once

#include <cstdint>
#include <limits>

// A DATETIME value as stored: the day number followed by the millisecond of the day.
struct TABSDateTime {
  int32_t Date = 0;
  int32_t Time = 0;
  friend bool operator==(const TABSDateTime&, const TABSDateTime&) = default;
};

inline constexpr int32_t kABSMSecsPerDay = 86400000;
// The day number of 30 December 1899, day 0 of the fractional-day form.
inline constexpr int32_t kABSDateDelta = 693594;
// The empty date: converts to an empty text and to false, and counts as 0 in numbers.
inline constexpr int32_t kABSEmptyDate = std::numeric_limits<int32_t>::min();
// Day numbers of 1 January 0001 and 31 December 9999.
inline constexpr int32_t kABSMinDayNumber = 1;
inline constexpr int32_t kABSMaxDayNumber = 3652059;

constexpr bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
int32_t DaysInMonth(int32_t year, int32_t month);
// Year 1..9999, month 1..12, day within the month.
bool IsValidDate(int32_t year, int32_t month, int32_t day);
bool IsValidTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);

// False for an invalid date.
bool TryEncodeDayNumber(int32_t year, int32_t month, int32_t day, int32_t& dayNumber);
// Any day number, continuing the calendar backwards before year 1 (year 0, -1 ...).
void DecodeDayNumber(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day);

// False for an invalid time of day.
bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond, int32_t& time);
// `time` is taken modulo one day (negative values count back from midnight).
void DecodeTime(int32_t time, int32_t& hour, int32_t& minute, int32_t& second, int32_t& millisecond);

// Fractional-day forms. The empty date gives 0. Before 30 December 1899 the integer part
// is the (negative) day and the fraction, taken as positive, the time of day: -1.25 is
// 29 December 1899 at 6:00.
double DayNumberToFractional(int32_t dayNumber);
double TimeToFractional(int32_t time);
double DateTimeToFractional(const TABSDateTime& value);
// Rounds to the nearest millisecond. False when the value is not finite or its day falls
// outside the 32-bit day numbers.
bool TryFractionalToDateTime(double value, TABSDateTime& result);
