// Aggregates driven as the grouping operator drives them (reset, accumulate each row, read):
// NULLs skipped, empty groups, result types, DISTINCT, the order MIN and MAX keep among
// values equal but for case, and the refusal of non-numeric SUM and AVG arguments.
#include "engine/sql/functions/ABSExprNodeAggregated.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "FunctionTestSupport.h"

namespace {

// One group of rows of a column x (NULL where nullopt) through an aggregate text.
class AggregateGroup {
 public:
  AggregateGroup(const char* text, TABSAdvancedFieldType type, int32_t size = 0) : FValue(text) {
    FColumn = FAO.AddColumn("x", type, size);
    FValue.Condition.Expression.BindToOperators(&FAO, nullptr, nullptr);
  }
  template <class T>
  std::string Over(const std::vector<std::optional<T>>& rows) {
    // Resetting first makes each call a fresh group, so one AggregateGroup can run several groups
    // in turn, as GroupsStartAfresh does.
    FValue.Condition.Expression.ResetAggregate();
    for (const auto& row : rows) {
      // Each row sets x, to NULL or to its value, then accumulates once. Numbers always arrive as
      // float variants, and the expected results follow the column's type instead.
      if (!row)
        FAO.SetNull(FColumn);
      else if constexpr (std::is_same_v<T, std::string>)
        FAO.Set(FColumn, TextValue(*row));
      else
        FAO.Set(FColumn, Number(*row));
      FValue.Condition.Expression.Accumulate();
    }
    // The aggregate is read only after the last row.
    return Show(FValue.Root().GetValue());
  }
  TABSExprNode& Root() { return FValue.Root(); }

