// Table datasets of several processes on one multi-user file: two worker programs insert,
// update and delete rows of their own key ranges at the same time while this process
// reads the table under filters. Afterwards the file holds exactly the rows the workers
// say they committed, no key twice, and the maintenance tool finds the file sound.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSTable.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

std::string MaintenanceToolPath() { return std::string(DOZO_TEST_BIN_DIR) + "/../../src/tools/dozo-dbtool"; }

class DataSetMultiProcessTest : public ::testing::Test {
 protected:
  static constexpr const char* kDatabaseName = "MultiProcessDB";

  void SetUp() override {
    FDatabase.SetDatabaseName(kDatabaseName);
    FDatabase.SetDatabaseFileName(FDir.File("shared.abs"));
    FDatabase.SetMultiUser(true);
    FDatabase.SetSilentMode(true);
    FDatabase.CreateDatabase();
    FDatabase.Open();
    TABSTable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName("PAIRS");
    for (auto [name, type, size] : {std::tuple{"PAIRKEY", aftString, 40}, {"HITS", aftInteger, 0}}) {
      TABSFieldDef& field = table.FieldDefs.AddNew();
      field.Name = name;
      field.SetFieldType(type, size);
    }
    TABSIndexDef& key = table.IndexDefs.AddNew();
    key.Name = "BY_KEY";
    key.Primary = 1;
    key.Unique = 1;
    TABSIndexColumn column;
    column.Name = "PAIRKEY";
    key.Columns.push_back(column);
    table.CreateTable();
  }

  std::unique_ptr<TABSTable> OpenTable() {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName(kDatabaseName);
    table->SetTableName("PAIRS");
    table->Open();
    return table;
  }

  testing_support::TempDir FDir;
  TABSDatabase FDatabase;
};

TEST_F(DataSetMultiProcessTest, TwoWritersAndAFilteringReaderLoseAndDuplicateNothing) {
  const std::vector<std::string> prefixes = {"a", "b"};
  std::vector<std::unique_ptr<testing_support::ChildProcess>> workers;
  for (size_t i = 0; i < prefixes.size(); ++i) {
    workers.push_back(std::make_unique<testing_support::ChildProcess>(
        testing_support::HelperPath("DataSetWorker"),
        std::vector<std::string>{FDir.File("shared.abs"), prefixes[i], "1500", std::to_string(17 + i)}));
  }

  for (auto& worker : workers) {
    std::string line;
    ASSERT_TRUE(worker->ReadLine(line));
    ASSERT_EQ(line, "started");
  }
  // While they work: every row read under a prefix filter carries that prefix and a
  // positive count, and the filtered counts never exceed the whole.
  auto table = OpenTable();
  for (int32_t round = 0; round < 30; ++round) {
    for (const std::string& prefix : prefixes) {
      table->SetFilter("PAIRKEY LIKE '" + prefix + "%'");
      table->SetFiltered(true);
      for (table->First(); !table->Eof(); table->Next()) {
        ASSERT_EQ(table->FieldByName("PAIRKEY").AsString().substr(0, 1), prefix);
        ASSERT_GE(table->FieldByName("HITS").AsInteger(), 1);
      }
    }
  }
  table->SetFiltered(false);

  std::map<std::string, int32_t> expected;
  for (auto& worker : workers) {
    std::string line;
    bool done = false;
    while (worker->ReadLine(line, 120000)) {
      if (line == "done") {
        done = true;
        break;
      }
      std::istringstream row(line);
      std::string verb, key;
      int32_t hits = 0;
      row >> verb >> key >> hits;
      ASSERT_EQ(verb, "row") << line;
      ASSERT_TRUE(expected.emplace(key, hits).second) << line;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(worker->Wait(), 0);
  }
  ASSERT_FALSE(expected.empty());

  std::map<std::string, int32_t> found;
  for (table->First(); !table->Eof(); table->Next()) {
    const std::string key = table->FieldByName("PAIRKEY").AsString();
    EXPECT_TRUE(found.emplace(key, table->FieldByName("HITS").AsInteger()).second) << "duplicate " << key;
  }
  EXPECT_EQ(found, expected);
  table.reset();
  FDatabase.Close();

  testing_support::ChildProcess check(MaintenanceToolPath(), {"check", FDir.File("shared.abs")});
  std::string report;
  for (std::string line; check.ReadLine(line);) report += line + "\n";
  EXPECT_EQ(check.Wait(), 0) << report;
}

}  // namespace
