// The local cursor: opening tables through the handle's database data object, reading
// records in physical or index order, the editing outcomes, BLOB fields and units of
// work.
#include "engine/client/ABSLocalCursor.h"

#include <algorithm>
#include <utility>

#include "engine/storage/internal/ABSTableLocksFile.h"
#include "engine/storage/volatile/ABSVolatileTableData.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Compares by upper-casing both sides with platform::UpperAnsi, so "Orders" and "ORDERS" both
// become "ORDERS" and count as the same name; RenameTable uses this to refuse a rename that only
// changes letter case.
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// "Table is locked" when a read cannot have the table's read lock: reading a record
// again or through an index, and record numbers through an index.
constexpr int32_t kReadLockedError = 20215;
// The same for the read of a record whose BLOB field is opened.
constexpr int32_t kBlobReadLockedError = 20216;

// Closes a table that a structural operation opened for itself.
class TTableUse {
 public:
  // FOpened is taken before OpenTable runs and is true only for a cursor that was not active, so
  // an already open cursor stays open after the operation; if OpenTable throws, the object never
  // exists and nothing is closed.
  explicit TTableUse(TABSLocalCursor& cursor) : FCursor(cursor), FOpened(!cursor.Active()) {
    if (FOpened) FCursor.OpenTable();
  }
  // Runs both when the action returns and when it throws, so a table opened only for the operation
  // is closed either way.
  ~TTableUse() {
    if (!FOpened) return;
    try {
      FCursor.CloseTable();
    } catch (...) {
      // The operation's own outcome matters more than a failed close.
    }
  }
  TTableUse(const TTableUse&) = delete;
  TTableUse& operator=(const TTableUse&) = delete;

 private:
  TABSLocalCursor& FCursor;
  bool FOpened;
};

}  // namespace

// Temporary files are turned off when the session turns them off or keeps its database in memory.
TABSLocalCursor::TABSLocalCursor(TABSLocalSession& session, std::string tableName)
    : TABSCursor(session, std::move(tableName)), FSession(session) {
  DisableTempFiles = session.DisableTempFiles() || session.IsInMemory();
}

// CloseTable returns at once on an inactive cursor, so destroying a cursor that was never opened
// does nothing.
TABSLocalCursor::~TABSLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
    // Nothing can be reported from a destructor.
  }
}

// ---- Helpers ----

TABSTableData& TABSLocalCursor::OpenTableData() const {
  // This null test is the "table is open" check: OpenTable sets the table data and CloseTable
  // clears it, so every helper that needs an open table goes through here and fails with 10033
  // otherwise.
  if (TableData() == nullptr) throw EABSException(10033, "Nil pointer occured");
  return *TableData();
}

uint8_t* TABSLocalCursor::CheckedRecordBuffer() const {
  if (RecordBuffer == nullptr) throw EABSException(10035, "Nil pointer occured");
  return RecordBuffer;
}

template <class TAction>
void TABSLocalCursor::WithTable(TAction action) {
  // The TTableUse is declared before the action runs, so it outlives the action, and the table
  // data reference is taken only after the table is open.
  TTableUse use(*this);
  action(OpenTableData());
}

// The operation name fills the %s of the message, e.g. "RenameTable" gives "Cannot perform
// 'RenameTable' operation on a database in transaction".
void TABSLocalCursor::CheckNotInTransaction(int32_t code, std::string_view operation) const {
  if (FSession.InTransaction()) {
    throw EABSException(code, "Cannot perform '%s' operation on a database in transaction", {operation});
  }
}

void TABSLocalCursor::CheckWritable(int32_t code) const {
  if (ReadOnly) throw EABSException(code, "Dataset is in read only mode");
}

// All conditions must hold: a unit of work on storage that is not transactional gives false, so
// its changes are written at once.
bool TABSLocalCursor::ChangesDeferred() const {
  return FStorage && FStorage->Transactional() && (FSession.InTransaction() || FInWork);
}

// Stores the answer in the base cursor's InTransaction flag; each change calls this just before it
// reaches the table data, so the flag matches the session and unit-of-work state at that moment.
void TABSLocalCursor::PrepareChange() { InTransaction = ChangesDeferred(); }

bool TABSLocalCursor::ReadStoredRecord(uint8_t* buffer) {
  // The read runs inside the table's read-lock scope, with 20215 as the code for a read that
  // cannot have the lock.
  auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
  return OpenTableData().ReadRecord(SessionID(), RecordID, buffer);
}

// ---- Tables ----

