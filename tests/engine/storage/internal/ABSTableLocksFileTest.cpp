// The table locks file's layout as other processes read it: the byte of lock type t of
// session s at t·N + s, the record id of session s at 6·N + 6·s, no byte outside the rows
// for a type or session the file does not have, and the file's size and lock id.
#include "engine/storage/internal/ABSTableLocksFile.h"

#include <gtest/gtest.h>

#include "engine/storage/support/InternalFilesTestSupport.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

// The number of sessions in the database and in the locks file. Every layout offset checked below
// is a multiple of it.
constexpr int32_t kSessions = 4;

class TableLocksFileTest : public ::testing::Test {
 protected:
  // Two managers on one file stand in for two processes. FMine creates and commits the locks file,
  // and FTheirs reads its raw bytes and byte locks through a direct-access file of the table-locks
  // page type.
  void SetUp() override {
    internal_test::CreateDatabase(FDir.File("db.abs"), kSessions, 512);
    FMine = internal_test::OpenManager(FDir.File("db.abs"));
    FTheirs = internal_test::OpenManager(FDir.File("db.abs"));
    FLocks = std::make_unique<TABSTableLocksFile>(*FMine);
    FStartPageNo = FLocks->Create(kSessions);
    FMine->CommitSession(kABSSystemSessionID);
    FRaw = std::make_unique<TABSInternalDBDirectAccessFile>(*FTheirs, kABSPageTypeTableLocks);
    FRaw->Open(FStartPageNo);
  }

  TempDir FDir;
  std::unique_ptr<TABSDiskPageManager> FMine;
  std::unique_ptr<TABSDiskPageManager> FTheirs;
  std::unique_ptr<TABSTableLocksFile> FLocks;
  std::unique_ptr<TABSInternalDBDirectAccessFile> FRaw;
  int32_t FStartPageNo = -1;
};

TEST_F(TableLocksFileTest, TypeBytesAndRecordIdsSitWhereOtherProcessesLook) {
  // LockID is the file's start page. The file holds 12 bytes per session: six type rows of N
  // bytes, then N record ids of six bytes each.
  EXPECT_EQ(FLocks->LockID(), FStartPageNo);
  EXPECT_EQ(FLocks->SessionCount(), kSessions);
  EXPECT_EQ(FRaw->GetSize(), 12 * kSessions);

  // Type 3 for session 2 locks only byte 3·4+2 = 14 of the 24 type bytes.
  ASSERT_TRUE(FLocks->LockType(3, 2));
  for (int32_t position = 0; position < 6 * kSessions; ++position) {
    EXPECT_EQ(FRaw->IsByteLocked(position), position == 3 * kSessions + 2) << position;
  }
  TABSTableLocksFile theirs(*FTheirs);
  theirs.Open(FStartPageNo);
  // Seen as session 0, session 2's type-3 byte counts as another's lock. Seen as session 2 itself,
  // it does not, and type 2 is not locked by anyone.
  EXPECT_TRUE(theirs.IsTypeLockedByOthers(3, 0));
  EXPECT_FALSE(theirs.IsTypeLockedByOthers(3, 2)) << "a session's own byte is not another's lock";
  EXPECT_FALSE(theirs.IsTypeLockedByOthers(2, 0));
  EXPECT_TRUE(FLocks->UnlockType(3, 2));

  // The record lock for session 1 takes byte 5·4+1 = 21 in the type-5 row. The id is written at
  // 6·4+6 = 30 as six little-endian bytes, first part then second. Others see the lock only for
  // that exact id, and only until UnlockRecord.
  ASSERT_TRUE(FLocks->LockRecord(1, TABSRecordID{0x01020304, 0x0506}));
  EXPECT_TRUE(FRaw->IsByteLocked(5 * kSessions + 1));
  uint8_t stored[6] = {};
  FRaw->DirectReadBuffer(stored, 6, 6 * kSessions + 6 * 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), 6), std::string("\x04\x03\x02\x01\x06\x05", 6));
  EXPECT_TRUE(theirs.IsRecordLockedByOthers(0, TABSRecordID{0x01020304, 0x0506}));
  EXPECT_FALSE(theirs.IsRecordLockedByOthers(1, TABSRecordID{0x01020304, 0x0506}));
  EXPECT_FALSE(theirs.IsRecordLockedByOthers(0, TABSRecordID{0x01020304, 0x0507}));
  EXPECT_TRUE(FLocks->UnlockRecord(1));
  EXPECT_FALSE(theirs.IsRecordLockedByOthers(0, TABSRecordID{0x01020304, 0x0506}));
}

TEST_F(TableLocksFileTest, NoByteOutsideTheRows) {
  // LockType returns false for the exclusive type and for sessions N and -1. LockRecord returns
  // false for session N. None of these leaves a locked byte anywhere in the 12·N-byte file.
  EXPECT_FALSE(FLocks->LockType(kABSTableLockExclusive, 0));
  EXPECT_FALSE(FLocks->LockType(0, kSessions));
  EXPECT_FALSE(FLocks->LockType(0, -1));
  EXPECT_FALSE(FLocks->LockRecord(kSessions, TABSRecordID{1, 1}));
  EXPECT_FALSE(FRaw->IsRegionLocked(0, 12 * kSessions));
}

TEST_F(TableLocksFileTest, DeleteClosesTheFile) {
  // Delete closes the object at once. After the commit, LockID throws 10483.
  FLocks->Delete();
  EXPECT_FALSE(FLocks->Opened());
  FMine->CommitSession(kABSSystemSessionID);
  ExpectEngineError(10483, [&] { FLocks->LockID(); });
}

}  // namespace
