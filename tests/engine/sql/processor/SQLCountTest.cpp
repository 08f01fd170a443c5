// A group of bare COUNT(*)s is answered from the input's row count instead of its rows;
// every such count must equal the number of rows the same FROM and WHERE give, whatever
// stands below it (a table, a filtered table, an index range, a DISTINCT or grouped
// derived table, a join), and HAVING must still decide whether the row exists.
#include <gtest/gtest.h>

#include <string>

#include "SQLTestSupport.h"
#include "engine/client/ABSDataSet.h"

namespace {

class SQLCountTest : public sql_test::SQLFixture {
 protected:
  // The rows of a statement, counted by reading them.
  int64_t RowsOf(const std::string& sql) {
    FProcessor->SetSQL(sql);
    TABSDataSet* result = FProcessor->ExecuteSQL();
    int64_t rows = 0;
    for (result->First(); !result->Eof(); result->Next()) ++rows;
    return rows;
  }

  // The single value of a statement's single row; -1 when it has no row.
  int64_t ValueOf(const std::string& sql) {
    FProcessor->SetSQL(sql);
    TABSDataSet* result = FProcessor->ExecuteSQL();
    result->First();
    return result->Eof() ? -1 : result->Fields(0).AsLargeInt();
  }
};

TEST_F(SQLCountTest, CountsEqualTheRowsOfTheSameSource) {
  Exec("CREATE TABLE T (ID INTEGER, GRP VARCHAR(5), INDEX BY_ID (ID))");
  Exec("CREATE TABLE G (GRP VARCHAR(5))");
  for (int32_t id = 1; id <= 40; ++id) {
    Exec("INSERT INTO T VALUES (" + std::to_string(id) + ", '" + (id % 3 == 0 ? "a" : id % 3 == 1 ? "b" : "C") +
         "')");
  }
  Exec("INSERT INTO G VALUES ('a'); INSERT INTO G VALUES ('C')");
  const char* const sources[] = {"T",
                                 "T WHERE ID > 30",
                                 "T WHERE GRP LIKE 'a%'",
                                 "T WHERE ID < 0",
                                 "(SELECT DISTINCT GRP FROM T) D",
                                 "(SELECT GRP FROM T GROUP BY GRP) D",
                                 "T, G WHERE T.GRP = G.GRP AND T.ID > 10"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const int64_t rows = RowsOf(std::string("SELECT * FROM ") + source);
    EXPECT_EQ(ValueOf(std::string("SELECT COUNT(*) FROM ") + source), rows);
    EXPECT_EQ(ValueOf(std::string("SELECT COUNT(*) AS N FROM ") + source + " HAVING COUNT(*) > 3"),
              rows > 3 ? rows : -1);
  }
  Exec("DELETE FROM T");
  EXPECT_EQ(ValueOf("SELECT COUNT(*) FROM T"), 0);
}

}  // namespace
