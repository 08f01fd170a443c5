// Creating, opening, changing and deleting one table of a database file, with the table
// locks, counters and commit protocol that let several processes share it.
#include "engine/storage/disk/ABSDiskTableData.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/file/ABSRetryLock.h"
#include "engine/storage/table/ABSStreamFields.h"
#include "engine/types/ABSExcept.h"

namespace {

// Raised by CreateRecordManager and CreateTable when the field definitions are empty, so no record
// layout can be built.
constexpr int32_t kNoFieldsError = 20128;
// Raised by Records() whenever the table is not loaded or has no record manager, so calling
// Records() works as a guard that the table is open.
constexpr int32_t kNotLoadedError = 20130;
// Raised by Blobs() when no BLOB manager exists, which is the case before Load or CreateTable and
// after Unload.
constexpr int32_t kNoBlobsError = 20131;
// "Table is locked" by the operation that waited.
constexpr int32_t kNavigationLockedError = 20214;
// Each of the following codes is the "Table is locked" error of one read-side operation
// (SetRecNoPhysical, GetRecNoPhysical, GetRecordCountForCursor, then GetPositionBound and
// OpenBlobStream). The caller can therefore tell which operation timed out.
constexpr int32_t kSetRecNoLockedError = 20217;
constexpr int32_t kGetRecNoLockedError = 20218;
constexpr int32_t kCountLockedError = 20219;
constexpr int32_t kReadLockedError = 20220;
// Used by RunRecordChange when the commit lock of a change made outside a transaction cannot be
// had.
constexpr int32_t kChangeLockedError = 20223;
// Passed to the stream writes in LoadCounters, which rebuild the counters as a stream for the
// field manager.
constexpr int32_t kCounterStreamError = 20169;

// Used by AddCursor when a cursor of this same process already has the table open and a new cursor
// asks for exclusive access.
[[noreturn]] void RaiseExclusiveByCursors(const std::string& tableName) {
  throw EABSException(20242, "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
                      {tableName});
}

// The code differs by caller: 20208 comes from opening, deleting or renaming, and 20228 from
// EmptyTable.
[[noreturn]] void RaiseExclusiveByUser(int32_t code, const std::string& tableName) {
  throw EABSException(code, "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
                      {tableName});
}

}  // namespace

// The constructor does nothing in single-user mode, and FHeld stays false, so the destructor then
// gives nothing back.
TABSDiskTableData::TLockScope::TLockScope(TABSDiskTableData& tableData, int32_t sessionID, uint8_t lockType,
                                          int32_t errorCode)
    : FTableData(tableData), FSessionID(sessionID), FLockType(lockType) {
  if (!tableData.MultiUser()) return;
  const TABSDiskTableLockTimings& timings = tableData.FDiskDatabaseData.LockTimings();
  // The open budget is the default. Read and commit locks replace it with their own pause and try
  // count, so a reader can wait less or more than an opener.
  uint32_t pause = timings.OpenPause;
  int32_t tries = timings.OpenTries;
  if (lockType == kABSTableLockRead) {
    pause = timings.ReadPause;
    tries = timings.ReadTries;
  } else if (lockType == kABSTableLockCommit) {
    pause = timings.CommitPause;
    tries = timings.CommitTries;
  }
  // A false result means the lock could not be had within the budget. FHeld stays false, so the
  // throw leaves nothing to release.
  if (!tableData.FDiskDatabaseData.LockManager().LockTable(sessionID, lockType, false, pause, tries,
                                                          tableData.FLocksFile)) {
    throw EABSException(errorCode, "Table is locked");
  }
  // This is set only after the lock is really held, so the destructor releases only locks that
  // this scope took.
  FHeld = true;
}

// The destructor must not throw, because it can run while an exception is already unwinding. A
// failed unlock is therefore swallowed.
TABSDiskTableData::TLockScope::~TLockScope() {
  if (!FHeld) return;
  try {
    FTableData.UnlockTableFor(FSessionID, FLockType);
  } catch (const EABSException&) {
    // A byte that cannot be given back goes with the file handle.
  }
}

// The three internal files all work on the database's disk page manager. The temporary page store
// takes disableTempFiles, which the base class also receives.
TABSDiskTableData::TABSDiskTableData(TABSDiskDatabaseData& databaseData, std::string tableName,
                                     bool disableTempFiles)
    : TABSTableData(databaseData, std::move(tableName), disableTempFiles),
      FDiskDatabaseData(databaseData),
      FTemporaryPages(disableTempFiles),
      FLocksFile(databaseData.DiskPageManager()),
      FMetadataFile(databaseData.DiskPageManager()),
      FMostUpdatedFile(databaseData.DiskPageManager()) {
  // The base is given both page stores: the disk pages for persistent data and the temporary pages
  // for temporary indexes.
  SetPageManagers(databaseData.DiskPageManager(), FTemporaryPages);
  // Registration makes the table known to its database data, and the destructor undoes it first.
  databaseData.RegisterTable(*this);
}

