// Opening a database file and its tables for the tool, with the session and cursors
// given back in the destructors whatever happened in between.
#include "tools/dbtool/DatabaseSession.h"

#include "engine/storage/internal/ABSTableLocksFile.h"
#include "engine/types/ABSExcept.h"

namespace dbtool {

namespace {

// "Table is locked", as a reader of the table reports it.
constexpr int32_t kReadLockedError = 20214;

TABSDiskDatabaseSettings SettingsFor(const std::string& file, const std::string& password,
                                     DatabaseSession::Access access) {
  TABSDiskDatabaseSettings settings;
  settings.FileName = file;
  settings.Password = TABSPassword{password, 0};
  settings.ReadOnly = access == DatabaseSession::Access::SharedReadOnly;
  return settings;
}

TABSDiskSessionRequest RequestFor(DatabaseSession::Access access) {
  TABSDiskSessionRequest request;
  request.MultiUser = access == DatabaseSession::Access::SharedReadOnly;
  request.Exclusive = access == DatabaseSession::Access::Exclusive;
  request.ReadOnly = access == DatabaseSession::Access::SharedReadOnly;
  return request;
}

}  // namespace

DatabaseSession::DatabaseSession(const std::string& file, const std::string& password, Access access)
    : FData(SettingsFor(file, password, access)) {
  FData.AddSession(FSession, RequestFor(access));
}

DatabaseSession::~DatabaseSession() {
  try {
    FData.RemoveSession(FSession);
  } catch (const EABSException&) {
    // The slot and the file go with the data object.
  }
}

namespace {

TABSDiskTableData& TableDataFor(DatabaseSession& database, TABSCursorState& state, const std::string& tableName) {
  state.Session = &database.Session();
  state.TableName = tableName;
  return static_cast<TABSDiskTableData&>(database.Data().GetTableData(state));
}

}  // namespace

TableCursor::TableCursor(DatabaseSession& database, const std::string& tableName,
                         const std::function<void(TABSDiskTableData&)>& create)
    : FTable(TableDataFor(database, FState, tableName)) {
  if (create) create(FTable);
  FTable.AddCursor(FState);
}

TableCursor::~TableCursor() {
  try {
    FTable.RemoveCursor(FState);
  } catch (const EABSException&) {
    // The table lock goes with the session.
  }
}

TableCursor::TReadLock::TReadLock(TableCursor& cursor)
    : FDatabaseLock(cursor.Table().LockGuard()),
      FReadLock(cursor.Table(), cursor.SessionID(), kABSTableLockRead, kReadLockedError) {}

}  // namespace dbtool
