// The pass-through operators: the copy that turns a live table into a stand-alone result
// (computed columns are covered with the operator base), and TOP with its first row, over
// a base table read with and without DISTINCT and ORDER BY.
#include "engine/sql/algebra/ABSAOTableExpr.h"

#include <gtest/gtest.h>

#include "AOTestSupport.h"
#include "engine/sql/algebra/ABSAOTable.h"

namespace {

using ao_test::AOFixture;
using ao_test::Rows;
using Texts = std::vector<std::string>;

using AOTableExprTest = AOFixture;

TEST_F(AOTableExprTest, CopyOfALiveTableStandsAlone) {
  CreateIntTable("T", {2, 1});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"2", "1"}));
  TABSTable& live = static_cast<TABSAOTable*>(copy.FirstInput())->Table();
  live.First();
  live.Delete();
  EXPECT_EQ(Rows(copy), (Texts{"2", "1"}));
  EXPECT_NE(copy.ResultTable(), &live);
}

TEST_F(AOTableExprTest, TopWithOrderByOnOneOperatorReadsTheInputInThatOrder) {
  CreateIntTable("T", {3, 9, 1, 7});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.SetOrderBy({{"", "X", true, false}});
  copy.SetTopRowCount(2);
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"9", "7"}));
}

// The statement shapes of a TOP query: the base table with its projection, DISTINCT
// and ORDER BY, and a TOP operator on top of it.
struct TTopCase {
  const char* Name;
  bool Integers;
  Texts Values;
  bool Distinct;
  int32_t OrderBy;  // 0 none, 1 ascending, 2 descending
  int64_t Top;
  int64_t FirstRow;
  Texts Expected;
  // Test output names the case instead of dumping its bytes.
  friend void PrintTo(const TTopCase& c, std::ostream* os) { *os << c.Name; }
};

class AOTopTest : public AOTableExprTest, public ::testing::WithParamInterface<TTopCase> {};

TEST_P(AOTopTest, TakesTheRows) {
  const TTopCase& c = GetParam();
  if (c.Integers) {
    std::vector<int32_t> values;
    for (const std::string& v : c.Values) values.push_back(std::stoi(v));
    CreateIntTable("T", values);
  } else {
    CreateTextTable("T", c.Values);
  }
  auto table = Table("T");
  table->SetProjection(All(), c.Distinct);
  if (c.OrderBy != 0) table->SetOrderBy({{"", "X", c.OrderBy == 2, false}});
  TABSAOSQLTopRowCount top(*FDatabase, std::move(table), c.Top, c.FirstRow);
  top.Execute();
  EXPECT_EQ(Rows(top), c.Expected);
  // TOP applies to the fill only.
  EXPECT_EQ(top.TopRowCount(), -1);
}

const TTopCase kTopCases[] = {
    {"DistinctTopCountsDistinctRows", false, {"b", "a", "a", "c", "d"}, true, 0, 3, 1, {"a", "b", "c"}},
    {"TopOfDescendingOrder", true, {"1", "5", "3"}, false, 2, 2, 1, {"5", "3"}},
    {"TopFromSecondRow", true, {"1", "5", "3"}, false, 1, 2, 2, {"3", "5"}},
    {"TopWithoutOrderTakesInputOrder", true, {"4", "2", "9"}, false, 0, 2, 1, {"4", "2"}},
    {"TopZeroGivesNothing", true, {"4", "2"}, false, 0, 0, 1, {}},
    {"TopBeyondTheRows", true, {"4", "2"}, false, 1, 10, 1, {"2", "4"}},
    {"FirstRowBeyondTheRows", true, {"4", "2"}, false, 1, 10, 5, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AOTopTest, ::testing::ValuesIn(kTopCases),
                         [](const ::testing::TestParamInfo<TTopCase>& info) { return info.param.Name; });

}  // namespace
