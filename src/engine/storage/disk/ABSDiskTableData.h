// One table of a database file as the process uses it, shared by every cursor of the
// process on that table: its three internal files (metadata, most-updated counters,
// table locks), its records in record pages (TABSDiskRecordManager), its BLOB values in
// BLOB pages (TABSDiskBlobManager), its persistent indexes in the file and its temporary
// indexes in a temporary page store.
//
// The object is made when a cursor first names the table; the files and managers are
// loaded by the table's first cursor (or made by CreateTable) and freed with its last.
// Each cursor holds a table lock while it is open: shared (type 0), or exclusive (type 6)
// when it asks for the table alone.
//
// Multi-user work. Read-side operations hold a read lock (type 1) for their duration.
// A record change outside a transaction holds the table's commit lock (type 4) from the
// moment it re-reads the counters until its pages are in the file, so that changes of
// two processes never interleave and a reader in another process never sees half a
// change; inside a transaction the transaction's own locks do that. Before relying on
// the record count, change counter or auto-increment counters the table re-reads them
// from the most-updated file, where every change leaves them.
//
// Everything runs inside the database lock of the owning database data object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/storage/table/ABSBlobValue.h"
#include "engine/storage/disk/ABSDiskBlobManager.h"
#include "engine/storage/disk/ABSDiskRecordManager.h"
#include "engine/storage/table/ABSTableData.h"
#include "engine/storage/internal/ABSTableLocksFile.h"
#include "engine/storage/disk/ABSTableMetadataFile.h"
#include "engine/storage/disk/ABSTableMostUpdatedFile.h"
#include "engine/storage/volatile/ABSTemporaryPageManager.h"

class TABSDiskDatabaseData;

class TABSDiskTableData : public TABSTableData {
 public:
  TABSDiskTableData(TABSDiskDatabaseData& databaseData, std::string tableName, bool disableTempFiles = false);
  // Frees the managers without a word; the cursors must be gone.
  ~TABSDiskTableData() override;

  // The record store for the current fields and the table's record page index root.
  // 20128 without fields, 20174 when a stored record does not fit a page.
  void CreateRecordManager() override;
  // 30040 "Not implemented yet" for a constraint kind the engine does not support.
  void SetConstraintDefs(const TABSConstraintDefs& constraintDefs) override;
  // 20128 without fields. Takes a table id, then under the tables lock byte makes the
  // table locks file, the metadata and most-updated files, the record and BLOB stores
  // with their page maps and the index trees, enters the table in the table list and
  // commits the system session; on any failure the system session is rolled back and
  // the table data is left without files.
  void CreateTable() override;
  // Unless forced: 20017 while a cursor is open. Under the tables lock byte and with the
  // table exclusively (20208): drops the indexes, the BLOB values, the records, their
  // page maps and the three files, removes the table list entry and commits the system
  // session. The object stays in its database's list until the caller closes it there.
  void DeleteTable(int32_t sessionID, bool force) override;
  // With the table exclusively for the duration (20228): every record, BLOB value and
  // index entry goes, the counters start again.
  void EmptyTable(TABSCursorState& cursor) override;
  // 10150 while a cursor is open. Under the tables lock byte: 20208 while another
  // process has the table open; the table list takes the new name.
  void RenameTable(std::string_view newName) override;
  // Opens the table for the cursor (the first cursor loads the files and managers) and
  // takes its table lock: exclusive when cursor.Exclusive is set. 20242 when another
  // cursor of the process has the table and exclusive access is asked while the table is
  // not held exclusively; 20208 / 20209 when another user's locks stay in the way.
  void AddCursor(TABSCursorState& cursor) override;
  // Gives the cursor's table lock back; the last cursor frees the managers and files.
  void RemoveCursor(TABSCursorState& cursor) override;
  // Each of these rewrites the metadata afterwards and commits.
  void RenameField(std::string_view oldName, std::string_view newName) override;
  int32_t AddIndex(const TABSIndexDef& indexDef, TABSCursorState& cursor) override;
  void DropIndex(int32_t indexID, TABSCursorState& cursor) override;

  // Positions: page number x records per page + slot.
  int64_t GetPositionBound(int32_t sessionID) override;
  int64_t RecordIDToPosition(const TABSRecordID& recordID) override;
  TABSRecordID PositionToRecordID(int64_t position) override;

  // Inside a record deletion: the field's stored value goes. Always: a value cached for
  // the field (assigned but not written) is dropped.
  void FreeBlob(uint8_t* recordBuffer, int32_t fieldNo) override;
  bool InsertRecord(TABSCursorState& cursor) override;
  bool DeleteRecord(TABSCursorState& cursor) override;
  bool UpdateRecord(TABSCursorState& cursor) override;
  // Physical record numbers, 0-based in record-id order; outside 0 .. count - 1 the
  // cursor goes before the first or after the last record.
  void SetRecNoPhysical(TABSCursorState& cursor, int64_t recNo) override;
  int64_t GetRecNoPhysical(TABSCursorState& cursor) override;
  // Re-reads the counters first (multi-user).
  int64_t GetRecordCountForCursor(TABSCursorState& cursor) override;
  // The last value the field's counter gave the session; 30012 when it gave none.
  int64_t GetLastSequenceValue(int32_t sessionID, int32_t fieldNo) override;
  // Re-reads the counters, throws away the session's uncommitted temporary index pages,
  // rebuilds the stale temporary indexes and commits the temporary pages.
  void RefreshTemporaryIndexes(int32_t sessionID) override;

