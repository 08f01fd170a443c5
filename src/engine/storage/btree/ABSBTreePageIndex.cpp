// Page map operations: exact searches by page number, amounts read and rewritten in
// place, and leaf-by-leaf walks for the room search and record numbers.
#include "engine/storage/btree/ABSBTreePageIndex.h"

#include "engine/types/ABSExcept.h"

namespace {

// 0xFFFF is 65535, the largest amount a 16-bit entry reference can hold; AddAmount and SetAmount
// check against it before a value is narrowed to uint16_t.
constexpr int32_t kMaxAmount = 0xFFFF;

}  // namespace

// FKeyRef is declared before FTree, so it is constructed first and FTree can bind to it here. The
// default root of -1 leaves the map rootless until CreateRoot or SetRoot.
TABSBTreePageIndex::TABSBTreePageIndex(TABSPageManager& pageManager, int32_t rootPageNo)
    : FPageManager(pageManager), FTree(pageManager, FKeyRef) {
  FTree.SetRootPageNo(rootPageNo);
}

TABSBTree& TABSBTreePageIndex::Tree(int32_t noRootCode) {
  // The caller supplies the error code, so each operation on a rootless map reports its own code,
  // for example 20102 from FindPageWithRoom or 20115 from AddAmount.
  if (!FTree.HasRoot()) throw EABSException(noRootCode, "Index error: invalid page number");
  return FTree;
}

TABSBTreePageIndex::TPageKey::TPageKey(int32_t pageNo) {
  le::StoreI32(Bytes, pageNo);
  // Search.Key points into this object's own Bytes, so a search built from a temporary, as in
  // TPageKey(pageNo).Search, is only valid until the end of that full expression.
  Search.Key = Bytes;
}

void TABSBTreePageIndex::ForEachEntry(int32_t sessionID, int32_t noRootCode,
                                      const std::function<bool(int32_t, int32_t)>& visit) {
  TABSBTree& tree = Tree(noRootCode);
  TABSKeyPath path;
  // An empty map has no first entry, so visit is never called.
  if (!tree.FindFirst(sessionID, path)) return;
  do {
    TABSBTreePage leaf(FPageManager, FKeyRef, sessionID, path.Leaf().PageNo);
    const int32_t count = leaf.EntryCount();
    for (int32_t i = 0; i < count; ++i) {
      // A leaf entry's key is the page number as a little-endian int32 and its reference is the
      // amount as a little-endian uint16. Returning false from visit ends the whole walk, not only
      // the current leaf.
      if (!visit(le::LoadI32(leaf.EntryKey(i)), le::LoadU16(leaf.EntryRef(i)))) return;
    }
  } while (tree.NextLeaf(sessionID, path));
}

void TABSBTreePageIndex::CreateRoot(int32_t sessionID) { FTree.CreateRoot(sessionID); }

void TABSBTreePageIndex::DropTree(int32_t sessionID) { FTree.Drop(sessionID); }

void TABSBTreePageIndex::EmptyTree(int32_t sessionID) { Tree(20100).Empty(sessionID); }

bool TABSBTreePageIndex::FindFirst(int32_t sessionID, TABSKeyPath& path) {
  return Tree(20100).FindFirst(sessionID, path);
}

bool TABSBTreePageIndex::FindLast(int32_t sessionID, TABSKeyPath& path) {
  return Tree(20100).FindLast(sessionID, path);
}

bool TABSBTreePageIndex::FindNext(int32_t sessionID, TABSKeyPath& path) { return Tree(20100).Next(sessionID, path); }

bool TABSBTreePageIndex::FindPrior(int32_t sessionID, TABSKeyPath& path) { return Tree(20100).Prior(sessionID, path); }

bool TABSBTreePageIndex::FindPage(int32_t sessionID, int32_t pageNo, TABSKeyPath& path) {
  return Tree(20100).Find(sessionID, TPageKey(pageNo).Search, path);
}

