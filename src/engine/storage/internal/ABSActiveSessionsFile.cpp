// Slot scans run under the sessions file's lock byte, taken with the file-level retry
// budget; the scan goes ahead even when that lock could not be had (a process that died
// holding it must not keep everyone out), and the lock is always given back, also when
// the scan raises.
#include "engine/storage/internal/ABSActiveSessionsFile.h"

#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/file/ABSRetryLock.h"
#include "engine/types/ABSExcept.h"

namespace {

// Holds the sessions file's lock byte for a scope.
class TSessionsFileLock {
 public:
  TSessionsFileLock(TABSInternalDBDirectAccessFile& file, int32_t unlockErrorCode)
      : FFile(file), FUnlockErrorCode(unlockErrorCode) {
    TABSDiskPageManager& manager = file.PageManager();
    FHeld = RetryLock(manager.LockRetryCount(), manager.LockRetryPause(), [&file] { return file.LockFile(); });
  }
  ~TSessionsFileLock() {
    if (FHeld) FFile.UnlockFile();
  }
  TSessionsFileLock(const TSessionsFileLock&) = delete;
  TSessionsFileLock& operator=(const TSessionsFileLock&) = delete;

  // Gives the lock back now, raising when that fails.
  void Release() {
    if (!FHeld) return;
    FHeld = false;
    if (!FFile.UnlockFile()) throw EABSException(FUnlockErrorCode, "Cannot unlock sessions file");
  }

 private:
  TABSInternalDBDirectAccessFile& FFile;
  int32_t FUnlockErrorCode;
  bool FHeld = false;
};

}  // namespace

TABSActiveSessionsFile::TABSActiveSessionsFile(TABSDiskPageManager& pageManager)
    : FFile(pageManager, kABSPageTypeActiveSessionList) {}

int32_t TABSActiveSessionsFile::Create(int32_t maxConnections) {
  FFile.Create(maxConnections);
  return FFile.StartPageNo();
}

void TABSActiveSessionsFile::Open(int32_t startPageNo) { FFile.Open(startPageNo); }

int32_t TABSActiveSessionsFile::ConnectSession() {
  TSessionsFileLock lock(FFile, 20093);
  int32_t sessionID = -1;
  for (int32_t slot = 0; slot < MaxConnections(); ++slot) {
    if (FFile.LockByte(slot)) {
      sessionID = slot;
      break;
    }
  }
  try {
    lock.Release();
  } catch (...) {
    if (sessionID >= 0) FFile.UnlockByte(sessionID);
    throw;
  }
  if (sessionID < 0) {
    throw EABSException(
        20094, "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode");
  }
  return sessionID;
}

void TABSActiveSessionsFile::DisconnectSession(int32_t sessionID) {
  TSessionsFileLock lock(FFile, 20096);
  if (sessionID < 0 || sessionID >= MaxConnections() || !FFile.UnlockByte(sessionID)) {
    throw EABSException(20095, "Cannot disconnect session");
  }
  lock.Release();
}

bool TABSActiveSessionsFile::LockAllSlots() {
  TSessionsFileLock lock(FFile, 20240);
  bool locked = false;
  if (!FFile.IsRegionLocked(0, MaxConnections())) {
    int32_t slot = 0;
    while (slot < MaxConnections() && FFile.LockByte(slot)) ++slot;
    locked = slot == MaxConnections();
    // Someone took a slot in between (a process that connects without the file lock):
    // half a single user is no single user.
    if (!locked) {
      while (slot > 0) FFile.UnlockByte(--slot);
    }
  }
  lock.Release();
  return locked;
}

void TABSActiveSessionsFile::UnlockAllSlots() {
  TSessionsFileLock lock(FFile, 20241);
  for (int32_t slot = 0; slot < MaxConnections(); ++slot) FFile.UnlockByte(slot);
  lock.Release();
}

bool TABSActiveSessionsFile::AnySlotLocked() { return FFile.IsRegionLocked(0, MaxConnections()); }

bool TABSActiveSessionsFile::IsSlotLocked(int32_t sessionID) { return FFile.IsByteLocked(sessionID); }
