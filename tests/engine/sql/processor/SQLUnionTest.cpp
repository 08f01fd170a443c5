// Query expressions through the SQL processor: UNION, EXCEPT / MINUS and INTERSECT with
// ALL and CORRESPONDING, their nesting and precedence, which ORDER BY orders what, and
// the rules a combined query keeps (no INTO in its blocks, nothing after its end).
#include <gtest/gtest.h>

#include <string>

#include "SelectTestSupport.h"
#include "engine/sql/processor/ABSSQLUnion.h"

namespace {

using select_test::Failure;
using select_test::SelectFixture;

// A holds a duplicate (2,b) in unsorted order. B lists V before K, so pairing by position differs
// from pairing by name.
class SQLUnionTest : public SelectFixture {
 protected:
  void SetUp() override {
    SelectFixture::SetUp();
    // A's physical order is 3,1,2,2.
    MakeTable("A", {{"K", aftInteger}, {"V", aftString, 10}}, {{"3", "c"}, {"1", "a"}, {"2", "b"}, {"2", "b"}});
    MakeTable("B", {{"V", aftString, 10}, {"K", aftInteger}}, {{"b", "2"}, {"d", "4"}, {"d", "4"}});
  }
};

struct SetCase {
  const char* Name;
  const char* Sql;
  const char* Rows;
};

// For UnionAllKeepsEveryRowInInputOrder, the ORDER BY belongs to the last block, so A gives
// 3;1;2;2 and B gives 2;4;4. For Except, {3,1,2,2} minus {2,4} leaves 1;3. IntersectBindsTighter
// is {1} ∪ ({3,1,2} ∩ {2,4}) = 1;2, while ParenthesesRegroup is ({1} ∪ {1,2,3}) ∩ {2,4} = 2. After
// a parenthesised last block, ORDER BY sorts the whole result.
const SetCase kSetCases[] = {
    {"UnionRemovesDuplicatesAndSorts", "SELECT K FROM A UNION SELECT K FROM B", "1;2;3;4"},
    {"UnionAllKeepsEveryRowInInputOrder", "SELECT K FROM A UNION ALL SELECT K FROM B ORDER BY K", "3;1;2;2;2;4;4"},
    {"Except", "SELECT K FROM A EXCEPT SELECT K FROM B", "1;3"},
    {"MinusIsExcept", "SELECT K FROM A MINUS SELECT K FROM B", "1;3"},
    {"Intersect", "SELECT K, V FROM A INTERSECT SELECT K, V FROM B", "2|b"},
    {"IntersectAllKeepsDuplicates", "SELECT K FROM A INTERSECT ALL SELECT K FROM A WHERE K = 2", "2;2"},
    {"CorrespondingPairsByName", "SELECT * FROM A UNION CORRESPONDING SELECT * FROM B", "1|a;2|b;3|c;4|d"},
    {"CorrespondingByList", "SELECT * FROM A UNION CORRESPONDING BY (V) SELECT * FROM B", "a;b;c;d"},
    {"IntersectBindsTighter", "SELECT K FROM A WHERE K = 1 UNION SELECT K FROM A INTERSECT SELECT K FROM B", "1;2"},
    {"ParenthesesRegroup", "(SELECT K FROM A WHERE K = 1 UNION SELECT K FROM A) INTERSECT SELECT K FROM B", "2"},
    {"OrderByOfTheWholeAfterParentheses", "SELECT K FROM A UNION (SELECT K FROM B) ORDER BY K DESC", "4;3;2;1"},
    {"OrderByNumberOfTheWhole", "(SELECT K, V FROM A) UNION (SELECT K, V FROM B) ORDER BY 2 DESC", "4|d;3|c;2|b;1|a"},
    {"SingleParenthesisedSelect", "(SELECT V FROM A WHERE K > 1) ORDER BY V DESC", "c;b;b"},
};

// Adds the parameter interface, so each kSetCases entry runs against fresh copies of A and B.
class SQLUnionSetTest : public SQLUnionTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SQLUnionSetTest, Rows) { EXPECT_EQ(Query(GetParam().Sql), GetParam().Rows); }

// gtest uses Name as the test name, so every Name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Operators, SQLUnionSetTest, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.Name; });

// The second block's column K is renamed to the first block's FIRST_K.
TEST_F(SQLUnionTest, ResultColumnsTakeTheFirstBlocksNames) {
  EXPECT_EQ(Columns("SELECT K AS FIRST_K FROM A UNION SELECT K FROM B"), "FIRST_K");
}

// B's K descending is 4,4,2, so TOP 1 takes 4. Combined with the 1 from A, the UNION gives 1;4.
TEST_F(SQLUnionTest, OrderByAfterTheLastBlockOrdersThatBlockOnly) {
  // The block's own ORDER BY decides which rows TOP takes; the UNION then sorts.
  EXPECT_EQ(Query("SELECT K FROM A WHERE K = 1 UNION SELECT TOP 1 K FROM B ORDER BY K DESC"), "1;4");
}

TEST_F(SQLUnionTest, ErrorsOfCombinedQueries) {
  struct Case {
    const char* Sql;
    const char* Message;
    int32_t Code;
  };
  // INTO is rejected in either block with the same code. CORRESPONDING BY requires a parenthesised
  // list, and a stray token after a combined or parenthesised query is reported at its column.
  const Case cases[] = {
      {"SELECT K INTO X FROM A UNION SELECT K FROM B",
       "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) "
       "instead",
       20272},
      {"SELECT K FROM A UNION SELECT K INTO X FROM B",
       "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) "
       "instead",
       20272},
      {"SELECT K FROM A UNION 5", "Token 'SELECT' expected, but '5' found at line 1, column 23", 30194},
      {"SELECT K FROM A UNION", "Unexpected end of SQL command found at line 1, column 17", 30161},
      {"SELECT K FROM A UNION CORRESPONDING BY K SELECT K FROM B",
       "Token '(' expected, but 'K' found at line 1, column 40", 30193},
      {"(SELECT K FROM A) x", "End of SQL command expected, but 'x' found at line 1, column 19", 20260},
      {"(SELECT K FROM A UNION SELECT K FROM B x y)", "Token ')' expected, but 'y' found at line 1, column 42", 30194},
  };
  // SCOPED_TRACE names the statement of the failing case, since all cases share one test.
  for (const Case& item : cases) {
    SCOPED_TRACE(item.Sql);
    const Failure failure = FailureOf(item.Sql);
    EXPECT_EQ(failure.Message, item.Message);
    EXPECT_EQ(failure.Code, item.Code);
  }
}

// Follows the form the INTO error suggests: the union becomes derived table u, and its rows are
// stored in BOTH.
TEST_F(SQLUnionTest, IntoFromADerivedUnion) {
  // The result text is not checked. What this statement did is verified by reading BOTH back with
  // ORDER BY.
  Query("SELECT * INTO BOTH FROM (SELECT K FROM A UNION SELECT K FROM B) u");
  EXPECT_EQ(Query("SELECT K FROM BOTH ORDER BY K"), "1;2;3;4");
}

}  // namespace
