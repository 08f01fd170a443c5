// B-tree pages: entry storage, splits and merges, and the leaf and node controllers.
//
// Descents choose children by separators; where a separator ties with the search key
// and the tie matters (a record ID to place among equal keys, or a truncated text column
// whose stored prefix cannot tell), the first entry of the child decides. That entry is
// the child's true lower end, so descents stay exact even after deletes have left
// separators below their child's first key. Pages merge only with a sibling under the
// same parent, so that every separator that changes lives in that parent.
#include "engine/storage/btree/ABSBTreePage.h"

#include <algorithm>

#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"

namespace {

// 20028 is the general structural error. Entry -1 marks a fault in the page header rather than in
// an entry.
[[noreturn]] void Corrupt(int32_t pageNo, int32_t entryNo) {
  throw EABSException(20028, "Index integrity violated. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

[[noreturn]] void Violation(int32_t code, int32_t pageNo, int32_t entryNo) {
  throw EABSException(code, "Index integrity violated. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

[[noreturn]] void LinkViolation(int32_t code, int32_t pageNo, int32_t entryNo) {
  throw EABSException(code, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

[[noreturn]] void Circular(int32_t pageNo, int32_t entryNo) {
  throw EABSException(20032, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

// Runs inside the page constructor's initialiser, so a negative number fails with 20070 before any
// fetch.
int32_t CheckedPageNo(int32_t pageNo) {
  if (pageNo < 0) throw EABSException(20070, "Index error: invalid page number");
  return pageNo;
}

// The search key against one leaf entry: key (ties of truncated prefixes settled by the
// records), then the bias, then the record ID.
int32_t CompareWithEntry(const TABSBTreeKeyRef& keyRef, int32_t sessionID, const TABSBTreeSearchKey& key,
                         const uint8_t* entryKey, const uint8_t* entryRef) {
  TABSRecordID entryID;
  const TABSRecordID* entryIDRef = nullptr;
  // Only table indexes carry record IDs. Page maps pass none, so the record-ID tie break and the
  // full-key resolution of truncated ties are both skipped for them.
  if (keyRef.RefIsRecordID()) {
    entryID = TABSRecordID::Load(entryRef);
    entryIDRef = &entryID;
  }
  // key.Record lets a truncated tie use the caller's record buffer instead of reading the first
  // record. No TruncatedTie flag is needed, because this comparison resolves ties itself.
  const TABSKeyCompareContext context{sessionID, key.ColumnCount, key.Record, nullptr};
  const int32_t result = keyRef.CompareNodeKeys(key.Key, entryKey, key.RecordID, entryIDRef, context, true);
  if (result != 0) return result;
  // A non-zero bias makes the search key sort just below (-1) or just above (+1) every entry with
  // an equal key, whatever their record IDs.
  if (key.Bias != 0) return key.Bias;
  if (key.RecordID && entryIDRef) return CompareRecordIDs(*key.RecordID, entryID);
  return 0;
}

// Whether the entry satisfies "entry <condition> key", from the comparison of the key
// against the entry.
bool Satisfies(int32_t conditionType, int32_t keyAgainstEntry) {
  // keyAgainstEntry > 0 means the entry lies below the key. So condition 1 is equality, 2 is entry
  // < key, 3 is entry > key, 4 is entry <= key, and any other value is entry >= key.
  switch (conditionType) {
    case 1:
      return keyAgainstEntry == 0;
    case 2:
      return keyAgainstEntry > 0;
    case 3:
      return keyAgainstEntry < 0;
    case 4:
      return keyAgainstEntry >= 0;
    default:
      return keyAgainstEntry <= 0;
  }
}

// Key and reference of the leftmost (or rightmost) entry below a node, descending along
// the edge with a path of its own, so that a loop in the links is caught.
bool EdgeEntry(TABSBTreePage& start, bool first, uint8_t* key, uint8_t* reference) {
  TABSKeyPath guard;
  guard.Push(start.PageNo(), 0, start.EntryCount());
  int32_t childNo = start.ChildPageNo(first ? 0 : start.EntryCount() - 1);
  for (;;) {
    TABSBTreePage page(start.PageManager(), start.KeyRef(), start.SessionID(), childNo);
    const int32_t count = page.EntryCount();
    guard.Push(page.PageNo(), 0, count);
    if (!page.IsLeaf()) {
      childNo = page.ChildPageNo(first ? 0 : count - 1);
      continue;
    }
    // An empty leaf at the edge yields false, and callers then treat the subtree as having no
    // lower end.
    if (count == 0) return false;
    const int32_t entryNo = first ? 0 : count - 1;
    if (key) std::memcpy(key, page.EntryKey(entryNo), size_t(page.KeySize()));
    if (reference) std::memcpy(reference, page.EntryRef(entryNo), size_t(page.RefSize()));
    return true;
  }
}

bool LeafEdgeEntry(TABSBTreePage& page, bool first, uint8_t* key, uint8_t* reference) {
  const int32_t count = page.EntryCount();
  if (count == 0) return false;
  const int32_t entryNo = first ? 0 : count - 1;
  if (key) std::memcpy(key, page.EntryKey(entryNo), size_t(page.KeySize()));
  if (reference) std::memcpy(reference, page.EntryRef(entryNo), size_t(page.RefSize()));
  return true;
}

// Chains of one level must link the pages in the order the check meets them.
void CheckLevelChain(TABSBTreePage& page, int32_t level, TABSBTreeIntegrityState& state) {
  // A level at or beyond the path's capacity means the walk went deeper than any tree can, which
  // is reported as a loop.
  if (level >= TABSKeyPath::kMaxLevels) Circular(page.PageNo(), 0);
  // Only level 0 may carry the root flag.
  if (page.IsRoot() != (level == 0)) Corrupt(page.PageNo(), 0);
  const int32_t last = state.LastPageNo[size_t(level)];
  // For example, when leaves 7 and then 9 are met on one level, leaf 9 must have prev 7 (else
  // 20033) and leaf 7 must have had next 9 (else 20034).
  if (page.PrevPageNo() != last) LinkViolation(20033, page.PageNo(), 0);
  if (last != -1 && state.LastNextPageNo[size_t(level)] != page.PageNo()) LinkViolation(20034, last, 0);
  state.LastPageNo[size_t(level)] = page.PageNo();
  state.LastNextPageNo[size_t(level)] = page.NextPageNo();
}

}  // namespace

int32_t BTreeBoundaryBias(bool first, int32_t conditionType, bool& fromEdge) {
  fromEdge = false;
  // Each case gives the bias that puts the search position at the wanted end. For example,
  // condition 1 uses -1 for the first entry, landing on the first equal entry, and +1 for the
  // last. Condition 2 (entry < key) with first starts from the tree's left edge; with last, bias
  // -1 lands on the first entry >= key, and the step back gives the last entry < key. Condition 4
  // with last, bias +1, lands behind all equal entries.
  switch (conditionType) {
    case 1:
      return first ? -1 : 1;
    case 2:
      fromEdge = first;
      return -1;
    case 3:
      fromEdge = !first;
      return 1;
    case 4:
      fromEdge = first;
      return 1;
    case 5:
      fromEdge = !first;
      return -1;
    default:
      // Any other condition fails here with 20078, before any page is searched.
      throw EABSException(20078, "Index error: invalid params");
  }
}

// ---------------------------------------------------------------------------------------
// TABSBTreePage

TABSBTreePage::TABSBTreePage(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                             int32_t pageNo)
    : TABSPageController(pageManager.GetPage(sessionID, CheckedPageNo(pageNo), kABSPageTypeTableIndex)),
      FPin(Page()),
      FPageManager(pageManager),
      FKeyRef(keyRef),
      FSessionID(sessionID),
      FData(PageData()) {
  // Every page fetched through this constructor is checked before use.
  Validate();
}

TABSBTreePage::TABSBTreePage(TNewPage, TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                             bool isLeaf)
    : TABSPageController(pageManager.AddNewPage(sessionID, kABSPageTypeTableIndex)),
      FPin(Page()),
      FPageManager(pageManager),
      FKeyRef(keyRef),
      FSessionID(sessionID),
      FData(PageData()) {
  // A new page gets its header written here, so it skips Validate.
  InitHeader(false, isLeaf);
}

TABSBTreePage TABSBTreePage::AddNew(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                                    bool isLeaf) {
  return TABSBTreePage(TNewPage{}, pageManager, keyRef, sessionID, isLeaf);
}

void TABSBTreePage::Validate() const {
  const int32_t available = Page().BufferSize() - Page().PageHeaderSize();
  if (available < kHeaderSize) Corrupt(PageNo(), -1);
  // Bytes 0 and 1 hold the root and leaf flags and must be 0 or 1. Byte 11 and the 16-bit value at
  // 16 must be zero, and the 16-bit value at 12 must equal this key description's key size, as
  // InitHeader writes it.
  if (FData[0] > 1 || FData[1] > 1 || FData[11] != 0 || le::LoadU16(FData + 16) != 0 ||
      le::LoadU16(FData + 12) != KeySize()) {
    Corrupt(PageNo(), -1);
  }
  const int32_t count = EntryCount();
  if (count * EntrySize() + kHeaderSize > available) Corrupt(PageNo(), count);
  // Leaves may be empty, but a node without entries has no child to descend to.
  if (!IsLeaf() && count == 0) Corrupt(PageNo(), 0);
}

void TABSBTreePage::InitHeader(bool isRoot, bool isLeaf) {
  std::memset(FData, 0, kHeaderSize);
  SetIsRoot(isRoot);
  SetIsLeaf(isLeaf);
  SetPrevPageNo(-1);
  SetNextPageNo(-1);
  // Byte 10 is set only for a page that is both root and leaf.
  FData[10] = isRoot && isLeaf ? 1 : 0;
  le::StoreU16(FData + 12, uint16_t(KeySize()));
  SetEntryCount(0);
  MarkDirty();
}

int32_t TABSBTreePage::ChildPageNo(int32_t entryNo) const {
  if (IsLeaf()) throw EABSException(20020, "Internal index error");
  const int32_t childNo = le::LoadI32(EntryRef(entryNo));
  // A child number equal to the page's own number would make the descent loop on one page.
  if (childNo < 0 || childNo == PageNo()) Corrupt(PageNo(), entryNo);
  return childNo;
}

void TABSBTreePage::EnsureRoom() {
  // Room for one more entry. When it is missing, the buffer is enlarged beyond its usual size and
  // Rebind runs before FData is used again, so an insert always succeeds and Overflows then
  // decides whether to split.
  const int32_t needed = kHeaderSize + (EntryCount() + 1) * EntrySize();
  if (needed <= Page().BufferSize() - Page().PageHeaderSize()) return;
  EnlargeBuffer(Page().PageHeaderSize() + needed);
  Rebind();
}

void TABSBTreePage::InsertAt(int32_t entryNo, const uint8_t* key, const uint8_t* reference) {
  EnsureRoom();
  const int32_t count = EntryCount();
  const int32_t entrySize = EntrySize();
  // For example, with count 3 and entryNo 1, entries 1..2 move to 2..3; slot 3 lies in the room
  // EnsureRoom just made.
  std::memmove(Entry(entryNo + 1), Entry(entryNo), size_t((count - entryNo) * entrySize));
  std::memcpy(EntryKey(entryNo), key, size_t(KeySize()));
  std::memcpy(EntryRef(entryNo), reference, size_t(RefSize()));
  SetEntryCount(count + 1);
  MarkDirty();
}

void TABSBTreePage::RemoveAt(int32_t entryNo) {
  const int32_t count = EntryCount();
  // Removing from an empty page fails with 20025.
  if (count == 0) throw EABSException(20025, "Index error: page is empty");
  const int32_t entrySize = EntrySize();
  std::memmove(Entry(entryNo), Entry(entryNo + 1), size_t((count - entryNo - 1) * entrySize));
  // The vacated last slot is zeroed, so nothing stale lies behind the count.
  std::memset(Entry(count - 1), 0, size_t(entrySize));
  SetEntryCount(count - 1);
  MarkDirty();
}

void TABSBTreePage::AddEntries(const TABSBTreePage& source, bool inFront) {
  if (source.IsLeaf() != IsLeaf()) Corrupt(source.PageNo(), 0);
  const int32_t count = EntryCount();
  const int32_t moved = source.EntryCount();
  // This never enlarges the buffer: Rebalance calls it only after FitsWith passed or with an empty
  // source, and anything else fails with 20024.
  if (kHeaderSize + (count + moved) * EntrySize() > Page().BufferSize() - Page().PageHeaderSize()) {
    throw EABSException(20024, "Internal index error");
  }
  if (inFront) {
    // In front: the existing entries shift right by the number moved, then the source entries fill
    // the gap at the start.
    std::memmove(Entry(moved), Entry(0), size_t(count * EntrySize()));
    std::memcpy(Entry(0), source.Entry(0), size_t(moved * EntrySize()));
  } else {
    std::memcpy(Entry(count), source.Entry(0), size_t(moved * EntrySize()));
  }
  SetEntryCount(count + moved);
  MarkDirty();
}

void TABSBTreePage::MoveUpperHalf(TABSBTreePage& target, int32_t keep, uint8_t* separator) {
  const int32_t count = EntryCount();
  const int32_t entrySize = EntrySize();
  const int32_t moved = count - keep;
  std::memcpy(target.Entry(0), Entry(keep), size_t(moved * entrySize));
  target.SetEntryCount(moved);
  // The separator handed to the parent is the first key of the moved half. In a node that key is
  // then zeroed, because a node's leftmost entry has no key: its bound lives in the parent.
  std::memcpy(separator, target.EntryKey(0), size_t(KeySize()));
  if (!target.IsLeaf()) std::memset(target.EntryKey(0), 0, size_t(KeySize()));
  // Clear what moved out, up to the end of the (possibly enlarged) buffer.
  const int32_t used = kHeaderSize + keep * entrySize;
  // Cleared up to the buffer's real end, which may lie past the normal page size after EnsureRoom.
  std::memset(FData + used, 0, size_t(Page().BufferSize() - Page().PageHeaderSize() - used));
  SetEntryCount(keep);
  MarkDirty();
  target.MarkDirty();
}

void TABSBTreePage::SplitRoot() {
  const bool leaf = IsLeaf();
  const int32_t count = EntryCount();
  // For example, 7 entries keep 3 on the left and move 4 to the right; the separator is the key of
  // old entry 3.
  const int32_t keep = count / 2;
  // The root's content moves to two new pages and the root itself becomes their parent, which is
  // why the root page number never changes.
  TABSBTreePage left = AddNew(FPageManager, FKeyRef, FSessionID, leaf);
  TABSBTreePage right = AddNew(FPageManager, FKeyRef, FSessionID, leaf);
  std::memcpy(left.Entry(0), Entry(0), size_t(keep * EntrySize()));
  left.SetEntryCount(keep);
  TABSKeyBuffer separator(KeySize());
  MoveUpperHalf(right, keep, separator.Data());
  left.SetNextPageNo(right.PageNo());
  right.SetPrevPageNo(left.PageNo());

  // The root is rewritten as a node: entry 0 has the zero key and points left, entry 1 has the
  // separator and points right.
  InitHeader(true, false);
  uint8_t childRef[kChildRefSize];
  TABSKeyBuffer zeroKey(KeySize());
  le::StoreI32(childRef, left.PageNo());
  std::memcpy(EntryKey(0), zeroKey.Data(), size_t(KeySize()));
  std::memcpy(EntryRef(0), childRef, kChildRefSize);
  le::StoreI32(childRef, right.PageNo());
  std::memcpy(EntryKey(1), separator.Data(), size_t(KeySize()));
  std::memcpy(EntryRef(1), childRef, kChildRefSize);
  SetEntryCount(2);
  const int32_t used = kHeaderSize + 2 * EntrySize();
  std::memset(FData + used, 0, size_t(Page().BufferSize() - Page().PageHeaderSize() - used));
  MarkDirty();
  left.MarkDirty();
  right.MarkDirty();
}

void TABSBTreePage::SplitPage(TABSBTreeSplit& split) {
  // The lower half stays here and the upper half goes to a new page chained in right after this
  // one. The separator and new page number travel up through split, so the parent can insert them
  // behind its entry for this page.
  const int32_t keep = EntryCount() / 2;
  TABSBTreePage right = AddNew(FPageManager, FKeyRef, FSessionID, IsLeaf());
  MoveUpperHalf(right, keep, split.Key.Data());
  const int32_t oldNext = NextPageNo();
  right.SetPrevPageNo(PageNo());
  right.SetNextPageNo(oldNext);
  // The old neighbour's back link must point to the new page, or stepping backwards would skip it.
  if (oldNext != -1) {
    TABSBTreePage next(FPageManager, FKeyRef, FSessionID, oldNext);
    next.SetPrevPageNo(right.PageNo());
    next.MarkDirty();
  }
  SetNextPageNo(right.PageNo());
  MarkDirty();
  split.Split = true;
  split.NewPageNo = right.PageNo();
}

// The root copies in its only child's entries and keeps its own page number. The buffer is
// enlarged first when the child's entries need more room than the root's buffer has.
void TABSBTreePage::TakeOver(const TABSBTreePage& child) {
  const int32_t count = child.EntryCount();
  const int32_t bytes = count * child.EntrySize();
  if (kHeaderSize + bytes > Page().BufferSize() - Page().PageHeaderSize()) {
    EnlargeBuffer(Page().PageHeaderSize() + kHeaderSize + bytes);
    Rebind();
  }
  // InitHeader clears the level links, since the root has no neighbours.
  InitHeader(true, child.IsLeaf());
  FData[10] = 0;
  std::memcpy(Entry(0), child.Entry(0), size_t(bytes));
  SetEntryCount(count);
  const int32_t used = kHeaderSize + bytes;
  std::memset(FData + used, 0, size_t(Page().BufferSize() - Page().PageHeaderSize() - used));
  MarkDirty();
}

// Joins this page's two neighbours to each other. It touches only the links and leaves the page
// itself unchanged.
void TABSBTreePage::Unlink() {
  const int32_t prev = PrevPageNo();
  const int32_t next = NextPageNo();
  if (prev != -1) {
    TABSBTreePage page(FPageManager, FKeyRef, FSessionID, prev);
    page.SetNextPageNo(next);
    page.MarkDirty();
  }
  if (next != -1) {
    TABSBTreePage page(FPageManager, FKeyRef, FSessionID, next);
    page.SetPrevPageNo(prev);
    page.MarkDirty();
  }
}

// Only marks the number free; this page object and its pin stay until it goes out of scope.
void TABSBTreePage::Free() { FPageManager.MarkPageFree(FSessionID, PageNo()); }

bool TABSBTreePage::MoveNext(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                             TABSKeyPath& path) {
  return Step(pageManager, keyRef, sessionID, path, true);
}

bool TABSBTreePage::MovePrior(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                              TABSKeyPath& path) {
  return Step(pageManager, keyRef, sessionID, path, false);
}

bool TABSBTreePage::Step(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                         TABSKeyPath& path, bool forward) {
  // An empty path cannot step: 20068 forward, 20069 backward.
  if (path.IsEmpty()) throw EABSException(forward ? 20068 : 20069, "Index error: invalid position");
  const int32_t leafLevel = path.LevelCount() - 1;
  // Every round moves the path strictly on in entry order, whose numbers are bounded
  // per level, so stepping over empty leaves ends.
  for (;;) {
    int32_t level = leafLevel;
    // Finds the deepest level that can still move. For example, with the leaf on its last entry
    // and its parent on entry 2 of 4, level becomes the parent's. The parent goes to entry 3, and
    // the leaf level then moves to the next page.
    while (level >= 0 &&
           (forward ? path.Level(level).EntryNo >= path.Level(level).EntryCount - 1 : path.Level(level).EntryNo <= 0)) {
      --level;
    }
    // Every level stands at its edge, so this is the end (or start) of the tree.
    if (level < 0) return false;
    path.Level(level).EntryNo += forward ? 1 : -1;
    // Below the level that moved, each level goes to its neighbour page, which must be
    // the page the parent's entry names.
    for (int32_t k = level + 1; k <= leafLevel; ++k) {
      const TABSKeyPathLevel& parentLevel = path.Level(k - 1);
      int32_t expected;
      {
        TABSBTreePage parent(pageManager, keyRef, sessionID, parentLevel.PageNo);
        // The parent's entry must exist before its child link can be read.
        if (parentLevel.EntryNo >= parent.EntryCount()) Corrupt(parent.PageNo(), parentLevel.EntryNo);
        expected = parent.ChildPageNo(parentLevel.EntryNo);
      }
      int32_t neighbour;
      {
        TABSBTreePage current(pageManager, keyRef, sessionID, path.Level(k).PageNo);
        neighbour = forward ? current.NextPageNo() : current.PrevPageNo();
      }
      // The parent still has an entry to go to, but the level chain ends: 20070 forward, 20071
      // backward.
      if (neighbour == -1) throw EABSException(forward ? 20070 : 20071, "Index error: invalid page number");
      // The neighbour page reached by the level link must be the very page the parent names.
      if (neighbour != expected) LinkViolation(forward ? 20034 : 20033, parentLevel.PageNo, parentLevel.EntryNo);
      if (path.Contains(neighbour, k)) Circular(parentLevel.PageNo, parentLevel.EntryNo);
      TABSBTreePage page(pageManager, keyRef, sessionID, neighbour);
      if (page.IsLeaf() != (k == leafLevel)) Corrupt(neighbour, 0);
      const int32_t count = page.EntryCount();
      // A new page is entered at its first entry going forward and at its last going backward. For
      // an empty page the number is -1, which the next round moves past at once.
      path.Level(k) = {neighbour, forward ? 0 : count - 1, count};
    }
    // An empty leaf is not a position, so the step goes on past it.
    if (path.Leaf().EntryCount > 0) return true;
  }
}

// ---------------------------------------------------------------------------------------
// Leaf controller

int32_t TABSBTreeLeafController::CompareEntryRecord(int32_t, int32_t entryNo, const TABSRecordID& recordID,
                                                    const uint8_t*) {
  // Only the record ID decides here; the key argument is not used.
  return CompareRecordIDs(recordID, FPage.EntryRecordID(entryNo));
}

int32_t TABSBTreeLeafController::CompareEntry(int32_t sessionID, int32_t entryNo, const TABSBTreeSearchKey& key) {
  return CompareWithEntry(FPage.KeyRef(), sessionID, key, FPage.EntryKey(entryNo), FPage.EntryRef(entryNo));
}

int32_t TABSBTreeLeafController::Search(int32_t sessionID, const TABSBTreeSearchKey& key, bool& hit) {
  const int32_t count = FPage.EntryCount();
  int32_t low = 0;
  int32_t high = count;
  bool lowIsEqual = false;
  // This finds the first entry the key does not sort after. For example, with keys 10,20,20,30 and
  // key 20, the result is 1 and a hit. With bias +1 every 20 answers +1, so the result is 3 and no
  // hit.
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t result = CompareEntry(sessionID, middle, key);
    if (result > 0) {
      low = middle + 1;
    } else {
      high = middle;
      lowIsEqual = result == 0;
    }
  }
  // `low` ends where `high` was last moved, so lowIsEqual is that entry's answer.
  hit = low < count && lowIsEqual && key.Bias == 0;
  // Biased keys never hit, since they sort strictly between entries.
  return low;
}

void TABSBTreeLeafController::InsertEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path,
                                          const uint8_t* reference, TABSBTreeSplit& split) {
  bool hit = false;
  const int32_t entryNo = Search(sessionID, key, hit);
  // The count pushed is the count after the insert, whose position the entry is about to take.
  path.Push(FPage.PageNo(), entryNo, FPage.EntryCount() + 1);
  FPage.InsertAt(entryNo, key.Key, reference);
  // An overflowing root splits in place; any other page splits and reports upwards through split.
  if (!FPage.Overflows()) return;
  if (FPage.IsRoot()) {
    FPage.SplitRoot();
  } else {
    FPage.SplitPage(split);
  }
}

bool TABSBTreeLeafController::DeleteEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) {
  bool hit = false;
  const int32_t entryNo = Search(sessionID, key, hit);
  // Even on a miss the path names where the key would stand.
  path.Push(FPage.PageNo(), entryNo, FPage.EntryCount());
  if (!hit) return false;
  FPage.RemoveAt(entryNo);
  return true;
}

void TABSBTreeLeafController::FreePages(int32_t, bool keepRoot, TABSKeyPath&) {
  // Emptying keeps the root; dropping frees it too.
  if (!(FPage.IsRoot() && keepRoot)) FPage.Free();
}

void TABSBTreeLeafController::CheckIntegrity(int32_t sessionID, TABSKeyPath& path, TABSBTreeIntegrityState& state) {
  const int32_t level = path.LevelCount();
  const int32_t count = FPage.EntryCount();
  path.Push(FPage.PageNo(), 0, count);
  // The first leaf met fixes the leaf depth, and every other leaf must lie at that same depth.
  if (state.LeafLevel == -1) state.LeafLevel = level;
  if (state.LeafLevel != level) Corrupt(FPage.PageNo(), 0);
  CheckLevelChain(FPage, level, state);
  const TABSBTreeKeyRef& keyRef = FPage.KeyRef();
  const TABSKeyCompareContext context{sessionID, -1, nullptr, nullptr};
  for (int32_t i = 1; i < count; ++i) {
    // Tied prefixes of a truncated column are settled by the records, as inserting did:
    // the columns after such a tie say nothing about the order on their own.
    const TABSRecordID previous = keyRef.RefIsRecordID() ? FPage.EntryRecordID(i - 1) : TABSRecordID();
    const TABSRecordID current = keyRef.RefIsRecordID() ? FPage.EntryRecordID(i) : TABSRecordID();
    // Record IDs are passed only for table indexes, and only they resolve truncated ties through
    // the records.
    const int32_t result = keyRef.CompareNodeKeys(FPage.EntryKey(i - 1), FPage.EntryKey(i), &previous, &current,
                                                  context, keyRef.RefIsRecordID());
    if (result > 0) Violation(20028, FPage.PageNo(), i);
    if (result == 0) {
      // In a page map, an equal key is a duplicate page number.
      if (!keyRef.RefIsRecordID()) Violation(20028, FPage.PageNo(), i);
      // Without truncated columns, equal keys must have strictly rising record IDs. With truncated
      // columns, the record-ID order of equal keys is not checked here.
      if (!keyRef.HasTruncatedColumns() && CompareRecordIDs(FPage.EntryRecordID(i - 1), FPage.EntryRecordID(i)) >= 0) {
        Violation(20028, FPage.PageNo(), i);
      }
    }
  }
  // The path goes back to its length on entry, so the parent's loop can reuse it.
  path.Truncate(level);
}

bool TABSBTreeLeafController::FindEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) {
  bool hit = false;
  const int32_t entryNo = Search(sessionID, key, hit);
  path.Push(FPage.PageNo(), entryNo, FPage.EntryCount());
  return hit;
}

bool TABSBTreeLeafController::FindFirst(int32_t sessionID, TABSKeyPath& path) {
  const int32_t count = FPage.EntryCount();
  path.Push(FPage.PageNo(), 0, count);
  if (count > 0) return true;
  if (FPage.IsRoot()) return false;
  return TABSBTreePage::MoveNext(FPage.PageManager(), FPage.KeyRef(), sessionID, path);
}

bool TABSBTreeLeafController::FindLast(int32_t sessionID, TABSKeyPath& path) {
  const int32_t count = FPage.EntryCount();
  path.Push(FPage.PageNo(), count - 1, count);
  if (count > 0) return true;
  if (FPage.IsRoot()) return false;
  return TABSBTreePage::MovePrior(FPage.PageManager(), FPage.KeyRef(), sessionID, path);
}

bool TABSBTreeLeafController::FindBoundary(int32_t sessionID, bool first, TABSKeyPath& path, int32_t conditionType,
                                           const TABSBTreeSearchKey& key) {
  bool fromEdge = false;
  const int32_t bias = BTreeBoundaryBias(first, conditionType, fromEdge);
  TABSPageManager& pageManager = FPage.PageManager();
  const TABSBTreeKeyRef& keyRef = FPage.KeyRef();
  bool found;
  if (fromEdge) {
    // The node controllers descended along the edge, so this leaf's first or last entry is the
    // tree's. It is still tested against the condition below.
    found = first ? FindFirst(sessionID, path) : FindLast(sessionID, path);
  } else {
    TABSBTreeSearchKey biased = key;
    biased.Bias = bias;
    // Clearing the record ID makes only the key and the bias decide the position.
    biased.RecordID = nullptr;
    bool hit = false;
    const int32_t count = FPage.EntryCount();
    const int32_t entryNo = Search(sessionID, biased, hit);
    path.Push(FPage.PageNo(), entryNo, count);
    if (first) {
      // For first, the search position is the wanted entry. Past this leaf's end, the wanted entry
      // is the next leaf's first.
      found = entryNo < count;
      if (!found) {
        // Set to the last entry (-1 in an empty leaf) so that MoveNext goes to the next leaf.
        path.Leaf().EntryNo = count - 1;
        found = TABSBTreePage::MoveNext(pageManager, keyRef, sessionID, path);
      }
    } else if (entryNo > 0) {
      // For last, the entry just before the search position is the last one below the biased key.
      path.Leaf().EntryNo = entryNo - 1;
      found = true;
    } else {
      path.Leaf().EntryNo = 0;
      found = TABSBTreePage::MovePrior(pageManager, keyRef, sessionID, path);
    }
    // For conditions 2 to 5 the biased position alone satisfies the condition. For condition 1 it
    // is only the first entry >= key (or the last <= key), so it still has to equal the key.
    if (found && conditionType != 1) return true;
  }
  if (!found) return false;
  // The entry reached may lie in a neighbouring leaf.
  const TABSKeyPathLevel& leaf = path.Leaf();
  // A step may have moved the path into a neighbouring leaf, which is fetched and checked before
  // its entry is compared. The plain key compares in true key order, with no bias and no record
  // ID.
  TABSBTreeSearchKey plain = key;
  plain.Bias = 0;
  plain.RecordID = nullptr;
  if (leaf.PageNo == FPage.PageNo()) return Satisfies(conditionType, CompareEntry(sessionID, leaf.EntryNo, plain));
  TABSBTreePage page(pageManager, keyRef, sessionID, leaf.PageNo);
  if (!page.IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= page.EntryCount()) Corrupt(leaf.PageNo, leaf.EntryNo);
  return Satisfies(conditionType, page.Leaf().CompareEntry(sessionID, leaf.EntryNo, plain));
}

// Leaves answer the edge queries from their own entries, without descending.
bool TABSBTreeLeafController::GetFirstKey(int32_t, uint8_t* key) { return LeafEdgeEntry(FPage, true, key, nullptr); }
bool TABSBTreeLeafController::GetLastKey(int32_t, uint8_t* key) { return LeafEdgeEntry(FPage, false, key, nullptr); }
bool TABSBTreeLeafController::GetFirstEntry(int32_t, uint8_t* key, uint8_t* reference) {
  return LeafEdgeEntry(FPage, true, key, reference);
}
bool TABSBTreeLeafController::GetLastEntry(int32_t, uint8_t* key, uint8_t* reference) {
  return LeafEdgeEntry(FPage, false, key, reference);
}

// ---------------------------------------------------------------------------------------
// Node controller

int32_t TABSBTreeNodeController::CompareEntryRecord(int32_t sessionID, int32_t entryNo, const TABSRecordID& recordID,
                                                    const uint8_t* key) {
  // The record ID is placed against the child's first entry, the child's true lower end.
  TABSBTreeSearchKey search;
  search.Key = key;
  search.RecordID = &recordID;
  TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, FPage.ChildPageNo(entryNo));
  TABSKeyBuffer firstKey(FPage.KeySize());
  uint8_t firstRef[8] = {};
  // A child without entries has no lower end, so the search goes to its left.
  if (!child.Controller().GetFirstEntry(sessionID, firstKey.Data(), firstRef)) return -1;
  return CompareWithEntry(FPage.KeyRef(), sessionID, search, firstKey.Data(), firstRef);
}

int32_t TABSBTreeNodeController::CompareSeparator(int32_t sessionID, int32_t entryNo, const TABSBTreeSearchKey& key) {
  const TABSBTreeKeyRef& keyRef = FPage.KeyRef();
  bool truncatedTie = false;
  // The tie flag is passed only when the index has truncated columns, since only they can tie on a
  // prefix.
  const TABSKeyCompareContext context{sessionID, key.ColumnCount, key.Record,
                                      keyRef.HasTruncatedColumns() ? &truncatedTie : nullptr};
  const int32_t result =
      keyRef.CompareNodeKeys(key.Key, FPage.EntryKey(entryNo), key.RecordID, nullptr, context, false);
  // The separator alone decides when no truncated tie arose and either the keys differ, a bias is
  // set or there is no record ID to place.
  if (!truncatedTie) {
    if (result != 0) return result;
    if (key.Bias != 0) return key.Bias;
    if (!key.RecordID) return 0;
  }
  // The separator cannot tell: the child's first entry, its true lower end, decides.
  TABSBTreePage child(FPage.PageManager(), keyRef, sessionID, FPage.ChildPageNo(entryNo));
  TABSKeyBuffer firstKey(FPage.KeySize());
  uint8_t firstRef[8] = {};
  // An empty child cannot hold the key, so the search goes to its left.
  if (!child.Controller().GetFirstEntry(sessionID, firstKey.Data(), firstRef)) return -1;
  return CompareWithEntry(keyRef, sessionID, key, firstKey.Data(), firstRef);
}

int32_t TABSBTreeNodeController::FindChild(int32_t sessionID, const TABSBTreeSearchKey& key) {
  // Entry 0 has no key, so the search covers separators 1 to count-1 and keeps the last one the
  // key does not sort below. For example, with separators 10,20,30 at entries 1..3, key 25 gives
  // child 2 and key 5 gives child 0.
  int32_t low = 1;
  int32_t high = FPage.EntryCount();
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (CompareSeparator(sessionID, middle, key) >= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low - 1;
}

int32_t TABSBTreeNodeController::Descend(TABSKeyPath& path, int32_t entryNo) {
  path.Push(FPage.PageNo(), entryNo, FPage.EntryCount());
  const int32_t childNo = FPage.ChildPageNo(entryNo);
  // A child already on the path above would start a loop, which fails with 20032.
  if (path.Contains(childNo, path.LevelCount())) Circular(FPage.PageNo(), entryNo);
  return childNo;
}

void TABSBTreeNodeController::InsertEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path,
                                          const uint8_t* reference, TABSBTreeSplit& split) {
  const int32_t entryNo = FindChild(sessionID, key);
  const int32_t childNo = Descend(path, entryNo);
  // The child reports its own split here; the caller's split is used only if this page splits in
  // turn.
  TABSBTreeSplit childSplit(FPage.KeySize());
  {
    // The child's page object goes out of scope before this page takes the separator.
    TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, childNo);
    child.Controller().InsertEntry(sessionID, key, path, reference, childSplit);
  }
  if (!childSplit.Split) return;
  uint8_t childRef[TABSBTreePage::kChildRefSize];
  le::StoreI32(childRef, childSplit.NewPageNo);
  // The new page's entry goes right after the child that split, keyed by the separator.
  FPage.InsertAt(entryNo + 1, childSplit.Key.Data(), childRef);
  // The added separator may overflow this page too, and the split then climbs one level further.
  if (!FPage.Overflows()) return;
  if (FPage.IsRoot()) {
    FPage.SplitRoot();
  } else {
    FPage.SplitPage(split);
  }
}

bool TABSBTreeNodeController::DeleteEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) {
  const int32_t entryNo = FindChild(sessionID, key);
  const int32_t childNo = Descend(path, entryNo);
  {
    TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, childNo);
    // On a miss nothing changed, so there is nothing to rebalance and the root is not collapsed.
    if (!child.Controller().DeleteEntry(sessionID, key, path)) return false;
    // An empty or underfull child is merged with a sibling under this same page.
    if (child.EntryCount() == 0 || child.Underflows()) Rebalance(sessionID, entryNo, child);
  }
  // Runs after every successful delete below the root, so a root left with one child or none
  // shrinks at once.
  if (FPage.IsRoot()) CollapseRoot(sessionID);
  return true;
}

