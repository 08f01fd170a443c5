// An open database as the tool's commands work with it: the database data object of the
// file with one connected session, and cursors on its tables, each released on every way
// out. Reading commands open the file read-only and shared in multi-user mode, so that
// they can run beside the programs using it; the whitelist writer opens the file it has
// just made exclusively.
//
// A read lock (TReadLock) keeps other users from committing changes to a table while it
// is held, which gives a command that walks a whole table one consistent picture of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/disk/ABSDiskTableData.h"

namespace dbtool {

class DatabaseSession {
 public:
  enum class Access { SharedReadOnly, Exclusive };

  // The engine's opening errors (wrong password, not a database, no free slot) pass.
  DatabaseSession(const std::string& file, const std::string& password, Access access);
  ~DatabaseSession();
  DatabaseSession(const DatabaseSession&) = delete;
  DatabaseSession& operator=(const DatabaseSession&) = delete;

  TABSDiskDatabaseData& Data() { return FData; }
  TABSBaseSession& Session() { return FSession; }
  int32_t SessionID() const { return FSession.SessionID(); }

 private:
  TABSDiskDatabaseData FData;
  TABSBaseSession FSession;
};

class TableCursor {
 public:
  // Opens the table; with `create` the table is first made by it (definitions set and
  // CreateTable called). The engine's errors pass (30396 for a table that is not there).
  TableCursor(DatabaseSession& database, const std::string& tableName,
              const std::function<void(TABSDiskTableData&)>& create = {});
  ~TableCursor();
  TableCursor(const TableCursor&) = delete;
  TableCursor& operator=(const TableCursor&) = delete;

  TABSDiskTableData& Table() const { return FTable; }
  TABSCursorState& State() { return FState; }
  int32_t SessionID() const { return FState.SessionID(); }
  const TABSFieldDefs& Fields() const { return FTable.FieldManager().FieldDefs(); }

  // Holds the table's read lock (and the database lock it must be taken in) for a scope.
  class TReadLock {
   public:
    explicit TReadLock(TableCursor& cursor);

   private:
    std::unique_lock<platform::CriticalSection> FDatabaseLock;
    TABSDiskTableData::TLockScope FReadLock;
  };

 private:
  TABSCursorState FState;
  TABSDiskTableData& FTable;
};

}  // namespace dbtool
