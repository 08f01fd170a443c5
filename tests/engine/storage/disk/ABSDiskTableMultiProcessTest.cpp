// Disk tables shared between real processes: a helper process inserts, updates and
// deletes rows of table T while this process counts and reads them, and each sees the
// record counts, BLOB values and auto-increment counters the other committed; a helper
// killed inside a commit leaves the file marked for repair, and one killed between
// commits loses nothing it committed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/file/ABSDatabaseHeader.h"
#include "engine/storage/support/DiskTableTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using disk_table_test::Row;
using disk_table_test::RowData;
using disk_table_test::TestCursor;
using disk_table_test::TestDatabase;
using testing_support::ChildProcess;

constexpr int32_t kChurnRounds = 150;

class Writer {
 public:
  Writer() : FProcess(testing_support::HelperPath("DiskTableHelper"), {}) {}
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  void Send(const std::string& command) { EXPECT_TRUE(FProcess.WriteLine(command)) << command; }
  std::string Answer() {
    std::string answer;
    EXPECT_TRUE(FProcess.ReadLine(answer)) << "no answer";
    return answer;
  }
  // The answer, if one has come within timeoutMs.
  bool TryAnswer(std::string& answer, int timeoutMs) { return FProcess.ReadLine(answer, timeoutMs); }
  void Kill() {
    FProcess.Kill(SIGKILL);
    FProcess.Wait();
  }

 private:
  ChildProcess FProcess;
};

// A row is whole: its BLOB value is the one its writer gave the row's name.
void ExpectWhole(const Row& row) {
  const char kind = row.Name.empty() ? '?' : row.Name[0];
  const int32_t key = kind == '?' ? 0 : std::stoi(row.Name.substr(1));
  if (kind == 'H') {
    EXPECT_EQ(row.Data, RowData(key)) << row.Name;
  } else if (kind == 'U') {
    EXPECT_EQ(key, row.ID);
    EXPECT_EQ(row.Data, RowData(-row.ID)) << row.Name;
  } else {
    EXPECT_EQ(kind, 'T') << row.Name;
    EXPECT_FALSE(row.Data.has_value());
  }
}

std::vector<int32_t> IdsOf(const std::vector<Row>& rows) {
  std::vector<int32_t> ids;
  for (const Row& row : rows) ids.push_back(row.ID);
  return ids;
}

std::vector<int32_t> ParseIds(const std::string& answer) {
  std::istringstream in(answer);
  std::string word;
  in >> word;
  std::vector<int32_t> ids;
  for (int32_t id = 0; in >> id;) ids.push_back(id);
  return ids;
}

// Built with the tests: <build>/tests/bin holds the helpers, <build>/src/tools the tool.
std::string MaintenanceToolPath() { return std::string(DOZO_TEST_BIN_DIR) + "/../../src/tools/dozo-dbtool"; }

class DiskTableMultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TABSDiskDatabaseData(disk_table_test::Settings(Path())).CreateDatabase();
    TestDatabase database(Path(), true);
    disk_table_test::CreateTable(database);
  }
  std::string Path() const { return FDir.File("db.abs"); }

  testing_support::TempDir FDir;
};

