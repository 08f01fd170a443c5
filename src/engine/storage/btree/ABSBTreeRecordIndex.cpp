// Table index operations on the B-tree: keys are built from record buffers into stack
// buffers, searches and boundaries run through TABSBTree, records are read through the
// record source.
#include "engine/storage/btree/ABSBTreeRecordIndex.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/storage/btree/ABSBTreePage.h"
#include "engine/types/ABSExcept.h"

namespace {

// Being noreturn lets Tree fall through to its return without a value path after the call.
[[noreturn]] void NoRoot(int32_t code) { throw EABSException(code, "Invalid page number"); }

}  // namespace

const TABSIndexInfo& TABSIndex::IndexDef() const {
  if (!FIndexDef) throw EABSException(20018, "Index not found");
  return *FIndexDef;
}

const TABSRecordKeyRef& TABSBTreeRecordIndex::KeyRef() const {
  if (!FKeyRef) throw EABSException(20018, "Index not found");
  return *FKeyRef;
}

// A never-opened index fails with 20018. An opened index whose root was dropped (-1) fails with
// the caller's code.
TABSBTree& TABSBTreeRecordIndex::Tree(int32_t noRootCode) {
  if (!FTree) throw EABSException(20018, "Index not found");
  if (!FTree->HasRoot()) NoRoot(noRootCode);
  return *FTree;
}

// The definition is copied, the key ref points to the copy's Columns, and the tree refers to the
// key ref; all three are built first so a failure leaves the members as they were. Members are
// then replaced dependent-first: the old tree dies while its old key ref still exists, and the old
// key ref dies while its old definition still exists.
void TABSBTreeRecordIndex::OpenIndex(const TABSIndexInfo* indexDef) {
  if (!indexDef) throw EABSException(20018, "Index not found");
  auto definition = std::make_unique<TABSIndexInfo>(*indexDef);
  auto keyRef = std::make_unique<TABSRecordKeyRef>(&definition->Columns, FRecordSource);
  auto tree = std::make_unique<TABSBTree>(FPageManager, *keyRef);
  tree->SetRootPageNo(definition->RootPageNo);
  FTree = std::move(tree);
  FKeyRef = std::move(keyRef);
  FIndexDef = std::move(definition);
}

void TABSBTreeRecordIndex::CreateIndex(int32_t sessionID, const TABSIndexInfo* indexDef, bool fillFromTable) {
  OpenIndex(indexDef);
  FIndexDef->RootPageNo = FTree->CreateRoot(sessionID);
  // Without fillFromTable or a record source the new index stays empty.
  if (!fillFromTable || !FRecordSource) return;
  FRecordSource->ForEachRecord(sessionID, [&](const TABSRecordID& recordID, const uint8_t* record) {
    InsertRecordKey(sessionID, recordID, record);
  });
}

void TABSBTreeRecordIndex::DropIndex(int32_t sessionID) {
  if (!FTree) throw EABSException(20018, "Index not found");
  FTree->Drop(sessionID);
  // FTree is kept after the drop, so later calls reach Tree() and fail with their own no-root
  // codes rather than 20018.
  FIndexDef->RootPageNo = -1;
}

void TABSBTreeRecordIndex::EmptyIndex(int32_t sessionID) { Tree(20127).Empty(sessionID); }

void TABSBTreeRecordIndex::RebuildIndex(int32_t sessionID, bool fillFromTable) {
  // The definition is copied by value: CreateIndex replaces FIndexDef through OpenIndex, which
  // would leave a reference dangling. The copy's old RootPageNo is overwritten by the new root.
  const TABSIndexInfo definition = IndexDef();
  DropIndex(sessionID);
  CreateIndex(sessionID, &definition, fillFromTable);
}

void TABSBTreeRecordIndex::CheckIntegrity(int32_t sessionID) { Tree(20127).CheckIntegrity(sessionID); }

TABSRecordID TABSBTreeRecordIndex::RecordIDAt(int32_t sessionID, const TABSKeyPath& path, int32_t errorCode,
                                              uint8_t* key, TABSBTreeLeafHold* hold) {
  uint8_t reference[TABSRecordID::kSize];
  TABSBTreeLeafHold own;
  // When the caller passes no hold, a local one scoped to this call is used. The key is filled
  // only when a buffer is passed.
  Tree(errorCode).ReadEntry(sessionID, path, key, reference, errorCode, hold ? *hold : own);
  return TABSRecordID::Load(reference);
}

