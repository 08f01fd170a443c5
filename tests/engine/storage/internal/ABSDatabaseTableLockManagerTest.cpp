// Table and record locks between sessions of a multi-user database: the compatibility
// table pair by pair, the transaction-edit exception, covering, nesting counts, the
// refused second edit lock, record locks, the commit locks of PrepareCommit and
// FinishCommit, and the single-user mode in which nothing is recorded.
#include "engine/storage/internal/ABSDatabaseTableLockManager.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/storage/internal/ABSDatabaseInternals.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

// Used both as the database's slot count and as the size of each locks file, so every session
// number fits into every table.
constexpr int32_t kSlots = 4;
// One try: a request that is in the way fails at once.
constexpr int32_t kOnce = 1;
constexpr uint32_t kPause = 2;

// One multi-user process with sessions A and B and the locks files of two tables, created and
// committed by the system session before any lock is taken.
class TableLockManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal_test::CreateDatabase(FDir.File("db.abs"), kSlots);
    FManager = internal_test::OpenManager(FDir.File("db.abs"), true);
    FInternals = std::make_unique<TABSDatabaseInternals>(*FManager);
    FInternals->Open(MultiUser());
    A = FInternals->AddSession(MultiUser());
    B = FInternals->AddSession(MultiUser());
    FTable = std::make_unique<TABSTableLocksFile>(*FManager);
    FTable->Create(kSlots);
    FOtherTable = std::make_unique<TABSTableLocksFile>(*FManager);
    FOtherTable->Create(kSlots);
    FManager->CommitSession(kABSSystemSessionID);
    // One try for commit locks as well, so PrepareCommit answers at once when anything is in the
    // way.
    Locks().SetCommitLockRetry(kOnce, kPause);
  }

  // SetUp runs after construction, so the override in SingleUserLockManagerTest takes effect and
  // the whole fixture opens single-user.
  virtual bool MultiUser() const { return true; }
  TABSDatabaseTableLockManager& Locks() { return *FInternals->LockManager(); }
  // With no table given, the request goes to FTable; a single try makes a conflicting request
  // return false at once.
  bool Lock(int32_t session, uint8_t type, TABSTableLocksFile* table = nullptr) {
    return Locks().LockTable(session, type, false, kPause, kOnce, table ? *table : *FTable);
  }
  // The first flag, set at the "remove all" check, drops every count at once; the second, set
  // after the missing-lock check, turns an unknown lock into a false return instead of error
  // 20202.
  bool Unlock(int32_t session, uint8_t type, TABSTableLocksFile* table = nullptr) {
    return Locks().UnlockTable(session, type, false, false, table ? *table : *FTable);
  }
  // Null when the session holds no entry of that type on that table; entries are found by type and
  // the locks file's LockID.
  const TABSTableLockEntry* Entry(int32_t session, uint8_t type, TABSTableLocksFile* table = nullptr) {
    return Locks().SessionLocks(session).Find(type, (table ? *table : *FTable).LockID());
  }

  TempDir FDir;
  std::unique_ptr<TABSDiskPageManager> FManager;
  std::unique_ptr<TABSDatabaseInternals> FInternals;
  std::unique_ptr<TABSTableLocksFile> FTable;
  std::unique_ptr<TABSTableLocksFile> FOtherTable;
  int32_t A = -1;
  int32_t B = -1;
};

// The first argument is the held lock and the second the one asked for: Exclusive covers every
// type and Read covers Open, but neither relation holds the other way round.
TEST(TableLockTypes, CoveringFollowsTheCompatibilityTable) {
  for (uint8_t type = 0; type <= kABSTableLockExclusive; ++type) {
    EXPECT_TRUE(ABSTableLockCovers(type, type));
    EXPECT_TRUE(ABSTableLockCovers(kABSTableLockExclusive, type));
  }
  EXPECT_TRUE(ABSTableLockCovers(kABSTableLockTransactionEdit, kABSTableLockEdit));
  EXPECT_FALSE(ABSTableLockCovers(kABSTableLockEdit, kABSTableLockTransactionEdit));
  EXPECT_FALSE(ABSTableLockCovers(kABSTableLockOpen, kABSTableLockRead));
  EXPECT_TRUE(ABSTableLockCovers(kABSTableLockRead, kABSTableLockOpen));
  EXPECT_FALSE(ABSTableLockCovers(kABSTableLockTransactionEdit, kABSTableLockCommit));
  EXPECT_FALSE(ABSTableLockCovers(kABSTableLockOpen, kABSTableLockExclusive));
}

