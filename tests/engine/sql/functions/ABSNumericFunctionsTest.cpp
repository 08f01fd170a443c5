// Numeric functions through SQL text: results and their types, ROUND's halves to even,
// NULL for arguments outside a function's domain, RAND's range, and the parse errors of
// the calls.
#include <gtest/gtest.h>

#include <set>

#include "FunctionTestSupport.h"
#include "support/RaisedCode.h"

namespace {

// Each row is evaluated in SetUp's locale, en_US with code page 1252, and checked by type and
// value together.
class NumericFunctionValue : public TValueCaseTest {};

TEST_P(NumericFunctionValue, Evaluates) { Check(); }

// Expected pins the type as well as the value: ABS keeps INTEGER for -5 but gives FLOAT for the
// text '-3.5', and a NULL argument yields a typed NULL such as "INTEGER:NULL". ROUND's .5 rows
// give 2.5 → 2 and 3.5 → 4, while 2.5001 → 3.
const TValueCase kNumericCases[] = {
    // ABS keeps a numeric argument's type.
    {"AbsNegativeInteger", "ABS(-5)", "INTEGER:5"},
    {"AbsPositiveInteger", "ABS(7)", "INTEGER:7"},
    {"AbsNegativeFloat", "ABS(-2.5)", "FLOAT:2.5"},
    {"AbsLargeInt", "ABS(-9000000000)", "LARGEINT:9000000000"},
    {"AbsText", "ABS('-3.5')", "FLOAT:3.5"},
    {"AbsNull", "ABS(NULL)", "INTEGER:NULL"},
    // CEIL, FLOOR and ROUND: integers come back as they are, reals as integral reals.
    {"CeilUp", "CEIL(2.1)", "FLOAT:3"},
    {"CeilNegative", "CEIL(-2.9)", "FLOAT:-2"},
    {"FloorDown", "FLOOR(2.9)", "FLOAT:2"},
    {"FloorNegative", "FLOOR(-2.1)", "FLOAT:-3"},
    {"CeilInteger", "CEIL(7)", "INTEGER:7"},
    {"RoundHalfDownToEven", "ROUND(2.5)", "FLOAT:2"},
    {"RoundHalfUpToEven", "ROUND(3.5)", "FLOAT:4"},
    {"RoundZeroPointFive", "ROUND(0.5)", "FLOAT:0"},
    {"RoundOnePointFive", "ROUND(1.5)", "FLOAT:2"},
    {"RoundNegativeHalf", "ROUND(-2.5)", "FLOAT:-2"},
    {"RoundNegativeOddHalf", "ROUND(-3.5)", "FLOAT:-4"},
    {"RoundBelowHalf", "ROUND(2.4999)", "FLOAT:2"},
    {"RoundAboveHalf", "ROUND(2.5001)", "FLOAT:3"},
    {"RoundInteger", "ROUND(7)", "INTEGER:7"},
    {"RoundNull", "ROUND(NULL)", "INTEGER:NULL"},
    // SIGN.
    {"SignNegative", "SIGN(-3)", "INTEGER:-1"},
    {"SignZero", "SIGN(0)", "INTEGER:0"},
    {"SignPositiveReal", "SIGN(0.25)", "INTEGER:1"},
    {"SignNull", "SIGN(NULL)", "INTEGER:NULL"},
    // The floating-point functions.
    {"Sqrt", "SQRT(16)", "FLOAT:4"},
    {"Sqr", "SQR(3)", "FLOAT:9"},
    {"Power", "POWER(2, 10)", "FLOAT:1024"},
    {"PowerFraction", "POWER(4, 0.5)", "FLOAT:2"},
    {"Exp", "EXP(0)", "FLOAT:1"},
    {"Log", "LOG(1)", "FLOAT:0"},
    {"LogIsNatural", "ROUND(LOG(EXP(3)) * 1000)", "FLOAT:3000"},
    {"Cos", "COS(0)", "FLOAT:1"},
    {"Sin", "SIN(0)", "FLOAT:0"},
    {"Atan", "ATAN(0)", "FLOAT:0"},
    {"Acos", "ACOS(1)", "FLOAT:0"},
    {"Asin", "ASIN(0)", "FLOAT:0"},
    {"TextArgument", "SQRT('16')", "FLOAT:4"},
    {"NestedCalls", "ABS(FLOOR(-SQRT(POWER(3, 2))))", "FLOAT:3"},
    {"InArithmetic", "2 * ROUND(2.5) + 1", "FLOAT:5"},
    {"NullArgument", "SQRT(NULL)", "FLOAT:NULL"},
    {"PowerNullExponent", "POWER(2, NULL)", "FLOAT:NULL"},
    // Outside the domain, or overflowing: NULL.
    {"SqrtOfNegative", "SQRT(-1)", "FLOAT:NULL"},
    {"LogOfZero", "LOG(0)", "FLOAT:NULL"},
    {"LogOfNegative", "LOG(-1)", "FLOAT:NULL"},
    {"AcosAboveOne", "ACOS(2)", "FLOAT:NULL"},
    {"AsinBelowMinusOne", "ASIN(-2)", "FLOAT:NULL"},
    {"ExpOverflow", "EXP(1000)", "FLOAT:NULL"},
    {"SqrOverflow", "SQR(1e200)", "FLOAT:NULL"},
    {"PowerOfNegativeToFraction", "POWER(-8, 0.5)", "FLOAT:NULL"},
    {"PowerZeroToNegative", "POWER(0, -1)", "FLOAT:NULL"},
    // RAND: no integer lies below 1.
    {"RandOfOne", "RAND(1)", "LARGEINT:0"},
    {"RandOfZero", "RAND(0)", "LARGEINT:NULL"},
    {"RandOfNegative", "RAND(-5)", "LARGEINT:NULL"},
    {"RandOfNull", "RAND(NULL)", "LARGEINT:NULL"},
};

// CaseName gives each instance its row's Name.
INSTANTIATE_TEST_SUITE_P(Cases, NumericFunctionValue, ::testing::ValuesIn(kNumericCases), CaseName);

using NumericFunction = TFunctionTest;

TEST_F(NumericFunction, RandStaysInItsRange) {
  // Parsed once and evaluated 600 times through the same root, so each GetValue makes a new draw.
  TValueText value("RAND(6)");
  std::set<int64_t> seen;
  for (int i = 0; i < 600; ++i) {
    const int64_t drawn = value.Root().GetValue().AsLargeInt();
    // RAND(6) draws from 0 up to 5: 0 is included and 6 is not, as RAND(1) giving 0 in the table
    // shows for a bound of 1.
    ASSERT_GE(drawn, 0);
    ASSERT_LT(drawn, 6);
    seen.insert(drawn);
  }
  EXPECT_EQ(seen.size(), 6u);  // 600 draws miss a value with probability below 1e-46
}

TEST_F(NumericFunction, ResultTypesFollowTheArgument) {
  TStandInAO ao;
  // Columns of four field types that the texts below name; binding resolves the names to them, so
  // the result type can be read without any row value.
  ao.AddColumn("i", aftSmallInt);
  ao.AddColumn("a", aftAutoInc);
  ao.AddColumn("c", aftCurrency);
  ao.AddColumn("s", aftString, 10);
  // ABS and ROUND keep a small integer's type and FLOOR keeps currency, CEIL of an autoincrement
  // column gives aftInteger, a string argument or a floating-point function gives aftFloat, SIGN
  // gives aftInteger even for currency, and RAND gives aftLargeInt.
  const struct {
    const char* Text;
    TABSAdvancedFieldType Type;
  } cases[] = {{"ABS(i)", aftSmallInt},    {"ROUND(i)", aftSmallInt}, {"CEIL(a)", aftInteger},
               {"FLOOR(c)", aftCurrency},  {"ABS(s)", aftFloat},      {"SQRT(i)", aftFloat},
               {"SIGN(c)", aftInteger},    {"RAND(i)", aftLargeInt},  {"POWER(i, i)", aftFloat}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TValueText value(c.Text);
    // Binds the names before the type is read; the type comes from the bound columns.
    value.Condition.Expression.BindToOperators(&ao, nullptr, nullptr);
    EXPECT_EQ(value.Root().GetDataType(), c.Type);
  }
}

TEST_F(NumericFunction, BadArgumentsRaise) {
  // A text that is no number raises 30051 instead of the NULL given outside a function's domain,
  // while SQRT('16') converts.
  ExpectEngineError(30051, "Cannot cast from 'STRING' to 'FLOAT'", [] { Evaluate("SQRT('x')"); });
  // The most negative 32-bit integer has no positive counterpart of its type.
  TStandInAO ao;
  const int32_t i = ao.AddColumn("i", aftInteger);
  TValueText value("ABS(i)");
  value.Condition.Expression.BindToOperators(&ao, nullptr, nullptr);
  // INT32_MIN is -2147483648, whose absolute value 2147483648 is one above INT32_MAX, so ABS
  // raises 30123 rather than returning an INTEGER.
  ao.Set(i, IntValue(INT32_MIN));
  EXPECT_EQ(CodeOf([&] { value.Root().GetValue(); }), 30123);
  // The same bound expression reads the new row value when evaluated, with no rebinding;
  // ABS(-2147483647) is 2147483647, the largest INTEGER.
  ao.Set(i, IntValue(INT32_MIN + 1));
  EXPECT_EQ(Show(value.Root().GetValue()), "INTEGER:2147483647");
}

}  // namespace
