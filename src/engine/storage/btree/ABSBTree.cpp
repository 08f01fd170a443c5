// The root-level driver of a B-tree: every operation fetches the root page with the
// caller's session and hands the work to its controller; pages are pinned only for the
// duration of one call.
#include "engine/storage/btree/ABSBTree.h"

#include <algorithm>

#include "engine/types/ABSExcept.h"

// Every operation that starts at the root goes through here, so a tree whose root was dropped or
// never created fails with 20119 before any page is fetched.
int32_t TABSBTree::Root() const {
  if (FRootPageNo < 0) throw EABSException(20119, "Invalid page number");
  return FRootPageNo;
}

int32_t TABSBTree::CreateRoot(int32_t sessionID) {
  // The widest entry this tree can hold is a node key plus the larger of the leaf reference and
  // the child reference. For example, a 20-byte key with references of 6 and 4 bytes gives 26, so
  // 78 bytes plus the page header must fit in the page data.
  const int32_t largest = FKeyRef.NodeKeySize() + std::max<int32_t>(FKeyRef.RefSize(), TABSBTreePage::kChildRefSize);
  if (TABSBTreePage::kHeaderSize + 3 * largest > FPageManager.PageDataSize()) {
    throw EABSException(20024, "Internal index error");
  }
  TABSBTreePage root = TABSBTreePage::AddNew(FPageManager, FKeyRef, sessionID, true);
  // AddNew writes a non-root header, so the page is set up again here as the root and a leaf.
  root.InitHeader(true, true);
  FRootPageNo = root.PageNo();
  return FRootPageNo;
}

void TABSBTree::Drop(int32_t sessionID) {
  // Unlike Empty, a tree without a root is simply left alone here.
  if (FRootPageNo < 0) return;
  {
    TABSBTreePage root(FPageManager, FKeyRef, sessionID, FRootPageNo);
    TABSKeyPath path;
    // With keepRoot false the root is freed too. The inner scope drops the root page object before
    // the tree forgets its number.
    root.Controller().FreePages(sessionID, false, path);
  }
  FRootPageNo = -1;
}

void TABSBTree::Empty(int32_t sessionID) {
  TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
  TABSKeyPath path;
  // keepRoot true frees every child page but keeps the root. The header is then rewritten and
  // every byte behind it zeroed, so no old entry survives in the root.
  root.Controller().FreePages(sessionID, true, path);
  root.InitHeader(true, true);
  std::memset(root.Data() + TABSBTreePage::kHeaderSize, 0, size_t(root.Capacity() - TABSBTreePage::kHeaderSize));
}

void TABSBTree::Insert(int32_t sessionID, const TABSBTreeSearchKey& key, const uint8_t* reference) {
  TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
  TABSKeyPath path;
  // A root split happens in place through SplitRoot, so anything this split buffer receives has no
  // parent to go to and is dropped.
  TABSBTreeSplit split(FKeyRef.NodeKeySize());
  root.Controller().InsertEntry(sessionID, key, path, reference, split);
}

bool TABSBTree::Delete(int32_t sessionID, const TABSBTreeSearchKey& key) {
  TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
  TABSKeyPath path;
  return root.Controller().DeleteEntry(sessionID, key, path);
}

bool TABSBTree::Find(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) {
  // Cleared so that the controllers push levels starting from the root at level 0.
  path.Clear();
  TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
  return root.Controller().FindEntry(sessionID, key, path);
}

bool TABSBTree::FindFirst(int32_t sessionID, TABSKeyPath& path) {
  path.Clear();
  TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
  return root.Controller().FindFirst(sessionID, path);
}

bool TABSBTree::FindLast(int32_t sessionID, TABSKeyPath& path) {
  path.Clear();
  TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
  return root.Controller().FindLast(sessionID, path);
}

bool TABSBTree::FindBoundary(int32_t sessionID, bool first, int32_t conditionType, const TABSBTreeSearchKey& key,
                             TABSKeyPath& path) {
  path.Clear();
  TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
  return root.Controller().FindBoundary(sessionID, first, path, conditionType, key);
}

bool TABSBTree::Next(int32_t sessionID, TABSKeyPath& path) {
  return TABSBTreePage::MoveNext(FPageManager, FKeyRef, sessionID, path);
}

bool TABSBTree::Prior(int32_t sessionID, TABSKeyPath& path) {
  return TABSBTreePage::MovePrior(FPageManager, FKeyRef, sessionID, path);
}

bool TABSBTree::NextLeaf(int32_t sessionID, TABSKeyPath& path) {
  if (path.IsEmpty()) throw EABSException(20068, "Index error: invalid position");
  // Putting the path on the last entry of its leaf (0 for an empty leaf) makes Next cross into the
  // following leaf. For example, a leaf of 5 entries gets EntryNo 4.
  path.Leaf().EntryNo = std::max(path.Leaf().EntryCount - 1, 0);
  return Next(sessionID, path);
}

