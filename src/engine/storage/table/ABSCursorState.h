// What a table data object needs to know of the cursor it works for: whose session the
// work runs in, the record buffer being written, the record the cursor stands on and its
// before-first / after-last flags, the index whose order the cursor reads, whether the
// cursor is one of the engine's own and whether its session is inside a transaction.
//
// The conditions a cursor reads under live here too, since the table data's record search
// works from them: a key range on the cursor's index, two filter expressions (seen only
// through TABSScanExpression), a filter callback, distinct reading over the leading index
// columns, and the record bitmap in which a search keeps its result. Every change of a
// condition goes through a setter, which forgets the bitmap's result.
//
// The engine cursor derives from this and adds its BLOB streams; the two hooks tell a
// derived cursor about the changes made through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "engine/storage/search/ABSRecordBitmap.h"
#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSRecordID.h"

class TABSScanExpression;

// One end of a cursor's key range: the key values in a record buffer of the table,
// compared over the first KeyColumnCount columns of the cursor's index (-1: all).
struct TABSCursorRangeKey {
  std::vector<uint8_t> Key;
  int32_t KeyColumnCount = -1;
  bool Exclusive = false;

  // An empty key is no bound.
  bool IsSet() const { return !Key.empty(); }
};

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

  // ---- Conditions ----

  // The filter (e.g. a dataset filter) and the condition (e.g. of the SQL processor): a
  // record is seen only when both, where given, are true for it. Not owned.
  void SetFilterExpressions(TABSScanExpression* filter, TABSScanExpression* condition);
  TABSScanExpression* FilterExpression() const { return FFilterExpression; }
  TABSScanExpression* ConditionExpression() const { return FConditionExpression; }
  // Called with the record buffer; false hides the record. An empty function: none.
  void SetFilterCallback(std::function<bool(const uint8_t* record)> callback);
  const std::function<bool(const uint8_t*)>& FilterCallback() const { return FFilterCallback; }
  // Bounds on the key of the cursor's index (an unset key: no bound). Used only while
  // the cursor has an index.
  void SetRange(TABSCursorRangeKey start, TABSCursorRangeKey end);
  void ClearRange() { SetRange({}, {}); }
  const TABSCursorRangeKey& RangeStart() const { return FRangeStart; }
  const TABSCursorRangeKey& RangeEnd() const { return FRangeEnd; }
  // k > 0: of each run of records with equal first k columns of the cursor's index, only
  // the first that passes the other conditions is seen. 0: every record.
  void SetDistinctColumnCount(int32_t columnCount);
  int32_t DistinctColumnCount() const { return FDistinctColumnCount; }
  // Whether any condition limits what the cursor sees.
  bool HasConditions() const;
  // Forgets the result kept in the record bitmap (a condition or the index changed).
  void ConditionsChanged() { RecordBitmap.Invalidate(); }

  // The search's result, one bit per record (see TABSRecordBitmap).
  TABSRecordBitmap RecordBitmap;
  // Where the last search in the order of the cursor's index found its record (IndexID,
  // RecordID and Path): the next search from that record starts there once the path is
  // confirmed against the tree, instead of finding the record's entry by its key again.
  TABSIndexPositionCache SearchPosition;
  // The key FindKey searches for: key values in a record buffer of the table, compared
  // over the first SearchKeyColumnCount columns of the cursor's index (-1: all).
  std::vector<uint8_t> SearchKey;
  int32_t SearchKeyColumnCount = -1;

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

 private:
  TABSScanExpression* FFilterExpression = nullptr;
  TABSScanExpression* FConditionExpression = nullptr;
  std::function<bool(const uint8_t*)> FFilterCallback;
  TABSCursorRangeKey FRangeStart;
  TABSCursorRangeKey FRangeEnd;
  int32_t FDistinctColumnCount = 0;
};
