// Table indexes. TABSIndex is the interface the table core uses for every index of a
// table: build, drop and empty it, keep it current on insert, update and delete, read
// records in its order, scan key ranges, answer record numbers, range estimates and
// uniqueness questions. TABSBTreeRecordIndex implements it on a B-tree whose keys are
// built from record buffers (TABSRecordKeyRef) and whose leaf references are record IDs.
//
// An index object holds no pages between calls: each operation pins what it needs with
// the caller's session and releases it before returning, also on failure. Records come
// from the table through a TABSIndexRecordSource: to hand them to a cursor, to fill a
// new index, and to settle ties between truncated text keys by their full values.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/btree/ABSBTree.h"
#include "engine/storage/btree/ABSBTreeKeyRef.h"
#include "engine/storage/btree/ABSIndexInfo.h"
#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "engine/storage/btree/ABSKeyPath.h"

// A range scan's position: started, direction, current entry and, with an end
// condition, the last entry of the range.
struct TABSIndexPositionMark {
  bool Started = false;
  bool Forward = true;
  bool Finished = false;
  bool HasEnd = false;
  TABSKeyPath Current;
  TABSKeyPath End;
};

class TABSIndex {
 public:
  TABSIndex(TABSPageManager& pageManager, TABSIndexRecordSource* recordSource)
      : FPageManager(pageManager), FRecordSource(recordSource) {}
  virtual ~TABSIndex() = default;
  TABSIndex(const TABSIndex&) = delete;
  TABSIndex& operator=(const TABSIndex&) = delete;

  // Keeps a copy of the definition, allocates an empty root (its page number goes into
  // the copy's RootPageNo) and, when asked, inserts the key of every record of the
  // table in physical order. 20018 without a definition.
  virtual void CreateIndex(int32_t sessionID, const TABSIndexInfo* indexDef, bool fillFromTable) = 0;
  virtual void DropIndex(int32_t sessionID) = 0;
  virtual void EmptyIndex(int32_t sessionID) = 0;
  // Keeps a copy of the definition of an existing tree. 20018 without a definition.
  virtual void OpenIndex(const TABSIndexInfo* indexDef) = 0;
  virtual void RebuildIndex(int32_t sessionID, bool fillFromTable) = 0;
  // Reads the next or prior record in index order (see TABSIndexRecordRequest).
  virtual void GetRecord(int32_t sessionID, TABSIndexRecordRequest& request, int32_t version,
                         TABSIndexPositionCache* positionCache) = 0;
  virtual std::unique_ptr<TABSKeyPath> CreateKeyPath() = 0;
  virtual void FreeKeyPath(std::unique_ptr<TABSKeyPath>& path) = 0;
  // The entry of this record (its key built from the record buffer, or from the record
  // read by its ID when no buffer is given).
  virtual bool FindRecordPosition(int32_t sessionID, const TABSRecordID& recordID, TABSKeyPath& path,
                                  const uint8_t* recordBuffer) = 0;
  virtual int32_t ComparePositions(const TABSKeyPath& path1, const TABSKeyPath& path2) = 0;
  // 1-based rank of the record in index order; -1 when it is not in the index.
  virtual int64_t GetRecNo(int32_t sessionID, const TABSRecordID& recordID, const uint8_t* recordBuffer) = 0;
  // The record of that rank: 20074 on an empty index, 20075 past the end.
  virtual void SetRecNo(int32_t sessionID, TABSRecordID& recordID, int64_t recNo) = 0;
  // Clears the bit of every marked record whose first columnCount key columns repeat
  // those of the marked record before it in index order.
  virtual void RemoveDuplicates(int32_t sessionID, TABSIndexRecordBitmap& bitmap, int32_t columnCount) = 0;
  virtual std::unique_ptr<TABSIndexPositionMark> CreatePositionMark() = 0;
  virtual void FreePositionMark(std::unique_ptr<TABSIndexPositionMark>& mark) = 0;
  // The next record ID of a range scan; false when the range is done. The first call on
  // a mark searches the start (and end) boundary; restarting a running scan fails with
  // 20078.
  virtual bool ScanRange(int32_t sessionID, bool restart, TABSIndexPositionMark& mark, TABSRecordID& recordID,
                         const TABSIndexScanCondition* startCondition, const TABSIndexScanCondition* endCondition,
                         bool forward) = 0;
  virtual int32_t CompareRecordKeys(const uint8_t* record1, const uint8_t* record2, int32_t columnCount) = 0;
  virtual int32_t ConditionDirection(int32_t conditionType) = 0;
  virtual int64_t EstimateRangeCount(int32_t sessionID, const TABSIndexScanCondition* condition1,
                                     const TABSIndexScanCondition* condition2, int64_t recordCount) = 0;
  virtual bool IsKeyUnique(int32_t sessionID, const uint8_t* recordBuffer) = 0;
  virtual bool IsKeyUniqueForUpdate(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord) = 0;
  virtual void InsertKey(const TABSIndexCursor& cursor) = 0;
  virtual void DeleteKey(const TABSIndexCursor& cursor) = 0;
  virtual void UpdateKey(const TABSIndexCursor& cursor) = 0;
  virtual int32_t GetFanout() = 0;
  virtual void GetRecordIDAtPath(int32_t sessionID, const TABSKeyPath& path, TABSRecordID& recordID) = 0;

  // The index's own copy of its definition (its RootPageNo is the tree's root). 20018
  // before CreateIndex or OpenIndex.
  const TABSIndexInfo& IndexDef() const;

