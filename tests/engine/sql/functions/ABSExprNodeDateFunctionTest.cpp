// Date functions through SQL text: TODATE and TOSTRING with their formats, EXTRACT, the
// DATE / TIME / TIMESTAMP constants with their errors, date arithmetic across month ends
// and leap years, and the current date and time read from the node's clock.
#include "engine/sql/functions/ABSExprNodeDateFunction.h"

#include <gtest/gtest.h>

#include "FunctionTestSupport.h"

namespace {

// Each entry of kDateCases is an SQL text and its expected result, shown as the result type, a
// colon and the value, with NULL for a null of that type; Check evaluates one entry.
class DateFunctionValue : public TValueCaseTest {};

TEST_P(DateFunctionValue, Evaluates) { Check(); }

// Worked trace for AcrossTwoMonthEnds: from 2005-01-31, adding 28 days reaches 2005-02-28 because
// February 2005 has 28 days. Adding 29 reaches 03-01 and adding 30 reaches 03-02. 1900 is
// divisible by 100 but not by 400, so it has no February 29. 2000 is divisible by 400 and has one.
// A TODATE result whose time is midnight comes back as a DATE. In 'YYYY"-W"DW' the quoted part is
// copied as it stands. DW gives 7 for Sunday 2004-02-29.
const TValueCase kDateCases[] = {
    // TODATE: a date, a time, or both, as the text has them.
    {"ToDateDate", "TODATE('2005-03-07', 'YYYY-MM-DD')", "DATE:2005-03-07"},
    {"ToDateShortForms", "TODATE('7/3/05', 'D/M/YY')", "DATE:2005-03-07"},
    {"ToDateTwelveHourClock", "TODATE('10:30 PM', 'HH:NN AMPM')", "TIME:22:30:00"},
    {"ToDateDateTime", "TODATE('2004-02-29 23:59:58', 'YYYY-MM-DD HH24:NN:SS')", "DATETIME:2004-02-29 23:59:58"},
    {"ToDateMidnightIsDate", "TODATE('2004-02-29 00:00', 'YYYY-MM-DD HH24:NN')", "DATE:2004-02-29"},
    {"ToDateNull", "TODATE(NULL, 'YYYY-MM-DD')", "DATE:NULL"},
    {"ToDateOfExpression", "TODATE('2005-' || '03-07', 'YYYY-MM-DD')", "DATE:2005-03-07"},
    // TOSTRING, both spellings.
    {"RoundTrip", "TOSTRING(TODATE('2005-03-07', 'YYYY-MM-DD') FROM 'DD.MM.YYYY')", "STRING:07.03.2005"},
    {"ToStringComma", "TOSTRING(DATE '2005-03-07', 'YYYY/MM/DD')", "STRING:2005/03/07"},
    {"ToStringQuotedLiteral", "TOSTRING(DATE '2004-02-29', 'YYYY\"-W\"DW')", "STRING:2004-W7"},
    {"ToStringNames", "TOSTRING(DATE '2005-03-07', 'DAY, MONTH D')", "STRING:Monday, March 7"},
    {"ToStringTime", "TOSTRING(TIME '22:05:09', 'HH12:NN:SS AMPM')", "STRING:10:05:09 PM"},
    {"ToStringTimeStamp", "TOSTRING(TIMESTAMP '2005-03-07 08:09:10', 'YYYYMMDDHH24NNSS')", "STRING:20050307080910"},
    {"ToStringOfText", "TOSTRING('2005-03-07', 'DD/MM/YYYY')", "STRING:07/03/2005"},
    {"ToStringNull", "TOSTRING(NULL FROM 'YYYY')", "STRING:NULL"},
    // EXTRACT.
    {"ExtractYear", "EXTRACT(YEAR FROM DATE '2005-03-07')", "WORD:2005"},
    {"ExtractMonth", "EXTRACT(MONTH FROM DATE '2005-03-07')", "WORD:3"},
    {"ExtractDay", "EXTRACT(DAY FROM TIMESTAMP '2005-03-07 10:20:30')", "WORD:7"},
    {"ExtractHour", "EXTRACT(HOUR FROM TIMESTAMP '2005-03-07 10:20:30')", "WORD:10"},
    {"ExtractMinute", "EXTRACT(MINUTE FROM TIME '10:20:30')", "WORD:20"},
    {"ExtractSecond", "EXTRACT(SECOND FROM TIME '10:20:30')", "WORD:30"},
    {"ExtractHourOfDate", "EXTRACT(HOUR FROM DATE '2005-03-07')", "WORD:0"},
    {"ExtractYearOfTime", "EXTRACT(YEAR FROM TIME '10:20:30')", "WORD:NULL"},
    {"ExtractOfText", "EXTRACT(MONTH FROM '2005-03-07')", "WORD:3"},
    {"ExtractNull", "EXTRACT(DAY FROM NULL)", "WORD:NULL"},
    // Constants: blanks, "-" and ":" all separate.
    {"DateConstant", "DATE '2005-03-07'", "DATE:2005-03-07"},
    {"DateConstantBlanks", "DATE '2005 03 07'", "DATE:2005-03-07"},
    {"DateConstantColons", "DATE '2005:03:07'", "DATE:2005-03-07"},
    {"DateConstantLeapDay", "DATE '2000-02-29'", "DATE:2000-02-29"},
    {"TimeConstant", "TIME '23:59:59'", "TIME:23:59:59"},
    {"TimeStampConstant", "TIMESTAMP '2005-03-07 08:09:10'", "DATETIME:2005-03-07 08:09:10"},
    // Arithmetic through the variant: day numbers across month ends and leap years.
    {"LeapDayFollowsFebruary28", "DATE '2004-02-28' + 1", "DATE:2004-02-29"},
    {"MarchFollowsFebruary28", "DATE '2005-02-28' + 1", "DATE:2005-03-01"},
    {"CenturyIsNoLeapYear", "DATE '1900-02-28' + 1", "DATE:1900-03-01"},
    {"FourHundredIsLeapYear", "DATE '2000-02-28' + 1", "DATE:2000-02-29"},
    {"BackAcrossLeapDay", "DATE '2004-03-01' - 1", "DATE:2004-02-29"},
    {"YearEnd", "DATE '2004-12-31' + 1", "DATE:2005-01-01"},
    {"AcrossTwoMonthEnds", "DATE '2005-01-31' + 30", "DATE:2005-03-02"},
    {"LeapYearLength", "DATE '2004-01-01' + 366", "DATE:2005-01-01"},
    {"TimeStampPlusTimeCarries", "TIMESTAMP '2004-02-28 23:59:59' + TIME '00:00:02'", "DATETIME:2004-02-29 00:00:01"},
    {"ToDatePlusDays", "TODATE('2004-02-28', 'YYYY-MM-DD') + 2", "DATE:2004-03-01"},
};

// One test is instantiated per table entry, and CaseName names it.
INSTANTIATE_TEST_SUITE_P(Cases, DateFunctionValue, ::testing::ValuesIn(kDateCases), CaseName);

using DateFunction = TFunctionTest;

// A month of 13 and February 30 in 2005, which is not a leap year, both surface as the same cast
// error 30051. A wrong AM/PM word gives 30129 and quotes the text it found.
TEST_F(DateFunction, ToDateRejectsTextsThatDoNotFit) {
  ExpectEngineError(30051, "Cannot cast from 'STRING' to 'DATETIME'",
                    [] { Evaluate("TODATE('2005-13-01', 'YYYY-MM-DD')"); });
  ExpectEngineError(30051, "Cannot cast from 'STRING' to 'DATETIME'",
                    [] { Evaluate("TODATE('2005-02-30', 'YYYY-MM-DD')"); });
  ExpectEngineError(30129, "AM/PM word expected, but 'XM' found", [] { Evaluate("TODATE('10:30 XM', 'HH:NN AMPM')"); });
}

// Type and size are fixed by the parsed text alone. The text 'x' is never converted, so TODATE's
// type follows only from its format: date fields give aftDate, time fields give aftTime, and both
// give aftDateTime. A TOSTRING size is the widest output its format can give: 'DD.MM.YYYY' takes
// 10 characters, and 'MONTH' takes 9, the length of "September". Non-string results report size 0.
TEST_F(DateFunction, TypesAndSizes) {
  const struct {
    const char* Text;
    TABSAdvancedFieldType Type;
    int32_t Size;
  } cases[] = {
      {"TODATE('x', 'YYYY-MM-DD')", aftDate, 0},
      {"TODATE('x', 'HH24:NN')", aftTime, 0},
      {"TODATE('x', 'DD.MM.YYYY HH24:NN')", aftDateTime, 0},
      {"TOSTRING(DATE '2005-03-07', 'DD.MM.YYYY')", aftString, 10},
      {"TOSTRING(DATE '2005-03-07', 'MONTH')", aftString, 9},  // September
      {"EXTRACT(YEAR FROM DATE '2005-03-07')", aftWord, 0},
      {"CURRENT_TIMESTAMP", aftDateTime, 0},
      {"CURRENT_DATE", aftDate, 0},
      {"CURRENT_TIME", aftTime, 0},
  };
  // All cases share one loop, so the trace names the SQL text that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TValueText value(c.Text);
    EXPECT_EQ(value.Root().GetDataType(), c.Type);
    EXPECT_EQ(value.Root().GetDataSize(), c.Size);
  }
}

