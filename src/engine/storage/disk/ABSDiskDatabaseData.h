// One database file as a process uses it: the database data object that every session of
// the process shares for that file (one per file name, kept in the registry of database
// data objects). It owns the disk page manager with its cache, the database's internal
// structures (system directory, active sessions file, table list, table lock manager)
// and one disk table data object per table the process has opened.
//
// The first connecting session opens the file in the mode it asks for (multi-user or
// single-user, exclusive, read-only) and fixes that mode for the process; every session
// then gets its session id (its slot in the sessions file, or 0 for every session of a
// single-user process); the last session to leave closes everything. Whether the file
// needs repair (left in the middle of a commit, or of the old format) is reported to the
// connecting session.
//
// Structural changes of tables (create, delete, rename) run under the file's tables lock
// byte. A session's commit in multi-user mode first takes the commit locks of the tables
// its transaction edited (20233 when they cannot be had), writes the session's pages in
// the page manager's FileState bracket and then gives the transaction's locks back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codec/ABSCipher.h"
#include "engine/storage/table/ABSDatabaseData.h"
#include "engine/storage/internal/ABSDatabaseInternals.h"
#include "engine/storage/file/ABSDiskPageManager.h"

class TABSDatabaseDataRegistry;
class TABSDiskTableData;

// What a database data object of a file is created with; PageSize, PageCountInExtent and
// MaxConnections are used when the file is created and read back from the file when it
// is opened.
struct TABSDiskDatabaseSettings {
  std::string FileName;
  TABSPassword Password;
  bool ReadOnly = false;
  int32_t MaxConnections = 500;
  uint16_t PageSize = 4096;
  uint16_t PageCountInExtent = 8;
};

// How a session asks to open the database.
struct TABSDiskSessionRequest {
  bool MultiUser = false;
  bool Exclusive = false;
  bool ReadOnly = false;
};

// What connecting tells the session.
struct TABSDiskSessionResult {
  int32_t SessionID = -1;
  // The file was left in the middle of a commit, or is of the old format.
  bool NeedsRepair = false;
  // The process works read-only (asked for, a file it cannot write, or a single-user
  // opener that found other users).
  bool ReadOnly = false;
};

// Pauses (ms) and tries of the table locks the table code takes; tests shorten them.
struct TABSDiskTableLockTimings {
  uint32_t OpenPause = 100;
  int32_t OpenTries = 50;
  uint32_t ReadPause = 40;
  int32_t ReadTries = 2250;
  uint32_t CommitPause = 100;
  int32_t CommitTries = 900;
};

class TABSDiskDatabaseData : public TABSDatabaseData {
 public:
  // Makes the page manager the file is opened with (tests hand in derived ones).
  using TPageManagerFactory = std::function<std::unique_ptr<TABSDiskPageManager>()>;

  explicit TABSDiskDatabaseData(TABSDiskDatabaseSettings settings, TPageManagerFactory pageManagerFactory = {});
  // Closes the tables and the file; the slots still held go with the file handle.
  ~TABSDiskDatabaseData() override;

  // ---- Sessions ----

  // Connects with the default request (single-user, shared, writable unless the settings
  // say read-only).
  void AddSession(TABSBaseSession& session) override;
  // The first session opens the file and the internal structures. The session's id is set
  // (and answered). 20235 for a session asking for the other mode than the first one,
  // 20094 when no slot is free; the file's opening errors for the first session (after
  // which the database is closed again).
  TABSDiskSessionResult AddSession(TABSBaseSession& session, const TABSDiskSessionRequest& request);
  // 20095 for a session that is not connected, 20201 while it still holds table locks.
  // The last session closes the tables and the file.
  void RemoveSession(TABSBaseSession& session) override;
  // When no session uses the database: closes everything and answers true.
  bool FreeWhenIdle() override;

