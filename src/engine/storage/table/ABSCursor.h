// The engine cursor as the dataset layer sees it: one table opened in one session, a
// position in it (a record id with before-first / after-last flags) in physical order or
// in the order of the current index, and the record operations the datasets drive.
//
// The cursor decides the layout of the datasets' record buffers: the record itself (the
// table's record size), then a 7-byte bookmark (the record id's 32-bit page number and
// 16-bit slot, and a flag byte), then the dataset's calculated fields.
//
// Reading never raises for running off an end: GetRecord answers 0 (read), 1 (before the
// first record), 2 (after the last) or 3 (the record is gone). Record editing does not
// raise for the outcomes other sessions cause either: BeginEdit, CancelEdit, PostRecord
// and DeleteRecord answer an outcome code (TABSCursorResult), which also stays in
// ResultCode / ResultText for the dataset to raise as EABSEngineError (CheckEngineResult).
//
// This is the abstract cursor; the client layer's local cursor implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/storage/table/ABSCursorBlobStream.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "engine/storage/table/ABSRecordBuffer.h"

class TABSTableData;

// Outcome codes of record editing.
enum TABSCursorResult : int32_t {
  crOK = 0,
  crInsertRefused = -1,
  crUpdateRefused = -2,
  crDeleteRefused = -3,
  crUpdateModified = -4,
  crDeleteModified = -5,
  crUpdateDeleted = -6,
  crDeleteDeleted = -7,
  // Assigning the automatic values or checking the constraints failed; the text is the
  // failure's message.
  crPrepareFailed = -8,
  crUpdateTemporary = -9,
  crDeleteTemporary = -10,
  crCancelTemporary = -11,
  crRecordLocked = -12,
  crTableLocked = -13,
};

class TABSCursor : public TABSCursorState {
 public:
  static constexpr int32_t kBookmarkSize = 7;

  TABSCursor(TABSBaseSession& session, std::string tableName);
  ~TABSCursor() override;

  // ---- Tables ----