TABSDiskTableData::~TABSDiskTableData() {
  // Unregistering comes first, so the database no longer reaches this object while its stores are
  // torn down.
  FDiskDatabaseData.UnregisterTable(*this);
  // The open B-trees and the stores go before the pages they stand on.
  IndexManager().CloseAllIndexes();
  FBlobs.reset();
  SetRecordManager(nullptr);
}

bool TABSDiskTableData::MultiUser() const { return FDiskDatabaseData.MultiUser(); }

TABSDiskPageManager& TABSDiskTableData::DiskPages() const { return FDiskDatabaseData.DiskPageManager(); }

// The static_cast relies on CreateRecordManager having installed a TABSDiskRecordManager. No other
// record manager type is installed in this class.
TABSDiskRecordManager& TABSDiskTableData::Records() const {
  if (!FLoaded || !HasRecordManager()) throw EABSException(kNotLoadedError, "Pointer is nil");
  return static_cast<TABSDiskRecordManager&>(RecordManager());
}

TABSDiskBlobManager& TABSDiskTableData::Blobs() const {
  if (!FBlobs) throw EABSException(kNoBlobsError, "Pointer is nil");
  return *FBlobs;
}

// ---- Definitions and stores ----

void TABSDiskTableData::CreateRecordManager() {
  // This check repeats the one in CreateTable because Load also calls this method, with
  // definitions read from the metadata file.
  if (FieldManager().FieldDefs().Count() == 0) {
    throw EABSException(kNoFieldsError, "Error creating table - no fields were specified");
  }
  // The record page index root is taken from FRecordPageIndexRoot. A value of -1 (as in
  // CreateTable) means the page map still has no root.
  auto records = std::make_unique<TABSDiskRecordManager>(DiskPages(), FieldManager(), FTableID, FRecordPageIndexRoot);
  // Repair mode is copied from the database at creation, so a later change of the database setting
  // does not reach an already loaded table.
  records->SetRepairMode(FDiskDatabaseData.RepairMode());
  SetRecordManager(std::move(records));
}

void TABSDiskTableData::CreateBlobManager(int32_t blobPageIndexRoot) {
  FBlobs = std::make_unique<TABSDiskBlobManager>(DiskPages(), FieldManager().FieldDefs(), DisableTempFiles(),
                                                 blobPageIndexRoot);
}

void TABSDiskTableData::SetConstraintDefs(const TABSConstraintDefs& constraintDefs) {
  // Every constraint kind is checked before the base stores any of them. One unsupported kind
  // therefore rejects the whole set and leaves the old definitions in place.
  for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
    if (!CreateConstraintDef(constraintDefs.Items(i).ConstraintType())) {
      throw EABSException(30040, "Not implemented yet");
    }
  }
  TABSTableData::SetConstraintDefs(constraintDefs);
}

void TABSDiskTableData::WriteMetadata(int32_t sessionID) {
  TABSTablePageIndexRoots roots;
  roots.RecordPageIndexRoot = FRecordPageIndexRoot;
  // -1 stands for "no BLOB page map" when the BLOB manager is absent. Load passes it back to
  // CreateBlobManager.
  roots.BlobPageIndexRoot = FBlobs ? FBlobs->BlobPageIndex().RootPageNo() : -1;
  FMetadataFile.Write(sessionID, FieldManager(), IndexManager(), ConstraintManager(), roots);
}

void TABSDiskTableData::LoadCounters(int32_t sessionID, bool merge) {
  TABSBaseFieldManager& fields = FieldManager();
  // The field count tells the file how many auto-increment slots to read.
  TABSTableCounters counters = FMostUpdatedFile.Read(sessionID, fields.FieldDefs().Count());
  const std::vector<int64_t>& current = fields.LastValues();
  // Merging happens only when the stored and in-memory counter lists have the same length;
  // otherwise the stored values are taken as they are. Example: stored [5, 7] and current [5, 9],
  // where field 1 is auto-increment, give [5, 9]. The process never hands out 8 or 9 again.
  if (merge && current.size() == counters.LastValues.size()) {
    for (size_t i = 0; i < current.size(); ++i) {
      if (IsAutoIncAdvancedType(fields.FieldDefs().Items(int32_t(i)).AdvancedType())) {
        counters.LastValues[i] = std::max(counters.LastValues[i], current[i]);
      }
    }
  }
  // The field manager loads counters only from a stream, so the list is written out as a count
  // followed by one 64-bit value per field. The stream is then rewound before it is read.
  TABSMemoryStream stream;
  absio::WriteI32(stream, int32_t(counters.LastValues.size()), kCounterStreamError);
  for (const int64_t value : counters.LastValues) absio::WriteI64(stream, value, kCounterStreamError);
  stream.SetPosition(0);
  fields.LoadCounters(stream);
  // Records() throws while the table is unloaded, so this method needs FLoaded to be set already.
  TABSDiskRecordManager& records = Records();
  records.SetRecordCount(counters.RecordCount);
  records.SetChangeCount(counters.ChangeCounter);
  // The change counter is remembered, so LastChangeCounter() tells what the file held at the last
  // read.
  FLastChangeCounter = counters.ChangeCounter;
}

