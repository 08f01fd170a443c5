// Sessions and table locks between real processes sharing one database file: helper
// processes connect, lock and are killed, and what each sees of the others comes only
// through the file's byte locks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/storage/internal/ABSDatabaseInternals.h"
#include "engine/storage/internal/ABSTableLocksFile.h"
#include "support/ChildProcess.h"

namespace {

using testing_support::ChildProcess;
using testing_support::TempDir;

// One helper process, asked one line at a time.
class Helper {
 public:
  // Each Helper starts the SessionHelper executable as its own OS process with no arguments. Locks
  // held inside it therefore reach the other helpers only through the shared database file.
  Helper() : FProcess(testing_support::HelperPath("SessionHelper"), {}) {}
  // Ask writes one command line and reads back exactly one answer line. A failed write or read is
  // a non-fatal expectation, so the test keeps running and the caller's comparison of the answer
  // reports the mismatch.
  std::string Ask(const std::string& command) {
    EXPECT_TRUE(FProcess.WriteLine(command)) << command;
    std::string answer;
    EXPECT_TRUE(FProcess.ReadLine(answer)) << "no answer to " << command;
    return answer;
  }
  // SIGKILL gives the helper no chance to unlock or disconnect. Wait reaps the process so that its
  // open file, and the byte locks held on it, are gone before the next Ask.
  void Kill() {
    FProcess.Kill(SIGKILL);
    FProcess.Wait();
  }
  // Closing the helper's input ends it through end of input rather than a signal. Wait blocks
  // until the process has exited.
  void Quit() {
    FProcess.CloseInput();
    FProcess.Wait();
  }

 private:
  ChildProcess FProcess;
};

class MultiProcessSessionTest : public ::testing::Test {
 protected:
  // The database is created with four session slots. Tables T and U each get a locks file of their
  // own, created for 4 sessions, and the locks file's start page is stored as the table's last
  // page number. Both tables get id 1 and -1 for the two other page numbers. The system-session
  // commit puts all of this on disk before any helper opens the file.
  void SetUp() override {
    internal_test::CreateDatabase(Path(), 4);
    auto manager = internal_test::OpenManager(Path());
    TABSDatabaseInternals internals(*manager);
    internals.Open(true);
    for (const char* name : {"T", "U"}) {
      TABSTableLocksFile locks(*manager);
      const int32_t startPageNo = locks.Create(4);
      internals.TableList().AddTable(name, 1, -1, -1, startPageNo);
    }
    manager->CommitSession(kABSSystemSessionID);
  }

