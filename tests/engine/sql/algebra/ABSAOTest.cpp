// Materialization as every operator with inputs does it: the order in which TOP,
// FirstRow, the condition, DISTINCT and ORDER BY apply, the result table's columns, the
// projection's errors, where conditions go, SELECT INTO, and that temporary tables go
// with the operator (also when the fill fails).
#include "engine/sql/algebra/ABSAO.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AOTestSupport.h"
#include "engine/sql/algebra/ABSAOGroupBy.h"
#include "engine/sql/algebra/ABSAOTable.h"
#include "engine/sql/algebra/ABSAOTableExpr.h"

namespace {

using ao_test::AOFixture;
using ao_test::Parse;
using ao_test::Rows;
using Texts = std::vector<std::string>;

using AOTest = AOFixture;

// Unlike a base table's DISTINCT read, the fill keeps the first occurrence of each row in input
// order. So b,a,b,A,a,b gives b, a, A, with "A" distinct from "a".
TEST_F(AOTest, DistinctFillKeepsFirstOccurrencesInInputOrderAndCase) {
  CreateTextTable("T", {"b", "a", "b", "A", "a", "b"});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.SetProjection(All(), true);
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"b", "a", "A"}));
}

// NULL counts as equal to NULL. The three (NULL,1) rows give one, the three (a,NULL) rows give
// one, and (a,1) stays, each at its first position.
TEST_F(AOTest, DistinctTreatsNullsAsEqual) {
  CreateTable("T", {{"X", aftString, 10}, {"N", aftInteger}},
              {{std::nullopt, "1"},
               {std::nullopt, "1"},
               {"a", std::nullopt},
               {"a", std::nullopt},
               {"a", "1"},
               {std::nullopt, "1"},
               {"a", std::nullopt}});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.SetProjection(All(), true);
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"NULL|1", "a|NULL", "a|1"}));
}

// The ORDER BY names the projection alias "num", so sorting runs on the filled result. That result
// column is named "num", and the rows sort by N descending: 3, 2, 1.
TEST_F(AOTest, OrderByAfterTheFill) {
  CreateTable("T", {{"X", aftString, 10}, {"N", aftInteger}}, {{"b", "2"}, {"c", "1"}, {"a", "3"}});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.SetProjection({{"", "N", false, "num"}, {"", "X", false, ""}}, false);
  copy.SetOrderBy({{"", "num", true, false}});
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"3|a", "2|b", "1|c"}));
  EXPECT_EQ(copy.ResultTable()->Fields(0).FieldName(), "num");
}

// N is not projected, so the input is read in N order instead: c=1, b=2, a=3 gives c, b, a with
// only X in the result.
TEST_F(AOTest, OrderByAColumnOutsideTheProjectionReadsTheInputInOrder) {
  CreateTable("T", {{"X", aftString, 10}, {"N", aftInteger}}, {{"b", "2"}, {"c", "1"}, {"a", "3"}});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.SetProjection({{"", "X", false, ""}}, false);
  copy.SetOrderBy({{"", "N", false, false}});
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"c", "b", "a"}));
}

// Y = X*10 is 10, 20, 30, 40. Y > 15 drops only X=1, and the condition stays on the copy while the
// input gets none.
TEST_F(AOTest, ConditionIsAppliedWhileFilling) {
  CreateIntTable("T", {1, 2, 3, 4});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.AddComputedColumn("Y", Parse("X * 10", true));
  // Y is the operator's own column: the condition stays with it.
  auto condition = Parse("Y > 15");
  ASSERT_TRUE(copy.OfferCondition(condition));
  EXPECT_EQ(copy.FirstInput()->Condition(), nullptr);
  ASSERT_NE(copy.Condition(), nullptr);
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"2|20", "3|30", "4|40"}));
}