void TABSDiskTableData::RefreshCounters(int32_t sessionID) {
  // The lock guard keeps other threads of the process out while the counters are replaced.
  auto lock = LockGuard();
  LoadCounters(sessionID, true);
}

void TABSDiskTableData::SaveCounters(int32_t sessionID) {
  const TABSDiskRecordManager& records = Records();
  // The change and record counts are written together with the field counters, so one read in
  // LoadCounters restores all of them consistently.
  FMostUpdatedFile.Write(sessionID, FieldManager(), records.ChangeCount(), records.RecordCount());
  FLastChangeCounter = records.ChangeCount();
}

void TABSDiskTableData::Load(int32_t sessionID) {
  TABSTableListFile& tableList = FDiskDatabaseData.TableList();
  // The table list is re-read from the file, because another process may have created, renamed or
  // deleted tables since the last read.
  tableList.Load();
  const TABSTableListEntry entry = tableList.FindTable(TableName());
  try {
    FTableID = entry.TableID;
    // The locks file stays open across Unload. It is reopened here only when the table list now
    // gives a different locks start page, for example when the table was deleted and created
    // again.
    if (FLocksFile.Opened() && FLocksFile.LockID() != entry.LocksStartPageNo) FLocksFile.Close();
    if (!FLocksFile.Opened()) FLocksFile.Open(entry.LocksStartPageNo);
    FMetadataFile.Open(entry.MetadataStartPageNo);
    FMostUpdatedFile.Open(entry.MostUpdatedStartPageNo);
    const TABSTablePageIndexRoots roots =
        FMetadataFile.Read(sessionID, FieldManager(), IndexManager(), ConstraintManager());
    FRecordPageIndexRoot = roots.RecordPageIndexRoot;
    CreateRecordManager();
    CreateBlobManager(roots.BlobPageIndexRoot);
    // FLoaded must be true before LoadCounters, because LoadCounters reaches the record manager
    // through Records(), which throws 20130 otherwise.
    FLoaded = true;
    LoadCounters(sessionID, false);
  } catch (...) {
    // On failure, whatever was opened is released and the original exception is rethrown. If
    // Unload itself fails, the table is still marked as not loaded.
    FLoaded = true;
    try {
      Unload();
    } catch (const EABSException&) {
      FLoaded = false;
    }
    throw;
  }
}

// Unload does not close the locks file. The destructor and RemoveCursor rely on it staying open
// while cursors may hold locks in it.
void TABSDiskTableData::Unload() {
  // The checked end of the BLOB cache comes first, so that a refusal changes nothing.
  if (FBlobs) FBlobs->Close();
  IndexManager().CloseAllIndexes();
  FBlobs.reset();
  SetRecordManager(nullptr);
  FMetadataFile.Close();
  FMostUpdatedFile.Close();
  FLoaded = false;
}

// ---- Creating, deleting, renaming ----

