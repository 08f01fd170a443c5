// The syntax of the function library: the trees calls parse into, every parse error with
// its exact text, code and place (line and column of the offending token), and the bounds
// on deeply nested calls.
#include "engine/sql/functions/ABSFunctionParser.h"

#include <gtest/gtest.h>

#include "FunctionTestSupport.h"
#include "engine/sql/expr/ABSExprParser.h"
#include "support/RaisedCode.h"

namespace {

// One row of the shape table: Text is parsed whole and the rendering of its root must equal Tree,
// each node written as its operator and then its children in parentheses, so "LENGTH(s) + 1" gives
// "+(op31(s),1)"; Name becomes the test's name.
struct TShapeCase {
  const char* Name;
  const char* Text;
  // Compared as one string, so the operator codes and the order and number of children all count:
  // "UPPER(a) || 'x' || b" must give one || node with three children rather than nested pairs.
  const char* Tree;
};

// Sets no locale or code page, unlike TFunctionTest; these cases only parse and render, and
// evaluate nothing.
class FunctionShape : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(FunctionShape, Parses) {
  // TValueText parses in its constructor and expects no token left over, so a text the parser
  // takes only in part fails there instead of rendering a shorter tree.
  TValueText value(GetParam().Text);
  EXPECT_EQ(RenderNode(value.Root()), GetParam().Tree);
}

// Codes without a display text render as "op" and the code; CASE and COALESCE as op0.
const TShapeCase kShapeCases[] = {
    {"Concatenation", "UPPER(a) || 'x' || b", "||(UPPER(a),'x',b)"},
    {"SubstringFromFor", "SUBSTRING(s FROM 2 FOR 3)", "op33(s,2,3)"},
    {"SubstringCommas", "SUBSTRING(s, 2)", "op33(s,2)"},
    {"Position", "POSITION('a' IN s)", "op32('a',s)"},
    {"Trims", "TRIM(LTRIM(RTRIM(s)))", "TRIM(LTRIM(RTRIM(s)))"},
    {"Length", "LENGTH(s) + 1", "+(op31(s),1)"},
    {"NegatedFunction", "- SQRT(4) * 2", "*(-(op65(4)),2)"},
    {"Power", "POWER(x, y + 1)", "op59(x,+(y,1))"},
    {"Aggregates", "COUNT(*) + COUNT(DISTINCT s) + MAX(x)", "+(COUNT(*)(),COUNT(s),MAX(x))"},
    {"Cast", "CAST(s AS INTEGER) + 1", "+(op46(s),1)"},
    {"SimpleCase", "CASE x WHEN 1 THEN 'a' ELSE 'b' END", "op0(x,1,'a','b')"},
    {"SearchedCase", "CASE WHEN x > 1 THEN 'a' END", "op0(>(x,1),'a')"},
    {"Coalesce", "COALESCE(a, b, 'c')", "op0(a,b,'c')"},
    {"DateFunctions", "TOSTRING(TODATE(s, 'YYYY') FROM 'YY')", "op44(op43(s))"},
    {"Extract", "EXTRACT(MONTH FROM d)", "op45(d)"},
    {"CurrentValues", "CURRENT_DATE + 1", "+(op41(),1)"},
    {"System", "ROWNUM + LASTAUTOINC(t, id)", "+(op49(),op47())"},
    {"MimeToBin", "MIMETOBIN(s)", "op48(s)"},
    {"FunctionOfParenthesisedValue", "UPPER((a || b))", "UPPER(||(a,b))"},
};

// The lambda names each instance after its row, as in Cases/FunctionShape.Parses/Power; gtest
// accepts only unique names made of letters, digits and underscores, so each Name must be one.
INSTANTIATE_TEST_SUITE_P(Cases, FunctionShape, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// One error row: Message is the text before the " - Native error: N" suffix that the test appends,
// and places count lines and columns from 1 at the offending token, so "UPPER 'a'" reports 'a' at
// column 7.
struct TErrorCase {
  const char* Name;
  const char* Text;
  // Checked twice, as NativeError and as the number in the message's suffix.
  int32_t Code;
  const char* Message;
};

// Shares TTestCondition with the other tests but, like FunctionShape, sets no locale.
class FunctionParseError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(FunctionParseError, Raises) {
  const TErrorCase& c = GetParam();
  try {
    // The parse happens in the constructor, with the same third argument that TValueText passes;
    // reaching the next line means the text was accepted.
    TTestCondition value(c.Text, nullptr, true);
    ADD_FAILURE() << "no error for " << c.Text;
  } catch (const EABSException& e) {
    // Only EABSException is caught; an exception of any other type leaves the test body, and gtest
    // reports it as a failure.
    EXPECT_EQ(e.NativeError(), c.Code);
    EXPECT_EQ(e.Message(), std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
  }
}

// When the text ends before the expected token, the token found is empty and the place is that of
// the last real token: "CASE WHEN 1 = 1 THEN 2" reports '' at column 22, where '2' stands, and
// "DATE" alone reports "" at column 1. Function names in messages are upper-cased whatever the
// spelling, so "sqrt()" reports 'SQRT'. One function raises different codes at different places,
// so each row pins a single branch of the parser.
const TErrorCase kErrorCases[] = {
    // String functions.
    {"UpperWithoutParenthesis", "UPPER 'a'", 30086, "Token '(' expected, but 'a' found at line 1, column 7"},
    {"UpperWithoutArgument", "UPPER()", 30085, "Argument expected for function 'UPPER' at line 1, column 7"},
    {"LowerSecondArgument", "lower('a' 'b')", 30089, "Token ')' expected, but 'b' found at line 1, column 11"},
    {"PosWithoutSeparator", "POS('a' 'abc')", 30091, "Token ',' expected, but 'abc' found at line 1, column 9"},
    {"PositionNeedsIn", "POSITION('a', 'abc')", 30091, "Token 'IN' expected, but ',' found at line 1, column 13"},
    {"PosWithoutText", "POS('a' IN )", 30099, "Argument expected for function 'POS' at line 1, column 12"},
    {"PosWithoutSub", "POS(, 'a')", 30094, "Argument expected for function 'POS' at line 1, column 5"},
    {"SubstringWithoutFrom", "SUBSTRING('abc' 2)", 30097, "Token 'FROM' expected, but '2' found at line 1, column 17"},
    {"SubstringWithoutStart", "SUBSTRING('abc' FROM)", 30102,
     "Argument expected for function 'SUBSTRING' at line 1, column 21"},
    {"SubstringWithoutCount", "SUBSTRING('abc' FROM 1 FOR)", 30107,
     "Argument expected for function 'SUBSTRING' at line 1, column 27"},
    {"SubstringFourArguments", "SUBSTRING('abc', 1, 2, 3)", 30098,
     "Token ')' expected, but ',' found at line 1, column 22"},
    // Date functions and constants.
    {"ToDateFormatNotQuoted", "TODATE('x', YYYY)", 30096,
     "Const DateFormat string expected, but 'YYYY' found at line 1, column 13"},
    {"ToDateWithoutFormat", "TODATE('x')", 30103, "Token ',' expected, but ')' found at line 1, column 11"},
    {"ToStringWithoutFrom", "TOSTRING(1 'YYYY')", 30106, "Token 'FROM' expected, but 'YYYY' found at line 1, column 12"},
    {"ToStringFormatNotQuoted", "TOSTRING(1 FROM 2)", 30109,
     "Const DateFormat string expected, but '2' found at line 1, column 17"},
    {"ExtractUnknownPart", "EXTRACT(WEEK FROM x)", 20263,
     "Token 'YEAR, MONTH, DAY, HOUR, MINUTE or SECOND' expected, but 'WEEK' found at line 1, column 9"},
    {"ExtractWithoutFrom", "EXTRACT(YEAR x)", 20264, "Token 'FROM' expected, but 'x' found at line 1, column 14"},
    {"ExtractWithoutValue", "EXTRACT(YEAR FROM)", 20268, "Argument expected for function 'EXTRACT' at line 1, column 18"},
    {"DateNotQuoted", "DATE 5", 20283, "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 6"},
    {"DateAtEnd", "DATE", 20283, "Date string expected \"YYYY-MM-DD\", but found \"\" at line 1, column 1"},
    {"DateShortYear", "DATE '05-03-07'", 20284, "Token 'YYYY-MM-DD' expected, but '05-03-07' found at line 1, column 6"},
    {"DateInvalidDay", "DATE '2005-02-30'", 20284,
     "Token 'YYYY-MM-DD' expected, but '2005-02-30' found at line 1, column 6"},
    {"TimeNotQuoted", "TIME x", 20285, "Time string expected \"HH:MM:SS\", but found \"x\" at line 1, column 6"},
    {"TimeInvalidHour", "TIME '25:00:00'", 20286, "Token 'HH:MM:SS' expected, but '25:00:00' found at line 1, column 6"},
    {"TimeStampWithoutTime", "TIMESTAMP '2005-03-07'", 20288,
     "Token 'YYYY-MM-DD' expected, but '2005-03-07' found at line 1, column 11"},
    {"TimeStampNotQuoted", "TIMESTAMP 1", 30481,
     "Token ''YYYY-MM-DD HH:MM:SS'' expected, but '1' found at line 1, column 11"},
    // Numeric functions.
    {"PowerWithoutComma", "POWER(2 3)", 20267, "comma (\",\") expected but not found at line 1, column 9"},
    {"SqrtWithoutParenthesis", "SQRT 4", 20275, "Token '(' expected, but '4' found at line 1, column 6"},
    {"SqrtWithoutArgument", "sqrt()", 20281, "Argument expected for function 'SQRT' at line 1, column 6"},
    {"RoundTwoArguments", "ROUND(2.5, 1)", 20277, "Token ')' expected, but ',' found at line 1, column 10"},
    {"PowerWithoutExponent", "POWER(2, )", 30079, "Argument expected for function 'POWER' at line 1, column 10"},
    // COALESCE and aggregates.
    {"CoalesceEmpty", "COALESCE()", 20276, "COALESCE arguments are missed at line 1, column 10"},
    {"CoalesceTrailingComma", "COALESCE(1,)", 20276, "COALESCE arguments are missed at line 1, column 12"},
    {"CoalesceWithoutComma", "COALESCE(1 2)", 20279, "Token ')' expected, but '2' found at line 1, column 12"},
    {"SumWithoutArgument", "SUM()", 20281, "Argument expected for function 'SUM' at line 1, column 5"},
    {"CountWithoutParenthesis", "COUNT x", 20280, "Token '(' expected, but 'x' found at line 1, column 7"},
    {"CountStarThenMore", "COUNT(* x)", 20282, "Token ')' expected, but 'x' found at line 1, column 9"},
    // CAST.
    {"CastWithoutAs", "CAST(1 INTEGER)", 30074, "Token 'AS' expected, but 'INTEGER' found at line 1, column 8"},
    {"CastUnknownType", "CAST(1 AS NUMBER)", 30466, "Unsupported data type 'NUMBER'"},
    {"CastToBlob", "CAST(1 AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
    {"CastToMemo", "CAST(1 AS memo)", 30077, "Cannot convert an expression to specified type: 'memo'"},
    {"CastToBytes", "CAST(1 AS VARBYTES(4))", 30077, "Cannot convert an expression to specified type: 'VARBYTES'"},
    {"CastSizeZero", "CAST(1 AS VARCHAR(0))", 30075, "Token 'size' expected, but '0' found at line 1, column 19"},
    {"CastSizeNotNumber", "CAST(1 AS VARCHAR(x))", 30075, "Token 'size' expected, but 'x' found at line 1, column 19"},
    {"CastSizeTooLarge", "CAST(1 AS VARCHAR(99999999999))", 30075,
     "Token 'size' expected, but '99999999999' found at line 1, column 19"},
    {"CastSizeUnclosed", "CAST(1 AS VARCHAR(5 6))", 30076, "Token ')' expected, but '6' found at line 1, column 21"},
    {"CastUnclosed", "CAST(1 AS INTEGER 5)", 30078, "Token ')' expected, but '5' found at line 1, column 19"},
    {"CastWithoutValue", "CAST()", 30081, "Argument expected for function 'CAST' at line 1, column 6"},
    // CASE.
    {"CaseWithoutInput", "CASE END", 30467, "Input expression for CASE function expected, but 'END' found at line 1, column 6"},
    {"CaseWithoutWhen", "CASE 1 END", 30476, "When Expression for CASE function expected, but 'END' found at line 1, column 8"},
    {"SimpleWhenWithoutValue", "CASE 1 WHEN THEN 2 END", 30469,
     "When Expression for CASE function expected, but 'THEN' found at line 1, column 13"},
    {"SearchedWhenWithoutCondition", "CASE WHEN THEN 2 END", 30474,
     "Search Condition for CASE function expected, but 'THEN' found at line 1, column 11"},
    {"SearchedWithoutThen", "CASE WHEN 1 = 1 'a' END", 30468, "Token 'THEN' expected, but 'a' found at line 1, column 17"},
    {"SimpleWithoutThen", "CASE 1 WHEN 1 'a' END", 30470, "Token 'THEN' expected, but 'a' found at line 1, column 15"},
    {"ThenWithoutResult", "CASE WHEN 1 = 1 THEN END", 30472,
     "Token 'result expression' expected, but 'END' found at line 1, column 22"},
    {"SimpleElseWithoutResult", "CASE 1 WHEN 1 THEN 2 ELSE END", 30471,
     "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 27"},
    {"SearchedElseWithoutResult", "CASE WHEN 1 = 1 THEN 2 ELSE END", 30477,
     "'Else Result Expression' for CASE function expected, but 'END' found at line 1, column 29"},
    {"SearchedWithoutEnd", "CASE WHEN 1 = 1 THEN 2", 30475, "Token 'END' expected, but '' found at line 1, column 22"},
    {"SimpleWithoutEnd", "CASE 1 WHEN 1 THEN 2 x", 30473, "Token 'END' expected, but 'x' found at line 1, column 22"},
    // System functions.
    {"LastAutoIncWithoutTable", "LASTAUTOINC()", 30460, "Token 'table name' expected, but ')' found at line 1, column 13"},
    {"LastAutoIncWithoutComma", "LASTAUTOINC(t id)", 30462, "Token ',' expected, but 'id' found at line 1, column 15"},
    {"LastAutoIncFieldNotName", "LASTAUTOINC(t, 5)", 30464, "Token 'field name' expected, but '5' found at line 1, column 16"},
    {"LastAutoIncThreeArguments", "LASTAUTOINC(t, id, x)", 30465, "Token ')' expected, but ',' found at line 1, column 18"},
    {"MimeToBinNumber", "MIMETOBIN(5)", 30480,
     "String argument expected for function 'MimeToBin()', but '5' found at line 1, column 11"},
    {"MimeToBinEmpty", "MIMETOBIN()", 30092,
     "String argument expected for function 'MimeToBin()', but ')' found at line 1, column 11"},
    {"MimeToBinWithoutParenthesis", "MIMETOBIN 'x'", 30478, "Token '(' expected, but 'x' found at line 1, column 11"},
    // Places on later lines.
    {"LaterLine", "UPPER(\n  'a'\n  'b')", 30089, "Token ')' expected, but 'b' found at line 3, column 3"},
};

// Names each instance after its row, as the shape table does.
INSTANTIATE_TEST_SUITE_P(Cases, FunctionParseError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

using FunctionParser = TFunctionTest;

// Calls nested past the parser's bound fail with its error instead of exhausting the stack.
TEST_F(FunctionParser, DeepNestingIsRefused) {
  std::string text;
  // Builds UPPER(UPPER(... 'a' ...)) 2000 calls deep with balanced parentheses, so the lexer
  // accepts the text and only the parser's bound can refuse it.
  for (int i = 0; i < 2000; ++i) text += "UPPER(";
  text += "'a'";
  for (int i = 0; i < 2000; ++i) text += ")";
  // The constructor must raise, and the code CodeOf reports for it must be kABSExprTooComplexCode
  // rather than any syntax error's code.
  EXPECT_EQ(CodeOf([&] { TTestCondition value(text, nullptr, true); }), kABSExprTooComplexCode);
}

// A nesting well inside the bound still parses and evaluates to the expected value.
TEST_F(FunctionParser, ModerateNestingParses) {
  std::string text;
  // Each turn nests two calls, so the text is 80 calls deep, which the parser must accept.
  for (int i = 0; i < 40; ++i) text += "COALESCE(SUBSTRING(";
  text += "'abc'";
  // Each turn closes SUBSTRING with a start of 1 and COALESCE with the fallback 'x'.
  for (int i = 0; i < 40; ++i) text += ", 1), 'x')";
  // SUBSTRING('abc', 1) gives all of 'abc' and COALESCE returns its first argument when that is
  // not NULL, so each of the 40 levels hands 'abc' up unchanged and 'x' is never taken.
  EXPECT_EQ(Evaluate(text), "STRING:abc");
}

}  // namespace