TABSBTreeSearchKey TABSBTreeRecordIndex::SearchKey(const uint8_t* record, const TABSRecordID* recordID,
                                                   TABSKeyBuffer& key) const {
  // The returned search points into the caller's key buffer and record, so both must outlive its
  // use.
  FKeyRef->BuildNodeKey(record, key.Data());
  TABSBTreeSearchKey search;
  search.Key = key.Data();
  search.Record = record;
  search.RecordID = recordID;
  return search;
}

void TABSBTreeRecordIndex::InsertRecordKey(int32_t sessionID, const TABSRecordID& recordID, const uint8_t* record) {
  TABSKeyBuffer key(FKeyRef->NodeKeySize());
  const TABSBTreeSearchKey search = SearchKey(record, &recordID, key);
  uint8_t reference[TABSRecordID::kSize];
  recordID.Store(reference);
  // The record ID travels both in the search and as the stored reference.
  Tree(20126).Insert(sessionID, search, reference);
}

bool TABSBTreeRecordIndex::DeleteRecordKey(int32_t sessionID, const TABSRecordID& recordID, const uint8_t* record) {
  TABSKeyBuffer key(FKeyRef->NodeKeySize());
  const TABSBTreeSearchKey search = SearchKey(record, &recordID, key);
  // False when no entry matches; DeleteKey and UpdateKey turn that into an exception.
  return Tree(20127).Delete(sessionID, search);
}

void TABSBTreeRecordIndex::GetRecord(int32_t sessionID, TABSIndexRecordRequest& request, int32_t version,
                                     TABSIndexPositionCache* positionCache) {
  if (request.Mode == grmCurrent) throw EABSException(20053, "Invalid get record mode for index: grmCurrent");
  TABSBTree& tree = Tree(20119);
  // Every mode other than grmNext, once grmCurrent is rejected, steps backwards.
  const bool forward = request.Mode == grmNext;
  TABSKeyPath path;
  bool found;
  if (forward && request.IsBOF) {
    found = tree.FindFirst(sessionID, path);
  } else if (!forward && request.IsEOF) {
    found = tree.FindLast(sessionID, path);
  } else if (forward ? request.IsEOF : request.IsBOF) {
    found = false;
  } else {
    const int32_t indexID = FIndexDef->ObjectID;
    // The cached path is reused only for the same index, record and version, which avoids a fresh
    // key search.
    if (positionCache && positionCache->IndexID == indexID && positionCache->RecordID == request.RecordID &&
        positionCache->Version == version && !positionCache->Path.IsEmpty()) {
      path = positionCache->Path;
    } else if (!FindRecordPosition(sessionID, request.RecordID, path, request.RecordBuffer)) {
      // A record absent from the index reports grNotFound and leaves IsBOF and IsEOF unchanged.
      request.Result = grNotFound;
      return;
    }
    // Moves one entry away from the current record's own entry.
    found = forward ? tree.Next(sessionID, path) : tree.Prior(sessionID, path);
  }
  if (!found) {
    if (forward) {
      request.Result = grEOF;
      request.IsEOF = true;
    } else {
      request.Result = grBOF;
      request.IsBOF = true;
    }
    return;
  }
  const TABSRecordID recordID = RecordIDAt(sessionID, path, 20108);
  if (!FRecordSource || !request.RecordBuffer ||
      !FRecordSource->ReadRecord(sessionID, recordID, request.RecordBuffer)) {
    throw EABSException(20253, "Cannot retreive record for index");
  }
  request.RecordID = recordID;
  request.Result = grOK;
  request.IsBOF = false;
  request.IsEOF = false;
  // The cache now points at the returned record, so the next call in either direction can start
  // from it.
  if (positionCache) {
    positionCache->IndexID = FIndexDef->ObjectID;
    positionCache->RecordID = recordID;
    positionCache->Version = version;
    positionCache->Path = path;
  }
}

std::unique_ptr<TABSKeyPath> TABSBTreeRecordIndex::CreateKeyPath() { return std::make_unique<TABSKeyPath>(); }