void TABSLocalCursor::CreateTable() {
  // The transaction check comes before the database lock is taken, so a refused call holds
  // nothing.
  CheckNotInTransaction(20182, "CreateTable");
  TABSDatabaseData& database = Database();
  // The database lock covers the existence check, the table data lookup and the build, so the name
  // check and the creation are one step for this process's sessions.
  auto lock = database.LockGuard();
  if (FSession.TableExists(TableName)) {
    throw EABSException(30247, "Cannot create table. Table '%s' already exists", {TableName});
  }
  // Definitions copied from an existing table (restructuring, importing, repairing) still
  // name that table's B-trees; a new table builds its own.
  for (int32_t i = 0; i < IndexDefs.Count(); ++i) IndexDefs.Items(i).RootPageNo = -1;
  TABSTableData& tableData = database.GetTableData(*this);
  try {
    tableData.SetFieldDefs(FieldDefs);
    tableData.SetIndexDefs(IndexDefs);
    tableData.SetConstraintDefs(ConstraintDefs);
    tableData.CreateTable();
  } catch (...) {
    // Nothing of a table that could not be made stays behind; what it stored goes with
    // the table data object when freeing it step by step fails (a definition the table
    // refused may refuse again).
    if (auto* volatileTable = dynamic_cast<TABSVolatileTableData*>(&tableData)) {
      // Only the volatile kind is asked to free what it stored; an error there is swallowed so
      // that the rethrow below carries the creation's own exception.
      try {
        volatileTable->DeleteTable(SessionID(), true);
      } catch (...) {
      }
    }
    // Runs for every storage kind before the original exception is rethrown.
    database.CloseTableData(tableData);
    throw;
  }
}

void TABSLocalCursor::DeleteTable() {
  CheckNotInTransaction(20183, "DeleteTable");
  // The cursor is closed first, so it keeps no reference to the table data that is about to be
  // deleted.
  CloseTable();
  TABSDatabaseData& database = Database();
  auto lock = database.LockGuard();
  if (!FSession.TableExists(TableName)) throw EABSException(20132, "Table '%s' not found", {TableName});
  TABSTableData& tableData = database.GetTableData(*this);
  tableData.DeleteTable(SessionID(), false);
  database.CloseTableData(tableData);
}

void TABSLocalCursor::EmptyTable() {
  // Works on an open or a closed cursor; for an already open cursor First leaves the position
  // before the first record, since the old record is gone.
  WithTable([&](TABSTableData& tableData) {
    PrepareChange();
    tableData.EmptyTable(*this);
    First();
  });
}

void TABSLocalCursor::RenameTable(std::string_view newName) {
  CheckNotInTransaction(20181, "RenameTable");
  // The same-name check runs before CloseTable, so a rename into itself fails without closing the
  // cursor.
  if (SameText(newName, TableName)) {
    throw EABSException(30452, "Cannot rename table '%s' into itself", {TableName});
  }
  CloseTable();
  TABSDatabaseData& database = Database();
  auto lock = database.LockGuard();
  if (!FSession.TableExists(TableName)) throw EABSException(20133, "Table '%s' not found", {TableName});
  if (FSession.TableExists(newName)) throw EABSException(30451, "Table %s already exists", {newName});
  database.GetTableData(*this).RenameTable(newName);
  // The cursor's name changes only after the table data's rename succeeded; the cursor stays
  // closed, and the next OpenTable uses the new name.
  TableName = std::string(newName);
}

void TABSLocalCursor::LoadDefinitions() {
  TABSTableData& tableData = OpenTableData();
  auto lock = tableData.LockGuard();
  // The field definitions, the record size and then the index and constraint definitions are
  // loaded while this lock is held.
  FieldDefs.Assign(tableData.FieldManager().FieldDefs());
  SetRecordSize(tableData.GetRecordBufferSize());
  LoadIndexDefinitions();
}

void TABSLocalCursor::LoadIndexDefinitions() {
  TABSTableData& tableData = OpenTableData();
  auto lock = tableData.LockGuard();
  IndexDefs.Assign(tableData.IndexManager().IndexDefs());
  ConstraintDefs.Assign(tableData.ConstraintManager().ConstraintDefs());
  // When the current index was dropped (say, ObjectID 5 is no longer among the definitions), the
  // cursor falls back to physical order, id -1.
  if (CurrentIndexID >= 0 && IndexDefs.FindByObjectID(CurrentIndexID) == nullptr) SetCurrentIndex("", -1);
}

void TABSLocalCursor::OpenTable() {
  if (Active()) return;
  TABSDatabaseData& database = Database();
  TABSTableData* tableData = nullptr;
  {
    auto lock = database.LockGuard();
    if (!FSession.TableExists(TableName)) {
      throw EABSException(10027, "Table not found, table name = %s", {TableName});
    }
    tableData = &database.GetTableData(*this);
    // The cursor is registered with the table data while the database lock is still held.
    tableData->AddCursor(*this);
  }
  // When the storage or the definitions cannot be had, the steps are undone in reverse (table data
  // cleared, storage dropped, cursor unregistered) and the cursor stays closed.
  try {
    FStorage = TABSCursorStorage::Create(*tableData);
    SetTableData(tableData);
    LoadDefinitions();
  } catch (...) {
    SetTableData(nullptr);
    FStorage.reset();
    tableData->RemoveCursor(*this);
    throw;
  }
  // Only ever widened: a cursor asked to be read-only stays so, and any cursor of a read-only
  // session becomes read-only.
  ReadOnly = ReadOnly || FSession.ReadOnly();
  // A newly opened cursor reads in physical order from before the first record.
  SetCurrentIndex("", -1);
  First();
}

