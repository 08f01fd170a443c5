// The BLOB values of one temporary or in-memory table: every value ever assigned,
// appended to one temporary stream, and a record field that names its value by the
// value's stream position.
//
// An entry is a 20-byte header (int32 block count, int64 uncompressed size, int64 stored
// size, little-endian) followed by the value's stored bytes (the content of its
// compressed BLOB stream); the field keeps the header's position as 8 little-endian bytes
// at its place in the record buffer. Entries are never rewritten or freed one by one: a
// record that gets a new value points to a new entry, and the table's BLOB values go
// together when it is emptied. An empty value is no entry at all but a NULL field.
//
// Positions read from a record are checked against the stream and the header read there
// against what follows it, so that a damaged record gives the engine's error instead of
// a wild read. The store has its own lock: cursors read BLOBs outside the database lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/codec/ABSTemporaryStream.h"
#include "engine/storage/table/ABSBlobValue.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "platform/Sync.h"

class TABSTemporaryBlobStore {
 public:
  static constexpr int32_t kHeaderSize = 20;
  // Bytes of the stream position kept in the record.
  static constexpr int32_t kReferenceSize = 8;

  explicit TABSTemporaryBlobStore(bool disableTempFiles);

  // Makes `value` the field's value in the record: appends an entry and writes its
  // position into the field (null bit cleared), or sets the null bit for an empty value.
  // 10133 for a missing record, 10006 for a field number outside the list or a field that
  // is not a BLOB field.
  void Assign(uint8_t* record, const TABSFieldDefs& fieldDefs, int32_t fieldNo, TABSBlobValue& value);
  // The field's value, opened for reading and writing; an empty value for a NULL field.
  // 10134 for a missing record, 10110 for a field number outside the list or a field
  // that is not a BLOB field; 10103 for a position outside the stream, 10130 for a
  // header cut short, 10117 for a header whose sizes cannot be right there.
  std::unique_ptr<TABSBlobValue> Open(const uint8_t* record, const TABSFieldDefs& fieldDefs, int32_t fieldNo);
  // Drops every value.
  void Clear();
  // Bytes of all entries.
  int64_t Size();
  bool TempFilesDisabled() const { return FStream.TempFilesDisabled(); }

 private:
  platform::CriticalSection FLock;
  TABSTemporaryStream FStream;
};
