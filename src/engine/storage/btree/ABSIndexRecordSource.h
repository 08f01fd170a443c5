// The narrow view a table index has of the rest of the table: the record store it reads
// records from (to build full keys when truncated text keys tie, to fill a new index and
// to hand records to a cursor), the record bitmap that duplicate removal clears bits in,
// the cursor state an index change is made from, the record request a cursor reads
// through an index, the scan condition of a key range and the cursor's position cache.
// The record manager, the record bitmaps, the cursors and the scan conditions of the
// table core implement or fill these.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/storage/btree/ABSKeyPath.h"
#include "engine/storage/table/ABSRecordID.h"

// Where an index reads its table's records.
class TABSIndexRecordSource {
 public:
  virtual ~TABSIndexRecordSource() = default;
  // Bytes of one record buffer.
  virtual int32_t RecordBufferSize() const = 0;
  // Reads the record into `buffer` (RecordBufferSize() bytes); false when it cannot be
  // read (gone, or not visible to the session).
  virtual bool ReadRecord(int32_t sessionID, const TABSRecordID& recordID, uint8_t* buffer) = 0;
  // Calls `visit` for every record of the table in physical order.
  virtual void ForEachRecord(int32_t sessionID,
                             const std::function<void(const TABSRecordID&, const uint8_t*)>& visit) = 0;
};

// A cursor's record bitmap as duplicate removal sees it: a bitmap ordered by index
// position uses `indexPosition` (0-based rank in the index), one ordered by physical
// position uses the record ID.
class TABSIndexRecordBitmap {
 public:
  virtual ~TABSIndexRecordBitmap() = default;
  virtual bool IsRecordSet(int64_t indexPosition, const TABSRecordID& recordID) = 0;
  virtual void ClearRecord(int64_t indexPosition, const TABSRecordID& recordID) = 0;
};

// The cursor state an index change works from.
struct TABSIndexCursor {
  int32_t SessionID = -1;
  TABSRecordID RecordID;
  // The record as it is (or will be) stored.
  const uint8_t* RecordBuffer = nullptr;
  // For UpdateKey: the record as it was before the change.
  const uint8_t* OldRecordBuffer = nullptr;
};

enum TABSGetRecordMode : int32_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };
enum TABSGetRecordResult : int32_t { grOK = 0, grBOF = 1, grEOF = 2, grNotFound = 3 };

// A cursor's request to read the next or prior record in index order.
struct TABSIndexRecordRequest {
  TABSGetRecordMode Mode = grmNext;
  int32_t IndexID = -1;
  TABSRecordID RecordID;
  // In: the current record (to find its position); out: the record read.
  uint8_t* RecordBuffer = nullptr;
  bool IsBOF = false;
  bool IsEOF = false;  // (EOF itself is a C library macro)
  TABSGetRecordResult Result = grOK;
};

// Remembers where a cursor's last read through an index ended, so that the next step
// needs no new descent while the table is unchanged.
struct TABSIndexPositionCache {
  int32_t IndexID = -1;
  TABSRecordID RecordID;
  int32_t Version = -1;
  TABSKeyPath Path;
};

// Condition types of key ranges and boundary searches.
enum TABSIndexConditionType : int32_t {
  ictEqual = 1,
  ictLess = 2,
  ictGreater = 3,
  ictLessOrEqual = 4,
  ictGreaterOrEqual = 5,
};

// One bound of a key range: the key values in a record buffer, compared over the first
// KeyColumnCount columns of the index.
struct TABSIndexScanCondition {
  int32_t ConditionType = ictEqual;
  const uint8_t* KeyBuffer = nullptr;
  int32_t KeyColumnCount = -1;  // -1 = all columns
};