void TABSLocalCursor::CloseTable() {
  if (!Active()) return;
  TABSTableData& tableData = OpenTableData();
  // Open BLOB streams and the index position cache belong to this opening of the table and are
  // dropped first.
  FBlobStreams.clear();
  FPositionCache = TABSIndexPositionCache();
  try {
    // RollbackWork and EndEdit need the table data and the storage, so they run before those are
    // cleared below.
    if (FInWork) RollbackWork();
    EndEdit();
  } catch (...) {
    // The cursor goes all the same; its session's rollback or disconnect cleans up.
  }
  // The tableData reference taken above stays usable after the cursor lets go of it; it serves the
  // unregistering and the temporary-table deletion.
  SetTableData(nullptr);
  FStorage.reset();
  tableData.RemoveCursor(*this);
  FieldDefs.Clear();
  IndexDefs.Clear();
  ConstraintDefs.Clear();
  SetCurrentIndex("", -1);
  SetRecordSize(0);
  // CursorCount is read after this cursor was removed, so 0 means the last cursor of a temporary
  // table has closed, and the table is deleted under the database lock.
  if (Temporary && tableData.CursorCount() == 0) {
    TABSDatabaseData& database = tableData.DatabaseData();
    auto lock = database.LockGuard();
    tableData.DeleteTable(SessionID(), false);
    database.CloseTableData(tableData);
  }
}

void TABSLocalCursor::LockTableData() { OpenTableData().Lock(); }

void TABSLocalCursor::UnlockTableData() { OpenTableData().Unlock(); }

bool TABSLocalCursor::LockTable(uint8_t lockType, uint32_t pauseMs, int32_t tries) {
  // Called only for its 10033 check on a closed cursor; the lock itself goes through the storage.
  OpenTableData();
  return FStorage->LockTable(SessionID(), lockType, pauseMs, tries);
}

void TABSLocalCursor::UnlockTable(uint8_t lockType) {
  // The same open-table check as in LockTable.
  OpenTableData();
  FStorage->UnlockTable(SessionID(), lockType);
}

void TABSLocalCursor::RenameField(std::string_view oldName, std::string_view newName) {
  CheckNotInTransaction(20179, "RenameField");
  WithTable([&](TABSTableData& tableData) {
    tableData.RenameField(oldName, newName);
    // Reloads the cursor's field definitions so that they carry the new name.
    LoadDefinitions();
  });
}

void TABSLocalCursor::GetIndexDefs(TABSIndexDefs& indexDefs) {
  WithTable([&](TABSTableData& tableData) {
    auto lock = tableData.LockGuard();
    // Copies the table's index definitions into the caller's object under the table data's lock.
    indexDefs.Assign(tableData.IndexManager().IndexDefs());
  });
}

void TABSLocalCursor::AddIndex(const TABSIndexDef& indexDef) {
  // The name is checked before the table is opened, so an empty name fails without touching it.
  if (indexDef.Name.empty()) throw EABSException(20046, "Invalid index name '%s'", {indexDef.Name});
  WithTable([&](TABSTableData& tableData) {
    auto lock = tableData.LockGuard();
    // The duplicate check and the add run under the same lock, so no other session of the process
    // adds that name in between.
    if (tableData.IndexManager().IndexDefs().Find(indexDef.Name) != nullptr) {
      throw EABSException(20022, "Cannot create index '%s'. Index already exists", {indexDef.Name});
    }
    PrepareChange();
    tableData.AddIndex(indexDef, *this);
    LoadIndexDefinitions();
  });
}

void TABSLocalCursor::DeleteIndex(std::string_view indexName) {
  CheckNotInTransaction(20177, "DeleteIndex");
  WithTable([&](TABSTableData& tableData) {
    auto lock = tableData.LockGuard();
    const TABSIndexDef* indexDef = tableData.IndexManager().IndexDefs().Find(indexName);
    if (indexDef == nullptr) throw EABSException(20021, "Cannot delete index '%s'. Index not found", {indexName});
    PrepareChange();
    // The index's ObjectID is passed by value into DropIndex.
    tableData.DropIndex(indexDef->ObjectID, *this);
    LoadIndexDefinitions();
  });
}

void TABSLocalCursor::DeleteAllIndexes() {
  WithTable([&](TABSTableData& tableData) {
    auto lock = tableData.LockGuard();
    std::vector<int32_t> indexIDs;
    const TABSIndexDefs& indexDefs = tableData.IndexManager().IndexDefs();
    // The IDs are copied out first, so the loop does not walk the definitions list while the drops
    // change the table's indexes.
    for (int32_t i = 0; i < indexDefs.Count(); ++i) indexIDs.push_back(indexDefs.Items(i).ObjectID);
    PrepareChange();
    for (int32_t indexID : indexIDs) tableData.DropIndex(indexID, *this);
    LoadIndexDefinitions();
  });
}

std::string TABSLocalCursor::FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                               const std::vector<std::string>& directions,
                                               const std::vector<std::string>& caseOptions, bool& created) {
  TABSTableData& tableData = OpenTableData();
  std::string indexName;
  // Set before the call because it may create an index; the definitions are reloaded only when one
  // was created.
  PrepareChange();
  tableData.FindOrCreateIndex(*this, fieldNames, directions, caseOptions, created, indexName);
  if (created) LoadIndexDefinitions();
  return indexName;
}

