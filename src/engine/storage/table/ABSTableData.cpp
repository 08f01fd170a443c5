// The table-level operations shared by every storage kind, and the fixed order of steps
// of insert, update and delete.
#include "engine/storage/table/ABSTableData.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/storage/table/ABSDatabaseData.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Gives every item of the list a new ObjectID from the database.
void AssignObjectIDs(TABSMetaObjectDefs& defs, TABSDatabaseData& databaseData) {
  for (int32_t i = 0; i < defs.Count(); ++i) defs.Item(i).ObjectID = databaseData.GetNextObjectID();
}

}  // namespace

// FPageManager and FRecordManager stay null here; until the storage kind calls SetPageManagers and
// SetRecordManager, RecordManager() throws 10015 and the commit and rollback steps skip the
// table's page manager.
TABSTableData::TABSTableData(TABSDatabaseData& databaseData, std::string tableName, bool disableTempFiles)
    : FDatabaseData(databaseData),
      FTableName(std::move(tableName)),
      FFieldManager(std::make_unique<TABSBaseFieldManager>()),
      FConstraintManager(std::make_unique<TABSBaseConstraintManager>(*this)),
      FIndexManager(std::make_unique<TABSBaseIndexManager>(*this)),
      FDisableTempFiles(disableTempFiles) {}

// The managers are released in this explicit order: field, index, constraint, record. Without
// these lines the members would go in reverse declaration order instead: record, index,
// constraint, field.
TABSTableData::~TABSTableData() {
  FFieldManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
}

void TABSTableData::SetPageManagers(TABSPageManager& pageManager, TABSPageManager& temporaryIndexPageManager) {
  FPageManager = &pageManager;
  // The index manager gets both page managers: persistent index pages live with the table's
  // storage, temporary index pages in the second one, which may be the same object.
  FIndexManager->SetPageManagers(&pageManager, &temporaryIndexPageManager);
}

void TABSTableData::SetRecordManager(std::unique_ptr<TABSBaseRecordManager> recordManager) {
  FRecordManager = std::move(recordManager);
}

TABSBaseRecordManager& TABSTableData::RecordManager() const {
  if (!FRecordManager) throw EABSException(10015, "Nil pointer occured");
  return *FRecordManager;
}

// ---- Definitions ----

void TABSTableData::SetFieldDefs(const TABSFieldDefs& fieldDefs) {
  // Open indexes are closed before the list is replaced, since their columns may sit at other
  // offsets under the new definitions.
  FIndexManager->CloseAllIndexes();
  TABSFieldDefs& target = FFieldManager->FieldDefs();
  target.Assign(fieldDefs);
  // Runs after Assign, so the copied ObjectIDs are replaced: one GetNextObjectID call per field,
  // in list order.
  AssignObjectIDs(target, FDatabaseData);
  // Offsets are computed from the new list, and the counters reset, only once the list is
  // complete.
  FFieldManager->CalculateOffsets();
  FFieldManager->ResetCounters();
}

void TABSTableData::SetIndexDefs(const TABSIndexDefs& indexDefs) {
  FIndexManager->CloseAllIndexes();
  TABSIndexDefs& target = FIndexManager->IndexDefs();
  target.Assign(indexDefs);
  AssignObjectIDs(target, FDatabaseData);
}

void TABSTableData::SetConstraintDefs(const TABSConstraintDefs& constraintDefs) {
  // Copied item by item: unnamed constraints (named below) would count as duplicates of
  // one another in a list copy.
  TABSConstraintDefs copy;
  // Names are compared after platform::UpperAnsi, so "pk_a" and "PK_A" collide; empty names are
  // never inserted, so any number of unnamed constraints pass.
  std::unordered_set<std::string> names;
  for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
    const TABSConstraintDef& source = constraintDefs.Items(i);
    // A null result means an unsupported constraint kind. The throw comes before anything is
    // stored, because the table's list is only replaced at the end.
    std::unique_ptr<TABSConstraintDef> item = CreateConstraintDef(source.ConstraintType());
    if (!item) throw EABSException(30058, "Not implemented yet");
    if (!source.Name.empty() && !names.insert(platform::UpperAnsi(source.Name)).second) {
      throw EABSException(10424, "Duplicate field name %s", {source.Name});
    }
    item->Assign(source);
    item->ObjectID = FDatabaseData.GetNextObjectID();
    item->TableName = FTableName;
    copy.Add(std::move(item));
  }
  // References are resolved, and unnamed constraints named, on the local copy. A throw from either
  // leaves the table's current constraint list untouched.
  FConstraintManager->ResolveAll(copy);
  FConstraintManager->NameConstraints(copy);
  FConstraintManager->ConstraintDefs().Assign(copy);
}

