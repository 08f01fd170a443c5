// Attaching a session handle to its database data object, and the handle's table names
// and transactions.
#include "engine/client/ABSLocalSession.h"

#include "engine/storage/ABSMemoryTableData.h"
#include "engine/storage/ABSTemporaryTableData.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

}  // namespace

TABSLocalSession::TABSLocalSession(TABSDatabaseDataRegistry& registry) : FRegistry(registry) {}

TABSLocalSession::~TABSLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
    // Nothing can be reported from a destructor; the data object keeps its own state.
  }
}

bool TABSLocalSession::IsInMemory() const { return SameText(DatabaseName(), TABSMemoryDatabaseData::kDatabaseName); }

bool TABSLocalSession::IsVolatile() const {
  return IsInMemory() || SameText(DatabaseName(), TABSTemporaryDatabaseData::kDatabaseName);
}

TABSDatabaseData& TABSLocalSession::CheckedDatabaseData() const {
  if (FDatabaseData == nullptr) throw EABSException(10034, "Nil pointer occured");
  return *FDatabaseData;
}

void TABSLocalSession::SetConnected(bool connected) {
  if (connected == IsConnected()) return;
  if (connected) {
    Connect();
  } else {
    Disconnect();
  }
}

void TABSLocalSession::Connect() {
  auto lock = FRegistry.LockGuard();
  TABSDatabaseData* databaseData = FRegistry.Find(DatabaseName(), DatabaseFileName());
  if (databaseData == nullptr || !IsVolatile()) {
    throw EABSException(20001, "Error creating table handle");
  }
  databaseData->AddSession(*this);
  FDatabaseData = databaseData;
}

void TABSLocalSession::Disconnect() {
  if (InTransaction()) Rollback();
  auto lock = FRegistry.LockGuard();
  FDatabaseData->RemoveSession(*this);
  FDatabaseData = nullptr;
  SetSessionID(-1);
}

bool TABSLocalSession::GetRepairMode() const { return false; }

void TABSLocalSession::SetRepairMode(bool repairMode) {}

void TABSLocalSession::CreateDatabase() {
  auto lock = FRegistry.LockGuard();
  if (FRegistry.Find(DatabaseName(), DatabaseFileName()) != nullptr) {
    throw EABSException(20092, "Cannot create database. Database is already open");
  }
}

void TABSLocalSession::GetTableNames(std::vector<std::string>& names) {
  TABSDatabaseData& databaseData = CheckedDatabaseData();
  databaseData.GetTableNames(names);
  // A table of a database without a file exists once it was created; looking a name up
  // may have left a table data object behind that never was.
  std::erase_if(names, [&](const std::string& name) {
    const TABSTableData* tableData = databaseData.FindTableDataByName(name);
    return tableData == nullptr || !tableData->HasRecordManager();
  });
}

bool TABSLocalSession::TableExists(std::string_view tableName) {
  const TABSTableData* tableData = CheckedDatabaseData().FindTableDataByName(tableName);
  return tableData != nullptr && tableData->HasRecordManager();
}

void TABSLocalSession::StartTransaction() {
  if (FDatabaseData == nullptr) throw EABSException(10036, "Nil pointer occured");
  TABSBaseSession::StartTransaction();
}

void TABSLocalSession::Commit(bool flushBuffers) {
  CheckInTransaction();
  TABSDatabaseData& databaseData = CheckedDatabaseData();
  databaseData.Commit(SessionID());
  if (flushBuffers) databaseData.FlushToDisk();
  SetInTransaction(false);
}

void TABSLocalSession::Rollback() {
  CheckInTransaction();
  CheckedDatabaseData().Rollback(SessionID());
  SetInTransaction(false);
}

void TABSLocalSession::FlushBuffers() { CheckedDatabaseData().FlushToDisk(); }