void TABSBTreeRecordIndex::FreeKeyPath(std::unique_ptr<TABSKeyPath>& path) { path.reset(); }

bool TABSBTreeRecordIndex::IsPathOf(int32_t sessionID, const TABSKeyPath& path, const TABSRecordID& recordID) {
  // Fails cheaply, without reading pages, for an unopened index, an empty path, or a path from
  // another root.
  if (!FKeyRef || path.IsEmpty() || path.Level(0).PageNo != RootPageNo()) return false;
  try {
    const int32_t leafLevel = path.LevelCount() - 1;
    for (int32_t level = 0; level <= leafLevel; ++level) {
      const TABSKeyPathLevel& at = path.Level(level);
      const TABSBTreePage page(FPageManager, *FKeyRef, sessionID, at.PageNo);
      // Each level must still match the page's leaf status and entry count and hold an in-range
      // entry number; any split, merge or shift since the path was made changes one of these.
      if (page.IsLeaf() != (level == leafLevel) || page.EntryCount() != at.EntryCount || at.EntryNo < 0 ||
          at.EntryNo >= at.EntryCount) {
        return false;
      }
      if (level == leafLevel) return page.EntryRecordID(at.EntryNo) == recordID;
      // Consecutive levels must still be linked by the child pointer the path followed.
      if (page.ChildPageNo(at.EntryNo) != path.Level(level + 1).PageNo) return false;
    }
  } catch (const EABSException&) {
    // A page that is no index page any more: the path is stale, and a new search for the
    // record meets whatever is really wrong, if anything.
  }
  // Reached only after a caught exception, because the leaf level always returns inside the loop.
  return false;
}

bool TABSBTreeRecordIndex::FindRecordPosition(int32_t sessionID, const TABSRecordID& recordID, TABSKeyPath& path,
                                              const uint8_t* recordBuffer) {
  TABSBTree& tree = Tree(20120);
  std::vector<uint8_t> readBuffer;
  if (!recordBuffer) {
    if (!FRecordSource) return false;
    // Without a caller buffer, the record is read into a local buffer of the source's record size.
    // A failed read means the position is not found.
    readBuffer.resize(size_t(FRecordSource->RecordBufferSize()));
    if (!FRecordSource->ReadRecord(sessionID, recordID, readBuffer.data())) return false;
    recordBuffer = readBuffer.data();
  }
  TABSKeyBuffer key(FKeyRef->NodeKeySize());
  // The key is built from the record and searched together with the record ID, so the entry of
  // this exact record is found.
  return tree.Find(sessionID, SearchKey(recordBuffer, &recordID, key), path);
}

int32_t TABSBTreeRecordIndex::ComparePositions(const TABSKeyPath& path1, const TABSKeyPath& path2) {
  return TABSKeyPath::Compare(path1, path2);
}

int64_t TABSBTreeRecordIndex::GetRecNo(int32_t sessionID, const TABSRecordID& recordID, const uint8_t* recordBuffer) {
  TABSBTree& tree = Tree(20121);
  TABSKeyPath path;
  if (!FindRecordPosition(sessionID, recordID, path, recordBuffer)) return -1;
  // Tree(20121) is taken first so a rootless index fails with that code. Records not in the index
  // give -1 rather than an error.
  return tree.RankOf(sessionID, path);
}

void TABSBTreeRecordIndex::SetRecNo(int32_t sessionID, TABSRecordID& recordID, int64_t recNo) {
  TABSBTree& tree = Tree(20122);
  TABSKeyPath path;
  if (!tree.FindFirst(sessionID, path)) throw EABSException(20074, "Cannot retreive record from empty index");
  // FindFirst above separates the empty-index error 20074 from an out-of-range recNo (20075).
  // recordID is written only on success.
  if (!tree.SeekRank(sessionID, recNo, path)) {
    throw EABSException(20075, "Cannot set RecNo greater than RecordCount");
  }
  recordID = RecordIDAt(sessionID, path, 20108);
}

