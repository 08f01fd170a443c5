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