int32_t TABSBTreePageIndex::GetValue(int32_t sessionID, const TABSKeyPath& path) {
  uint8_t reference[2];
  // Passing a null key buffer reads only the 2-byte reference. 20101 is the code if the entry
  // cannot be read.
  Tree(20100).ReadEntry(sessionID, path, nullptr, reference, 20101);
  return le::LoadU16(reference);
}

void TABSBTreePageIndex::SetValue(int32_t sessionID, const TABSKeyPath& path, int32_t value) {
  uint8_t reference[2];
  // The cast keeps only the low 16 bits, so callers check the value against kMaxAmount first.
  le::StoreU16(reference, uint16_t(value));
  Tree(20100).WriteReference(sessionID, path, reference, 20103);
}

int32_t TABSBTreePageIndex::GetPageNo(int32_t sessionID, const TABSKeyPath& path) {
  uint8_t key[4];
  Tree(20100).ReadEntry(sessionID, path, key, nullptr, 20107);
  return le::LoadI32(key);
}

bool TABSBTreePageIndex::FindPageWithRoom(int32_t sessionID, int32_t amount, int32_t& pageNo) {
  TABSBTree& tree = Tree(20102);
  TABSKeyPath path;
  // The last leaf is tried first, then the first leaf. When the map has a single leaf, both passes
  // read that same leaf.
  for (const bool fromEnd : {true, false}) {
    if (!(fromEnd ? tree.FindLast(sessionID, path) : tree.FindFirst(sessionID, path))) return false;
    TABSBTreePage leaf(FPageManager, FKeyRef, sessionID, path.Leaf().PageNo);
    const int32_t count = leaf.EntryCount();
    for (int32_t k = 0; k < count; ++k) {
      // From the end, with count 3, k = 0, 1, 2 visits entries 2, 1, 0. From the start it visits
      // 0, 1, 2.
      const int32_t entryNo = fromEnd ? count - 1 - k : k;
      // For a record map with at most 10 records per page and amounts [10, 4] in the last leaf,
      // entry 1 (amount 4) is found first.
      if (HasRoom(le::LoadU16(leaf.EntryRef(entryNo)), amount)) {
        pageNo = le::LoadI32(leaf.EntryKey(entryNo));
        return true;
      }
    }
  }
  return false;
}

void TABSBTreePageIndex::AddAmount(int32_t sessionID, int32_t amount, int32_t pageNo) {
  TABSBTree& tree = Tree(20115);
  const TPageKey key(pageNo);
  TABSKeyPath path;
  if (!tree.Find(sessionID, key.Search, path)) {
    // A page new to the map skips HasRoom and only needs an amount in the range 0 to 65535.
    if (amount < 0 || amount > kMaxAmount) throw EABSException(20106, "Cannot add data item to page. Page is full");
    uint8_t reference[2];
    le::StoreU16(reference, uint16_t(amount));
    tree.Insert(sessionID, key.Search, reference);
    return;
  }
  const int32_t value = GetValue(sessionID, path);
  // Example for a record map with at most 10 records per page: an amount of 9 plus 1 is allowed
  // and becomes 10; an amount of 10 fails with 20106.
  if (!HasRoom(value, amount) || value + amount > kMaxAmount) {
    throw EABSException(20106, "Cannot add data item to page. Page is full");
  }
  SetValue(sessionID, path, value + amount);
}

void TABSBTreePageIndex::SubtractAmount(int32_t sessionID, int32_t amount, int32_t pageNo) {
  TABSBTree& tree = Tree(20116);
  const TPageKey key(pageNo);
  TABSKeyPath path;
  if (!tree.Find(sessionID, key.Search, path)) throw EABSException(20111, "Invalid page number");
  const int32_t value = GetValue(sessionID, path);
  if (value == 0) throw EABSException(20112, "Index error: page is empty");
  // An amount of 3 minus 1 leaves 2. An amount of 1 minus 1, or any subtraction reaching 0 or
  // below, deletes the entry instead of storing 0 or a negative number.
  if (value - amount > 0) {
    SetValue(sessionID, path, value - amount);
  } else {
    tree.Delete(sessionID, key.Search);
  }
}

