// Connecting sessions to a database file, its commit and rollback across the process's
// tables, and the tables lock byte.
#include "engine/storage/disk/ABSDiskDatabaseData.h"

#include <utility>

#include "engine/storage/table/ABSDatabaseDataRegistry.h"
#include "engine/storage/disk/ABSDiskTableData.h"
#include "engine/storage/file/ABSRetryLock.h"
#include "engine/types/ABSExcept.h"

TABSDiskDatabaseData::TABSDiskDatabaseData(TABSDiskDatabaseSettings settings, TPageManagerFactory pageManagerFactory)
    : FSettings(std::move(settings)), FPageManagerFactory(std::move(pageManagerFactory)) {
  // With no factory given, each opening makes a plain TABSDiskPageManager.
  if (!FPageManagerFactory) FPageManagerFactory = [] { return std::make_unique<TABSDiskPageManager>(); };
  // The one-argument AddSession connects with this request, read-only as the settings say.
  FDefaultRequest.ReadOnly = FSettings.ReadOnly;
}

TABSDiskDatabaseData::~TABSDiskDatabaseData() {
  try {
    // An exception cannot leave a destructor, so any failure while closing is dropped here.
    CloseDatabase();
  } catch (...) {
    // The file handle goes with the page manager, and the locks with it.
  }
}

// ---- Sessions ----

void TABSDiskDatabaseData::AddSession(TABSBaseSession& session) { AddSession(session, FDefaultRequest); }

TABSDiskSessionResult TABSDiskDatabaseData::AddSession(TABSBaseSession& session,
                                                       const TABSDiskSessionRequest& request) {
  auto lock = LockGuard();
  const bool first = !Opened();
  // Only the first session opens the file. The sessions after it share the open page manager and
  // internals.
  if (first) OpenDatabase(request);
  try {
    const int32_t sessionID = FInternals->AddSession(request.MultiUser);
    session.SetSessionID(sessionID);
    TABSDatabaseData::AddSession(session);
  } catch (...) {
    // If adding the first session fails, the file that was opened for it is closed again, so no
    // database stays open without a session.
    if (first) CloseDatabase();
    throw;
  }
  TABSDiskSessionResult result;
  result.SessionID = session.SessionID();
  result.NeedsRepair = FRepairNeeded;
  result.ReadOnly = ReadOnly();
  return result;
}

void TABSDiskDatabaseData::RemoveSession(TABSBaseSession& session) {
  auto lock = LockGuard();
  // Removing a session from a closed database raises 20095.
  if (!Opened()) throw EABSException(20095, "Cannot disconnect session");
  FInternals->RemoveSession(session.SessionID());
  TABSDatabaseData::RemoveSession(session);
  // The last session to leave closes the file and its tables.
  if (SessionCount() == 0) CloseDatabase();
}

bool TABSDiskDatabaseData::FreeWhenIdle() {
  auto lock = LockGuard();
  if (SessionCount() > 0) return false;
  // CloseDatabase skips what is already closed, so this also works when RemoveSession has closed
  // the file.
  CloseDatabase();
  return TABSDatabaseData::FreeWhenIdle();
}

TABSDiskDatabaseData& TABSDiskDatabaseData::Connect(TABSDatabaseDataRegistry& registry,
                                                    const TABSDiskDatabaseSettings& settings,
                                                    TABSBaseSession& session, const TABSDiskSessionRequest& request,
                                                    TABSDiskSessionResult& result) {
  // The registry lock is held from lookup through AddSession, so two connections to one file name
  // find or add the same entry.
  auto registryLock = registry.LockGuard();
  TABSDatabaseData* found = registry.FindByFileName(settings.FileName);
  const bool added = found == nullptr;
  if (added) found = &registry.Add(settings.FileName, std::make_unique<TABSDiskDatabaseData>(settings));
  auto* databaseData = dynamic_cast<TABSDiskDatabaseData*>(found);
  // An entry registered under this file name that is not a disk database raises 20129.
  if (databaseData == nullptr) throw EABSException(20129, "Pointer is nil");
  try {
    result = databaseData->AddSession(session, request);
  } catch (...) {
    // Only an entry added by this call is removed again; a database other sessions share stays
    // registered.
    if (added) registry.Remove(*databaseData);
    throw;
  }
  return *databaseData;
}

