// One table of an open database, shared by every cursor of the process that works on it:
// the definitions with the managers that enforce them (fields, indexes, constraints), the
// record store the storage kind supplies, and the cursors open on the table.
//
// The base class owns the order of steps of every record change, so that disk,
// temporary and in-memory tables insert, update and delete alike: take the database
// lock, bring stale temporary indexes up to date in multi-user mode, write BLOB data,
// change the record store, keep every index current, save the counters, commit outside
// a transaction. The storage kinds fill in the steps through the protected hooks and
// implement the operations that only they can (creating the record store and the table,
// physical positions, record counts).
//
// Every record operation runs inside the owning database's lock; the table's own
// critical section guards only its cursor list. The table is also the record source its
// indexes read records from.
//
// Record search (reading, counting and numbering the records that pass a cursor's
// conditions, locating records and keys) is implemented apart, in
// storage/search/ABSTableDataSearch.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/table/ABSBaseConstraintManager.h"
#include "engine/storage/table/ABSBaseFieldManager.h"
#include "engine/storage/table/ABSBaseIndexManager.h"
#include "engine/storage/table/ABSBaseRecordManager.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "platform/Sync.h"

class TABSDatabaseData;
class TABSPageManager;
class TABSScanExpression;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;
class TABSIndex;

// Where the fields of a record buffer start and how large the buffer is.
struct TABSRecordLayout {
  int32_t FirstFieldOffset = 0;
  int32_t RecordBufferSize = 0;
};

class TABSTableData : public TABSIndexRecordSource {
 public:
  // The managers are created here; the storage kind adds its page managers
  // (SetPageManagers) and its record store (CreateRecordManager).
  TABSTableData(TABSDatabaseData& databaseData, std::string tableName, bool disableTempFiles = false);
  ~TABSTableData() override;
  TABSTableData(const TABSTableData&) = delete;
  TABSTableData& operator=(const TABSTableData&) = delete;

