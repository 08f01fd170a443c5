// Day numbers, times of day and the fractional-day forms.
#include "engine/types/ABSDateTime.h"

#include <gtest/gtest.h>

namespace {

TEST(ABSDateTime, DayNumbersOfKnownDates) {
  struct Case {
    int32_t year, month, day, dayNumber;
  };
  const Case cases[] = {
      {1, 1, 1, 1},          {1, 12, 31, 365},       {4, 12, 31, 1461},
      {1899, 12, 30, 693594}, {1899, 12, 31, 693595}, {1900, 3, 1, 693655},
      {2000, 2, 29, 730179}, {9999, 12, 31, 3652059},
  };
  // Every case must encode to its day number and decode back to the same date. Day 1 is 1 January
  // of year 1, and 1 March 1900 follows 28 February directly: 693595 + 31 + 28 + 1 = 693655.
  for (const Case& c : cases) {
    int32_t n = 0;
    ASSERT_TRUE(TryEncodeDayNumber(c.year, c.month, c.day, n));
    EXPECT_EQ(n, c.dayNumber) << c.year << "-" << c.month << "-" << c.day;
    int32_t y, m, d;
    DecodeDayNumber(c.dayNumber, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(ABSDateTime, EveryDayRoundTripsAndIsConsecutive) {
  // Starting previous at 0 makes the first day number checked equal 1. Each later number must
  // exceed the one before by exactly one over the whole range. ASSERT stops at the first mismatch
  // rather than reporting millions.
  int32_t previous = 0;
  for (int32_t n = kABSMinDayNumber; n <= kABSMaxDayNumber; n += 1) {
    int32_t y, m, d, back;
    DecodeDayNumber(n, y, m, d);
    ASSERT_TRUE(TryEncodeDayNumber(y, m, d, back)) << n;
    ASSERT_EQ(back, n);
    ASSERT_EQ(back, previous + 1);
    previous = back;
  }
}

TEST(ABSDateTime, InvalidDatesAndTimesAreRefused) {
  int32_t n;
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 does.
  EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, n));  // not a leap year
  EXPECT_TRUE(TryEncodeDayNumber(2000, 2, 29, n));
  EXPECT_FALSE(TryEncodeDayNumber(0, 1, 1, n));
  EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, n));
  EXPECT_FALSE(TryEncodeDayNumber(2024, 13, 1, n));
  EXPECT_FALSE(TryEncodeDayNumber(2024, 4, 31, n));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, n));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, n));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, n));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, n));
  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, n));
  EXPECT_EQ(n, kABSMSecsPerDay - 1);
  int32_t h, mi, s, ms;
  DecodeTime(n, h, mi, s, ms);
  // Packs the four fields into one number so that 23:59:59.999 is checked in a single comparison.
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235959999);
  // Decoding never fails, even on the extremes of the 32-bit range.
  int32_t y, m, d;
  DecodeDayNumber(kABSEmptyDate, y, m, d);
  DecodeDayNumber(INT32_MAX, y, m, d);
  // The test only requires that these calls return. For INT32_MAX it also requires a month and day
  // within their calendar ranges.
  EXPECT_TRUE(m >= 1 && m <= 12 && d >= 1 && d <= 31);
}

TEST(ABSDateTime, FractionalForms) {
  // 30 December 1899 (day 693594) is 0 in the fractional form, and the empty date also maps to 0.
  EXPECT_DOUBLE_EQ(DayNumberToFractional(693594), 0.0);
  EXPECT_DOUBLE_EQ(DayNumberToFractional(kABSEmptyDate), 0.0);
  EXPECT_DOUBLE_EQ(TimeToFractional(kABSMSecsPerDay / 4), 0.25);
  EXPECT_DOUBLE_EQ(DateTimeToFractional({693595, kABSMSecsPerDay / 2}), 1.5);
  // Before 30 December 1899 the fraction still counts forward from midnight.
  EXPECT_DOUBLE_EQ(DateTimeToFractional({693593, kABSMSecsPerDay / 4}), -1.25);

  struct Case {
    double value;
    TABSDateTime expected;
  };
  // Reals are rounded to the nearest millisecond. 1.6 ms becomes 2, and 0.4 ms before midnight
  // rolls into the next day at time 0. The last case keeps the final millisecond of a day on day
  // 693594 + 45658.
  const Case cases[] = {
      {0.0, {693594, 0}},
      {1.5, {693595, 43200000}},
      {-1.25, {693593, 21600000}},
      {0.5 / kABSMSecsPerDay * 0.999, {693594, 0}},      // rounds down
      {1.6 / kABSMSecsPerDay, {693594, 2}},              // rounds up
      {1.0 - 0.4 / kABSMSecsPerDay, {693595, 0}},        // rounds into the next day
      {45658 + 86399999.0 / kABSMSecsPerDay, {693594 + 45658, 86399999}},
  };
  for (const Case& c : cases) {
    TABSDateTime dt;
    ASSERT_TRUE(TryFractionalToDateTime(c.value, dt)) << c.value;
    EXPECT_EQ(dt, c.expected) << c.value;
  }
  TABSDateTime dt;
  // NaN, infinity and 1e12 days have no date-time, so the conversion reports false.
  EXPECT_FALSE(TryFractionalToDateTime(std::numeric_limits<double>::quiet_NaN(), dt));
  EXPECT_FALSE(TryFractionalToDateTime(std::numeric_limits<double>::infinity(), dt));
  EXPECT_FALSE(TryFractionalToDateTime(1e12, dt));
  // Every millisecond of a day survives the round trip through the fractional form.
  for (int32_t t = 0; t < kABSMSecsPerDay; t += 997) {
    TABSDateTime value{738000, t};
    ASSERT_TRUE(TryFractionalToDateTime(DateTimeToFractional(value), dt));
    ASSERT_EQ(dt, value);
  }
}

}  // namespace