void TABSBTreeNodeController::Rebalance(int32_t sessionID, int32_t entryNo, TABSBTreePage& child) {
  TABSPageManager& pageManager = FPage.PageManager();
  const TABSBTreeKeyRef& keyRef = FPage.KeyRef();
  const int32_t keySize = FPage.KeySize();
  const bool empty = child.EntryCount() == 0;
  // The left sibling is tried first. An empty child always merges, and a non-empty one merges only
  // when both fit in one page.
  if (entryNo > 0) {
    TABSBTreePage left(pageManager, keyRef, sessionID, FPage.ChildPageNo(entryNo - 1));
    if (left.IsLeaf() != child.IsLeaf()) Corrupt(FPage.PageNo(), entryNo - 1);
    if (empty || left.FitsWith(child)) {
      const int32_t appendedAt = left.EntryCount();
      left.AddEntries(child, false);
      // A node's leftmost entry has no key; behind the left page's entries it needs its
      // subtree's lower bound, which is this page's separator for the child.
      if (!child.IsLeaf() && !empty) std::memcpy(left.EntryKey(appendedAt), FPage.EntryKey(entryNo), size_t(keySize));
      // The left page inherits the child's next link, and that page's back link is pointed at the
      // left page.
      const int32_t next = child.NextPageNo();
      left.SetNextPageNo(next);
      left.MarkDirty();
      if (next != -1) {
        TABSBTreePage nextPage(pageManager, keyRef, sessionID, next);
        nextPage.SetPrevPageNo(left.PageNo());
        nextPage.MarkDirty();
      }
      child.Free();
      // The child's entry and separator leave this page together.
      FPage.RemoveAt(entryNo);
      return;
    }
  }
  // Then the right sibling, when the child is not the last entry.
  if (entryNo + 1 < FPage.EntryCount()) {
    TABSBTreePage right(pageManager, keyRef, sessionID, FPage.ChildPageNo(entryNo + 1));
    if (right.IsLeaf() != child.IsLeaf()) Corrupt(FPage.PageNo(), entryNo + 1);
    if (empty || child.FitsWith(right)) {
      // The right page's entry 0 has the zero key. Once the child's entries go in front of it,
      // that entry needs its real lower bound, the separator at entryNo+1.
      if (!right.IsLeaf() && !empty) std::memcpy(right.EntryKey(0), FPage.EntryKey(entryNo + 1), size_t(keySize));
      right.AddEntries(child, true);
      const int32_t prev = child.PrevPageNo();
      right.SetPrevPageNo(prev);
      right.MarkDirty();
      if (prev != -1) {
        TABSBTreePage prevPage(pageManager, keyRef, sessionID, prev);
        prevPage.SetNextPageNo(right.PageNo());
        prevPage.MarkDirty();
      }
      child.Free();
      // The right page now starts where the child started: its separator takes the
      // child's (the zero key when the child was the leftmost).
      std::memcpy(FPage.EntryKey(entryNo + 1), FPage.EntryKey(entryNo), size_t(keySize));
      FPage.RemoveAt(entryNo);
      return;
    }
  }
  // A non-empty child with no sibling it fits with stays as it is.
  if (empty) {
    // An empty only child: drop it; this page may then be empty in turn.
    child.Unlink();
    child.Free();
    FPage.RemoveAt(entryNo);
  }
}

