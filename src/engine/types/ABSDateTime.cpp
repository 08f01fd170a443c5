// Day numbers through the civil-calendar algorithm on 400-year eras, so that every 32-bit
// day number decodes without loops or tables.
#include "engine/types/ABSDateTime.h"

#include <cmath>

namespace {

// Days from 1 March of year 0 to the given date (month 1..12), in 64 bits so that the
// whole 32-bit range of day numbers round-trips.
constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

// DaysFromCivil(1, 1, 1) is day number 1. A constant, so that day numbers work during
// static initialisation too.
constexpr int64_t kDayOneOffset = DaysFromCivil(1, 1, 1) - 1;

}  // namespace

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(int32_t year, int32_t month, int32_t day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && millisecond >= 0 &&
         millisecond < 1000;
}

bool TryEncodeDayNumber(int32_t year, int32_t month, int32_t day, int32_t& dayNumber) {
  if (!IsValidDate(year, month, day)) return false;
  dayNumber = int32_t(DaysFromCivil(year, month, day) - kDayOneOffset);
  return true;
}

void DecodeDayNumber(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day) {
  const int64_t z = int64_t(dayNumber) + kDayOneOffset;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  day = int32_t(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = int32_t(mp < 10 ? mp + 3 : mp - 9);
  year = int32_t(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond, int32_t& time) {
  if (!IsValidTime(hour, minute, second, millisecond)) return false;
  time = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  return true;
}

void DecodeTime(int32_t time, int32_t& hour, int32_t& minute, int32_t& second, int32_t& millisecond) {
  int32_t t = time % kABSMSecsPerDay;
  if (t < 0) t += kABSMSecsPerDay;
  millisecond = t % 1000;
  t /= 1000;
  second = t % 60;
  t /= 60;
  minute = t % 60;
  hour = t / 60;
}

double DayNumberToFractional(int32_t dayNumber) {
  if (dayNumber == kABSEmptyDate) return 0.0;
  return double(int64_t(dayNumber) - kABSDateDelta);
}

double TimeToFractional(int32_t time) { return double(time) / kABSMSecsPerDay; }

double DateTimeToFractional(const TABSDateTime& value) {
  double days = DayNumberToFractional(value.Date);
  double time = std::fabs(TimeToFractional(value.Time));
  return days < 0 ? days - time : days + time;
}

bool TryFractionalToDateTime(double value, TABSDateTime& result) {
  if (!std::isfinite(value)) return false;
  // Whole milliseconds of the absolute value, so that a negative value keeps its day in
  // the integer part and its time of day in the fraction.
  const long double total = std::round(std::fabs((long double)value) * kABSMSecsPerDay);
  const long double days = std::floor(total / kABSMSecsPerDay);
  const long double dayNumber = (value < 0 ? -days : days) + kABSDateDelta;
  if (dayNumber < std::numeric_limits<int32_t>::min() || dayNumber > std::numeric_limits<int32_t>::max()) return false;
  result.Date = int32_t(dayNumber);
  result.Time = int32_t(total - days * kABSMSecsPerDay);
  return true;
}