// A plain condition on X is pushed down to the table, leaving the copy with none. Under TOP 1 it
// stays above the operator, so TOP takes row 1 first and 1 > 2 then fails.
TEST_F(AOTest, ConditionsGoDownToTheTableButNotBelowTop) {
  CreateIntTable("T", {1, 2, 3, 4});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  auto condition = Parse("X > 2");
  ASSERT_TRUE(copy.OfferCondition(condition));
  EXPECT_NE(copy.FirstInput()->Condition(), nullptr);
  EXPECT_EQ(copy.Condition(), nullptr);
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"3", "4"}));

  TABSAOSQLTopRowCount top(*FDatabase, Table("T"), 1);
  condition = Parse("X > 2");
  ASSERT_TRUE(top.OfferCondition(condition));
  EXPECT_EQ(top.FirstInput()->Condition(), nullptr);
  top.Execute();
  // A condition over a TOP result filters the rows TOP took: the first row, 1, fails it.
  EXPECT_EQ(Rows(top), Texts{});
}

// An unnamed computed column gets a generated name starting "Expr". That name is returned so the
// projection can refer to it. '||' turns X into text, giving n1 and n2.
TEST_F(AOTest, ComputedColumnsWithNamesAndTypes) {
  CreateIntTable("T", {1, 2});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  const std::string unnamed = copy.AddComputedColumn("", Parse("X + 1", true));
  EXPECT_EQ(unnamed.rfind("Expr", 0), 0u);
  copy.AddComputedColumn("S", Parse("'n' || X", true));
  copy.SetProjection({{"", unnamed, false, ""}, {"", "S", false, ""}}, false);
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"2|n1", "3|n2"}));
  EXPECT_EQ(copy.ResultTable()->FieldCount(), 2);
}

// A repeated unaliased X becomes X_1, and aliases are used as given. Once Z takes the first item,
// the next bare X keeps the plain name X.
TEST_F(AOTest, SameColumnTwiceGetsUniqueResultNames) {
  CreateIntTable("T", {5});
  struct {
    std::vector<TABSSelectListItem> Items;
    Texts Names;
  } const cases[] = {
      {{{"", "X", false, ""}, {"", "X", false, ""}, {"", "X", false, "Y"}}, {"X", "X_1", "Y"}},
      {{{"", "X", false, "Z"}, {"", "X", false, ""}, {"", "X", false, ""}}, {"Z", "X", "X_1"}},
      {{{"", "X", false, "Z"}, {"", "X", false, "Y"}}, {"Z", "Y"}},
  };
  for (const auto& c : cases) {
    // The trace names each case by its first and last expected column name.
    SCOPED_TRACE(c.Names.front() + "," + c.Names.back());
    TABSAOTableExpr copy(*FDatabase, Table("T"));
    copy.SetProjection(c.Items, false);
    copy.Execute();
    TABSTable& result = *copy.ResultTable();
    Texts names;
    for (int32_t i = 0; i < result.FieldCount(); ++i) names.push_back(result.Fields(i).FieldName());
    EXPECT_EQ(names, c.Names);
    // The single row holds 5 in every column, three or two of them depending on the case.
    EXPECT_EQ(Rows(copy).front(), c.Names.size() == 3 ? "5|5|5" : "5|5");
  }
}

// Two computed columns named Y make any lookup of Y ambiguous (10404). X, by contrast, maps to one
// table column though projected twice. "*" expands to the input's X, X and both Ys, so row X=1
// reads 1|1|1|2|3. The input's ORDER BY X puts 1 before 2.
TEST_F(AOTest, ColumnProjectedTwiceIsOneColumnForNames) {
  CreateIntTable("T", {2, 1});
  auto table = Table("T");
  table->SetProjection({{"", "X", false, ""}, {"", "X", false, ""}}, false);
  table->SetOrderBy({{"", "X", false, false}});
  TABSAOTableExpr copy(*FDatabase, std::move(table));
  copy.AddComputedColumn("Y", Parse("X + 1", true));
  copy.AddComputedColumn("Y", Parse("X + 2", true));
  ao_test::ExpectEngineError(10404, "Ambiguous field reference to 'Y'", [&] { copy.FindField("Y", ""); });
  // The copy's two X columns read the table's one column: naming X is not ambiguous.
  copy.SetProjection({{"", "X", false, ""}, {"", "*", true, ""}}, false);
  copy.Execute();
  EXPECT_EQ(Rows(copy), (Texts{"1|1|1|2|3", "2|2|2|3|4"}));
}