  // (Re)creates the record store for the current field definitions.
  virtual void CreateRecordManager() = 0;
  // Copies the list (10424 for a repeated name), gives every field a new ObjectID, lays
  // the fields out and resets the auto-increment counters. Open indexes are closed (their
  // columns may have moved).
  virtual void SetFieldDefs(const TABSFieldDefs& fieldDefs);
  // Copies the list and gives every index a new ObjectID.
  virtual void SetIndexDefs(const TABSIndexDefs& indexDefs);
  // Copies the list, gives every constraint a new ObjectID and the table's name, resolves
  // the names it refers to and names the unnamed NOT NULL and CHECK constraints. 30058
  // for a kind other than PRIMARY KEY, UNIQUE, NOT NULL and CHECK (nothing is changed).
  virtual void SetConstraintDefs(const TABSConstraintDefs& constraintDefs);
  // 10131 for a table without fields.
  virtual void GetRecordLayout(TABSRecordLayout& layout) const;
  // Outside a transaction: write (or throw away) the session's changed pages, the
  // table's and those of its temporary indexes. Inside one: nothing.
  virtual void CommitChanges(int32_t sessionID, bool inTransaction);
  virtual void RollbackChanges(int32_t sessionID, bool inTransaction);
  virtual void CreateTable() = 0;
  // Unless forced: 20017 while a cursor is open on the table. The storage kinds then
  // delete what they stored.
  virtual void DeleteTable(int32_t sessionID, bool force);
  // Empties the record store, resets the auto-increment counters, empties every index,
  // saves the counters and commits outside a transaction.
  virtual void EmptyTable(TABSCursorState& cursor);
  // 10150 while a cursor is open on the table.
  virtual void RenameTable(std::string_view newName);
  virtual void AddCursor(TABSCursorState& cursor);
  virtual void RemoveCursor(TABSCursorState& cursor);
  // 30343 for an unknown field, 30344 when another field has the new name. Index columns
  // and constraint columns of the field follow the new name.
  virtual void RenameField(std::string_view oldName, std::string_view newName);
  // Adds and builds the index (see TABSBaseIndexManager::AddIndex); a persistent unique
  // or primary index added by a cursor that is not internal also gets its UNIQUE or
  // PRIMARY KEY constraint. Returns the new index's ObjectID.
  virtual int32_t AddIndex(const TABSIndexDef& indexDef, TABSCursorState& cursor);
  // Removes the constraint of a persistent index, the B-tree and the definition.
  virtual void DropIndex(int32_t indexID, TABSCursorState& cursor);
  // The first index over the columns that the cursor's session may use, or a new
  // temporary one. A failure rolls back the session's page changes (outside a
  // transaction); 10324 when the index found has no definition. Returns its ObjectID.
  virtual int32_t FindOrCreateIndex(TABSCursorState& cursor, const std::vector<std::string>& fieldNames,
                                    const std::vector<std::string>& directions,
                                    const std::vector<std::string>& caseOptions, bool& created,
                                    std::string& indexName);
  // The bound of the physical record positions.
  virtual int64_t GetPositionBound(int32_t sessionID) = 0;
  virtual int64_t RecordIDToPosition(const TABSRecordID& recordID) = 0;
  virtual TABSRecordID PositionToRecordID(int64_t position) = 0;
  virtual void RefreshLocks(int32_t sessionID) {}
  // Gives back what a BLOB field of the record holds in storage; nothing here.
  virtual void FreeBlob(uint8_t* recordBuffer, int32_t fieldNo) {}
  // FreeBlob for every BLOB field; 10421 for a BLOB field without a block size.
  virtual void FreeBlobs(uint8_t* recordBuffer);
  // The cursor's record buffer becomes a new record; the cursor stands on it afterwards.
  // False (nothing written) when the record store refuses it.
  virtual bool InsertRecord(TABSCursorState& cursor);
  // Deletes the cursor's current record and moves the cursor to the record after it in
  // the cursor's order, else the one before it, else after the last. False (nothing
  // changed) when the record is gone or the store refuses.
  virtual bool DeleteRecord(TABSCursorState& cursor);
  // Writes the cursor's record buffer over its current record. False (nothing changed)
  // when the record is gone or the store refuses.
  virtual bool UpdateRecord(TABSCursorState& cursor);
  virtual void SetRecNoPhysical(TABSCursorState& cursor, int64_t recNo) = 0;
  virtual int64_t GetRecNoPhysical(TABSCursorState& cursor) = 0;
  virtual int64_t GetRecordCountForCursor(TABSCursorState& cursor) = 0;
  // 0 here; disk tables answer the session's last auto-increment value of the field.
  virtual int64_t GetLastSequenceValue(int32_t sessionID, int32_t fieldNo) { return 0; }
  // Rebuilds the stale temporary indexes for every cursor of the session and commits the
  // session's temporary index pages (when they have a page manager of their own).
  virtual void RefreshTemporaryIndexes(int32_t sessionID);

  // ---- Record search under the cursor's conditions (ABSTableDataSearch.cpp) ----
  //
  // The caller holds whatever read lock the storage kind needs; these take the database
  // lock themselves.

  // Reads the record at (grmCurrent), after or before the cursor's position into its
  // record buffer, seeing only the records that pass the cursor's conditions: 0 read,
  // 1 before the first, 2 after the last (also on an empty table), 3 the current record
  // is gone or (grmCurrent) does not pass. The cursor's record ID and flags follow.
  int32_t GetNextRecord(TABSCursorState& cursor, TABSGetRecordMode mode);
  // The first record from the start that passes the cursor's conditions and `condition`;
  // the cursor stands on it (read into its buffer). False: nothing found, the cursor
  // keeps its position.
  bool LocateRecord(TABSCursorState& cursor, TABSScanExpression& condition);
  // The first record from the start whose key on the cursor's index stands to the
  // cursor's SearchKey as the condition type says (ictEqual ...). 20258 without an
  // index. Found: the cursor stands on it.
  bool FindKey(TABSCursorState& cursor, int32_t conditionType);
  // Record numbers count from 1 in the cursor's order among the records it sees. SetRecNo
  // clamps to the count and does nothing when the cursor sees no record; GetRecNo is -1
  // before the first, after the last, on an empty table and for a record the cursor does
  // not see.
  void SetRecNo(TABSCursorState& cursor, int64_t recNo);
  int64_t GetRecNo(TABSCursorState& cursor);
  // The records the cursor sees; with conditions from the record bitmap (refilled when
  // stale), else the storage's count.
  int64_t GetCursorRecordCount(TABSCursorState& cursor);
  // Whether the record passes the cursor's range, filter expressions and callback.
  bool RecordPassesCursor(TABSCursorState& cursor, const uint8_t* record);

