// Field manager. Auto-increment values are kept within the range of the field's type, so
// that a counter never wraps into values it has handed out before, and an explicit value
// is read with the sign of its type.
#include "engine/storage/table/ABSBaseFieldManager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/table/ABSStreamFields.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// Error codes passed to the stream reads and writes of the counters.
constexpr int32_t kReadCounterCount = 20168;
constexpr int32_t kReadCounters = 30311;
constexpr int32_t kWriteCounterCount = 20169;
constexpr int32_t kWriteCounter = 30323;

// Both bounds are inclusive.
struct TRange {
  int64_t Min;
  int64_t Max;
};

// Calls action with a value of the C++ type of an integer base type (int64_t for the
// others).
template <class F>
auto WithIntegerType(TABSBaseFieldType type, F&& action) {
  // The argument only carries a type. Its value is always zero, and action works from decltype.
  switch (type) {
    case bftShortInt:
      return action(int8_t{});
    case bftSmallInt:
      return action(int16_t{});
    case bftInteger:
      return action(int32_t{});
    case bftByte:
      return action(uint8_t{});
    case bftWord:
      return action(uint16_t{});
    case bftCardinal:
      return action(uint32_t{});
    default:
      return action(int64_t{});
  }
}

TRange ValueRange(TABSBaseFieldType type) {
  return WithIntegerType(type, [](auto value) {
    using T = decltype(value);
    // Every listed type fits in int64_t, so bftByte gives {0, 255} and bftCardinal gives {0,
    // 4294967295}. The other types get the full int64_t range.
    return TRange{int64_t(std::numeric_limits<T>::min()), int64_t(std::numeric_limits<T>::max())};
  });
}

// The field's value widened to 64 bits with the sign of its type.
int64_t LoadInteger(const uint8_t* data, TABSBaseFieldType type) {
  // le::Load reads as many little-endian bytes as T is wide. For example, a byte 0xFF reads as -1
  // in a bftShortInt field and as 255 in a bftByte field.
  return WithIntegerType(type, [data](auto value) { return int64_t(le::Load<decltype(value)>(data)); });
}

// Text is compared one character at a time up to the first terminator, and bytes after it are
// ignored, so "ab\0x" equals "ab\0y". A terminator is tested only after the characters matched, so
// both texts end at the same place.
bool TextsEqual(const uint8_t* left, const uint8_t* right, int32_t size, int32_t charSize) {
  for (int32_t at = 0; at + charSize <= size; at += charSize) {
    if (std::memcmp(left + at, right + at, size_t(charSize)) != 0) return false;
    if (charSize == 1 ? left[at] == 0 : le::LoadU16(left + at) == 0) return true;
  }
  return true;
}

}  // namespace

void TABSBaseFieldManager::LoadFieldDefs(TABSStream& stream) {
  FFieldDefs.LoadFromStream(stream);
  // The counters are sized to the new field list. LoadCounters, if called afterwards, replaces
  // them.
  ResetCounters();
}

void TABSBaseFieldManager::SaveFieldDefs(TABSStream& stream) const { FFieldDefs.SaveToStream(stream); }

void TABSBaseFieldManager::LoadCounters(TABSStream& stream) {
  const int32_t count = absio::ReadCount(stream, 8, kReadCounterCount);
  std::vector<uint8_t> bytes(size_t(count) * 8);
  stream.ReadBuffer(bytes.data(), int64_t(bytes.size()), kReadCounters);
  std::vector<int64_t> values(static_cast<size_t>(count));
  for (size_t i = 0; i < values.size(); ++i) values[i] = le::LoadI64(&bytes[i * 8]);
  // FLastValues is replaced only after the whole read succeeds. Its size comes from the stream and
  // can differ from the field count, which Counter checks.
  FLastValues = std::move(values);
}

void TABSBaseFieldManager::SaveCounters(TABSStream& stream) const {
  // The layout matches LoadCounters: an int32 count, then one int64 per counter.
  absio::WriteI32(stream, int32_t(FLastValues.size()), kWriteCounterCount);
  for (int64_t value : FLastValues) absio::WriteI64(stream, value, kWriteCounter);
}