void TABSDiskTableData::CreateTable() {
  // Each following call that changes the table first takes the process lock guard, so that threads
  // of one process do not interleave.
  auto lock = LockGuard();
  // A loaded table already has its files. Creating again would add a second table list entry under
  // the same name.
  if (FLoaded) throw EABSException(30395, "Cannot create table. Table '%s' already exists", {TableName()});
  if (FieldManager().FieldDefs().Count() == 0) {
    throw EABSException(kNoFieldsError, "Error creating table - no fields were specified");
  }
  // The id is taken before the tables lock, so a failure further on leaves that id unused.
  const int32_t tableID = FDiskDatabaseData.GetNextObjectID();
  TABSTablesLockGuard tablesLock(FDiskDatabaseData);
  TABSDiskPageManager& pages = DiskPages();
  TABSTableListFile& tableList = FDiskDatabaseData.TableList();
  try {
    FTableID = tableID;
    // The locks file is sized for the database's maximum number of connections.
    FLocksFile.Create(FDiskDatabaseData.MaxConnections());
    FMetadataFile.Create(kABSSystemSessionID);
    FMostUpdatedFile.Create(kABSSystemSessionID);
    FRecordPageIndexRoot = -1;
    CreateRecordManager();
    CreateBlobManager(-1);
    FLoaded = true;
    // The counters are saved right after the stores exist. The most-updated file therefore holds
    // zero counts before any tree is built.
    SaveCounters(kABSSystemSessionID);
    Records().RecordPageIndex().CreateRoot(kABSSystemSessionID);
    // The root page number is known only once CreateRoot has run. It must be stored before
    // WriteMetadata so that the metadata records it.
    FRecordPageIndexRoot = Records().RecordPageIndex().RootPageNo();
    // A BLOB page map root is built only when the fields need BLOB blocks. Otherwise the metadata
    // stores -1 for it.
    if (FieldManager().CheckBlobBlockSizes()) FBlobs->BlobPageIndex().CreateRoot(kABSSystemSessionID);
    IndexManager().CreateIndexTrees(kABSSystemSessionID);
    WriteMetadata(kABSSystemSessionID);
    // Another process may have added tables since the list was read.
    tableList.Load();
    tableList.AddTable(TableName(), FTableID, FMetadataFile.StartPageNo(), FMostUpdatedFile.StartPageNo(),
                       FLocksFile.LockID());
    // A single commit of the system session makes the files, trees, metadata and table list entry
    // appear together in the database file.
    pages.CommitSession(kABSSystemSessionID);
  } catch (...) {
    // After the rollback the index definitions still hold root page numbers from pages that no
    // longer exist, so they are reset to -1. The table data is then stripped back to an unloaded
    // state with no files.
    RollbackStructuralChange();
    IndexManager().CloseAllIndexes();
    TABSIndexDefs& indexDefs = IndexManager().IndexDefs();
    for (int32_t i = 0; i < indexDefs.Count(); ++i) indexDefs.Items(i).RootPageNo = -1;
    FBlobs.reset();
    SetRecordManager(nullptr);
    FMetadataFile.Close();
    FMostUpdatedFile.Close();
    FLocksFile.Close();
    FRecordPageIndexRoot = -1;
    FTableID = -1;
    FLoaded = false;
    throw;
  }
}

void TABSDiskTableData::RollbackStructuralChange() {
  try {
    // The rollback undoes pages of the system session only. Reloading the table list brings the
    // in-memory list back in line with the file.
    DiskPages().RollbackSession(kABSSystemSessionID);
    FDiskDatabaseData.TableList().Load();
  } catch (const EABSException&) {
    // The failure that got us here is the one to report.
  }
}

// Unlike TLockScope, this always goes to the lock manager, also in single-user mode, and always
// uses the open budget.
bool TABSDiskTableData::LockTableFor(int32_t sessionID, uint8_t lockType) {
  const TABSDiskTableLockTimings& timings = FDiskDatabaseData.LockTimings();
  return FDiskDatabaseData.LockManager().LockTable(sessionID, lockType, false, timings.OpenPause, timings.OpenTries,
                                                   FLocksFile);
}

void TABSDiskTableData::UnlockTableFor(int32_t sessionID, uint8_t lockType) {
  FDiskDatabaseData.LockManager().UnlockTable(sessionID, lockType, false, true, FLocksFile);
}

void TABSDiskTableData::DeleteAllBlobs(int32_t sessionID) {
  // When no field needs BLOB blocks there is nothing to delete, so the record walk is skipped.
  if (!FBlobs || !FieldManager().CheckBlobBlockSizes()) return;
  // ForEachRecord hands out a read-only record, while DeleteRecordBlobs takes a writable buffer.
  // Each record is therefore copied into one reused buffer first.
  TABSRecordBuffer copy(GetRecordBufferSize());
  ForEachRecord(sessionID, [&](const TABSRecordID&, const uint8_t* record) {
    std::copy_n(record, GetRecordBufferSize(), copy.Data());
    FBlobs->DeleteRecordBlobs(sessionID, copy.Data());
  });
}

void TABSDiskTableData::DropStorage(int32_t sessionID) {
  std::vector<int32_t> indexIDs;
  const TABSIndexDefs& indexDefs = IndexManager().IndexDefs();
  // The index ids are collected first, so the drops do not walk a definition list that DropIndex
  // may change underneath them.
  for (int32_t i = 0; i < indexDefs.Count(); ++i) indexIDs.push_back(indexDefs.Items(i).ObjectID);
  for (const int32_t indexID : indexIDs) IndexManager().DropIndex(sessionID, indexID);
  // The BLOB values go before the records, because their locations are read from the records. The
  // page maps go last, after their contents.
  DeleteAllBlobs(sessionID);
  if (FBlobs && FBlobs->BlobPageIndex().RootPageNo() >= 0) FBlobs->BlobPageIndex().DropTree(sessionID);
  Records().EmptyTable(sessionID);
  Records().RecordPageIndex().DropTree(sessionID);
}

