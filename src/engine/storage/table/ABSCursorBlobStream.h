// One BLOB field a cursor has open: the field's value (TABSBlobValue) as a plain byte
// stream, the record buffer the value belongs to, and whether the client changed it.
//
// The stream passes reads, writes and seeks to the value's compressed BLOB stream. A
// stream opened for reading refuses to be written or cut (10116 "Cannot write to read
// only stream"); one opened for writing starts empty, one opened for reading and
// writing keeps the value. The cursor gives a changed value to its record when the field
// is closed.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/table/ABSBlobValue.h"
#include "engine/types/ABSStream.h"

enum class TABSBlobOpenMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

class TABSCursorBlobStream : public TABSStream {
 public:
  // A stream opened for writing cuts the value to nothing at once, which counts as a
  // change.
  TABSCursorBlobStream(int32_t fieldNo, TABSBlobOpenMode mode, uint8_t* recordBuffer,
                       std::unique_ptr<TABSBlobValue> value);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TABSSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  int32_t FieldNo() const { return FFieldNo; }
  TABSBlobOpenMode Mode() const { return FMode; }
  uint8_t* RecordBuffer() const { return FRecordBuffer; }
  bool Modified() const { return FModified; }
  TABSBlobValue& Value() { return *FValue; }

 private:
  void CheckWritable() const;

  int32_t FFieldNo;
  TABSBlobOpenMode FMode;
  uint8_t* FRecordBuffer;
  std::unique_ptr<TABSBlobValue> FValue;
  bool FModified = false;
};