// The AUTOINC column's type becomes aftInteger in the result, and its generated values 1 and 2 are
// copied.
TEST_F(AOTest, AutoIncrementBecomesAPlainInteger) {
  CreateTable("T", {{"ID", aftAutoInc}, {"X", aftInteger}}, {{std::nullopt, "7"}, {std::nullopt, "8"}});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  copy.Execute();
  EXPECT_EQ(copy.ResultTable()->Fields(0).DataType(), aftInteger);
  EXPECT_EQ(Rows(copy), (Texts{"1|7", "2|8"}));
}

// Each projection failure has its own code: unqualified missing field 10305, missing field of a
// named table 10341, unknown qualifier 30327, empty list 10322.
TEST_F(AOTest, ProjectionErrors) {
  CreateIntTable("T", {1});
  TABSAOTableExpr copy(*FDatabase, Table("T"));
  ao_test::ExpectEngineError(10305, "Cannot find field Y", [&] { copy.SetProjection({{"", "Y", false, ""}}, false); });
  ao_test::ExpectEngineError(10341, "Cannot find field Y in table T", [&] {
    copy.SetProjection({{"T", "Y", false, ""}}, false);
  });
  ao_test::ExpectEngineError(30327, "Invalid table name in reference. Table name = U, table alias = , tname = X", [&] {
    copy.SetProjection({{"U", "X", false, ""}}, false);
  });
  ao_test::ExpectEngineError(10322, "No fields were specified while setting projection",
                             [&] { copy.SetProjection({}, false); });
}

// A subclass that carries a hidden column, to see that the fill refuses to output it.
class THiddenColumnAO : public TABSAOTableExpr {
 public:
  using TABSAOTableExpr::TABSAOTableExpr;
  // Marks the first field link hidden. The test calls it after SetProjection, which builds the
  // links.
  void HideFirst() { MutableFieldLinks()[0].Hidden = true; }
};

// Execute refuses to output the hidden field (10310). The list of temporary tables is unchanged
// afterward, so the failed fill left none behind.
TEST_F(AOTest, HiddenColumnInTheProjectionFails) {
  CreateIntTable("T", {1});
  THiddenColumnAO ao(*FDatabase, Table("T"));
  ao.SetProjection(All(), false);
  ao.HideFirst();
  const std::vector<std::string> before = ao_test::TemporaryTables();
  ao_test::ExpectEngineError(10310,
                             "Cannot access hidden field: table name = T, field name = X, display name = , FieldNo = 0",
                             [&] { ao.Execute(); });
  EXPECT_EQ(ao_test::TemporaryTables(), before);
}

// With DISTINCT and ORDER BY, the result is a temporary table named TEMPORARY_TABLE_.... It is
// listed while the operator lives and gone once it is destroyed.
TEST_F(AOTest, TemporaryResultTableGoesWithTheOperator) {
  CreateIntTable("T", {1, 2});
  const std::vector<std::string> before = ao_test::TemporaryTables();
  {
    TABSAOTableExpr copy(*FDatabase, Table("T"));
    copy.SetProjection(All(), true);
    copy.SetOrderBy({{"", "X", true, false}});
    copy.Execute();
    const std::string name = copy.ResultTable()->TableName();
    EXPECT_EQ(name.rfind("TEMPORARY_TABLE_", 0), 0u);
    const std::vector<std::string> during = ao_test::TemporaryTables();
    EXPECT_NE(std::find(during.begin(), during.end(), name), during.end());
  }
  EXPECT_EQ(ao_test::TemporaryTables(), before);
}