void TABSDiskDatabaseData::Disconnect(TABSDatabaseDataRegistry& registry, TABSDiskDatabaseData& databaseData,
                                      TABSBaseSession& session) {
  auto registryLock = registry.LockGuard();
  databaseData.RemoveSession(session);
  // The entry leaves the registry only once FreeWhenIdle confirms no session is left.
  if (databaseData.FreeWhenIdle()) registry.Remove(databaseData);
}

void TABSDiskDatabaseData::OpenDatabase(const TABSDiskSessionRequest& request) {
  // Everything is opened into locals first. The members change only after both the file and the
  // internals have opened, so a failure leaves the object closed as before.
  auto pageManager = FPageManagerFactory();
  bool multiUser = request.MultiUser;
  bool readOnly = request.ReadOnly || FSettings.ReadOnly;
  bool repairNeeded = false;
  pageManager->OpenDatabaseFile(FSettings.FileName, FSettings.Password, multiUser, request.Exclusive, repairNeeded,
                                readOnly);
  auto internals = std::make_unique<TABSDatabaseInternals>(*pageManager);
  internals->Open(request.MultiUser);
  FDiskPageManager = std::move(pageManager);
  FInternals = std::move(internals);
  FRepairNeeded = repairNeeded;
  // FReadOnly takes readOnly as it stands after OpenDatabaseFile, so the file's opening decides as
  // well as the request.
  FReadOnly = readOnly;
  SetPageManager(FDiskPageManager.get());
  SetMultiUser(FInternals->MultiUser());
}

void TABSDiskDatabaseData::CloseDatabase() {
  auto lock = LockGuard();
  // The tables first: they hold pages of the page manager and entries of the lock manager.
  CloseAllTableData();
  if (FInternals) FInternals->Close();
  FInternals.reset();
  SetPageManager(nullptr);
  SetMultiUser(false);
  if (FDiskPageManager) {
    // The page manager is moved out first, so FDiskPageManager is already empty if
    // CloseDatabaseFile throws. The local still destroys it when the scope ends.
    std::unique_ptr<TABSDiskPageManager> pageManager = std::move(FDiskPageManager);
    pageManager->CloseDatabaseFile();
  }
  FRepairNeeded = false;
  FReadOnly = false;
}

// ---- Database ----

void TABSDiskDatabaseData::CreateDatabase() {
  auto lock = LockGuard();
  // Creating a database raises 20092 while this file is open.
  if (Opened()) throw EABSException(20092, "Cannot create database. Database is already open");
  TABSDatabaseInternals::CreateDatabase(FSettings.FileName, FSettings.Password, FSettings.PageCountInExtent,
                                        FSettings.PageSize, FSettings.MaxConnections);
}

void TABSDiskDatabaseData::GetTableNames(std::vector<std::string>& names) {
  auto lock = LockGuard();
  names.clear();
  TableList().ListTables([&names](const std::string& name) { names.push_back(name); });
}

bool TABSDiskDatabaseData::TableExists(std::string_view tableName) {
  auto lock = LockGuard();
  // The table list is loaded before the check; GetTableNames lists it as it stands.
  TableList().Load();
  return TableList().TableExists(tableName);
}

int32_t TABSDiskDatabaseData::GetNextObjectID() {
  auto lock = LockGuard();
  return DiskPageManager().GetNextObjectID();
}

void TABSDiskDatabaseData::Commit(int32_t sessionID) { Commit(sessionID, false); }

void TABSDiskDatabaseData::Commit(int32_t sessionID, bool flushToDisk) {
  auto lock = LockGuard();
  TABSDatabaseTableLockManager& locks = LockManager();
  // In multi-user mode the lock manager is checked before the commit and finished after it. A
  // requested flush comes in between.
  if (MultiUser()) locks.CheckPrepareCommit(sessionID);
  TABSDatabaseData::Commit(sessionID);
  if (flushToDisk) FlushToDisk();
  if (MultiUser()) locks.FinishCommit(sessionID);
}