void TABSDiskTableData::DeleteTable(int32_t sessionID, bool force) {
  auto lock = LockGuard();
  // The base class refuses here unless force is set. It runs before the tables lock and the
  // exclusive lock are taken.
  TABSTableData::DeleteTable(sessionID, force);
  TABSTablesLockGuard tablesLock(FDiskDatabaseData);
  // A table that nobody has open is loaded just for the deletion, so its stores and page maps can
  // be dropped.
  if (!FLoaded) Load(sessionID);
  if (!LockTableFor(sessionID, kABSTableLockExclusive)) RaiseExclusiveByUser(20208, TableName());
  TABSDiskPageManager& pages = DiskPages();
  TABSTableListFile& tableList = FDiskDatabaseData.TableList();
  bool exclusive = true;
  try {
    // Storage is dropped in the system session, which the commit at the end makes permanent
    // together with the removed table list entry.
    DropStorage(kABSSystemSessionID);
    // The flag is cleared before unlocking, so a failing unlock is not retried in the catch block.
    exclusive = false;
    // The exclusive lock is given back before the locks file that holds it is deleted.
    UnlockTableFor(sessionID, kABSTableLockExclusive);
    FMetadataFile.Delete(kABSSystemSessionID);
    FMostUpdatedFile.Delete(kABSSystemSessionID);
    FLocksFile.Delete();
    // The list is re-read because another process may have changed it since the table was loaded.
    tableList.Load();
    tableList.DeleteTable(TableName());
    pages.CommitSession(kABSSystemSessionID);
  } catch (...) {
    RollbackStructuralChange();
    try {
      if (exclusive) UnlockTableFor(sessionID, kABSTableLockExclusive);
    } catch (const EABSException&) {
      // The failure that got us here is the one to report.
    }
    // The definitions and stores are read again from the file by the next cursor.
    FLoaded = true;
    FBlobs.reset();
    Unload();
    throw;
  }
  // The BLOB manager is reset before Unload, so Unload's BLOB close step has nothing to refuse.
  // FTableID -1 marks that the object no longer has a table in the file.
  FBlobs.reset();
  Unload();
  FTableID = -1;
}

void TABSDiskTableData::RenameTable(std::string_view newName) {
  auto lock = LockGuard();
  // The base refuses while a cursor of the process has the table.
  if (CursorCount() > 0) TABSTableData::RenameTable(newName);
  TABSTablesLockGuard tablesLock(FDiskDatabaseData);
  TABSTableListFile& tableList = FDiskDatabaseData.TableList();
  tableList.Load();
  // The entry gives the locks file of the table, which is opened separately here because the table
  // may not be loaded in this process.
  const TABSTableListEntry entry = tableList.FindTable(TableName());
  if (MultiUser()) {
    // Opening and closing the table exclusively proves that no other user has it open.
    TABSTableLocksFile locks(DiskPages());
    locks.Open(entry.LocksStartPageNo);
    const TABSDiskTableLockTimings& timings = FDiskDatabaseData.LockTimings();
    // The whole locks file is locked while its rows are read, so no other process can take a table
    // lock between the check and the rename.
    if (!RetryLock(timings.OpenTries, timings.OpenPause, [&locks] { return locks.LockFile(); })) {
      RaiseExclusiveByUser(20208, TableName());
    }
    bool used = false;
    // Each lock type row is scanned; the first row locked by another session stops the scan.
    // Example: a shared open by another process in row 0 sets used at once.
    for (uint8_t type = 0; type < kABSTableLockRows && !used; ++type) used = locks.IsTypeLockedByOthers(type, -1);
    // The file lock is given back before the error is raised, so a refusal leaves no lock behind.
    locks.UnlockFile();
    if (used) RaiseExclusiveByUser(20208, TableName());
  }
  TABSDiskPageManager& pages = DiskPages();
  try {
    tableList.RenameTable(TableName(), newName);
    // The rename is committed in the system session. RollbackStructuralChange undoes it if the
    // commit fails.
    pages.CommitSession(kABSSystemSessionID);
  } catch (...) {
    RollbackStructuralChange();
    throw;
  }
  TABSTableData::RenameTable(newName);
}

// ---- Cursors ----

void TABSDiskTableData::AddCursor(TABSCursorState& cursor) {
  auto lock = LockGuard();
  // A cursor that is already registered is ignored, so a second AddCursor neither takes a second
  // lock nor counts the cursor twice.
  if (FCursorLockTypes.contains(&cursor)) return;
  const int32_t sessionID = cursor.SessionID();
  // An exclusive cursor is allowed next to other cursors of this process only while the table is
  // already held exclusively here.
  if (cursor.Exclusive && CursorCount() > 0 && !FExclusive) RaiseExclusiveByCursors(TableName());
  // The cursor that loads the table is also the one that unloads it again if its own open fails,
  // because no other cursor depends on the loaded state then.
  const bool first = !FLoaded;
  if (first) Load(sessionID);
  try {
    const uint8_t lockType = cursor.Exclusive ? kABSTableLockExclusive : kABSTableLockOpen;
    if (!LockTableFor(sessionID, lockType)) {
      if (cursor.Exclusive) RaiseExclusiveByUser(20208, TableName());
      throw EABSException(20209, "Cannot open table '%s'. Table is locked", {TableName()});
    }
    try {
      // Load has just read the counters for the first cursor. Later cursors re-read them, merged,
      // in multi-user mode only, and give the lock back if that read fails.
      if (!first && MultiUser()) LoadCounters(sessionID, true);
    } catch (...) {
      UnlockTableFor(sessionID, lockType);
      throw;
    }
    // The lock type is remembered per cursor, so RemoveCursor releases exactly the lock this
    // cursor took.
    FCursorLockTypes[&cursor] = lockType;
    if (cursor.Exclusive) FExclusive = true;
    TABSTableData::AddCursor(cursor);
  } catch (...) {
    // The check CursorCount() == 0 keeps the table loaded when another thread's cursor was added
    // meanwhile.
    if (first && CursorCount() == 0) {
      try {
        Unload();
      } catch (const EABSException&) {
        // The failure that got us here is the one to report.
      }
    }
    throw;
  }
}

