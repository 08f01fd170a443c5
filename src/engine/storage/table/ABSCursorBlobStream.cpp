// A cursor's open BLOB field as a stream with its open mode enforced.
#include "engine/storage/table/ABSCursorBlobStream.h"

#include <utility>

#include "engine/types/ABSExcept.h"

// A null value is refused before anything else runs, since every method of the stream goes through
// FValue.
TABSCursorBlobStream::TABSCursorBlobStream(int32_t fieldNo, TABSBlobOpenMode mode, uint8_t* recordBuffer,
                                           std::unique_ptr<TABSBlobValue> value)
    : FFieldNo(fieldNo), FMode(mode), FRecordBuffer(recordBuffer), FValue(std::move(value)) {
  if (!FValue) throw EABSException(10119, "Nil pointer occured");
  if (FMode == TABSBlobOpenMode::Write) SetSize(0);
}

void TABSCursorBlobStream::CheckWritable() const {
  // Only Read mode refuses; Write and ReadWrite both pass. The check runs before FModified is set,
  // so a refused call leaves the stream unmodified.
  if (FMode == TABSBlobOpenMode::Read) throw EABSException(10116, "Cannot write to read only stream");
}

int64_t TABSCursorBlobStream::Read(void* buffer, int64_t count) { return FValue->Stream().Read(buffer, count); }

int64_t TABSCursorBlobStream::Write(const void* buffer, int64_t count) {
  CheckWritable();
  // Set before the inner write runs, so a write that throws part way still leaves the field marked
  // as changed.
  FModified = true;
  return FValue->Stream().Write(buffer, count);
}

int64_t TABSCursorBlobStream::Seek(int64_t offset, TABSSeekOrigin origin) {
  return FValue->Stream().Seek(offset, origin);
}

int64_t TABSCursorBlobStream::GetSize() { return FValue->Stream().GetSize(); }

void TABSCursorBlobStream::SetSize(int64_t newSize) {
  CheckWritable();
  FModified = true;
  FValue->Stream().SetSize(newSize);
}
