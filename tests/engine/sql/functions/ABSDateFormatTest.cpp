// Date formats: how format texts are cut into tokens, what each token writes and reads,
// the failures of texts that do not fit, and round trips across month ends and leap years.
#include "engine/sql/functions/ABSDateFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Locale.h"
#include "support/RaisedCode.h"

namespace {

// Names of months and days are the locale's; these tests expect the English ones unless
// they choose another locale.
class ABSDateFormat : public ::testing::Test {
 protected:
  // Each test starts from the same user locale and code page, so name tokens such as MONTH and DAY
  // write and read fixed English text.
  void SetUp() override {
    platform::SetUserLocale("en_US");
    platform::SetAnsiCodePage(1252);
  }
  // The locale is put back after every test, so a test that switches it, as NamesAreTheLocales
  // does with de_DE, cannot change the names later tests expect.
  void TearDown() override { platform::SetUserLocale("en_US"); }
};

// Builds a date and time from calendar parts with the milliseconds at zero. A part that does not
// encode is reported as a test failure naming the date, and the value is still returned so the
// case can run on.
TABSDateTime At(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0, int32_t second = 0) {
  TABSDateTime value;
  EXPECT_TRUE(TryEncodeDayNumber(year, month, day, value.Date)) << year << "-" << month << "-" << day;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, 0, value.Time));
  return value;
}

// A time-only value sits on 1899-12-30, the day whose number is kABSDateDelta. Parsing a text with
// no date tokens yields that same day, so these values compare equal to parse results.
TABSDateTime TimeOnly(int32_t hour, int32_t minute, int32_t second = 0) {
  TABSDateTime value = At(1899, 12, 30, hour, minute, second);
  EXPECT_EQ(value.Date, kABSDateDelta);
  return value;
}

// Tokens written as their names, literals in brackets: "YYYY[-]MM".
std::string Describe(const TDateFormater& formater) {
  // Indexed directly by token code, so the names must follow the order of the format type
  // enumeration. Literal tokens are handled before any index is taken.
  static const char* const kNames[] = {"YYYY", "YY",  "YEAR", "Q",  "MONTH", "MON", "MM",   "M",    "RM",
                                       "DDD",  "DD",  "DAY",  "DY", "DW",    "D",   "HH12", "HH24", "HH",
                                       "H12",  "H24", "H",    "NN", "N",     "SS",  "S",    "AMPM"};
  std::string text;
  for (const TDateFormatToken& token : formater.Tokens()) {
    // Literal tokens carry their text, while named tokens must carry none, which the check below
    // enforces.
    if (token.Code == dftText) {
      text += "[" + token.Text + "]";
    } else {
      text += kNames[token.Code];
      EXPECT_TRUE(token.Text.empty());
    }
  }
  return text;
}

