// One BLOB value while a client reads or writes it: the value's stored bytes in a
// temporary stream of their own (in memory, spilling to a temporary file unless the
// database disables temporary files) and the compressed BLOB stream over them that
// presents the value as plain bytes, set up with the BLOB settings of the value's field
// (block size, compression algorithm and mode).
//
// A table data hands one out when a BLOB field is opened, and takes the stored bytes and
// the descriptor back from it when the value is assigned to a record.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/codec/ABSCompressedBLOBStream.h"
#include "engine/codec/ABSTemporaryStream.h"
#include "engine/storage/table/ABSFieldDef.h"

class TABSBlobValue {
 public:
  // A new, empty value.
  TABSBlobValue(const TABSFieldDef& fieldDef, bool disableTempFiles);
  // A stored value: its storedSize stored bytes are copied from `source` at its current
  // position, then opened as blockCount blocks of uncompressedSize bytes in all; stored
  // bytes that do not agree with those counts give the compressed stream's errors.
  TABSBlobValue(const TABSFieldDef& fieldDef, bool disableTempFiles, TABSStream& source, int64_t storedSize,
                int64_t blockCount, int64_t uncompressedSize);
  TABSBlobValue(const TABSBlobValue&) = delete;
  TABSBlobValue& operator=(const TABSBlobValue&) = delete;

  // The value as plain bytes, readable and writable.
  TABSCompressedBLOBStream& Stream() { return *FStream; }
  // The stored form of the value: StoredSize bytes from position 0 (the stream may hold
  // unused bytes behind them after the value was cut short).
  TABSStream& StoredBytes() { return FStoredBytes; }
  int64_t StoredSize() const;
  int64_t BlockCount() const { return FStream->BlockCount(); }
  int64_t UncompressedSize() const { return FStream->UncompressedSize(); }

  // Copies count stored bytes from `from` (at its position) to `to` (at its position) in
  // pieces, so that a large value never needs one buffer of its size: 10142 when `from`
  // ends early, 10145 when `to` takes fewer bytes.
  static void CopyBytes(TABSStream& from, TABSStream& to, int64_t count);

 private:
  static TABSCompressedStreamDescriptor DescriptorOf(const TABSFieldDef& fieldDef, int64_t blockCount,
                                                     int64_t uncompressedSize);

  TABSTemporaryStream FStoredBytes;
  std::unique_ptr<TABSCompressedBLOBStream> FStream;
};