int32_t TABSBTreePageIndex::GetAmount(int32_t sessionID, int32_t pageNo) {
  TABSKeyPath path;
  // A rootless map fails inside FindPage with 20100 before 20105 can be raised.
  if (!FindPage(sessionID, pageNo, path)) throw EABSException(20105, "Invalid page number");
  return GetValue(sessionID, path);
}

void TABSBTreePageIndex::SetAmount(int32_t sessionID, int32_t pageNo, int32_t value) {
  const TPageKey key(pageNo);
  TABSKeyPath path;
  // A missing page is reported before the range check, so an absent page with a value that is too
  // large fails with 20110.
  if (!Tree(20100).Find(sessionID, key.Search, path)) throw EABSException(20110, "Invalid page number");
  if (value > kMaxAmount) throw EABSException(20106, "Cannot add data item to page. Page is full");
  if (value > 0) {
    SetValue(sessionID, path, value);
  } else {
    // The Tree(20100) call above already proved a root exists, so FTree is used directly. Zero or
    // negative values remove the entry.
    FTree.Delete(sessionID, key.Search);
  }
}

void TABSBTreePageIndex::CheckIntegrity(int32_t sessionID) { Tree(20100).CheckIntegrity(sessionID); }

int32_t TABSBTreeRecordPageIndex::GetFirstPageNo(int32_t sessionID) {
  TABSKeyPath path;
  // Entries are ordered by page number, so the first entry holds the lowest data page.
  return FindFirst(sessionID, path) ? GetPageNo(sessionID, path) : -1;
}

int32_t TABSBTreeRecordPageIndex::GetLastPageNo(int32_t sessionID) {
  TABSKeyPath path;
  return FindLast(sessionID, path) ? GetPageNo(sessionID, path) : -1;
}

int32_t TABSBTreeRecordPageIndex::GetNextPageNo(int32_t sessionID, int32_t pageNo) {
  return NeighbourPageNo(sessionID, pageNo, true);
}

int32_t TABSBTreeRecordPageIndex::GetPriorPageNo(int32_t sessionID, int32_t pageNo) {
  return NeighbourPageNo(sessionID, pageNo, false);
}

int32_t TABSBTreeRecordPageIndex::NeighbourPageNo(int32_t sessionID, int32_t pageNo, bool next) {
  // The first page number greater than pageNo, or the last one less.
  TABSKeyPath path;
  const bool found = Tree(20100).FindBoundary(sessionID, next, next ? 3 : 2, TPageKey(pageNo).Search, path);
  // -1 when no page lies in the requested direction.
  return found ? GetPageNo(sessionID, path) : -1;
}

void TABSBTreeRecordPageIndex::RecNoToPosition(int32_t sessionID, int64_t recNo, int32_t& pageNo, int32_t& offset) {
  int64_t before = 0;
  bool found = false;
  ForEachEntry(sessionID, 20117, [&](int32_t entryPageNo, int32_t records) {
    // With pages 5 (3 records) and 9 (4 records), recNo 4 fails at page 5 (4 < 3 is false, so
    // before becomes 3) and matches at page 9 (4 < 7) with offset 1. A negative recNo never
    // matches and ends in 20113.
    if (recNo >= 0 && recNo < before + records) {
      pageNo = entryPageNo;
      offset = int32_t(recNo - before);
      found = true;
      return false;
    }
    before += records;
    return true;
  });
  if (!found) throw EABSException(20113, "Cannot set RecNo greater than RecordCount");
}

int64_t TABSBTreeRecordPageIndex::PositionToRecNo(int32_t sessionID, int32_t pageNo, int32_t offset) {
  int64_t before = 0;
  bool found = false;
  ForEachEntry(sessionID, 20117, [&](int32_t entryPageNo, int32_t records) {
    // Entries arrive in ascending page order, so the walk can stop at the first page not below
    // pageNo. With the pages above, asking for page 9 gives 3 + offset, while asking for page 7
    // stops at 9 with found false.
    if (entryPageNo >= pageNo) {
      found = entryPageNo == pageNo;
      return false;
    }
    before += records;
    return true;
  });
  if (!found) throw EABSException(20104, "Invalid page number");
  return before + offset;
}
