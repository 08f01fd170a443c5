// Key layout and comparison. A column compares through the engine's key comparison on
// the bytes after its flag byte, with the flag bytes as null flags, bounded by the
// column's width in the key so that a damaged page cannot lead a text comparison past
// its column. Nothing on the common path allocates; only a tie of truncated prefixes
// reads records and builds full keys.
#include "engine/storage/btree/ABSBTreeKeyRef.h"

#include <cstring>

#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "engine/types/ABSCompare.h"
#include "engine/types/ABSExcept.h"

namespace {

int32_t CompareColumn(const uint8_t* a, const uint8_t* b, int32_t length, const TABSKeyColumnRef& column) {
  return KeyOrder(CompareSizedValues(a + 1, length - 1, b + 1, length - 1, column.DataType, column.DataType,
                                      kABSLocaleUserDefault, column.CaseInsensitive, -1, a[0] != 0, b[0] != 0));
}

// True when a truncated column's value fills all of its kept bytes, so that the stored
// prefix may stand for a longer text.
bool PrefixIsFull(const uint8_t* value, const TABSKeyColumnRef& column) {
  if (IsWideStringBaseType(column.DataType)) {
    for (int32_t i = 0; i + 1 < column.PrefixLength; i += 2) {
      if (value[i] == 0 && value[i + 1] == 0) return false;
    }
    return true;
  }
  return std::memchr(value, 0, size_t(column.PrefixLength)) == nullptr;
}

bool IsNull(const uint8_t* record, int32_t fieldNo) { return (record[fieldNo / 8] >> (fieldNo % 8)) & 1; }

}  // namespace

TABSRecordKeyRef::TABSRecordKeyRef(const std::vector<TABSIndexKeyColumn>* columns, TABSIndexRecordSource* recordSource)
    : FRecordSource(recordSource) {
  if (!columns) throw EABSException(20044, "Pointer is nil");
  FRefSize = TABSRecordID::kSize;
  for (const TABSIndexKeyColumn& def : *columns) {
    TABSKeyColumnRef column;
    column.NodeOffset = FNodeKeySize;
    column.FullOffset = FFullKeySize;
    column.RecordOffset = def.RecordOffset;
    column.FieldNo = def.FieldNo;
    column.FullLength = def.DataSize + 1;
    column.DataType = def.DataType;
    column.Descending = def.Descending;
    column.CaseInsensitive = def.CaseInsensitive;
    // Wide text keeps whole characters, so that the two zero bytes behind the prefix
    // terminate it.
    int32_t prefix = def.Length;
    if (IsWideStringBaseType(def.DataType)) prefix &= ~1;
    if (IsStringBaseType(def.DataType) && prefix > 0 && prefix < def.DataSize) {
      column.PrefixLength = prefix;
      column.TruncExtra = 2;
      column.NodeLength = prefix + 3;
      FTruncated = true;
    } else {
      column.NodeLength = column.FullLength;
    }
    FNodeKeySize += column.NodeLength;
    FFullKeySize += column.FullLength;
    FColumns.push_back(column);
  }
  FColumnCount = int32_t(FColumns.size());
}

int32_t TABSRecordKeyRef::ColumnLimit(int32_t columnCount) const {
  return columnCount < 0 || columnCount > FColumnCount ? FColumnCount : columnCount;
}

void TABSRecordKeyRef::BuildNodeKey(const uint8_t* record, uint8_t* key) const {
  for (const TABSKeyColumnRef& column : FColumns) {
    uint8_t* target = key + column.NodeOffset;
    target[0] = IsNull(record, column.FieldNo) ? 1 : 0;
    if (column.TruncExtra) {
      std::memcpy(target + 1, record + column.RecordOffset, size_t(column.PrefixLength));
      target[1 + column.PrefixLength] = 0;
      target[2 + column.PrefixLength] = 0;
    } else {
      std::memcpy(target + 1, record + column.RecordOffset, size_t(column.FullLength - 1));
    }
  }
}

void TABSRecordKeyRef::BuildFullKey(const uint8_t* record, uint8_t* key) const {
  for (const TABSKeyColumnRef& column : FColumns) {
    uint8_t* target = key + column.FullOffset;
    target[0] = IsNull(record, column.FieldNo) ? 1 : 0;
    std::memcpy(target + 1, record + column.RecordOffset, size_t(column.FullLength - 1));
  }
}

