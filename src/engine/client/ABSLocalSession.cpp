// Attaching a session handle to its database data object, and the handle's table names
// and transactions.
#include "engine/client/ABSLocalSession.h"

#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/volatile/ABSMemoryTableData.h"
#include "engine/storage/volatile/ABSTemporaryTableData.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Upper-cases both names before comparing, so "memory" and "MEMORY" name the same database.
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

}  // namespace

// Every method tells a database file from MEMORY or TEMP by whether this cast gives nullptr, which
// is also what it gives while not connected.
TABSDiskDatabaseData* TABSLocalSession::DiskDatabaseData() const {
  return dynamic_cast<TABSDiskDatabaseData*>(FDatabaseData);
}

// Reads the handle's current properties, so after Connect it carries the values the open file
// reported rather than those set beforehand.
TABSDiskDatabaseSettings TABSLocalSession::DiskSettings() const {
  TABSDiskDatabaseSettings settings;
  settings.FileName = DatabaseFileName();
  settings.Password = FPassword;
  settings.ReadOnly = ReadOnly();
  settings.MaxConnections = MaxConnections();
  settings.PageSize = FPageSize;
  settings.PageCountInExtent = FPageCountInExtent;
  return settings;
}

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

// Returning early makes a second connect, or a disconnect of an unattached handle, do nothing;
// Disconnect relies on this because it dereferences FDatabaseData.
void TABSLocalSession::SetConnected(bool connected) {
  if (connected == IsConnected()) return;
  if (connected) {
    Connect();
  } else {
    Disconnect();
  }
}

void TABSLocalSession::Connect() {
  if (IsVolatile()) {
    // The lock is held from Find through AddSession, so the found data object cannot be freed by
    // another handle's disconnect in between; MEMORY and TEMP must already be in the registry,
    // else 10038.
    auto lock = FRegistry.LockGuard();
    TABSDatabaseData* databaseData = FRegistry.Find(DatabaseName(), DatabaseFileName());
    if (databaseData == nullptr) throw EABSException(10038, "Nil pointer occured");
    databaseData->AddSession(*this);
    FDatabaseData = databaseData;
    return;
  }
  TABSDiskSessionRequest request;
  request.MultiUser = MultiUser();
  request.Exclusive = Exclusive();
  request.ReadOnly = ReadOnly();
  TABSDiskSessionResult result;
  TABSDiskDatabaseData& databaseData =
      TABSDiskDatabaseData::Connect(FRegistry, DiskSettings(), *this, request, result);
  // FDatabaseData is set only after the static Connect returns, so a failing connect leaves the
  // handle unconnected.
  FDatabaseData = &databaseData;
  SetSessionID(result.SessionID);
  SetNeedsRepair(result.NeedsRepair);
  // What the open file says.
  SetReadOnly(result.ReadOnly);
  // The password, page settings and MaxConnections set before connecting are replaced by those of
  // the open file.
  FPassword = databaseData.Settings().Password;
  FPageSize = databaseData.PageSize();
  FPageCountInExtent = databaseData.PageCountInExtent();
  SetMaxConnections(databaseData.MaxConnections());
}

void TABSLocalSession::Disconnect() {
  // The rollback runs while the handle is still attached, since Rollback needs the data object and
  // the session id.
  if (InTransaction()) Rollback();
  // A file's data object is detached through its static Disconnect; a volatile one only drops this
  // session under the registry lock and stays registered.
  if (TABSDiskDatabaseData* diskData = DiskDatabaseData()) {
    TABSDiskDatabaseData::Disconnect(FRegistry, *diskData, *this);
  } else {
    auto lock = FRegistry.LockGuard();
    FDatabaseData->RemoveSession(*this);
  }
  FDatabaseData = nullptr;
  // With FDatabaseData cleared, IsConnected turns false; the session id goes back to -1.
  SetSessionID(-1);
}

bool TABSLocalSession::GetRepairMode() const {
  const TABSDiskDatabaseData* diskData = DiskDatabaseData();
  return diskData != nullptr && diskData->RepairMode();
}

void TABSLocalSession::SetRepairMode(bool repairMode) {
  // Ignored for MEMORY, TEMP and while not connected.
  if (TABSDiskDatabaseData* diskData = DiskDatabaseData()) diskData->SetRepairMode(repairMode);
}

void TABSLocalSession::CreateDatabase() {
  // Under the registry's lock, so that no handle opens the file while it is made.
  auto lock = FRegistry.LockGuard();
  if (IsVolatile() || FRegistry.Find(DatabaseName(), DatabaseFileName()) != nullptr) {
    throw EABSException(20092, "Cannot create database. Database is already open");
  }
  // The data object here only creates the file and is never registered, so no handle is attached
  // to it.
  TABSDiskDatabaseData(DiskSettings()).CreateDatabase();
}

void TABSLocalSession::GetTableNames(std::vector<std::string>& names) {
  TABSDatabaseData& databaseData = CheckedDatabaseData();
  databaseData.GetTableNames(names);
  // A file's list is returned unfiltered.
  if (DiskDatabaseData() != nullptr) return;
  // A table of a database without a file exists once it was created; looking a name up
  // may have left a table data object behind that never was.
  std::erase_if(names, [&](const std::string& name) {
    const TABSTableData* tableData = databaseData.FindTableDataByName(name);
    return tableData == nullptr || !tableData->HasRecordManager();
  });
}

bool TABSLocalSession::TableExists(std::string_view tableName) {
  // For MEMORY and TEMP the same record-manager test as in GetTableNames applies; unconnected,
  // CheckedDatabaseData throws 10034.
  if (TABSDiskDatabaseData* diskData = DiskDatabaseData()) return diskData->TableExists(tableName);
  const TABSTableData* tableData = CheckedDatabaseData().FindTableDataByName(tableName);
  return tableData != nullptr && tableData->HasRecordManager();
}

void TABSLocalSession::StartTransaction() {
  if (FDatabaseData == nullptr) throw EABSException(10036, "Nil pointer occured");
  TABSBaseSession::StartTransaction();
}

void TABSLocalSession::Commit(bool flushBuffers) {
  // Checked first, so a commit outside a transaction fails before touching any data.
  CheckInTransaction();
  TABSDatabaseData& databaseData = CheckedDatabaseData();
  if (TABSDiskDatabaseData* diskData = DiskDatabaseData()) {
    // Only a file's data object takes flushBuffers; MEMORY and TEMP ignore it.
    diskData->Commit(SessionID(), flushBuffers);
  } else {
    databaseData.Commit(SessionID());
  }
  // Cleared only after the commit returned, so a throwing commit leaves InTransaction set for
  // Rollback.
  SetInTransaction(false);
}

void TABSLocalSession::Rollback() {
  CheckInTransaction();
  CheckedDatabaseData().Rollback(SessionID());
  // As in Commit, the flag is cleared only once the rollback succeeded.
  SetInTransaction(false);
}

// Unconnected, 10034 comes from CheckedDatabaseData.
void TABSLocalSession::FlushBuffers() { CheckedDatabaseData().FlushToDisk(); }
