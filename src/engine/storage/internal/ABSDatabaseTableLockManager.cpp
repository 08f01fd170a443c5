// Granting, counting and releasing table and record locks. Every look at other sessions'
// bytes happens under the table's locks-file lock byte, which a scoped holder gives back
// on every way out (an exclusive grant keeps it on purpose); the manager's section is
// left only while pausing between tries.
#include "engine/storage/internal/ABSDatabaseTableLockManager.h"

#include <mutex>

#include "engine/storage/file/ABSRetryLock.h"
#include "engine/types/ABSExcept.h"
#include "platform/Random.h"

namespace {

constexpr uint32_t kAllTypes = 0x7F;

// A request naming a table whose locks file is not open has no table to lock.
void CheckLocksFile(const TABSTableLocksFile& locksFile, int32_t errorCode) {
  if (!locksFile.Opened()) throw EABSException(errorCode, "Nil pointer occured");
}

// Holds a locks file's own lock byte for a scope.
class TLocksFileLock {
 public:
  explicit TLocksFileLock(TABSTableLocksFile& file) : FFile(file) { FHeld = file.LockFile(); }
  ~TLocksFileLock() { Release(); }
  TLocksFileLock(const TLocksFileLock&) = delete;
  TLocksFileLock& operator=(const TLocksFileLock&) = delete;

  bool Held() const { return FHeld; }
  // The byte stays locked beyond the scope (an exclusive table lock).
  void Keep() { FHeld = false; }
  void Release() {
    if (FHeld) {
      FHeld = false;
      FFile.UnlockFile();
    }
  }

 private:
  TABSTableLocksFile& FFile;
  bool FHeld = false;
};

[[noreturn]] void RaiseNoSlot() {
  throw EABSException(20200,
                      "Cannot set table lock. Try to repair database or to increase number of allowed connections");
}

// Gives back one byte of a locks file under its lock byte, waiting for the lock byte with
// the file-level retry budget; `errorCode` when the byte cannot be given back.
template <class Unlock>
void ReleaseUnderFileLock(TABSDiskPageManager& pageManager, TABSTableLocksFile& file, Unlock&& unlock,
                          int32_t errorCode, const char* message) {
  const bool released = RetryLock(pageManager.LockRetryCount(), pageManager.LockRetryPause(), [&] {
    TLocksFileLock fileLock(file);
    if (!fileLock.Held()) return false;
    if (!unlock()) throw EABSException(errorCode, message);
    return true;
  });
  if (!released) throw EABSException(errorCode, message);
}

// Leaves the critical section for a pause unless the caller holds it from outside.
void PauseOutside(std::unique_lock<platform::CriticalSection>& section, uint32_t milliseconds) {
  if (!section.owns_lock()) {
    platform::Sleep(milliseconds);
    return;
  }
  section.unlock();
  platform::Sleep(milliseconds);
  section.lock();
}

}  // namespace

TABSDatabaseTableLockManager::TABSDatabaseTableLockManager(TABSDiskPageManager& pageManager, int32_t sessionCount,
                                                           bool enabled)
    : FPageManager(pageManager), FEnabled(enabled) {
  FSessionLocks.resize(size_t(sessionCount > 0 ? sessionCount : 0));
}

TABSTableLockList& TABSDatabaseTableLockManager::ListOf(int32_t sessionID) {
  if (sessionID < 0 || sessionID >= SessionCount()) RaiseNoSlot();
  std::unique_ptr<TABSTableLockList>& list = FSessionLocks[size_t(sessionID)];
  if (!list) list = std::make_unique<TABSTableLockList>();
  return *list;
}

TABSTableLockList* TABSDatabaseTableLockManager::FindList(int32_t sessionID) const {
  if (sessionID < 0 || sessionID >= SessionCount()) return nullptr;
  return FSessionLocks[size_t(sessionID)].get();
}

const TABSTableLockList& TABSDatabaseTableLockManager::SessionLocks(int32_t sessionID) const {
  std::lock_guard guard(FCriticalSection);
  const TABSTableLockList* list = FindList(sessionID);
  return list ? *list : FNoLocks;
}

bool TABSDatabaseTableLockManager::HoldsLock(int32_t sessionID, uint8_t lockType,
                                             TABSTableLocksFile& locksFile) const {
  std::lock_guard guard(FCriticalSection);
  const TABSTableLockList* list = FindList(sessionID);
  return list && list->Find(lockType, locksFile.LockID());
}

void TABSDatabaseTableLockManager::CheckSessionLocksReleased(int32_t sessionID) const {
  std::lock_guard guard(FCriticalSection);
  if (const TABSTableLockList* list = FindList(sessionID)) list->CheckEmpty();
}

bool TABSDatabaseTableLockManager::HoldsCovering(const TABSTableLockList& list, uint8_t lockType,
                                                 int32_t tableLockID, uint32_t coveringTypes) {
  for (const TABSTableLockEntry& entry : list.Entries()) {
    if (entry.TableLockID == tableLockID && (coveringTypes & (1u << entry.LockType)) &&
        ABSTableLockCovers(entry.LockType, lockType)) {
      return true;
    }
  }
  return false;
}