int32_t TABSRecordKeyRef::CompareNodeKeys(const uint8_t* key1, const uint8_t* key2, const TABSRecordID* recordID1,
                                          const TABSRecordID* recordID2, const TABSKeyCompareContext& context,
                                          bool resolveTruncated) const {
  const int32_t count = ColumnLimit(context.ColumnCount);
  for (int32_t i = 0; i < count; ++i) {
    const TABSKeyColumnRef& column = FColumns[size_t(i)];
    const uint8_t* a = key1 + column.NodeOffset;
    const uint8_t* b = key2 + column.NodeOffset;
    int32_t result = CompareColumn(a, b, column.NodeLength, column);
    if (result == 0 && column.TruncExtra && a[0] == 0 && b[0] == 0 &&
        (PrefixIsFull(a + 1, column) || PrefixIsFull(b + 1, column))) {
      // Equal prefixes of which one fills the kept bytes: the texts may still differ
      // behind them. Inside a leaf the records decide; elsewhere the caller learns that
      // the answer is open.
      if (resolveTruncated) {
        bool resolved = false;
        const int32_t full = ResolveByFullKeys(recordID1, recordID2, context, resolved);
        if (resolved) return full;
      } else if (context.TruncatedTie) {
        *context.TruncatedTie = true;
      }
    }
    if (column.Descending) result = -result;
    if (result != 0) return result;
  }
  return 0;
}

int32_t TABSRecordKeyRef::ResolveByFullKeys(const TABSRecordID* recordID1, const TABSRecordID* recordID2,
                                            const TABSKeyCompareContext& context, bool& resolved) const {
  resolved = false;
  if (!recordID2 || (!context.Record1 && !recordID1)) return 0;
  if (!FRecordSource) throw EABSException(20170, "Cannot retreive record for index");
  const int32_t recordSize = FRecordSource->RecordBufferSize();
  std::vector<uint8_t> record(size_t(recordSize) * 2);
  const uint8_t* record1 = context.Record1;
  if (!record1) {
    if (!FRecordSource->ReadRecord(context.SessionID, *recordID1, record.data() + recordSize)) {
      throw EABSException(20170, "Cannot retreive record for index");
    }
    record1 = record.data() + recordSize;
  }
  if (!FRecordSource->ReadRecord(context.SessionID, *recordID2, record.data())) {
    throw EABSException(20170, "Cannot retreive record for index");
  }
  std::vector<uint8_t> keys(size_t(FFullKeySize) * 2);
  BuildFullKey(record1, keys.data());
  BuildFullKey(record.data(), keys.data() + FFullKeySize);
  resolved = true;
  return CompareFullKeys(keys.data(), keys.data() + FFullKeySize, context.ColumnCount);
}

int32_t TABSRecordKeyRef::CompareFullKeys(const uint8_t* key1, const uint8_t* key2, int32_t columnCount) const {
  const int32_t count = ColumnLimit(columnCount);
  for (int32_t i = 0; i < count; ++i) {
    const TABSKeyColumnRef& column = FColumns[size_t(i)];
    int32_t result = CompareColumn(key1 + column.FullOffset, key2 + column.FullOffset, column.FullLength, column);
    if (column.Descending) result = -result;
    if (result != 0) return result;
  }
  return 0;
}

TABSPageKeyRef::TABSPageKeyRef() {
  FNodeKeySize = 4;
  FFullKeySize = 4;
  FRefSize = 2;
  FColumnCount = 1;
}

int32_t TABSPageKeyRef::CompareNodeKeys(const uint8_t* key1, const uint8_t* key2, const TABSRecordID*,
                                        const TABSRecordID*, const TABSKeyCompareContext&, bool) const {
  return CompareFullKeys(key1, key2, 1);
}

int32_t TABSPageKeyRef::CompareFullKeys(const uint8_t* key1, const uint8_t* key2, int32_t) const {
  const int32_t a = le::LoadI32(key1);
  const int32_t b = le::LoadI32(key2);
  return a < b ? -1 : (a > b ? 1 : 0);
}