void TABSBTreeNodeController::CollapseRoot(int32_t sessionID) {
  // Bounded by the path's level count. With no child left, the root becomes an empty leaf. With
  // one child, the root takes that child's entries and frees it, then looks again, since that
  // child may itself have had a single child.
  for (int32_t round = 0; round < TABSKeyPath::kMaxLevels && !FPage.IsLeaf(); ++round) {
    const int32_t count = FPage.EntryCount();
    if (count == 0) {
      FPage.InitHeader(true, true);
      return;
    }
    // Two or more children: the root stays a node.
    if (count > 1) return;
    TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, FPage.ChildPageNo(0));
    FPage.TakeOver(child);
    child.Free();
  }
}

void TABSBTreeNodeController::FreePages(int32_t sessionID, bool keepRoot, TABSKeyPath& path) {
  const int32_t level = path.LevelCount();
  const int32_t count = FPage.EntryCount();
  path.Push(FPage.PageNo(), 0, count);
  bool leafChildren;
  {
    // All children of one node lie on one level, so the first child tells whether they are leaves.
    TABSBTreePage firstChild(FPage.PageManager(), FPage.KeyRef(), sessionID, FPage.ChildPageNo(0));
    leafChildren = firstChild.IsLeaf();
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t childNo = FPage.ChildPageNo(i);
    // A child already on the path would be freed twice, or without end, so it fails with 20032.
    if (path.Contains(childNo, level + 1)) Circular(FPage.PageNo(), i);
    if (leafChildren) {
      // Leaves hold no links downwards: their numbers are freed without reading them.
      FPage.PageManager().MarkPageFree(sessionID, childNo);
      continue;
    }
    // The entry number is kept current so that deeper Contains checks see the whole path.
    path.Level(level).EntryNo = i;
    TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, childNo);
    child.Controller().FreePages(sessionID, false, path);
  }
  path.Truncate(level);
  // The children are freed before the node itself; the root survives only when emptying.
  if (!(FPage.IsRoot() && keepRoot)) FPage.Free();
}

