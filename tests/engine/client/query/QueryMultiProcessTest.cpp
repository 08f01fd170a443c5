// SQL of two processes on one multi-user file: a worker program inserts, updates and
// deletes its own rows through statements while this process reads the table with the
// browser's filtered DISTINCT TOP query and deletes rows of its own one statement at a
// time. Afterwards the table holds exactly the worker's rows and this process's rows
// that it did not delete, none twice, and the maintenance tool finds the file sound.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

constexpr int32_t kOwnRows = 150;

std::string MaintenanceToolPath() { return std::string(DOZO_TEST_BIN_DIR) + "/../../src/tools/dozo-dbtool"; }

TEST(QueryMultiProcessTest, AWriterAndAFilteringDeleterLoseAndDuplicateNothing) {
  testing_support::TempDir dir;
  const std::string file = dir.File("shared.abs");
  TABSDatabase database;
  database.SetDatabaseName("QueryMultiProcessDB");
  database.SetDatabaseFileName(file);
  database.SetMultiUser(true);
  database.SetSilentMode(true);
  database.CreateDatabase();
  database.Open();
  TABSQuery query;
  query.SetDatabaseName("QueryMultiProcessDB");
  query.SetSQLText("CREATE TABLE W (K VARCHAR(40), HITS INTEGER, PRIMARY KEY (K))");
  query.ExecSQL();
  std::map<std::string, int32_t> own;
  query.SetSQLText("INSERT INTO W (K, HITS) VALUES (:K, 7)");
  for (int32_t i = 0; i < kOwnRows; ++i) {
    own["r" + std::to_string(i)] = 7;
    query.Params().ParamByName("K").SetAsString("r" + std::to_string(i));
    query.ExecSQL();
  }

  testing_support::ChildProcess worker(testing_support::HelperPath("QueryWorker"), {file, "600", "5"});
  std::string line;
  ASSERT_TRUE(worker.ReadLine(line));
  ASSERT_EQ(line, "started");

  // While it works: the view query sees only rows of the filter, and each own row goes
  // with exactly one row affected.
  TABSQuery view;
  view.SetDatabaseName("QueryMultiProcessDB");
  view.SetSQLText("SELECT DISTINCT TOP 51 * FROM W WHERE (K LIKE :Pattern)");
  TABSQuery remove;
  remove.SetDatabaseName("QueryMultiProcessDB");
  remove.SetSQLText("DELETE FROM W WHERE (K = :K)");
  for (int32_t i = 0; i < kOwnRows; i += 2) {
    view.Params().ParamByName("Pattern").SetAsString(i % 4 == 0 ? "w%" : "r%");
    view.Open();
    for (view.First(); !view.Eof(); view.Next()) {
      ASSERT_EQ(view.FieldByName("K").AsString().substr(0, 1), i % 4 == 0 ? "w" : "r");
    }
    view.Close();
    const std::string key = "r" + std::to_string(i);
    remove.Params().ParamByName("K").SetAsString(key);
    remove.ExecSQL();
    ASSERT_EQ(remove.RowsAffected(), 1) << key;
    own.erase(key);
  }

  std::map<std::string, int32_t> expected = own;
  bool done = false;
  while (worker.ReadLine(line, 120000)) {
    if (line == "done") {
      done = true;
      break;
    }
    std::istringstream row(line);
    std::string verb, key;
    int32_t hits = 0;
    row >> verb >> key >> hits;
    ASSERT_EQ(verb, "row") << line;
    expected[key] = hits;
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(worker.Wait(), 0);

  query.SetSQLText("SELECT K, HITS FROM W");
  query.Open();
  std::map<std::string, int32_t> found;
  for (query.First(); !query.Eof(); query.Next()) {
    const std::string key = query.FieldByName("K").AsString();
    EXPECT_TRUE(found.emplace(key, query.FieldByName("HITS").AsInteger()).second) << "duplicate " << key;
  }
  query.Close();
  EXPECT_EQ(found, expected);
  database.Close();

  testing_support::ChildProcess check(MaintenanceToolPath(), {"check", file});
  std::string report;
  for (std::string text; check.ReadLine(text);) report += text + "\n";
  EXPECT_EQ(check.Wait(), 0) << report;
}

}  // namespace