void TABSLocalCursor::SetIndexName(std::string_view indexName) {
  TABSTableData& tableData = OpenTableData();
  // An empty name means physical order, with index id -1.
  if (indexName.empty()) {
    SetCurrentIndex("", -1);
  } else {
    auto lock = tableData.LockGuard();
    const TABSIndexDef* indexDef = tableData.IndexManager().IndexDefs().Find(indexName);
    if (indexDef == nullptr) throw EABSException(10325, "Cannot find index %s", {indexName});
    // The stored definition's name and ObjectID become current, not the text the caller passed.
    SetCurrentIndex(indexDef->Name, indexDef->ObjectID);
  }
  First();
}

// ---- Reading ----

void TABSLocalCursor::InitRecord(uint8_t* buffer, bool applyDefaults) {
  TABSTableData& tableData = OpenTableData();
  // The open-table check comes first, so a closed cursor reports 10033 even for a null buffer.
  if (buffer == nullptr) throw EABSException(10037, "Nil pointer occured");
  // The whole record buffer is zeroed, the field definitions prepare it for an insert, and the
  // defaults are applied last so that they are not overwritten.
  std::fill_n(buffer, RecordBufferSize(), uint8_t{0});
  PrepareRecordForInsert(tableData.FieldManager().FieldDefs(), buffer);
  if (applyDefaults) tableData.FieldManager().ApplyDefaults(buffer);
}

void TABSLocalCursor::FreeRecordBuffer(TABSRecordBuffer& buffer) {
  // A record's BLOBs are freed only while the cursor is open and the buffer holds data; the buffer
  // is emptied in every case.
  if (Active() && buffer.Data() != nullptr) FStorage->FreeRecordBlobs(buffer.Data());
  buffer = TABSRecordBuffer(0);
}

int64_t TABSLocalCursor::GetRecordCount() {
  TABSTableData& tableData = OpenTableData();
  // Without conditions the table data counts directly; with conditions the counters are refreshed
  // under the read lock and the search counts the passing records.
  if (!HasConditions()) return tableData.GetRecordCountForCursor(*this);
  auto lock = tableData.LockGuard();
  auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
  RefreshCounters(tableData);
  return tableData.GetCursorRecordCount(*this);
}

void TABSLocalCursor::RefreshCounters(TABSTableData& tableData) {
  // The storage's own count re-reads the counters other processes committed, which
  // leaves a record bitmap filled before their changes stale.
  tableData.GetRecordCountForCursor(*this);
}

int32_t TABSLocalCursor::GetRecord(TABSGetRecordMode mode) {
  TABSTableData& tableData = OpenTableData();
  CheckedRecordBuffer();
  auto lock = tableData.LockGuard();
  // Taken before any read, since reading changes IsEOF.
  const bool fromEnd = mode == grmPrior && IsEOF;
  if (HasConditions()) {
    // The table data's search sees only the records that pass the conditions; reading
    // from an end sees what other processes committed meanwhile.
    auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
    // Counters are refreshed only when a search starts from an end: Next from before the first
    // record, or Prior from after the last.
    if ((mode == grmNext && IsBOF) || fromEnd) RefreshCounters(tableData);
    return tableData.GetNextRecord(*this, mode);
  }
  // Only Next and Prior go through the index; re-reading the current record needs no order, so
  // grmCurrent uses the record store even when an index is current.
  const int32_t result = mode != grmCurrent && CurrentIndexID >= 0 ? ReadThroughIndex(mode) : ReadThroughStore(mode);
  // Nothing before the end: the table is empty, which every storage answers with
  // after-last, whichever way it is read.
  if (fromEnd && result == grBOF) {
    IsBOF = false;
    IsEOF = true;
    return grEOF;
  }
  return result;
}

namespace {

// Where a read leaves the cursor.
int32_t TakeResult(TABSCursorState& cursor, int32_t result, const TABSRecordID& recordID) {
  // RecordID changes only on grOK; before-first and after-last keep the last record's ID, and any
  // other result, such as grNotFound, leaves the position and the flags unchanged.
  switch (result) {
    case grOK:
      cursor.RecordID = recordID;
      cursor.IsBOF = false;
      cursor.IsEOF = false;
      break;
    case grBOF:
      cursor.IsBOF = true;
      cursor.IsEOF = false;
      break;
    case grEOF:
      cursor.IsBOF = false;
      cursor.IsEOF = true;
      break;
    default:
      break;
  }
  return result;
}

}  // namespace

int32_t TABSLocalCursor::ReadThroughStore(TABSGetRecordMode mode) {
  TABSNavigationInfo navigation;
  navigation.RecordID = RecordID;
  navigation.RecordBuffer = RecordBuffer;
  switch (mode) {
    case grmCurrent:
      // A current read at an end answers at once without touching the storage.
      if (IsBOF) return grBOF;
      if (IsEOF) return grEOF;
      navigation.Direction = TABSNavigationDirection::Current;
      break;
    case grmNext:
      if (IsEOF) return grEOF;
      navigation.Direction = TABSNavigationDirection::Forward;
      // Next from before the first record starts at the first one; Prior from after the last
      // starts at the last.
      navigation.FromFirst = IsBOF;
      break;
    case grmPrior:
      if (IsBOF) return grBOF;
      navigation.Direction = TABSNavigationDirection::Backward;
      navigation.FromLast = IsEOF;
      break;
  }
  // Reading from an end sees what other processes committed meanwhile.
  FStorage->Navigate(*this, navigation, navigation.FromFirst || navigation.FromLast);
  switch (navigation.Status) {
    case TABSNavigationStatus::Found:
      return TakeResult(*this, grOK, navigation.RecordID);
    case TABSNavigationStatus::BeforeFirst:
      return TakeResult(*this, grBOF, navigation.RecordID);
    case TABSNavigationStatus::AfterLast:
      return TakeResult(*this, grEOF, navigation.RecordID);
    // NotFound gives grNotFound without moving the cursor.
    case TABSNavigationStatus::NotFound:
      break;
  }
  return grNotFound;
}

