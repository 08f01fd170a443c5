// The record buffer: one null bit per field (bit i mod 8 of byte i div 8, set = NULL),
// then every field at its MemoryOffset in the encodings of its base type, as the field
// list lays it out. This unit reads and writes single fields of such a buffer the way the
// dataset layer exchanges them, and owns buffers taken from the engine's allocator.
//
// Field values cross to the dataset layer in its widths: SHORTINT as 16 bits, CARDINAL
// as 64 bits, SINGLE and EXTENDED as doubles; BLOB fields are read through BLOB streams.
#pragma once

#include <cstdint>

#include "engine/storage/table/ABSFieldDef.h"
#include "engine/types/ABSMemoryManager.h"

inline bool IsFieldNull(const uint8_t* record, int32_t fieldNo) {
  return (record[fieldNo / 8] >> (fieldNo % 8) & 1) != 0;
}

inline void SetFieldNull(uint8_t* record, int32_t fieldNo, bool isNull) {
  const uint8_t bit = uint8_t(1u << (fieldNo % 8));
  record[fieldNo / 8] = isNull ? uint8_t(record[fieldNo / 8] | bit) : uint8_t(record[fieldNo / 8] & ~bit);
}

// A record as the cursor prepares it for insertion: every field NULL, all bytes zero.
void PrepareRecordForInsert(const TABSFieldDefs& fieldDefs, uint8_t* record);

// Copies the value of field fieldNo out of the record into `value` (when not nullptr),
// converted to the dataset layer's width. False for NULL; true without copying for BLOB
// fields. 10000 for a field number outside the list, 10002 when the field lies outside
// the laid-out record.
bool GetFieldData(int32_t fieldNo, const TABSFieldDefs& fieldDefs, void* value, const uint8_t* record);

// Stores `value` (in the dataset layer's width) into field fieldNo and clears its null
// bit; nullptr or an empty text makes the field NULL. A text is taken up to its
// terminator and at most Size characters, so that the caller's buffer is never read
// beyond its text. 10004 for a field number outside the list.
void SetFieldData(int32_t fieldNo, const TABSFieldDefs& fieldDefs, const void* value, uint8_t* record);

// A zero-filled record buffer of a given size from the engine's allocator.
class TABSRecordBuffer {
 public:
  explicit TABSRecordBuffer(int32_t size) : FBlock(size > 0 ? TABSMemoryBlock(size, true) : TABSMemoryBlock()) {}

  uint8_t* Data() const { return FBlock.Data(); }

 private:
  TABSMemoryBlock FBlock;
};