void TABSBTreeRecordIndex::RemoveDuplicates(int32_t sessionID, TABSIndexRecordBitmap& bitmap, int32_t columnCount) {
  TABSBTree& tree = Tree(20123);
  TABSKeyPath path;
  if (!tree.FindFirst(sessionID, path)) return;
  const int32_t keySize = FKeyRef->NodeKeySize();
  TABSKeyBuffer lastKey(keySize);
  TABSRecordID lastID;
  bool hasLast = false;
  // position counts every entry in key order, set or not, so it stays the entry's ordinal for the
  // bitmap.
  int64_t position = 0;
  const TABSKeyCompareContext context{sessionID, columnCount, nullptr, nullptr};
  do {
    TABSBTreePage leaf(FPageManager, *FKeyRef, sessionID, path.Leaf().PageNo);
    const int32_t count = leaf.EntryCount();
    for (int32_t i = 0; i < count; ++i, ++position) {
      const TABSRecordID recordID = leaf.EntryRecordID(i);
      // Entries not set in the bitmap are skipped without ending a run. With keys A (set), A
      // (unset), A (set), the third is cleared.
      if (!bitmap.IsRecordSet(position, recordID)) continue;
      if (hasLast &&
          FKeyRef->CompareNodeKeys(lastKey.Data(), leaf.EntryKey(i), &lastID, &recordID, context, true) == 0) {
        // lastKey is not updated here, so each entry of a run is compared with the first kept one.
        // For A, A, B all set, only the second A is cleared.
        bitmap.ClearRecord(position, recordID);
        continue;
      }
      std::memcpy(lastKey.Data(), leaf.EntryKey(i), size_t(keySize));
      lastID = recordID;
      hasLast = true;
    }
  } while (tree.NextLeaf(sessionID, path));
}

std::unique_ptr<TABSIndexPositionMark> TABSBTreeRecordIndex::CreatePositionMark() {
  return std::make_unique<TABSIndexPositionMark>();
}

void TABSBTreeRecordIndex::FreePositionMark(std::unique_ptr<TABSIndexPositionMark>& mark) { mark.reset(); }

bool TABSBTreeRecordIndex::FindBoundary(int32_t sessionID, bool first, const TABSIndexScanCondition& condition,
                                        TABSKeyPath& path) {
  // KeyBuffer is read as a record buffer from which the node key is built.
  if (!condition.KeyBuffer) throw EABSException(20078, "Index error: invalid params");
  TABSBTree& tree = Tree(20123);
  TABSKeyBuffer key(FKeyRef->NodeKeySize());
  TABSBTreeSearchKey search = SearchKey(condition.KeyBuffer, nullptr, key);
  search.ColumnCount = condition.KeyColumnCount;
  // With no record ID in the search and ColumnCount limiting the comparison, the boundary depends
  // on the key columns only.
  return tree.FindBoundary(sessionID, first, condition.ConditionType, search, path);
}

bool TABSBTreeRecordIndex::FindKey(int32_t sessionID, const TABSIndexScanCondition& condition, TABSRecordID& recordID) {
  TABSKeyPath path;
  if (!FindBoundary(sessionID, true, condition, path)) return false;
  // recordID is left untouched when no entry meets the condition.
  recordID = RecordIDAt(sessionID, path, 20108);
  return true;
}

bool TABSBTreeRecordIndex::ScanRange(int32_t sessionID, bool restart, TABSIndexPositionMark& mark,
                                     TABSRecordID& recordID, const TABSIndexScanCondition* startCondition,
                                     const TABSIndexScanCondition* endCondition, bool forward) {
  // No key copy and no leaf hold are requested.
  return ScanRange(sessionID, restart, mark, recordID, startCondition, endCondition, forward, nullptr);
}