void TABSTableData::GetRecordLayout(TABSRecordLayout& layout) const {
  const TABSFieldDefs& fieldDefs = FFieldManager->FieldDefs();
  if (fieldDefs.Count() == 0) throw EABSException(10131, "Error creating table - no fields were specified");
  // The fields begin right after the null bytes at the start of the record buffer.
  // RecordBufferSize covers both parts.
  layout.FirstFieldOffset = fieldDefs.NullBytes();
  layout.RecordBufferSize = fieldDefs.RecordSize();
}

int32_t TABSTableData::GetRecordBufferSize() const { return FFieldManager->FieldDefs().RecordSize(); }

// ---- Commit and rollback ----

void TABSTableData::CommitChanges(int32_t sessionID, bool inTransaction) {
  // Inside a transaction the session's pages stay pending until the transaction itself ends.
  if (inTransaction) return;
  TABSPageManager* temporaryPages = FIndexManager->TemporaryPageManager();
  if (FPageManager) FPageManager->CommitSession(sessionID);
  // When temporary indexes share the table's page manager, that manager has already committed the
  // session above, so it is not committed a second time.
  if (temporaryPages && temporaryPages != FPageManager) temporaryPages->CommitSession(sessionID);
}

void TABSTableData::RollbackChanges(int32_t sessionID, bool inTransaction) {
  if (inTransaction) return;
  TABSPageManager* temporaryPages = FIndexManager->TemporaryPageManager();
  if (FPageManager) FPageManager->RollbackSession(sessionID);
  if (temporaryPages && temporaryPages != FPageManager) temporaryPages->RollbackSession(sessionID);
}

// ---- Table operations ----

void TABSTableData::DeleteTable(int32_t sessionID, bool force) {
  // With force set, open cursors do not block the deletion.
  if (!force && CursorCount() > 0) {
    throw EABSException(20017, "Cannot delete table '%s'. Table is open by another dataset", {FTableName});
  }
}

void TABSTableData::EmptyRecords(TABSCursorState& cursor) { RecordManager().EmptyTable(cursor.SessionID()); }

void TABSTableData::EmptyTable(TABSCursorState& cursor) {
  // Records, counters and indexes are all emptied under one database lock. Other cursors therefore
  // never see records without index entries, or the reverse.
  auto lock = LockGuard();
  const int32_t sessionID = cursor.SessionID();
  EmptyRecords(cursor);
  FFieldManager->ResetCounters();
  FIndexManager->EmptyAllIndexes(sessionID);
  // Counters are saved after ResetCounters so the stored values match the emptied table before the
  // commit.
  SaveCounters(sessionID);
  CommitChanges(sessionID, cursor.InTransaction);
}

void TABSTableData::RenameTable(std::string_view newName) {
  if (CursorCount() > 0) {
    throw EABSException(10150, "Cannot rename table '%s'. Table is open by another dataset", {FTableName});
  }
  FTableName = std::string(newName);
}

void TABSTableData::AddCursor(TABSCursorState& cursor) {
  platform::CriticalSectionLock lock(FCriticalSection);
  // Registering a cursor twice leaves a single entry, so CursorCount counts each cursor once.
  if (std::find(FCursors.begin(), FCursors.end(), &cursor) == FCursors.end()) FCursors.push_back(&cursor);
}

