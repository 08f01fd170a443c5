// Repairing a database file: a file left in the middle of a commit by a writer process
// that was killed there is repaired silently on connecting (OnNeedRepair), keeps every
// committed row with its BLOB value, and passes the maintenance tool's check; a healthy
// file with several tables comes out of a repair with the same rows and working indexes,
// the progress rising to 100; and every way a repair can fail (aborted, a handler that
// raises, no room for the new file, the file in use) leaves the original file byte for
// byte as it was and no new file behind.
#include "engine/client/ABSDatabaseRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ABSDatabaseTestSupport.h"
#include "engine/client/ABSDatabase.h"
#include "engine/storage/file/ABSDatabaseHeader.h"
#include "engine/storage/support/DiskTableTestSupport.h"
#include "platform/File.h"
#include "support/ChildProcess.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

using database_test::MessageOf;
using database_test::Name;
using disk_table_test::Row;
using disk_table_test::RowData;

// Offset of the header byte that holds the file state. The tests read 1 there for a file left
// inside a commit, and expect 2 once a repair has run and the file is closed.
constexpr size_t kFileStateAt = 42;

// Reads the whole file into bytes, so a test can look at one header byte or compare the file
// before and after a repair byte for byte.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Built with the tests: <build>/tests/bin holds the helpers, <build>/src/tools the tool.
std::string MaintenanceToolPath() { return std::string(DOZO_TEST_BIN_DIR) + "/../../src/tools/dozo-dbtool"; }

// The maintenance tool's check of the file: its exit status and report.
std::pair<int, std::string> Check(const std::string& path) {
  // Runs the tool as a child process. Every output line is collected until ReadLine stops, and
  // only then does Wait give the exit status.
  testing_support::ChildProcess check(MaintenanceToolPath(), {"check", path});
  std::string report;
  for (std::string line; check.ReadLine(line);) report += line + "\n";
  return {check.Wait(), report};
}

// Each test gets its own temporary directory holding a freshly created file that already contains
// table T.
class DatabaseRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is created first; a test connection is then opened on it only to add table T.
    TABSDiskDatabaseData(disk_table_test::Settings(Path())).CreateDatabase();
    disk_table_test::TestDatabase database(Path(), false);
    disk_table_test::CreateTable(database);
  }

  // Every call gives the same path inside FDir, so helper connections, components and the tool all
  // name one file.
  std::string Path() const { return FDir.File("db.abs"); }

  // Rows of table `name` (table T's layout) read straight from the file.
  std::vector<Row> Rows(const std::string& name = "T") {
    disk_table_test::TestDatabase database(Path(), false);
    disk_table_test::TestCursor cursor(database, name);
    // The table's integrity is checked before its rows are read, so a damaged table shows up here
    // and not as a wrong row list.
    cursor.Table.CheckIntegrity(0);
    return cursor.ReadAll();
  }

  // Adds rows H1..Hcount with BLOB values to table `name`, made when missing.
  void Fill(int32_t count, const std::string& name = "T") {
    disk_table_test::TestDatabase database(Path(), false);
    // Table T already exists from SetUp, so only other names are created here.
    if (name != "T") disk_table_test::CreateTable(database, name);
    disk_table_test::TestCursor cursor(database, name);
    for (int32_t key = 1; key <= count; ++key) {
      // Every third key gets no BLOB: for example key 3 and key 6 get nullopt, while key 1 gets
      // RowData(1). Of 301 rows this leaves 100 without a value.
      cursor.Insert("H" + std::to_string(key), key, key % 3 == 0 ? std::nullopt : std::optional(RowData(key)));
    }
  }

  testing_support::TempDir FDir;
};