  // Navigation for a cursor under a read lock; with refresh the counters are re-read
  // first (multi-user).
  void GetRecord(TABSCursorState& cursor, TABSNavigationInfo& navigation, bool refresh = false);
  // Assigns a new value to the BLOB field of a record buffer (written with the record).
  void CreateBlobStream(uint8_t* recordBuffer, int32_t fieldNo, TABSBlobValue& value);
  // The value of the BLOB field of a record buffer, read under a read lock.
  std::unique_ptr<TABSBlobValue> OpenBlobStream(TABSCursorState& cursor, const uint8_t* recordBuffer,
                                                int32_t fieldNo);

  // Holds a table lock of a session for a scope in multi-user mode (nothing is held
  // otherwise): errorCode "Table is locked" when it cannot be had within the budget of
  // its type (read locks: the read budget, commit locks: the commit budget, others: the
  // open budget). Read-side operations of the cursor hold type 1 this way; it must be
  // taken inside the database lock.
  class TLockScope {
   public:
    TLockScope(TABSDiskTableData& tableData, int32_t sessionID, uint8_t lockType, int32_t errorCode);
    ~TLockScope();
    TLockScope(const TLockScope&) = delete;
    TLockScope& operator=(const TLockScope&) = delete;

   private:
    TABSDiskTableData& FTableData;
    int32_t FSessionID;
    uint8_t FLockType;
    bool FHeld = false;
  };

  // Re-reads the record count, change counter and auto-increment counters from the
  // most-updated file (an auto-increment counter never moves back below what this
  // process has given out). A cursor calls it before it assigns auto-increment values
  // in multi-user mode, so that it continues from what other processes committed.
  void RefreshCounters(int32_t sessionID);
  // Walks every B-tree of the table: the indexes and both page maps.
  void CheckIntegrity(int32_t sessionID);

  bool Loaded() const { return FLoaded; }
  // Set while a structure change (field renamed, index added or dropped) is under way.
  bool Restructuring() const { return FRestructuring; }
  // The change counter as last read from or written to the most-updated file.
  int32_t LastChangeCounter() const { return FLastChangeCounter; }
  bool Exclusive() const { return FExclusive; }
  int32_t TableID() const { return FTableID; }
  TABSDiskDatabaseData& DiskDatabaseData() const { return FDiskDatabaseData; }
  // 20130 "Pointer is nil" while the table is not loaded.
  TABSDiskRecordManager& Records() const;
  TABSDiskBlobManager& Blobs() const;
  TABSTableLocksFile& LocksFile() { return FLocksFile; }
  TABSTableMetadataFile& MetadataFile() { return FMetadataFile; }
  TABSTableMostUpdatedFile& MostUpdatedFile() { return FMostUpdatedFile; }

 protected:
  void WriteBlobs(TABSCursorState& cursor, uint8_t* recordBuffer, const uint8_t* oldRecord) override;
  void SaveCounters(int32_t sessionID) override;
  void EmptyRecords(TABSCursorState& cursor) override;

 private:
  bool MultiUser() const;
  TABSDiskPageManager& DiskPages() const;
  // Finds the table in the table list, opens its files and loads definitions, stores and
  // counters. Everything is unloaded again on failure.
  void Load(int32_t sessionID);
  // Frees the stores and closes the metadata and most-updated files; the locks file
  // stays open while locks of this table may still be listed.
  void Unload();
  void CreateBlobManager(int32_t blobPageIndexRoot);
  void WriteMetadata(int32_t sessionID);
  // A structural change of the definitions done by `change`, followed by the metadata
  // and a commit; on failure the session's pages are rolled back (outside a
  // transaction) and the definitions are read back from the file.
  void ChangeStructure(int32_t sessionID, bool inTransaction, const std::function<void()>& change);
  // The counters as stored; merged ones keep each auto-increment counter at least where
  // this process has taken it, so that a value once given out is never given again.
  void LoadCounters(int32_t sessionID, bool merge);
  // A record change of the base class run for the cursor: outside a transaction its
  // pages are thrown away again when it fails or is refused.
  bool RunRecordChange(TABSCursorState& cursor, const std::function<bool()>& change);
  // A failed create, delete or rename: the system session's pages are thrown away and
  // the table list is read again.
  void RollbackStructuralChange();
  // Outside a transaction: the session's pages are thrown away and the counters read
  // again (after a failed or refused change); failures here give way to the first one.
  void DiscardChanges(int32_t sessionID, bool inTransaction);
  // Takes or gives back a table lock of the session with the open budget.
  bool LockTableFor(int32_t sessionID, uint8_t lockType);
  void UnlockTableFor(int32_t sessionID, uint8_t lockType);
  // Every stored BLOB value of the table goes.
  void DeleteAllBlobs(int32_t sessionID);
  void DropStorage(int32_t sessionID);

  TABSDiskDatabaseData& FDiskDatabaseData;
  TABSTemporaryPageManager FTemporaryPages;
  int32_t FTableID = -1;
  TABSTableLocksFile FLocksFile;
  TABSTableMetadataFile FMetadataFile;
  TABSTableMostUpdatedFile FMostUpdatedFile;
  std::unique_ptr<TABSDiskBlobManager> FBlobs;
  int32_t FRecordPageIndexRoot = -1;
  bool FLoaded = false;
  bool FExclusive = false;
  // Set while the table is being restructured.
  bool FRestructuring = false;
  // The session of the record deletion in progress, whose BLOB values FreeBlob deletes.
  std::optional<int32_t> FDeletingSessionID;
  // The table lock type each open cursor holds.
  std::map<const TABSCursorState*, uint8_t> FCursorLockTypes;
  int32_t FLastChangeCounter = 0;
};
