// Grouping: groups of equal group columns (NULLs together, case apart), aggregates per
// group, HAVING, the single row of aggregates without GROUP BY (also over no rows), and
// the errors for columns that are neither grouped nor aggregated.
#include "engine/sql/algebra/ABSAOGroupBy.h"

#include <gtest/gtest.h>

#include "AOTestSupport.h"
#include "engine/sql/algebra/ABSAOTable.h"

namespace {

using ao_test::AOFixture;
using ao_test::Parse;
using ao_test::Rows;
using Texts = std::vector<std::string>;

// T holds eight rows: b with 2 and NULL, a with 1 and 3, B with 7, NULL with 4 and 6, and c with
// 5. EMPTY has the same columns and no rows.
class AOGroupByTest : public AOFixture {
 protected:
  void SetUp() override {
    AOFixture::SetUp();
    CreateTable("T", {{"G", aftString, 10}, {"V", aftInteger}},
                {{"b", "2"},
                 {"a", "1"},
                 {"B", "7"},
                 {"b", std::nullopt},
                 {"a", "3"},
                 {std::nullopt, "4"},
                 {"c", "5"},
                 {std::nullopt, "6"}});
    CreateTable("EMPTY", {{"G", aftString, 10}, {"V", aftInteger}}, {});
  }

  // Groups a plain table source by the listed (table, column) pairs. An empty list means there is
  // no GROUP BY, only aggregates over all rows.
  std::unique_ptr<TABSAOGroupBy> Group(const std::vector<TABSGroupByColumn>& groupBy, const std::string& table = "T") {
    TABSAOTableSource source;
    source.TableName = table;
    return std::make_unique<TABSAOGroupBy>(*FDatabase, std::make_unique<TABSAOTable>(*FDatabase, source), groupBy);
  }

  // G and the aggregates, projected in that order.
  static void Select(TABSAOGroupBy& group, const std::vector<const char*>& aggregates, bool withGroup = true) {
    std::vector<TABSSelectListItem> items;
    if (withGroup) items.push_back({"", "G", false, ""});
    for (const char* text : aggregates)
      items.push_back({"", group.AddComputedColumn("", Parse(text, true)), false, ""});
    group.SetProjection(items, false);
  }
};

// Worked numbers: the NULL group holds V 4 and 6, giving 2, 2 and 10. Group b holds 2 and NULL, so
// COUNT(*) is 2 but COUNT(V) is 1 and SUM is 2. Only the NULL group's place is checked; the others
// are only looked up.
TEST_F(AOGroupByTest, CountAndSumPerGroup) {
  auto group = Group({{"", "G"}});
  Select(*group, {"COUNT(*)", "COUNT(V)", "SUM(V)"});
  group->SetOrderBy({{"", "G", false, false}});
  group->Execute();
  const Texts rows = Rows(*group);
  // Case-sensitive groups: "B" apart from "b"; the NULL group first.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.front(), "NULL|2|2|10");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "a|2|2|4"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "b|2|1|2"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "B|1|1|7"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "c|1|1|5"), rows.end());
}

// COUNT(*) > 1 keeps NULL, a and b, while B and c have one row each. IS NOT NULL then drops the
// NULL group, leaving a (1+3=4) and b (2, NULL ignored).
TEST_F(AOGroupByTest, HavingKeepsQualifyingGroups) {
  auto group = Group({{"T", "G"}});
  Select(*group, {"SUM(V)"});
  group->SetHaving(Parse("COUNT(*) > 1 AND G IS NOT NULL"));
  group->SetOrderBy({{"", "G", false, false}});
  group->Execute();
  EXPECT_EQ(Rows(*group), (Texts{"a|4", "b|2"}));
}

// The condition names the computed column U, so it is applied to grouped rows. Only group a gives
// UPPER = 'A', because b and B both give 'B'.
TEST_F(AOGroupByTest, ExpressionOfGroupColumns) {
  auto group = Group({{"", "G"}});
  const std::string upper = group->AddComputedColumn("U", Parse("UPPER(G)", true));
  const std::string count = group->AddComputedColumn("N", Parse("COUNT(*)", true));
  group->SetProjection({{"", upper, false, ""}, {"", count, false, ""}}, false);
  group->AddCondition(Parse("U = 'A'"));
  group->Execute();
  EXPECT_EQ(Rows(*group), (Texts{"A|2"}));
}

TEST_F(AOGroupByTest, WhereFiltersInputRows) {
  auto group = Group({});
  Select(*group, {"COUNT(*)"}, false);
  auto condition = Parse("V > 4");
  // A condition on an input column is accepted and moved into the table input, so it filters rows
  // before grouping. Rows with V 7, 5 and 6 pass, giving a count of 3.
  ASSERT_TRUE(group->OfferCondition(condition));
  EXPECT_NE(group->FirstInput()->Condition(), nullptr);
  group->Execute();
  EXPECT_EQ(Rows(*group), (Texts{"3"}));
}

// Each of the three passing rows (B 7, c 5, NULL 6) forms its own group of one, with the NULL
// group sorted first.
TEST_F(AOGroupByTest, WhereFiltersInputRowsOfGroups) {
  auto group = Group({{"", "G"}});
  Select(*group, {"COUNT(*)"});
  auto condition = Parse("V > 4");
  ASSERT_TRUE(group->OfferCondition(condition));
  group->SetOrderBy({{"", "G", false, false}});
  group->Execute();
  const Texts rows = Rows(*group);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.front(), "NULL|1");
}

