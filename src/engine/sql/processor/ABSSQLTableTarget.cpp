// Opening the other database of a database prefix, pointing table components at a
// statement's table, the data statements' table lock, and storing values in fields.
#include "engine/sql/processor/ABSSQLTableTarget.h"

#include <chrono>
#include <random>
#include <thread>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSSession.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/processor/ABSSQLCursorCommand.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/storage/internal/ABSTableLocksFile.h"
#include "engine/types/ABSExcept.h"

namespace {

std::string SessionNameOf(const TABSDatabase& database) {
  return database.Session() != nullptr ? database.Session()->SessionName() : database.SessionName();
}

}  // namespace

TABSSQLTableDatabase::TABSSQLTableDatabase(TABSSQLProcessor& processor, const TABSSQLTableName& name)
    : FProcessor(processor), FName(name) {
  TABSDatabase& database = processor.Database();
  FSessionName = SessionNameOf(database);
  if (FName.InMemory || processor.InMemory) {
    FName.InMemory = true;
    return;
  }
  if (FName.DatabaseName.empty()) {
    FDatabaseName = database.DatabaseName();
    return;
  }
  FExternal = std::make_unique<TABSDatabase>(database.Session());
  std::random_device random;
  std::uniform_int_distribution<int32_t> numbers(0, 999999);
  // A name another component of the session has is refused; draw again.
  for (int32_t attempt = 0;; ++attempt) {
    try {
      FExternal->SetDatabaseName("ExternalDb" + std::to_string(numbers(random)));
      break;
    } catch (const Exception&) {
      if (attempt >= 16) throw;
    }
  }
  FExternal->SetDatabaseFileName(FName.DatabaseName);
  FExternal->SetPassword(FName.Password);
  FExternal->SetDisableTempFiles(database.DisableTempFiles());
  FExternal->SetMultiUser(database.MultiUser());
  FExternal->SetSilentMode(true);
  FExternal->Open();
  FDatabaseName = FExternal->DatabaseName();
}

TABSSQLTableDatabase::~TABSSQLTableDatabase() {
  if (!FExternal) return;
  try {
    FExternal->Close();
  } catch (...) {
    // Closing after the statement cannot report anything useful.
  }
}

void TABSSQLTableDatabase::SetUpTable(TABSTable& table, const std::string* tableName) const {
  table.SetSessionName(FSessionName);
  if (FName.InMemory)
    table.SetInMemory(true);
  else
    table.SetDatabaseName(FDatabaseName);
  table.SetTableName(tableName != nullptr ? *tableName : FName.TableName);
}

TABSSQLChangeLock::TABSSQLChangeLock(TABSLocalCursor& cursor, bool inTransaction, const TABSSQLLockTimings& timings,
                                     int32_t code)
    : FCursor(cursor) {
  FCursor.LockTableData();
  if (inTransaction) return;
  bool dataLocked = true;
  try {
    for (int32_t attempt = 1;; ++attempt) {
      if (FCursor.LockTable(kABSTableLockCommit, 0, 1)) break;
      if (attempt >= timings.ChangeTries) throw EABSException(code, "Table is locked");
      // The other session may need the table data to finish what holds the lock.
      FCursor.UnlockTableData();
      dataLocked = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(timings.ChangePauseMs));
      FCursor.LockTableData();
      dataLocked = true;
    }
  } catch (...) {
    // Without the table lock the statement does not run: nothing stays locked.
    if (dataLocked) FCursor.UnlockTableData();
    throw;
  }
  FTableLocked = true;
}

TABSSQLChangeLock::~TABSSQLChangeLock() {
  try {
    if (FTableLocked) FCursor.UnlockTable(kABSTableLockCommit);
  } catch (...) {
    // A lock byte that cannot be given back goes with the file handle.
  }
  try {
    FCursor.UnlockTableData();
  } catch (...) {
    // The table went with a failure; nothing is left to unlock.
  }
}

void ABSAssignFieldValue(TABSField& field, const TABSVariant* value) {
  if (value == nullptr) throw EABSException(30359, "Value is Null");
  if (value->IsNull()) {
    field.Clear();
    return;
  }
  if (value->DataType() == bftUnknown)
    throw EABSException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                        {field.FieldName(), AdvancedTypeName(field.DataType())});
  field.SetValue(*value);
}

TABSTable& ABSLiveResultTable(TABSSQLCursorCommand& select) {
  TABSTable* table = select.ResultTableComponent();
  if (table == nullptr || !select.CanBeLive() || table->Cursor() == nullptr)
    throw EABSException(30350, "Not implemented yet");
  return *table;
}

std::unique_ptr<TABSTable> ABSOpenSecondTable(const TABSTable& filtered) {
  auto second = std::make_unique<TABSTable>(filtered.Owner());
  second->SetSessionName(filtered.SessionName());
  second->SetDatabaseName(filtered.DatabaseName());
  second->SetTableName(filtered.TableName());
  second->Open();
  return second;
}

std::vector<TABSBookmark> ABSCollectBookmarks(TABSTable& filtered) {
  std::vector<TABSBookmark> bookmarks;
  for (filtered.First(); !filtered.Eof(); filtered.Next()) bookmarks.push_back(filtered.GetBookmark());
  return bookmarks;
}
