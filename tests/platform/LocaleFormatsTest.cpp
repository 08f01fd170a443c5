// The locale's formats: dates, times and date-times round-trip over whole years and every
// second of a day, invalid texts are refused, numbers and currency amounts are written as
// the shortest text that reads back, and another locale changes all of it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/Locale.h"

namespace {

using platform::DateParts;
using platform::TimeParts;

// SetUp puts the user locale back to English and the ANSI code page back to 1252 before each test,
// because several tests switch one or both and the expected texts below assume these two.
class LocaleFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUserLocale("en_US");
    platform::SetAnsiCodePage(1252);
  }
};

// Gregorian leap rule: 2024 and 2000 are leap years, 1900 is not because it is divisible by 100
// but not by 400.
bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Month must be 1 to 12, since it indexes the table directly; DaysIn(2024, 2) gives 29 and
// DaysIn(1900, 2) gives 28.
int32_t DaysIn(int32_t year, int32_t month) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool SameDate(const DateParts& a, const DateParts& b) { return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day; }

// Milliseconds are compared too, so a parsed time must come back with Millisecond zero to match a
// formatted one.
bool SameTime(const TimeParts& a, const TimeParts& b) {
  return a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second && a.Millisecond == b.Millisecond;
}

// Every day of some years (the first and last among them), and the first and last day of
// every month of every year in between.
void ExpectDatesRoundTrip() {
  // Every failure is counted but only the first five are reported, so a broken locale does not
  // flood the output; the final EXPECT_EQ still fails on the full count.
  int failures = 0;
  auto check = [&](const DateParts& date) {
    const std::string text = platform::FormatShortDate(date);
    DateParts parsed{0, 0, 0};
    DateParts fromDateTime{0, 0, 0};
    // The time starts non-zero so that comparing it with TimeParts{} proves ParseDateTime sets the
    // time of a date-only text instead of leaving it alone.
    TimeParts time{1, 1, 1, 1};
    // The chain short-circuits, so after the first failing step the later parses are skipped and
    // the date is reported once.
    const bool ok = platform::ParseShortDate(text, parsed) && SameDate(parsed, date) &&
                    platform::ParseDateTime(text, fromDateTime, time) && SameDate(fromDateTime, date) &&
                    SameTime(time, TimeParts{});
    if (!ok && ++failures <= 5) {
      ADD_FAILURE() << platform::UserLocale() << ": " << date.Year << "-" << date.Month << "-" << date.Day << " -> '"
                    << text << "'";
    }
  };
  // Whole years at the edges of the range (1 and 9999), century years on both sides of the leap
  // rule, and small years whose short form needs padding to four digits.
  for (const int32_t year : {1, 2, 99, 100, 1600, 1899, 1900, 2000, 2024, 2026, 9998, 9999}) {
    for (int32_t month = 1; month <= 12; ++month) {
      for (int32_t day = 1; day <= DaysIn(year, month); ++day) {
        check({year, month, day});
      }
    }
  }
  // First and last day of each month for all 9999 years: 9999 × 12 × 2 = 239,976 checks.
  for (int32_t year = 1; year <= 9999; ++year) {
    for (int32_t month = 1; month <= 12; ++month) {
      check({year, month, 1});
      check({year, month, DaysIn(year, month)});
    }
  }
  EXPECT_EQ(failures, 0);
}