void TABSDiskDatabaseData::Rollback(int32_t sessionID) {
  auto lock = LockGuard();
  // A rollback finishes the session's commit state with the lock manager before the tables roll
  // back.
  if (MultiUser()) LockManager().FinishCommit(sessionID);
  TABSDatabaseData::Rollback(sessionID);
}

void TABSDiskDatabaseData::FlushToDisk() {
  auto lock = LockGuard();
  DiskPageManager().DatabaseFile().FlushFileBuffers();
}

void TABSDiskDatabaseData::LockTables() {
  TABSDiskPageManager& pages = DiskPageManager();
  // The page manager supplies the retry count and pause. Failing every try gives 20210. This runs
  // without the database's own lock.
  if (!RetryLock(pages.LockRetryCount(), pages.LockRetryPause(), [&pages] { return pages.LockTables(); })) {
    throw EABSException(20210, "Database tables are locked");
  }
}

void TABSDiskDatabaseData::UnlockTables() {
  TABSDiskPageManager& pages = DiskPageManager();
  if (!RetryLock(pages.LockRetryCount(), pages.LockRetryPause(), [&pages] { return pages.UnlockTables(); })) {
    throw EABSException(20211, "Cannot unlock database tables");
  }
}

TABSTablesLockGuard::~TABSTablesLockGuard() {
  try {
    // Unlocking retries the same way; an error left after that is caught below.
    FDatabaseData.UnlockTables();
  } catch (const EABSException&) {
    // Only a handle closed inside the scope gets here, and its locks went with it.
  }
}

void TABSDiskDatabaseData::SetRepairMode(bool repairMode) {
  auto lock = LockGuard();
  FRepairMode = repairMode;
  for (TABSDiskTableData* tableData : FDiskTables) {
    // Only loaded tables get the mode now; FRepairMode keeps it for the rest.
    if (tableData->Loaded()) tableData->Records().SetRepairMode(repairMode);
  }
}

void TABSDiskDatabaseData::RegisterTable(TABSDiskTableData& tableData) {
  auto lock = LockGuard();
  // The list of disk tables is kept only for SetRepairMode.
  FDiskTables.push_back(&tableData);
}

void TABSDiskDatabaseData::UnregisterTable(TABSDiskTableData& tableData) {
  auto lock = LockGuard();
  std::erase(FDiskTables, &tableData);
}

// ---- State ----

bool TABSDiskDatabaseData::ReadOnly() const {
  // Read-only follows either the opening's result or what the internals report.
  return FReadOnly || (FInternals != nullptr && FInternals->ReadOnly());
}

int32_t TABSDiskDatabaseData::MaxConnections() const {
  // While the database is closed, the settings give the value.
  return Opened() ? FInternals->MaxConnections() : FSettings.MaxConnections;
}

uint16_t TABSDiskDatabaseData::PageSize() const {
  // Once a page manager exists, the file's header gives the value, not the settings.
  return FDiskPageManager ? FDiskPageManager->Header().PageSize : FSettings.PageSize;
}

uint16_t TABSDiskDatabaseData::PageCountInExtent() const {
  return FDiskPageManager ? FDiskPageManager->Header().PageCountInExtent : FSettings.PageCountInExtent;
}

TABSDiskPageManager& TABSDiskDatabaseData::DiskPageManager() const {
  if (!FDiskPageManager) throw EABSException(20129, "Pointer is nil");
  return *FDiskPageManager;
}

TABSDatabaseInternals& TABSDiskDatabaseData::Internals() const {
  if (!FInternals) throw EABSException(20129, "Pointer is nil");
  return *FInternals;
}

TABSDatabaseTableLockManager& TABSDiskDatabaseData::LockManager() const {
  TABSDatabaseTableLockManager* locks = Internals().LockManager();
  if (locks == nullptr) throw EABSException(20129, "Pointer is nil");
  return *locks;
}

std::unique_ptr<TABSTableData> TABSDiskDatabaseData::OpenTableData(TABSCursorState& cursor) {
  // The call is made for its check: it raises 20129 when no database is open, before a table is
  // built.
  DiskPageManager();
  return std::make_unique<TABSDiskTableData>(*this, cursor.TableName, cursor.DisableTempFiles);
}
