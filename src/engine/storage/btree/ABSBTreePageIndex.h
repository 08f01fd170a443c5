// The page maps of record and BLOB storage: B-trees keyed by data page number whose
// leaf entries carry a 16-bit amount — the number of records on a record page
// (TABSBTreeRecordPageIndex) or the bytes used on a BLOB page (TABSBTreeBlobPageIndex).
// The storage asks them for a page with room before it allocates a new one, keeps the
// amounts current as records and BLOB data come and go, walks its data pages in page
// order and maps physical record numbers to (page, offset) and back. The owner keeps
// the root page number (SetRoot) and stores it with the table.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/storage/btree/ABSBTree.h"
#include "engine/storage/btree/ABSBTreeKeyRef.h"

class TABSBTreePageIndex {
 public:
  explicit TABSBTreePageIndex(TABSPageManager& pageManager, int32_t rootPageNo = -1);
  virtual ~TABSBTreePageIndex() = default;
  TABSBTreePageIndex(const TABSBTreePageIndex&) = delete;
  TABSBTreePageIndex& operator=(const TABSBTreePageIndex&) = delete;

  // Whether a page holding `value` takes `amount` more.
  virtual bool HasRoom(int32_t value, int32_t amount) const = 0;

  // Allocates an empty root leaf; its page number becomes the map's root.
  void CreateRoot(int32_t sessionID);
  // Frees every page; the map has no root afterwards.
  void DropTree(int32_t sessionID);
  // Frees every page but the root, which becomes an empty leaf again.
  void EmptyTree(int32_t sessionID);
  void SetRoot(int32_t pageNo) { FTree.SetRootPageNo(pageNo); }
  int32_t RootPageNo() const { return FTree.RootPageNo(); }

  // Key path navigation; without a root they fail with 20100.
  bool FindFirst(int32_t sessionID, TABSKeyPath& path);
  bool FindLast(int32_t sessionID, TABSKeyPath& path);
  bool FindNext(int32_t sessionID, TABSKeyPath& path);
  bool FindPrior(int32_t sessionID, TABSKeyPath& path);
  bool FindPage(int32_t sessionID, int32_t pageNo, TABSKeyPath& path);
  // The amount, the page number at a path, and rewriting the amount.
  int32_t GetValue(int32_t sessionID, const TABSKeyPath& path);
  void SetValue(int32_t sessionID, const TABSKeyPath& path, int32_t value);
  int32_t GetPageNo(int32_t sessionID, const TABSKeyPath& path);

  // A page that takes `amount` more: the entries of the last leaf are looked at from the
  // last one backwards, then those of the first leaf forwards; nothing else, so that the
  // look stays cheap however big the map is. False when none of them has room.
  bool FindPageWithRoom(int32_t sessionID, int32_t amount, int32_t& pageNo);
  // A page not yet in the map enters it with `amount`; one that is grows by it (20106
  // when it has no room for it).
  void AddAmount(int32_t sessionID, int32_t amount, int32_t pageNo);
  // Shrinks the page's amount; a page whose amount reaches 0 leaves the map. 20111 for
  // a page not in the map, 20112 for one whose amount is already 0.
  void SubtractAmount(int32_t sessionID, int32_t amount, int32_t pageNo);

  // The amount of a page in the map (20105 when it is not there), and setting it (20110
  // when it is not there; 0 takes the page out of the map, more than 65535 fails with
  // 20106).
  int32_t GetAmount(int32_t sessionID, int32_t pageNo);
  void SetAmount(int32_t sessionID, int32_t pageNo, int32_t value);

  void CheckIntegrity(int32_t sessionID);

 protected:
  // A page number as a search key.
  struct TPageKey {
    explicit TPageKey(int32_t pageNo);
    TPageKey(const TPageKey&) = delete;
    TPageKey& operator=(const TPageKey&) = delete;
    uint8_t Bytes[4];
    TABSBTreeSearchKey Search;
  };

  TABSBTree& Tree(int32_t noRootCode);
  // Visits (page number, amount) of every entry in page order until `visit` says stop.
  void ForEachEntry(int32_t sessionID, int32_t noRootCode, const std::function<bool(int32_t, int32_t)>& visit);

  TABSPageManager& FPageManager;
  TABSPageKeyRef FKeyRef;
  TABSBTree FTree;
};

class TABSBTreeRecordPageIndex : public TABSBTreePageIndex {
 public:
  TABSBTreeRecordPageIndex(TABSPageManager& pageManager, int32_t maxRecordsPerPage, int32_t rootPageNo = -1)
      : TABSBTreePageIndex(pageManager, rootPageNo), FMaxRecordsPerPage(maxRecordsPerPage) {}

  bool HasRoom(int32_t value, int32_t amount) const override { return value < FMaxRecordsPerPage; }

  // One record at a time.
  bool FindPageWithRoom(int32_t sessionID, int32_t& pageNo) {
    return TABSBTreePageIndex::FindPageWithRoom(sessionID, 1, pageNo);
  }
  void AddRecord(int32_t sessionID, int32_t pageNo) { AddAmount(sessionID, 1, pageNo); }
  void RemoveRecord(int32_t sessionID, int32_t pageNo) { SubtractAmount(sessionID, 1, pageNo); }

  // Data pages in page-number order; -1 when there is none.
  int32_t GetFirstPageNo(int32_t sessionID);
  int32_t GetLastPageNo(int32_t sessionID);
  int32_t GetNextPageNo(int32_t sessionID, int32_t pageNo);
  int32_t GetPriorPageNo(int32_t sessionID, int32_t pageNo);

  // Physical record number (0-based) to the page holding it and the offset among that
  // page's records: the first page at which the running sum of record counts exceeds
  // recNo. 20113 past the last record.
  void RecNoToPosition(int32_t sessionID, int64_t recNo, int32_t& pageNo, int32_t& offset);
  // The records of every page before pageNo plus offset; 20104 when the page is not in
  // the map.
  int64_t PositionToRecNo(int32_t sessionID, int32_t pageNo, int32_t offset);

 private:
  int32_t NeighbourPageNo(int32_t sessionID, int32_t pageNo, bool next);

  int32_t FMaxRecordsPerPage;
};

class TABSBTreeBlobPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;

  // Room is measured against the data size of a BLOB page.
  bool HasRoom(int32_t value, int32_t amount) const override {
    return value + amount < int32_t(FPageManager.PageDataSize()) - 2;
  }
};
