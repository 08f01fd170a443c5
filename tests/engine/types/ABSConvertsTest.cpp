// The conversion table between base types, row by row, and the parsers behind it.
#include "engine/types/ABSConverts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSExtended.h"
#include "platform/Locale.h"

namespace {

// A raw value: its type and its bytes as a buffer holds them.
struct Raw {
  TABSBaseFieldType Type;
  std::string Bytes;
};

// Appends the terminator, so the bytes are the text plus one zero byte: "abc" gives 4 bytes and ""
// gives a single zero byte. Expected STRING and CHAR results are compared including that zero.
Raw Text(std::string s, TABSBaseFieldType type = bftString) {
  s.push_back('\0');
  return {type, s};
}

// Appends a zero code unit and copies the UTF-16 units in host byte order, two bytes each. For
// example u"7" becomes 4 bytes: the digit and the terminator.
Raw Wide(std::u16string s, TABSBaseFieldType type = bftWideString) {
  s.push_back(u'\0');
  std::string bytes(s.size() * 2, '\0');
  std::memcpy(bytes.data(), s.data(), bytes.size());
  return {type, bytes};
}

// Copies the object representation of value, so the width is sizeof(T) and the byte order is the
// host's. The helpers below fix T through their parameter types, so I8(-1) is one byte and I64(-1)
// is eight.
template <class T>
Raw Num(TABSBaseFieldType type, T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return {type, bytes};
}

Raw I8(int8_t v) { return Num(bftShortInt, v); }
Raw I16(int16_t v) { return Num(bftSmallInt, v); }
Raw I32(int32_t v) { return Num(bftInteger, v); }
Raw I64(int64_t v) { return Num(bftLargeInt, v); }
Raw U8(uint8_t v) { return Num(bftByte, v); }
Raw U16(uint16_t v) { return Num(bftWord, v); }
Raw U32(uint32_t v) { return Num(bftCardinal, v); }
Raw F32(float v) { return Num(bftSingle, v); }
Raw F64(double v) { return Num(bftFloat, v); }
Raw Cur(double v) { return Num(bftCurrency, v); }
Raw Date(int32_t v) { return Num(bftDate, v); }
Raw Time(int32_t v) { return Num(bftTime, v); }
// LOGICAL is stored as a 16-bit integer: -1 (all bits set) for true and 0 for false. Any
// conversion into LOGICAL must write exactly these two bytes.
Raw Logical(bool v) { return Num(bftLogical, int16_t(v ? -1 : 0)); }
// Goes through StoreExtended rather than memcpy, so the fixture has the stored layout of
// kABSExtendedSize bytes whatever long double is on the host.
Raw Ext(long double v) {
  std::string bytes(kABSExtendedSize, '\0');
  StoreExtended(bytes.data(), v);
  return {bftExtended, bytes};
}
// DATETIME is 8 bytes: the day number in the first four and the milliseconds since midnight in the
// last four.
Raw DateTime(int32_t day, int32_t time) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &day, 4);
  std::memcpy(bytes.data() + 4, &time, 4);
  return {bftDateTime, bytes};
}
// No terminator is added, unlike Text. So Bytes(bftBlob, "abc") is 3 bytes, which is what a BLOB
// converted from Text("abc") must hold.
Raw Bytes(TABSBaseFieldType type, std::string s) { return {type, s}; }

// A failed encoding is recorded through EXPECT_TRUE and returns 0 instead of stopping. The
// constants below use it at namespace scope, where nothing can be returned early.
int32_t Day(int32_t y, int32_t m, int32_t d) {
  int32_t n = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, n));
  return n;
}

// Computed once at static initialization, so every table below compares against the same day
// number, whatever numbering TryEncodeDayNumber uses.
const int32_t k20240305 = Day(2024, 3, 5);
// Milliseconds since midnight: (46800 + 240 + 5) * 1000 = 47045000.
const int32_t k130405 = (13 * 3600 + 4 * 60 + 5) * 1000;

// One row of a conversion table. name labels the row in failure output, and expected is only
// compared when code is 0.
struct ConvertCase {
  const char* name;
  Raw from;
  TABSBaseFieldType to;
  Raw expected;      // when code is 0
  int32_t code = 0;  // the error expected instead
};