TEST_F(AOGroupByTest, ConditionOnAnAggregateFiltersTheGroups) {
  auto group = Group({{"", "G"}});
  group->AddComputedColumn("N", Parse("COUNT(*)", true));
  group->SetProjection({{"", "G", false, ""}, {"", "N", false, ""}}, false);
  // As from a query over the grouping: N is no column of the input.
  auto condition = Parse("N > 1");
  // The condition is accepted but not given to the input, because N exists only after grouping. It
  // filters whole groups: NULL, a and b each count 2.
  ASSERT_TRUE(group->OfferCondition(condition));
  EXPECT_EQ(group->FirstInput()->Condition(), nullptr);
  group->SetOrderBy({{"", "G", false, false}});
  group->Execute();
  EXPECT_EQ(Rows(*group), (Texts{"NULL|2", "a|2", "b|2"}));
}

struct TEmptyCase {
  const char* Name;
  bool Grouped;
  const char* Table;
  Texts Expected;
  // Test output names the case instead of dumping its bytes.
  friend void PrintTo(const TEmptyCase& c, std::ostream* os) { *os << c.Name; }
};

class AOGroupByEmptyTest : public AOGroupByTest, public ::testing::WithParamInterface<TEmptyCase> {};

// Covers the no-GROUP BY case over all rows, the same case over no rows, and grouped aggregates
// over no rows.
TEST_P(AOGroupByEmptyTest, RowsOfAggregates) {
  const TEmptyCase& c = GetParam();
  auto group = c.Grouped ? Group({{"", "G"}}, c.Table) : Group({}, c.Table);
  Select(*group, {"COUNT(*)", "SUM(V)", "MAX(V)"}, c.Grouped);
  group->Execute();
  EXPECT_EQ(Rows(*group), c.Expected);
}

// Over T: 8 rows, SUM 2+1+7+3+4+5+6 = 28 with the NULL skipped, MAX 7. Without groups, an empty
// table still yields one row, with count 0 and NULL sum and max. With groups, it yields no rows at
// all.
const TEmptyCase kEmptyCases[] = {
    {"AggregatesOnlyOverAllRows", false, "T", {"8|28|7"}},
    {"AggregatesOnlyOverNoRowsGiveOneRow", false, "EMPTY", {"0|NULL|NULL"}},
    {"GroupedOverNoRowsGiveNone", true, "EMPTY", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AOGroupByEmptyTest, ::testing::ValuesIn(kEmptyCases),
                         [](const ::testing::TestParamInfo<TEmptyCase>& info) { return info.param.Name; });

// Errors are raised as each piece is set up, not at Execute: an unknown GROUP BY column (index 1
// in the list), projecting or computing from the non-grouped V, and a HAVING on a non-grouped or
// unknown column.
TEST_F(AOGroupByTest, Errors) {
  ao_test::ExpectEngineError(
      20245, "Invalid field for GROUP BY. Table name = 'T', FieldName = 'Y', i = 1, FieldExists = 0", [&] {
        Group({{"", "G"}, {"T", "Y"}});
      });
  auto group = Group({{"", "G"}});
  ao_test::ExpectEngineError(10342,
                             "Field is not included in GROUP BY list. Table name = 'T', Field name = 'V', FieldNo = 1, "
                             "Found field name = 'G'",
                             [&] {
                               group->SetProjection({{"", "V", false, ""}}, false);
                             });
  ao_test::ExpectEngineError(
      20269,
      "Expression (Name=\"W\", DisplayName=\"W\") cannot be used with GROUP BY. Possibly expression "
      "is not aggregate, but it uses fields not included into group fields",
      [&] { group->AddComputedColumn("W", Parse("V + 1", true)); });
  ao_test::ExpectEngineError(20244, "Having condition is not applicable", [&] { group->SetHaving(Parse("V > 1")); });
  ao_test::ExpectEngineError(20244, "Having condition is not applicable", [&] { group->SetHaving(Parse("Z > 1")); });
  // An aggregate over any column is fine, and so is MAX of a non-group column in HAVING.
  group->AddComputedColumn("M", Parse("MAX(V) + 1", true));
  group->SetHaving(Parse("MAX(V) > 2"));
}

}  // namespace
