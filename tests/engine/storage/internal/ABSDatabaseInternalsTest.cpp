// A database's internal structures as a process uses them: what creating a database
// leaves in the file, the modes of connecting (fixed by the first session, single user
// against multi-user processes, the read-only single-user opener), slots given back on
// disconnect and close, and damaged directories ending in engine errors.
#include "engine/storage/internal/ABSDatabaseInternals.h"

#include <gtest/gtest.h>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/internal/ABSTableLocksFile.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

// The engine's exact text for error 20235, raised when a session asks for the other mode than the
// first session of the process fixed; the tests compare the message word for word.
constexpr const char* kModesMessage = "Cannot open database in multi-user and signle-user mode at the same time";

// One process's view: a page manager and the internals on it.
struct Process {
  // Each Process opens its own page manager on the file and opens the internals in the given mode
  // at once; the tests end a scope around a Process to stand for that process closing.
  explicit Process(const std::string& path, bool multiUser = true)
      : Manager(internal_test::OpenManager(path, true)), Internals(*Manager) {
    Internals.Open(multiUser);
  }
  // Declared before Internals, so the manager is built first and destroyed last, and Internals is
  // always constructed on a live manager.
  std::unique_ptr<TABSDiskPageManager> Manager;
  TABSDatabaseInternals Internals;
};

class DatabaseInternalsTest : public ::testing::Test {
 protected:
  std::string Path() const { return FDir.File("db.abs"); }
  TempDir FDir;
};

// The database gets 5000 slots and an extent of 16 pages, and the checks below read these values
// back from the file and the internals.
TEST_F(DatabaseInternalsTest, CreatingLeavesDirectorySessionsFileAndEmptyTableList) {
  internal_test::CreateDatabase(Path(), 5000, 512, 16);
  auto manager = internal_test::OpenManager(Path());
  EXPECT_EQ(manager->Header().FileState, 2);
  EXPECT_EQ(manager->Header().HeaderChangeCount, 1) << "one commit of the system session";
  EXPECT_EQ(manager->Header().PageCountInExtent, 16);

  TABSDatabaseInternals internals(*manager);
  internals.Open(true);
  EXPECT_EQ(internals.MaxConnections(), 5000);
  EXPECT_GT(internals.SessionsFile().File().PageNumbers().size(), 1u) << "5000 slots need several pages";
  // The sessions file starts at page 3 and the table list directly follows its last page, so where
  // the table list lands depends on how many pages the 5000 slots took.
  EXPECT_EQ(internals.SystemDirectory().FindEntry(kABSDirectoryEntrySessions), 3);
  EXPECT_EQ(internals.SystemDirectory().FindEntry(kABSDirectoryEntryTableList),
            internals.SessionsFile().File().PageNumbers().back() + 1);
  EXPECT_TRUE(internals.TableList().Tables().empty());
  ASSERT_NE(internals.LockManager(), nullptr);
  // The lock manager has one entry for each of the 5000 slots, and the first session then gets
  // slot 0.
  EXPECT_EQ(internals.LockManager()->SessionCount(), 5000);
  EXPECT_EQ(internals.AddSession(true), 0);
}

TEST_F(DatabaseInternalsTest, TheFirstSessionFixesTheMode) {
  internal_test::CreateDatabase(Path(), 4);
  {
    Process multi(Path(), true);
    EXPECT_EQ(multi.Internals.AddSession(true), 0);
    EXPECT_EQ(multi.Internals.AddSession(true), 1);
    ExpectEngineError(20235, [&] { multi.Internals.AddSession(false); }, kModesMessage);
  }
  // The multi-user process has closed before this opens, so the single user finds nobody else;
  // each of its sessions reports slot 0.
  Process single(Path(), false);
  EXPECT_EQ(single.Internals.AddSession(false), 0);
  EXPECT_EQ(single.Internals.AddSession(false), 0);
  ExpectEngineError(20235, [&] { single.Internals.AddSession(true); }, kModesMessage);
}

TEST_F(DatabaseInternalsTest, TheSingleUserKeepsMultiUserProcessesOut) {
  internal_test::CreateDatabase(Path(), 4);
  Process single(Path(), false);
  Process multi(Path(), true);
  EXPECT_EQ(single.Internals.AddSession(false), 0);
  EXPECT_TRUE(single.Internals.SingleUserHolder());
  EXPECT_FALSE(single.Internals.ReadOnly());
  ExpectEngineError(20094, [&] { multi.Internals.AddSession(true); });

  // Only the last session of the single user gives the slots back.
  EXPECT_EQ(single.Internals.AddSession(false), 0);
  single.Internals.RemoveSession(0);
  ExpectEngineError(20094, [&] { multi.Internals.AddSession(true); });
  single.Internals.RemoveSession(0);
  EXPECT_FALSE(single.Internals.SingleUserHolder());
  EXPECT_EQ(multi.Internals.AddSession(true), 0);
  // Slot 0 now belongs to the multi-user process's session, so a third removal from the single
  // user fails.
  ExpectEngineError(20095, [&] { single.Internals.RemoveSession(0); }, "Cannot disconnect session");
}