TEST_F(DatabaseRepairTest, AFileAWriterLeftInsideACommitIsRepairedSilentlyWithItsRows) {
  {
    // The helper is driven one line at a time: each command is written and exactly one answer line
    // is read back before the next.
    testing_support::ChildProcess writer(testing_support::HelperPath("DiskTableHelper"), {});
    auto ask = [&](const std::string& command) {
      EXPECT_TRUE(writer.WriteLine(command));
      std::string answer;
      EXPECT_TRUE(writer.ReadLine(answer));
      return answer;
    };
    EXPECT_EQ(ask("open " + Path() + " hang"), "opened 0 0");
    // Rows with IDs 1 to 3 are checked after the repair, so this insert's rows are the committed
    // data the repair must keep.
    EXPECT_EQ(ask("insert 3"), "inserted 1 3");
    EXPECT_EQ(ask("arm"), "armed");
    // After "arm", the next insert answers "hanging". The helper has stopped inside that commit,
    // and the file stays in that state.
    EXPECT_EQ(ask("insert 1"), "hanging");
    // SIGKILL cannot be caught, so the writer never finishes the commit or closes the file. Wait
    // reaps it before the file is read.
    writer.Kill(SIGKILL);
    writer.Wait();
  }
  // The state byte must be 1 before the rest means anything; ASSERT stops the test otherwise.
  ASSERT_EQ(ReadAll(Path())[kFileStateAt], 1);

  TABSDatabase database;
  Name(database, Path());
  database.SetSilentMode(true);
  database.SetMultiUser(true);
  int32_t asked = 0;
  // Silent mode does not skip the handler: OnNeedRepair is asked exactly once, and DoRepair = true
  // makes Open repair the file before connecting.
  database.OnNeedRepair = [&](TABSDatabase&, bool& DoRepair) {
    ++asked;
    DoRepair = true;
  };
  database.Open();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(database.Handle()->NeedsRepair());
  EXPECT_TRUE(database.TableExists("T"));
  database.Close();

  // Byte 2 and the absence of a .tmp file show that the repaired copy replaced the original and
  // nothing was left behind.
  EXPECT_EQ(ReadAll(Path())[kFileStateAt], 2);
  EXPECT_FALSE(platform::FileExists(Path() + ".tmp"));
  const std::vector<Row> rows = Rows();
  // Only the three rows committed before the kill are required, hence at least 3; the row of the
  // interrupted insert is not checked either way.
  ASSERT_GE(rows.size(), 3u);
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.ID == id; });
    ASSERT_NE(found, rows.end());
    EXPECT_EQ(found->Name, "H" + std::to_string(id));
    EXPECT_EQ(found->Data, RowData(id));
  }
  const auto [status, report] = Check(Path());
  EXPECT_EQ(status, 0) << report;
  // rfind with position 0 returns 0 only when the report starts with OK.
  EXPECT_EQ(report.rfind("OK", 0), 0u) << report;
}

TEST_F(DatabaseRepairTest, ARepairKeepsEveryTableAndReportsItsProgress) {
  // With 301 rows filled and row 301 then deleted, the ID counter stands at 301 while the last row
  // has ID 300. After the repair, the next insert must get 302, so the counter cannot have been
  // recomputed from the rows.
  Fill(301);
  {
    // The counter stands past the last record.
    disk_table_test::TestDatabase database(Path(), false);
    disk_table_test::TestCursor cursor(database);
    for (const auto& [recordID, row] : cursor.ReadAllWithIDs()) {
      if (row.ID == 301) {
        ASSERT_TRUE(cursor.Delete(recordID));
      }
    }
  }
  Fill(40, "Second");
  // Snapshots of both tables taken before the repair; the repaired file must give the same rows in
  // the same order.
  const std::vector<Row> before = Rows();
  const std::vector<Row> secondBefore = Rows("Second");

  TABSDatabase database;
  Name(database, Path());
  std::vector<std::string> events;
  std::vector<int32_t> percents;
  database.BeforeRepair = [&](TABSDatabase&) { events.push_back("before"); };
  database.AfterRepair = [&](TABSDatabase&) { events.push_back("after"); };
  // Continue arrives true and is left so, letting the repair run to its end while every percentage
  // is recorded.
  database.OnRepairProgress = [&](TABSDatabase&, int32_t PercentDone, bool& Continue) {
    EXPECT_TRUE(Continue);
    percents.push_back(PercentDone);
  };
  std::string error;
  ASSERT_TRUE(database.RepairDatabase(error)) << error;
  EXPECT_EQ(error, "");
  // A successful repair leaves the component disconnected, with no Open or Close needed around it.
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  // Together with the sort check, a maximum below 100 over all but the last entry means 100 is
  // reported only once, as the final value.
  EXPECT_LT(*std::max_element(percents.begin(), percents.end() - 1), 100);

  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Rows("Second"), secondBefore);
  EXPECT_FALSE(platform::FileExists(Path() + ".tmp"));
  // The copy's counters and unique index go on where the old ones stood.
  disk_table_test::TestDatabase reopened(Path(), false);
  disk_table_test::TestCursor cursor(reopened);
  // ID 0 lets the table assign the ID; the copy's counter gives 302, as the deletion above set up.
  cursor.Insert("New", 0, std::nullopt);
  EXPECT_EQ(cursor.ToRow(cursor.ReadRecord(cursor.State.RecordID)).ID, 302);
  // H1 is already in the table, so the copied unique index must reject the insert with a nonzero
  // code.
  EXPECT_NE(CodeOf([&] { cursor.Insert("H1", 0, std::nullopt); }), 0);
}