void TABSDiskTableData::RemoveCursor(TABSCursorState& cursor) {
  auto lock = LockGuard();
  const auto found = FCursorLockTypes.find(&cursor);
  if (found == FCursorLockTypes.end()) return;
  const uint8_t lockType = found->second;
  // The cursor leaves the map and the base list before the unlock. An unlock failure therefore
  // still leaves the cursor removed.
  FCursorLockTypes.erase(found);
  TABSTableData::RemoveCursor(cursor);
  // The exclusive flag follows the last cursor, so the next exclusive open is not blocked by
  // RaiseExclusiveByCursors.
  if (CursorCount() == 0) FExclusive = false;
  UnlockTableFor(cursor.SessionID(), lockType);
  // The last cursor unloads the stores and the metadata and most-updated files. The locks file
  // stays open.
  if (CursorCount() == 0 && FLoaded) Unload();
}

// ---- Structure ----

void TABSDiskTableData::ChangeStructure(int32_t sessionID, bool inTransaction, const std::function<void()>& change) {
  // Called only for its guard: it throws 20130 when the table is not loaded, before FRestructuring
  // is set.
  Records();
  FRestructuring = true;
  try {
    change();
    // The metadata is written after the change, so the definitions in the file match the new
    // structure before the commit.
    WriteMetadata(sessionID);
    CommitChanges(sessionID, inTransaction);
    FRestructuring = false;
  } catch (...) {
    FRestructuring = false;
    try {
      // Inside a transaction the rollback belongs to the transaction. Either way, the definitions
      // are read back from the metadata file, so memory matches the file again.
      if (!inTransaction) RollbackChanges(sessionID, false);
      IndexManager().CloseAllIndexes();
      FMetadataFile.Read(sessionID, FieldManager(), IndexManager(), ConstraintManager());
      LoadCounters(sessionID, true);
    } catch (const EABSException&) {
      // The failure that got us here is the one to report.
    }
    throw;
  }
}

void TABSDiskTableData::RenameField(std::string_view oldName, std::string_view newName) {
  auto lock = LockGuard();
  // A field rename has no cursor, so it runs in the system session outside a transaction.
  ChangeStructure(kABSSystemSessionID, false, [&] { TABSTableData::RenameField(oldName, newName); });
}

int32_t TABSDiskTableData::AddIndex(const TABSIndexDef& indexDef, TABSCursorState& cursor) {
  auto lock = LockGuard();
  // -1 is returned only if the lambda never ran. An exception from ChangeStructure otherwise
  // propagates.
  int32_t indexID = -1;
  ChangeStructure(cursor.SessionID(), cursor.InTransaction,
                  [&] { indexID = TABSTableData::AddIndex(indexDef, cursor); });
  return indexID;
}

void TABSDiskTableData::DropIndex(int32_t indexID, TABSCursorState& cursor) {
  auto lock = LockGuard();
  ChangeStructure(cursor.SessionID(), cursor.InTransaction, [&] { TABSTableData::DropIndex(indexID, cursor); });
}

// ---- Records ----

int64_t TABSDiskTableData::GetPositionBound(int32_t sessionID) {
  auto lock = LockGuard();
  // The read lock is held until the end of the call, so the bound is read while no commit of
  // another process is under way.
  TLockScope readLock(*this, sessionID, kABSTableLockRead, kReadLockedError);
  return Records().GetPositionBound(sessionID);
}

int64_t TABSDiskTableData::RecordIDToPosition(const TABSRecordID& recordID) {
  return Records().RecordIDToPosition(recordID);
}

// No lock guard is taken here or in RecordIDToPosition. Both only convert between record ids and
// positions through the record manager.
TABSRecordID TABSDiskTableData::PositionToRecordID(int64_t position) { return Records().PositionToRecordID(position); }