bool TABSDatabaseTableLockManager::LockTable(int32_t sessionID, uint8_t lockType, bool nested, uint32_t pauseMs,
                                             int32_t tries, TABSTableLocksFile& locksFile) {
  return LockTableCovered(sessionID, lockType, nested, pauseMs, tries, locksFile, kAllTypes);
}

bool TABSDatabaseTableLockManager::LockTableCovered(int32_t sessionID, uint8_t lockType, bool nested,
                                                    uint32_t pauseMs, int32_t tries, TABSTableLocksFile& locksFile,
                                                    uint32_t coveringTypes) {
  if (!FEnabled) return true;
  CheckLocksFile(locksFile, 10489);
  if (lockType > kABSTableLockExclusive) throw EABSException(20203, "Cannot set table lock");
  std::unique_lock<platform::CriticalSection> section;
  if (!nested) section = std::unique_lock<platform::CriticalSection>(FCriticalSection);

  const int32_t tableLockID = locksFile.LockID();
  TABSTableLockList& list = ListOf(sessionID);
  if (TABSTableLockEntry* held = list.Find(lockType, tableLockID)) {
    // An edit lock is never taken twice: the second editor of a record in one session
    // would otherwise overwrite the first one's changes unnoticed.
    if (lockType == kABSTableLockEdit) return false;
    ++held->Count;
    return true;
  }
  if (HoldsCovering(list, lockType, tableLockID, coveringTypes)) {
    list.Add({lockType, tableLockID, 1, false, &locksFile, {}});
    return true;
  }
  if (sessionID >= locksFile.SessionCount()) RaiseNoSlot();

  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    TLocksFileLock fileLock(locksFile);
    if (fileLock.Held()) {
      bool compatible = true;
      // Row 6 has no bytes: an exclusive holder keeps the file lock byte instead, and so
      // is never found here but keeps everyone out of this section.
      for (uint8_t held = 0; held < kABSTableLockRows && compatible; ++held) {
        if (!ABSTableLockAllows(held, lockType) && locksFile.IsTypeLockedByOthers(held, sessionID)) {
          compatible = false;
        }
      }
      if (compatible) {
        if (lockType == kABSTableLockExclusive) {
          list.Add({lockType, tableLockID, 1, true, &locksFile, {}});
          fileLock.Keep();
          return true;
        }
        if (!locksFile.LockType(lockType, sessionID)) throw EABSException(20203, "Cannot set table lock");
        fileLock.Release();
        list.Add({lockType, tableLockID, 1, true, &locksFile, {}});
        return true;
      }
    }
    fileLock.Release();
    if (attempt + 1 < tries) {
      const uint32_t half = pauseMs / 2;
      PauseOutside(section, half + uint32_t(platform::RandomBelow(int32_t(half))));
    }
  }
  return false;
}

bool TABSDatabaseTableLockManager::UnlockTable(int32_t sessionID, uint8_t lockType, bool removeAll,
                                               bool tolerateMissing, TABSTableLocksFile& locksFile) {
  if (!FEnabled) return true;
  CheckLocksFile(locksFile, 10490);
  std::lock_guard guard(FCriticalSection);
  const int32_t tableLockID = locksFile.LockID();
  TABSTableLockList* list = FindList(sessionID);
  TABSTableLockEntry* entry = list ? list->Find(lockType, tableLockID) : nullptr;
  if (!entry) {
    if (tolerateMissing) return false;
    throw EABSException(20202, "Cannot remove table lock. Lock not found");
  }
  if (--entry->Count > 0 && !removeAll) return true;
  const bool backed = entry->Backed;
  list->Remove(lockType, tableLockID);
  if (!backed || list->Find(lockType, tableLockID)) return true;

  if (lockType == kABSTableLockExclusive) {
    // The exclusive holder kept the file lock byte itself.
    if (!RetryLock(FPageManager.LockRetryCount(), FPageManager.LockRetryPause(),
                   [&locksFile] { return locksFile.UnlockFile(); })) {
      throw EABSException(20204, "Cannot unlock table");
    }
    return true;
  }
  ReleaseUnderFileLock(
      FPageManager, locksFile, [&] { return locksFile.UnlockType(lockType, sessionID); }, 20204,
      "Cannot unlock table");
  return true;
}

