// One table's locks file: a direct-access internal file of 12·N bytes (N session slots)
// whose bytes are locked, never written, to record which session holds which table lock
// type: byte t·N + s for lock type t (0 … 5, 5 meaning "holds a record lock") of session
// s. The 6 bytes at 6·N + 6·s hold the record id that session s has locked, valid while
// its byte 5·N + s is locked. The file's own lock byte serialises every change of the
// table's locks and is kept for as long as a session has the table exclusively.
// Its start page identifies the table to the lock manager (the lock id).
#pragma once

#include <cstdint>

#include "engine/storage/internal/ABSInternalDBDirectAccessFile.h"
#include "engine/storage/table/ABSRecordID.h"

inline constexpr uint8_t kABSTableLockOpen = 0;
inline constexpr uint8_t kABSTableLockRead = 1;
inline constexpr uint8_t kABSTableLockEdit = 2;
inline constexpr uint8_t kABSTableLockTransactionEdit = 3;
inline constexpr uint8_t kABSTableLockCommit = 4;
inline constexpr uint8_t kABSTableLockRecord = 5;
inline constexpr uint8_t kABSTableLockExclusive = 6;
// Types with a row of slot bytes in the file (the exclusive type has none).
inline constexpr int32_t kABSTableLockRows = 6;

class TABSTableLocksFile {
 public:
  explicit TABSTableLocksFile(TABSDiskPageManager& pageManager);

  // Adds a file for maxConnections sessions (written by the next system-session commit).
  int32_t Create(int32_t maxConnections);
  // N is taken as the stored size div 12.
  void Open(int32_t startPageNo);
  void Close() { FFile.Close(); }
  // Frees the file's pages under the system session and closes it.
  void Delete();
  bool Opened() const { return FFile.Opened(); }
  // The start page; 10483 "Nil pointer occured" when the file is not open.
  int32_t LockID() const;
  int32_t SessionCount() const { return FFile.StoredSize() / 12; }

  bool LockFile() { return FFile.LockFile(); }
  bool UnlockFile() { return FFile.UnlockFile(); }

  // The byte of one lock type of one session; one attempt each. False for a session or
  // type the file has no byte for.
  bool LockType(uint8_t lockType, int32_t sessionID);
  bool UnlockType(uint8_t lockType, int32_t sessionID);
  // True when a session other than sessionID holds the type.
  bool IsTypeLockedByOthers(uint8_t lockType, int32_t sessionID);

  // Locks the session's record byte and stores the record id beside it.
  bool LockRecord(int32_t sessionID, const TABSRecordID& recordID);
  bool UnlockRecord(int32_t sessionID);
  // True when another session holds a record lock on exactly this record.
  bool IsRecordLockedByOthers(int32_t sessionID, const TABSRecordID& recordID);

  TABSInternalDBDirectAccessFile& File() { return FFile; }

 private:
  // A session or type outside the file's rows would address another row's bytes.
  bool Addressable(uint8_t lockType, int32_t sessionID) const {
    return lockType < kABSTableLockRows && sessionID >= 0 && sessionID < SessionCount();
  }
  int32_t TypePosition(uint8_t lockType, int32_t sessionID) const { return lockType * SessionCount() + sessionID; }
  int32_t RecordIDPosition(int32_t sessionID) const { return 6 * SessionCount() + 6 * sessionID; }

  TABSInternalDBDirectAccessFile FFile;
};