void TABSBTreeNodeController::CheckIntegrity(int32_t sessionID, TABSKeyPath& path, TABSBTreeIntegrityState& state) {
  const int32_t level = path.LevelCount();
  const int32_t count = FPage.EntryCount();
  const int32_t pageNo = FPage.PageNo();
  path.Push(pageNo, 0, count);
  CheckLevelChain(FPage, level, state);
  const TABSBTreeKeyRef& keyRef = FPage.KeyRef();
  // Separators carry no record: an order that rests on tied prefixes of a truncated
  // column is open here, and only an order decided without such a tie is checked.
  bool truncatedTie = false;
  const TABSKeyCompareContext context{sessionID, -1, nullptr, &truncatedTie};
  // The comparison returns false when its result rests on a tied truncated prefix, and such orders
  // are left unchecked.
  auto compare = [&](const uint8_t* key1, const uint8_t* key2, int32_t& result) {
    truncatedTie = false;
    result = keyRef.CompareNodeKeys(key1, key2, nullptr, nullptr, context, false);
    return !truncatedTie;
  };
  const int32_t keySize = FPage.KeySize();
  TABSKeyBuffer lastKey(keySize);
  TABSKeyBuffer firstKey(keySize);
  uint8_t lastRef[8] = {};
  uint8_t firstRef[8] = {};
  bool hasLast = false;
  // Links that lead back up and separators out of order first: they make everything
  // below meaningless.
  for (int32_t i = 0; i < count; ++i) {
    // Loops and separator order are checked before any child is read. Entry 0 has no key, so
    // separator order starts at entry 2.
    if (path.Contains(FPage.ChildPageNo(i), level + 1)) Circular(pageNo, i);
    int32_t order = 0;
    if (i >= 2 && compare(FPage.EntryKey(i - 1), FPage.EntryKey(i), order) && order > 0) Violation(20029, pageNo, i);
  }
  for (int32_t i = 0; i < count; ++i) {
    TABSBTreePage child(FPage.PageManager(), keyRef, sessionID, FPage.ChildPageNo(i));
    // A child's level links must name its siblings under this page, in the same order.
    if (i > 0 && child.PrevPageNo() != FPage.ChildPageNo(i - 1)) LinkViolation(20033, pageNo, i);
    if (i + 1 < count && child.NextPageNo() != FPage.ChildPageNo(i + 1)) LinkViolation(20034, pageNo, i);
    const bool hasFirst = child.Controller().GetFirstEntry(sessionID, firstKey.Data(), firstRef);
    if (i >= 1) {
      const uint8_t* separator = FPage.EntryKey(i);
      int32_t firstOrder = 1;
      // The child's first key may not lie below its separator (20031). Without a first entry,
      // firstOrder stays 1 and the record-ID check below is skipped.
      if (hasFirst && compare(firstKey.Data(), separator, firstOrder) && firstOrder < 0) Violation(20031, pageNo, i);
      if (hasLast) {
        int32_t lastOrder = 0;
        // The previous child's last key may not lie above this separator (20030).
        if (compare(lastKey.Data(), separator, lastOrder) && lastOrder > 0) Violation(20030, pageNo, i);
        // Equal keys on both sides of the separator must go on in record ID order.
        if (lastOrder == 0 && firstOrder == 0 && keyRef.RefIsRecordID() && !keyRef.HasTruncatedColumns() &&
            CompareRecordIDs(TABSRecordID::Load(firstRef), TABSRecordID::Load(lastRef)) <= 0) {
          // With equal keys on both sides of the separator, the record IDs must rise from the left
          // child to the right one (20194).
          Violation(20194, pageNo, i);
        }
      }
    }
    path.Level(level).EntryNo = i;
    child.Controller().CheckIntegrity(sessionID, path, state);
    // The last entry is kept for the next separator; an empty child leaves hasLast false.
    hasLast = child.Controller().GetLastEntry(sessionID, lastKey.Data(), lastRef);
  }
  path.Truncate(level);
}