void TABSDiskTableData::FreeBlob(uint8_t* recordBuffer, int32_t fieldNo) {
  auto lock = LockGuard();
  if (!FBlobs) return;
  // FDeletingSessionID is set only inside DeleteRecord. There, freeing a field also deletes its
  // stored value in the deleting session.
  if (FDeletingSessionID) FBlobs->DeleteFieldBlob(*FDeletingSessionID, recordBuffer, fieldNo);
  // In every case the cached, not yet written value of the field is dropped.
  FBlobs->FreeCachedBlob(recordBuffer, fieldNo);
}

void TABSDiskTableData::WriteBlobs(TABSCursorState& cursor, uint8_t* recordBuffer, const uint8_t* oldRecord) {
  // When no field needs BLOB blocks, Blobs() is not reached, so a table without a BLOB manager
  // does not throw here.
  if (FieldManager().CheckBlobBlockSizes()) Blobs().WriteModifiedBlobs(cursor.SessionID(), recordBuffer, oldRecord);
}

void TABSDiskTableData::DiscardChanges(int32_t sessionID, bool inTransaction) {
  // Inside a transaction nothing is discarded here. The transaction's own rollback handles the
  // pages.
  if (inTransaction) return;
  try {
    RollbackChanges(sessionID, false);
    // The counters are re-read after the rollback, because the failed change may have advanced
    // them in memory.
    LoadCounters(sessionID, true);
  } catch (const EABSException&) {
    // A failure that got us here is the one to report.
  }
}

bool TABSDiskTableData::RunRecordChange(TABSCursorState& cursor, const std::function<bool()>& change) {
  const int32_t sessionID = cursor.SessionID();
  Records();
  // Outside a transaction the change holds the commit lock until its pages are written.
  std::optional<TLockScope> commitLock;
  if (!cursor.InTransaction) commitLock.emplace(*this, sessionID, kABSTableLockCommit, kChangeLockedError);
  bool done = false;
  try {
    // The counters are merged first, so that the change continues from what other processes
    // committed.
    if (MultiUser()) LoadCounters(sessionID, true);
    done = change();
  } catch (...) {
    // Half a change must never reach the file with a later commit.
    DiscardChanges(sessionID, cursor.InTransaction);
    throw;
  }
  // A change that is refused without an exception is also discarded, so its pages never reach the
  // file.
  if (!done) DiscardChanges(sessionID, cursor.InTransaction);
  return done;
}

bool TABSDiskTableData::InsertRecord(TABSCursorState& cursor) {
  auto lock = LockGuard();
  return RunRecordChange(cursor, [&] { return TABSTableData::InsertRecord(cursor); });
}

bool TABSDiskTableData::UpdateRecord(TABSCursorState& cursor) {
  auto lock = LockGuard();
  return RunRecordChange(cursor, [&] { return TABSTableData::UpdateRecord(cursor); });
}

bool TABSDiskTableData::DeleteRecord(TABSCursorState& cursor) {
  auto lock = LockGuard();
  return RunRecordChange(cursor, [&] {
    // The session is set for the time of the base deletion, so FreeBlob calls made by it delete
    // stored BLOB values. It is reset on both the normal and the exception path.
    FDeletingSessionID = cursor.SessionID();
    try {
      const bool deleted = TABSTableData::DeleteRecord(cursor);
      FDeletingSessionID.reset();
      return deleted;
    } catch (...) {
      FDeletingSessionID.reset();
      throw;
    }
  });
}

void TABSDiskTableData::EmptyRecords(TABSCursorState& cursor) {
  const int32_t sessionID = cursor.SessionID();
  // The BLOB values are deleted record by record, and the BLOB page map is then emptied, before
  // the base removes the records that point at them.
  DeleteAllBlobs(sessionID);
  if (FBlobs && FBlobs->BlobPageIndex().RootPageNo() >= 0) FBlobs->BlobPageIndex().EmptyTree(sessionID);
  TABSTableData::EmptyRecords(cursor);
}

void TABSDiskTableData::EmptyTable(TABSCursorState& cursor) {
  auto lock = LockGuard();
  const int32_t sessionID = cursor.SessionID();
  Records();
  // EmptyTable holds its own exclusive lock, separate from any cursor lock. It is given back on
  // both paths.
  if (!LockTableFor(sessionID, kABSTableLockExclusive)) RaiseExclusiveByUser(20228, TableName());
  try {
    TABSTableData::EmptyTable(cursor);
  } catch (...) {
    // On failure the pages are discarded before the exclusive lock goes, so no other process sees
    // the half-emptied table.
    DiscardChanges(sessionID, cursor.InTransaction);
    UnlockTableFor(sessionID, kABSTableLockExclusive);
    throw;
  }
  UnlockTableFor(sessionID, kABSTableLockExclusive);
}

