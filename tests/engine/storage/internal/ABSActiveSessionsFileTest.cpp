// The active sessions file between two handles of one database (as two processes would
// hold them): lowest free slot, reuse after disconnect, a full file, the single user who
// holds every slot, and disconnects of slots not held.
#include "engine/storage/internal/ABSActiveSessionsFile.h"

#include <gtest/gtest.h>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/storage/internal/ABSSystemDirectory.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

constexpr const char* kNoSlotMessage =
    "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode";

// One handle of the database with its sessions file open.
struct Handle {
  explicit Handle(const std::string& path) : Manager(internal_test::OpenManager(path)), Sessions(*Manager) {
    TABSSystemDirectory directory(*Manager);
    directory.Open();
    Sessions.Open(directory.FindEntry(kABSDirectoryEntrySessions));
  }
  std::unique_ptr<TABSDiskPageManager> Manager;
  TABSActiveSessionsFile Sessions;
};

class SessionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { internal_test::CreateDatabase(Path(), 3, 512); }
  std::string Path() const { return FDir.File("db.abs"); }
  TempDir FDir;
};

TEST_F(SessionsFileTest, ConnectTakesTheLowestFreeSlotAndReusesFreedOnes) {
  Handle first(Path());
  Handle second(Path());
  EXPECT_EQ(first.Sessions.MaxConnections(), 3);
  EXPECT_EQ(first.Sessions.ConnectSession(), 0);
  EXPECT_EQ(second.Sessions.ConnectSession(), 1);
  EXPECT_EQ(first.Sessions.ConnectSession(), 2);
  ExpectEngineError(20094, [&] { second.Sessions.ConnectSession(); }, kNoSlotMessage);

  first.Sessions.DisconnectSession(0);
  EXPECT_FALSE(second.Sessions.IsSlotLocked(0));
  EXPECT_TRUE(second.Sessions.IsSlotLocked(2));
  EXPECT_EQ(second.Sessions.ConnectSession(), 0);
}

TEST_F(SessionsFileTest, DisconnectingASlotNotHeldFails) {
  Handle first(Path());
  Handle second(Path());
  EXPECT_EQ(first.Sessions.ConnectSession(), 0);
  ExpectEngineError(20095, [&] { second.Sessions.DisconnectSession(0); }, "Cannot disconnect session");
  ExpectEngineError(20095, [&] { second.Sessions.DisconnectSession(3); });
  ExpectEngineError(20095, [&] { second.Sessions.DisconnectSession(-1); });
  EXPECT_TRUE(second.Sessions.IsSlotLocked(0));
}

TEST_F(SessionsFileTest, TheSingleUserHoldsEverySlot) {
  Handle single(Path());
  Handle other(Path());
  ASSERT_TRUE(single.Sessions.LockAllSlots());
  ExpectEngineError(20094, [&] { other.Sessions.ConnectSession(); }, kNoSlotMessage);
  EXPECT_FALSE(other.Sessions.LockAllSlots());
  single.Sessions.UnlockAllSlots();
  EXPECT_FALSE(other.Sessions.AnySlotLocked());

  // With one slot in use nobody becomes the single user, and nothing stays locked.
  EXPECT_EQ(other.Sessions.ConnectSession(), 0);
  EXPECT_FALSE(single.Sessions.LockAllSlots());
  EXPECT_FALSE(single.Sessions.IsSlotLocked(1));
  EXPECT_FALSE(single.Sessions.IsSlotLocked(2));
  EXPECT_EQ(single.Sessions.ConnectSession(), 1);
}

TEST_F(SessionsFileTest, AClosedFileIsRefused) {
  Handle handle(Path());
  TABSActiveSessionsFile closed(*handle.Manager);
  ExpectEngineError(20156, [&] { closed.ConnectSession(); });
  ExpectEngineError(20156, [&] { closed.LockAllSlots(); });
}

}  // namespace
