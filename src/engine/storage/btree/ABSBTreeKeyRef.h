// Key descriptions of the B-trees: how many bytes a stored key has, how big the reference
// behind it is and how two keys compare. TABSRecordKeyRef describes table index keys
// (column after column: a null flag byte and the field's bytes as they lie in the record
// buffer, long text truncated to its first L bytes; the reference is a record ID);
// TABSPageKeyRef describes the page maps of record and BLOB storage (a page number as
// key, a 16-bit amount as reference). The page engine (TABSBTreePage) and the tree
// driver (TABSBTree) compare keys only through these objects, straight from page bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/btree/ABSIndexInfo.h"
#include "engine/storage/table/ABSRecordID.h"
#include "engine/types/ABSTypes.h"

class TABSIndexRecordSource;

// One key column: where it lies in the stored (node) key, in the full key and in the
// record buffer.
struct TABSKeyColumnRef {
  int32_t NodeOffset = 0;
  int32_t FullOffset = 0;
  int32_t RecordOffset = 0;
  int32_t FieldNo = 0;
  int32_t NodeLength = 0;    // flag byte + value bytes in the stored key
  int32_t FullLength = 0;    // flag byte + the field's data size
  int32_t TruncExtra = 0;    // 2 for a truncated column, else 0
  int32_t PrefixLength = 0;  // value bytes kept of a truncated column (L)
  TABSBaseFieldType DataType = bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// What a comparison knows beyond the two keys.
struct TABSKeyCompareContext {
  int32_t SessionID = -1;
  // Leading columns that take part; -1 = all.
  int32_t ColumnCount = -1;
  // The record buffer the first key was built from, when there is one: its full values
  // settle ties of truncated columns without reading the record.
  const uint8_t* Record1 = nullptr;
  // Set (when not null) by a comparison without exact resolution whose result rests on
  // a truncated column that tied on a full-length prefix.
  bool* TruncatedTie = nullptr;
};

class TABSBTreeKeyRef {
 public:
  virtual ~TABSBTreeKeyRef() = default;

  // -1, 0, 1. With resolveTruncated, a truncated column whose prefixes tie is decided by
  // the full keys of the two records (the second read by recordID2 through the record
  // source; 20170 when that fails).
  virtual int32_t CompareNodeKeys(const uint8_t* key1, const uint8_t* key2, const TABSRecordID* recordID1,
                                  const TABSRecordID* recordID2, const TABSKeyCompareContext& context,
                                  bool resolveTruncated) const = 0;
  // Full keys compare the same way without truncation; -1 compares all columns.
  virtual int32_t CompareFullKeys(const uint8_t* key1, const uint8_t* key2, int32_t columnCount) const = 0;

  int32_t NodeKeySize() const { return FNodeKeySize; }
  int32_t FullKeySize() const { return FFullKeySize; }
  uint16_t RefSize() const { return FRefSize; }
  int32_t ColumnCount() const { return FColumnCount; }
  // Leaf references are record IDs (table indexes) rather than amounts (page maps).
  bool RefIsRecordID() const { return FRefSize == TABSRecordID::kSize; }
  bool HasTruncatedColumns() const { return FTruncated; }

 protected:
  int32_t FNodeKeySize = 0;
  int32_t FFullKeySize = 0;
  uint16_t FRefSize = 0;
  int32_t FColumnCount = 0;
  bool FTruncated = false;
};

class TABSRecordKeyRef : public TABSBTreeKeyRef {
 public:
  // 20044 "Pointer is nil" without column definitions. The record source may be null
  // for an index without truncated columns; a tie that needs it then fails with 20170.
  TABSRecordKeyRef(const std::vector<TABSIndexKeyColumn>* columns, TABSIndexRecordSource* recordSource);

  int32_t CompareNodeKeys(const uint8_t* key1, const uint8_t* key2, const TABSRecordID* recordID1,
                          const TABSRecordID* recordID2, const TABSKeyCompareContext& context,
                          bool resolveTruncated) const override;
  int32_t CompareFullKeys(const uint8_t* key1, const uint8_t* key2, int32_t columnCount) const override;

  // The stored key (NodeKeySize bytes) and the full key (FullKeySize bytes) of a record.
  void BuildNodeKey(const uint8_t* record, uint8_t* key) const;
  void BuildFullKey(const uint8_t* record, uint8_t* key) const;

  const std::vector<TABSKeyColumnRef>& Columns() const { return FColumns; }
  TABSIndexRecordSource* RecordSource() const { return FRecordSource; }

 private:
  int32_t ColumnLimit(int32_t columnCount) const;
  // Full keys of both records decide a tie of truncated prefixes.
  int32_t ResolveByFullKeys(const TABSRecordID* recordID1, const TABSRecordID* recordID2,
                            const TABSKeyCompareContext& context, bool& resolved) const;

  std::vector<TABSKeyColumnRef> FColumns;
  TABSIndexRecordSource* FRecordSource;
};

// Page maps: a signed 32-bit page number as key, a 16-bit amount as reference.
class TABSPageKeyRef : public TABSBTreeKeyRef {
 public:
  TABSPageKeyRef();

  int32_t CompareNodeKeys(const uint8_t* key1, const uint8_t* key2, const TABSRecordID* recordID1,
                          const TABSRecordID* recordID2, const TABSKeyCompareContext& context,
                          bool resolveTruncated) const override;
  int32_t CompareFullKeys(const uint8_t* key1, const uint8_t* key2, int32_t columnCount) const override;
};