void TABSDiskTableData::SetRecNoPhysical(TABSCursorState& cursor, int64_t recNo) {
  auto lock = LockGuard();
  const int32_t sessionID = cursor.SessionID();
  TLockScope readLock(*this, sessionID, kABSTableLockRead, kSetRecNoLockedError);
  // A fresh count is needed for bounds checking. Example: with 10 records, recNo 10 sets IsEOF, -1
  // sets IsBOF, and 3 is turned into a record id.
  if (MultiUser()) LoadCounters(sessionID, true);
  const int64_t count = Records().RecordCount();
  cursor.IsBOF = recNo < 0;
  cursor.IsEOF = recNo >= count;
  // At either bound the cursor's RecordID keeps its previous value.
  if (!cursor.IsBOF && !cursor.IsEOF) cursor.RecordID = Records().RecordNoToRecordID(sessionID, recNo);
}

int64_t TABSDiskTableData::GetRecNoPhysical(TABSCursorState& cursor) {
  auto lock = LockGuard();
  TLockScope readLock(*this, cursor.SessionID(), kABSTableLockRead, kGetRecNoLockedError);
  return Records().RecordIDToRecordNo(cursor.SessionID(), cursor.RecordID);
}

int64_t TABSDiskTableData::GetRecordCountForCursor(TABSCursorState& cursor) {
  auto lock = LockGuard();
  TLockScope readLock(*this, cursor.SessionID(), kABSTableLockRead, kCountLockedError);
  if (MultiUser()) LoadCounters(cursor.SessionID(), true);
  return Records().RecordCount();
}

void TABSDiskTableData::GetRecord(TABSCursorState& cursor, TABSNavigationInfo& navigation, bool refresh) {
  auto lock = LockGuard();
  TLockScope readLock(*this, cursor.SessionID(), kABSTableLockRead, kNavigationLockedError);
  // Without refresh the navigation uses the counters already in memory.
  if (refresh && MultiUser()) LoadCounters(cursor.SessionID(), true);
  Records().GetRecord(cursor.SessionID(), navigation);
}

int64_t TABSDiskTableData::GetLastSequenceValue(int32_t sessionID, int32_t fieldNo) {
  auto lock = LockGuard();
  // The session object is looked up first among this table's cursors, then among the database's
  // sessions.
  for (const TABSCursorState* cursor : Cursors()) {
    if (cursor->Session != nullptr && cursor->SessionID() == sessionID) {
      return FieldManager().LastSequenceValue(*cursor->Session, fieldNo);
    }
  }
  for (const TABSBaseSession* session : FDiskDatabaseData.Sessions()) {
    if (session->SessionID() == sessionID) return FieldManager().LastSequenceValue(*session, fieldNo);
  }
  // A session found in neither place is represented by a temporary session object with only its
  // id.
  return FieldManager().LastSequenceValue(TABSBaseSession(sessionID), fieldNo);
}

void TABSDiskTableData::RefreshTemporaryIndexes(int32_t sessionID) {
  auto lock = LockGuard();
  // An unloaded table has no temporary indexes, so there is nothing to refresh.
  if (!FLoaded) return;
  LoadCounters(sessionID, true);
  // The session's uncommitted temporary index pages are thrown away before the base rebuilds the
  // stale temporary indexes.
  FTemporaryPages.RollbackSession(sessionID);
  TABSTableData::RefreshTemporaryIndexes(sessionID);
}

// ---- BLOB values ----

void TABSDiskTableData::CreateBlobStream(uint8_t* recordBuffer, int32_t fieldNo, TABSBlobValue& value) {
  auto lock = LockGuard();
  // Only the buffer's cache is changed here. The value reaches the file later through WriteBlobs,
  // so no read lock is taken.
  Blobs().AssignBlob(recordBuffer, fieldNo, value);
}

std::unique_ptr<TABSBlobValue> TABSDiskTableData::OpenBlobStream(TABSCursorState& cursor,
                                                                 const uint8_t* recordBuffer, int32_t fieldNo) {
  auto lock = LockGuard();
  // The read lock keeps another process's commit from changing BLOB pages while the value is read.
  TLockScope readLock(*this, cursor.SessionID(), kABSTableLockRead, kReadLockedError);
  return Blobs().OpenBlobStream(cursor.SessionID(), recordBuffer, fieldNo);
}

void TABSDiskTableData::CheckIntegrity(int32_t sessionID) {
  auto lock = LockGuard();
  const TABSIndexDefs& indexDefs = IndexManager().IndexDefs();
  for (int32_t i = 0; i < indexDefs.Count(); ++i) {
    // Each persistent index is checked through its definition's object id.
    IndexManager().GetIndex(indexDefs.Items(i).ObjectID).CheckIntegrity(sessionID);
  }
  Records().RecordPageIndex().CheckIntegrity(sessionID);
  // Blobs() throws 20131 when the table has no BLOB manager. A BLOB page map is walked only when
  // it has a root.
  if (Blobs().BlobPageIndex().RootPageNo() >= 0) Blobs().BlobPageIndex().CheckIntegrity(sessionID);
}