int32_t TABSLocalCursor::ReadThroughIndex(TABSGetRecordMode mode) {
  TABSTableData& tableData = OpenTableData();
  // The record manager's change count stamps the position cache: a cache filled at count 7 is not
  // used once an insert raises it to 8, and the record is read again instead.
  const int32_t version = tableData.RecordManager().ChangeCount();
  TABSIndexRecordRequest request;
  request.Mode = mode;
  request.IndexID = CurrentIndexID;
  request.RecordID = RecordID;
  request.RecordBuffer = RecordBuffer;
  request.IsBOF = IsBOF;
  request.IsEOF = IsEOF;
  // A step from a record finds the record's place in the index by its key, so the
  // buffer must hold the record, unless the last read through this index ended on it.
  const bool cached = FPositionCache.IndexID == CurrentIndexID && FPositionCache.RecordID == RecordID &&
                      FPositionCache.Version == version && !FPositionCache.Path.IsEmpty();
  auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
  // At an end there is no record to locate; a record deleted since it was read gives grNotFound
  // and the cursor does not move.
  if (!IsBOF && !IsEOF && !cached && !ReadStoredRecord(RecordBuffer)) return grNotFound;
  tableData.IndexManager().GetRecordThroughIndex(SessionID(), request, version, &FPositionCache);
  return TakeResult(*this, request.Result, request.RecordID);
}

void TABSLocalCursor::SetRecNo(int64_t recNo) {
  TABSTableData& tableData = OpenTableData();
  auto lock = tableData.LockGuard();
  if (HasConditions()) {
    auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
    RefreshCounters(tableData);
    tableData.SetRecNo(*this, recNo);
    return;
  }
  // E.g. with 10 records, 0 becomes 1 and 25 becomes 10.
  const int64_t count = tableData.GetRecordCountForCursor(*this);
  if (count <= 0) return;
  const int64_t number = std::clamp<int64_t>(recNo, 1, count);
  if (CurrentIndexID >= 0) {
    auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
    TABSRecordID recordID;
    // The index takes the 1-based number and sets the cursor on its record through TakeResult;
    // physical positioning takes the 0-based number.
    tableData.IndexManager().GetIndex(CurrentIndexID).SetRecNo(SessionID(), recordID, number);
    TakeResult(*this, grOK, recordID);
  } else {
    tableData.SetRecNoPhysical(*this, number - 1);
  }
}

int64_t TABSLocalCursor::GetRecNo() {
  TABSTableData& tableData = OpenTableData();
  // At either end, and on an empty table below, there is no record number and the answer is -1.
  if (IsBOF || IsEOF) return -1;
  auto lock = tableData.LockGuard();
  if (HasConditions()) {
    auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
    return tableData.GetRecNo(*this);
  }
  if (tableData.GetRecordCountForCursor(*this) <= 0) return -1;
  if (CurrentIndexID >= 0) {
    auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
    return tableData.IndexManager().GetIndex(CurrentIndexID).GetRecNo(SessionID(), RecordID, nullptr);
  }
  // Physical record numbers count from 0.
  return tableData.GetRecNoPhysical(*this) + 1;
}

bool TABSLocalCursor::LocateRecord(TABSScanExpression& condition) {
  TABSTableData& tableData = OpenTableData();
  CheckedRecordBuffer();
  auto lock = tableData.LockGuard();
  auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
  // The search starts from the first record, so the counters are refreshed first.
  RefreshCounters(tableData);
  return tableData.LocateRecord(*this, condition);
}

bool TABSLocalCursor::FindKey(int32_t conditionType) {
  TABSTableData& tableData = OpenTableData();
  CheckedRecordBuffer();
  auto lock = tableData.LockGuard();
  auto scope = FStorage->BeginRead(SessionID(), kReadLockedError);
  // As in LocateRecord, the counters are refreshed before the search, which starts from the first
  // record.
  RefreshCounters(tableData);
  return tableData.FindKey(*this, conditionType);
}

void TABSLocalCursor::First() {
  // Only the flags move; the next GetRecord(grmNext) does the read.
  IsBOF = true;
  IsEOF = false;
}

void TABSLocalCursor::Last() {
  // Only the flags move; the next GetRecord(grmPrior) reads the last record.
  IsBOF = false;
  IsEOF = true;
}

// ---- Editing ----

uint8_t TABSLocalCursor::ChangeLockType() const {
  // Chosen at the moment of locking; LockForChange records the type, so the unlock uses the same
  // type even when the transaction ended meanwhile.
  return FSession.InTransaction() ? kABSTableLockTransactionEdit : kABSTableLockEdit;
}

