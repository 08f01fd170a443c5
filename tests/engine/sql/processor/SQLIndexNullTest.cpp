// Conditions answered through an index give the rows the expression gives: the index
// keeps NULL keys before every value, so a range open on one side reaches records whose
// column is NULL, which a comparison with a number rejects (a comparison with NULL
// itself, or with a text, treats NULL as a value below every other and equal to NULL).
// The same conditions on a column without an index give the same rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SQLTestSupport.h"
#include "engine/client/ABSDataSet.h"

namespace {

class SQLIndexNullTest : public sql_test::SQLFixture {
 protected:
  std::vector<std::string> Column(const std::string& sql) {
    FProcessor->SetSQL(sql);
    TABSDataSet* result = FProcessor->ExecuteSQL();
    std::vector<std::string> values;
    for (result->First(); !result->Eof(); result->Next())
      values.push_back(result->Fields(0).IsNull() ? "<null>" : result->Fields(0).AsString());
    return values;
  }
};

TEST_F(SQLIndexNullTest, IndexedAndPlainColumnsGiveTheSameRows) {
  Exec("CREATE TABLE T (ID INTEGER, DEPT INTEGER, COPY INTEGER, INDEX BY_DEPT (DEPT))");
  const char* const rows[] = {"1, 10, 10", "2, NULL, NULL", "3, 20, 20", "4, NULL, NULL", "5, 40, 40"};
  for (const char* row : rows) Exec(std::string("INSERT INTO T VALUES (") + row + ")");
  const struct {
    const char* Where;
    std::vector<std::string> Ids;
  } cases[] = {
      {"< 30", {"1", "3"}},      {"<= 20", {"1", "3"}}, {"> 10", {"3", "5"}},
      {"= 20", {"3"}},           {"= NULL", {"2", "4"}}, {">= NULL", {"1", "2", "3", "4", "5"}},
      {"< NULL", {}},            {"> 0", {"1", "3", "5"}},
  };
  for (const auto& c : cases) {
    for (const char* column : {"DEPT", "COPY"}) {
      SCOPED_TRACE(std::string(column) + " " + c.Where);
      EXPECT_EQ(Column(std::string("SELECT ID FROM T WHERE ") + column + " " + c.Where + " ORDER BY ID"), c.Ids);
    }
  }
  EXPECT_EQ(Column("SELECT DEPT FROM T WHERE DEPT < 30 GROUP BY DEPT"), (std::vector<std::string>{"10", "20"}));
}

}  // namespace
