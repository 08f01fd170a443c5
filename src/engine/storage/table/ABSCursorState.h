// What a table data object needs to know of the cursor it works for: whose session the
// work runs in, the record buffer being written, the record the cursor stands on and its
// before-first / after-last flags, the index whose order the cursor reads, whether the
// cursor is one of the engine's own and whether its session is inside a transaction.
//
// The engine cursor derives from this and adds its filters, bitmaps and BLOB streams; the
// two hooks let the table data keep a cursor's record bitmap current after a change
// without knowing how the cursor filters.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSRecordID.h"

class TABSCursorState {
 public:
  TABSCursorState() = default;
  virtual ~TABSCursorState() = default;
  TABSCursorState(const TABSCursorState&) = delete;
  TABSCursorState& operator=(const TABSCursorState&) = delete;

  // A record was inserted or updated at recordID: a cursor with a record bitmap sets the
  // record's bit when the record passes its conditions and clears it otherwise.
  virtual void RecordWritten(const TABSRecordID& recordID, const uint8_t* recordBuffer) {}
  // The record at recordID was deleted: its bit goes.
  virtual void RecordRemoved(const TABSRecordID& recordID) {}

  // -1 without a session.
  int32_t SessionID() const { return Session ? Session->SessionID() : -1; }

  TABSBaseSession* Session = nullptr;
  // The table the cursor opens (what a database data object finds or opens by).
  std::string TableName;
  // The record to insert or update, or the current record; RecordBufferSize bytes.
  uint8_t* RecordBuffer = nullptr;
  // The current record; an insert sets it to the new record, a delete to the record
  // that follows the deleted one.
  TABSRecordID RecordID;
  bool IsBOF = true;
  bool IsEOF = false;
  // The ObjectID of the index whose order the cursor reads; -1 for physical order.
  int32_t CurrentIndexID = -1;
  // The table is opened for this cursor alone (a disk table then keeps every other
  // cursor and user out while it is open).
  bool Exclusive = false;
  // The engine's own cursors (query work tables) get no UNIQUE / PRIMARY KEY constraint
  // for the unique indexes they add.
  bool IsInternal = false;
  // Inside a transaction changes stay uncommitted until the session commits.
  bool InTransaction = false;
  // A temporary or in-memory table opened through this cursor keeps all its data in
  // memory, never in temporary files (the database's setting; always on for in-memory
  // tables).
  bool DisableTempFiles = false;
};