TEST_F(DatabaseInternalsTest, ASingleUserOpenerFindingAnotherUserWorksReadOnly) {
  internal_test::CreateDatabase(Path(), 4);
  Process multi(Path(), true);
  EXPECT_EQ(multi.Internals.AddSession(true), 0);
  {
    Process single(Path(), false);
    // The single-user opener still gets session 0 although slot 0 is held elsewhere; it only reads
    // and holds no slot of its own.
    EXPECT_EQ(single.Internals.AddSession(false), 0);
    EXPECT_TRUE(single.Internals.ReadOnly());
    EXPECT_FALSE(single.Internals.SingleUserHolder());
    single.Internals.RemoveSession(0);
  }
  // The read-only user took nothing and gave back nothing.
  EXPECT_TRUE(multi.Internals.SessionsFile().IsSlotLocked(0));
  EXPECT_EQ(multi.Internals.AddSession(true), 1);
}

// Two slots; the observer connects no session and only looks at the slots the other processes
// hold.
TEST_F(DatabaseInternalsTest, SlotsComeFreeOnDisconnectAndOnClose) {
  internal_test::CreateDatabase(Path(), 2);
  Process observer(Path(), true);
  {
    Process first(Path(), true);
    EXPECT_EQ(first.Internals.AddSession(true), 0);
    EXPECT_EQ(first.Internals.AddSession(true), 1);
    EXPECT_EQ(first.Internals.SessionCount(), 2);
    first.Internals.RemoveSession(0);
    EXPECT_FALSE(observer.Internals.SessionsFile().IsSlotLocked(0));
    EXPECT_TRUE(observer.Internals.SessionsFile().IsSlotLocked(1));
  }
  // The first process closed with slot 1 still connected, and closing gave that slot back too.
  EXPECT_FALSE(observer.Internals.SessionsFile().AnySlotLocked());
  {
    Process single(Path(), false);
    single.Internals.AddSession(false);
    // The single user's session reports 0, yet slot 1 is locked as well: the single user takes
    // every slot, not just its own.
    EXPECT_TRUE(observer.Internals.SessionsFile().IsSlotLocked(1));
  }
  EXPECT_FALSE(observer.Internals.SessionsFile().AnySlotLocked());
}

TEST_F(DatabaseInternalsTest, ASessionHoldingTableLocksCannotGo) {
  internal_test::CreateDatabase(Path(), 4);
  Process process(Path(), true);
  const int32_t session = process.Internals.AddSession(true);
  TABSTableLocksFile locks(*process.Manager);
  // The table's locks file needs one entry per slot and must be committed by the system session
  // before sessions lock it.
  locks.Create(4);
  process.Manager->CommitSession(kABSSystemSessionID);
  TABSDatabaseTableLockManager& manager = *process.Internals.LockManager();
  ASSERT_TRUE(manager.LockTable(session, kABSTableLockOpen, false, 2, 1, locks));
  ExpectEngineError(20201, [&] { process.Internals.RemoveSession(session); }, "Some table locks still exist");
  manager.UnlockTable(session, kABSTableLockOpen, false, false, locks);
  process.Internals.RemoveSession(session);
}

TEST_F(DatabaseInternalsTest, DamagedDirectoriesGiveEngineErrors) {
  internal_test::CreateDatabase(Path(), 4, 512);
  // Offset of the sessions entry of the directory; each damage is undone before the next one, so
  // every check sees exactly one fault.
  const int64_t firstEntry = internal_test::PageOffset(2, 512, 40 + 10);
  // Constructing and dropping a Process runs a whole open, which must throw the expected engine
  // error.
  auto open = [&] { Process process(Path(), true); };

  // The sessions entry renamed: the directory has no sessions file.
  internal_test::Patch(Path(), firstEntry, "\x09", 1);
  ExpectEngineError(10471, open);
  internal_test::Patch(Path(), firstEntry, "\x02", 1);

  // The sessions entry pointing at the table list.
  internal_test::PatchI32(Path(), firstEntry + 1, 4);
  ExpectEngineError(20155, open);
  internal_test::PatchI32(Path(), firstEntry + 1, 3);

  // The table list entry pointing at the sessions file.
  internal_test::PatchI32(Path(), firstEntry + 6, 3);
  ExpectEngineError(20153, open);
}

}  // namespace
