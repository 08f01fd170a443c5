// Appending BLOB entries and reading them back by the position a record keeps.
#include "engine/storage/volatile/ABSTemporaryBlobStore.h"

#include <cstring>
#include <limits>

#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// The BLOB field fieldNo of the list, or errorCode.
const TABSFieldDef& BlobField(const TABSFieldDefs& fieldDefs, int32_t fieldNo, int32_t errorCode) {
  // The range is checked before Items is reached, so an out-of-range number never indexes the
  // list; a field that is not a BLOB fails with the same caller-chosen code.
  if (fieldNo < 0 || fieldNo >= fieldDefs.Count() || !IsBlobBaseType(fieldDefs.Items(fieldNo).BaseType())) {
    throw EABSException(errorCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fieldDefs.Count()});
  }
  return fieldDefs.Items(fieldNo);
}

}  // namespace

TABSTemporaryBlobStore::TABSTemporaryBlobStore(bool disableTempFiles) : FStream(disableTempFiles) {}

void TABSTemporaryBlobStore::Assign(uint8_t* record, const TABSFieldDefs& fieldDefs, int32_t fieldNo,
                                    TABSBlobValue& value) {
  if (record == nullptr) throw EABSException(10133, "Nil pointer occured");
  const TABSFieldDef& field = BlobField(fieldDefs, fieldNo, 10006);
  uint8_t* place = record + field.MemoryOffset();
  // The field's bytes are zeroed before anything else, so an empty value leaves a NULL field
  // holding only zeros.
  std::memset(place, 0, size_t(field.MemorySize()));
  if (value.UncompressedSize() == 0) {
    SetFieldNull(record, fieldNo, true);
    return;
  }
  const int64_t storedSize = value.StoredSize();
  const int64_t blockCount = value.BlockCount();
  // The header keeps the block count as an int32, so a larger count fails with 10145 before any
  // byte reaches the stream.
  if (blockCount > std::numeric_limits<int32_t>::max()) {
    throw EABSException(10145,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                        {int64_t{0}, storedSize, int64_t{kHeaderSize}, int64_t{0}});
  }
  // Header layout: block count at offset 0 (4 bytes), uncompressed size at 4 (8 bytes), stored
  // size at 12 (8 bytes); 4 + 8 + 8 = 20 = kHeaderSize.
  uint8_t header[kHeaderSize];
  le::StoreI32(header, int32_t(blockCount));
  le::StoreI64(header + 4, value.UncompressedSize());
  le::StoreI64(header + 12, storedSize);

  platform::CriticalSectionLock lock(FLock);
  // The new entry starts at the current end of the stream, and the lock keeps another Assign from
  // appending between reading the size and writing.
  const int64_t position = FStream.GetSize();
  try {
    FStream.SetPosition(position);
    FStream.WriteBuffer(header, kHeaderSize, 10145);
    // The value's stored bytes are read from their start, whatever position an earlier use left
    // them at.
    value.StoredBytes().SetPosition(0);
    TABSBlobValue::CopyBytes(value.StoredBytes(), FStream, storedSize);
  } catch (...) {
    // A half-written entry would only waste room: no record names it.
    FStream.SetSize(position);
    throw;
  }
  // The reference is written only after the whole entry is in the stream, so a failed append
  // leaves no position in the record.
  le::StoreI64(place, position);
  SetFieldNull(record, fieldNo, false);
}

std::unique_ptr<TABSBlobValue> TABSTemporaryBlobStore::Open(const uint8_t* record, const TABSFieldDefs& fieldDefs,
                                                            int32_t fieldNo) {
  if (record == nullptr) throw EABSException(10134, "Nil pointer occured");
  const TABSFieldDef& field = BlobField(fieldDefs, fieldNo, 10110);
  // A NULL field gives a fresh empty value without touching the stream or taking the lock.
  if (IsFieldNull(record, fieldNo)) return std::make_unique<TABSBlobValue>(field, FStream.TempFilesDisabled());
  const int64_t position = le::LoadI64(record + field.MemoryOffset());

  platform::CriticalSectionLock lock(FLock);
  FStream.SetPositionChecked(position, 10103);
  uint8_t header[kHeaderSize];
  FStream.ReadBuffer(header, kHeaderSize, 10130);
  const int32_t blockCount = le::LoadI32(header);
  const int64_t uncompressedSize = le::LoadI64(header + 4);
  const int64_t storedSize = le::LoadI64(header + 12);
  // Example: an entry at 100 has its data at 120; with a stream of 200 bytes only 80 are
  // available, so a header claiming 90 stored bytes fails with 10117.
  const int64_t dataAt = position + kHeaderSize;
  const int64_t available = FStream.GetSize() - dataAt;
  // No entry is empty, and none reaches past the stream.
  if (blockCount < 0 || uncompressedSize <= 0 || storedSize <= 0 || storedSize > available) {
    TABSStream::RaiseReadError(10117, dataAt, FStream.GetSize(), storedSize, available);
  }
  auto value = std::make_unique<TABSBlobValue>(field, FStream.TempFilesDisabled(), FStream, storedSize, blockCount,
                                               uncompressedSize);
  // The value's own reading of the stored bytes must agree with the header's uncompressed size, or
  // the entry counts as damaged.
  if (value->UncompressedSize() != uncompressedSize) {
    TABSStream::RaiseReadError(10117, dataAt, FStream.GetSize(), storedSize, available);
  }
  return value;
}

void TABSTemporaryBlobStore::Clear() {
  platform::CriticalSectionLock lock(FLock);
  // Every entry goes at once; positions still kept in records now lie past the stream's end and
  // fail in Open at the checked seek.
  FStream.SetSize(0);
}

int64_t TABSTemporaryBlobStore::Size() {
  platform::CriticalSectionLock lock(FLock);
  return FStream.GetSize();
}
