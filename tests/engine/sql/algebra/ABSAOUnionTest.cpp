// The set operator over tables of a database file: UNION, INTERSECT and EXCEPT with and
// without ALL over rows with duplicates, NULLs and values differing in case; the order
// the rows come in; column pairing by position, CORRESPONDING and CORRESPONDING BY with
// the result columns' names and common types; and its errors.
#include "engine/sql/algebra/ABSAOUnion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AOTestSupport.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAOTable.h"
#include "engine/sql/algebra/ABSAOTableExpr.h"
#include "engine/types/ABSExcept.h"

namespace {

using ao_test::AOFixture;
using ao_test::Rows;
using ao_test::TRow;
using Texts = std::vector<std::string>;

// Takes a copy and sorts it, so results whose order is not under test compare as sets with counts.
Texts Sorted(Texts rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class AOUnionTest : public AOFixture {
 protected:
  // A query block's tree: a copy of the table, as the SELECT builder makes it.
  std::unique_ptr<TABSAO> Block(const std::string& name) {
    // The block is a copy over a base table, with only the table name set on the source.
    TABSAOTableSource source;
    source.TableName = name;
    return std::make_unique<TABSAOTableExpr>(*FDatabase, std::make_unique<TABSAOTable>(*FDatabase, source));
  }

  // U1 is always the first input and U2 the second. CORRESPONDING and the BY list are passed
  // through unchanged.
  std::unique_ptr<TABSAOUnion> Union(uint8_t type, bool all, bool corresponding = false,
                                     const std::vector<std::string>& by = {}) {
    return std::make_unique<TABSAOUnion>(*FDatabase, Block("U1"), Block("U2"), type, all, corresponding, by);
  }

  // Both sides share the columns X integer and Y string(10), so pairing by position lines up.
  void CreateSides(const std::vector<TRow>& first, const std::vector<TRow>& second) {
    CreateTable("U1", {{"X", aftInteger}, {"Y", aftString, 10}}, first);
    CreateTable("U2", {{"X", aftInteger}, {"Y", aftString, 10}}, second);
  }
};

// Duplicates on both sides, a row only on the left twice, rows equal with NULLs, and
// values differing only in case.
const std::vector<TRow> kFirst = {{"1", "a"},          {"1", "a"},          {"2", "b"}, {"2", "b"},
                                  {std::nullopt, "c"}, {"3", std::nullopt}, {"4", "A"}};
const std::vector<TRow> kSecond = {{"2", "b"}, {std::nullopt, "c"}, {"3", std::nullopt},
                                   {"5", "e"}, {"4", "a"},          {"2", "b"}};

// One set-operator case: its type, whether ALL is set, both sides' rows, and the rows expected in
// any order.
struct TUnionCase {
  const char* Name;
  uint8_t Type;
  bool All;
  std::vector<TRow> First;
  std::vector<TRow> Second;
  Texts Expected;
};

// Failures name the case.
void PrintTo(const TUnionCase& c, std::ostream* os) { *os << c.Name; }

class AOUnionRowsTest : public AOUnionTest, public ::testing::WithParamInterface<TUnionCase> {};

// Results are compared sorted, because this test does not fix row order.
TEST_P(AOUnionRowsTest, ProducesTheRows) {
  const TUnionCase& c = GetParam();
  CreateSides(c.First, c.Second);
  auto op = Union(c.Type, c.All);
  op->Execute();
  EXPECT_EQ(Sorted(Rows(*op)), Sorted(c.Expected));
}

// In these cases (4,A) never matches (4,a), so values differing in case stay apart. INTERSECT
// keeps (2,b), (NULL,c) and (3,NULL). EXCEPT keeps 1|a and 4|A. With ALL, both first-side copies
// of 2|b, and of 1|a, are kept.
const TUnionCase kUnionCases[] = {
    {"Union", autUnion, false, kFirst, kSecond, {"NULL|c", "1|a", "2|b", "3|NULL", "4|A", "4|a", "5|e"}},
    {"UnionAll", autUnion, true, kFirst, kSecond,
     {"1|a", "1|a", "2|b", "2|b", "NULL|c", "3|NULL", "4|A", "2|b", "NULL|c", "3|NULL", "5|e", "4|a", "2|b"}},
    {"Intersect", autIntersect, false, kFirst, kSecond, {"NULL|c", "2|b", "3|NULL"}},
    {"IntersectAllKeepsEveryMatchedFirstRow", autIntersect, true, kFirst, kSecond,
     {"NULL|c", "2|b", "2|b", "3|NULL"}},
    {"Except", autExcept, false, kFirst, kSecond, {"1|a", "4|A"}},
    {"ExceptAllKeepsEveryUnmatchedFirstRow", autExcept, true, kFirst, kSecond, {"1|a", "1|a", "4|A"}},
    {"UnionWithAnEmptySecond", autUnion, false, kFirst, {},
     {"NULL|c", "1|a", "2|b", "3|NULL", "4|A"}},
    {"UnionWithAnEmptyFirst", autUnion, false, {}, kSecond, {"NULL|c", "2|b", "3|NULL", "4|a", "5|e"}},
    {"IntersectWithAnEmptySecond", autIntersect, false, kFirst, {}, {}},
    {"ExceptWithAnEmptySecond", autExcept, false, kFirst, {}, {"NULL|c", "1|a", "2|b", "3|NULL", "4|A"}},
    {"ExceptWithAnEmptyFirst", autExcept, false, {}, kSecond, {}},
    {"ExceptAfterTheSecondRunsOut", autExcept, false, {{"1", "a"}, {"7", "g"}, {"8", "h"}}, {{"1", "a"}},
     {"7|g", "8|h"}},
};

// Each instance is named after its case's Name.
INSTANTIATE_TEST_SUITE_P(AOUnion, AOUnionRowsTest, ::testing::ValuesIn(kUnionCases),
                         [](const ::testing::TestParamInfo<TUnionCase>& info) { return info.param.Name; });

// Without ALL, Distinct() is true even though the projection passes false. Rows come out
// ascending, with NULL first. With ALL, the first input's rows come in their order, followed by
// the second's.
TEST_F(AOUnionTest, UnionComesOutAscendingAndUnionAllInInputOrder) {
  CreateSides({{"3", "c"}, {"1", "a"}, {"3", "c"}}, {{"2", "b"}, {"1", "a"}, {std::nullopt, "z"}});
  auto distinct = Union(autUnion, false);
  // Without ALL duplicates go, whatever the projection asks.
  distinct->SetProjection({{"", "*", true, ""}}, false);
  EXPECT_TRUE(distinct->Distinct());
  distinct->Execute();
  EXPECT_EQ(Rows(*distinct), (Texts{"NULL|z", "1|a", "2|b", "3|c"}));

  auto all = Union(autUnion, true);
  EXPECT_FALSE(all->Distinct());
  all->Execute();
  EXPECT_EQ(Rows(*all), (Texts{"3|c", "1|a", "3|c", "2|b", "1|a", "NULL|z"}));
}

// U1 has X integer, Y string(3) and Z smallint; U2 has Z largeint and X integer.
TEST_F(AOUnionTest, ColumnsPairByPositionOrByName) {
  CreateTable("U1", {{"X", aftInteger}, {"Y", aftString, 3}, {"Z", aftSmallInt}}, {{"1", "a", "7"}});
  CreateTable("U2", {{"Z", aftLargeInt}, {"X", aftInteger}}, {{"8", "1"}});
  struct TPairing {
    const char* Name;
    bool Corresponding;
    std::vector<std::string> By;
    Texts Names;
    std::vector<TABSAdvancedFieldType> Types;
    Texts Rows;
  };
  // By position, X pairs with Z and Y with X. With CORRESPONDING, X and Z pair by name in U1's
  // order, Z widening to largeint. The BY list matches names in any case, counts "z" and "Z" once,
  // and ignores "nope".
  const TPairing pairings[] = {
      // The first input's third column has no partner and is dropped; Y pairs with an
      // integer and becomes a text wide enough for it.
      {"ByPosition", false, {}, {"X", "Y"}, {aftLargeInt, aftString}, {"1|a", "8|1"}},
      {"Corresponding", true, {}, {"X", "Z"}, {aftInteger, aftLargeInt}, {"1|7", "1|8"}},
      {"CorrespondingBy", true, {"z", "nope", "Z"}, {"Z"}, {aftLargeInt}, {"7", "8"}},
  };
  for (const TPairing& p : pairings) {
    SCOPED_TRACE(p.Name);
    TABSAOUnion op(*FDatabase, Block("U1"), Block("U2"), autUnion, true, p.Corresponding, p.By);
    Texts names;
    std::vector<TABSAdvancedFieldType> types;
    for (int32_t column : op.OutputColumns()) {
      names.push_back(op.FieldName(column));
      types.push_back(op.FieldDataType(column));
    }
    EXPECT_EQ(names, p.Names);
    EXPECT_EQ(types, p.Types);
    op.Execute();
    EXPECT_EQ(Rows(op), p.Rows);
  }
  // Y, a string(3), pairs with an integer, so its result width grows to at least 11 to hold the
  // integer as text.
  TABSAOUnion widened(*FDatabase, Block("U1"), Block("U2"), autUnion, true);
  EXPECT_GE(widened.FieldDataSize(1), 11);
}

// The inputs have no result table until the union runs, so constructing it executes nothing.
TEST_F(AOUnionTest, InputsRunWithTheOperatorNotWhenItIsMade) {
  // The statement takes its table locks between building the tree and executing it.
  CreateSides({{"1", "a"}}, {{"2", "b"}});
  auto op = Union(autUnion, false);
  EXPECT_EQ(op->FirstInput()->ResultTable(), nullptr);
  EXPECT_EQ(op->SecondInput()->ResultTable(), nullptr);
  op->Execute();
  EXPECT_EQ(Rows(*op), (Texts{"1|a", "2|b"}));
}

TEST_F(AOUnionTest, BaseTableInputsKeepTheirConditions) {
  CreateSides({{"1", "a"}, {"2", "b"}, {"3", "c"}}, {{"2", "b"}});
  {
    // An index the condition is read with as a key range.
    TABSTable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName("U1");
    table.AddIndex("U1_BY_Y", "Y");
  }
  TABSAOTableSource source;
  source.TableName = "U1";
  auto first = std::make_unique<TABSAOTable>(*FDatabase, source);
  first->AddCondition(ao_test::Parse("Y > 'a'"));
  source.TableName = "U2";
  // Only 2|b and 3|c pass Y > 'a' on the first side. EXCEPT then removes 2|b, leaving 3|c, so the
  // base-table input's condition was applied.
  TABSAOUnion op(*FDatabase, std::move(first), std::make_unique<TABSAOTable>(*FDatabase, source), autExcept, false);
  op.Execute();
  EXPECT_EQ(Rows(op), Texts{"3|c"});
}

// NULLs match across inputs: (NULL,NULL) is in both sides and intersects. EXCEPT keeps only
// (NULL,a).
TEST_F(AOUnionTest, NullsAreEqualAcrossBothInputs) {
  CreateSides({{std::nullopt, std::nullopt}, {std::nullopt, "a"}}, {{std::nullopt, std::nullopt}});
  auto intersect = Union(autIntersect, false);
  intersect->Execute();
  EXPECT_EQ(Rows(*intersect), Texts{"NULL|NULL"});
  auto except = Union(autExcept, false);
  except->Execute();
  EXPECT_EQ(Rows(*except), Texts{"NULL|a"});
}

// Three errors come at construction: union type 3 (10336); a BY list that matches no column of
// either side (10337); CORRESPONDING with no shared names, U1's X, Y against V's Q (10339). A date
// paired with a string fails only at Execute.
TEST_F(AOUnionTest, Errors) {
  CreateSides({}, {});
  CreateTable("V", {{"Q", aftInteger}}, {});
  ao_test::ExpectEngineError(10336, "Invalid union type = 3", [&] { Union(3, false); });
  ao_test::ExpectEngineError(10337, "Empty field list, item count = 2",
                             [&] { Union(autUnion, false, true, {"P", "Q"}); });
  ao_test::ExpectEngineError(10339, "Empty field list, item count = 2", [&] {
    TABSAOUnion op(*FDatabase, Block("U1"), Block("V"), autExcept, false, true);
  });

  CreateTable("W1", {{"D", aftDate}}, {{"2001-02-03"}});
  CreateTable("W2", {{"S", aftString, 10}}, {{"abc"}});
  TABSAOUnion mixed(*FDatabase, Block("W1"), Block("W2"), autIntersect, false);
  try {
    mixed.Execute();
    ADD_FAILURE() << "expected 10335";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10335);
    // Only the message's start is checked, since the test does not fix the text that follows
    // "Error: ".
    EXPECT_EQ(e.Message().rfind("Cannot compare values for fields: D, S. Error: ", 0), 0u) << e.Message();
  }
}

// The INTERSECT's three rows are read, and no temporary table remains once the operator is
// destroyed.
TEST_F(AOUnionTest, LeavesNoTemporaryTablesBehind) {
  CreateSides(kFirst, kSecond);
  const std::vector<std::string> before = ao_test::TemporaryTables();
  {
    auto op = Union(autIntersect, false);
    op->Execute();
    EXPECT_EQ(Rows(*op).size(), 3u);
  }
  EXPECT_EQ(ao_test::TemporaryTables(), before);
}

}  // namespace