void TABSBaseFieldManager::ResetCounters() {
  FLastValues.assign(size_t(FFieldDefs.Count()), 0);
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TABSFieldDef& field = FFieldDefs.Items(i);
    // Counters of other fields stay 0. An autoinc field's first generated value is
    // AutoincInitialValue plus the increment.
    if (IsAutoIncAdvancedType(field.AdvancedType())) FLastValues[size_t(i)] = field.AutoincInitialValue;
  }
}

void TABSBaseFieldManager::MemoryToStorage(const uint8_t* record, uint8_t* stored) const {
  // The buffer is zeroed first so gaps between stored fields are zero. The null bytes lead both
  // layouts and are copied verbatim.
  std::memset(stored, 0, size_t(FFieldDefs.StoredRecordSize()));
  std::memcpy(stored, record, size_t(FFieldDefs.NullBytes()));
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TABSFieldDef& field = FFieldDefs.Items(i);
    std::memcpy(stored + field.StorageOffset(), record + field.MemoryOffset(), size_t(field.StorageSize()));
  }
}

void TABSBaseFieldManager::StorageToMemory(const uint8_t* stored, uint8_t* record) const {
  // Memory bytes beyond each field's StorageSize stay zero.
  std::memset(record, 0, size_t(FFieldDefs.RecordSize()));
  std::memcpy(record, stored, size_t(FFieldDefs.NullBytes()));
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TABSFieldDef& field = FFieldDefs.Items(i);
    std::memcpy(record + field.MemoryOffset(), stored + field.StorageOffset(), size_t(field.StorageSize()));
  }
}

bool TABSBaseFieldManager::RecordsEqual(const uint8_t* record1, const uint8_t* record2) const {
  // The null bytes must match exactly, so a field skipped as NULL in record1 is NULL in record2 as
  // well.
  if (std::memcmp(record1, record2, size_t(FFieldDefs.NullBytes())) != 0) return false;
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    if (IsFieldNull(record1, i)) continue;
    const TABSFieldDef& field = FFieldDefs.Items(i);
    const uint8_t* left = record1 + field.MemoryOffset();
    const uint8_t* right = record2 + field.MemoryOffset();
    const bool equal = IsStringBaseType(field.BaseType())
                           ? TextsEqual(left, right, field.StorageSize(), IsWideStringBaseType(field.BaseType()) ? 2 : 1)
                           : std::memcmp(left, right, size_t(field.StorageSize())) == 0;
    if (!equal) return false;
  }
  return true;
}

bool TABSBaseFieldManager::CheckBlobBlockSizes() const {
  bool hasBlobs = false;
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TABSFieldDef& field = FFieldDefs.Items(i);
    if (!IsBlobBaseType(field.BaseType())) continue;
    // The first BLOB field whose block size is zero or less throws. Otherwise the result says
    // whether any BLOB field exists.
    if (field.BlobBlockSize <= 0) {
      throw EABSException(10421, "BLOB block size should be > 0 for field %s", {field.Name});
    }
    hasBlobs = true;
  }
  return hasBlobs;
}

const TABSFieldDef& TABSBaseFieldManager::CheckedField(int32_t fieldNo) const {
  if (fieldNo < 0 || fieldNo >= FFieldDefs.Count()) throw EABSException(30402, "Field #%d not found", {fieldNo});
  return FFieldDefs.Items(fieldNo);
}

int64_t& TABSBaseFieldManager::Counter(int32_t fieldNo) {
  // The cast turns a negative fieldNo into a huge value, so one test rejects both negative and
  // too-large numbers.
  if (size_t(fieldNo) >= FLastValues.size()) throw EABSException(30403, "Field #%d not found", {fieldNo});
  return FLastValues[size_t(fieldNo)];
}