  // Creates the table from FieldDefs, IndexDefs and ConstraintDefs.
  virtual void CreateTable() = 0;
  // Drops the table.
  virtual void DeleteTable() = 0;
  // Deletes every record.
  virtual void EmptyTable() = 0;
  virtual void RenameTable(std::string_view newName) = 0;
  // Takes the table's definitions and lays out the record buffers.
  virtual void LoadDefinitions() = 0;
  // Attaches to the table and stands before its first record.
  virtual void OpenTable() = 0;
  // Detaches; a temporary table of the cursor is dropped.
  virtual void CloseTable() = 0;
  // The table data's lock, which every record operation runs inside.
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  // Table locks between sessions; always granted for tables without a file.
  virtual bool LockTable(uint8_t lockType, uint32_t pauseMs, int32_t tries) = 0;
  virtual void UnlockTable(uint8_t lockType) = 0;
  virtual void RenameField(std::string_view oldName, std::string_view newName) = 0;
  virtual void GetIndexDefs(TABSIndexDefs& indexDefs) = 0;
  virtual void AddIndex(const TABSIndexDef& indexDef) = 0;
  virtual void DeleteIndex(std::string_view indexName) = 0;
  // Drops every index, then takes the index and constraint definitions again.
  virtual void DeleteAllIndexes() = 0;
  // An index over the columns (see TABSTableData::FindOrCreateIndex); answers its name.
  virtual std::string FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                        const std::vector<std::string>& directions,
                                        const std::vector<std::string>& caseOptions, bool& created) = 0;

  // ---- Records ----

  // An empty record (every field NULL) in a buffer of RecordBufferSize() bytes, with the
  // default values when asked; the bookmark and calculated fields are cleared.
  virtual void InitRecord(uint8_t* buffer, bool applyDefaults = true) = 0;
  // Gives back what the buffer refers to (BLOB values assigned to it) and the buffer.
  virtual void FreeRecordBuffer(TABSRecordBuffer& buffer) = 0;
  virtual int64_t GetRecordCount() = 0;
  // Reads the record at (grmCurrent), after (grmNext) or before (grmPrior) the position
  // into RecordBuffer: 0 read, 1 before the first, 2 after the last (also for any read
  // of an empty table), 3 gone.
  virtual int32_t GetRecord(TABSGetRecordMode mode) = 0;
  // Record numbers count from 1 in the cursor's order; -1 before the first or after the
  // last record.
  virtual void SetRecNo(int64_t recNo) = 0;
  virtual int64_t GetRecNo() = 0;
  // Before the first record.
  virtual void First() = 0;
  // After the last record.
  virtual void Last() = 0;
  virtual int32_t BeginInsert() = 0;
  // Locks the current record for editing and takes its stored form as the original.
  virtual int32_t BeginEdit() = 0;
  virtual int32_t CancelEdit() = 0;
  // Writes RecordBuffer as the new or the edited record.
  virtual int32_t PostRecord() = 0;
  virtual int32_t DeleteRecord() = 0;

  // ---- BLOB fields of the record in RecordBuffer ----

  virtual TABSStream& OpenBlob(int32_t fieldNo, TABSBlobOpenMode mode) = 0;
  // A changed value becomes the field's value in the record it was opened on.
  virtual void CloseBlob(int32_t fieldNo) = 0;
  // Closes every open field without giving changed values to the record, or only the
  // unchanged ones.
  virtual void FreeBlobs(bool onlyUnchanged = false) = 0;
  // The session's last auto-increment value of the field.
  virtual int64_t GetLastAutoincValue(int32_t fieldNo) = 0;

  // ---- Unit of work ----

  // Outside a transaction, record changes between BeginWork and CommitWork (or
  // RollbackWork) are written (thrown away) together; inside one they wait for the
  // transaction.
  virtual void BeginWork() = 0;
  virtual void CommitWork() = 0;
  virtual void RollbackWork() = 0;

  // ---- State ----

  TABSRecordBuffer AllocRecordBuffer() const { return TABSRecordBuffer(FRecordBufferSize); }
  bool Active() const { return FTableData != nullptr; }
  TABSTableData* TableData() const { return FTableData; }
  int32_t RecordSize() const { return FRecordSize; }
  int32_t RecordBufferSize() const { return FRecordBufferSize; }
  int32_t BookmarkOffset() const { return FRecordSize; }
  int32_t CalcFieldsOffset() const { return FRecordSize + kBookmarkSize; }
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  // The dataset's calculated fields; the buffer size follows.
  void SetCalcFieldsSize(int32_t size);
  const std::string& CurrentIndexName() const { return FCurrentIndexName; }
  int32_t ResultCode() const { return FResultCode; }
  const std::string& ResultText() const { return FResultText; }

  // Definitions of the table: what CreateTable creates, what LoadDefinitions took.
  TABSFieldDefs FieldDefs;
  TABSIndexDefs IndexDefs;
  TABSConstraintDefs ConstraintDefs;
  bool ReadOnly = false;
  // The cursor's table is dropped when the cursor closes it.
  bool Temporary = false;

 protected:
  // Stores the outcome (its text from the outcome table; `message` for -8) and answers it.
  int32_t SetResult(int32_t code, std::string_view message = {});
  void SetRecordSize(int32_t recordSize);
  void SetTableData(TABSTableData* tableData) { FTableData = tableData; }
  void SetCurrentIndex(std::string_view name, int32_t indexID);
  // The open stream of the field, or nullptr.
  TABSCursorBlobStream* FindBlobStream(int32_t fieldNo) const;

  std::vector<std::unique_ptr<TABSCursorBlobStream>> FBlobStreams;

 private:
  TABSTableData* FTableData = nullptr;
  int32_t FRecordSize = 0;
  int32_t FCalcFieldsSize = 0;
  int32_t FRecordBufferSize = 0;
  std::string FCurrentIndexName;
  int32_t FResultCode = crOK;
  std::string FResultText;
};
