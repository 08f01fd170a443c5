// What the local cursor needs of its table's storage kind beyond the table data core:
// reading under the table's read lock, the BLOB values of a record, the table and record
// locks between sessions, whether the table is an append-only temporary table, and
// whether its changes can wait for a transaction.
//
// Disk tables of a multi-user database lock between sessions and processes; their
// record changes can wait for a transaction, which the page cache keeps per session.
// Tables without a file (the TEMP and MEMORY databases) take no locks, and their record
// stores cannot take a change back: their changes are written at once, inside a
// transaction or not, so that a rollback never leaves indexes that disagree with the
// records.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/table/ABSBaseRecordManager.h"
#include "engine/storage/table/ABSBlobValue.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/table/ABSRecordID.h"

class TABSTableData;

class TABSCursorStorage {
 public:
  // What a read holds for its duration; released when it goes.
  class TReadScope {
   public:
    virtual ~TReadScope() = default;
  };

  explicit TABSCursorStorage(TABSTableData& tableData) : FTableData(tableData) {}
  virtual ~TABSCursorStorage() = default;
  TABSCursorStorage(const TABSCursorStorage&) = delete;
  TABSCursorStorage& operator=(const TABSCursorStorage&) = delete;

  // The storage behind the table data's kind.
  static std::unique_ptr<TABSCursorStorage> Create(TABSTableData& tableData);

  // An append-only table of the TEMP database: records are never edited or deleted.
  virtual bool Temporary() const { return false; }
  // Changes may stay uncommitted until the transaction (or unit of work) ends.
  virtual bool Transactional() const { return false; }
  // Table and record locks (false: every lock is granted at once).
  virtual bool MultiUser() const { return false; }
  virtual bool LockTable(int32_t sessionID, uint8_t lockType, uint32_t pauseMs, int32_t tries) { return true; }
  // tolerateMissing: a lock the session does not hold (any more) is no error.
  virtual void UnlockTable(int32_t sessionID, uint8_t lockType, bool tolerateMissing = false) {}
  virtual bool LockRecord(int32_t sessionID, const TABSRecordID& recordID, uint32_t pauseMs, int32_t tries) {
    return true;
  }
  virtual void UnlockRecord(int32_t sessionID, const TABSRecordID& recordID) {}

  // The table's read lock for the session (errorCode "Table is locked" when it cannot be
  // had); nothing to hold here.
  virtual std::unique_ptr<TReadScope> BeginRead(int32_t sessionID, int32_t errorCode) { return nullptr; }
  // Moves through the record store as the request asks; refresh: the table's counters
  // are read again first.
  virtual void Navigate(TABSCursorState& cursor, TABSNavigationInfo& navigation, bool refresh);
  // Before a new record takes its automatic values.
  virtual void PrepareInsert(int32_t sessionID) {}

  // The value of a BLOB field of a record buffer, for reading and writing.
  virtual std::unique_ptr<TABSBlobValue> OpenBlob(TABSCursorState& cursor, const uint8_t* record,
                                                  int32_t fieldNo) = 0;
  // Makes the value the field's value in the record buffer.
  virtual void AssignBlob(uint8_t* record, int32_t fieldNo, TABSBlobValue& value) = 0;
  // Gives back the values assigned to the record buffer and not written.
  virtual void FreeRecordBlobs(uint8_t* record) {}

 protected:
  TABSTableData& FTableData;
};