TEST_F(DiskTableMultiProcessTest, EachProcessSeesTheOthersCommittedRowsCountsAndCounters) {
  TestDatabase mine(Path(), true);
  TestCursor cursor(mine);
  Writer writer;
  EXPECT_EQ(writer.Ask("open " + Path()), "opened 1 0");

  EXPECT_EQ(writer.Ask("insert 5"), "inserted 1 5");
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), 5);
  std::vector<Row> rows = cursor.ReadAll();
  EXPECT_EQ(IdsOf(rows), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  for (const Row& row : rows) ExpectWhole(row);

  cursor.Insert("T1", 1, std::nullopt);
  EXPECT_EQ(cursor.ToRow(cursor.ReadRecord(cursor.State.RecordID)).ID, 6) << "the writer's counter was read";
  EXPECT_EQ(writer.Ask("insert 1"), "inserted 7 7") << "and this process's counter by the writer";

  EXPECT_EQ(writer.Ask("update 3"), "updated");
  EXPECT_EQ(writer.Ask("delete 1"), "deleted");
  EXPECT_EQ(writer.Ask("delete 2"), "deleted");
  rows = cursor.ReadAll();
  EXPECT_EQ(IdsOf(rows), (std::vector<int32_t>{3, 4, 5, 6, 7}));
  for (const Row& row : rows) ExpectWhole(row);
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), 5);

  for (const auto& [recordID, row] : cursor.ReadAllWithIDs()) {
    if (row.ID == 4) {
      ASSERT_TRUE(cursor.Delete(recordID));
    }
  }
  EXPECT_EQ(writer.Ask("count"), "count 4");
  EXPECT_EQ(writer.Ask("ids"), "ids 3 5 6 7");

  // The writer changes the table continuously while this process counts and reads.
  writer.Send("churn " + std::to_string(kChurnRounds));
  std::string answer;
  int32_t passes = 0;
  while (!writer.TryAnswer(answer, 1)) {
    const int64_t count = cursor.Table.GetRecordCountForCursor(cursor.State);
    EXPECT_GE(count, 4);
    EXPECT_LE(count, 4 + kChurnRounds + 2);
    for (const Row& row : cursor.ReadAll()) ExpectWhole(row);
    ++passes;
    if (HasFailure()) break;
  }
  if (answer.empty()) answer = writer.Answer();
  EXPECT_EQ(answer, "churned");
  EXPECT_GT(passes, 0);

  // Nothing lost, nothing twice: both processes read the same rows, as many as counted.
  rows = cursor.ReadAll();
  const std::vector<int32_t> ids = IdsOf(rows);
  EXPECT_EQ(ids, ParseIds(writer.Ask("ids")));
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(ids.size(), size_t(4 + kChurnRounds));
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), int64_t(ids.size()));
  EXPECT_EQ(writer.Ask("count"), "count " + std::to_string(ids.size()));
  for (const Row& row : rows) ExpectWhole(row);
  cursor.Table.CheckIntegrity(0);

  // The maintenance tool, a third process, finds the shared file consistent.
  testing_support::ChildProcess check(MaintenanceToolPath(), {"check", Path()});
  std::string report;
  for (std::string line; check.ReadLine(line);) report += line + "\n";
  EXPECT_EQ(check.Wait(), 0) << report;
  EXPECT_EQ(report.rfind("OK", 0), 0u) << report;
}

TEST_F(DiskTableMultiProcessTest, AWriterKilledInsideACommitLeavesTheFileMarkedForRepair) {
  {
    Writer writer;
    EXPECT_EQ(writer.Ask("open " + Path() + " hang"), "opened 0 0");
    EXPECT_EQ(writer.Ask("insert 3"), "inserted 1 3");
    EXPECT_EQ(writer.Ask("arm"), "armed");
    EXPECT_EQ(writer.Ask("insert 1"), "hanging");
    writer.Kill();
  }
  const std::vector<uint8_t> file = disk_test::ReadAll(Path());
  EXPECT_EQ(disk_test::LoadI32At(file, disk_test::kFileStateAt), kABSFileStateWriting);
  TestDatabase database(Path(), true);
  EXPECT_TRUE(database.Result.NeedsRepair);
}

TEST_F(DiskTableMultiProcessTest, AWriterKilledBetweenCommitsLosesNothingItCommitted) {
  {
    Writer writer;
    EXPECT_EQ(writer.Ask("open " + Path()), "opened 0 0");
    EXPECT_EQ(writer.Ask("insert 20"), "inserted 1 20");
    EXPECT_EQ(writer.Ask("update 7"), "updated");
    EXPECT_EQ(writer.Ask("delete 9"), "deleted");
    writer.Kill();
  }
  TestDatabase database(Path(), true);
  EXPECT_FALSE(database.Result.NeedsRepair);
  EXPECT_EQ(database.Session.SessionID(), 0) << "the killed writer's slot is free again";
  TestCursor cursor(database);
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), 19);
  const std::vector<Row> rows = cursor.ReadAll();
  ASSERT_EQ(rows.size(), 19u);
  for (const Row& row : rows) ExpectWhole(row);
  cursor.Insert("T2", 2, std::nullopt);
  EXPECT_EQ(cursor.ToRow(cursor.ReadRecord(cursor.State.RecordID)).ID, 21);
  cursor.Table.CheckIntegrity(0);
}

}  // namespace