  // The registry's data object for the settings' file name, made from the settings when
  // there is none, connected to the session; all under the registry's lock, so that a
  // concurrent last disconnect cannot free the object in between. A new object that
  // fails to connect its first session leaves the registry again.
  static TABSDiskDatabaseData& Connect(TABSDatabaseDataRegistry& registry, const TABSDiskDatabaseSettings& settings,
                                       TABSBaseSession& session, const TABSDiskSessionRequest& request,
                                       TABSDiskSessionResult& result);
  // Disconnects the session; the object leaves the registry (and is freed) with its last
  // session.
  static void Disconnect(TABSDatabaseDataRegistry& registry, TABSDiskDatabaseData& databaseData,
                         TABSBaseSession& session);

  // ---- Database ----

  // Creates the file with its internal structures and closes it again. 20092 while the
  // database is open.
  void CreateDatabase() override;
  // Reloads the table list: the names of every stored table, in stored order.
  void GetTableNames(std::vector<std::string>& names) override;
  // Reloads the table list; names compare ignoring case.
  bool TableExists(std::string_view tableName);
  int32_t GetNextObjectID() override;
  // Commit(sessionID, false).
  void Commit(int32_t sessionID) override;
  // Multi-user: the commit locks of the edited tables (20233), the base commit, a flush
  // when asked, then the transaction's locks are given back. A failed commit keeps the
  // locks: the session rolls back.
  void Commit(int32_t sessionID, bool flushToDisk);
  // Gives the transaction's locks back, then throws the session's changes away.
  void Rollback(int32_t sessionID) override;
  void FlushToDisk() override;

  // The tables lock byte, with the file-level retry budget: 20210 "Database tables are
  // locked", 20211 "Cannot unlock database tables".
  void LockTables();
  void UnlockTables();

  // While set, record pages are read without the record page check.
  bool RepairMode() const { return FRepairMode; }
  void SetRepairMode(bool repairMode);

  // ---- State ----

  bool Opened() const { return FInternals != nullptr && FInternals->Opened(); }
  const TABSDiskDatabaseSettings& Settings() const { return FSettings; }
  const std::string& FileName() const { return FSettings.FileName; }
  bool ReadOnly() const;
  bool RepairNeeded() const { return FRepairNeeded; }
  // From the open file (the settings' values while closed).
  int32_t MaxConnections() const;
  uint16_t PageSize() const;
  uint16_t PageCountInExtent() const;

  // 20129 "Pointer is nil" while the database is closed.
  TABSDiskPageManager& DiskPageManager() const;
  TABSDatabaseInternals& Internals() const;
  TABSTableListFile& TableList() const { return Internals().TableList(); }
  TABSDatabaseTableLockManager& LockManager() const;

  const TABSDiskTableLockTimings& LockTimings() const { return FLockTimings; }
  void SetLockTimings(const TABSDiskTableLockTimings& timings) { FLockTimings = timings; }

 protected:
  // A disk table data object for the cursor's table; its files are opened by its first
  // cursor (or made by CreateTable).
  std::unique_ptr<TABSTableData> OpenTableData(TABSCursorState& cursor) override;

 private:
  friend class TABSDiskTableData;

  void OpenDatabase(const TABSDiskSessionRequest& request);
  void CloseDatabase();
  // The disk table data objects enter and leave this list themselves.
  void RegisterTable(TABSDiskTableData& tableData);
  void UnregisterTable(TABSDiskTableData& tableData);

  TABSDiskDatabaseSettings FSettings;
  TPageManagerFactory FPageManagerFactory;
  TABSDiskSessionRequest FDefaultRequest;
  std::unique_ptr<TABSDiskPageManager> FDiskPageManager;
  std::unique_ptr<TABSDatabaseInternals> FInternals;
  bool FRepairNeeded = false;
  bool FReadOnly = false;
  bool FRepairMode = false;
  TABSDiskTableLockTimings FLockTimings;
  std::vector<TABSDiskTableData*> FDiskTables;
};

// Holds the tables lock byte of a database for one scope.
class TABSTablesLockGuard {
 public:
  explicit TABSTablesLockGuard(TABSDiskDatabaseData& databaseData) : FDatabaseData(databaseData) {
    databaseData.LockTables();
  }
  ~TABSTablesLockGuard();
  TABSTablesLockGuard(const TABSTablesLockGuard&) = delete;
  TABSTablesLockGuard& operator=(const TABSTablesLockGuard&) = delete;

 private:
  TABSDiskDatabaseData& FDatabaseData;
};