void TABSTableData::RemoveCursor(TABSCursorState& cursor) {
  platform::CriticalSectionLock lock(FCriticalSection);
  // Removes every entry for the cursor; a cursor that was never added is ignored.
  std::erase(FCursors, &cursor);
}

int32_t TABSTableData::CursorCount() const {
  platform::CriticalSectionLock lock(FCriticalSection);
  return int32_t(FCursors.size());
}

std::vector<TABSCursorState*> TABSTableData::Cursors() const {
  platform::CriticalSectionLock lock(FCriticalSection);
  // A copy is returned so callers can iterate without holding the table's critical section.
  return FCursors;
}

void TABSTableData::RenameField(std::string_view oldName, std::string_view newName) {
  auto lock = LockGuard();
  TABSFieldDefs& fieldDefs = FFieldManager->FieldDefs();
  const int32_t fieldNo = fieldDefs.IndexOf(oldName);
  if (fieldNo < 0) throw EABSException(30343, "Field '%s' not found", {oldName});
  const int32_t existing = fieldDefs.IndexOf(newName);
  // A field whose own name IndexOf matches the new name passes, so renaming a field to its own
  // name is allowed.
  if (existing >= 0 && existing != fieldNo) {
    throw EABSException(30344, "Cannot rename field '%s'. Field '%s' already exists", {oldName, newName});
  }
  // The old name is copied before the next line overwrites it; the index and constraint managers
  // look their columns up by that old name.
  const std::string previousName = fieldDefs.Items(fieldNo).Name;
  fieldDefs.Items(fieldNo).Name = std::string(newName);
  FIndexManager->RenameIndexColumns(previousName, newName);
  FConstraintManager->RenameField(previousName, newName);
}

int32_t TABSTableData::AddIndex(const TABSIndexDef& indexDef, TABSCursorState& cursor) {
  auto lock = LockGuard();
  const int32_t indexID = FIndexManager->AddIndex(cursor, indexDef);
  const TABSIndexDef& added = *FIndexManager->FindIndexDef(indexID);
  // Temporary indexes, non-unique indexes and indexes added by internal cursors get no constraint.
  if (!added.IsTemporary() && (added.Unique != 0 || added.Primary != 0) && !cursor.IsInternal) {
    try {
      FConstraintManager->AddIndexConstraint(added);
    } catch (...) {
      // If the constraint cannot be added, the just-built index is dropped. This keeps every
      // persistent unique or primary index paired with its constraint.
      FIndexManager->DropIndex(cursor.SessionID(), indexID);
      throw;
    }
  }
  return indexID;
}

void TABSTableData::DropIndex(int32_t indexID, TABSCursorState& cursor) {
  auto lock = LockGuard();
  // A missing definition skips the constraint removal, but DropIndex is still called with the ID.
  const TABSIndexDef* indexDef = FIndexManager->FindIndexDef(indexID);
  if (indexDef && !indexDef->IsTemporary()) FConstraintManager->RemoveIndexConstraint(indexID);
  FIndexManager->DropIndex(cursor.SessionID(), indexID);
}

int32_t TABSTableData::FindOrCreateIndex(TABSCursorState& cursor, const std::vector<std::string>& fieldNames,
                                         const std::vector<std::string>& directions,
                                         const std::vector<std::string>& caseOptions, bool& created,
                                         std::string& indexName) {
  auto lock = LockGuard();
  try {
    const int32_t indexID = FIndexManager->FindOrCreateIndex(cursor, fieldNames, directions, caseOptions, created);
    const TABSIndexDef* indexDef = FIndexManager->FindIndexDef(indexID);
    if (indexDef == nullptr) throw EABSException(10324, "Cannot find index by ID = %d", {indexID});
    indexName = indexDef->Name;
    // A new index's pages become visible to the other sessions like any other change.
    if (created) CommitChanges(cursor.SessionID(), cursor.InTransaction);
    return indexID;
  } catch (...) {
    // Every failure, including 10324 above, throws away the session's uncommitted pages outside a
    // transaction before the exception continues.
    RollbackChanges(cursor.SessionID(), cursor.InTransaction);
    throw;
  }
}

