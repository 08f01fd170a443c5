// The active sessions file: a direct-access internal file of MaxConnections bytes in
// which byte i is the connection slot of session id i. A connected multi-user session
// holds its slot byte locked until it disconnects (a process that dies loses its locks
// with its handles, so its slots come free by themselves); a single-user process holds
// every slot byte. The file's own lock byte serialises the scans for a free slot.
// Its size, fixed when the database is created, is the database's connection limit.
#pragma once

#include <cstdint>

#include "engine/storage/internal/ABSInternalDBDirectAccessFile.h"

class TABSActiveSessionsFile {
 public:
  explicit TABSActiveSessionsFile(TABSDiskPageManager& pageManager);

  // Adds a file of maxConnections slots (written by the next system-session commit).
  int32_t Create(int32_t maxConnections);
  void Open(int32_t startPageNo);
  void Close() { FFile.Close(); }
  bool Opened() const { return FFile.Opened(); }
  int32_t StartPageNo() const { return FFile.StartPageNo(); }
  // The number of slots (the stored size).
  int32_t MaxConnections() const { return FFile.StoredSize(); }

  // The lowest slot whose byte this process could lock: the new session's id. 20094 when
  // every slot is taken; 20093 when the file lock cannot be given back.
  int32_t ConnectSession();
  // 20095 when the slot byte cannot be released; 20096 for the file lock.
  void DisconnectSession(int32_t sessionID);
  // Locks every slot when nobody holds any (the single user); false, with nothing locked,
  // when a slot is in use. 20240 when the file lock cannot be given back.
  bool LockAllSlots();
  // 20241 when the file lock cannot be given back.
  void UnlockAllSlots();
  // True when anybody (this process included) holds a slot.
  bool AnySlotLocked();
  bool IsSlotLocked(int32_t sessionID);

  TABSInternalDBDirectAccessFile& File() { return FFile; }

 private:
  TABSInternalDBDirectAccessFile FFile;
};
