// One open database in the process: the sessions that use it and the table data objects
// of its open tables, which it owns. The storage kinds (disk file, temporary and
// in-memory databases) derive from it, open their own kind of table data and hand out
// ObjectIDs; the base finds tables by name, commits and rolls back a session's changes
// across all tables, and serialises everything through the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/table/ABSTableData.h"
#include "platform/Sync.h"

class TABSPageManager;

class TABSDatabaseData {
 public:
  TABSDatabaseData() = default;
  // Closes the open tables.
  virtual ~TABSDatabaseData();
  TABSDatabaseData(const TABSDatabaseData&) = delete;
  TABSDatabaseData& operator=(const TABSDatabaseData&) = delete;

  virtual void AddSession(TABSBaseSession& session);
  virtual void RemoveSession(TABSBaseSession& session);
  // When no session uses the database any more, closes its tables and answers true: the
  // owner may then free it. False while a session remains.
  virtual bool FreeWhenIdle();
  // Names of the open table data objects.
  virtual void GetTableNames(std::vector<std::string>& names);
  virtual void CreateDatabase() {}
  // The table data of the cursor's table, found by name (case-insensitively), or nullptr.
  virtual TABSTableData* FindTableData(const TABSCursorState& cursor);
  // FindTableData, else a new table data object from OpenTableData, kept in the list.
  virtual TABSTableData& GetTableData(TABSCursorState& cursor);
  // The database's next object number.
  virtual int32_t GetNextObjectID() = 0;
  // Writes (throws away) the session's changed pages of every table and of the
  // database's page manager; a rollback then rebuilds the session's stale temporary
  // indexes.
  virtual void Commit(int32_t sessionID);
  virtual void Rollback(int32_t sessionID);
  virtual void FlushToDisk() {}

  bool IsTableOpen(std::string_view tableName);
  // The open table data object of that name (case-insensitive), or nullptr.
  TABSTableData* FindTableDataByName(std::string_view tableName);
  // Removes and frees one open table data object.
  void CloseTableData(TABSTableData& tableData);
  void CloseAllTableData();

  void Lock() { FCriticalSection.lock(); }
  void Unlock() { FCriticalSection.unlock(); }
  [[nodiscard]] std::unique_lock<platform::CriticalSection> LockGuard() {
    return std::unique_lock<platform::CriticalSection>(FCriticalSection);
  }
  platform::CriticalSection& CriticalSection() { return FCriticalSection; }

  // The sessions using the database (a snapshot).
  std::vector<TABSBaseSession*> Sessions();
  int32_t SessionCount();
  int32_t TableDataCount();
  TABSPageManager* PageManager() const { return FPageManager; }
  bool MultiUser() const { return FMultiUser; }

 protected:
  // A new table data object for the cursor's table (not yet in the list).
  virtual std::unique_ptr<TABSTableData> OpenTableData(TABSCursorState& cursor) = 0;
  void SetPageManager(TABSPageManager* pageManager) { FPageManager = pageManager; }
  void SetMultiUser(bool multiUser) { FMultiUser = multiUser; }

 private:
  platform::CriticalSection FCriticalSection;
  std::vector<TABSBaseSession*> FSessions;
  std::vector<std::unique_ptr<TABSTableData>> FTableDataList;
  TABSPageManager* FPageManager = nullptr;
  bool FMultiUser = false;
};