bool TABSDatabaseTableLockManager::LockRecord(int32_t sessionID, TABSTableLocksFile& locksFile, uint32_t pauseMs,
                                              int32_t tries, const TABSRecordID& recordID) {
  if (!FEnabled) return true;
  CheckLocksFile(locksFile, 10491);
  std::unique_lock<platform::CriticalSection> section(FCriticalSection);
  const int32_t tableLockID = locksFile.LockID();
  TABSTableLockList& list = ListOf(sessionID);
  if (list.Find(kABSTableLockRecord, tableLockID)) return false;
  if (list.Find(kABSTableLockExclusive, tableLockID)) {
    list.Add({kABSTableLockRecord, tableLockID, 1, false, &locksFile, recordID});
    return true;
  }
  if (sessionID >= locksFile.SessionCount()) RaiseNoSlot();
  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    TLocksFileLock fileLock(locksFile);
    if (fileLock.Held() && !locksFile.IsRecordLockedByOthers(sessionID, recordID)) {
      if (!locksFile.LockRecord(sessionID, recordID)) throw EABSException(20205, "Cannot lock record");
      fileLock.Release();
      list.Add({kABSTableLockRecord, tableLockID, 1, true, &locksFile, recordID});
      return true;
    }
    fileLock.Release();
    if (attempt + 1 < tries) PauseOutside(section, pauseMs);
  }
  return false;
}

bool TABSDatabaseTableLockManager::UnlockRecord(int32_t sessionID, TABSTableLocksFile& locksFile,
                                                const TABSRecordID& recordID) {
  if (!FEnabled) return true;
  CheckLocksFile(locksFile, 10492);
  std::lock_guard guard(FCriticalSection);
  const int32_t tableLockID = locksFile.LockID();
  TABSTableLockList* list = FindList(sessionID);
  TABSTableLockEntry* entry = list ? list->Find(kABSTableLockRecord, tableLockID) : nullptr;
  // Releasing another record than the one locked would free a lock its owner still needs.
  if (!entry || !(entry->RecordID == recordID)) return false;
  const bool backed = entry->Backed;
  list->Remove(kABSTableLockRecord, tableLockID);
  if (!backed) return true;
  ReleaseUnderFileLock(
      FPageManager, locksFile, [&] { return locksFile.UnlockRecord(sessionID); }, 20206, "Cannot unlock record");
  return true;
}

bool TABSDatabaseTableLockManager::PrepareCommit(int32_t sessionID) {
  if (!FEnabled) return true;
  std::lock_guard guard(FCriticalSection);
  TABSTableLockList* list = FindList(sessionID);
  if (!list) return true;
  // Collected first: the requests below add entries to the list being looked at.
  std::vector<TABSTableLocksFile*> edited;
  for (const TABSTableLockEntry& entry : list->Entries()) {
    if (entry.LockType != kABSTableLockTransactionEdit) continue;
    if (!entry.LocksFile) throw EABSException(10493, "Nil pointer occured");
    if (!HoldsCovering(*list, kABSTableLockCommit, entry.TableLockID, kAllTypes)) edited.push_back(entry.LocksFile);
  }
  std::vector<TABSTableLocksFile*> taken;
  for (TABSTableLocksFile* file : edited) {
    if (LockTable(sessionID, kABSTableLockCommit, true, FCommitLockPause, FCommitLockTries, *file)) {
      taken.push_back(file);
      continue;
    }
    for (TABSTableLocksFile* done : taken) {
      try {
        UnlockTable(sessionID, kABSTableLockCommit, true, false, *done);
      } catch (const EABSException&) {
        throw EABSException(20234, "Some table locks still exist");
      }
    }
    return false;
  }
  return true;
}

void TABSDatabaseTableLockManager::CheckPrepareCommit(int32_t sessionID) {
  if (!PrepareCommit(sessionID)) {
    throw EABSException(20233, "Cannot commit changes. Locks of modified tables failed");
  }
}

bool TABSDatabaseTableLockManager::FinishCommit(int32_t sessionID) {
  if (!FEnabled) return true;
  std::lock_guard guard(FCriticalSection);
  TABSTableLockList* list = FindList(sessionID);
  if (!list) return true;
  std::vector<TABSTableLocksFile*> recordTables;
  std::vector<std::pair<uint8_t, TABSTableLocksFile*>> transactionLocks;
  for (const TABSTableLockEntry& entry : list->Entries()) {
    if (!entry.LocksFile) throw EABSException(10494, "Nil pointer occured");
    if (entry.LockType == kABSTableLockRecord) recordTables.push_back(entry.LocksFile);
    if (entry.LockType == kABSTableLockTransactionEdit || entry.LockType == kABSTableLockCommit) {
      transactionLocks.emplace_back(entry.LockType, entry.LocksFile);
    }
  }
  bool result = true;
  // The edit lock must outlive the transaction locks dropped below, so those do not count
  // as covering it: it has to be a lock of its own.
  constexpr uint32_t kLastingTypes = kAllTypes & ~((1u << kABSTableLockTransactionEdit) | (1u << kABSTableLockCommit));
  for (TABSTableLocksFile* file : recordTables) {
    if (list->Find(kABSTableLockEdit, file->LockID())) continue;
    if (!LockTableCovered(sessionID, kABSTableLockEdit, true, FCommitLockPause, FCommitLockTries, *file,
                          kLastingTypes)) {
      result = false;
    }
  }
  for (const auto& [lockType, file] : transactionLocks) UnlockTable(sessionID, lockType, true, true, *file);
  return result;
}