bool TABSLocalCursor::LockForChange() {
  // Locking twice holds one lock; without multi-user locking nothing is taken and the answer is
  // true.
  if (FChangeLocked || !FStorage->MultiUser()) return true;
  const uint8_t lockType = ChangeLockType();
  if (!FStorage->LockTable(SessionID(), lockType, FLockTimings.TablePause, FLockTimings.TableTries)) return false;
  FChangeLocked = true;
  FChangeLockType = lockType;
  return true;
}

TABSLocalCursor::TWriteLock::TWriteLock(TABSLocalCursor& cursor) : FCursor(cursor) {
  TABSCursorStorage& storage = *cursor.FStorage;
  // In both early paths FOwned stays false, so the destructor gives nothing back.
  if (!storage.MultiUser() || cursor.FSession.InTransaction()) {
    FHeld = true;
    return;
  }
  // The changes of a unit of work wait in the session's pages: they hold the commit lock
  // until the unit ends, so that no other process changes or reads the table between.
  if (cursor.FInWork && cursor.FWorkLocked) {
    FHeld = true;
    return;
  }
  // Waits for the commit lock with the cursor's table pause and tries.
  FHeld = storage.LockTable(cursor.SessionID(), kABSTableLockCommit, cursor.FLockTimings.TablePause,
                            cursor.FLockTimings.TableTries);
  // Inside a unit of work the lock becomes the unit's: FWorkLocked is set and ReleaseWorkLock
  // gives it back at commit or rollback; otherwise this object owns it. A failed lock leaves both
  // flags false.
  if (FHeld && cursor.FInWork) {
    cursor.FWorkLocked = true;
  } else {
    FOwned = FHeld;
  }
}

TABSLocalCursor::TWriteLock::~TWriteLock() {
  // Only a lock this object took for itself is given back.
  if (!FOwned) return;
  try {
    FCursor.FStorage->UnlockTable(FCursor.SessionID(), kABSTableLockCommit);
  } catch (const EABSException&) {
    // A byte that cannot be given back goes with the file handle.
  }
}

void TABSLocalCursor::UnlockAfterChange() {
  if (!FChangeLocked) return;
  FChangeLocked = false;
  // The type recorded at LockForChange decides: an ordinary edit lock is given back now; a
  // transaction edit lock is kept while the transaction still runs.
  if (FChangeLockType != kABSTableLockTransactionEdit) {
    FStorage->UnlockTable(SessionID(), FChangeLockType);
  } else if (!FSession.InTransaction()) {
    // A transaction's edit lock stays until its commit or rollback gives it back; one
    // that ended while this cursor still held its record left an edit lock in its place.
    FStorage->UnlockTable(SessionID(), kABSTableLockEdit, true);
  }
}

bool TABSLocalCursor::LockCurrentRecord() {
  if (FRecordLocked || !FStorage->MultiUser()) return true;
  // The locked record's ID is kept, so the unlock reaches that record even after the cursor has
  // moved.
  if (!FStorage->LockRecord(SessionID(), RecordID, FLockTimings.RecordPause, FLockTimings.RecordTries)) return false;
  FRecordLocked = true;
  FLockedRecordID = RecordID;
  return true;
}

int32_t TABSLocalCursor::LockRecordForChange() {
  if (!LockForChange()) return crTableLocked;
  if (!LockCurrentRecord()) {
    // When the record cannot be locked, the table lock is given back, so the call leaves nothing
    // held.
    UnlockAfterChange();
    return crRecordLocked;
  }
  return crOK;
}

void TABSLocalCursor::UnlockRecord() {
  if (!FRecordLocked) return;
  FRecordLocked = false;
  FStorage->UnlockRecord(SessionID(), FLockedRecordID);
}

void TABSLocalCursor::EndEdit() {
  // The edit state and its original are cleared always; the locks are given back only while the
  // storage exists, since their flags refer to it.
  FEditState = TEditState::None;
  FEditOriginal.reset();
  if (!FStorage) return;
  UnlockRecord();
  UnlockAfterChange();
}

int32_t TABSLocalCursor::BeginInsert() {
  // No lock is taken here; PostInsert locks the table when the record is written.
  OpenTableData();
  CheckWritable(10107);
  EndEdit();
  FEditState = TEditState::Insert;
  return SetResult(crOK);
}

int32_t TABSLocalCursor::BeginEdit() {
  TABSTableData& tableData = OpenTableData();
  const uint8_t* record = CheckedRecordBuffer();
  CheckWritable(10107);
  // A temporary table refuses the edit before EndEdit runs, so an edit already in progress is
  // kept.
  if (FStorage->Temporary()) return SetResult(crUpdateTemporary);
  EndEdit();
  if (IsBOF || IsEOF) return SetResult(crUpdateDeleted);
  if (const int32_t locked = LockRecordForChange(); locked != crOK) return SetResult(locked);
  auto original = std::make_unique<TABSRecordBuffer>(tableData.GetRecordBufferSize());
  int32_t result = crOK;
  {
    auto lock = tableData.LockGuard();
    // The stored record is compared with the cursor's buffer: a record another session changed
    // since the cursor read it gives crUpdateModified, one that is gone gives crUpdateDeleted, and
    // EndEdit gives the locks back.
    if (!ReadStoredRecord(original->Data())) {
      result = crUpdateDeleted;
    } else if (!tableData.FieldManager().RecordsEqual(original->Data(), record)) {
      result = crUpdateModified;
    }
  }
  if (result != crOK) {
    EndEdit();
    return SetResult(result);
  }
  FEditOriginal = std::move(original);
  FEditState = TEditState::Edit;
  return SetResult(crOK);
}