bool TABSBTree::PriorLeaf(int32_t sessionID, TABSKeyPath& path) {
  if (path.IsEmpty()) throw EABSException(20069, "Index error: invalid position");
  // From entry 0, Prior can only move into the previous leaf, landing on its last entry.
  path.Leaf().EntryNo = 0;
  return Prior(sessionID, path);
}

void TABSBTree::ReadEntry(int32_t sessionID, const TABSKeyPath& path, uint8_t* key, uint8_t* reference,
                          int32_t errorCode) const {
  TABSBTreeLeafHold hold;
  ReadEntry(sessionID, path, key, reference, errorCode, hold);
}

void TABSBTree::ReadEntry(int32_t sessionID, const TABSKeyPath& path, uint8_t* key, uint8_t* reference,
                          int32_t errorCode, TABSBTreeLeafHold& hold) const {
  if (path.IsEmpty()) throw EABSException(errorCode, "Index error: invalid position");
  const TABSKeyPathLevel& leaf = path.Leaf();
  // The held page is reused only while it is the path's leaf. It is reset before the new fetch, so
  // the old pin is released before the next one is taken.
  if (!hold.Page || hold.Page->PageNo() != leaf.PageNo) {
    hold.Page.reset();
    hold.Page.emplace(FPageManager, FKeyRef, sessionID, leaf.PageNo);
  }
  const TABSBTreePage& page = *hold.Page;
  // Checked on every read, because the path may have been taken before the leaf changed.
  if (!page.IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= page.EntryCount()) {
    throw EABSException(errorCode, "Index error: invalid position");
  }
  if (key) std::memcpy(key, page.EntryKey(leaf.EntryNo), size_t(page.KeySize()));
  if (reference) std::memcpy(reference, page.EntryRef(leaf.EntryNo), size_t(page.RefSize()));
}

void TABSBTree::WriteReference(int32_t sessionID, const TABSKeyPath& path, const uint8_t* reference,
                               int32_t errorCode) {
  if (path.IsEmpty()) throw EABSException(errorCode, "Index error: invalid position");
  const TABSKeyPathLevel& leaf = path.Leaf();
  TABSBTreePage page(FPageManager, FKeyRef, sessionID, leaf.PageNo);
  if (!page.IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= page.EntryCount()) {
    throw EABSException(errorCode, "Index error: invalid position");
  }
  std::memcpy(page.EntryRef(leaf.EntryNo), reference, size_t(page.RefSize()));
  // Without MarkDirty the rewritten reference would not reach storage.
  page.MarkDirty();
}

int64_t TABSBTree::RankOf(int32_t sessionID, const TABSKeyPath& path) {
  TABSKeyPath walk = path;
  // Works on a copy, so the caller's path stays put. For example, entry 2 of a leaf whose two
  // prior leaves hold 4 and 5 entries gives 3, then 3+4, then 3+4+5 = 12.
  int64_t rank = int64_t(walk.Leaf().EntryNo) + 1;
  while (PriorLeaf(sessionID, walk)) rank += walk.Leaf().EntryCount;
  return rank;
}

bool TABSBTree::SeekRank(int32_t sessionID, int64_t rank, TABSKeyPath& path) {
  if (!FindFirst(sessionID, path)) return false;
  rank = std::max<int64_t>(rank, 1);
  int64_t total = 0;
  for (;;) {
    TABSKeyPathLevel& leaf = path.Leaf();
    // For example, with leaves of 5 and 4 entries and rank 7: the first leaf fails (7 > 5) and
    // total becomes 5. The second leaf passes (7 <= 9) and gets EntryNo 7-5-1 = 1.
    if (rank <= total + leaf.EntryCount) {
      leaf.EntryNo = int32_t(rank - total - 1);
      return true;
    }
    total += leaf.EntryCount;
    // False when the rank lies beyond the last leaf.
    if (!NextLeaf(sessionID, path)) return false;
  }
}

void TABSBTree::CheckIntegrity(int32_t sessionID) {
  TABSBTreeIntegrityState state;
  {
    TABSBTreePage root(FPageManager, FKeyRef, sessionID, Root());
    // The root must stand alone on its level, with no neighbour on either side.
    if (!root.IsRoot() || root.PrevPageNo() != -1 || root.NextPageNo() != -1) {
      throw EABSException(20028, "Index integrity violated. PageNo=%d EntryNo=%d", {root.PageNo(), -1});
    }
    TABSKeyPath path;
    root.Controller().CheckIntegrity(sessionID, path, state);
  }
  // After the walk, the last page met on each level must end its chain; a next link left over
  // names a page the walk never reached.
  for (int32_t level = 0; level < TABSKeyPath::kMaxLevels; ++level) {
    if (state.LastPageNo[size_t(level)] != -1 && state.LastNextPageNo[size_t(level)] != -1) {
      throw EABSException(20034, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d",
                          {state.LastPageNo[size_t(level)], 0});
    }
  }
}