 private:
  static TABSVariant Number(double value) {
    TABSVariant result(bftFloat);
    result.SetAsDouble(value);
    return result;
  }
  TStandInAO FAO;
  int32_t FColumn = 0;
  TValueText FValue;
};

using Ints = std::vector<std::optional<double>>;
using Texts = std::vector<std::optional<std::string>>;

struct TAggregateCase {
  const char* Name;
  const char* Text;
  Ints Rows;
  const char* Expected;
};

class AggregateOverIntegers : public ::testing::TestWithParam<TAggregateCase> {};

TEST_P(AggregateOverIntegers, Computes) {
  AggregateGroup group(GetParam().Text, aftInteger);
  EXPECT_EQ(group.Over(GetParam().Rows), GetParam().Expected);
}

// AVG over {NULL, 1, 2} is (1 + 2) / 2 = 1.5, because NULL is neither summed nor counted. SUM of
// integers is LARGEINT, so 2147483647 + 2147483647 + 2 = 4294967296 does not wrap. SUM over no
// rows or only NULLs is NULL, while COUNT is 0. AVG(DISTINCT) over {1, 1, 1, 4} is (1 + 4) / 2 =
// 2.5, and SUM(x) * 10 + COUNT(*) over {1, 2} is 3 * 10 + 2 = 32.
const TAggregateCase kAggregateCases[] = {
    {"CountSkipsNulls", "COUNT(x)", {std::nullopt, 1, 2}, "INTEGER:2"},
    {"CountAllCountsRows", "COUNT(*)", {std::nullopt, 1, 2}, "INTEGER:3"},
    {"Sum", "SUM(x)", {std::nullopt, 1, 2}, "LARGEINT:3"},
    {"Avg", "AVG(x)", {std::nullopt, 1, 2}, "FLOAT:1.5"},
    {"Min", "MIN(x)", {3, std::nullopt, 1, 2}, "INTEGER:1"},
    {"Max", "MAX(x)", {3, std::nullopt, 1, 2}, "INTEGER:3"},
    {"CountOfOnlyNulls", "COUNT(x)", {std::nullopt, std::nullopt}, "INTEGER:0"},
    {"SumOfOnlyNulls", "SUM(x)", {std::nullopt, std::nullopt}, "LARGEINT:NULL"},
    {"EmptyCount", "COUNT(x)", {}, "INTEGER:0"},
    {"EmptyCountAll", "COUNT(*)", {}, "INTEGER:0"},
    {"EmptySum", "SUM(x)", {}, "LARGEINT:NULL"},
    {"EmptyAvg", "AVG(x)", {}, "FLOAT:NULL"},
    {"EmptyMin", "MIN(x)", {}, "INTEGER:NULL"},
    {"EmptyMax", "MAX(x)", {}, "INTEGER:NULL"},
    {"SumBeyond32Bits", "SUM(x)", {2147483647, 2147483647, 2}, "LARGEINT:4294967296"},
    {"CountDistinct", "COUNT(DISTINCT x)", {1, 1, 2, std::nullopt, 2}, "INTEGER:2"},
    {"SumDistinct", "SUM(DISTINCT x)", {1, 1, 2}, "LARGEINT:3"},
    {"AvgDistinct", "AVG(DISTINCT x)", {1, 1, 1, 4}, "FLOAT:2.5"},
    {"MaxDistinctIsMax", "MAX(DISTINCT x)", {1, 5, 5}, "INTEGER:5"},
    {"SumAll", "SUM(ALL x)", {1, 1}, "LARGEINT:2"},
    {"AggregateInArithmetic", "SUM(x) * 10 + COUNT(*)", {1, 2}, "LARGEINT:32"},
};

// Each case is named in test output by its Name field.
INSTANTIATE_TEST_SUITE_P(Cases, AggregateOverIntegers, ::testing::ValuesIn(kAggregateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

using Aggregate = TFunctionTest;

// MIN and MAX compare ignoring case but keep the value seen first among equals. So "b" before "B"
// stays "b", and MAX over a, B, b gives "B".
TEST_F(Aggregate, MinAndMaxKeepTheFirstOfValuesEqualButForCase) {
  AggregateGroup min("MIN(x)", aftString, 5);
  EXPECT_EQ(min.Over(Texts{"b", "B"}), "STRING:b");
  EXPECT_EQ(min.Over(Texts{"B", "b"}), "STRING:B");
  EXPECT_EQ(min.Over(Texts{"c", std::nullopt, "B", "a"}), "STRING:a");
  AggregateGroup max("MAX(x)", aftString, 5);
  EXPECT_EQ(max.Over(Texts{"a", "B", "b"}), "STRING:B");
}

// DISTINCT, unlike MIN and MAX, counts "a" and "A" apart, and NULL is not counted, giving 2.
TEST_F(Aggregate, DistinctTellsCaseApart) {
  AggregateGroup count("COUNT(DISTINCT x)", aftString, 5);
  EXPECT_EQ(count.Over(Texts{"a", "A", "a", std::nullopt}), "INTEGER:2");
}

TEST_F(Aggregate, GroupsStartAfresh) {
  AggregateGroup sum("SUM(x)", aftInteger);
  EXPECT_EQ(sum.Over(Ints{1, 2}), "LARGEINT:3");
  // An empty group after a full one gives NULL, not the previous sum, so the reset clears the
  // running total.
  EXPECT_EQ(sum.Over(Ints{}), "LARGEINT:NULL");
  EXPECT_EQ(sum.Over(Ints{5}), "LARGEINT:5");
  AggregateGroup distinct("COUNT(DISTINCT x)", aftInteger);
  EXPECT_EQ(distinct.Over(Ints{1, 2}), "INTEGER:2");
  EXPECT_EQ(distinct.Over(Ints{1, 2, 3}), "INTEGER:3");
}

TEST_F(Aggregate, SumKeepsRealAndCurrencyTypes) {
  AggregateGroup real("SUM(x)", aftFloat);
  EXPECT_EQ(real.Over(Ints{1.25, 2.5}), "FLOAT:3.75");
  EXPECT_EQ(real.Root().GetDataType(), aftFloat);
  AggregateGroup money("SUM(x)", aftCurrency);
  EXPECT_EQ(money.Over(Ints{1.25, 2.5}), "CURRENCY:3.75");
  AggregateGroup small("SUM(x)", aftSmallInt);
  // SMALLINT sums widen to LARGEINT, so 32767 + 1 = 32768 passes the column's own range without
  // wrapping.
  EXPECT_EQ(small.Over(Ints{32767, 1}), "LARGEINT:32768");
}

TEST_F(Aggregate, ResultTypes) {
  const struct {
    const char* Text;
    TABSAdvancedFieldType Column;
    TABSAdvancedFieldType Result;
  } cases[] = {{"COUNT(x)", aftString, aftInteger},   {"COUNT(*)", aftFloat, aftInteger},
               {"SUM(x)", aftWord, aftLargeInt},      {"SUM(x)", aftSingle, aftSingle},
               {"AVG(x)", aftInteger, aftFloat},      {"MIN(x)", aftDate, aftDate},
               {"MAX(x)", aftString, aftString},      {"MAX(x)", aftAutoInc, aftInteger}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    AggregateGroup group(c.Text, c.Column, 8);
    // The result type is known before any row is read, from the column type alone.
    EXPECT_EQ(group.Root().GetDataType(), c.Result);
    EXPECT_TRUE(group.Root().IsAggregated());
    EXPECT_FALSE(group.Root().IsConstant());
  }
}

TEST_F(Aggregate, SumAndAvgRefuseNonNumbers) {
  AggregateGroup sum("SUM(x)", aftString, 5);
  // Each function raises its own code when a non-NULL text reaches it.
  ExpectEngineError(30132, "Not numeric argument in numeric operator 'SUM'", [&] { sum.Over(Texts{"1"}); });
  AggregateGroup avg("AVG(x)", aftString, 5);
  ExpectEngineError(30133, "Not numeric argument in numeric operator 'AVG'", [&] { avg.Over(Texts{"1"}); });
  // NULLs are skipped before the check.
  EXPECT_EQ(avg.Over(Texts{std::nullopt}), "FLOAT:NULL");
}

}  // namespace