 protected:
  TABSPageManager& FPageManager;
  TABSIndexRecordSource* FRecordSource;
  std::unique_ptr<TABSIndexInfo> FIndexDef;
};

class TABSBTreeRecordIndex : public TABSIndex {
 public:
  using TABSIndex::TABSIndex;

  void CreateIndex(int32_t sessionID, const TABSIndexInfo* indexDef, bool fillFromTable) override;
  void DropIndex(int32_t sessionID) override;
  void EmptyIndex(int32_t sessionID) override;
  void OpenIndex(const TABSIndexInfo* indexDef) override;
  void RebuildIndex(int32_t sessionID, bool fillFromTable) override;
  void GetRecord(int32_t sessionID, TABSIndexRecordRequest& request, int32_t version,
                 TABSIndexPositionCache* positionCache) override;
  std::unique_ptr<TABSKeyPath> CreateKeyPath() override;
  void FreeKeyPath(std::unique_ptr<TABSKeyPath>& path) override;
  bool FindRecordPosition(int32_t sessionID, const TABSRecordID& recordID, TABSKeyPath& path,
                          const uint8_t* recordBuffer) override;
  int32_t ComparePositions(const TABSKeyPath& path1, const TABSKeyPath& path2) override;
  int64_t GetRecNo(int32_t sessionID, const TABSRecordID& recordID, const uint8_t* recordBuffer) override;
  void SetRecNo(int32_t sessionID, TABSRecordID& recordID, int64_t recNo) override;
  void RemoveDuplicates(int32_t sessionID, TABSIndexRecordBitmap& bitmap, int32_t columnCount) override;
  std::unique_ptr<TABSIndexPositionMark> CreatePositionMark() override;
  void FreePositionMark(std::unique_ptr<TABSIndexPositionMark>& mark) override;
  bool ScanRange(int32_t sessionID, bool restart, TABSIndexPositionMark& mark, TABSRecordID& recordID,
                 const TABSIndexScanCondition* startCondition, const TABSIndexScanCondition* endCondition,
                 bool forward) override;
  // The same, also copying the entry's stored key (NodeKeySize bytes) into `key` when it
  // is not null: a scan can then judge the entry by its key before reading the record.
  // With `hold`, the entries are read through the leaf the caller's scan holds.
  bool ScanRange(int32_t sessionID, bool restart, TABSIndexPositionMark& mark, TABSRecordID& recordID,
                 const TABSIndexScanCondition* startCondition, const TABSIndexScanCondition* endCondition,
                 bool forward, uint8_t* key, TABSBTreeLeafHold* hold = nullptr);
  int32_t CompareRecordKeys(const uint8_t* record1, const uint8_t* record2, int32_t columnCount) override;
  int32_t ConditionDirection(int32_t conditionType) override;
  int64_t EstimateRangeCount(int32_t sessionID, const TABSIndexScanCondition* condition1,
                             const TABSIndexScanCondition* condition2, int64_t recordCount) override;
  bool IsKeyUnique(int32_t sessionID, const uint8_t* recordBuffer) override;
  bool IsKeyUniqueForUpdate(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord) override;
  void InsertKey(const TABSIndexCursor& cursor) override;
  void DeleteKey(const TABSIndexCursor& cursor) override;
  void UpdateKey(const TABSIndexCursor& cursor) override;
  int32_t GetFanout() override;
  void GetRecordIDAtPath(int32_t sessionID, const TABSKeyPath& path, TABSRecordID& recordID) override;

  int32_t RootPageNo() const { return FIndexDef ? FIndexDef->RootPageNo : -1; }
  const TABSRecordKeyRef& KeyRef() const;
  // The first (or last) entry whose key satisfies the condition against the condition's
  // key (its first KeyColumnCount columns).
  bool FindBoundary(int32_t sessionID, bool first, const TABSIndexScanCondition& condition, TABSKeyPath& path);
  // The record ID of that first entry: a key lookup in one descent.
  bool FindKey(int32_t sessionID, const TABSIndexScanCondition& condition, TABSRecordID& recordID);
  // Whether `path` is the entry of this record in the tree as it is now: it starts at the
  // root, every level matches its page's entry count and leads to the next level's page,
  // and the leaf entry refers to the record. Such a path is the one FindRecordPosition
  // would find, at the price of reading the pages without comparing keys; a path the tree
  // has moved away from (or any failure to read it) answers false.
  bool IsPathOf(int32_t sessionID, const TABSKeyPath& path, const TABSRecordID& recordID);
  // Walks the whole tree (see TABSBTree::CheckIntegrity).
  void CheckIntegrity(int32_t sessionID);

 private:
  TABSBTree& Tree(int32_t noRootCode);
  // The stored key of a record, built into `key`, as a search key.
  TABSBTreeSearchKey SearchKey(const uint8_t* record, const TABSRecordID* recordID, TABSKeyBuffer& key) const;
  void InsertRecordKey(int32_t sessionID, const TABSRecordID& recordID, const uint8_t* record);
  bool DeleteRecordKey(int32_t sessionID, const TABSRecordID& recordID, const uint8_t* record);
  // The record ID of the entry the path names; its stored key too when `key` is not null.
  TABSRecordID RecordIDAt(int32_t sessionID, const TABSKeyPath& path, int32_t errorCode, uint8_t* key = nullptr,
                          TABSBTreeLeafHold* hold = nullptr);

  std::unique_ptr<TABSRecordKeyRef> FKeyRef;
  std::unique_ptr<TABSBTree> FTree;
};
