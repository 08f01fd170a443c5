// The internal structures of one database as a process uses them: the system directory
// at page 2, the active sessions file, the table list and the table lock manager, on an
// open disk page manager. It creates them in a new database file, opens them, and
// connects and disconnects sessions in multi-user or single-user mode:
//
// - multi-user: each session locks the lowest free slot byte of the sessions file, and
//   that slot is its session id;
// - single-user: every session of the process is session 0; the first one locks every
//   slot when none is in use (the process is then the single user, and multi-user
//   connects of other processes fail), or else the process works read-only.
//
// The first session of the process fixes the mode; a session asking for the other mode
// fails with 20235. The database data object of the table layer drives this class; the
// maintenance tool and the tests use it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/internal/ABSActiveSessionsFile.h"
#include "engine/storage/internal/ABSDatabaseTableLockManager.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/internal/ABSSystemDirectory.h"
#include "engine/storage/internal/ABSTableListFile.h"
#include "platform/Sync.h"

class TABSDatabaseInternals {
 public:
  explicit TABSDatabaseInternals(TABSDiskPageManager& pageManager);
  // Gives back whatever slots the process still holds.
  ~TABSDatabaseInternals();
  TABSDatabaseInternals(const TABSDatabaseInternals&) = delete;
  TABSDatabaseInternals& operator=(const TABSDatabaseInternals&) = delete;

  // Creates the system directory (page 2), a sessions file of maxConnections slots and an
  // empty table list in a freshly created database file, and commits the system session.
  static void CreateStructures(TABSDiskPageManager& pageManager, int32_t maxConnections);
  // A new database file with its internal structures, closed again afterwards.
  static void CreateDatabase(const std::string& fileName, const TABSPassword& password, uint16_t pageCountInExtent,
                             uint16_t pageSize, int32_t maxConnections);

  // Opens the directory, the sessions file (its size is MaxConnections) and the table
  // list, and creates the lock manager. multiUser is the mode the first session asks
  // for; locks are kept only when the page manager shares the file as well.
  void Open(bool multiUser);
  // Disconnects the sessions still connected (without a word) and closes everything.
  void Close();
  bool Opened() const { return FSessionsFile.Opened(); }

  // Connects a session: its session id. 20235 for the other mode than the first
  // session's; 20094 when no slot is free.
  int32_t AddSession(bool multiUser);
  // 20095 for a session that is not connected, 20201 while it still holds table locks.
  void RemoveSession(int32_t sessionID);
  int32_t SessionCount() const;

  // The effective mode: multi-user asked for and the file shared.
  bool MultiUser() const { return FMultiUser; }
  // A single-user process that found another user connected, or a file it cannot write.
  bool ReadOnly() const { return FReadOnly || FPageManager.ReadOnly(); }
  bool SingleUserHolder() const { return FSingleUserHolder; }
  int32_t MaxConnections() const { return FSessionsFile.MaxConnections(); }

  TABSDiskPageManager& PageManager() { return FPageManager; }
  TABSSystemDirectory& SystemDirectory() { return FSystemDirectory; }
  TABSActiveSessionsFile& SessionsFile() { return FSessionsFile; }
  TABSTableListFile& TableList() { return FTableList; }
  // Null while closed.
  TABSDatabaseTableLockManager* LockManager() { return FLockManager.get(); }

 private:
  void CloseFiles();

  TABSDiskPageManager& FPageManager;
  mutable platform::CriticalSection FCriticalSection;
  TABSSystemDirectory FSystemDirectory;
  TABSActiveSessionsFile FSessionsFile;
  TABSTableListFile FTableList;
  std::unique_ptr<TABSDatabaseTableLockManager> FLockManager;
  std::vector<int32_t> FSessions;
  bool FRequestedMultiUser = false;
  bool FMultiUser = false;
  bool FReadOnly = false;
  bool FSingleUserHolder = false;
};
