// A LIKE without wildcards finds its candidates through an index range of keys equal to
// its text and tests each; the rows must be those of the same LIKE on a column without an
// index, for case variants, texts with wildcards (which scan), a case-insensitive index,
// NULLs, and an equality on a later index column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SQLTestSupport.h"
#include "engine/client/ABSDataSet.h"

namespace {

class SQLLikeIndexTest : public sql_test::SQLFixture {
 protected:
  std::vector<std::string> Ids(const std::string& sql) {
    FProcessor->SetSQL(sql);
    TABSDataSet* result = FProcessor->ExecuteSQL();
    std::vector<std::string> ids;
    for (result->First(); !result->Eof(); result->Next()) ids.push_back(result->Fields(0).AsString());
    return ids;
  }
};

TEST_F(SQLLikeIndexTest, GivesTheRowsOfAScan) {
  Exec("CREATE TABLE T (ID INTEGER, A VARCHAR(20), B VARCHAR(20), PA VARCHAR(20), PB VARCHAR(20), "
       "INDEX BY_AB (A, B), INDEX BY_B_NOCASE (B NOCASE))");
  const char* const rows[] = {"1, 'x@y.com', 'me'", "2, 'X@Y.com', 'me'", "3, 'x@y.com', 'you'",
                              "4, 'x@y.co', 'me'",  "5, NULL, 'Me'",      "6, 'x_y', 'ME'",
                              "7, 'x%y', 'me '"};
  for (const char* row : rows) {
    // PA and PB repeat A and B without an index.
    const std::string values = row;
    Exec("INSERT INTO T VALUES (" + values + ", " + values.substr(values.find(',') + 1) + ")");
  }
  const char* const conditions[] = {"A LIKE 'x@y.com'",
                                    "A LIKE 'X@Y.com'",
                                    "A LIKE 'x@y.co'",
                                    "A LIKE 'x_y'",
                                    "A LIKE 'x%y'",
                                    "A LIKE ''",
                                    "A LIKE 'x@y.com' AND B LIKE 'me'",
                                    "A = 'x@y.com' AND B LIKE 'you'",
                                    "B LIKE 'me'",
                                    "B LIKE 'ME'",
                                    "(A LIKE 'x@y.com') OR (B LIKE 'Me')"};
  for (std::string condition : conditions) {
    SCOPED_TRACE(condition);
    const std::vector<std::string> indexed = Ids("SELECT ID FROM T WHERE " + condition + " ORDER BY ID");
    for (size_t at = condition.find("A "); at != std::string::npos; at = condition.find("A ", at + 2))
      condition.replace(at, 1, "PA");
    for (size_t at = condition.find("B "); at != std::string::npos; at = condition.find("B ", at + 2))
      condition.replace(at, 1, "PB");
    EXPECT_EQ(indexed, Ids("SELECT ID FROM T WHERE " + condition + " ORDER BY ID"));
  }
  EXPECT_EQ(Ids("SELECT ID FROM T WHERE A LIKE 'x@y.com' ORDER BY ID"), (std::vector<std::string>{"1", "3"}));
}

}  // namespace
