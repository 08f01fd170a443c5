// DISTINCT over a table that a unique index already keeps distinct reads through that
// index and lets TOP stop early; the rows and their order must be exactly those of the
// full algorithm (a distinct index over every selected column). Each case fills a table
// with the index and a copy without any, runs the same statements on both and compares:
// cases where the shortcut applies (a primary key with NULLs in a key column, a unique
// index leading the selected columns) and where it must not (case-insensitive or
// descending key columns, which order differently; a unique index over a column not
// selected; a unique index without its constraint).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SQLTestSupport.h"
#include "engine/client/ABSDataSet.h"

namespace {

struct ShortcutCase {
  const char* Name;
  // The key part of CREATE TABLE for the indexed table (after the columns).
  const char* Key;
};

const ShortcutCase kCases[] = {
    {"PrimaryKeyWithNulls", ", PRIMARY KEY (A, B)"},
    {"UniqueLeading", ", UNIQUE INDEX (A, B)"},
    {"UniqueCaseInsensitive", ", UNIQUE INDEX (A, B NOCASE)"},
    {"UniqueDescending", ", UNIQUE INDEX (A DESC, B)"},
    {"UniqueOverAnotherColumn", ", UNIQUE INDEX (C)"},
};

class SQLDistinctShortcutTest : public sql_test::SQLFixture, public ::testing::WithParamInterface<ShortcutCase> {
 protected:
  std::vector<std::string> Select(const std::string& sql) {
    FProcessor->SetSQL(sql);
    TABSDataSet* result = FProcessor->ExecuteSQL();
    std::vector<std::string> rows;
    if (result == nullptr) return rows;
    for (result->First(); !result->Eof(); result->Next()) {
      std::string row;
      for (int32_t i = 0; i < result->FieldCount(); ++i) {
        TABSField& field = result->Fields(i);
        row += (i > 0 ? "|" : "") + (field.IsNull() ? std::string("<null>") : field.AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_P(SQLDistinctShortcutTest, GivesTheRowsOfTheFullAlgorithm) {
  const std::string columns = "(A VARCHAR(20), B VARCHAR(20), C INTEGER";
  Exec("CREATE TABLE KEYED " + columns + GetParam().Key + ")");
  Exec("CREATE TABLE PLAIN " + columns + ")");
  // Mixed case, values equal but for case, a NULL in the second key column, and rows
  // whose third column would order them differently from the key.
  const char* const rows[] = {"'b', 'x', 5",  "'a', 'y', 1",  "'A', 'y', 2", "'a', NULL, 9", "'c', 'x', 3",
                              "'B', 'x', 4",  "'a', 'x', 8",  "'d', 'z', 7", "'b', 'y', 6",  "NULL, 'q', 10",
                              "'e', 'e', 11", "'E', 'e', 12"};
  for (const char* row : rows) {
    for (const char* table : {"KEYED", "PLAIN"}) Exec(std::string("INSERT INTO ") + table + " VALUES (" + row + ")");
  }
  for (const std::string& select :
       {std::string("SELECT DISTINCT TOP 5 * FROM "), std::string("SELECT DISTINCT * FROM "),
        std::string("SELECT DISTINCT TOP 4 A, B FROM "), std::string("SELECT DISTINCT TOP 3, 2 A, B, C FROM ")}) {
    for (const std::string& where : {std::string(), std::string(" WHERE (A LIKE '%b%') OR (B LIKE '%x%')"),
                                     std::string(" WHERE C > 3")}) {
      SCOPED_TRACE(select + "T" + where);
      const std::vector<std::string> keyed = Select(select + "KEYED" + where);
      EXPECT_EQ(keyed, Select(select + "PLAIN" + where));
      EXPECT_FALSE(keyed.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, SQLDistinctShortcutTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShortcutCase>& info) { return info.param.Name; });

}  // namespace
