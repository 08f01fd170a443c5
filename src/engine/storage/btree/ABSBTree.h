// One B-tree as a whole: its page manager, key description and root page, and the
// operations that start at the root — create, drop and empty the tree, insert, delete,
// exact and boundary searches, stepping along key paths, reading and rewriting the entry
// a path names, ranks of entries and the integrity check. The table indexes
// (TABSBTreeRecordIndex) and the page maps (TABSBTreePageIndex) are built on it; the
// page work itself is done by TABSBTreePage and its controllers.
//
// The root page number never changes while the tree exists: splits happen below the
// root or by turning the root into a node, and shrinking copies the last child into it.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/storage/btree/ABSBTreePage.h"

// The leaf page one scan reads its entries from, kept pinned between its steps, so that
// entry after entry of the same leaf costs no fetch and no page check. It must not live
// longer than the scan: a pin held past it keeps the session from committing.
struct TABSBTreeLeafHold {
  std::optional<TABSBTreePage> Page;
};

class TABSBTree {
 public:
  TABSBTree(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef) : FPageManager(pageManager), FKeyRef(keyRef) {}
  TABSBTree(const TABSBTree&) = delete;
  TABSBTree& operator=(const TABSBTree&) = delete;

  TABSPageManager& PageManager() const { return FPageManager; }
  const TABSBTreeKeyRef& KeyRef() const { return FKeyRef; }
  int32_t RootPageNo() const { return FRootPageNo; }
  void SetRootPageNo(int32_t pageNo) { FRootPageNo = pageNo; }
  bool HasRoot() const { return FRootPageNo >= 0; }

  // Allocates an empty root leaf and makes it the root. 20024 when a page cannot hold
  // three entries of this key description (a split needs that much).
  int32_t CreateRoot(int32_t sessionID);
  // Frees every page including the root; the tree has no root afterwards.
  void Drop(int32_t sessionID);
  // Frees every page but the root and sets the root up again as an empty leaf.
  void Empty(int32_t sessionID);

  void Insert(int32_t sessionID, const TABSBTreeSearchKey& key, const uint8_t* reference);
  // False when no entry has this key (and record ID, when the key carries one).
  bool Delete(int32_t sessionID, const TABSBTreeSearchKey& key);
  bool Find(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path);
  bool FindFirst(int32_t sessionID, TABSKeyPath& path);
  bool FindLast(int32_t sessionID, TABSKeyPath& path);
  bool FindBoundary(int32_t sessionID, bool first, int32_t conditionType, const TABSBTreeSearchKey& key,
                    TABSKeyPath& path);

  bool Next(int32_t sessionID, TABSKeyPath& path);
  bool Prior(int32_t sessionID, TABSKeyPath& path);
  // To the first entry of the next leaf, or the last entry of the prior one.
  bool NextLeaf(int32_t sessionID, TABSKeyPath& path);
  bool PriorLeaf(int32_t sessionID, TABSKeyPath& path);

  // Key and reference of the entry the path names (either may be null); `errorCode`
  // ("Index error: invalid position") when the path names none.
  void ReadEntry(int32_t sessionID, const TABSKeyPath& path, uint8_t* key, uint8_t* reference, int32_t errorCode) const;
  // The same through a leaf held by the caller's scan (taken anew when the path has moved
  // to another leaf).
  void ReadEntry(int32_t sessionID, const TABSKeyPath& path, uint8_t* key, uint8_t* reference, int32_t errorCode,
                 TABSBTreeLeafHold& hold) const;
  void WriteReference(int32_t sessionID, const TABSKeyPath& path, const uint8_t* reference, int32_t errorCode);

  // 1-based rank of the entry the path names: its entry number + 1 plus the entry counts
  // of every leaf to its left.
  int64_t RankOf(int32_t sessionID, const TABSKeyPath& path);
  // Positions the path on the entry of that rank (ranks below 1 count as 1); false past
  // the last entry or on an empty tree.
  bool SeekRank(int32_t sessionID, int64_t rank, TABSKeyPath& path);

  // Walks the whole tree: key order in leaves and against separators, level chains,
  // child links, equal leaf depth (20028..20034, 20194).
  void CheckIntegrity(int32_t sessionID);

 private:
  int32_t Root() const;

  TABSPageManager& FPageManager;
  const TABSBTreeKeyRef& FKeyRef;
  int32_t FRootPageNo = -1;
};