void TABSTableData::FreeBlobs(uint8_t* recordBuffer) {
  // When CheckBlobBlockSizes reports false, no BLOB field is freed.
  if (!FFieldManager->CheckBlobBlockSizes()) return;
  const TABSFieldDefs& fieldDefs = FFieldManager->FieldDefs();
  for (int32_t fieldNo = 0; fieldNo < fieldDefs.Count(); ++fieldNo) {
    if (IsBlobBaseType(fieldDefs.Items(fieldNo).BaseType())) FreeBlob(recordBuffer, fieldNo);
  }
}

void TABSTableData::RefreshTemporaryIndexes(int32_t sessionID) {
  auto lock = LockGuard();
  // Iterates a snapshot, so the cursor-list lock is not held while indexes are rebuilt; the
  // database lock taken above is held throughout.
  for (TABSCursorState* cursor : Cursors()) {
    if (cursor->SessionID() == sessionID) FIndexManager->RefreshTemporaryIndexes(*cursor);
  }
  // Other sessions' changes maintain these indexes too: they must see the rebuilt trees.
  TABSPageManager* temporaryPages = FIndexManager->TemporaryPageManager();
  // Committed even inside a transaction, because other sessions maintain these indexes and need
  // the rebuilt trees.
  if (temporaryPages && temporaryPages != FPageManager) temporaryPages->CommitSession(sessionID);
}

// ---- Locks ----

void TABSTableData::Lock() { FDatabaseData.Lock(); }

void TABSTableData::Unlock() { FDatabaseData.Unlock(); }

std::unique_lock<platform::CriticalSection> TABSTableData::LockGuard() { return FDatabaseData.LockGuard(); }

// ---- Records ----

bool TABSTableData::ReadStoredRecord(int32_t sessionID, const TABSRecordID& recordID, uint8_t* buffer) {
  TABSNavigationInfo navigation;
  // Current reads exactly the record at recordID rather than stepping to a neighbour.
  navigation.Direction = TABSNavigationDirection::Current;
  navigation.RecordID = recordID;
  navigation.RecordBuffer = buffer;
  RecordManager().GetRecord(sessionID, navigation);
  // Any status other than Found counts as the record being gone.
  return navigation.Status == TABSNavigationStatus::Found;
}

bool TABSTableData::ReadRecord(int32_t sessionID, const TABSRecordID& recordID, uint8_t* buffer) {
  return ReadStoredRecord(sessionID, recordID, buffer);
}

void TABSTableData::ForEachRecord(int32_t sessionID,
                                  const std::function<void(const TABSRecordID&, const uint8_t*)>& visit) {
  TABSBaseRecordManager& records = RecordManager();
  // One buffer is reused for every record, so the pointer handed to visit holds a record only
  // until the next GetRecord call.
  TABSRecordBuffer buffer(GetRecordBufferSize());
  TABSNavigationInfo navigation;
  navigation.Direction = TABSNavigationDirection::Forward;
  // The first call starts from the first record. Afterwards FromFirst is cleared, so each call
  // steps forward from the RecordID the previous call left in navigation.
  navigation.FromFirst = true;
  navigation.RecordBuffer = buffer.Data();
  for (;;) {
    records.GetRecord(sessionID, navigation);
    if (navigation.Status != TABSNavigationStatus::Found) return;
    visit(navigation.RecordID, buffer.Data());
    navigation.FromFirst = false;
  }
}

void TABSTableData::ReadRecordAtPath(int32_t sessionID, int32_t indexID, const TABSKeyPath& path,
                                     TABSRecordID& recordID) {
  FIndexManager->GetIndex(indexID).GetRecordIDAtPath(sessionID, path, recordID);
}

