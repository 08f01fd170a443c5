// Arithmetic nodes: sums, negation, products and quotients with the variant's NULL and
// promotion rules, concatenation, and the result types and sizes that result columns are
// made from.
#include "engine/sql/expr/ABSExprNodeArithmetic.h"

#include <gtest/gtest.h>

#include "ExprTestSupport.h"

namespace {

// AO is declared first so that it is built before the column initializers below call AddColumn on
// it; each initializer keeps the column number that Set and the parsed names refer to.
struct TRow {
  TStandInAO AO;
  int32_t I = AO.AddColumn("i", aftInteger);
  int32_t F = AO.AddColumn("f", aftFloat);
  int32_t S = AO.AddColumn("s", aftString, 5);
  int32_t T = AO.AddColumn("t", aftString, 7);
};

TEST(ExprNodeArithmetic, ValuesAndNullRules) {
  TRow row;
  row.AO.Set(row.I, IntValue(6));
  TABSVariant half(bftFloat);
  half.SetAsDouble(0.5);
  row.AO.Set(row.F, half);
  row.AO.Set(row.S, TextValue("ab"));
  row.AO.SetNull(row.T);
  struct TCase {
    const char* Text;
    const char* Value;  // nullptr: NULL
  };
  // The row is i = 6, f = 0.5, s = 'ab' and t = NULL. "i / 4" gives 1, not 1.5, from two integers.
  // "i - i - i" groups from the left: (6 - 6) - 6 = -6. The NULL t counts as nothing in "t + 1",
  // "s + t" and "t || s", but "i * t" and "t || t" stay NULL.
  const TCase cases[] = {
      {"i + 1", "7"},        {"i - 10", "-4"},  {"- i", "-6"},        {"i * f", "3"},       {"i / 4", "1"},
      {"i + f", "6.5"},      {"s + 'c'", "abc"}, {"s || i", "ab6"},   {"t + 1", "1"},   {"i * t", nullptr},
      {"s + t", "ab"},       {"t || s", "ab"},  {"i - i - i", "-6"},  {"(i + 1) * 2", "14"}, {"t || t", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TTestCondition value(c.Text, nullptr, true);
    // Binding comes before GetValue so that i, f, s and t read this row's values.
    value.Expression.BindToOperators(&row.AO, nullptr, nullptr);
    const TABSVariant& result = value.Expression.GetValue();
    if (c.Value == nullptr) {
      EXPECT_TRUE(result.IsNull());
    } else {
      ASSERT_FALSE(result.IsNull());
      EXPECT_EQ(result.AsString(), c.Value);
    }
  }
}

TEST(ExprNodeArithmetic, DivisionByZeroIsAnEngineError) {
  TTestCondition value("1 / 0", nullptr, true);
  EXPECT_THROW(value.Expression.GetValue(), EABSException);
}

TEST(ExprNodeArithmetic, TypesAndSizes) {
  TRow row;
  struct TCase {
    const char* Text;
    TABSAdvancedFieldType Type;
    int32_t Size;
  };
  // A concatenation's size is the sum of its operands' sizes: s(5) + t(7) = 12, and s(5) +
  // 'xyz'(3) = 8. Numeric results have size 0.
  const TCase cases[] = {{"i + 1", aftInteger, 0}, {"i + f", aftFloat, 0},    {"i * 2.5", aftFloat, 0},
                         {"s || t", aftString, 12}, {"s + t", aftString, 12}, {"s || 'xyz'", aftString, 8},
                         {"- i", aftInteger, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TTestCondition value(c.Text, nullptr, true);
    value.Expression.BindToOperators(&row.AO, nullptr, nullptr);
    EXPECT_EQ(value.Expression.GetDataType(), c.Type);
    EXPECT_EQ(value.Expression.GetDataSize(), c.Size);
  }
}

TEST(ExprNodeArithmetic, ConstantUnlessRandom) {
  // With the same constant child, ADD and ABS count as constant but RAND never does.
  for (uint8_t op : {doADD, doABS, doRAND}) {
    TABSExprNodeArithmetic node(op);
    node.AddChild(std::make_unique<TABSExprNodeConst>(IntValue(10)));
    EXPECT_EQ(node.IsConstant(), op != doRAND) << int(op);
  }
}

TEST(ExprNodeArithmetic, UnknownOperatorNamesItsCode) {
  // The node is given an operator code it does not handle, and the error must name that operator
  // as text.
  TABSExprNodeArithmetic node(doLIKE);
  node.AddChild(std::make_unique<TABSExprNodeConst>(IntValue(1)));
  ExpectEngineError(30117, "Unknown operator: 'LIKE'", [&] { node.GetValue(); });
}

}  // namespace
