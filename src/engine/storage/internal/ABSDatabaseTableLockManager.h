// Table and record locks of one opened database in one process. Each session slot has a
// TABSTableLockList; a lock that is not already held or covered by a stronger lock of the
// same session is granted only when no other session, in this process or another, holds
// a conflicting type on the table (their bytes in the table's locks file tell), and is
// then itself recorded as a locked byte there. A refused request is retried after a
// random pause, with the manager's critical section left so that other threads of the
// process can release their locks meanwhile.
//
// Only a multi-user database records locks: in single-user mode (and for a file opened
// exclusively) every request succeeds at once and nothing is kept.
//
// Lock order: the manager's critical section, then a locks file's lock byte; nothing
// waits for the section while holding a lock byte.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/internal/ABSTableLockList.h"
#include "engine/storage/internal/ABSTableLocksFile.h"
#include "platform/Sync.h"

// 1 where a lock of the row's type held by another session does not block a request of
// the column's type.
inline constexpr uint8_t kABSTableLockCompatibility[7][7] = {
    {1, 1, 1, 1, 1, 1, 0},  // 0 open
    {1, 1, 1, 1, 0, 1, 0},  // 1 read
    {1, 1, 1, 0, 1, 1, 0},  // 2 edit
    {1, 1, 0, 0, 0, 1, 0},  // 3 transaction edit
    {1, 0, 1, 0, 0, 1, 0},  // 4 commit
    {1, 1, 1, 1, 1, 1, 0},  // 5 record
    {0, 0, 0, 0, 0, 0, 0},  // 6 exclusive
};

// Whether a held lock of another session lets a request through: the table, plus the rule
// that a transaction-edit request is not held up by others' plain edits.
constexpr bool ABSTableLockAllows(uint8_t held, uint8_t requested) {
  if (held > kABSTableLockExclusive || requested > kABSTableLockExclusive) return false;
  return kABSTableLockCompatibility[held][requested] != 0 ||
         (requested == kABSTableLockTransactionEdit && held == kABSTableLockEdit);
}

// Lock type a covers type b when every type compatible with a is compatible with b.
constexpr bool ABSTableLockCovers(uint8_t a, uint8_t b) {
  if (a > kABSTableLockExclusive || b > kABSTableLockExclusive) return false;
  for (int type = 0; type <= kABSTableLockExclusive; ++type) {
    if (kABSTableLockCompatibility[a][type] && !kABSTableLockCompatibility[b][type]) return false;
  }
  return true;
}

class TABSDatabaseTableLockManager {
 public:
  // Pauses and tries of the lock requests a commit makes.
  static constexpr uint32_t kCommitLockPause = 100;
  static constexpr int32_t kCommitLockTries = 900;

  // sessionCount slots (the database's MaxConnections); enabled only for a multi-user
  // database.
  TABSDatabaseTableLockManager(TABSDiskPageManager& pageManager, int32_t sessionCount, bool enabled);
  TABSDatabaseTableLockManager(const TABSDatabaseTableLockManager&) = delete;
  TABSDatabaseTableLockManager& operator=(const TABSDatabaseTableLockManager&) = delete;

  // nested: the caller already holds the manager's critical section (it is then kept
  // while pausing). False when the locks stay in the way for all tries, and for a second
  // edit lock (type 2) of the same session on the same table. 20200 for a session the
  // locks file has no slot for, 20203 when the session's byte cannot be locked.
  bool LockTable(int32_t sessionID, uint8_t lockType, bool nested, uint32_t pauseMs, int32_t tries,
                 TABSTableLocksFile& locksFile);
  // Counts the lock down (or drops it with removeAll); the last release of a backed lock
  // frees its byte. A missing lock: false with tolerateMissing, else 20202. 20204 when the
  // byte cannot be released.
  bool UnlockTable(int32_t sessionID, uint8_t lockType, bool removeAll, bool tolerateMissing,
                   TABSTableLocksFile& locksFile);
  // False when the session already has a record locked in this table or another session
  // keeps this record locked for all tries. 20205 when the byte cannot be locked.
  bool LockRecord(int32_t sessionID, TABSTableLocksFile& locksFile, uint32_t pauseMs, int32_t tries,
                  const TABSRecordID& recordID);
  // False when the session holds no lock on this record. 20206 when it cannot be released.
  bool UnlockRecord(int32_t sessionID, TABSTableLocksFile& locksFile, const TABSRecordID& recordID);

  // Commit locks (type 4) on every table the session edited in its transaction; on
  // failure the ones taken are given back (20234 if that fails) and the result is false.
  bool PrepareCommit(int32_t sessionID);
  // PrepareCommit raising 20233 "Cannot commit changes. Locks of modified tables failed".
  void CheckPrepareCommit(int32_t sessionID);
  // After the commit (or a rollback): an edit lock wherever the session still has a
  // record locked, then every transaction-edit and commit lock dropped. False when an
  // edit lock could not be had (the transaction locks are dropped all the same).
  bool FinishCommit(int32_t sessionID);

  // 20201 when the session still holds locks (it must not go away then).
  void CheckSessionLocksReleased(int32_t sessionID) const;
  // The session's locks (an empty list for an id without a slot).
  const TABSTableLockList& SessionLocks(int32_t sessionID) const;
  bool HoldsLock(int32_t sessionID, uint8_t lockType, TABSTableLocksFile& locksFile) const;

  bool Enabled() const { return FEnabled; }
  int32_t SessionCount() const { return int32_t(FSessionLocks.size()); }
  platform::CriticalSection& CriticalSection() { return FCriticalSection; }

  // The budget of the lock requests a commit makes (tests shorten it).
  void SetCommitLockRetry(int32_t tries, uint32_t pauseMs) {
    FCommitLockTries = tries;
    FCommitLockPause = pauseMs;
  }

 private:
  // LockTable with the types that may cover the request as a bit mask.
  bool LockTableCovered(int32_t sessionID, uint8_t lockType, bool nested, uint32_t pauseMs, int32_t tries,
                        TABSTableLocksFile& locksFile, uint32_t coveringTypes);
  TABSTableLockList& ListOf(int32_t sessionID);
  TABSTableLockList* FindList(int32_t sessionID) const;
  static bool HoldsCovering(const TABSTableLockList& list, uint8_t lockType, int32_t tableLockID,
                            uint32_t coveringTypes);

  mutable platform::CriticalSection FCriticalSection;
  TABSDiskPageManager& FPageManager;
  bool FEnabled;
  std::vector<std::unique_ptr<TABSTableLockList>> FSessionLocks;
  TABSTableLockList FNoLocks;
  uint32_t FCommitLockPause = kCommitLockPause;
  int32_t FCommitLockTries = kCommitLockTries;
};