  std::string Path() const { return FDir.File("db.abs"); }
  // Opens the database in the helper (writable) and connects a session: the answer.
  std::string Join(Helper& helper, const std::string& mode) {
    EXPECT_EQ(helper.Ask("open " + Path() + " " + mode), "opened 0");
    return helper.Ask("connect");
  }
  TempDir FDir;
};

// Slots go to sessions in connect order. In lock and unlock commands the session slot comes first,
// then the lock type, then the table.
TEST_F(MultiProcessSessionTest, TwoProcessesTakeDifferentSlotsAndSeeEachOthersLocks) {
  Helper first;
  Helper second;
  EXPECT_EQ(Join(first, "multi"), "session 0");
  EXPECT_EQ(Join(second, "multi"), "session 1");
  EXPECT_EQ(second.Ask("slots"), "slots 0 1");

  // Type 1 on T held by session 0 blocks type 4 on T for session 1 but not type 4 on U, because
  // each table has its own locks file.
  EXPECT_EQ(first.Ask("lock 0 1 T"), "locked");
  EXPECT_EQ(second.Ask("lock 1 4 T"), "busy") << "a commit waits for the other process's reader";
  EXPECT_EQ(second.Ask("lock 1 4 U"), "locked") << "another table is free";
  // Record locks clash only on the same record: "5 1" is busy for the other session, while "5 2"
  // is free.
  EXPECT_EQ(first.Ask("lockrecord 0 T 5 1"), "locked");
  EXPECT_EQ(second.Ask("lockrecord 1 T 5 1"), "busy");
  EXPECT_EQ(second.Ask("lockrecord 1 T 5 2"), "locked");

  // Once session 0 unlocks, the very request that was busy succeeds. The busy answer therefore
  // came from the other process's byte, not from state left in the requester.
  EXPECT_EQ(first.Ask("unlock 0 1 T"), "ok");
  EXPECT_EQ(second.Ask("lock 1 4 T"), "locked");
  EXPECT_EQ(first.Ask("unlockrecord 0 T 5 1"), "ok");
  EXPECT_EQ(second.Ask("unlockrecord 1 T 5 2"), "ok");
  EXPECT_EQ(second.Ask("lockrecord 1 T 5 1"), "locked");

  // Slot 0 shows free to the other process as soon as it disconnects. A reconnect takes 0 again
  // rather than 2.
  EXPECT_EQ(first.Ask("disconnect 0"), "ok");
  EXPECT_EQ(second.Ask("slots"), "slots 1");
  EXPECT_EQ(first.Ask("connect"), "session 0") << "the lowest free slot again";
}

TEST_F(MultiProcessSessionTest, ASingleUserProcessKeepsMultiUserProcessesOut) {
  Helper single;
  Helper multi;
  Helper reader;
  // The slots command lists taken slots. While the single-user session is connected, all four show
  // as taken and the multi-user connect is refused with 20094 even though its open succeeded.
  EXPECT_EQ(Join(single, "single"), "session 0");
  EXPECT_EQ(single.Ask("readonly"), "readonly 0");
  EXPECT_EQ(Join(multi, "multi"), "error 20094");
  EXPECT_EQ(multi.Ask("slots"), "slots 0 1 2 3");

  // A single-user opener cannot have the file to itself while others have it open.
  ASSERT_EQ(reader.Ask("open " + Path() + " single"), "opened 1");
  EXPECT_EQ(reader.Ask("connect"), "session 0");
  EXPECT_EQ(reader.Ask("readonly"), "readonly 1") << "a second single user only reads";

  // After the single-user process ends normally, the multi-user helper, whose database is still
  // open, connects and gets slot 0.
  single.Quit();
  EXPECT_EQ(multi.Ask("connect"), "session 0");
}

// The victim holds three locks: type 1 on T, record "3 3" on T and type 6 on U. The survivor is
// blocked on each one beforehand.
TEST_F(MultiProcessSessionTest, AKilledProcessLeavesNoSlotAndNoLockBehind) {
  Helper victim;
  Helper survivor;
  EXPECT_EQ(Join(victim, "multi"), "session 0");
  EXPECT_EQ(Join(survivor, "multi"), "session 1");
  EXPECT_EQ(victim.Ask("lock 0 1 T"), "locked");
  EXPECT_EQ(victim.Ask("lockrecord 0 T 3 3"), "locked");
  EXPECT_EQ(victim.Ask("lock 0 6 U"), "locked");
  EXPECT_EQ(survivor.Ask("lock 1 4 T"), "busy");
  EXPECT_EQ(survivor.Ask("lockrecord 1 T 3 3"), "busy");
  EXPECT_EQ(survivor.Ask("lock 1 0 U"), "busy");

  // No unlock or disconnect runs in the victim, yet its slot and all three locks are free
  // afterwards. They end with the process, not with any cleanup it runs.
  victim.Kill();
  EXPECT_EQ(survivor.Ask("slots"), "slots 1");
  EXPECT_EQ(survivor.Ask("lock 1 4 T"), "locked");
  EXPECT_EQ(survivor.Ask("lockrecord 1 T 3 3"), "locked");
  EXPECT_EQ(survivor.Ask("lock 1 0 U"), "locked");
  // The survivor's second connect takes slot 0, the slot the victim held.
  EXPECT_EQ(survivor.Ask("connect"), "session 0");
}

}  // namespace
