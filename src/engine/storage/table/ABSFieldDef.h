// Field definitions: a field's declared and storage type, its place in the record buffer
// and in the stored record, its default value, BLOB storage settings and auto-increment
// settings; and the field list, which lays the fields out one after the other behind the
// record's null bits (CalculateOffsets).
//
// The serialised form is the first part of a table's metadata; it is read back from
// files and therefore checked: a field whose declared and base type disagree, whose size
// is impossible or whose default value does not fit its own type is refused.
#pragma once

#include <cstdint>

#include "engine/storage/table/ABSMetaObjectDef.h"
#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

inline constexpr int32_t kABSDefaultBlobBlockSize = 102400;
// A BLOB field keeps this much of its reference in a stored record (page number, BLOB id).
inline constexpr int32_t kABSBlobStorageSize = 6;
// The largest record buffer a table may have; also bounds the size of any one field.
inline constexpr int32_t kABSMaxRecordSize = 1 << 30;
// The largest declared size of a text or byte-string field (a wide text of this many
// characters just fits kABSMaxRecordSize).
inline constexpr int32_t kABSMaxFieldSize = kABSMaxRecordSize / 2 - 1;

class TABSFieldDef : public TABSMetaObjectDef {
 public:
  TABSFieldDef() = default;

  // Sets the declared type and size; the base type follows from the declared one, the
  // storage and memory sizes are recomputed, and a NULL default takes the base type.
  // 30007 "Unsupported data type '%s'" for a type without a base type, or a text or
  // byte-string size below 0 or above kABSMaxFieldSize.
  void SetFieldType(TABSAdvancedFieldType advancedType, int32_t size = 0);

  TABSBaseFieldType BaseType() const { return FBaseType; }
  TABSAdvancedFieldType AdvancedType() const { return FAdvancedType; }
  int32_t Size() const { return FSize; }
  // Bytes in a stored record: the BLOB reference's stored part for BLOBs, else MemorySize.
  int32_t StorageSize() const { return FStorageSize; }
  // Bytes in a record buffer: GetDataSize(BaseType, Size).
  int32_t MemorySize() const { return FMemorySize; }
  // Set by the field list's CalculateOffsets.
  int32_t StorageOffset() const { return FStorageOffset; }
  int32_t MemoryOffset() const { return FMemoryOffset; }

  void Assign(const TABSMetaObjectDef& source) override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  // Put into new records; NULL = none.
  TABSVariant DefaultValue;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize = kABSDefaultBlobBlockSize;
  int64_t AutoincIncrement = 1;
  // The last value before the first generated one.
  int64_t AutoincInitialValue = 0;
  // Where a cycling counter restarts.
  int64_t AutoincMinValue = 0;
  // 0 = no limit.
  int64_t AutoincMaxValue = INT64_MAX;
  // Non-zero: passing the maximum restarts at AutoincMinValue instead of failing.
  uint8_t AutoincCycled = 0;

 private:
  friend class TABSFieldDefs;

  TABSBaseFieldType FBaseType = bftUnknown;
  TABSAdvancedFieldType FAdvancedType = aftUnknown;
  int32_t FSize = 0;
  int32_t FStorageSize = 0;
  int32_t FMemorySize = 0;
  int32_t FStorageOffset = 0;
  int32_t FMemoryOffset = 0;
};

class TABSFieldDefs : public TABSMetaObjectDefList<TABSFieldDef> {
 public:
  // Reads the list and lays the fields out.
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  // Null bits first (one per field, NullBytes = ceil(Count / 8)), then the fields in
  // order, in the record buffer and in the stored record alike. A record larger than
  // kABSMaxRecordSize fails with 20174.
  virtual void CalculateOffsets();

  // As of the last CalculateOffsets.
  int32_t NullBytes() const { return FNullBytes; }
  int32_t RecordSize() const { return FRecordSize; }
  int32_t StoredRecordSize() const { return FStoredRecordSize; }

 protected:
  const char* ClassName() const override { return "TABSFieldDefs"; }

 private:
  int32_t FNullBytes = 0;
  int32_t FRecordSize = 0;
  int32_t FStoredRecordSize = 0;
};

// ceil(fieldCount / 8).
constexpr int32_t NullBytesFor(int32_t fieldCount) { return (fieldCount + 7) / 8; }