bool TABSBTreeNodeController::FindEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) {
  const int32_t childNo = Descend(path, FindChild(sessionID, key));
  TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, childNo);
  return child.Controller().FindEntry(sessionID, key, path);
}

bool TABSBTreeNodeController::FindFirst(int32_t sessionID, TABSKeyPath& path) {
  // The leftmost child holds the first entry; an empty edge leaf is skipped by the leaf's step.
  const int32_t childNo = Descend(path, 0);
  TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, childNo);
  return child.Controller().FindFirst(sessionID, path);
}

bool TABSBTreeNodeController::FindLast(int32_t sessionID, TABSKeyPath& path) {
  const int32_t childNo = Descend(path, FPage.EntryCount() - 1);
  TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, childNo);
  return child.Controller().FindLast(sessionID, path);
}

bool TABSBTreeNodeController::FindBoundary(int32_t sessionID, bool first, TABSKeyPath& path, int32_t conditionType,
                                           const TABSBTreeSearchKey& key) {
  bool fromEdge = false;
  const int32_t bias = BTreeBoundaryBias(first, conditionType, fromEdge);
  int32_t entryNo;
  if (fromEdge) {
    // From the edge: the leftmost or rightmost child, matching the leaf's edge search.
    entryNo = first ? 0 : FPage.EntryCount() - 1;
  } else {
    TABSBTreeSearchKey biased = key;
    biased.Bias = bias;
    // The same biased key as the leaf uses, so node and leaf agree on where the boundary lies.
    biased.RecordID = nullptr;
    entryNo = FindChild(sessionID, biased);
  }
  const int32_t childNo = Descend(path, entryNo);
  TABSBTreePage child(FPage.PageManager(), FPage.KeyRef(), sessionID, childNo);
  return child.Controller().FindBoundary(sessionID, first, path, conditionType, key);
}

// Nodes answer the edge queries by descending along their leftmost or rightmost links.
bool TABSBTreeNodeController::GetFirstKey(int32_t, uint8_t* key) { return EdgeEntry(FPage, true, key, nullptr); }
bool TABSBTreeNodeController::GetLastKey(int32_t, uint8_t* key) { return EdgeEntry(FPage, false, key, nullptr); }
bool TABSBTreeNodeController::GetFirstEntry(int32_t, uint8_t* key, uint8_t* reference) {
  return EdgeEntry(FPage, true, key, reference);
}
bool TABSBTreeNodeController::GetLastEntry(int32_t, uint8_t* key, uint8_t* reference) {
  return EdgeEntry(FPage, false, key, reference);
}