void ExpectTimesRoundTrip() {
  int failures = 0;
  for (int32_t second = 0; second < 86400; ++second) {
    // Second 45296 gives 45296 / 3600 = 12 hours, 45296 / 60 % 60 = 34 minutes and 45296 % 60 = 56
    // seconds, so 12:34:56.
    const TimeParts time{second / 3600, second / 60 % 60, second % 60, 0};
    const std::string text = platform::FormatLongTime(time);
    // Fields start at -1 so that a parse reporting success without setting them fails SameTime.
    TimeParts parsed{-1, -1, -1, -1};
    DateParts date{0, 0, 0};
    TimeParts fromDateTime{-1, -1, -1, -1};
    // At second 0 the date-time text is the date alone, since midnight with zero milliseconds
    // omits the time; ParseDateTime must still give back a zero time then.
    const std::string dateTime = platform::FormatDateTime({2026, 2, 28}, time);
    const bool ok = platform::ParseTime(text, parsed) && SameTime(parsed, time) &&
                    platform::ParseDateTime(dateTime, date, fromDateTime) && SameTime(fromDateTime, time) &&
                    SameDate(date, {2026, 2, 28});
    if (!ok && ++failures <= 5) {
      ADD_FAILURE() << platform::UserLocale() << ": " << second << " -> '" << text << "' / '" << dateTime << "'";
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(LocaleFormats, EnglishDatesAndTimes) {
  EXPECT_EQ(platform::FormatShortDate({2026, 12, 31}), "12/31/2026");
  EXPECT_EQ(platform::FormatShortDate({1, 1, 1}), "1/1/0001");
  EXPECT_EQ(platform::FormatShortDate({9999, 12, 31}), "12/31/9999");
  EXPECT_EQ(platform::FormatLongTime({13, 2, 3, 0}), "1:02:03 PM");
  EXPECT_EQ(platform::FormatLongTime({0, 0, 0, 0}), "12:00:00 AM");
  EXPECT_EQ(platform::FormatLongTime({12, 0, 0, 0}), "12:00:00 PM");
  EXPECT_EQ(platform::FormatLongTime({23, 59, 59, 999}), "11:59:59 PM");  // milliseconds are not shown
  EXPECT_EQ(platform::FormatDateTime({2026, 12, 31}, {13, 2, 3, 0}), "12/31/2026 1:02:03 PM");
  // Midnight with zero milliseconds writes the date only.
  EXPECT_EQ(platform::FormatDateTime({2026, 12, 31}, {0, 0, 0, 0}), "12/31/2026");
  // 500 ms is not exactly midnight, so the time is written even though the milliseconds never
  // appear.
  EXPECT_EQ(platform::FormatDateTime({2026, 12, 31}, {0, 0, 0, 500}), "12/31/2026 12:00:00 AM");
}

// Month and day names come in the locale's language and the ANSI code page, Monday
// first; numbers outside the ranges give no name instead of reading past the lists.
TEST_F(LocaleFormats, MonthAndDayNames) {
  EXPECT_EQ(platform::LongMonthName(1), "January");
  EXPECT_EQ(platform::ShortMonthName(12), "Dec");
  EXPECT_EQ(platform::LongDayName(1), "Monday");
  EXPECT_EQ(platform::LongDayName(7), "Sunday");
  EXPECT_EQ(platform::ShortDayName(6), "Sat");
  // Numbers outside 1 to 12 give an empty text.
  for (int32_t outside : {0, 13, -1}) EXPECT_EQ(platform::LongMonthName(outside), "");
  EXPECT_EQ(platform::ShortDayName(8), "");
  platform::SetUserLocale("de_DE");
  // A non-ASCII letter comes back as its single code-page byte.
  EXPECT_EQ(platform::LongMonthName(3), "M\xe4rz");  // Windows-1252
  EXPECT_EQ(platform::LongDayName(1), "Montag");
  EXPECT_EQ(platform::LongDayName(7), "Sonntag");
}

TEST_F(LocaleFormats, EnglishRoundTrips) {
  ExpectDatesRoundTrip();
  ExpectTimesRoundTrip();
}

TEST_F(LocaleFormats, GermanRoundTrips) {
  platform::SetUserLocale("de_DE");
  ExpectDatesRoundTrip();
  ExpectTimesRoundTrip();
}

// Locales whose patterns have quoted text, trailing literals, a day period in front or
// marks and spaces that the code page cannot carry.
TEST_F(LocaleFormats, RoundTripsInOtherLocales) {
  for (const char* locale : {"fr_CA", "hu_HU", "ko_KR", "zh_TW", "ar_EG", "es_ES", "da_DK", "bg_BG"}) {
    platform::SetUserLocale(locale);
    ExpectDatesRoundTrip();
    ExpectTimesRoundTrip();
  }
}

// Accepted variations: spaces around the text, one-digit fields, missing seconds, a lower-case day
// period, a 24-hour time without day period, and several spaces between date and time.
TEST_F(LocaleFormats, LenientWhereNothingCanBeMisread) {
  DateParts date;
  TimeParts time;
  ASSERT_TRUE(platform::ParseShortDate("  01/02/2026 ", date));
  EXPECT_TRUE(SameDate(date, {2026, 1, 2}));
  ASSERT_TRUE(platform::ParseTime("1:02 PM", time));
  EXPECT_TRUE(SameTime(time, {13, 2, 0, 0}));
  ASSERT_TRUE(platform::ParseTime("1:02:03 pm", time));
  EXPECT_TRUE(SameTime(time, {13, 2, 3, 0}));
  ASSERT_TRUE(platform::ParseTime("13:02:03", time));  // no AM/PM: the 24-hour clock
  EXPECT_TRUE(SameTime(time, {13, 2, 3, 0}));
  ASSERT_TRUE(platform::ParseTime("0:05", time));
  EXPECT_TRUE(SameTime(time, {0, 5, 0, 0}));
  // With a day period, 12 AM means hour 0.
  ASSERT_TRUE(platform::ParseTime("12:30:00 AM", time));
  EXPECT_TRUE(SameTime(time, {0, 30, 0, 0}));
  ASSERT_TRUE(platform::ParseDateTime("12/31/2026   1:02 AM", date, time));
  EXPECT_TRUE(SameDate(date, {2026, 12, 31}));
  EXPECT_TRUE(SameTime(time, {1, 2, 0, 0}));
  ASSERT_TRUE(platform::ParseShortDate("2/29/2024", date));
}

TEST_F(LocaleFormats, InvalidTextsAreRefused) {
  // Results are preset to 7s so that the checks at the end show that no refused parse wrote into
  // them.
  DateParts date{7, 7, 7};
  TimeParts time{7, 7, 7, 7};
  // Refused: two-digit and five-digit years, years 0 and 10000, days past the month's end, 2/29 in
  // the non-leap years 2025 and 1900, other separators, stray characters and a trailing time.
  for (const char* text : {"", "  ", "13/1/2026", "0/1/2026", "1/0/2026", "2/30/2026", "2/29/2025", "2/29/1900",
                           "12/31/26", "12/31/202", "12/31/20261", "1/1/0000", "1/1/10000", "12/31/2026x",
                           "12-31-2026", "x12/31/2026", "123/1/2026", "12/31/2026 1:02:03 PM", "1/-1/2026"}) {
    EXPECT_FALSE(platform::ParseShortDate(text, date)) << "'" << text << "'";
  }
  // With a day period the hour must be 1 to 12, so 13 PM and 0 AM are refused; 24:00:00 and minute
  // or second 60 are out of range.
  for (const char* text : {"", "13:00:00 PM", "0:30:00 AM", "24:00:00", "1:60:00 PM", "1:02:60 PM", "1:02:03 XM",
                           "1:02:03 PM extra", "1", "1:", "1:02:", "1:2:3:4", "PM", "1.02.03 PM", "123:00"}) {
    EXPECT_FALSE(platform::ParseTime(text, time)) << "'" << text << "'";
  }
  // The time needs a separator from the date, and a time alone is not a date-time.
  for (const char* text : {"", "12/31/20261:02:03 PM", "12/31/2026 25:00", "12/31/2026 x", "1:02:03 PM",
                           "12/31/2026 1:02:03 PM 12/31/2026"}) {
    EXPECT_FALSE(platform::ParseDateTime(text, date, time)) << "'" << text << "'";
  }
  EXPECT_TRUE(SameDate(date, {7, 7, 7}));  // failures leave the results alone
  EXPECT_TRUE(SameTime(time, {7, 7, 7, 7}));
}

// Pairs a value with its expected text; the tests use the pairs in both directions, formatting the
// value and parsing the text.
struct FloatCase {
  double Value;
  const char* Text;
};

TEST_F(LocaleFormats, FloatsAreTheShortestTextThatReadsBack) {
  // Plain notation reaches 1e14 (15 digits) and E notation starts at 1e15; small values stay plain
  // down to 0.00001 and switch at 1E-6. -0.0 prints "0", and parsing "0" still passes EXPECT_EQ
  // because 0.0 == -0.0.
  const FloatCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12345.678, "12345.678"},
      {100.0, "100"},
      {123456789012345.0, "123456789012345"},
      {99999999999999.98, "99999999999999.98"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.234567890123456E15"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {1e20, "1E20"},
      {-2.5e-300, "-2.5E-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {std::numeric_limits<double>::denorm_min(), "5E-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const FloatCase& entry : cases) {
    EXPECT_EQ(platform::FormatFloat(entry.Value), entry.Text);
    // Preset to 42 so a parse that succeeds without writing is caught.
    double parsed = 42;
    ASSERT_TRUE(platform::ParseFloat(entry.Text, parsed)) << entry.Text;
    EXPECT_EQ(parsed, entry.Value) << entry.Text;
  }
  // NaN is checked with isnan because NaN never compares equal to itself.
  EXPECT_EQ(platform::FormatFloat(std::nan("")), "NAN");
  double parsed = 0;
  ASSERT_TRUE(platform::ParseFloat("NAN", parsed));
  EXPECT_TRUE(std::isnan(parsed));
}

TEST_F(LocaleFormats, RandomDoublesRoundTripBitForBit) {
  // The fixed seed makes every run test the same values; random 64-bit patterns reinterpreted as
  // doubles reach every exponent, subnormals included.
  std::mt19937_64 random(20260101);
  int failures = 0;
  for (int round = 0; round < 200000; ++round) {
    const double value = std::bit_cast<double>(random());
    // Infinities, NaNs and zeros are covered by the fixed cases above.
    if (!std::isfinite(value) || value == 0) {
      continue;
    }
    const std::string text = platform::FormatFloat(value);
    double parsed = 0;
    // Comparing the bit patterns demands the exact same double back, not just an equal one.
    if ((!platform::ParseFloat(text, parsed) || std::bit_cast<uint64_t>(parsed) != std::bit_cast<uint64_t>(value)) &&
        ++failures <= 5) {
      ADD_FAILURE() << text;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(LocaleFormats, FloatParsing) {
  // Accepted: surrounding spaces, a plus sign, missing integer or fraction digits, e or E with a
  // signed exponent, and leading zeros.
  const FloatCase accepted[] = {{1.5, " 1.5 "}, {2.0, "+2"}, {0.5, ".5"}, {5.0, "5."},  {1000.0, "1E3"},
                                {0.001, "1e-3"}, {-0.25, "-2.5e-1"}, {120.0, "1.2E+2"}, {7.0, "007"}};
  for (const FloatCase& entry : accepted) {
    double parsed = 0;
    ASSERT_TRUE(platform::ParseFloat(entry.Text, parsed)) << entry.Text;
    EXPECT_EQ(parsed, entry.Value) << entry.Text;
  }
  // Values beyond the double range, 1e400 and 1e-400, are refused rather than read as infinity or
  // zero, as are hex, digit grouping, a spelled-out infinity and a signed NAN.
  for (const char* text : {"", " ", "-", ".", "1.2.3", "1,5", "1e", "e5", "1e+", "1.5x", "--1", "+-1", "1e400",
                           "-1e400", "1e-400", "0x10", "1 000", "1,000.5", "nan1", "infinity", "+NAN", "1.5 E3"}) {
    double parsed = 42;
    EXPECT_FALSE(platform::ParseFloat(text, parsed)) << "'" << text << "'";
    // A refused text leaves the result untouched.
    EXPECT_EQ(parsed, 42);
  }
}

TEST_F(LocaleFormats, CurrencyAmounts) {
  // Amounts are rounded to four decimal places, 1.23456 → 1.2346, and trailing zeros are dropped;
  // -0.00001 rounds to zero and is written without a sign.
  const FloatCase formats[] = {{1.23456, "1.2346"}, {2.5, "2.5"},          {100.0, "100"},
                               {-0.00001, "0"},     {-12.34006, "-12.3401"}, {922337203685477.0, "922337203685477"},
                               {0.00005, "0.0001"}, {1234.5678, "1234.5678"}};
  for (const FloatCase& entry : formats) {
    EXPECT_EQ(platform::FormatCurrency(entry.Value), entry.Text) << entry.Value;
  }
  double value = 0;
  ASSERT_TRUE(platform::ParseCurrency("1.23456", value));
  // Parsing rounds to four places as well.
  EXPECT_EQ(value, 1.2346);
  ASSERT_TRUE(platform::ParseCurrency(" -922337203685477.5 ", value));
  EXPECT_EQ(value, -922337203685477.5);
  ASSERT_TRUE(platform::ParseCurrency("1E3", value));
  EXPECT_EQ(value, 1000.0);
  // 1e15 is refused while 922337203685477.5 is accepted, so the accepted range ends between them;
  // currency signs and infinity or NaN are refused.
  for (const char* text : {"", "abc", "1e15", "-1e15", "INF", "NAN", "$1", "1.5$", "1,5"}) {
    EXPECT_FALSE(platform::ParseCurrency(text, value)) << "'" << text << "'";
  }
}

TEST_F(LocaleFormats, GermanFormats) {
  platform::SetUserLocale("de_DE");
  EXPECT_EQ(platform::DecimalSeparator(), u',');
  EXPECT_EQ(platform::FormatShortDate({2026, 12, 31}), "31.12.2026");
  // German pads day and month to two digits.
  EXPECT_EQ(platform::FormatShortDate({2026, 1, 2}), "02.01.2026");
  EXPECT_EQ(platform::FormatLongTime({13, 2, 3, 0}), "13:02:03");
  EXPECT_EQ(platform::FormatDateTime({2026, 1, 2}, {9, 5, 0, 0}), "02.01.2026 09:05:00");
  EXPECT_EQ(platform::FormatFloat(1.5), "1,5");
  EXPECT_EQ(platform::FormatFloat(1.5e20), "1,5E20");
  EXPECT_EQ(platform::FormatCurrency(1234.56789), "1234,5679");
  DateParts date;
  ASSERT_TRUE(platform::ParseShortDate("2.1.2026", date));
  EXPECT_TRUE(SameDate(date, {2026, 1, 2}));
  EXPECT_FALSE(platform::ParseShortDate("1/2/2026", date));
  double value = 0;
  ASSERT_TRUE(platform::ParseFloat("1,5", value));
  EXPECT_EQ(value, 1.5);
  EXPECT_FALSE(platform::ParseFloat("1.5", value));  // '.' groups digits here
  // ParseFloatInvariant reads '.' as the decimal point whatever the locale.
  ASSERT_TRUE(platform::ParseFloatInvariant("1.5", value));
  EXPECT_EQ(value, 1.5);
  EXPECT_FALSE(platform::ParseFloatInvariant("1,5", value));
  ASSERT_TRUE(platform::ParseCurrency("-0,12345", value));
  EXPECT_EQ(value, -0.1235);
  // Switching back shows the separator follows the current locale.
  platform::SetUserLocale("en_US");
  EXPECT_EQ(platform::DecimalSeparator(), u'.');
}

// Korean AM/PM names have no form in Windows-1252: the time falls back to the 24-hour
// clock there, and keeps the names in the Korean code page.
TEST_F(LocaleFormats, DayPeriodsThePageCannotCarry) {
  platform::SetUserLocale("ko_KR");
  // Under code page 1252 the Korean locale writes a 24-hour time.
  EXPECT_EQ(platform::FormatLongTime({13, 2, 3, 0}), "13:02:03");
  platform::SetAnsiCodePage(949);
  const std::string text = platform::FormatLongTime({13, 2, 3, 0});
  // The ANSI text is converted to UTF-16 for the comparison, since its bytes depend on code page
  // 949.
  EXPECT_EQ(platform::AnsiToWide(text), u"\uC624\uD6C4 1:02:03");
  TimeParts time;
  // The code-page text with the day period reads back to the same 24-hour time.
  ASSERT_TRUE(platform::ParseTime(text, time));
  EXPECT_TRUE(SameTime(time, {13, 2, 3, 0}));
}

}  // namespace