class ABSConvertsTest : public ::testing::Test {
 protected:
  // The locale-dependent rows expect US forms such as "3/5/2024" and "1:04:05 PM". Under another
  // user locale those rows would parse or print differently.
  void SetUp() override { platform::SetUserLocale("en_US"); }

  // Converts the row's raw bytes and passes their size as int32_t. If an EABSException is thrown,
  // its native error must equal code; an unexpected throw shows up as a code mismatch with the
  // message attached. Otherwise the result must carry the target type and exactly DataSize bytes
  // equal to the expected bytes.
  static void Check(const ConvertCase& c) {
    SCOPED_TRACE(c.name);
    TABSConvertedValue result;
    try {
      ConvertValueInto(c.from.Bytes.data(), int32_t(c.from.Bytes.size()), c.from.Type, c.to, result);
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), c.code) << e.Message();
      return;
    }
    // ASSERT only leaves Check, so the calling loop still runs the remaining rows.
    ASSERT_EQ(c.code, 0) << "converted although an error was expected";
    EXPECT_EQ(result.DataType, c.to);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.Data()), size_t(result.DataSize)), c.expected.Bytes);
  }
};

// Expected value for rows that must fail; it is never compared because Check returns from the
// catch.
Raw None() { return {bftUnknown, {}}; }

TEST_F(ABSConvertsTest, FromText) {
  // Text is parsed first and only then fitted to the target width. "300" into BYTE wraps to 300 -
  // 256 = 44, and "-129" into SHORTINT wraps to 127. INTEGER still refuses values past 32 bits,
  // while CARDINAL and LARGEINT read their own ranges. Only a point and exponent forms count as
  // reals. Fixed patterns, locale forms and several separators are all accepted for dates. LOGICAL
  // is true only for "true" or "1", and every other text gives false. The MEMO, WIDEMEMO and BYTES
  // targets are refused with 30052 rather than failing to parse.
  const ConvertCase cases[] = {
      {"copied", Text("abc"), bftString, Text("abc")},
      {"into CHAR", Text("abc"), bftChar, Text("abc", bftChar)},
      {"into UTF-16", Text("abc\xE9"), bftWideString, Wide(u"abc\u00E9")},
      {"into BLOB", Text("abc"), bftBlob, Bytes(bftBlob, "abc")},
      {"integer", Text("12"), bftInteger, I32(12)},
      {"leading blanks and sign", Text("  -12"), bftInteger, I32(-12)},
      {"truncated to BYTE", Text("300"), bftByte, U8(44)},
      {"truncated to SHORTINT", Text("-129"), bftShortInt, I8(127)},
      {"32-bit limit", Text("2147483648"), bftInteger, None(), 30051},
      {"CARDINAL reads its own range", Text("4294967295"), bftCardinal, U32(4294967295u)},
      {"64-bit for LARGEINT", Text("-9223372036854775808"), bftLargeInt, I64(INT64_MIN)},
      {"past 64 bits", Text("9223372036854775808"), bftLargeInt, None(), 30051},
      {"not a number", Text("x"), bftInteger, None(), 30051},
      {"trailing garbage", Text("12a"), bftInteger, None(), 30051},
      {"empty", Text(""), bftInteger, None(), 30051},
      {"real with a point", Text("1.5"), bftFloat, F64(1.5)},
      {"real with exponent", Text("-2.5e3"), bftExtended, Ext(-2500.0L)},
      {"real into SINGLE", Text("0.1"), bftSingle, F32(0.1f)},
      {"comma is not a decimal point", Text("1,5"), bftFloat, None(), 30051},
      {"no words", Text("inf"), bftFloat, None(), 30051},
      {"real past SINGLE", Text("1e39"), bftSingle, None(), 30051},
      {"fixed date", Text("2024-03-05"), bftDate, Date(k20240305)},
      {"fixed date-time into DATE", Text("2024-03-05 13:04:05"), bftDate, Date(k20240305)},
      {"any separator", Text("2024/03/05"), bftDate, Date(k20240305)},
      {"locale date", Text("3/5/2024"), bftDate, Date(k20240305)},
      {"invalid date", Text("2024-02-30"), bftDate, None(), 30051},
      {"no date", Text("x"), bftDate, None(), 30051},
      {"fixed time", Text("13:04:05"), bftTime, Time(k130405)},
      {"locale time", Text("1:04:05 PM"), bftTime, Time(k130405)},
      {"invalid time", Text("25:00:00"), bftTime, None(), 30051},
      {"fixed date-time", Text("2024-03-05 13:04:05"), bftDateTime, DateTime(k20240305, k130405)},
      {"fixed date into DATETIME", Text("2024-03-05"), bftDateTime, DateTime(k20240305, 0)},
      {"locale date-time", Text("3/5/2024 1:04:05 PM"), bftDateTime, DateTime(k20240305, k130405)},
      {"logical TRUE", Text("true"), bftLogical, Logical(true)},
      {"logical 1", Text("1"), bftLogical, Logical(true)},
      {"logical otherwise false", Text("yes"), bftLogical, Logical(false)},
      {"currency", Text("1.2345"), bftCurrency, Cur(1.2345)},
      {"not into MEMO", Text("abc"), bftMemo, None(), 30052},
      {"not into WIDEMEMO", Text("abc"), bftWideMemo, None(), 30052},
      {"not into BYTES", Text("abc"), bftBytes, None(), 30052},
  };
  // Each row runs under its own SCOPED_TRACE, so a failure names the row.
  for (const auto& c : cases) Check(c);
}