void TABSTableData::FindRecordPath(int32_t sessionID, const TABSRecordID& recordID, int32_t indexID,
                                   TABSKeyPath& path) {
  // The record is read first because the index locates the entry by the key values in the record,
  // not by its ID alone.
  TABSRecordBuffer record(GetRecordBufferSize());
  if (!ReadStoredRecord(sessionID, recordID, record.Data())) {
    throw EABSException(20253, "Cannot retreive record for index");
  }
  if (!FIndexManager->GetIndex(indexID).FindRecordPosition(sessionID, recordID, path, record.Data())) {
    throw EABSException(20252, "Record not found");
  }
}

uint8_t* TABSTableData::CheckedRecordBuffer(const TABSCursorState& cursor) const {
  // The cursor's buffer is checked before the database lock is taken.
  if (cursor.RecordBuffer == nullptr) throw EABSException(10380, "Nil pointer occured");
  return cursor.RecordBuffer;
}

void TABSTableData::PrepareRecordChange(TABSCursorState& cursor) {
  // In single-user mode no other process can make the temporary indexes stale, so nothing is
  // rebuilt.
  if (FDatabaseData.MultiUser()) FIndexManager->RefreshTemporaryIndexes(cursor);
}

bool TABSTableData::InsertRecord(TABSCursorState& cursor) {
  uint8_t* record = CheckedRecordBuffer(cursor);
  TABSBaseRecordManager& records = RecordManager();
  auto lock = LockGuard();
  const int32_t sessionID = cursor.SessionID();
  PrepareRecordChange(cursor);
  // BLOB data is written before the store so the record carries the BLOB references when it is
  // stored and its keys are taken.
  WriteBlobs(cursor, record, nullptr);
  TABSRecordID recordID;
  // Insert has no old bit position, so both pointers are null.
  const TBitmapChange bitmapChange = BeginBitmapChange(cursor, nullptr, nullptr);
  // On refusal the function returns without touching indexes, counters or the cursor; the lock is
  // released by its guard.
  if (!records.InsertRecord(sessionID, record, recordID)) return false;
  cursor.RecordID = recordID;
  cursor.RecordWritten(recordID, record);
  // Keys are inserted only once the store has assigned the record's ID.
  FIndexManager->InsertKeys({sessionID, recordID, record, nullptr});
  EndBitmapChange(cursor, bitmapChange, &recordID, record);
  cursor.IsBOF = false;
  cursor.IsEOF = false;
  SaveCounters(sessionID);
  CommitChanges(sessionID, cursor.InTransaction);
  return true;
}

bool TABSTableData::UpdateRecord(TABSCursorState& cursor) {
  uint8_t* record = CheckedRecordBuffer(cursor);
  TABSBaseRecordManager& records = RecordManager();
  auto lock = LockGuard();
  const int32_t sessionID = cursor.SessionID();
  // The ID is copied, since the cursor's fields may change during the steps below.
  const TABSRecordID recordID = cursor.RecordID;
  PrepareRecordChange(cursor);
  // The index entries to replace are those of the record as stored, whatever the
  // cursor's copy says.
  TABSRecordBuffer stored(GetRecordBufferSize());
  // The stored record supplies the old keys, the old bit position and the old BLOB references.
  if (!ReadStoredRecord(sessionID, recordID, stored.Data())) return false;
  const TBitmapChange bitmapChange = BeginBitmapChange(cursor, &recordID, stored.Data());
  // Keys move from the stored record's values to the new buffer's values before the store is
  // written.
  FIndexManager->UpdateKeys({sessionID, recordID, record, stored.Data()});
  WriteBlobs(cursor, record, stored.Data());
  if (!records.UpdateRecord(sessionID, record, recordID)) {
    // The store refused after all: the indexes describe the stored record again.
    FIndexManager->UpdateKeys({sessionID, recordID, stored.Data(), record});
    return false;
  }
  cursor.RecordWritten(recordID, record);
  EndBitmapChange(cursor, bitmapChange, &recordID, record);
  SaveCounters(sessionID);
  CommitChanges(sessionID, cursor.InTransaction);
  return true;
}

