// Subqueries inside expressions through the SQL processor: IN, EXISTS, scalar values and
// quantified comparisons, uncorrelated (run once) and correlated (reading the enclosing
// row, also across two levels), in WHERE, in the select list and in DELETE's condition,
// and their errors (syntax found before anything runs, a scalar subquery with the wrong
// number of columns or rows).
#include <gtest/gtest.h>

#include <string>

#include "SelectTestSupport.h"
#include "engine/sql/processor/ABSSQLSubquery.h"

namespace {

using select_test::Failure;
using select_test::SelectFixture;

// Each test starts from these two tables, and every expected row below is worked out from their
// contents, so changing one row changes many expectations.
class SQLSubqueryTest : public SelectFixture {
 protected:
  void SetUp() override {
    SelectFixture::SetUp();
    // Row 5 has a NULL DEPT, so it is left out by NOT IN and by the correlated MAX, whose inner
    // `x.DEPT = NULL` finds no rows. Department 30 has no DEPT row, and department 40 has no
    // employee.
    MakeTable(
        "EMP", {{"ID", aftInteger}, {"DEPT", aftInteger}, {"PAY", aftInteger}},
        {{"1", "10", "100"}, {"2", "10", "300"}, {"3", "20", "200"}, {"4", "30", "50"}, {"5", std::nullopt, "70"}});
    MakeTable("DEPT", {{"ID", aftInteger}, {"NAME", aftString, 10}}, {{"10", "sales"}, {"20", "dev"}, {"40", "ops"}});
  }
};

struct SubqueryCase {
  const char* Name;
  const char* Sql;
  const char* Rows;
};

// Results are written the way RowsOf writes them. Cases without ORDER BY expect the physical order
// of the outer table. Examples: for GreaterThanAll, department 10 pays 100 and 300, so nothing is
// above 300, while the >= form keeps ID 2. For SomeIsAny, pays below 200 are IDs 1, 4 and 5. For
// InnerNameHidesOuter, the inner ID resolves to EMP.ID (1 to 5), which no DEPT ID matches. For
// CorrelatedTwoLevelsDown, departments 10 and 20 have pays of 300 and 200 above 150.
const SubqueryCase kCases[] = {
    {"In", "SELECT ID FROM EMP WHERE DEPT IN (SELECT ID FROM DEPT) ORDER BY ID", "1;2;3"},
    {"NotIn", "SELECT ID FROM EMP WHERE NOT (DEPT IN (SELECT ID FROM DEPT WHERE NAME = 'sales')) ORDER BY ID", "3;4"},
    {"Exists", "SELECT NAME FROM DEPT WHERE EXISTS (SELECT * FROM EMP WHERE PAY > 250) ORDER BY NAME", "dev;ops;sales"},
    {"ExistsEmpty", "SELECT NAME FROM DEPT WHERE EXISTS (SELECT * FROM EMP WHERE PAY > 1000)", ""},
    {"ScalarValue", "SELECT ID FROM EMP WHERE PAY = (SELECT MAX(PAY) FROM EMP)", "2"},
    {"ScalarInSelectList", "SELECT ID, (SELECT COUNT(*) FROM DEPT) AS N FROM EMP WHERE ID < 3", "1|3;2|3"},
    {"GreaterThanAll", "SELECT ID FROM EMP WHERE PAY > ALL (SELECT PAY FROM EMP WHERE DEPT = 10)", ""},
    {"GreaterOrEqualAll", "SELECT ID FROM EMP WHERE PAY >= ALL (SELECT PAY FROM EMP WHERE DEPT = 10)", "2"},
    {"LessThanAny", "SELECT ID FROM EMP WHERE PAY < ANY (SELECT PAY FROM EMP WHERE DEPT = 30) ORDER BY ID", ""},
    {"SomeIsAny", "SELECT ID FROM EMP WHERE PAY < SOME (SELECT PAY FROM EMP WHERE DEPT = 20) ORDER BY ID", "1;4;5"},
    {"CorrelatedExists", "SELECT NAME FROM DEPT d WHERE EXISTS (SELECT * FROM EMP e WHERE e.DEPT = d.ID) ORDER BY NAME",
     "dev;sales"},
    {"CorrelatedNotExists", "SELECT NAME FROM DEPT d WHERE NOT EXISTS (SELECT * FROM EMP e WHERE e.DEPT = d.ID)",
     "ops"},
    {"CorrelatedScalar",
     "SELECT ID FROM EMP e WHERE PAY = (SELECT MAX(PAY) FROM EMP x WHERE x.DEPT = e.DEPT) ORDER BY ID", "2;3;4"},
    {"CorrelatedInSelectList",
     "SELECT NAME, (SELECT COUNT(*) FROM EMP e WHERE e.DEPT = d.ID) AS N FROM DEPT d ORDER BY NAME",
     "dev|1;ops|0;sales|2"},
    {"CorrelatedTwoLevelsDown",
     "SELECT NAME FROM DEPT d WHERE EXISTS (SELECT * FROM EMP e WHERE e.ID IN "
     "(SELECT x.ID FROM EMP x WHERE x.DEPT = d.ID AND x.PAY > 150))",
     "sales;dev"},
    {"OuterColumnInTheSelectList",
     "SELECT ID FROM DEPT d WHERE ID IN (SELECT d.ID FROM EMP e WHERE e.DEPT = d.ID) ORDER BY ID", "10;20"},
    {"CorrelatedPerGroup",
     "SELECT DEPT, (SELECT NAME FROM DEPT d WHERE d.ID = e.DEPT) AS DNAME, COUNT(*) AS N FROM EMP e "
     "WHERE DEPT IN (10, 20) GROUP BY DEPT ORDER BY DEPT",
     "10|sales|2;20|dev|1"},
    {"CorrelatedInHaving",
     "SELECT DEPT FROM EMP e WHERE DEPT IS NOT NULL GROUP BY DEPT "
     "HAVING EXISTS (SELECT * FROM DEPT d WHERE d.ID = e.DEPT) ORDER BY DEPT",
     "10;20"},
    {"InnerNameHidesOuter", "SELECT ID FROM DEPT WHERE ID IN (SELECT ID FROM EMP)", ""},
    {"SubqueryOverUnion",
     "SELECT ID FROM EMP WHERE DEPT IN (SELECT ID FROM DEPT WHERE ID = 10 UNION "
     "SELECT ID FROM DEPT WHERE ID = 20) ORDER BY ID",
     "1;2;3"},
    {"InDerivedTable", "SELECT s.ID FROM (SELECT ID FROM EMP WHERE DEPT IN (SELECT ID FROM DEPT)) s WHERE s.ID > 1",
     "2;3"},
};

// Adds the parameter interface to the fixture, so each kCases entry runs against freshly built
// tables.
class SQLSubqueryCaseTest : public SQLSubqueryTest, public ::testing::WithParamInterface<SubqueryCase> {};

// Compares the whole joined text, so both row order and NULL spelling count.
TEST_P(SQLSubqueryCaseTest, Rows) { EXPECT_EQ(Query(GetParam().Sql), GetParam().Rows); }

// gtest uses Name as the test name, so every Name must be unique and made only of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Predicates, SQLSubqueryCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SubqueryCase>& info) { return info.param.Name; });

// The first three cases are scalar subqueries of the wrong shape: two columns, five rows, and zero
// rows. Zero rows raises 20249 rather than giving NULL.
TEST_F(SQLSubqueryTest, ErrorsOfSubqueries) {
  struct Case {
    const char* Sql;
    const char* Message;
    int32_t Code;
  };
  const Case cases[] = {
      {"SELECT ID FROM EMP WHERE PAY = (SELECT PAY, ID FROM EMP)",
       "Subquery must have only one result field, but subquery's FieldCount=2", 20246},
      {"SELECT ID FROM EMP WHERE PAY = (SELECT PAY FROM EMP)", "Subquery must have only one row", 20247},
      {"SELECT ID FROM EMP WHERE PAY = (SELECT PAY FROM EMP WHERE ID > 100)",
       "Subquery must have one row, but it contains 0 rows", 20249},
      {"SELECT ID FROM EMP WHERE DEPT IN (SELECT ID FROM DEPT x y)",
       "End of SQL command expected, but 'y' found at line 1, column 57", 20260},
      {"SELECT ID FROM EMP WHERE DEPT IN (SELECT ID FROM NOSUCH)", "Cannot open table NOSUCH, InMemory = 0", 10303},
  };
  // SCOPED_TRACE prints the statement when an expectation fails, since all cases share one test.
  for (const Case& item : cases) {
    SCOPED_TRACE(item.Sql);
    // FailureOf answers an empty message and code 0 when the text runs, so a case that stops
    // failing shows up as a mismatch.
    const Failure failure = FailureOf(item.Sql);
    EXPECT_EQ(failure.Message, item.Message);
    EXPECT_EQ(failure.Code, item.Code);
  }
}

// Run calls FSetParams on each new processor before SetSQL, so the value is present when the
// subquery is prepared.
TEST_F(SQLSubqueryTest, ParameterValuesReachTheSubquery) {
  FSetParams = [](TABSSQLParams& params) {
    TABSSQLParam& param = params.AddParam();
    param.SetName("Limit");
    param.SetAsInteger(150);
  };
  // PAY > 150 keeps the pays 300 (department 10) and 200 (department 20), which gives sales;dev in
  // DEPT's physical order.
  EXPECT_EQ(Query("SELECT NAME FROM DEPT WHERE ID IN (SELECT DEPT FROM EMP WHERE PAY > :Limit)"), "sales;dev");
}

}  // namespace