  // The owning database's lock, which every record operation runs inside.
  void Lock();
  void Unlock();
  [[nodiscard]] std::unique_lock<platform::CriticalSection> LockGuard();
  // Guards the cursor list.
  platform::CriticalSection& TableCriticalSection() { return FCriticalSection; }

  int32_t GetRecordBufferSize() const;
  // The record ID at a key path of an index.
  void ReadRecordAtPath(int32_t sessionID, int32_t indexID, const TABSKeyPath& path, TABSRecordID& recordID);
  // The key path of a record in an index: 20253 when the record cannot be read, 20252
  // when the index has no entry for it.
  void FindRecordPath(int32_t sessionID, const TABSRecordID& recordID, int32_t indexID, TABSKeyPath& path);

  // Record source of the indexes: the record store read in its own order.
  int32_t RecordBufferSize() const override { return GetRecordBufferSize(); }
  bool ReadRecord(int32_t sessionID, const TABSRecordID& recordID, uint8_t* buffer) override;
  void ForEachRecord(int32_t sessionID,
                     const std::function<void(const TABSRecordID&, const uint8_t*)>& visit) override;

  TABSDatabaseData& DatabaseData() const { return FDatabaseData; }
  const std::string& TableName() const { return FTableName; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  // The page manager of the table's storage; nullptr until the storage kind sets it.
  TABSPageManager* PageManager() const { return FPageManager; }
  TABSBaseFieldManager& FieldManager() const { return *FFieldManager; }
  TABSBaseIndexManager& IndexManager() const { return *FIndexManager; }
  TABSBaseConstraintManager& ConstraintManager() const { return *FConstraintManager; }
  bool HasRecordManager() const { return FRecordManager != nullptr; }
  // 10015 before the storage kind created it.
  TABSBaseRecordManager& RecordManager() const;
  int32_t CursorCount() const;
  // The cursors open on the table (a snapshot, taken under the table's lock).
  std::vector<TABSCursorState*> Cursors() const;

 protected:
  // The storage's page manager, which also keeps persistent index pages, and the one for
  // temporary index pages (may be the same object). Both must outlive the table data.
  void SetPageManagers(TABSPageManager& pageManager, TABSPageManager& temporaryIndexPageManager);
  void SetRecordManager(std::unique_ptr<TABSBaseRecordManager> recordManager);

  // Steps of the record changes, filled in by the storage kinds.
  //
  // Before any change, under the database lock. Here: in multi-user mode, rebuild the
  // temporary indexes that another process's changes made stale. A disk table first
  // re-reads the counters other processes committed.
  virtual void PrepareRecordChange(TABSCursorState& cursor);
  // Writes the record's changed BLOB values and puts their references into the record;
  // oldRecord is the stored record an update replaces (nullptr on insert). Nothing here.
  virtual void WriteBlobs(TABSCursorState& cursor, uint8_t* recordBuffer, const uint8_t* oldRecord) {}
  // Saves the record count, change counter and auto-increment counters. Nothing here.
  virtual void SaveCounters(int32_t sessionID) {}
  // Removes every record (and whatever the records keep in storage).
  virtual void EmptyRecords(TABSCursorState& cursor);

  // ---- Steps of a search (ABSTableDataSearch.cpp) ----

  // What one search asks for.
  struct TSearchRequest {
    bool Forward = true;
    // From the start (the end when backward) instead of the cursor's position.
    bool FromStart = false;
    // Fill the cursor's record bitmap with every record that passes (the scan then runs
    // to the end) and make it active.
    bool FillBitmap = false;
    TABSScanExpression* ExtraExpression = nullptr;
    const TABSScanSearchCondition* KeyCondition = nullptr;
    // Out: the record found; its contents go to the buffer given to Search.
    TABSRecordID Found;
    // Out: nothing was found because the cursor's current record, which the search
    // starts from, is gone.
    bool PositionLost = false;
    // Out: the answer came from the cursor's active record bitmap.
    bool ThroughBitmap = false;
  };
  // The index conditions a scan goes by (IndexID -1: a full scan): the lower and the
  // upper bound in index order, as condition numbers (-1: open). An equality is both.
  // Which one the scan starts from follows its direction.
  struct TAccessPath {
    int32_t IndexID = -1;
    int32_t Lower = -1;
    int32_t Upper = -1;
    // An equality on a one-column unique key: one lookup.
    bool SingleLookup = false;
  };
  struct TScanState;

  // Finds the record the request asks for into `record` (RecordBufferSize() bytes).
  bool Search(TABSCursorState& cursor, TSearchRequest& request, uint8_t* record);
  // Gathers the key condition, the expressions, the cursor's range and (distinct
  // reading from a record) the position condition. False when the cursor's current
  // record, needed for the position condition, is gone.
  bool CollectConditions(TABSCursorState& cursor, TABSScanSearchConditionArray& conditions, bool forward,
                         TABSScanExpression* extraExpression, const TABSScanSearchCondition* keyCondition,
                         bool positioned);
  // Adds the index conditions the expressions imply and combines the conditions of each
  // index into at most one range. False: the conditions admit no record.
  bool MergeConditions(TABSCursorState& cursor, TABSScanSearchConditionArray& conditions);
  // Picks the cheapest index range in pages, or the whole table.
  TAccessPath ChooseAccessPath(TABSCursorState& cursor, TABSScanSearchConditionArray& conditions, bool positioned);
  bool ScanTable(TScanState& state);
  bool ScanIndex(TScanState& state, const TAccessPath& path);

 private:
  // The stored record at recordID into `buffer`; false when it is gone.
  bool ReadStoredRecord(int32_t sessionID, const TABSRecordID& recordID, uint8_t* buffer);
  // The record after recordID in the cursor's order, else the one before it; false when
  // there is neither.
  bool FindNeighbour(TABSCursorState& cursor, const TABSRecordID& recordID, const uint8_t* record,
                     TABSRecordID& neighbour);
  bool StepInOrder(TABSCursorState& cursor, const TABSRecordID& recordID, const uint8_t* record, bool forward,
                   TABSRecordID& found);
  uint8_t* CheckedRecordBuffer(const TABSCursorState& cursor) const;

  // Search helpers (ABSTableDataSearch.cpp).
  bool SearchBitmap(TABSCursorState& cursor, TSearchRequest& request, uint8_t* record);
  // Fills the cursor's bitmap when it is not a current result for the cursor.
  void RefreshBitmap(TABSCursorState& cursor);
  bool BitmapCurrent(const TABSCursorState& cursor) const;
  // The bit position of a record in the cursor's bitmap: its 0-based index position or
  // its physical position; -1 when the index has no entry for it.
  int64_t BitPosition(TABSCursorState& cursor, const TABSRecordID& recordID, const uint8_t* record);
  TABSRecordID RecordAtBitPosition(TABSCursorState& cursor, int64_t position);
  // Whether the record passes every condition of the array but the two the scan goes by,
  // and the callback.
  bool PassesConditions(TScanState& state, const uint8_t* record);
  // Offers a record that passed to the scan: sets its bit, or keeps it when it is the
  // best answer so far. False when the scan can stop.
  bool OfferRecord(TScanState& state, const TABSRecordID& recordID, const uint8_t* record);
  // Keeps a cursor's current bitmap in step with a change made through it: Begin before
  // the record and its keys change (the old bit position), End afterwards.
  struct TBitmapChange {
    bool Tracked = false;
    int64_t OldPosition = -1;
  };
  TBitmapChange BeginBitmapChange(TABSCursorState& cursor, const TABSRecordID* recordID, const uint8_t* oldRecord);
  void EndBitmapChange(TABSCursorState& cursor, const TBitmapChange& change, const TABSRecordID* recordID,
                       const uint8_t* newRecord);

  mutable platform::CriticalSection FCriticalSection;
  TABSPageManager* FPageManager = nullptr;
  TABSDatabaseData& FDatabaseData;
  std::string FTableName;
  std::unique_ptr<TABSBaseFieldManager> FFieldManager;
  std::unique_ptr<TABSBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TABSBaseIndexManager> FIndexManager;
  std::unique_ptr<TABSBaseRecordManager> FRecordManager;
  std::vector<TABSCursorState*> FCursors;
  bool FDisableTempFiles;
};
