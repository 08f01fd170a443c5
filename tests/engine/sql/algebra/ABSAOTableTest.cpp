// The base-table operator: where it finds its table, its columns, and how Execute turns
// ORDER BY, DISTINCT and the condition into the way the live table is read.
#include "engine/sql/algebra/ABSAOTable.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AOTestSupport.h"

namespace {

using ao_test::AOFixture;
using ao_test::Parse;
using ao_test::Rows;

// Each test builds its operator through Open, and the constructor already opens the table. A
// missing table therefore fails at construction, before Execute, as MissingTableFails shows.
class AOTableTest : public AOFixture {
 protected:
  std::unique_ptr<TABSAOTable> Open(const std::string& name, const std::string& alias = {}) {
    TABSAOTableSource source;
    source.TableName = name;
    source.Alias = alias;
    return std::make_unique<TABSAOTable>(*FDatabase, source);
  }
};

// Columns come out in the table's field order. FieldBelongsTo accepts the table name or the alias
// in any case, so "t" and "T1" both match. FindField gives the index, or -1 when the qualifier
// names neither.
TEST_F(AOTableTest, ColumnsAreTheTableFieldsAndBelongToNameAndAlias) {
  CreateTable("T", {{"A", aftInteger}, {"B", aftString, 20}, {"C", aftAutoInc}}, {});
  auto ao = Open("T", "t1");
  ASSERT_EQ(ao->FieldCount(), 3);
  EXPECT_EQ(ao->FieldName(1), "B");
  EXPECT_EQ(ao->FieldDataType(1), aftString);
  EXPECT_EQ(ao->FieldDataSize(1), 20);
  EXPECT_TRUE(ao->FieldBelongsTo(0, "t"));
  EXPECT_TRUE(ao->FieldBelongsTo(0, "T1"));
  EXPECT_FALSE(ao->FieldBelongsTo(0, "U"));
  EXPECT_TRUE(ao->IsBaseTable());
  EXPECT_TRUE(ao->TableMode());
  EXPECT_EQ(ao->FindField("b", "t1"), 1);
  EXPECT_EQ(ao->FindField("b", "U"), -1);
}

TEST_F(AOTableTest, MissingTableFails) {
  ao_test::ExpectEngineError(10303, "Cannot open table NOPE, InMemory = 0", [&] { Open("NOPE"); });
}

// OfferCondition takes the condition and nulls the caller's pointer, and AddCondition adds a
// second one. From 4,1,5,2,3, X >= 3 and X <> 5 leave 4 and 3 in stored order. RecordCount counts
// only those 2.
TEST_F(AOTableTest, ConditionBecomesTheTableFilter) {
  CreateIntTable("T", {4, 1, 5, 2, 3});
  auto ao = Open("T");
  auto condition = Parse("X >= 3");
  ASSERT_TRUE(ao->OfferCondition(condition));
  EXPECT_EQ(condition, nullptr);
  ao->AddCondition(Parse("X <> 5"));
  ao->Execute();
  EXPECT_EQ(Rows(*ao), (std::vector<std::string>{"4", "3"}));
  EXPECT_EQ(ao->RecordCount(), 2);
}

// A condition qualified by another table is refused and left with the caller, who can place it
// elsewhere.
TEST_F(AOTableTest, ConditionOnAnotherTableIsNotTaken) {
  CreateIntTable("T", {1});
  auto ao = Open("T");
  auto condition = Parse("U.X = 1");
  EXPECT_FALSE(ao->OfferCondition(condition));
  EXPECT_NE(condition, nullptr);
}

// A bad ORDER BY column fails inside SetOrderBy itself, not later at Execute.
TEST_F(AOTableTest, OrderByReadsThroughAnIndex) {
  CreateIntTable("T", {4, 1, 5, 2, 3});
  auto ao = Open("T");
  ao->SetOrderBy({{"", "X", true, false}});
  ao->Execute();
  EXPECT_EQ(Rows(*ao), (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  ao_test::ExpectEngineError(30195, "Column 'T.Y' from ORDER BY clause not found", [&] {
    ao->SetOrderBy({{"T", "Y", false, false}});
  });
}

// DISTINCT over "*" reduces to the one column X. The five rows give three values because "a" and
// "A" are kept apart.
TEST_F(AOTableTest, DistinctReadsAscendingAndKeepsCase) {
  CreateTextTable("T", {"b", "a", "A", "b", "a"});
  auto ao = Open("T");
  ao->SetProjection({{"", "*", true, ""}}, true);
  EXPECT_EQ(ao->DistinctFieldNames(), "X");
  ao->Execute();
  const std::vector<std::string> rows = Rows(*ao);
  ASSERT_EQ(rows.size(), 3u);
  // The collation decides where "A" goes; "a" and "b" are in order and nothing repeats.
  EXPECT_LT(std::find(rows.begin(), rows.end(), "a"), std::find(rows.begin(), rows.end(), "b"));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "A"), rows.end());
}

// N > 1 drops the row ("b",1), leaving a, c, a, b. DISTINCT X gives a, b, c, and the descending
// ORDER BY turns that into c, b, a.
TEST_F(AOTableTest, DistinctWithOrderByAndCondition) {
  CreateTable("T", {{"X", aftString, 10}, {"N", aftInteger}},
              {{"b", "1"}, {"a", "2"}, {"c", "3"}, {"a", "4"}, {"b", "5"}});
  auto ao = Open("T");
  ao->SetProjection({{"", "X", false, ""}}, true);
  ao->SetOrderBy({{"", "X", true, false}});
  ao->AddCondition(Parse("N > 1"));
  ao->Execute();
  EXPECT_EQ(Rows(*ao), (std::vector<std::string>{"c", "b", "a"}));
}

// T exists in both files, holding 1 in the main one and 7, 8 in the other. Reading 7, 8 shows the
// source's DatabaseFileName decides which file is read. A missing table in that file fails with
// 10304 rather than the 10303 of the main database.
TEST_F(AOTableTest, TableOfAnotherDatabaseFile) {
  TABSDatabase other;
  other.SetDatabaseName("AOOtherDB");
  other.SetDatabaseFileName(FDir.File("other.abs"));
  other.SetSilentMode(true);
  other.CreateDatabase();
  other.Open();
  CreateIntTable("T", {1});
  CreateTable("T", {{"X", aftInteger}}, {{"7"}, {"8"}}, "AOOtherDB");
  other.Close();

  TABSAOTableSource source;
  source.TableName = "T";
  source.DatabaseFileName = FDir.File("other.abs");
  TABSAOTable ao(*FDatabase, source);
  ao.Execute();
  EXPECT_EQ(Rows(ao), (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(ao.Table().DatabaseName().rfind("ExternalDb", 0), 0u);

  source.TableName = "NOPE";
  ao_test::ExpectEngineError(10304, "Cannot open table NOPE, InMemory = 0",
                             [&] { TABSAOTable missing(*FDatabase, source); });
}

// The operator lives in its own block, so it is destroyed before the MEMORY table is deleted
// below.
TEST_F(AOTableTest, InMemoryTable) {
  CreateTable("AO_MEM", {{"X", aftInteger}}, {{"3"}}, "MEMORY");
  {
    TABSAOTableSource source;
    source.TableName = "AO_MEM";
    source.InMemory = true;
    TABSAOTable ao(*FDatabase, source);
    ao.Execute();
    EXPECT_EQ(Rows(ao), (std::vector<std::string>{"3"}));
  }
  TABSTable table;
  table.SetDatabaseName("MEMORY");
  table.SetTableName("AO_MEM");
  table.DeleteTable();
}

}  // namespace