// The injected clock returns 2004-02-29 13:14:15 plus 16 in the last TryEncodeTime argument, which
// no expected text shows. Every spelling must read this clock rather than the system one.
TEST_F(DateFunction, CurrentValuesComeFromTheClock) {
  TABSDateTime now;
  ASSERT_TRUE(TryEncodeDayNumber(2004, 2, 29, now.Date));
  ASSERT_TRUE(TryEncodeTime(13, 14, 15, 16, now.Time));
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {{"CURRENT_TIMESTAMP", "DATETIME:2004-02-29 13:14:15"},
               {"SYSDATE", "DATETIME:2004-02-29 13:14:15"},
               {"NOW", "DATETIME:2004-02-29 13:14:15"},
               {"CURRENT_DATE", "DATE:2004-02-29"},
               {"CURRENT_TIME", "TIME:13:14:15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TValueText value(c.Text);
    // Each of the five spellings must parse to a date-function node at the root. ASSERT_NE ends
    // the test before a null node would be used.
    auto* node = dynamic_cast<TABSExprNodeDateFunction*>(&value.Root());
    ASSERT_NE(node, nullptr);
    // The clock is installed after parsing and is read only when GetValue runs. The lambda holds
    // its own copy of now.
    node->SetClock([now] { return now; });
    EXPECT_EQ(Show(node->GetValue()), c.Expected);
    // The node is not reported as constant, even though this clock always returns the same
    // instant.
    EXPECT_FALSE(node->IsConstant());
  }
}

// With no clock set, the node reads the local time. Bracketing the read between two ABSLocalNow
// calls allows the date to move past midnight while the test runs.
TEST_F(DateFunction, SystemClockIsToday) {
  const TABSDateTime before = ABSLocalNow();
  TValueText value("CURRENT_TIMESTAMP");
  const TABSDateTime read = value.Root().GetValue().AsDateTime();
  const TABSDateTime after = ABSLocalNow();
  EXPECT_GE(read.Date, before.Date);
  EXPECT_LE(read.Date, after.Date);
  EXPECT_GE(read.Time, 0);
  // The time part stays inside one day's span.
  EXPECT_LT(read.Time, kABSMSecsPerDay);
}

// Row after row, TOSTRING writes into the same buffers.
TEST_F(DateFunction, ToStringReusesItsBuffer) {
  TStandInAO ao;
  const int32_t d = ao.AddColumn("d", aftDateTime);
  TValueText value("TOSTRING(d, 'DD.MM.YYYY HH24:NN:SS')");
  // Binding lets column d resolve to the value last set in ao, so each ao.Set changes what the
  // next evaluation reads.
  value.Condition.Expression.BindToOperators(&ao, nullptr, nullptr);
  TABSVariant row(bftDateTime);
  TABSDateTime at;
  ASSERT_TRUE(TryEncodeDayNumber(2004, 2, 29, at.Date));
  row.SetAsDateTime(at);
  ao.Set(d, row);
  // The pointer is taken after the first evaluation, once the result buffer exists.
  const uint8_t* buffer = value.Root().GetValue().Data();
  EXPECT_EQ(Show(value.Root().Result()), "STRING:29.02.2004 00:00:00");
  // Day numbers are consecutive, so adding 1 to 2004-02-29 gives 2004-03-01.
  at.Date += 1;
  row.SetAsDateTime(at);
  ao.Set(d, row);
  EXPECT_EQ(Show(value.Root().GetValue()), "STRING:01.03.2004 00:00:00");
  // Both rows format to 19 characters, and the second row's text is written into the first row's
  // storage.
  EXPECT_EQ(value.Root().Result().Data(), buffer);
}

// ABSReadDateConstant accepts only four-digit years and two-digit month, day, hour, minute and
// second fields. It rejects trailing blanks or characters, doubled separators, '/', a missing
// seconds field, hour 24, minute 60 and 2005-02-29. A timestamp needs a separator between date and
// time, and '-' works there as well as a blank.
TEST(DateConstant, ReadsOnlyTheExactForm) {
  const struct {
    const char* Text;
    TABSDateConstantKind Kind;
    bool Valid;
  } cases[] = {
      {"2005-03-07", dckDate, true},          {"2005-3-07", dckDate, false},
      {"05-03-07", dckDate, false},           {"2005-03-07 ", dckDate, false},
      {"2005/03/07", dckDate, false},         {"2005--03-07", dckDate, false},
      {"2005-02-29", dckDate, false},         {"2005-03-07x", dckDate, false},
      {"", dckDate, false},                   {"23:59:59", dckTime, true},
      {"24:00:00", dckTime, false},           {"12:60:00", dckTime, false},
      {"1:02:03", dckTime, false},            {"12:00", dckTime, false},
      {"2005-03-07 08:09:10", dckTimeStamp, true}, {"2005-03-07", dckTimeStamp, false},
      {"2005-03-0708:09:10", dckTimeStamp, false}, {"2005-03-07-08-09-10", dckTimeStamp, true},
  };
  for (const auto& c : cases) {
    TABSDateTime value;
    // The text is quoted in the message so a trailing blank or an empty text shows in a failure.
    EXPECT_EQ(ABSReadDateConstant(c.Text, c.Kind, value), c.Valid) << "'" << c.Text << "'";
  }
}

}  // namespace