TEST_F(ABSDateFormat, FormatsAreCutLongestTokenFirst) {
  struct Case {
    const char* format;
    const char* tokens;
  };
  // At each point the longest token that matches is taken, and matching ignores case. "HHH" gives
  // HH then H, "YYYYY" gives YYYY and a literal Y, and "AMP" is a literal A, the token M and a
  // literal P, since AMPM needs all four letters. Characters that start no token, such as W,
  // become literal text, and an empty pair of quotes adds nothing.
  const Case cases[] = {
      {"", ""},
      {"YYYY-MM-DD", "YYYY[-]MM[-]DD"},
      {"yyyy-mm-dd", "YYYY[-]MM[-]DD"},
      {"Month Mon MM M RM", "MONTH[ ]MON[ ]MM[ ]M[ ]RM"},
      {"MONDAY", "MONDAY"},  // MON, then DAY: no five- or four-letter token starts there
      {"DDDD DD D DY DW Day", "DDDD[ ]DD[ ]D[ ]DY[ ]DW[ ]DAY"},
      {"HH12HH24HHH12H24H", "HH12HH24HHH12H24H"},
      {"HHH", "HHH"},
      {"YYYYY", "YYYY[Y]"},
      {"YEARYY Q", "YEARYY[ ]Q"},
      {"NN:N SS.S AMPM", "NN[:]N[ ]SS[.]S[ ]AMPM"},
      {"AMP", "[A]M[P]"},
      // Quoted text is literal and joins the literal characters around it.
      {"YYYY\"-W\"DW", "YYYY[-W]DW"},
      {"at 'HH' H", "[at HH ]H"},
      {"'it\"s' \"D's\"", "[it\"s D's]"},
      {"''YY\"\"", "YY"},
      {"YY'MM", "YY[MM]"},  // an unclosed quote runs to the end
      {"Week W", "[Week W]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Describe(TDateFormater(c.format)), c.tokens);
  }
}

TEST_F(ABSDateFormat, TokensWriteTheirParts) {
  struct Case {
    TABSDateTime value;
    const char* format;
    const char* text;
  };
  // DY is the day of the year: 31 + 28 + 7 = 66 for 2005-03-07, and 366 for the last day of leap
  // year 2004. DW counts Monday as 1 through Sunday as 7. The twelve-hour tokens write midnight
  // and noon as 00, so 12:30 is "00:30 PM" while HH24 keeps 12. YYYY pads to four digits, so year
  // 99 is "0099", and the empty date writes as 1899-12-30.
  const Case cases[] = {
      {At(2005, 3, 7), "DD.MM.YYYY", "07.03.2005"},
      {At(2005, 3, 7), "YYYY\"-W\"DW", "2005-W1"},  // a Monday
      {At(2005, 3, 7), "D/M/YY", "7/3/05"},
      {At(2005, 3, 7), "year q", "2005 1"},
      {At(2005, 3, 7), "MONTH MON MM M RM", "March Mar 03 3 III"},
      {At(2005, 3, 7), "DAY DDD DD D DY DW", "Monday Mon 07 7 66 1"},
      {At(2004, 12, 31), "Q RM DY DW DAY", "4 XII 366 5 Friday"},
      {At(2005, 12, 31), "DY", "365"},
      {At(2005, 9, 10), "RM DDD", "IX Sat"},
      {At(2006, 1, 1), "DW DAY", "7 Sunday"},
      {At(99, 1, 1), "YYYY YY", "0099 99"},
      {At(2000, 1, 1), "YY", "00"},
      {At(9999, 12, 31), "YYYY-MM-DD", "9999-12-31"},
      {At(2005, 3, 7, 0, 5, 9), "HH12 H12 HH H HH24 H24 NN N SS S AMPM", "00 0 00 0 00 0 05 5 09 9 AM"},
      {At(2005, 3, 7, 12, 30), "HH:NN AMPM|HH24", "00:30 PM|12"},
      {At(2005, 3, 7, 11, 59, 59), "H:NN:SS AMPM", "11:59:59 AM"},
      {At(2005, 3, 7, 13, 7, 0), "H12:N AMPM", "1:7 PM"},
      {At(2005, 3, 7, 23, 59, 59), "HH24:NN:SS", "23:59:59"},
      {TimeOnly(22, 30), "YYYY-MM-DD HH24:NN", "1899-12-30 22:30"},
      {TABSDateTime{kABSEmptyDate, 0}, "DD.MM.YYYY", "30.12.1899"},
      {At(2005, 3, 7), "'Date:' DD", "Date: 07"},
      {At(2005, 3, 7), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(TDateFormater(c.format).Format(c.value), c.text);
  }
}

// Format must produce text for date numbers at the ends of the int32 range and for a negative
// time. Only the result being non-empty is checked, not its content.
TEST_F(ABSDateFormat, WritingNeverFailsOnExtremeValues) {
  const TDateFormater formater("YYYY YY Q MONTH MON RM DAY DDD DY DW HH24 AMPM");
  for (const TABSDateTime value : {TABSDateTime{std::numeric_limits<int32_t>::min() + 1, 0}, TABSDateTime{0, -1},
                                   TABSDateTime{std::numeric_limits<int32_t>::max(), 0}}) {
    EXPECT_FALSE(formater.Format(value).empty());
  }
  // Day number 0 writes as the last day of year 0, a year the parser refuses (0000-01-01 fails
  // below).
  EXPECT_EQ(TDateFormater("YYYY-MM-DD").Format(TABSDateTime{0, 0}), "0000-12-31");
}

TEST_F(ABSDateFormat, TextsAreReadByTheFormat) {
  struct Case {
    const char* text;
    const char* format;
    TABSDateTime value;
    TABSBaseFieldType type;
  };
  // Dates read with a time of zero give bftDate, a nonzero time gives bftDateTime, and texts
  // without date tokens give bftTime on kABSDateDelta. AMPM turns 12 AM into 0 and 00 PM into 12,
  // and leaves hours from 13 up alone. YY reads 29 as 2029 but 30 and 99 as 1930 and 1999. An
  // unread day or month defaults to 1, and Q sets its quarter's first month only when no month is
  // read, in either order. Names read ignoring case.
  const Case cases[] = {
      {"2005-03-07", "YYYY-MM-DD", At(2005, 3, 7), bftDate},
      {"7/3/05", "D/M/YY", At(2005, 3, 7), bftDate},
      {"07/03/05", "D/M/YY", At(2005, 3, 7), bftDate},
      {"10:30 PM", "HH:NN AMPM", TimeOnly(22, 30), bftTime},
      {"10:30 am", "hh:nn ampm", TimeOnly(10, 30), bftTime},
      {"12:15 AM", "HH:NN AMPM", TimeOnly(0, 15), bftTime},
      {"12:15 PM", "HH:NN AMPM", TimeOnly(12, 15), bftTime},
      {"00:30 PM", "HH:NN AMPM", TimeOnly(12, 30), bftTime},  // as noon is written
      {"22:30 PM", "HH:NN AMPM", TimeOnly(22, 30), bftTime},  // 24-hour clock hours stay
      {"13:00 AM", "HH:NN AMPM", TimeOnly(13, 0), bftTime},
      {"PM 3:05", "AMPM H:NN", TimeOnly(15, 5), bftTime},
      {"1:2:3", "H:N:S", TimeOnly(1, 2, 3), bftTime},
      {"7:05", "H12:NN", TimeOnly(7, 5), bftTime},
      {"", "", TimeOnly(0, 0), bftTime},
      {"2005-03-07 23:59:59", "YYYY-MM-DD HH24:NN:SS", At(2005, 3, 7, 23, 59, 59), bftDateTime},
      {"2005-03-07 00:00:00", "YYYY-MM-DD HH24:NN:SS", At(2005, 3, 7), bftDate},
      {"1899-12-30", "YYYY-MM-DD", At(1899, 12, 30), bftDate},
      {"29.02.2004", "DD.MM.YYYY", At(2004, 2, 29), bftDate},
      {"29.02.2000", "DD.MM.YYYY", At(2000, 2, 29), bftDate},
      {"31/12/29", "DD/MM/YY", At(2029, 12, 31), bftDate},
      {"01/01/30", "DD/MM/YY", At(1930, 1, 1), bftDate},
      {"99", "YY", At(1999, 1, 1), bftDate},
      {"2005", "YEAR", At(2005, 1, 1), bftDate},
      {"03/2005", "MM/YYYY", At(2005, 3, 1), bftDate},
      {"2005 Q3", "YYYY \"Q\"Q", At(2005, 7, 1), bftDate},
      {"3 5 2005", "Q M YYYY", At(2005, 5, 1), bftDate},
      {"5 3 2005", "M Q YYYY", At(2005, 5, 1), bftDate},
      {"7 march 2005", "D MONTH YYYY", At(2005, 3, 7), bftDate},
      {"7 May 2005", "D MONTH YYYY", At(2005, 5, 7), bftDate},
      {"June 2005", "MONTH YYYY", At(2005, 6, 1), bftDate},
      {"Sep 1, 2004", "MON D, YYYY", At(2004, 9, 1), bftDate},
      {"ix.2004", "RM.YYYY", At(2004, 9, 1), bftDate},
      {"XII/2004", "RM/YYYY", At(2004, 12, 1), bftDate},
      {"VIII/2004", "RM/YYYY", At(2004, 8, 1), bftDate},
      {"Monday, 7 March 2005", "DAY, D MONTH YYYY", At(2005, 3, 7), bftDate},
      {"Wed 7.3.2005", "DDD D.M.YYYY", At(2005, 3, 7), bftDate},  // the day name is not checked
      {"2004 366", "YYYY DY", At(2004, 12, 31), bftDate},
      {"2005 60 2", "YYYY DY DW", At(2005, 3, 1), bftDate},
      {"2005/03/07", "YYYY-MM-DD", At(2005, 3, 7), bftDate},  // literals skip any character
      {"2005-03-07 and more", "YYYY-MM-DD", At(2005, 3, 7), bftDate},
      {"2005-03-07", "YYYY-MM-DD' o''clock'", At(2005, 3, 7), bftDate},  // a literal stops at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    const TDateFormatResult result = TDateFormater(c.format).Parse(c.text);
    EXPECT_EQ(result.Value, c.value);
    EXPECT_EQ(int(result.DataType()), int(c.type));
  }
}

TEST_F(ABSDateFormat, TextsThatDoNotFitFailWithAnEngineError) {
  struct Case {
    const char* text;
    const char* format;
    int32_t code;
  };
  // Every failure raises 30051, the cast-from-STRING error, except a missing or wrong AM/PM word,
  // which raises 30129. The day is checked against the month's length and leap years, and DY
  // against the year's length: 366 passes for 2004 above but fails for 2005. DW must lie from 1 to
  // 7 and Q from 1 to 4. MM needs two digits where M takes one, and a sign is no digit. A missing
  // year fails, though a missing day does not.
  const Case cases[] = {
      {"2005-13-07", "YYYY-MM-DD", 30051},  // month 13
      {"2005-02-30", "YYYY-MM-DD", 30051},
      {"1900-02-29", "YYYY-MM-DD", 30051},  // 1900 is no leap year
      {"2005-04-31", "YYYY-MM-DD", 30051},
      {"2005-00-07", "YYYY-MM-DD", 30051},  // a month read as zero is not a missing month
      {"0000-01-01", "YYYY-MM-DD", 30051},
      {"20a5-03-07", "YYYY-MM-DD", 30051},
      {"2005-3-07", "YYYY-MM-DD", 30051},
      {"+5", "M", 30051},
      {"x", "D", 30051},
      // The text ends before the format does.
      {"2005-03", "YYYY-MM-DD", 30051},
      {"200", "YYYY", 30051},
      {"", "YYYY", 30051},
      {"", "HH:NN", 30051},
      {"2005-03-07", "YYYY-MM-DD' 'HH24", 30051},
      {"5 Ma", "D MONTH", 30051},
      {"10:30", "HH:NN AMPM", 30129},
      {"10:30 P", "HH:NN AMPM", 30129},
      {"10:30 XM", "HH:NN AMPM", 30129},
      {"24:00", "HH24:NN", 30051},
      {"23:60", "HH24:NN", 30051},
      {"23:59:60", "HH24:NN:SS", 30051},
      {"5 Mai 2005", "D MONTH YYYY", 30051},
      {"XIII/2005", "RM/YYYY", 30051},  // XII, then "I" skipped for "/", and "/200" is no year
      {"L/2005", "RM/YYYY", 30051},
      {"07.03", "DD.MM", 30051},  // a date without its year
      {"Q5 2005", "\"Q\"Q YYYY", 30051},
      {"Q0 2005", "\"Q\"Q YYYY", 30051},
      {"2005 367", "YYYY DY", 30051},
      {"2005 366", "YYYY DY", 30051},
      {"2005 000", "YYYY DY", 30051},
      {"2005 8", "YYYY DW", 30051},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    // The format is built outside the lambda, so only Parse runs under CodeOf.
    const TDateFormater formater(c.format);
    EXPECT_EQ(CodeOf([&] { formater.Parse(c.text); }), c.code);
  }
}

// Engine messages end with " - Native error: " and the code. The AM/PM message quotes the two
// characters found where the word was expected, and an impossible date reports the general cast
// error.
TEST_F(ABSDateFormat, FailureMessagesNameWhatWasWrong) {
  try {
    TDateFormater("HH:NN AMPM").Parse("10:30 XM");
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_STREQ(e.what(), "AM/PM word expected, but 'XM' found - Native error: 30129");
  }
  try {
    TDateFormater("YYYY-MM-DD").Parse("2005-02-30");
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_STREQ(e.what(), "Cannot cast from 'STRING' to 'DATETIME' - Native error: 30051");
  }
}

// A formater can also be built from a token list, which is checked when it is built. A known list
// writes as usual, while a code equal to kDateFormatTypeCount, past the last type, raises 30122
// from the constructor.
TEST_F(ABSDateFormat, TokensFromElsewhereAreChecked) {
  std::vector<TDateFormatToken> tokens = {{dftDD, ""}, {dftText, "."}, {dftYYYY, ""}};
  const TDateFormater copy(tokens);
  EXPECT_EQ(copy.Format(At(2005, 3, 7)), "07.2005");
  tokens.push_back({TDateFormatType(kDateFormatTypeCount), ""});
  try {
    TDateFormater bad(tokens);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30122);
    EXPECT_STREQ(e.what(), "Unknown DateFormatType - Native error: 30122");
  }
}

// Under de_DE both long and short names are German, the short day name keeps its period, and names
// read ignoring case. Each German month name round trips, while an English month name no longer
// reads.
TEST_F(ABSDateFormat, NamesAreTheLocales) {
  platform::SetUserLocale("de_DE");
  const TDateFormater formater("DAY, D. MONTH YYYY (DDD, MON)");
  const TABSDateTime value = At(2005, 3, 7);
  EXPECT_EQ(formater.Format(value), "Montag, 7. M\xe4rz 2005 (Mo., M\xe4rz)");
  EXPECT_EQ(formater.Parse("montag, 7. m\xe4rz 2005 (Mo., M\xe4rz)").Value, value);
  const TDateFormater longMonth("D MONTH YYYY");
  for (int32_t month = 1; month <= 12; ++month) {
    const TABSDateTime first = At(2005, month, 1);
    EXPECT_EQ(longMonth.Parse(longMonth.Format(first)).Value, first) << longMonth.Format(first);
  }
  EXPECT_EQ(CodeOf([&] { longMonth.Parse("7 March 2005"); }), 30051);
}

// A parse result's value feeds Format directly, so converting between two layouts takes one Parse
// and one Format.
TEST_F(ABSDateFormat, AFormatConvertsBetweenFormats) {
  const TDateFormatResult read = TDateFormater("YYYY-MM-DD").Parse("2005-03-07");
  EXPECT_EQ(TDateFormater("DD.MM.YYYY").Format(read.Value), "07.03.2005");
}

// Every day of windows around the turns of 1900 (no leap year), 2000 and 2004 (leap
// years) is written and read back, with formats of numbers, names and Roman months.
TEST_F(ABSDateFormat, DatesRoundTripAcrossMonthEndsAndLeapYears) {
  // The formats cover numeric parts, long and short names, Roman months, day of year, and quarter
  // with weekday, so each reading path sees every day of the windows.
  const char* const formats[] = {"YYYY-MM-DD", "DAY, D MONTH YYYY", "DDD DD-MON-YEAR",
                                 "RM.D.YYYY",  "YYYY DY",           "Q DD/MM/YYYY DW"};
  // The windows cross 1899-12-30, the day at kABSDateDelta, and February of 1900, 2000 and 2004,
  // where only 2000 and 2004 have a 29th.
  const TABSDateTime windows[][2] = {
      {At(1899, 12, 1), At(1901, 3, 31)}, {At(1999, 12, 1), At(2001, 3, 31)}, {At(2003, 12, 1), At(2004, 3, 31)}};
  std::string text;
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const TDateFormater formater(format);
    for (const auto& window : windows) {
      // Date numbers count consecutive days, so stepping by one visits every calendar day, month
      // ends included.
      for (int32_t day = window[0].Date; day <= window[1].Date; ++day) {
        const TABSDateTime value{day, 0};
        // This overload of Format writes into the text buffer, which is reused across iterations.
        formater.Format(value, text);
        const TDateFormatResult back = formater.Parse(text);
        ASSERT_EQ(back.Value, value) << text;
        // Every format here has date tokens, so the result must report that a date was read.
        ASSERT_TRUE(back.DateRead);
      }
    }
  }
}

TEST_F(ABSDateFormat, TimesRoundTripOnBothClocks) {
  const char* const formats[] = {"HH24:NN:SS", "HH:NN:SS AMPM", "AMPM H12.N.S", "H24 N S"};
  std::string text;
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    const TDateFormater formater(format);
    // A step of 7 seconds shares no factor with 60, so the 12343 samples still reach every second
    // and minute value and all 24 hours. The range stops before 86400, the first second of the
    // next day.
    for (int32_t second = 0; second < 86400; second += 7) {
      // Time counts milliseconds from midnight, and the date is kABSDateDelta, matching what
      // parsing a time-only text gives.
      const TABSDateTime value{kABSDateDelta, second * 1000};
      formater.Format(value, text);
      const TDateFormatResult back = formater.Parse(text);
      ASSERT_EQ(back.Value, value) << text;
      // No format here has a date token, so DateRead stays false.
      ASSERT_FALSE(back.DateRead);
    }
  }
}

}  // namespace
