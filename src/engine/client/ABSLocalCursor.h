// The engine cursor of a local session handle: one table of the handle's database,
// opened through the database data object, read in physical order or in the order of
// its current index, and changed through the table data's insert, update and delete.
// While the cursor has conditions (a key range, filters, a filter callback, distinct
// reading: see TABSCursorState), reading, record counts and record numbers go through
// the table data's record search and see only the records that pass them.
//
// Editing follows the same steps on every storage kind. Beginning an edit locks the
// record (multi-user databases) and takes the stored record as the original; posting
// the edit reads the stored record again and refuses to write over a record that another
// session changed (-4) or deleted (-6) since. A new record first gets its automatic
// values and then passes the constraints (except on temporary tables); a failure there
// is outcome -8 with the failure's message. Records of temporary tables cannot be
// edited (-9) or deleted (-10).
//
// Outside a transaction each change is written at once, unless the cursor is inside a
// unit of work (BeginWork ... CommitWork / RollbackWork), which writes or throws away its
// changes together. Inside a transaction changes wait for the session's Commit.
//
// A cursor belongs to one thread at a time; reads run inside the table data's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSCursorStorage.h"
#include "engine/client/ABSLocalSession.h"
#include "engine/storage/table/ABSCursor.h"
#include "engine/storage/table/ABSTableData.h"

// How long the cursor waits for the locks of its record operations.
struct TABSCursorLockTimings {
  // The table lock of a change (edit, post, delete) and the read lock of a BLOB.
  uint32_t TablePause = 40;
  int32_t TableTries = 2250;
  uint32_t RecordPause = 100;
  int32_t RecordTries = 15;
};

class TABSLocalCursor : public TABSCursor {
 public:
  TABSLocalCursor(TABSLocalSession& session, std::string tableName);
  // Closes the table; failures then are swallowed.
  ~TABSLocalCursor() override;

  // 20182 inside a transaction, 30247 when the table exists; the table data's errors
  // for the definitions (nothing of the table is left then).
  void CreateTable() override;
  // Closes the cursor first. 20183 inside a transaction, 20132 for a missing table,
  // 20017 while another cursor has it open.
  void DeleteTable() override;
  // 10027 for a missing table.
  void EmptyTable() override;
  // Closes the cursor first. 20181 inside a transaction, 30452 for the same name,
  // 30451 when the new name is taken, 20133 for a missing table, 10150 while another
  // cursor has it open.
  void RenameTable(std::string_view newName) override;
  void LoadDefinitions() override;
  // After an index came or went: the index and constraint definitions again. The field
  // definitions stay the same objects, so that conditions and filters bound to them stay
  // valid.
  void LoadIndexDefinitions();
  // 10027 for a missing table; the table data's own errors when it cannot be opened.
  void OpenTable() override;
  void CloseTable() override;
  void LockTableData() override;
  void UnlockTableData() override;
  bool LockTable(uint8_t lockType, uint32_t pauseMs, int32_t tries) override;
  void UnlockTable(uint8_t lockType) override;
  // 20179 inside a transaction; the table data's 30343 / 30344.
  void RenameField(std::string_view oldName, std::string_view newName) override;
  void GetIndexDefs(TABSIndexDefs& indexDefs) override;
  // 20046 for an index without a name, 20022 for a name the table has.
  void AddIndex(const TABSIndexDef& indexDef) override;
  // 20177 inside a transaction, 20021 for an unknown index.
  void DeleteIndex(std::string_view indexName) override;
  void DeleteAllIndexes() override;
  std::string FindOrCreateIndex(const std::vector<std::string>& fieldNames, const std::vector<std::string>& directions,
                                const std::vector<std::string>& caseOptions, bool& created) override;

  // The cursor is read-only when it was asked to be or its session is: beginning an
  // insert or edit, posting and deleting then fail with "Dataset is in read only mode"
  // (10107, 10077, 10106).
  void InitRecord(uint8_t* buffer, bool applyDefaults = true) override;
  void FreeRecordBuffer(TABSRecordBuffer& buffer) override;
  int64_t GetRecordCount() override;
  int32_t GetRecord(TABSGetRecordMode mode) override;
  // Clamped to 1 .. the record count; nothing happens on an empty table.
  void SetRecNo(int64_t recNo) override;
  int64_t GetRecNo() override;
  void First() override;
  void Last() override;
  int32_t BeginInsert() override;
  int32_t BeginEdit() override;
  int32_t CancelEdit() override;
  // 10076 when neither inserting nor editing.
  int32_t PostRecord() override;
  int32_t DeleteRecord() override;

  // 10118 for a field number outside the fields, 10115 for a field that is open already.
  // In a multi-user database a read first reads the current record again, under the
  // table's read lock ("Table is locked", 20216, when it cannot be had).
  TABSStream& OpenBlob(int32_t fieldNo, TABSBlobOpenMode mode) override;
  void CloseBlob(int32_t fieldNo) override;
  void FreeBlobs(bool onlyUnchanged = false) override;
  // 10376 for a field number outside the fields; 30012 when the session has none.
  int64_t GetLastAutoincValue(int32_t fieldNo) override;