TEST_F(DatabaseRepairTest, AFailedRepairLeavesTheOriginalFileAsItWas) {
  Fill(50);
  struct Case {
    const char* Name;
    std::function<void(TABSDatabase&)> Prepare;
    // Empty: any text.
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"aborted by the progress",
       [](TABSDatabase& database) {
         database.OnRepairProgress = [](TABSDatabase&, int32_t PercentDone, bool& Continue) {
           // Continue stays true below 40. The first report at 40 or more turns it false and
           // aborts the repair, which reports "Unknown error".
           Continue = PercentDone < 40;
         };
       },
       "Unknown error"},
      {"a handler that raises",
       [](TABSDatabase& database) {
         database.OnRepairProgress = [](TABSDatabase&, int32_t PercentDone, bool&) {
           // An exception from the handler does not escape RepairDatabase. It comes back as the
           // error text, wrapped with the table being copied.
           if (PercentDone >= 50) throw EDatabaseError("disk full");
         };
       },
       "Problem occured while copying table 'T': 'disk full' - Native error: 20199"},
      {"no room for the new file",
       [this](TABSDatabase&) { std::filesystem::create_directory(Path() + ".tmp"); }, ""},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.Name);
    // The original is read afresh for each case, after the previous case's clean-up.
    const std::vector<uint8_t> original = ReadAll(Path());
    TABSDatabase database;
    Name(database, Path());
    item.Prepare(database);
    std::string error;
    EXPECT_FALSE(database.RepairDatabase(error));
    if (item.Error.empty()) {
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_EQ(error, item.Error);
    }
    EXPECT_FALSE(database.Connected());
    EXPECT_TRUE(ReadAll(Path()) == original);
    std::filesystem::remove(Path() + ".tmp");
  }
  // After three failed repairs, all 50 rows are still readable.
  EXPECT_EQ(Rows().size(), 50u);
}

TEST_F(DatabaseRepairTest, AFileInUseIsNotRepaired) {
  TABSDatabase user;
  Name(user, Path(), "User");
  // The open User connection keeps the file in use, so another component's repair returns false
  // with the in-use message and creates no .tmp file.
  user.Open();
  TABSDatabase database;
  Name(database, Path());
  std::string error;
  EXPECT_FALSE(database.RepairDatabase(error));
  EXPECT_EQ(error, "Error - database file " + Path() + " is in use.");
  EXPECT_FALSE(platform::FileExists(Path() + ".tmp"));
  EXPECT_TRUE(user.TableExists("T"));
  // On a connected component, RepairDatabase raises instead of returning false.
  EXPECT_EQ(MessageOf([&] { user.RepairDatabase(error); }), "Cannot perform this operation on an open database");
}

TEST_F(DatabaseRepairTest, TheWaitDialogShowsARepairOfANonSilentComponent) {
  Fill(10);
  std::vector<std::string> calls;
  TABSDatabaseDialogs dialogs;
  dialogs.StartWait = [&](const std::string& message) { calls.push_back("start " + message); };
  dialogs.WaitProgress = [&](int32_t percentDone) {
    // Consecutive progress calls collapse into a single "progress" entry. Returning true for every
    // non-negative percent keeps the repair going.
    if (calls.back().rfind("progress", 0) != 0) calls.push_back("progress");
    return percentDone >= 0;
  };
  dialogs.FinishWait = [&] { calls.push_back("finish"); };
  database_test::ScopedDialogs installed(dialogs);
  TABSDatabase database;
  Name(database, Path());
  std::string error;
  database.SetSilentMode(true);
  ASSERT_TRUE(database.RepairDatabase(error)) << error;
  // A silent repair calls none of the wait dialog hooks.
  EXPECT_TRUE(calls.empty());
  database.SetSilentMode(false);
  ASSERT_TRUE(database.RepairDatabase(error)) << error;
  EXPECT_EQ(calls, (std::vector<std::string>{"start Repairing Database...", "progress", "finish"}));
}

}  // namespace