int32_t TABSLocalCursor::CancelEdit() {
  // Only the edit state and its locks go; the record buffer is not restored.
  EndEdit();
  return SetResult(crOK);
}

int32_t TABSLocalCursor::PostRecord() {
  OpenTableData();
  CheckedRecordBuffer();
  CheckWritable(10077);
  // The read-only, buffer and open-table checks above run before the dispatch, so they apply to
  // inserts and edits alike.
  switch (FEditState) {
    case TEditState::Insert:
      return PostInsert();
    case TEditState::Edit:
      return PostEdit();
    case TEditState::None:
      break;
  }
  throw EABSException(10076, "Dataset is not in insert or edit mode");
}

int32_t TABSLocalCursor::PostInsert() {
  TABSTableData& tableData = OpenTableData();
  // Locks are taken in order: the change lock, the commit lock, then the table data's lock.
  if (!LockForChange()) return SetResult(crTableLocked);
  TWriteLock write(*this);
  if (!write.Held()) {
    UnlockAfterChange();
    return SetResult(crTableLocked);
  }
  PrepareChange();
  bool inserted = false;
  try {
    // The automatic values, the constraints and the insert are one step for the other
    // sessions of the process, so that two inserts never pass the same unique check.
    auto lock = tableData.LockGuard();
    FStorage->PrepareInsert(SessionID());
    try {
      tableData.FieldManager().AssignAutoincValues(*Session, RecordBuffer);
      if (!FStorage->Temporary()) {
        tableData.ConstraintManager().CheckConstraints(SessionID(), RecordBuffer, true, RecordID, true);
      }
    } catch (const Exception& e) {
      UnlockAfterChange();
      // The edit state stays Insert, so the record can be corrected and posted again.
      return SetResult(crPrepareFailed, e.Message());
    }
    inserted = tableData.InsertRecord(*this);
  } catch (...) {
    UnlockAfterChange();
    throw;
  }
  // The change lock goes before the commit lock, which TWriteLock gives back when the function
  // returns; a refused insert also keeps the Insert state.
  UnlockAfterChange();
  if (!inserted) return SetResult(crInsertRefused);
  FEditState = TEditState::None;
  return SetResult(crOK);
}

int32_t TABSLocalCursor::PostEdit() {
  TABSTableData& tableData = OpenTableData();
  // No change lock is taken here: BeginEdit took it together with the record lock.
  TWriteLock write(*this);
  if (!write.Held()) return SetResult(crTableLocked);
  PrepareChange();
  {
    auto lock = tableData.LockGuard();
    TABSRecordBuffer stored(tableData.GetRecordBufferSize());
    // On each refusal the function returns before EndEdit, so the edit keeps its state and locks
    // until it is posted again or cancelled.
    if (!ReadStoredRecord(stored.Data())) return SetResult(crUpdateDeleted);
    if (!FEditOriginal || !tableData.FieldManager().RecordsEqual(stored.Data(), FEditOriginal->Data())) {
      return SetResult(crUpdateModified);
    }
    try {
      // The stored record is passed to the constraint check next to the new values.
      tableData.ConstraintManager().CheckConstraints(SessionID(), RecordBuffer, true, RecordID, false, stored.Data());
    } catch (const Exception& e) {
      return SetResult(crPrepareFailed, e.Message());
    }
    if (!tableData.UpdateRecord(*this)) return SetResult(crUpdateRefused);
  }
  // EndEdit runs after the table data's lock scope closed, while the commit lock is still held
  // until return.
  EndEdit();
  return SetResult(crOK);
}

int32_t TABSLocalCursor::DeleteRecord() {
  TABSTableData& tableData = OpenTableData();
  const uint8_t* record = CheckedRecordBuffer();
  CheckWritable(10106);
  if (FStorage->Temporary()) return SetResult(crDeleteTemporary);
  if (IsBOF || IsEOF) return SetResult(crDeleteDeleted);
  // An edit in progress holds the locks already, and its buffer may hold changed fields:
  // the record to find unchanged is the edit's original.
  const bool editing = FEditState == TEditState::Edit && FEditOriginal;
  if (!editing) {
    if (const int32_t locked = LockRecordForChange(); locked != crOK) return SetResult(locked);
  }
  const uint8_t* expected = editing ? FEditOriginal->Data() : record;
  int32_t result = crOK;
  // The commit lock lives inside the try block, so it is given back before EndEdit releases the
  // record and change locks; EndEdit also runs on every outcome, so even a refused delete ends an
  // edit in progress.
  try {
    TWriteLock write(*this);
    if (!write.Held()) {
      result = crTableLocked;
    } else {
      PrepareChange();
      auto lock = tableData.LockGuard();
      TABSRecordBuffer stored(tableData.GetRecordBufferSize());
      if (!ReadStoredRecord(stored.Data())) {
        result = crDeleteDeleted;
      } else if (!tableData.FieldManager().RecordsEqual(stored.Data(), expected)) {
        result = crDeleteModified;
      } else if (!tableData.DeleteRecord(*this)) {
        result = crDeleteRefused;
      }
    }
  } catch (...) {
    EndEdit();
    throw;
  }
  EndEdit();
  return SetResult(result);
}

