// Table lock bytes are only ever locked and tested; the record ids beside them are the
// one piece of data in the file, written by their owner while it holds the file lock and
// read by others under the same lock.
#include "engine/storage/internal/ABSTableLocksFile.h"

#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"

TABSTableLocksFile::TABSTableLocksFile(TABSDiskPageManager& pageManager) : FFile(pageManager, kABSPageTypeTableLocks) {}

int32_t TABSTableLocksFile::Create(int32_t maxConnections) {
  if (maxConnections < 0) maxConnections = 0;
  FFile.Create(12 * maxConnections);
  return FFile.StartPageNo();
}

void TABSTableLocksFile::Open(int32_t startPageNo) { FFile.Open(startPageNo); }

void TABSTableLocksFile::Delete() {
  FFile.Delete(LockID());
}

int32_t TABSTableLocksFile::LockID() const {
  if (!FFile.Opened()) throw EABSException(10483, "Nil pointer occured");
  return FFile.StartPageNo();
}

bool TABSTableLocksFile::LockType(uint8_t lockType, int32_t sessionID) {
  if (!Addressable(lockType, sessionID)) return false;
  return FFile.LockByte(TypePosition(lockType, sessionID));
}

bool TABSTableLocksFile::UnlockType(uint8_t lockType, int32_t sessionID) {
  if (!Addressable(lockType, sessionID)) return false;
  return FFile.UnlockByte(TypePosition(lockType, sessionID));
}

bool TABSTableLocksFile::IsTypeLockedByOthers(uint8_t lockType, int32_t sessionID) {
  if (lockType >= kABSTableLockRows) return false;
  const int32_t sessions = SessionCount();
  const int32_t row = lockType * sessions;
  // Two ranges around the session's own byte, which its holder's own lock would fill.
  const int32_t before = sessionID < 0 ? 0 : (sessionID < sessions ? sessionID : sessions);
  if (FFile.IsRegionLocked(row, before)) return true;
  const int32_t after = before + (sessionID >= 0 && sessionID < sessions ? 1 : 0);
  return FFile.IsRegionLocked(row + after, sessions - after);
}

bool TABSTableLocksFile::LockRecord(int32_t sessionID, const TABSRecordID& recordID) {
  if (!Addressable(kABSTableLockRecord, sessionID)) return false;
  if (!FFile.LockByte(TypePosition(kABSTableLockRecord, sessionID))) return false;
  uint8_t bytes[TABSRecordID::kSize];
  recordID.Store(bytes);
  try {
    FFile.DirectWriteBuffer(bytes, TABSRecordID::kSize, RecordIDPosition(sessionID));
  } catch (...) {
    FFile.UnlockByte(TypePosition(kABSTableLockRecord, sessionID));
    throw;
  }
  return true;
}

bool TABSTableLocksFile::UnlockRecord(int32_t sessionID) {
  if (!Addressable(kABSTableLockRecord, sessionID)) return false;
  return FFile.UnlockByte(TypePosition(kABSTableLockRecord, sessionID));
}

bool TABSTableLocksFile::IsRecordLockedByOthers(int32_t sessionID, const TABSRecordID& recordID) {
  // Most of the time nobody holds a record lock: one range test settles that.
  if (!IsTypeLockedByOthers(kABSTableLockRecord, sessionID)) return false;
  const int32_t sessions = SessionCount();
  for (int32_t other = 0; other < sessions; ++other) {
    if (other == sessionID || !FFile.IsByteLocked(TypePosition(kABSTableLockRecord, other))) continue;
    uint8_t bytes[TABSRecordID::kSize];
    if (FFile.DirectReadBuffer(bytes, TABSRecordID::kSize, RecordIDPosition(other)) != TABSRecordID::kSize) continue;
    if (TABSRecordID::Load(bytes) == recordID) return true;
  }
  return false;
}