  void BeginWork() override;
  void CommitWork() override;
  void RollbackWork() override;

  // The first record from the start that passes the cursor's conditions and `condition`;
  // the cursor stands on it, read into RecordBuffer. False: none, the position is kept.
  bool LocateRecord(TABSScanExpression& condition);
  // The first record from the start whose key on the current index stands to SearchKey
  // (over SearchKeyColumnCount columns) as the condition type (ictEqual ...) says; the
  // cursor stands on it. 20258 without a current index.
  bool FindKey(int32_t conditionType);

  // Makes the index of that name current (records are then read in its order); an empty
  // name means physical order. 10325 for an unknown index. The position goes before the
  // first record.
  void SetIndexName(std::string_view indexName);
  TABSLocalSession& LocalSession() const { return FSession; }
  // Whether the cursor is inserting or editing.
  bool Inserting() const { return FEditState == TEditState::Insert; }
  bool Editing() const { return FEditState == TEditState::Edit; }
  void SetLockTimings(const TABSCursorLockTimings& timings) { FLockTimings = timings; }

 private:
  enum class TEditState : uint8_t { None, Insert, Edit };

  // 10033 "Nil pointer occured" while the table is not open.
  TABSTableData& OpenTableData() const;
  // 10035 without a record buffer.
  uint8_t* CheckedRecordBuffer() const;
  TABSDatabaseData& Database() const { return FSession.CheckedDatabaseData(); }
  // Runs `action` on the open table data, or on the table opened for the duration
  // (10027 when it does not exist).
  template <class TAction>
  void WithTable(TAction action);
  // "Cannot perform '%s' operation on a database in transaction" with the caller's code.
  void CheckNotInTransaction(int32_t code, std::string_view operation) const;
  // "Dataset is in read only mode" with the caller's code for a read-only cursor.
  void CheckWritable(int32_t code) const;
  // Whether the cursor's changes wait for a commit: inside the session's transaction or
  // a unit of work, on storage that can take changes back.
  bool ChangesDeferred() const;
  void PrepareChange();
  // Reads the stored record at the position into `buffer`; false when it is gone.
  bool ReadStoredRecord(uint8_t* buffer);
  // Re-reads the table's counters (multi-user disk tables), before a search under
  // conditions that starts afresh.
  void RefreshCounters(TABSTableData& tableData);
  // Reads into RecordBuffer through the current index or the record store.
  int32_t ReadThroughIndex(TABSGetRecordMode mode);
  int32_t ReadThroughStore(TABSGetRecordMode mode);
  // The lock a change holds on the table from its beginning (BeginEdit) to its post:
  // type 3 inside a transaction (kept until the commit), else type 2.
  uint8_t ChangeLockType() const;
  bool LockForChange();
  void UnlockAfterChange();
  bool LockCurrentRecord();
  // The change's table lock and the current record's lock: crOK, crTableLocked or
  // crRecordLocked (nothing held then).
  int32_t LockRecordForChange();
  void UnlockRecord();
  // Gives the edit's locks and original back.
  void EndEdit();
  // The table's commit lock (type 4) that a record change outside a transaction holds
  // while it is written, or, inside a unit of work, until the unit ends; nothing inside
  // a transaction (its own locks serve) or without multi-user locking.
  class TWriteLock {
   public:
    explicit TWriteLock(TABSLocalCursor& cursor);
    ~TWriteLock();
    TWriteLock(const TWriteLock&) = delete;
    TWriteLock& operator=(const TWriteLock&) = delete;
    // False: the lock could not be had (the change's outcome is -13).
    bool Held() const { return FHeld; }

   private:
    TABSLocalCursor& FCursor;
    bool FHeld = false;
    // Given back when this goes (not so a unit of work's).
    bool FOwned = false;
  };
  // Ends the unit of work with `finish` (commit or rollback of the table's session
  // changes) and gives its commit lock back.
  template <class TFinish>
  void EndWork(TFinish finish);
  void ReleaseWorkLock();
  int32_t PostInsert();
  int32_t PostEdit();

  TABSLocalSession& FSession;
  std::unique_ptr<TABSCursorStorage> FStorage;
  TABSCursorLockTimings FLockTimings;
  TEditState FEditState = TEditState::None;
  // The stored record at BeginEdit.
  std::unique_ptr<TABSRecordBuffer> FEditOriginal;
  // The record locked for the edit, and whether the change's table lock is held.
  bool FRecordLocked = false;
  TABSRecordID FLockedRecordID;
  bool FChangeLocked = false;
  uint8_t FChangeLockType = 0;
  bool FInWork = false;
  // The commit lock a unit of work holds on a multi-user table from its first change.
  bool FWorkLocked = false;
  TABSIndexPositionCache FPositionCache;
};