bool TABSBTreeRecordIndex::ScanRange(int32_t sessionID, bool restart, TABSIndexPositionMark& mark,
                                     TABSRecordID& recordID, const TABSIndexScanCondition* startCondition,
                                     const TABSIndexScanCondition* endCondition, bool forward, uint8_t* key,
                                     TABSBTreeLeafHold* hold) {
  TABSBTree& tree = Tree(20123);
  // A started mark cannot be restarted. Once finished, every further call returns false.
  if (restart && mark.Started) throw EABSException(20078, "Index error: invalid params");
  if (mark.Finished) return false;
  bool found;
  if (!mark.Started) {
    mark.Started = true;
    mark.Forward = forward;
    mark.HasEnd = false;
    // A start condition that also bounds the far side (equal, or an upper bound when
    // scanning forward) ends the range as well when no end condition is given;
    // otherwise the scan would run on past the keys the condition admits.
    if (!endCondition && startCondition) {
      const int32_t direction = ConditionDirection(startCondition->ConditionType);
      // For example, a forward scan with a single ictEqual start, which ConditionDirection maps to
      // 0, ends at the last equal key.
      if (forward ? direction >= 0 : direction <= 0) endCondition = startCondition;
    }
    if (startCondition) {
      found = FindBoundary(sessionID, forward, *startCondition, mark.Current);
    } else {
      found = forward ? tree.FindFirst(sessionID, mark.Current) : tree.FindLast(sessionID, mark.Current);
    }
    if (found && endCondition) {
      // The end boundary is the last entry meeting the end condition in scan direction. Example:
      // forward with start at least 10 and end at most 20: Current is the first key at least 10,
      // and End is the last key at most 20.
      mark.HasEnd = FindBoundary(sessionID, !forward, *endCondition, mark.End);
      // No entry meets the end condition, so the range is empty.
      found = mark.HasEnd;
    }
  } else {
    // Later calls use the direction stored in the mark and ignore the forward and condition
    // arguments.
    found = mark.Forward ? tree.Next(sessionID, mark.Current) : tree.Prior(sessionID, mark.Current);
  }
  if (found && mark.HasEnd) {
    const int32_t order = TABSKeyPath::Compare(mark.Current, mark.End);
    // Stepping past End in scan direction finishes the scan; End itself is still returned.
    if (mark.Forward ? order > 0 : order < 0) found = false;
  }
  if (!found) {
    mark.Finished = true;
    return false;
  }
  recordID = RecordIDAt(sessionID, mark.Current, 20108, key, hold);
  return true;
}

int32_t TABSBTreeRecordIndex::CompareRecordKeys(const uint8_t* record1, const uint8_t* record2, int32_t columnCount) {
  const TABSRecordKeyRef& keyRef = KeyRef();
  // Full keys are built, not node keys, into temporary buffers sized for them. The result's sign
  // follows CompareFullKeys.
  TABSKeyBuffer key1(keyRef.FullKeySize());
  TABSKeyBuffer key2(keyRef.FullKeySize());
  keyRef.BuildFullKey(record1, key1.Data());
  keyRef.BuildFullKey(record2, key2.Data());
  return keyRef.CompareFullKeys(key1.Data(), key2.Data(), columnCount);
}

// -1 marks a lower bound, 1 an upper bound, and 0 a condition such as ictEqual that bounds both
// sides.
int32_t TABSBTreeRecordIndex::ConditionDirection(int32_t conditionType) {
  switch (conditionType) {
    case ictGreater:
    case ictGreaterOrEqual:
      return -1;
    case ictLess:
    case ictLessOrEqual:
      return 1;
    default:
      return 0;
  }
}

int64_t TABSBTreeRecordIndex::EstimateRangeCount(int32_t sessionID, const TABSIndexScanCondition* condition1,
                                                 const TABSIndexScanCondition* condition2, int64_t recordCount) {
  TABSBTree& tree = Tree(20124);
  const TABSIndexScanCondition* lower = nullptr;
  const TABSIndexScanCondition* upper = nullptr;
  for (const TABSIndexScanCondition* condition : {condition1, condition2}) {
    if (!condition) continue;
    const int32_t direction = ConditionDirection(condition->ConditionType);
    // The first condition that can act as a lower bound and the first that can act as an upper
    // bound are taken. A single equality condition fills both.
    if (direction <= 0 && !lower) lower = condition;
    if (direction >= 0 && !upper) upper = condition;
  }
  TABSKeyPath first;
  TABSKeyPath last;
  const bool hasFirst = lower ? FindBoundary(sessionID, true, *lower, first) : tree.FindFirst(sessionID, first);
  if (!hasFirst) return 0;
  // A side with no condition falls back to the first or last entry of the tree.
  const bool hasLast = upper ? FindBoundary(sessionID, false, *upper, last) : tree.FindLast(sessionID, last);
  if (!hasLast) return 0;
  // With positions 0.25 and 0.75 and 1000 records, round(0.5 * 1000) gives 500. A negative
  // difference is clamped to 0, and the result never exceeds recordCount.
  const double estimate = std::round((last.Position() - first.Position()) * double(recordCount));
  return std::clamp<int64_t>(int64_t(estimate), 0, std::max<int64_t>(recordCount, 0));
}