// Every pair of a lock held by one session and a request of another.
class TableLockPairTest : public TableLockManagerTest,
                          public ::testing::WithParamInterface<std::tuple<uint8_t, uint8_t>> {};

// The request passes when the compatibility table has 1 for the pair, or in the one exception of
// TransactionEdit asked for while another session holds Edit.
TEST_P(TableLockPairTest, ARequestPassesExactlyWhenTheTableAllowsIt) {
  const auto [held, requested] = GetParam();
  const bool expected = kABSTableLockCompatibility[held][requested] == 1 ||
                        (requested == kABSTableLockTransactionEdit && held == kABSTableLockEdit);
  ASSERT_TRUE(Lock(A, held));
  EXPECT_EQ(Lock(B, requested), expected) << "held " << int(held) << ", requested " << int(requested);
  // B releases only what it got; releasing a lock that was never granted would raise error 20202.
  if (expected) {
    EXPECT_TRUE(Unlock(B, requested));
  }
  EXPECT_TRUE(Unlock(A, held));
  // Once released, nothing stands in the way.
  EXPECT_TRUE(Lock(B, requested));
  EXPECT_TRUE(Unlock(B, requested));
}

// Both ranges give the types 0 to 6, so there are 49 cases, each named like Held3Requested5.
INSTANTIATE_TEST_SUITE_P(AllPairs, TableLockPairTest,
                         ::testing::Combine(::testing::Range<uint8_t>(0, 7), ::testing::Range<uint8_t>(0, 7)),
                         [](const auto& info) {
                           return "Held" + std::to_string(std::get<0>(info.param)) + "Requested" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST_F(TableLockManagerTest, TransactionEditPassesOthersEditsButNotTheOtherWay) {
  ASSERT_TRUE(Lock(A, kABSTableLockEdit));
  EXPECT_TRUE(Lock(B, kABSTableLockTransactionEdit));
  Unlock(A, kABSTableLockEdit);
  // B's TransactionEdit now keeps A's Edit out: the exception works in one direction only.
  EXPECT_FALSE(Lock(A, kABSTableLockEdit));
  Unlock(B, kABSTableLockTransactionEdit);
  EXPECT_TRUE(Lock(A, kABSTableLockEdit));
  Unlock(A, kABSTableLockEdit);
}

TEST_F(TableLockManagerTest, ExclusiveWaitsForSharedHoldersAndFinallyFails) {
  ASSERT_TRUE(Lock(A, kABSTableLockOpen));
  ASSERT_TRUE(Lock(B, kABSTableLockOpen));
  const int32_t third = FInternals->AddSession(true);
  // Three tries, each failing while both Open locks are held; once they are released, a single try
  // succeeds.
  EXPECT_FALSE(Locks().LockTable(third, kABSTableLockExclusive, false, kPause, 3, *FTable));
  Unlock(A, kABSTableLockOpen);
  Unlock(B, kABSTableLockOpen);
  EXPECT_TRUE(Lock(third, kABSTableLockExclusive));
  EXPECT_FALSE(Lock(A, kABSTableLockOpen));
  EXPECT_TRUE(Lock(A, kABSTableLockOpen, FOtherTable.get())) << "only this table is exclusive";
  Unlock(third, kABSTableLockExclusive);
  EXPECT_TRUE(Lock(A, kABSTableLockOpen));
  Unlock(A, kABSTableLockOpen);
  Unlock(A, kABSTableLockOpen, FOtherTable.get());
}

TEST_F(TableLockManagerTest, RequestsNestWithCountsExceptTheEditLock) {
  ASSERT_TRUE(Lock(A, kABSTableLockRead));
  ASSERT_TRUE(Lock(A, kABSTableLockRead));
  ASSERT_TRUE(Lock(A, kABSTableLockRead));
  EXPECT_EQ(Entry(A, kABSTableLockRead)->Count, 3);
  Unlock(A, kABSTableLockRead);
  Unlock(A, kABSTableLockRead);
  // Commit stays refused while any count of A's Read lock is left.
  EXPECT_FALSE(Lock(B, kABSTableLockCommit)) << "still read-locked after two of three releases";
  Unlock(A, kABSTableLockRead);
  EXPECT_EQ(Entry(A, kABSTableLockRead), nullptr);
  EXPECT_TRUE(Lock(B, kABSTableLockCommit));
  Unlock(B, kABSTableLockCommit);

  ExpectEngineError(20202, [&] { Unlock(A, kABSTableLockRead); }, "Cannot remove table lock. Lock not found");
  // With the second flag set, the same missing lock gives false instead of an error.
  EXPECT_FALSE(Locks().UnlockTable(A, kABSTableLockRead, false, true, *FTable));

  ASSERT_TRUE(Lock(A, kABSTableLockEdit));
  // Edit does not nest: a second request by the same session is refused and the count stays at 1.
  EXPECT_FALSE(Lock(A, kABSTableLockEdit)) << "a second edit lock of one session";
  EXPECT_EQ(Entry(A, kABSTableLockEdit)->Count, 1);

  ASSERT_TRUE(Lock(A, kABSTableLockOpen));
  ASSERT_TRUE(Lock(A, kABSTableLockOpen));
  EXPECT_TRUE(Locks().UnlockTable(A, kABSTableLockOpen, true, false, *FTable));
  EXPECT_EQ(Entry(A, kABSTableLockOpen), nullptr) << "remove all drops every count";
  Unlock(A, kABSTableLockEdit);
  // A holds nothing on either table by now.
  Locks().CheckSessionLocksReleased(A);
}

TEST_F(TableLockManagerTest, ACoveredRequestTakesNoByteOfItsOwn) {
  ASSERT_TRUE(Lock(A, kABSTableLockTransactionEdit));
  ASSERT_TRUE(Lock(A, kABSTableLockEdit));
  // Backed marks an entry that holds its own byte in the locks file; an Edit under A's
  // TransactionEdit is only noted.
  EXPECT_TRUE(Entry(A, kABSTableLockTransactionEdit)->Backed);
  EXPECT_FALSE(Entry(A, kABSTableLockEdit)->Backed);
  Unlock(A, kABSTableLockEdit);
  EXPECT_FALSE(Lock(B, kABSTableLockEdit)) << "dropping the covered lock must not free the covering one";
  Unlock(A, kABSTableLockTransactionEdit);

  ASSERT_TRUE(Lock(A, kABSTableLockExclusive));
  for (uint8_t type = 0; type < kABSTableLockExclusive; ++type) {
    EXPECT_TRUE(Lock(A, type)) << "exclusive covers type " << int(type);
    // Every type below Exclusive is granted by covering and takes no byte of its own.
    EXPECT_FALSE(Entry(A, type)->Backed);
  }
  for (uint8_t type = 0; type < kABSTableLockExclusive; ++type) Unlock(A, type);
  // Releasing all the covered entries leaves the Exclusive byte in place, so B stays out until it
  // goes.
  EXPECT_FALSE(Lock(B, kABSTableLockOpen));
  Unlock(A, kABSTableLockExclusive);
  EXPECT_TRUE(Lock(B, kABSTableLockOpen));
  Unlock(B, kABSTableLockOpen);
}

TEST_F(TableLockManagerTest, RecordLocksKeepOthersOffThatRecordOnly) {
  // Two records on the same page, 7, in slots 3 and 4.
  const TABSRecordID first{7, 3};
  const TABSRecordID second{7, 4};
  auto lockRecord = [&](int32_t session, const TABSRecordID& record) {
    return Locks().LockRecord(session, *FTable, kPause, kOnce, record);
  };
  ASSERT_TRUE(lockRecord(A, first));
  EXPECT_FALSE(lockRecord(B, first));
  // A already holds a record lock on this table, so a second one is refused, while B, holding none
  // there, gets record second.
  EXPECT_FALSE(lockRecord(A, second)) << "one record lock per session and table";
  EXPECT_TRUE(lockRecord(B, second));
  // The limit is per table: the same record id on FOtherTable is granted.
  EXPECT_TRUE(Locks().LockRecord(A, *FOtherTable, kPause, kOnce, second)) << "another table";

  EXPECT_FALSE(Locks().UnlockRecord(A, *FTable, second)) << "not the record A holds";
  EXPECT_TRUE(Locks().UnlockRecord(A, *FTable, first));
  // A second release of the same record finds nothing and returns false.
  EXPECT_FALSE(Locks().UnlockRecord(A, *FTable, first));
  EXPECT_TRUE(Locks().UnlockRecord(B, *FTable, second));
  EXPECT_TRUE(lockRecord(B, first));
  EXPECT_TRUE(Locks().UnlockRecord(B, *FTable, first));
  EXPECT_TRUE(Locks().UnlockRecord(A, *FOtherTable, second));

  // Inside an exclusively held table nobody else can be, so the lock is only noted.
  ASSERT_TRUE(Lock(A, kABSTableLockExclusive));
  EXPECT_TRUE(lockRecord(A, first));
  // Inside an Exclusive lock the record lock takes no byte of its own.
  EXPECT_FALSE(Entry(A, kABSTableLockRecord)->Backed);
  EXPECT_TRUE(Locks().UnlockRecord(A, *FTable, first));
  Unlock(A, kABSTableLockExclusive);
}

TEST_F(TableLockManagerTest, PrepareCommitTakesCommitLocksOrNone) {
  ASSERT_TRUE(Lock(A, kABSTableLockTransactionEdit));
  ASSERT_TRUE(Lock(A, kABSTableLockTransactionEdit, FOtherTable.get()));
  ASSERT_TRUE(Lock(B, kABSTableLockRead, FOtherTable.get()));

  // B's Read on FOtherTable blocks that table's commit lock, so PrepareCommit fails and keeps no
  // commit lock on FTable either: all or nothing.
  EXPECT_FALSE(Locks().PrepareCommit(A));
  EXPECT_EQ(Entry(A, kABSTableLockCommit), nullptr) << "a partial set of commit locks stays behind";
  EXPECT_TRUE(Lock(B, kABSTableLockRead));
  Unlock(B, kABSTableLockRead);
  // Even the check of a new attempt fails with 20233 while B still reads FOtherTable.
  ExpectEngineError(20233, [&] { Locks().CheckPrepareCommit(A); },
                    "Cannot commit changes. Locks of modified tables failed");

  Unlock(B, kABSTableLockRead, FOtherTable.get());
  Locks().CheckPrepareCommit(A);
  EXPECT_NE(Entry(A, kABSTableLockCommit), nullptr);
  EXPECT_NE(Entry(A, kABSTableLockCommit, FOtherTable.get()), nullptr);
  EXPECT_FALSE(Lock(B, kABSTableLockRead)) << "readers wait for the commit";

  // FinishCommit here releases everything A held, commit and TransactionEdit locks alike.
  EXPECT_TRUE(Locks().FinishCommit(A));
  Locks().CheckSessionLocksReleased(A);
  EXPECT_TRUE(Lock(B, kABSTableLockRead));
  Unlock(B, kABSTableLockRead);
}

TEST_F(TableLockManagerTest, FinishCommitLeavesAnEditLockOfItsOwnBesideARecordLock) {
  ASSERT_TRUE(Lock(A, kABSTableLockTransactionEdit));
  // A holds a record lock on FTable through the commit, which is what FinishCommit leaves an Edit
  // lock for.
  ASSERT_TRUE(Locks().LockRecord(A, *FTable, kPause, kOnce, TABSRecordID{9, 1}));
  ASSERT_TRUE(Locks().PrepareCommit(A));
  EXPECT_TRUE(Locks().FinishCommit(A));

  EXPECT_EQ(Entry(A, kABSTableLockTransactionEdit), nullptr);
  EXPECT_EQ(Entry(A, kABSTableLockCommit), nullptr);
  ASSERT_NE(Entry(A, kABSTableLockEdit), nullptr);
  EXPECT_TRUE(Entry(A, kABSTableLockEdit)->Backed);
  // Seen from B, the Edit type is held by another session, A, through its own backed byte.
  EXPECT_TRUE(FTable->IsTypeLockedByOthers(kABSTableLockEdit, B)) << "the edit lock holds its own byte";
  // B's Edit passes now; with A's TransactionEdit still in place it would be refused.
  EXPECT_TRUE(Lock(B, kABSTableLockEdit)) << "the transaction lock is gone";
  Unlock(B, kABSTableLockEdit);
  Unlock(A, kABSTableLockEdit);
  Locks().UnlockRecord(A, *FTable, TABSRecordID{9, 1});
}

TEST_F(TableLockManagerTest, SessionsBeyondTheLocksFileAreRefused) {
  TABSTableLocksFile small(*FManager);
  // A locks file sized for one session only accepts session 0, so B (session 1) is refused, as is
  // session number kSlots on the four-entry FTable.
  small.Create(1);
  FManager->CommitSession(kABSSystemSessionID);
  ExpectEngineError(20200, [&] { Lock(B, kABSTableLockOpen, &small); },
                    "Cannot set table lock. Try to repair database or to increase number of allowed connections");
  ExpectEngineError(20200, [&] { Lock(kSlots, kABSTableLockOpen); });
  EXPECT_TRUE(Lock(A, kABSTableLockOpen, &small));
  Unlock(A, kABSTableLockOpen, &small);
  // Never created nor opened: each entry point refuses it with its own code between 10483 and
  // 10492.
  TABSTableLocksFile closed(*FManager);
  ExpectEngineError(10483, [&] { closed.LockID(); }, "Nil pointer occured");
  ExpectEngineError(10489, [&] { Lock(A, kABSTableLockOpen, &closed); }, "Nil pointer occured");
  ExpectEngineError(10490, [&] { Unlock(A, kABSTableLockOpen, &closed); });
  ExpectEngineError(10491, [&] { Locks().LockRecord(A, closed, kPause, kOnce, TABSRecordID{1, 1}); });
  ExpectEngineError(10492, [&] { Locks().UnlockRecord(A, closed, TABSRecordID{1, 1}); });
}

class SingleUserLockManagerTest : public TableLockManagerTest {
 protected:
  bool MultiUser() const override { return false; }
};

TEST_F(SingleUserLockManagerTest, EveryRequestSucceedsAndNothingIsKept) {
  EXPECT_FALSE(Locks().Enabled());
  // Every single-user session shares slot 0, so A and B are the same session number.
  EXPECT_EQ(A, 0);
  EXPECT_EQ(B, 0);
  EXPECT_TRUE(Lock(A, kABSTableLockExclusive));
  EXPECT_TRUE(Lock(B, kABSTableLockExclusive));
  EXPECT_TRUE(Lock(A, kABSTableLockEdit));
  EXPECT_TRUE(Lock(A, kABSTableLockEdit));
  EXPECT_TRUE(Locks().LockRecord(A, *FTable, kPause, kOnce, TABSRecordID{1, 1}));
  EXPECT_TRUE(Locks().SessionLocks(A).Empty());
  // Nothing was recorded, so even releasing a lock never taken succeeds, and PrepareCommit and
  // FinishCommit have nothing to wait for.
  EXPECT_TRUE(Unlock(A, kABSTableLockRead));
  EXPECT_TRUE(Locks().PrepareCommit(A));
  EXPECT_TRUE(Locks().FinishCommit(A));
}

}  // namespace
