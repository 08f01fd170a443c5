// The read locks of a tree's base tables on a multi-user database: taken and given back
// for every base table, refused with "Table is locked" after the tries when another
// session holds a lock that blocks reading (with a short retry setting), and taken once
// that session lets go.
#include "engine/sql/algebra/ABSAOTableLocks.h"

#include <gtest/gtest.h>

#include "AOTestSupport.h"
#include "engine/sql/algebra/ABSAOTable.h"
#include "engine/sql/algebra/ABSAOTableExpr.h"

namespace {

using ao_test::AOFixture;
using ao_test::Rows;

// A lock that blocks reading (commit, type 4) and one that does not (edit, type 2).
constexpr uint8_t kCommitLock = 4;
constexpr uint8_t kEditLock = 2;
constexpr TABSTableLockRetry kShortRetry{3, 1};

// An operator over two inputs that only holds them.
struct TPair : TABSAO {
  TPair(TABSDatabase& database, std::unique_ptr<TABSAO> a, std::unique_ptr<TABSAO> b)
      : TABSAO(database, std::move(a), std::move(b)) {}
};

class AOTableLocksTest : public AOFixture {
 protected:
  bool MultiUser() const override { return true; }

  void SetUp() override {
    AOFixture::SetUp();
    CreateIntTable("T", {1, 2});
    CreateIntTable("U", {3});
    // Another session of the process on the same file: its own connection slot.
    FOtherSession = std::make_unique<TABSSession>();
    FOtherSession->SetSessionName("AOLockOther");
    FOtherDatabase = std::make_unique<TABSDatabase>(FOtherSession.get());
    FOtherDatabase->SetDatabaseName("AOLockOtherDB");
    FOtherDatabase->SetDatabaseFileName(FDir.File("ao.abs"));
    FOtherDatabase->SetMultiUser(true);
    FOtherDatabase->SetSilentMode(true);
    FOtherDatabase->Open();
    FOtherTable = std::make_unique<TABSTable>();
    FOtherTable->SetSessionName("AOLockOther");
    FOtherTable->SetDatabaseName("AOLockOtherDB");
    FOtherTable->SetTableName("U");
    FOtherTable->Open();
  }

  void TearDown() override {
    FOtherTable.reset();
    FOtherDatabase.reset();
    FOtherSession.reset();
    AOFixture::TearDown();
  }

  // Two copies side by side, over T and U: a tree with two base tables.
  std::unique_ptr<TABSAO> Tree() {
    auto copy = [&](const char* name) {
      TABSAOTableSource source;
      source.TableName = name;
      return std::make_unique<TABSAOTableExpr>(*FDatabase, std::make_unique<TABSAOTable>(*FDatabase, source));
    };
    return std::make_unique<TPair>(*FDatabase, copy("T"), copy("U"));
  }

  std::unique_ptr<TABSSession> FOtherSession;
  std::unique_ptr<TABSDatabase> FOtherDatabase;
  std::unique_ptr<TABSTable> FOtherTable;
};

TEST_F(AOTableLocksTest, LocksEveryBaseTableAndGivesThemBack) {
  auto root = Tree();
  TABSAOTableLocks locks(*root, kShortRetry);
  locks.Lock();
  EXPECT_TRUE(locks.Locked());
  // Another session's reader is not held up, its commit lock is.
  EXPECT_TRUE(FOtherTable->Cursor()->LockTable(1, 0, 1));
  FOtherTable->Cursor()->UnlockTable(1);
  EXPECT_FALSE(FOtherTable->Cursor()->LockTable(kCommitLock, 0, 1));
  root->FirstInput()->Execute();
  root->SecondInput()->Execute();
  locks.Unlock();
  EXPECT_FALSE(locks.Locked());
  EXPECT_TRUE(FOtherTable->Cursor()->LockTable(kCommitLock, 0, 1));
  FOtherTable->Cursor()->UnlockTable(kCommitLock);
  EXPECT_EQ(Rows(*root->SecondInput()), (std::vector<std::string>{"3"}));
}

TEST_F(AOTableLocksTest, BlockingLockOfAnotherSessionFailsAfterTheTries) {
  auto root = Tree();
  ASSERT_TRUE(FOtherTable->Cursor()->LockTable(kCommitLock, 0, 1));
  {
    TABSAOTableLocks locks(*root, kShortRetry);
    ao_test::ExpectEngineError(20225, "Table is locked", [&] { locks.Lock(); });
    EXPECT_FALSE(locks.Locked());
  }
  FOtherTable->Cursor()->UnlockTable(kCommitLock);
  TABSAOTableLocks locks(*root, kShortRetry);
  locks.Lock();
  EXPECT_TRUE(locks.Locked());
}

TEST_F(AOTableLocksTest, AllOrNothing) {
  // The tree holds T and U; the other session blocks only U, so T must not stay locked.
  auto root = Tree();
  ASSERT_TRUE(FOtherTable->Cursor()->LockTable(kCommitLock, 0, 1));
  TABSAOTableLocks locks(*root, kShortRetry);
  ao_test::ExpectEngineError(20225, "Table is locked", [&] { locks.Lock(); });
  FOtherTable->Cursor()->UnlockTable(kCommitLock);

  TABSTable otherT;
  otherT.SetSessionName("AOLockOther");
  otherT.SetDatabaseName("AOLockOtherDB");
  otherT.SetTableName("T");
  otherT.Open();
  EXPECT_TRUE(otherT.Cursor()->LockTable(kCommitLock, 0, 1));
  otherT.Cursor()->UnlockTable(kCommitLock);
  // A lock that does not block reading lets the statement through.
  ASSERT_TRUE(FOtherTable->Cursor()->LockTable(kEditLock, 0, 1));
  locks.Lock();
  EXPECT_TRUE(locks.Locked());
  locks.Unlock();
  FOtherTable->Cursor()->UnlockTable(kEditLock);
}

TEST_F(AOTableLocksTest, InMemoryTableLocksAlways) {
  CreateTable("AO_LOCK_MEM", {{"X", aftInteger}}, {{"1"}}, "MEMORY");
  {
    TABSAOTableSource source;
    source.TableName = "AO_LOCK_MEM";
    source.InMemory = true;
    TABSAOTable table(*FDatabase, source);
    TABSAOTableLocks locks(table, kShortRetry);
    locks.Lock();
    EXPECT_TRUE(locks.Locked());
    locks.Unlock();
  }
  TABSTable drop;
  drop.SetDatabaseName("MEMORY");
  drop.SetTableName("AO_LOCK_MEM");
  drop.DeleteTable();
}

}  // namespace