// With temporary files disabled, the ordered result is held in memory and no temporary table is
// listed.
TEST_F(AOTest, InMemoryWithoutTemporaryFiles) {
  FDatabase->SetDisableTempFiles(true);
  CreateIntTable("T", {3, 1, 2});
  const std::vector<std::string> before = ao_test::TemporaryTables();
  {
    TABSAOTableExpr copy(*FDatabase, Table("T"));
    copy.SetOrderBy({{"", "X", false, false}});
    copy.Execute();
    EXPECT_EQ(Rows(copy), (Texts{"1", "2", "3"}));
    EXPECT_TRUE(copy.ResultTable()->InMemory());
  }
  EXPECT_EQ(ao_test::TemporaryTables(), before);
}

// SUM over the text "abc" fails during the fill. ResultTable stays null and no temporary table
// remains.
TEST_F(AOTest, FailedFillLeavesNoTemporaryTable) {
  CreateTable("T", {{"S", aftString, 10}}, {{"1"}, {"abc"}});
  const std::vector<std::string> before = ao_test::TemporaryTables();
  TABSAOGroupBy group(*FDatabase, Table("T"), {});
  const std::string sum = group.AddComputedColumn("total", Parse("SUM(S)", true));
  group.SetProjection({{"", sum, false, ""}}, false);
  EXPECT_THROW(group.Execute(), EABSException);
  EXPECT_EQ(group.ResultTable(), nullptr);
  EXPECT_EQ(ao_test::TemporaryTables(), before);

  // Nor a half-filled INTO target.
  TABSAOGroupBy into(*FDatabase, Table("T"), {});
  // The computed column's generated name is used inline as the only projected item.
  into.SetProjection({{"", into.AddComputedColumn("total", Parse("SUM(S)", true)), false, ""}}, false);
  into.SetIntoTarget({"TOTALS", "", false});
  EXPECT_THROW(into.Execute(), EABSException);
  // The failed fill does not leave the INTO target behind as a table.
  EXPECT_FALSE(FDatabase->TableExists("TOTALS"));
}

// The INTO target becomes the result table itself and outlives the operator. Rereading it gives 2,
// 1 in insertion order.
TEST_F(AOTest, IntoTargetGetsTheRowsAndStays) {
  CreateIntTable("T", {2, 1});
  {
    TABSAOTableExpr copy(*FDatabase, Table("T"));
    copy.SetIntoTarget({"T_COPY", "", false});
    copy.Execute();
    EXPECT_EQ(copy.ResultTable()->TableName(), "T_COPY");
  }
  TABSAOTableExpr reread(*FDatabase, Table("T_COPY"));
  reread.Execute();
  EXPECT_EQ(Rows(reread), (Texts{"2", "1"}));
}

// The derived table D projects only B, and the outer copy sees that one column as belonging to
// alias "d".
TEST_F(AOTest, ColumnsKeepTheirNumbersAfterMaterializing) {
  CreateTable("T", {{"A", aftInteger}, {"B", aftInteger}}, {{"1", "2"}});
  auto inner = std::make_unique<TABSAOTableExpr>(*FDatabase, Table("T"));
  inner->SetProjection({{"", "B", false, ""}}, false);
  inner->SetAlias("D");
  TABSAO& derived = *inner;
  TABSAOTableExpr outer(*FDatabase, std::move(inner));
  ASSERT_EQ(outer.FieldCount(), 1);
  EXPECT_TRUE(outer.FieldBelongsTo(0, "d"));
  outer.Execute();
  EXPECT_EQ(Rows(outer), (Texts{"2"}));
  // The derived table's column B still answers by its number; A is not in its result.
  derived.First();
  // B keeps its number 1 and reads 2. A, number 0, has no column in the result (10309). Number 5
  // is beyond the two field links (10306).
  EXPECT_EQ(derived.FieldValue(1).AsString(), "2");
  ao_test::ExpectEngineError(10309,
                             "Invalid field link: table name = " + derived.ResultTable()->TableName() + ", FieldNo = 0",
                             [&] { derived.FieldValue(0); });
  ao_test::ExpectEngineError(10306, "Invalid field number - FieldNo = 5, FieldCount = 2",
                             [&] { derived.FieldValue(5); });
}

}  // namespace