TEST_F(ABSConvertsTest, FromWideText) {
  // Wide text reads dates and times only in the locale forms, so the fixed pattern that narrow
  // text accepts fails here with 30051. Into BLOB it is narrowed: u"ab" gives the two bytes "ab".
  const ConvertCase cases[] = {
      {"into ANSI", Wide(u"abc\u00E9"), bftString, Text("abc\xE9")},
      {"copied", Wide(u"abc", bftWideChar), bftWideString, Wide(u"abc")},
      {"integer", Wide(u"12"), bftSmallInt, I16(12)},
      {"real", Wide(u"0.25"), bftFloat, F64(0.25)},
      {"locale date only", Wide(u"3/5/2024"), bftDate, Date(k20240305)},
      {"no fixed date pattern", Wide(u"2024-03-05"), bftDate, None(), 30051},
      {"locale time only", Wide(u"1:04:05 PM"), bftTime, Time(k130405)},
      {"locale date-time", Wide(u"3/5/2024 1:04:05 PM"), bftDateTime, DateTime(k20240305, k130405)},
      {"logical", Wide(u"TRUE"), bftLogical, Logical(true)},
      {"into BLOB", Wide(u"ab"), bftBlob, Bytes(bftBlob, "ab")},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ABSConvertsTest, FromIntegers) {
  // Integer to integer is a plain truncation to the target width: 2^40 + 5 into INTEGER keeps the
  // low 32 bits, giving 5, and 200 into SHORTINT gives 200 - 256 = -56. DATE and TIME take the
  // number as is, even 100000000 ms, which is more than a day. CURRENCY refuses INT64_MAX because
  // amount * 10000 must stay below 2^63.
  const ConvertCase cases[] = {
      {"BYTE 300", I32(300), bftByte, U8(44)},
      {"no range check", I64((int64_t(1) << 40) + 5), bftInteger, I32(5)},
      {"unsigned to signed", U8(200), bftShortInt, I8(-56)},
      {"text", I32(-300), bftString, Text("-300")},
      {"CARDINAL text", U32(4000000000u), bftString, Text("4000000000")},
      {"UTF-16 text", I16(7), bftWideString, Wide(u"7")},
      {"real", I64(INT64_MAX), bftExtended, Ext((long double)INT64_MAX)},
      {"raw day number", I32(300), bftDate, Date(300)},
      {"raw milliseconds", I32(100000000), bftTime, Time(100000000)},
      {"day number, time 0", U16(5), bftDateTime, DateTime(5, 0)},
      {"logical", I8(-1), bftLogical, Logical(true)},
      {"logical zero", I32(0), bftLogical, Logical(false)},
      {"currency", I32(300), bftCurrency, Cur(300)},
      {"currency range", I64(INT64_MAX), bftCurrency, None(), 30051},
      {"no BLOB", I32(1), bftBlob, None(), 30052},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ABSConvertsTest, FromReals) {
  // Reals truncate toward zero and then wrap to the width: 300.9 becomes 300, then 44. Values past
  // 64 bits and NaN fail with 30051. TIME reads the real as milliseconds and keeps the part within
  // a day, so 86400001.5 gives 86400001 mod 86400000 = 1. DATETIME reads it as a day number plus a
  // fraction of a day, so 693594.5 is day 693594 at 43200000 ms.
  const ConvertCase cases[] = {
      {"text", F64(1.5), bftString, Text("1.5")},
      {"shortest SINGLE text", F32(0.1f), bftString, Text("0.1")},
      {"EXTENDED text", Ext(0.25L), bftString, Text("0.25")},
      {"truncated toward zero", F64(-2.7), bftInteger, I32(-2)},
      {"then to the width", F64(300.9), bftByte, U8(44)},
      {"out of 64 bits", F64(1e30), bftInteger, None(), 30051},
      {"not a number", F64(std::numeric_limits<double>::quiet_NaN()), bftLargeInt, None(), 30051},
      {"value", F64(2.5), bftExtended, Ext(2.5L)},
      {"EXTENDED to FLOAT", Ext(2.5L), bftFloat, F64(2.5)},
      {"past SINGLE", F64(1e300), bftSingle, None(), 30051},
      {"day number", F64(5.9), bftDate, Date(5)},
      {"milliseconds of the day", F64(86400001.5), bftTime, Time(1)},
      {"date-time", F64(693594.5), bftDateTime, DateTime(693594, 43200000)},
      {"logical", F32(0.5f), bftLogical, Logical(true)},
      {"currency", F64(12.5), bftCurrency, Cur(12.5)},
      {"currency range", F64(1e300), bftCurrency, None(), 30051},
      {"currency range edge", F64(922337203685477.0), bftCurrency, Cur(922337203685477.0)},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ABSConvertsTest, FromDateAndTime) {
  // The empty date prints as "" and counts as 0 and false, while day 0 has no calendar date and
  // cannot be printed. TIME converts into DATETIME on day 0, but not into DATE. Neither DATE nor
  // TIME converts into CURRENCY.
  const ConvertCase cases[] = {
      {"locale date", Date(k20240305), bftString, Text("3/5/2024")},
      {"empty date", Date(kABSEmptyDate), bftString, Text("")},
      {"date out of the calendar", Date(0), bftString, None(), 30051},
      {"raw day number", Date(k20240305), bftInteger, I32(k20240305)},
      {"empty date counts 0", Date(kABSEmptyDate), bftInteger, I32(0)},
      {"real", Date(10), bftFloat, F64(10)},
      {"modulo a day", Date(100), bftTime, Time(100)},
      {"date-time", Date(k20240305), bftDateTime, DateTime(k20240305, 0)},
      {"logical", Date(k20240305), bftLogical, Logical(true)},
      {"empty is false", Date(kABSEmptyDate), bftLogical, Logical(false)},
      {"no currency", Date(1), bftCurrency, None(), 30052},
      {"locale time", Time(k130405), bftString, Text("1:04:05 PM")},
      {"time out of the day", Time(-1), bftString, None(), 30051},
      {"raw count", Time(k130405), bftLargeInt, I64(k130405)},
      {"no date", Time(1), bftDate, None(), 30052},
      {"day 0", Time(k130405), bftDateTime, DateTime(0, k130405)},
      {"logical", Time(0), bftLogical, Logical(false)},
      {"no currency from time", Time(1), bftCurrency, None(), 30052},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ABSConvertsTest, FromDateTime) {
  // Reals from DATETIME are the day number plus the time as a fraction of a day. With the empty
  // date only the fraction remains: 21600000 / 86400000 = 0.25. LOGICAL is false only when both
  // the date is empty and the time is 0. CURRENCY takes the same sum: day 10 at noon gives 10.5.
  const ConvertCase cases[] = {
      {"locale text", DateTime(k20240305, k130405), bftString, Text("3/5/2024 1:04:05 PM")},
      {"UTF-16 text is the same", DateTime(k20240305, k130405), bftWideString, Wide(u"3/5/2024 1:04:05 PM")},
      {"empty", DateTime(kABSEmptyDate, 0), bftString, Text("")},
      {"day number", DateTime(k20240305, k130405), bftInteger, I32(k20240305)},
      {"real counts from year 1", DateTime(k20240305, 43200000), bftFloat, F64(k20240305 + 0.5)},
      {"empty date adds nothing", DateTime(kABSEmptyDate, 21600000), bftFloat, F64(0.25)},
      {"date", DateTime(k20240305, k130405), bftDate, Date(k20240305)},
      {"time", DateTime(k20240305, k130405), bftTime, Time(k130405)},
      {"logical", DateTime(kABSEmptyDate, 0), bftLogical, Logical(false)},
      {"logical with time", DateTime(kABSEmptyDate, 1), bftLogical, Logical(true)},
      {"currency", DateTime(10, 43200000), bftCurrency, Cur(10.5)},
      {"no BLOB", DateTime(1, 1), bftBlob, None(), 30052},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ABSConvertsTest, FromLogicalCurrencyAndMemo) {
  // CURRENCY prints rounded to four decimals (1.23456 gives "1.2346") and truncates toward zero
  // into integers (-1.9 gives -1). MEMO and WIDEMEMO are read as text, so "12" parses as 12 and
  // the two UTF-16 units "a", "b" narrow to "ab". Neither converts into BLOB or MEMO.
  const ConvertCase cases[] = {
      {"True", Logical(true), bftString, Text("True")},
      {"False", Logical(false), bftWideString, Wide(u"False")},
      {"1", Logical(true), bftInteger, I32(1)},
      {"1.0", Logical(true), bftFloat, F64(1.0)},
      {"no date", Logical(true), bftDate, None(), 30052},
      {"no currency", Logical(true), bftCurrency, None(), 30052},
      {"rounded to 4 decimals", Cur(1.23456), bftString, Text("1.2346")},
      {"truncated", Cur(-1.9), bftInteger, I32(-1)},
      {"real", Cur(2.5), bftFloat, F64(2.5)},
      {"logical", Cur(0), bftLogical, Logical(false)},
      {"no time", Cur(1), bftTime, None(), 30052},
      {"MEMO as text", Bytes(bftMemo, "12"), bftInteger, I32(12)},
      {"MEMO into STRING", Bytes(bftMemo, "ab"), bftString, Text("ab")},
      {"WIDEMEMO into STRING", Bytes(bftWideMemo, std::string("a\0b\0", 4)), bftString, Text("ab")},
      {"MEMO not into BLOB", Bytes(bftMemo, "ab"), bftBlob, None(), 30052},
      {"MEMO not into MEMO", Bytes(bftMemo, "ab"), bftMemo, None(), 30052},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ABSConvertsTest, ByteStringsAndBlobsDoNotConvert) {
  // Every byte-string source, the unknown type and the out-of-range code 30 are tried against each
  // target code from 0 to 24, and every pair must be refused with 30052.
  for (TABSBaseFieldType from : {bftBlob, bftBytes, bftVarBytes, bftUnknown, TABSBaseFieldType(30)}) {
    for (int to = 0; to <= 24; ++to) {
      Check({"no source", Bytes(from, "abcdefghij"), TABSBaseFieldType(to), None(), 30052});
    }
  }
  // The message names both types in quotes, followed by the code suffix. This holds for both 30052
  // (no conversion between the types) and 30051 (a value that does not parse).
  try {
    TABSConvertedValue result;
    ConvertValueInto("abc", 3, bftBytes, bftString, result);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), "Cannot cast from 'BYTES' to 'STRING' - Native error: 30052");
  }
  try {
    TABSConvertedValue result;
    ConvertValueInto("x", 1, bftString, bftInteger, result);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
  }
}

TEST_F(ABSConvertsTest, TooSmallOrMissingBuffersFailCleanly) {
  TABSConvertedValue result;
  int32_t value = 5;
  // An INTEGER source needs four bytes, so a size of 2 is refused. So is a null buffer, whatever
  // its size.
  EXPECT_THROW(ConvertValueInto(&value, 2, bftInteger, bftString, result), EABSException);
  EXPECT_THROW(ConvertValueInto(nullptr, 4, bftInteger, bftString, result), EABSException);
  // A text without a terminator ends at its size.
  ConvertValueInto("12345", 2, bftString, bftInteger, result);
  int32_t parsed;
  std::memcpy(&parsed, result.Data(), 4);
  EXPECT_EQ(parsed, 12);
}

TEST_F(ABSConvertsTest, ConvertValueReturnsAManagerBlock) {
  // The engine-wide manager is shared with other tests, so only the change from this baseline is
  // checked.
  const int64_t before = MemoryManager().AllocatedBytes();
  {
    // A size of -1 makes the text end at its terminator, giving a Size of 2 for "42".
    TABSConvertedBuffer text = ConvertValue("42", -1, bftString, bftBlob);
    EXPECT_EQ(text.Size, 2);
    // The block is one byte longer than Size, and that byte is zero.
    EXPECT_EQ(MemoryManager().GetBlockSize(text.Data.Data()), 3);  // the BLOB's extra zero
    EXPECT_EQ(text.Data.Data()[2], 0);
    int32_t v = 42;
    TABSConvertedBuffer number = ConvertValue(&v, 4, bftInteger, bftWideString);
    // For WIDESTRING the Size counts the terminator: two units of text plus one zero unit, 6
    // bytes.
    EXPECT_EQ(number.Size, 6);
    EXPECT_EQ(std::memcmp(number.Data.Data(), u"42", 6), 0);
  }
  // The converted buffers free their blocks when they leave the scope, so the manager's count
  // returns to the baseline.
  EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

TEST(ABSConvertsParsers, FixedPatterns) {
  struct Case {
    const char* text;
    bool date, time, dateTime;
  };
  const Case cases[] = {
      {"2024-03-05", true, false, false},
      {"2024-03-05 ", true, false, false},   // one trailing separator is skipped
      {"2024-03-05  ", false, false, false},  // the second is not consumed
      {"2024-3-05", false, false, false},     // every group has its exact width
      {"20240305", false, false, false},
      {"2024-03", false, false, false},
      {"13:04:05", false, true, false},
      {"24:00:00", false, false, false},
      {"2024-03-05T13:04:05", false, false, true},
      {"2024-03-05 13:04:60", false, false, false},
      {"0000-01-01", false, false, false},
  };
  // Each text goes through all three parsers, so a text must match its own pattern and be refused
  // by the other two. For example, "2024-03-05T13:04:05" is a date-time only.
  for (const Case& c : cases) {
    int32_t v;
    TABSDateTime dt;
    EXPECT_EQ(TryParseFixedDate(c.text, v), c.date) << c.text;
    EXPECT_EQ(TryParseFixedTime(c.text, v), c.time) << c.text;
    EXPECT_EQ(TryParseFixedDateTime(c.text, dt), c.dateTime) << c.text;
  }
}

TEST(ABSConvertsParsers, CurrencyRange) {
  // Amount * 10000 must stay below 2^63 = 9223372036854775808 in magnitude.
  EXPECT_TRUE(IsValidCurrency(922337203685477.5));
  EXPECT_TRUE(IsValidCurrency(-922337203685477.5));
  EXPECT_FALSE(IsValidCurrency(922337203685477.625));
  EXPECT_FALSE(IsValidCurrency(-922337203685477.625));
  EXPECT_FALSE(IsValidCurrency(-1e300));
  EXPECT_FALSE(IsValidCurrency(std::numeric_limits<double>::quiet_NaN()));
  // This is a plain TEST with no SetUp, so the locale is set here for the value printed in the
  // message.
  platform::SetUserLocale("en_US");
  try {
    CheckCurrency(1e20);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10439);
    EXPECT_EQ(e.Message(), "'1E20' is not a valid currency value - Native error: 10439");
  }
}

}  // namespace
