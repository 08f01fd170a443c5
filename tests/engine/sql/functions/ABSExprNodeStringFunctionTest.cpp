// String functions through SQL text: concatenation, case mapping, trimming, LENGTH, POS and
// SUBSTRING with their NULL rules and edges (positions before the start and past the end,
// negative counts), wide texts kept wide, and results that reuse their buffer row by row.
#include "engine/sql/functions/ABSExprNodeStringFunction.h"

#include <gtest/gtest.h>

#include "FunctionTestSupport.h"

namespace {

class StringFunctionValue : public TValueCaseTest {};

TEST_P(StringFunctionValue, Evaluates) { Check(); }

const TValueCase kStringCases[] = {
    // Concatenation: the variant's text addition, so a NULL part adds nothing.
    {"ConcatBars", "'a' || 'b' || 'c'", "STRING:abc"},
    {"ConcatPlus", "'a' + 'b'", "STRING:ab"},
    {"ConcatNullRight", "'a' || NULL", "STRING:a"},
    {"ConcatNullLeft", "NULL || 'b'", "STRING:b"},
    {"ConcatOnlyNulls", "NULL || NULL", "STRING:NULL"},
    {"ConcatNumbers", "'x' || 1 || 2.5", "STRING:x12.5"},
    {"ConcatFunctionParts", "UPPER('a') || LOWER('B')", "STRING:Ab"},
    // Case mapping; non-texts are converted first; the locale maps beyond ASCII.
    {"Upper", "UPPER('abc xyz')", "STRING:ABC XYZ"},
    {"Lower", "LOWER('ABC xYz')", "STRING:abc xyz"},
    {"UpperNull", "UPPER(NULL)", "STRING:NULL"},
    {"UpperNumber", "UPPER(12)", "STRING:12"},
    {"UpperAccented", "UPPER('\xE0g\xE9')", "STRING:\xC0G\xC9"},
    {"LowerAccented", "LOWER('\xC0G\xC9')", "STRING:\xE0g\xE9"},
    // Trimming blanks and control characters.
    {"Trim", "TRIM('  a b  ')", "STRING:a b"},
    {"LTrim", "LTRIM('  a b  ')", "STRING:a b  "},
    {"RTrim", "RTRIM('  a b  ')", "STRING:  a b"},
    {"TrimControlCharacters", "TRIM('\t\r\n a\x01" "b \x1F\n')", "STRING:a\x01" "b"},
    {"TrimToNothingIsNull", "TRIM('   ')", "STRING:NULL"},
    {"TrimNull", "RTRIM(NULL)", "STRING:NULL"},
    // LENGTH counts characters; NULL has length 0.
    {"Length", "LENGTH('abc')", "INTEGER:3"},
    {"LengthNull", "LENGTH(NULL)", "INTEGER:0"},
    {"LengthOfNumber", "LENGTH(12345)", "INTEGER:5"},
    {"LengthKeepsBlanks", "LENGTH(' a ')", "INTEGER:3"},
    // POS in its three spellings; 0 when absent, NULL for a NULL operand, case counts.
    {"PosIn", "POS('c' IN 'abc')", "INTEGER:3"},
    {"PosComma", "POS('c', 'abc')", "INTEGER:3"},
    {"PositionFirstOccurrence", "POSITION('bc' IN 'abcbc')", "INTEGER:2"},
    {"PosAtStart", "POS('ab', 'abc')", "INTEGER:1"},
    {"PosAbsent", "POS('x', 'abc')", "INTEGER:0"},
    {"PosLongerThanText", "POS('abcd', 'abc')", "INTEGER:0"},
    {"PosIsCaseSensitive", "POS('A', 'abc')", "INTEGER:0"},
    {"PosNullSub", "POS(NULL, 'abc')", "INTEGER:NULL"},
    {"PosNullText", "POS('a' IN NULL)", "INTEGER:NULL"},
    {"PosNumbers", "POS(3, 12345)", "INTEGER:3"},
    // SUBSTRING: the window [start, start + count) clipped to the text.
    {"SubstringFromFor", "SUBSTRING('abcdef' FROM 2 FOR 3)", "STRING:bcd"},
    {"SubstringToEnd", "SUBSTRING('abcdef', 4)", "STRING:def"},
    {"SubstringFromOnly", "SUBSTRING('abcdef' FROM 6)", "STRING:f"},
    {"SubstringCommaCount", "SUBSTRING('abcdef', 1, 2)", "STRING:ab"},
    {"SubstringStartZero", "SUBSTRING('abcdef', 0, 3)", "STRING:ab"},
    {"SubstringStartNegative", "SUBSTRING('abcdef' FROM -1 FOR 3)", "STRING:a"},
    {"SubstringWindowBeforeText", "SUBSTRING('abcdef', -5, 3)", "STRING:NULL"},
    {"SubstringPastEnd", "SUBSTRING('abcdef', 7)", "STRING:NULL"},
    {"SubstringFarPastEnd", "SUBSTRING('abcdef', 100, 2)", "STRING:NULL"},
    {"SubstringCountPastEnd", "SUBSTRING('abcdef', 5, 100)", "STRING:ef"},
    {"SubstringCountZero", "SUBSTRING('abcdef', 2, 0)", "STRING:NULL"},
    {"SubstringCountNegative", "SUBSTRING('abcdef', 2, -1)", "STRING:NULL"},
    {"SubstringHugeCount", "SUBSTRING('abcdef', 2, 9223372036854775807)", "STRING:bcdef"},
    {"SubstringFractionalStart", "SUBSTRING('abcdef', 2.9, 2)", "STRING:bc"},
    {"SubstringNullText", "SUBSTRING(NULL, 1)", "STRING:NULL"},
    {"SubstringNullStart", "SUBSTRING('abc' FROM NULL)", "STRING:NULL"},
    {"SubstringNullCount", "SUBSTRING('abc', 1, NULL)", "STRING:NULL"},
    {"SubstringOfNumber", "SUBSTRING(12345, 2, 2)", "STRING:23"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StringFunctionValue, ::testing::ValuesIn(kStringCases), CaseName);

// A wide parameter keeps every function in UTF-16: characters outside the 8-bit code page
// survive case mapping, trimming and cutting, and positions count UTF-16 units.
class StringFunctionWide : public TFunctionTest {
 protected:
  std::u16string EvaluateWide(std::string_view text) {
    TABSSQLParams params;
    TABSSQLParam& param = params.AddParam();
    param.SetName("w");
    param.Clear(bftWideString);
    param.SetAsWideString(u" \u0431\u0430\u0437\u0430 \t");
    TValueText value(text, &params);
    const TABSVariant& result = value.Root().GetValue();
    EXPECT_TRUE(result.IsWideString()) << text;
    EXPECT_EQ(value.Root().GetDataType(), aftWideString) << text;
    return result.IsNull() ? u"<NULL>" : result.AsWideString();
  }
};

TEST_F(StringFunctionWide, KeepsCharactersOutsideTheCodePage) {
  EXPECT_EQ(EvaluateWide("UPPER(:w)"), u" \u0411\u0410\u0417\u0410 \t");
  EXPECT_EQ(EvaluateWide("LOWER(UPPER(:w))"), u" \u0431\u0430\u0437\u0430 \t");
  EXPECT_EQ(EvaluateWide("TRIM(:w)"), u"\u0431\u0430\u0437\u0430");
  EXPECT_EQ(EvaluateWide("LTRIM(:w)"), u"\u0431\u0430\u0437\u0430 \t");
  EXPECT_EQ(EvaluateWide("RTRIM(:w)"), u" \u0431\u0430\u0437\u0430");
  EXPECT_EQ(EvaluateWide("SUBSTRING(:w FROM 3 FOR 2)"), u"\u0430\u0437");
  EXPECT_EQ(EvaluateWide("'x' || :w"), u"x \u0431\u0430\u0437\u0430 \t");
  EXPECT_EQ(EvaluateWide("SUBSTRING(:w, 9)"), u"<NULL>");
}

TEST_F(StringFunctionWide, CountsUtf16Units) {
  TABSSQLParams params;
  TABSSQLParam& param = params.AddParam();
  param.SetName("w");
  param.Clear(bftWideString);
  param.SetAsWideString(u"a\u0431c");
  EXPECT_EQ(Evaluate("LENGTH(:w)", &params), "INTEGER:3");
  EXPECT_EQ(Evaluate("POS('c' IN :w)", &params), "INTEGER:3");
  EXPECT_EQ(Evaluate("POS(:w, 'xa\u0431c')", &params), "INTEGER:0");  // UTF-8 bytes of the literal differ
}

using StringFunction = TFunctionTest;

// Types and sizes that result columns are made from.
TEST_F(StringFunction, TypesAndSizes) {
  struct {
    const char* Text;
    TABSAdvancedFieldType Type;
    int32_t Size;
  } cases[] = {
      {"UPPER(s)", aftString, 20},        {"TRIM(s)", aftString, 20},
      {"SUBSTRING(s, 2)", aftString, 20}, {"LENGTH(s)", aftInteger, 0},
      {"POS('a', s)", aftInteger, 0},     {"s || 'abc'", aftString, 23},
      {"s || n", aftString, 31},          {"UPPER(n)", aftString, 11},
  };
  TStandInAO ao;
  ao.AddColumn("s", aftString, 20);
  ao.AddColumn("n", aftInteger);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TValueText value(c.Text);
    value.Condition.Expression.BindToOperators(&ao, nullptr, nullptr);
    EXPECT_EQ(value.Root().GetDataType(), c.Type);
    EXPECT_EQ(value.Root().GetDataSize(), c.Size);
  }
}

// Row after row of texts of one length, a function's result keeps its buffer: no row
// allocates once the first has.
TEST_F(StringFunction, ResultsReuseTheirBuffer) {
  const char* texts[] = {"UPPER(s)", "LOWER(s)", "TRIM(s)", "SUBSTRING(s, 2)", "s || 'x'", "CAST(s AS VARCHAR(30))"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TStandInAO ao;
    const int32_t s = ao.AddColumn("s", aftString, 40);
    TValueText value(text);
    value.Condition.Expression.BindToOperators(&ao, nullptr, nullptr);
    ao.Set(s, TextValue("  the first row's long text value  "));
    const TABSVariant& first = value.Root().GetValue();
    const uint8_t* buffer = first.Data();
    const std::string firstText = first.AsString();
    ao.Set(s, TextValue("  and the second row's text value  "));
    const TABSVariant& second = value.Root().GetValue();
    EXPECT_EQ(second.Data(), buffer);
    EXPECT_NE(second.AsString(), firstText);
  }
}

TEST_F(StringFunction, ReadsFieldsRowByRow) {
  TStandInAO ao;
  const int32_t s = ao.AddColumn("s", aftString, 20);
  TValueText value("POS('b', s) || ':' || SUBSTRING(s FROM POS('b', s))");
  value.Condition.Expression.BindToOperators(&ao, nullptr, nullptr);
  const struct {
    const char* Row;
    const char* Expected;
  } rows[] = {{"abc", "STRING:2:bc"}, {"xxb", "STRING:3:b"}, {"zzz", "STRING:0:zzz"}};
  for (const auto& row : rows) {
    ao.Set(s, TextValue(row.Row));
    EXPECT_EQ(Show(value.Root().GetValue()), row.Expected) << row.Row;
  }
  ao.SetNull(s);
  EXPECT_EQ(Show(value.Root().GetValue()), "STRING::");
}

// Case mapping is the locale's, also for ASCII letters.
TEST_F(StringFunction, CaseMappingFollowsTheLocale) {
  platform::SetUserLocale("tr_TR");
  platform::SetAnsiCodePage(1254);
  const std::string upper = Evaluate("UPPER('i')");
  const std::string lower = Evaluate("LOWER('I')");
  platform::SetUserLocale("en_US");
  platform::SetAnsiCodePage(1252);
  EXPECT_EQ(upper, "STRING:\xDD");  // dotted capital I
  EXPECT_EQ(lower, "STRING:\xFD");  // dotless small i
  EXPECT_EQ(Evaluate("UPPER('i')"), "STRING:I");
}

// Dataset filters may ignore case; POS then finds a text in any case.
TEST_F(StringFunction, PosFollowsTheCaseOption) {
  const struct {
    const char* Text;
    bool CaseInsensitive;
    const char* Expected;
  } cases[] = {{"POS('B' IN 'abc')", false, "INTEGER:0"},
               {"POS('B' IN 'abc')", true, "INTEGER:2"},
               {"POS('\xC9' IN 'x\xE9')", true, "INTEGER:2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TParsedText text(c.Text);
    TABSExpression expression;
    expression.SetCaseInsensitive(c.CaseInsensitive);
    expression.ParseValueExpression(nullptr, text.Lexer);
    EXPECT_EQ(Show(expression.Root()->GetValue()), c.Expected);
  }
}

}  // namespace
