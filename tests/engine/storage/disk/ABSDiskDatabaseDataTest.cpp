// The database data object of a file: sessions connecting in multi-user and single-user
// mode, the mode fixed by the first session, the repair flag handed back, the last
// session closing the file, one object per file in the registry, the table list read
// afresh, the tables lock byte and a commit refused while another user reads a table the
// transaction edited.
#include "engine/storage/disk/ABSDiskDatabaseData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/table/ABSDatabaseDataRegistry.h"
#include "engine/storage/file/ABSDatabaseHeader.h"
#include "engine/storage/support/DiskTableTestSupport.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

using disk_table_test::TestCursor;
using disk_table_test::TestDatabase;

class DiskDatabaseDataTest : public ::testing::Test {
 protected:
  // Every test starts from a new file with 4096-byte pages and a limit of 4 connections, which the
  // test below reads back.
  void SetUp() override { TABSDiskDatabaseData(disk_table_test::Settings(Path(), 4096, 4)).CreateDatabase(); }
  std::string Path() const { return FDir.File("db.abs"); }

  testing_support::TempDir FDir;
};

TEST_F(DiskDatabaseDataTest, SessionsGetTheirIdsByMode) {
  struct Case {
    const char* Name;
    bool MultiUser;
    std::vector<int32_t> Ids;
  };
  const Case cases[] = {
      {"multi-user: one slot each", true, {0, 1, 2, 3}},
      {"single-user: all share id 0", false, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSDiskDatabaseData database(disk_table_test::Settings(Path()));
    std::vector<std::unique_ptr<TABSBaseSession>> sessions;
    for (const int32_t id : c.Ids) {
      sessions.push_back(std::make_unique<TABSBaseSession>());
      // In multi-user mode each session takes the next free slot; in single-user mode every
      // session shares id 0.
      const TABSDiskSessionResult result = database.AddSession(*sessions.back(), {c.MultiUser, false, false});
      EXPECT_EQ(result.SessionID, id);
      EXPECT_EQ(sessions.back()->SessionID(), id);
      EXPECT_FALSE(result.NeedsRepair);
      EXPECT_FALSE(result.ReadOnly);
    }
    EXPECT_EQ(database.MaxConnections(), 4) << "read from the file";
    EXPECT_EQ(database.MultiUser(), c.MultiUser);
    TABSBaseSession other;
    // A fifth session is refused: in multi-user mode because all 4 slots are taken, in single-user
    // mode because it asks for the other mode.
    EXPECT_EQ(CodeOf([&] { database.AddSession(other, {true, false, false}); }),
              c.MultiUser ? 20094 : 20235)
        << "no slot left, or the other mode";
    EXPECT_EQ(database.SessionCount(), int32_t(c.Ids.size()));
    // Sessions leave in reverse order, and the file stays open until the last one has gone.
    while (!sessions.empty()) {
      EXPECT_TRUE(database.Opened());
      database.RemoveSession(*sessions.back());
      sessions.pop_back();
    }
    EXPECT_FALSE(database.Opened()) << "the last session closes the file";
  }
  TABSDiskDatabaseData database(disk_table_test::Settings(Path()));
  TABSBaseSession first;
  database.AddSession(first, {true, false, false});
  TABSBaseSession single;
  // A multi-user first session fixes the mode, so a single-user session is refused.
  EXPECT_EQ(CodeOf([&] { database.AddSession(single, {false, false, false}); }), 20235);
  database.RemoveSession(first);
}

TEST_F(DiskDatabaseDataTest, ASingleUserKeepsMultiUserProcessesOutAndIsKeptReadOnlyByThem) {
  {
    TestDatabase single(Path(), false);
    // While a single-user process has the file, a multi-user process cannot connect.
    EXPECT_EQ(CodeOf([&] { TestDatabase multi(Path(), true); }), 20094);
  }
  TestDatabase multi(Path(), true);
  TestDatabase single(Path(), false);
  // The reverse order succeeds, but the single user is given read-only access.
  EXPECT_TRUE(single.Result.ReadOnly) << "a single user that finds others connected works read-only";
}

TEST_F(DiskDatabaseDataTest, AFileLeftInsideACommitIsReportedForRepair) {
  // Marks the file as left in the middle of a commit.
  disk_test::PatchU8(Path(), disk_test::kFileStateAt, kABSFileStateWriting);
  TestDatabase database(Path(), true);
  EXPECT_TRUE(database.Result.NeedsRepair);
  EXPECT_TRUE(database.Data.RepairNeeded());
}

TEST_F(DiskDatabaseDataTest, TheRegistryKeepsOneObjectPerFileWhileSessionsUseIt) {
  TABSDatabaseDataRegistry registry;
  TABSBaseSession first;
  TABSBaseSession second;
  TABSDiskSessionResult result;
  TABSDiskDatabaseData& a =
      TABSDiskDatabaseData::Connect(registry, disk_table_test::Settings(Path()), first, {true, false, false}, result);
  TABSDiskDatabaseData& b =
      TABSDiskDatabaseData::Connect(registry, disk_table_test::Settings(Path()), second, {true, false, false}, result);
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(result.SessionID, 1);
  // Connecting a second session to the same file reuses the object and leaves the count at 3.
  EXPECT_EQ(registry.Count(), 3);
  TABSBaseSession missing;
  EXPECT_NE(CodeOf([&] {
              TABSDiskDatabaseData::Connect(registry, disk_table_test::Settings(FDir.File("none.abs")), missing,
                                            {true, false, false}, result);
            }),
            0);
  EXPECT_EQ(registry.Count(), 3) << "an object that could not connect leaves again";
  // The first disconnect leaves the object in place while the other session still uses it; the
  // last one removes it.
  TABSDiskDatabaseData::Disconnect(registry, a, first);
  EXPECT_EQ(registry.Count(), 3);
  TABSDiskDatabaseData::Disconnect(registry, b, second);
  EXPECT_EQ(registry.Count(), 2);
}

TEST_F(DiskDatabaseDataTest, TableNamesComeFromTheFileAsOtherUsersChangeIt) {
  TestDatabase first(Path(), true);
  TestDatabase second(Path(), true);
  std::vector<std::string> names;
  first.Data.GetTableNames(names);
  EXPECT_TRUE(names.empty());
  disk_table_test::CreateTable(second, "ONE");
  disk_table_test::CreateTable(first, "TWO");
  // A name that differs from an existing one only in case is refused.
  EXPECT_EQ(CodeOf([&] { disk_table_test::CreateTable(second, "two"); }), 30395);
  second.Data.GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO"})) << "neither list overwrote the other";
  // Name lookup ignores case.
  EXPECT_TRUE(first.Data.TableExists("one"));
  const int32_t id = first.Data.GetNextObjectID();
  // Each call takes the next number from the file, so the two users never get the same number.
  EXPECT_EQ(second.Data.GetNextObjectID(), id + 1) << "object numbers are shared through the file";
}

TEST_F(DiskDatabaseDataTest, StructuralChangesWaitForTheTablesLockByte) {
  TestDatabase first(Path(), true);
  TestDatabase second(Path(), true);
  // Shortens lock waits so that the refused attempts below return quickly.
  disk_test::ShortLockWaits(first.Data.DiskPageManager());
  second.Data.LockTables();
  EXPECT_EQ(CodeOf([&] { first.Data.LockTables(); }), 20210);
  EXPECT_EQ(CodeOf([&] { disk_table_test::CreateTable(first, "T"); }), 20210);
  // CloseAllTableData is called before unlocking and retrying CreateTable.
  first.Data.CloseAllTableData();
  second.Data.UnlockTables();
  // Once the other user lets go of the lock, the change goes through and becomes visible to it.
  disk_table_test::CreateTable(first, "T");
  EXPECT_TRUE(second.Data.TableExists("T"));
}

TEST_F(DiskDatabaseDataTest, ACommitWaitsForReadersOfTheTablesItsTransactionEdited) {
  TestDatabase writer(Path(), true);
  disk_table_test::CreateTable(writer);
  TestCursor editing(writer);
  TestDatabase reader(Path(), true);
  TestCursor reading(reader);
  writer.Data.LockManager().SetCommitLockRetry(3, 1);

  TABSDatabaseTableLockManager& locks = writer.Data.LockManager();
  // The writer's transaction holds an edit lock on the table, which the commit later has to give
  // back.
  ASSERT_TRUE(locks.LockTable(0, kABSTableLockTransactionEdit, false, 1, 1, editing.Table.LocksFile()));
  editing.State.InTransaction = true;
  editing.Insert("X", 1, std::string("x"));
  {
    auto lock = reading.Table.LockGuard();
    TABSDiskTableData::TLockScope readLock(reading.Table, 1, kABSTableLockRead, 20214);
    // While the reader holds its read lock, the commit is refused.
    EXPECT_EQ(CodeOf([&] { writer.Data.Commit(0); }), 20233);
  }
  // Once the read lock has gone, the commit goes through.
  writer.Data.Commit(0, true);
  editing.State.InTransaction = false;
  EXPECT_TRUE(locks.SessionLocks(0).Find(kABSTableLockTransactionEdit, editing.Table.LocksFile().LockID()) ==
              nullptr)
      << "the transaction's locks are given back";
  // After the commit, the reader sees the inserted record.
  EXPECT_EQ(reading.Table.GetRecordCountForCursor(reading.State), 1);
}

}  // namespace