bool TABSBTreeRecordIndex::IsKeyUnique(int32_t sessionID, const uint8_t* recordBuffer) {
  const TABSIndexInfo& definition = IndexDef();
  // Indexes that are neither unique nor primary never need a tree lookup, so they accept any key
  // even without a root.
  if (!definition.Unique && !definition.Primary) return true;
  TABSBTree& tree = Tree(20125);
  TABSKeyBuffer key(FKeyRef->NodeKeySize());
  TABSKeyPath path;
  // True only when no entry has an equal key. A record already in the index finds its own entry,
  // which is why IsKeyUniqueForUpdate first accepts an unchanged key.
  return !tree.FindBoundary(sessionID, true, ictEqual, SearchKey(recordBuffer, nullptr, key), path);
}

bool TABSBTreeRecordIndex::IsKeyUniqueForUpdate(int32_t sessionID, const uint8_t* oldRecord, const uint8_t* newRecord) {
  if (CompareRecordKeys(oldRecord, newRecord, -1) == 0) return true;
  return IsKeyUnique(sessionID, newRecord);
}

void TABSBTreeRecordIndex::InsertKey(const TABSIndexCursor& cursor) {
  // Checked first so an unopened index fails with 20018 before FKeyRef is used to build the key.
  Tree(20126);
  InsertRecordKey(cursor.SessionID, cursor.RecordID, cursor.RecordBuffer);
}

void TABSBTreeRecordIndex::DeleteKey(const TABSIndexCursor& cursor) {
  // Same early check as in InsertKey, with the delete code 20127.
  Tree(20127);
  if (!DeleteRecordKey(cursor.SessionID, cursor.RecordID, cursor.RecordBuffer)) {
    throw EABSException(20027, "Index error: cannot delete entry. Entry not found");
  }
}

void TABSBTreeRecordIndex::UpdateKey(const TABSIndexCursor& cursor) {
  Tree(20127);
  // An unchanged key needs no change to the index.
  if (CompareRecordKeys(cursor.OldRecordBuffer, cursor.RecordBuffer, -1) == 0) return;
  // The old entry is deleted before the new one is inserted. If the old entry is missing, nothing
  // is inserted.
  if (!DeleteRecordKey(cursor.SessionID, cursor.RecordID, cursor.OldRecordBuffer)) {
    throw EABSException(20250, "Index error: cannot delete entry. Entry not found");
  }
  InsertRecordKey(cursor.SessionID, cursor.RecordID, cursor.RecordBuffer);
}

int32_t TABSBTreeRecordIndex::GetFanout() {
  // Example: a 4096-byte data area with node key size plus kChildRefSize of 32 gives 128. Integer
  // division drops any remainder.
  return FPageManager.PageDataSize() / (KeyRef().NodeKeySize() + TABSBTreePage::kChildRefSize);
}

void TABSBTreeRecordIndex::GetRecordIDAtPath(int32_t sessionID, const TABSKeyPath& path, TABSRecordID& recordID) {
  TABSBTree& tree = Tree(20127);
  if (path.IsEmpty()) throw EABSException(20099, "Index error: invalid position");
  // Follows the entry numbers from the root (the path may come from an approximate
  // record number and name no pages); numbers beyond a page's entries take its last.
  TABSKeyPath walked;
  int32_t pageNo = tree.RootPageNo();
  for (int32_t level = 0;; ++level) {
    TABSBTreePage page(FPageManager, *FKeyRef, sessionID, pageNo);
    const int32_t count = page.EntryCount();
    if (count == 0) throw EABSException(20099, "Index error: invalid position");
    // Levels deeper than the given path use entry 0, and a negative entry number is clamped to 0.
    const int32_t wanted = level < path.LevelCount() ? path.Level(level).EntryNo : 0;
    const int32_t entryNo = std::clamp(wanted, 0, count - 1);
    walked.Push(pageNo, entryNo, count);
    if (page.IsLeaf()) {
      recordID = page.EntryRecordID(entryNo);
      return;
    }
    // Descends to the chosen child until a leaf is reached; an empty page on the way fails with
    // 20099.
    pageNo = page.ChildPageNo(entryNo);
  }
}
