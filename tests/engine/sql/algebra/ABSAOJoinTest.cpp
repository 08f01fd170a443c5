// The join operator over base tables of a database file: the rows of every join type
// with runs of equal join values on both sides, NULL join values, a condition beside the
// join columns and joins without join columns; join columns from ON, USING, NATURAL and
// field lists with their errors; unique column names; conditions above an outer join;
// DISTINCT handed to derived inputs; and what the join leaves behind.
#include "engine/sql/algebra/ABSAOJoin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AOTestSupport.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAOTable.h"
#include "engine/sql/algebra/ABSAOTableExpr.h"
#include "engine/types/ABSExcept.h"

namespace {

using ao_test::AOFixture;
using ao_test::Parse;
using ao_test::TRow;
using Texts = std::vector<std::string>;

// Join output order is not part of what is checked, so both sides are compared after sorting.
Texts Sorted(Texts rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class AOJoinTest : public AOFixture {
 protected:
  // A (K, L, N) and B (K, L, M): K and L are the join columns, N and M tell rows apart.
  void CreateSides(const std::vector<TRow>& aRows, const std::vector<TRow>& bRows) {
    CreateTable("A", {{"K", aftInteger}, {"L", aftString, 5}, {"N", aftString, 10}}, aRows);
    CreateTable("B", {{"K", aftInteger}, {"L", aftString, 5}, {"M", aftString, 10}}, bRows);
  }

  // Builds A joined to B of the given type. An ON text, when given, supplies the join columns and
  // any leftover condition.
  std::unique_ptr<TABSAOJoin> Join(uint8_t type, const char* on = nullptr, bool natural = false) {
    auto join = std::make_unique<TABSAOJoin>(*FDatabase, Table("A"), Table("B"), type, natural);
    if (on != nullptr) join->SetOnCondition(Parse(on));
    return join;
  }

  // Executes the join and returns its rows as sorted pipe-separated texts, NULLs written as NULL.
  Texts Run(TABSAOJoin& join) {
    join.Execute();
    return Sorted(ao_test::Rows(join));
  }
};

// Rows of A and B used by most cases: runs of K = 2 on both sides, a K only on one side,
// NULL keys on both sides.
const std::vector<TRow> kA = {{"1", "x", "a1"}, {"2", "x", "a2"}, {"2", "y", "a3"},
                              {"3", "x", "a4"}, {std::nullopt, "x", "a5"}};
// Two K = 2 rows (b1, b2) meet two in A, so that run yields 2×2 = 4 pairs. b2's "X" differs from
// "x" only in case.
const std::vector<TRow> kB = {{"2", "x", "b1"}, {"2", "X", "b2"}, {"3", "y", "b3"},
                              {"4", "x", "b4"}, {std::nullopt, "x", "b5"}};
// B with fewer rows than A, so that INNER and FULL drive with B.
const std::vector<TRow> kSmallB = {{"2", "x", "b1"}, {"5", "x", "b6"}};

struct TJoinCase {
  const char* Name;
  uint8_t Type;
  const char* On;
  std::vector<TRow> ARows;
  std::vector<TRow> BRows;
  Texts Expected;
};

// Failures name the case.
void PrintTo(const TJoinCase& c, std::ostream* os) { *os << c.Name; }

class AOJoinRowsTest : public AOJoinTest, public ::testing::WithParamInterface<TJoinCase> {};

// Each case builds fresh tables, so rows from one case never reach the next.
TEST_P(AOJoinRowsTest, ProducesEachCombinedRowOnce) {
  const TJoinCase& c = GetParam();
  CreateSides(c.ARows, c.BRows);
  auto join = Join(c.Type, c.On);
  EXPECT_EQ(Run(*join), Sorted(c.Expected));
}

// Worked: K = 2 pairs a2 and a3 with b1 and b2 (4 rows), and K = 3 pairs a4 with b3. K 1 and 4
// have no partner, and the NULL keys of a5 and b5 never match.
const Texts kInnerOnK = {"2|x|a2|2|x|b1", "2|x|a2|2|X|b2", "2|y|a3|2|x|b1", "2|y|a3|2|X|b2", "3|x|a4|3|y|b3"};

Texts With(Texts rows, const Texts& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// On two columns, the case-differing L of b2 keeps it from a2, so only a2-b1 matches. In the full
// join every other row of both sides comes out NULL-extended, 9 rows in all.
const TJoinCase kJoinCases[] = {
    {"InnerOnOneColumn", ajtInner, "A.K = B.K", kA, kB, kInnerOnK},
    {"InnerWithTheEqualityWrittenBackwards", ajtInner, "B.K = A.K", kA, kB, kInnerOnK},
    {"LeftKeepsUnmatchedAndNullKeyedLeftRows", ajtLeft, "A.K = B.K", kA, kB,
     With(kInnerOnK, {"1|x|a1|NULL|NULL|NULL", "NULL|x|a5|NULL|NULL|NULL"})},
    {"RightKeepsUnmatchedAndNullKeyedRightRows", ajtRight, "A.K = B.K", kA, kB,
     With(kInnerOnK, {"NULL|NULL|NULL|4|x|b4", "NULL|NULL|NULL|NULL|x|b5"})},
    {"FullKeepsUnmatchedRowsOfBothSides", ajtFull, "A.K = B.K", kA, kB,
     With(kInnerOnK, {"1|x|a1|NULL|NULL|NULL", "NULL|x|a5|NULL|NULL|NULL", "NULL|NULL|NULL|4|x|b4",
                      "NULL|NULL|NULL|NULL|x|b5"})},
    {"InnerOnTwoColumnsComparesTextWithCase", ajtInner, "A.K = B.K AND A.L = B.L", kA, kB, {"2|x|a2|2|x|b1"}},
    {"FullOnTwoColumns", ajtFull, "A.L = B.L AND A.K = B.K", kA, kB,
     {"2|x|a2|2|x|b1", "1|x|a1|NULL|NULL|NULL", "2|y|a3|NULL|NULL|NULL", "3|x|a4|NULL|NULL|NULL",
      "NULL|x|a5|NULL|NULL|NULL", "NULL|NULL|NULL|2|X|b2", "NULL|NULL|NULL|3|y|b3", "NULL|NULL|NULL|4|x|b4",
      "NULL|NULL|NULL|NULL|x|b5"}},
    {"InnerDrivenByTheSmallerRightSide", ajtInner, "A.K = B.K", kA, kSmallB, {"2|x|a2|2|x|b1", "2|y|a3|2|x|b1"}},
    {"FullDrivenByTheSmallerRightSide", ajtFull, "A.K = B.K", kA, kSmallB,
     {"2|x|a2|2|x|b1", "2|y|a3|2|x|b1", "1|x|a1|NULL|NULL|NULL", "3|x|a4|NULL|NULL|NULL", "NULL|x|a5|NULL|NULL|NULL",
      "NULL|NULL|NULL|5|x|b6"}},
    // The rest of ON decides per pair; a left row whose partners all fail it is extended.
    {"LeftWithAConditionBesideTheJoinColumn", ajtLeft, "A.K = B.K AND B.M <> 'b2'", kA, kB,
     {"2|x|a2|2|x|b1", "2|y|a3|2|x|b1", "3|x|a4|3|y|b3", "1|x|a1|NULL|NULL|NULL", "NULL|x|a5|NULL|NULL|NULL"}},
    // Rows of a run that no driving row took come out NULL-extended, also between runs
    // that are taken completely.
    {"FullWithAConditionLeavingRunRowsUnmatched", ajtFull, "A.K = B.K AND A.N = 'a2'", kA, kB,
     {"2|x|a2|2|x|b1", "2|x|a2|2|X|b2", "1|x|a1|NULL|NULL|NULL", "2|y|a3|NULL|NULL|NULL", "3|x|a4|NULL|NULL|NULL",
      "NULL|x|a5|NULL|NULL|NULL", "NULL|NULL|NULL|3|y|b3", "NULL|NULL|NULL|4|x|b4", "NULL|NULL|NULL|NULL|x|b5"}},
    {"LeftWithAnEmptyRightSide", ajtLeft, "A.K = B.K", {{"1", "x", "a1"}, {"2", "x", "a2"}}, {},
     {"1|x|a1|NULL|NULL|NULL", "2|x|a2|NULL|NULL|NULL"}},
    {"FullWithAnEmptyLeftSide", ajtFull, "A.K = B.K", {}, {{"1", "x", "b1"}}, {"NULL|NULL|NULL|1|x|b1"}},
    {"InnerWithNullKeysOnlyMatchesNothing", ajtInner, "A.K = B.K", {{std::nullopt, "x", "a1"}},
     {{std::nullopt, "x", "b1"}}, {}},
    // Without join columns: a nested loop.
    {"CrossPairsEveryRow", ajtCross, nullptr, {{"1", "x", "a1"}, {"2", "x", "a2"}},
     {{"1", "x", "b1"}, {std::nullopt, "y", "b2"}},
     {"1|x|a1|1|x|b1", "1|x|a1|NULL|y|b2", "2|x|a2|1|x|b1", "2|x|a2|NULL|y|b2"}},
    {"CrossWithAnEmptySide", ajtCross, nullptr, {{"1", "x", "a1"}}, {}, {}},
    {"InnerOnANonEquality", ajtInner, "A.K < B.K", {{"1", "x", "a1"}, {"2", "x", "a2"}, {"3", "x", "a3"}},
     {{"2", "x", "b1"}, {"3", "x", "b2"}}, {"1|x|a1|2|x|b1", "1|x|a1|3|x|b2", "2|x|a2|3|x|b2"}},
    {"LeftOnANonEquality", ajtLeft, "A.K < B.K", {{"1", "x", "a1"}, {"3", "x", "a3"}}, {{"2", "x", "b1"}},
     {"1|x|a1|2|x|b1", "3|x|a3|NULL|NULL|NULL"}},
    {"RightOnANonEquality", ajtRight, "A.K > B.K", {{"1", "x", "a1"}}, {{"0", "x", "b1"}, {"2", "x", "b2"}},
     {"1|x|a1|0|x|b1", "NULL|NULL|NULL|2|x|b2"}},
    {"FullOnANonEquality", ajtFull, "A.K = B.K + 10", {{"11", "x", "a1"}, {"5", "x", "a2"}},
     {{"1", "x", "b1"}, {"2", "x", "b2"}}, {"11|x|a1|1|x|b1", "5|x|a2|NULL|NULL|NULL", "NULL|NULL|NULL|2|x|b2"}},
};

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(AOJoin, AOJoinRowsTest, ::testing::ValuesIn(kJoinCases),
                         [](const ::testing::TestParamInfo<TJoinCase>& info) { return info.param.Name; });

// Equalities between one column of each side become join column pairs (0,0) and (1,1), whichever
// side is written first. A.N > 'a' is left over as the join condition, and ON with only equalities
// leaves no condition.
TEST_F(AOJoinTest, OnEqualitiesBecomeJoinColumnsAndTheRestStays) {
  CreateSides({}, {});
  auto join = Join(ajtInner, "A.K = B.K AND B.L = A.L AND A.N > 'a'");
  EXPECT_EQ(join->FirstJoinColumns(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(join->SecondJoinColumns(), (std::vector<int32_t>{0, 1}));
  ASSERT_NE(join->JoinCondition(), nullptr);

  auto onlyEquality = Join(ajtInner, "A.K = B.K");
  EXPECT_EQ(onlyEquality->JoinCondition(), nullptr);
  // An equality within one side is a condition, not a join column.
  auto oneSide = Join(ajtInner, "A.K = A.K");
  EXPECT_TRUE(oneSide->FirstJoinColumns().empty());
  EXPECT_NE(oneSide->JoinCondition(), nullptr);
}

// K and L are the only common names, since N and M differ. Only a2 and b1 agree on both.
TEST_F(AOJoinTest, NaturalJoinsOnEveryCommonName) {
  CreateSides(kA, kB);
  auto join = Join(ajtInner, nullptr, true);
  EXPECT_EQ(join->FirstJoinColumns(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(join->SecondJoinColumns(), (std::vector<int32_t>{0, 1}));
  // Both columns of each pair stay visible.
  EXPECT_EQ(Run(*join), Texts{"2|x|a2|2|x|b1"});
}

TEST_F(AOJoinTest, UsingJoinsOnTheListedColumns) {
  CreateSides(kA, kB);
  auto join = Join(ajtLeft);
  // USING "l" finds L whatever its case. A's four rows with L = x pair with b1, b4 and b5 (12
  // rows), and a3's y pairs with b3. b2's "X" matches nothing.
  join->SetUsingColumns({"l"});
  EXPECT_EQ(Run(*join),
            Sorted({"1|x|a1|2|x|b1", "1|x|a1|4|x|b4", "1|x|a1|NULL|x|b5", "2|x|a2|2|x|b1", "2|x|a2|4|x|b4",
                    "2|x|a2|NULL|x|b5", "3|x|a4|2|x|b1", "3|x|a4|4|x|b4", "3|x|a4|NULL|x|b5", "NULL|x|a5|2|x|b1",
                    "NULL|x|a5|4|x|b4", "NULL|x|a5|NULL|x|b5", "2|y|a3|3|y|b3"}));
}

TEST_F(AOJoinTest, FieldListsPairFieldsOfEitherSide) {
  CreateSides(kA, kB);
  auto join = Join(ajtInner);
  // The second pair names its right-hand field first.
  join->AddJoinFields({{"A", "K"}, {"B", "L"}}, {{"B", "K"}, {"", "N"}});
  EXPECT_EQ(join->FirstJoinColumns(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(join->SecondJoinColumns(), (std::vector<int32_t>{0, 1}));
}

// Errors come as the columns are set up: lists of unequal length (10330), an unknown field in the
// first list (10331), an unknown table in the second (10332, i = 1), both fields from A (10334),
// and USING names missing from B (10332) or from A (10331).
TEST_F(AOJoinTest, JoinColumnErrors) {
  CreateSides({}, {});
  auto join = Join(ajtInner);
  ao_test::ExpectEngineError(10330, "Error - different lists length. L1 = 1, L2 = 2",
                             [&] { join->AddJoinFields({{"A", "K"}}, {{"B", "K"}, {"B", "L"}}); });
  ao_test::ExpectEngineError(
      10331, "Invalid field for join operation. Table name = 'A', FieldName = 'Q', i = 0, FieldExists = 0",
      [&] { join->AddJoinFields({{"A", "Q"}}, {{"B", "K"}}); });
  ao_test::ExpectEngineError(
      10332, "Invalid field for join operation. Table name = 'C', FieldName = 'K', i = 1, FieldExists = 0",
      [&] { join->AddJoinFields({{"A", "K"}, {"A", "L"}}, {{"B", "K"}, {"C", "K"}}); });
  ao_test::ExpectEngineError(
      10334, "Both join fields are from the same table. Field1 = 'A.K', Field2 = 'N', No1 = 0, No2 = 2.",
      [&] { join->AddJoinFields({{"A", "K"}}, {{"", "N"}}); });
  ao_test::ExpectEngineError(
      10332, "Invalid field for join operation. Table name = 'B', FieldName = 'N', i = 0, FieldExists = 1",
      [&] { join->SetUsingColumns({"N"}); });
  ao_test::ExpectEngineError(
      10331, "Invalid field for join operation. Table name = 'A', FieldName = 'Z', i = 1, FieldExists = 0",
      [&] { join->SetUsingColumns({"K", "Z"}); });
}

TEST_F(AOJoinTest, ComparingJoinValuesThatCannotBeComparedFails) {
  CreateTable("A", {{"D", aftDate}}, {{"2001-02-03"}});
  CreateTable("B", {{"S", aftString, 10}}, {{"abc"}});
  TABSAOJoin join(*FDatabase, Table("A"), Table("B"), ajtInner);
  // Setting ON does not fail. The incomparable date and string columns fail only when Execute
  // compares values. Only the message's prefix is checked.
  join.SetOnCondition(Parse("A.D = B.S"));
  try {
    join.Execute();
    ADD_FAILURE() << "expected 10328";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10328);
    EXPECT_EQ(e.Message().rfind("Cannot compare values for fields: D, S. Error: ", 0), 0u) << e.Message();
  }
}

TEST_F(AOJoinTest, ColumnsOfTypesSortedDifferentlyAreComparedPerPair) {
  // Sorted as numbers 9 < 10, as texts "10" < "9": a merge on the pair would miss rows.
  CreateTable("A", {{"K", aftInteger}, {"L", aftString, 5}}, {{"9", "x"}, {"10", "x"}, {"10", "y"}});
  CreateTable("B", {{"S", aftString, 5}, {"L", aftString, 5}}, {{"10", "x"}, {"9", "x"}, {"9", "z"}});
  TABSAOJoin join(*FDatabase, Table("A"), Table("B"), ajtFull);
  join.SetOnCondition(Parse("A.K = B.S AND A.L = B.L"));
  // Worked: 9 matches "9" on x and 10 matches "10" on x. The 10 on y and the "9" on z find no
  // partner and come out NULL-extended.
  EXPECT_EQ(Run(join), Sorted({"9|x|9|x", "10|x|10|x", "10|y|NULL|NULL", "NULL|NULL|9|z"}));
}

TEST_F(AOJoinTest, RepeatedNamesGetNumberedAndKeepTheirQualifiedNames) {
  CreateTable("P", {{"K", aftInteger}, {"K_1", aftInteger}}, {{"1", "10"}});
  CreateTable("Q", {{"K", aftInteger}}, {{"1"}});
  CreateTable("R", {{"k", aftInteger}}, {{"1"}});
  auto inner = std::make_unique<TABSAOJoin>(*FDatabase, Table("P"), Table("Q"), ajtInner);
  inner->SetOnCondition(Parse("P.K = Q.K"));
  TABSAOJoin outer(*FDatabase, std::move(inner), Table("R"), ajtInner);
  outer.SetOnCondition(Parse("Q.K = R.K"));
  Texts names;
  for (int32_t column : outer.OutputColumns()) names.push_back(outer.FieldLink(column).OutputName());
  // Q's K collides with P's K and K_1, so it becomes K_2. R's k keeps its own case as k_3.
  EXPECT_EQ(names, (Texts{"K", "K_1", "K_2", "k_3"}));
  // "Q.K" is found by its table, unqualified "K" is ambiguous.
  EXPECT_EQ(outer.FindField("K", "Q"), 2);
  EXPECT_EQ(outer.FindField("K_2", ""), 2);
  // Unqualified, K matches more than one column and throws.
  EXPECT_THROW(outer.FindField("K", ""), EABSException);
  outer.Execute();
  EXPECT_EQ(ao_test::Rows(outer), Texts{"1|10|1|1"});
  TABSTable& result = *outer.ResultTable();
  // The result table's fields carry the numbered names.
  EXPECT_EQ(result.Fields(2).FieldName(), "K_2");
  EXPECT_EQ(result.Fields(3).FieldName(), "k_3");
}

TEST_F(AOJoinTest, SelfJoinsReadOneTableInTwoOrders) {
  CreateTable("T", {{"ID", aftInteger}, {"PARENT", aftInteger}},
              {{"4", "2"}, {"1", std::nullopt}, {"3", "1"}, {"2", "1"}});
  // The aliases C and P let one table be both sides. Worked: 1 has no parent and is NULL-extended,
  // while 4's parent is 2, whose own parent is 1.
  TABSAOJoin parents(*FDatabase, Table("T", "C"), Table("T", "P"), ajtLeft);
  parents.SetOnCondition(Parse("C.PARENT = P.ID"));
  EXPECT_EQ(Run(parents), Sorted({"1|NULL|NULL|NULL", "2|1|1|NULL", "3|1|1|NULL", "4|2|2|1"}));
  // Both sides ordered on the same column share one index.
  TABSAOJoin same(*FDatabase, Table("T", "C"), Table("T", "P"), ajtInner);
  same.SetOnCondition(Parse("C.ID = P.ID"));
  EXPECT_EQ(Run(same), Sorted({"1|NULL|1|NULL", "2|1|2|1", "3|1|3|1", "4|2|4|2"}));
}

TEST_F(AOJoinTest, ConditionsStayAboveAnOuterJoin) {
  CreateSides(kA, kB);
  auto join = Join(ajtLeft, "A.K = B.K");
  // An outer join keeps conditions above itself. Pushed into B, IS NULL would drop every B row (M
  // is never NULL there), and all five A rows would come out extended.
  EXPECT_FALSE(join->PassesConditionsDown());
  // Rows of A without a partner: the condition must see the NULL-extended rows.
  auto condition = Parse("B.M IS NULL");
  ASSERT_TRUE(join->OfferCondition(condition));
  EXPECT_EQ(join->SecondInput()->Condition(), nullptr);
  EXPECT_EQ(Run(*join), Sorted({"1|x|a1|NULL|NULL|NULL", "NULL|x|a5|NULL|NULL|NULL"}));

  // An inner join does hand the condition down, and B's input then keeps only b1.
  auto inner = Join(ajtInner, "A.K = B.K");
  auto pushed = Parse("B.M = 'b1'");
  ASSERT_TRUE(inner->OfferCondition(pushed));
  EXPECT_NE(inner->SecondInput()->Condition(), nullptr);
  EXPECT_EQ(Run(*inner), Sorted({"2|x|a2|2|x|b1", "2|y|a3|2|x|b1"}));
}

TEST_F(AOJoinTest, ConditionsOfBaseInputsSurviveTheirNewOrder) {
  CreateSides(kA, kB);
  {
    // Indexes the conditions can be answered with, so that they become key ranges.
    TABSTable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName("B");
    table.AddIndex("B_BY_M", "M");
    table.SetTableName("A");
    table.AddIndex("A_BY_K", "K");
  }
  // Both offers are kept once the indexed inputs are reordered. B.M < 'b2' leaves b1 (K 2) and A.K
  // > 2 leaves a4 (K 3), so nothing joins. The wider bounds keep b1 and b2 against a2 and a3: 4
  // rows.
  auto join = Join(ajtInner, "A.K = B.K");
  for (const char* text : {"B.M < 'b2'", "A.K > 2"}) {
    auto condition = Parse(text);
    ASSERT_TRUE(join->OfferCondition(condition)) << text;
  }
  EXPECT_EQ(Run(*join), Texts{});
  auto wider = Join(ajtInner, "A.K = B.K");
  auto condition = Parse("B.M < 'b3'");
  ASSERT_TRUE(wider->OfferCondition(condition));
  condition = Parse("A.K > 1");
  ASSERT_TRUE(wider->OfferCondition(condition));
  EXPECT_EQ(Run(*wider), Sorted({"2|x|a2|2|x|b1", "2|x|a2|2|X|b2", "2|y|a3|2|x|b1", "2|y|a3|2|X|b2"}));
}

TEST_F(AOJoinTest, ComputedColumnsSeeTheNullsOfExtendedRows) {
  CreateSides({{"1", "x", "a1"}, {"2", "x", "a2"}}, {{"2", "x", "b1"}});
  auto join = Join(ajtLeft, "A.K = B.K");
  // For a1, which has no partner, B.K is NULL, so the sum is NULL rather than an error or 1.
  const std::string sum = join->AddComputedColumn("S", Parse("A.K + B.K", true));
  join->SetProjection({{"", "N", false, ""}, {"", sum, false, ""}}, false);
  EXPECT_EQ(Run(*join), Sorted({"a1|NULL", "a2|4"}));
}

// SELECT DISTINCT * is handed to both derived inputs. A shrinks to {1, 2} and B to {(1,p), (1,q)},
// so only the two distinct joined rows remain.
TEST_F(AOJoinTest, DistinctGoesToDerivedInputsWithoutAJoinCondition) {
  CreateTable("A", {{"K", aftInteger}}, {{"1"}, {"1"}, {"2"}});
  CreateTable("B", {{"K", aftInteger}, {"V", aftString, 5}}, {{"1", "p"}, {"1", "p"}, {"1", "q"}});
  auto derived = [&](const std::string& name, const std::string& alias) {
    auto copy = std::make_unique<TABSAOTableExpr>(*FDatabase, Table(name));
    copy->SetAlias(alias);
    return copy;
  };
  TABSAOJoin join(*FDatabase, derived("A", "DA"), derived("B", "DB"), ajtInner);
  join.SetOnCondition(Parse("DA.K = DB.K"));
  join.SetProjection({{"", "*", true, ""}}, true);
  EXPECT_TRUE(join.FirstInput()->Distinct());
  EXPECT_TRUE(join.SecondInput()->Distinct());
  join.Execute();
  EXPECT_EQ(Sorted(ao_test::Rows(join)), Sorted({"1|1|p", "1|1|q"}));

  // A condition of its own may read columns the inputs would drop: no pushing.
  TABSAOJoin withCondition(*FDatabase, derived("A", "DA"), derived("B", "DB"), ajtInner);
  withCondition.SetOnCondition(Parse("DA.K = DB.K AND DB.V <> 'x'"));
  withCondition.SetProjection({{"", "*", true, ""}}, true);
  EXPECT_FALSE(withCondition.FirstInput()->Distinct());
  // Nor to an input whose columns are not all output or joined on.
  TABSAOJoin narrow(*FDatabase, derived("A", "DA"), derived("B", "DB"), ajtInner);
  narrow.SetOnCondition(Parse("DA.K = DB.K"));
  narrow.SetProjection({{"DA", "K", false, ""}}, true);
  // DB.V is neither output nor a join column, so B stays non-distinct while A, fully covered by K,
  // becomes distinct. DISTINCT over the output still yields the one row "1".
  EXPECT_TRUE(narrow.FirstInput()->Distinct());
  EXPECT_FALSE(narrow.SecondInput()->Distinct());
  narrow.Execute();
  EXPECT_EQ(ao_test::Rows(narrow), Texts{"1"});
}

// A full join that builds its own work structures, 9 rows here, must leave neither temporary
// tables nor indexes on A or B.
TEST_F(AOJoinTest, LeavesNoTemporaryTablesOrIndexesBehind) {
  CreateSides(kA, kB);
  const std::vector<std::string> before = ao_test::TemporaryTables();
  {
    auto join = Join(ajtFull, "A.K = B.K");
    join->Execute();
    EXPECT_EQ(ao_test::Rows(*join).size(), 9u);
  }
  EXPECT_EQ(ao_test::TemporaryTables(), before);
  for (const char* name : {"A", "B"}) {
    TABSTable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(name);
    table.Open();
    // The base tables still have no index definitions after the join.
    EXPECT_EQ(table.IndexDefs.Count(), 0) << name;
  }
}

}  // namespace