// ---- BLOB fields ----

TABSStream& TABSLocalCursor::OpenBlob(int32_t fieldNo, TABSBlobOpenMode mode) {
  TABSTableData& tableData = OpenTableData();
  uint8_t* record = CheckedRecordBuffer();
  const TABSFieldDefs& fieldDefs = tableData.FieldManager().FieldDefs();
  if (fieldNo < 0 || fieldNo >= fieldDefs.Count()) {
    throw EABSException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, fieldDefs.Count()});
  }
  if (FindBlobStream(fieldNo) != nullptr) {
    throw EABSException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                        {fieldNo, fieldDefs.Items(fieldNo).Name});
  }
  if (FStorage->MultiUser() && mode == TABSBlobOpenMode::Read && !IsBOF && !IsEOF) {
    // Another process may have given the record a new value since it was read.
    auto scope = FStorage->BeginRead(SessionID(), kBlobReadLockedError);
    // The current record is read again into the cursor's own buffer before the stream is opened;
    // the read's answer is not checked.
    tableData.ReadRecord(SessionID(), RecordID, record);
  }
  std::unique_ptr<TABSBlobValue> value = FStorage->OpenBlob(*this, record, fieldNo);
  // Each stream is held by a unique_ptr, so the returned reference stays valid as the list grows,
  // until CloseBlob, FreeBlobs or CloseTable removes it.
  FBlobStreams.push_back(std::make_unique<TABSCursorBlobStream>(fieldNo, mode, record, std::move(value)));
  return *FBlobStreams.back();
}

void TABSLocalCursor::CloseBlob(int32_t fieldNo) {
  TABSCursorBlobStream* stream = FindBlobStream(fieldNo);
  // Closing a field that has no open stream does nothing.
  if (stream == nullptr) return;
  if (stream->Modified()) {
    OpenTableData();
    // A changed value is written into the record buffer the stream was opened on.
    FStorage->AssignBlob(stream->RecordBuffer(), fieldNo, stream->Value());
  }
  std::erase_if(FBlobStreams, [&](const auto& item) { return item.get() == stream; });
}

void TABSLocalCursor::FreeBlobs(bool onlyUnchanged) {
  // With onlyUnchanged false every stream goes without its changes being assigned; with true the
  // changed ones stay open.
  std::erase_if(FBlobStreams, [&](const auto& item) { return !onlyUnchanged || !item->Modified(); });
}

int64_t TABSLocalCursor::GetLastAutoincValue(int32_t fieldNo) {
  TABSTableData& tableData = OpenTableData();
  auto lock = tableData.LockGuard();
  const int32_t fieldCount = tableData.FieldManager().FieldDefs().Count();
  if (fieldNo < 0 || fieldNo >= fieldCount) {
    throw EABSException(10376, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, fieldCount});
  }
  // Hands the field number and the cursor's session to the field manager, under the table data's
  // lock.
  return tableData.FieldManager().LastSequenceValue(*Session, fieldNo);
}

// ---- Units of work ----

void TABSLocalCursor::BeginWork() {
  // Ignored inside a transaction, whose changes already wait for its commit; calling it twice
  // still gives one unit.
  if (!FSession.InTransaction()) FInWork = true;
}

void TABSLocalCursor::CommitWork() {
  if (!FInWork) return;
  // The flag is cleared before the changes are written, so the unit has ended even when EndWork
  // throws.
  FInWork = false;
  EndWork([](TABSTableData& tableData, int32_t sessionID) { tableData.CommitChanges(sessionID, false); });
}

void TABSLocalCursor::RollbackWork() {
  if (!FInWork) return;
  FInWork = false;
  // The rollback also refreshes the session's temporary indexes after throwing the changes away.
  EndWork([](TABSTableData& tableData, int32_t sessionID) {
    tableData.RollbackChanges(sessionID, false);
    tableData.RefreshTemporaryIndexes(sessionID);
  });
}

template <class TFinish>
void TABSLocalCursor::EndWork(TFinish finish) {
  TABSTableData& tableData = OpenTableData();
  try {
    // The table data's lock is released when the try block ends, before the commit lock is given
    // back; the commit lock goes whether `finish` succeeds or throws.
    auto lock = tableData.LockGuard();
    finish(tableData, SessionID());
  } catch (...) {
    ReleaseWorkLock();
    throw;
  }
  ReleaseWorkLock();
}

void TABSLocalCursor::ReleaseWorkLock() {
  // Only a unit that took the commit lock on its first change (multi-user, outside a transaction)
  // has one to give back.
  if (!FWorkLocked) return;
  FWorkLocked = false;
  FStorage->UnlockTable(SessionID(), kABSTableLockCommit);
}