bool TABSTableData::DeleteRecord(TABSCursorState& cursor) {
  TABSBaseRecordManager& records = RecordManager();
  auto lock = LockGuard();
  const int32_t sessionID = cursor.SessionID();
  TABSRecordID recordID = cursor.RecordID;
  PrepareRecordChange(cursor);
  TABSRecordBuffer stored(GetRecordBufferSize());
  if (!ReadStoredRecord(sessionID, recordID, stored.Data())) return false;
  TABSRecordID neighbour;
  // The neighbour is found before anything is removed, because stepping needs the record still
  // present in the store and its indexes.
  const bool hasNeighbour = FindNeighbour(cursor, recordID, stored.Data(), neighbour);
  FreeBlobs(stored.Data());
  const TBitmapChange bitmapChange = BeginBitmapChange(cursor, &recordID, stored.Data());
  FIndexManager->DeleteKeys({sessionID, recordID, stored.Data(), nullptr});
  // A separate copy is passed because the store takes the ID by reference. recordID keeps the
  // original for re-inserting keys and for RecordRemoved.
  TABSRecordID deletedID = recordID;
  if (!records.DeleteRecord(sessionID, deletedID)) {
    // The store refused after all: the record keeps its index entries.
    FIndexManager->InsertKeys({sessionID, recordID, stored.Data(), nullptr});
    return false;
  }
  EndBitmapChange(cursor, bitmapChange, nullptr, nullptr);
  SaveCounters(sessionID);
  CommitChanges(sessionID, cursor.InTransaction);
  cursor.RecordRemoved(recordID);
  // With no record after or before, the cursor is placed after the last record.
  if (hasNeighbour) {
    cursor.RecordID = neighbour;
  } else {
    cursor.IsEOF = true;
  }
  return true;
}

bool TABSTableData::StepInOrder(TABSCursorState& cursor, const TABSRecordID& recordID, const uint8_t* record,
                                bool forward, TABSRecordID& found) {
  const int32_t sessionID = cursor.SessionID();
  // With conditions, the neighbour must also pass them, so a search runs from the cursor's
  // position.
  if (cursor.HasConditions()) {
    // The neighbour is the next record the cursor sees; the cursor stands on recordID.
    TSearchRequest request;
    request.Forward = forward;
    // A scratch buffer receives the found record so the cursor's own buffer is left as it is.
    TABSRecordBuffer scratch(GetRecordBufferSize());
    if (!Search(cursor, request, scratch.Data())) return false;
    found = request.Found;
    return true;
  }
  if (cursor.CurrentIndexID >= 0) {
    // The index request gets a writable copy of the record, since the caller's record is const.
    TABSRecordBuffer buffer(GetRecordBufferSize());
    std::copy_n(record, GetRecordBufferSize(), buffer.Data());
    TABSIndexRecordRequest request;
    request.Mode = forward ? grmNext : grmPrior;
    request.IndexID = cursor.CurrentIndexID;
    request.RecordID = recordID;
    request.RecordBuffer = buffer.Data();
    FIndexManager->GetRecordThroughIndex(sessionID, request, RecordManager().ChangeCount(), nullptr);
    found = request.RecordID;
    // Only grOK counts as a neighbour found.
    return request.Result == grOK;
  }
  // Without conditions or an index, the neighbour is the next or previous record in the store's
  // own order.
  TABSNavigationInfo navigation;
  navigation.Direction = forward ? TABSNavigationDirection::Forward : TABSNavigationDirection::Backward;
  navigation.RecordID = recordID;
  RecordManager().GetRecord(sessionID, navigation);
  found = navigation.RecordID;
  return navigation.Status == TABSNavigationStatus::Found;
}

bool TABSTableData::FindNeighbour(TABSCursorState& cursor, const TABSRecordID& recordID, const uint8_t* record,
                                  TABSRecordID& neighbour) {
  // Forward is tried first; backward only when forward finds nothing. For example, with A, B, C in
  // order and the cursor on C, forward fails and backward gives B.
  return StepInOrder(cursor, recordID, record, true, neighbour) ||
         StepInOrder(cursor, recordID, record, false, neighbour);
}