int64_t TABSBaseFieldManager::GetNextAutoincValue(int32_t fieldNo) {
  const TABSFieldDef& field = CheckedField(fieldNo);
  int64_t& lastValue = Counter(fieldNo);
  // An increment of 0 counts as 1.
  const int64_t increment = field.AutoincIncrement != 0 ? field.AutoincIncrement : 1;
  TRange range = ValueRange(field.BaseType());
  // A user maximum of 0 means none. It can only narrow the type's range, and the lower bound is
  // never narrowed by AutoincMinValue.
  if (field.AutoincMaxValue != 0) range.Max = std::min(range.Max, field.AutoincMaxValue);
  int64_t next = 0;
  // Take a bftByte field with a last value of 250 and an increment of 10: next is 260, above 255.
  // Without cycling this raises 20160; with cycling it restarts at AutoincMinValue, which is not
  // range-checked.
  if (__builtin_add_overflow(lastValue, increment, &next) || next > range.Max || next < range.Min) {
    if (field.AutoincCycled == 0) {
      throw EABSException(20160, "Autoinc max value exceeded for field '%s'", {field.Name});
    }
    next = field.AutoincMinValue;
  }
  // The counter moves only when a value is handed out.
  lastValue = next;
  return next;
}

void TABSBaseFieldManager::ApplyDefaults(uint8_t* recordBuffer) const {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TABSFieldDef& field = FFieldDefs.Items(i);
    // NULL defaults and BLOB fields are skipped.
    if (field.DefaultValue.IsNull() || IsBlobBaseType(field.BaseType())) continue;
    TABSVariant converted;
    const TABSVariant* value = &field.DefaultValue;
    // A cast copy is used so the field's own DefaultValue stays untouched.
    if (value->DataType() != field.BaseType()) {
      converted.Assign(*value);
      converted.CastTo(field.BaseType());
      value = &converted;
    }
    uint8_t* data = recordBuffer + field.MemoryOffset();
    std::memset(data, 0, size_t(field.MemorySize()));
    // The field is zeroed first, so a shorter value is followed by zeros.
    std::memcpy(data, value->Data(), size_t(std::min(value->DataSize(), field.MemorySize())));
    if (IsStringBaseType(field.BaseType()) && value->DataSize() > field.MemorySize()) {
      // A default longer than the field keeps its terminator.
      const int32_t charSize = IsWideStringBaseType(field.BaseType()) ? 2 : 1;
      std::memset(data + field.MemorySize() - charSize, 0, size_t(charSize));
    }
    // Fields that got a default become non-NULL. Other fields keep their null flag.
    SetFieldNull(recordBuffer, i, false);
  }
}

void TABSBaseFieldManager::AssignAutoincValues(TABSBaseSession& session, uint8_t* recordBuffer) {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TABSFieldDef& field = FFieldDefs.Items(i);
    if (!IsAutoIncAdvancedType(field.AdvancedType())) continue;
    uint8_t* data = recordBuffer + field.MemoryOffset();
    if (IsFieldNull(recordBuffer, i)) {
      uint8_t bytes[8];
      le::StoreI64(bytes, NextSequenceValue(session, i));
      // The value is stored as 8 little-endian bytes and only the field's width is copied, so a
      // 4-byte field receives the low 4 bytes.
      std::memcpy(data, bytes, size_t(std::min(field.MemorySize(), 8)));
      SetFieldNull(recordBuffer, i, false);
      continue;
    }
    const int64_t value = LoadInteger(data, field.BaseType());
    int64_t& lastValue = Counter(i);
    // An explicit value above the counter raises it, so later generated values come after it.
    // Lower values leave the counter alone.
    if (value > lastValue) {
      lastValue = value;
      session.SetLastSequenceValue(field.ObjectID, value);
    }
  }
}

int64_t TABSBaseFieldManager::NextSequenceValue(TABSBaseSession& session, int32_t fieldNo) {
  const int64_t value = GetNextAutoincValue(fieldNo);
  // The session records the value so that LastSequenceValue can return it later.
  session.SetLastSequenceValue(FFieldDefs.Items(fieldNo).ObjectID, value);
  return value;
}

int64_t TABSBaseFieldManager::LastSequenceValue(const TABSBaseSession& session, int32_t fieldNo) const {
  const TABSFieldDef& field = CheckedField(fieldNo);
  // A session that has never received a value for this field gets 30012 rather than a value.
  if (!session.HasLastSequenceValue(field.ObjectID)) {
    throw EABSException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                        {field.Name});
  }
  return session.LastSequenceValue(field.ObjectID);
}
