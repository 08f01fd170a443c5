// The page engine of every B-tree of the database: one B-tree page (page type 12) with
// its 18-byte header and fixed-size entries, and the leaf and node controllers that do
// the work on it. A node controller finds the child to descend into, fetches it and
// calls the same operation there, pushing one key path level per page it passes; a leaf
// controller does the entry work. The key description (TABSBTreeKeyRef) says how big
// keys and references are and how keys compare; TABSBTree drives the operations from the
// root, and the table indexes and page maps build on that.
//
// Page layout (little-endian, from the start of the page's data area):
//   0 IsRoot (1) | 1 IsLeaf (1) | 2 PrevPageNo (4) | 6 NextPageNo (4) | 10 init flag (1)
//   | 11 extra-reference flag (1, always 0) | 12 KeySize (2) | 14 EntryCount (2)
//   | 16 extra header (2, always 0) | 18 entries: KeySize key bytes, then the reference
//   (leaf: the key description's RefSize bytes; node: the child's 4-byte page number).
// The key of node entry 0 is all zero and never compared.
//
// Every page is checked when it is fetched (flags, key size, entry count against the
// buffer) and every child and neighbour link before it is followed, so that a damaged
// page is reported as a corrupt index (20028, 20032..20034, 20070, 20071) instead of
// being read past its end or followed in a circle. A TABSBTreePage holds its pin and
// releases it when it goes out of scope, also on failure.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/btree/ABSBTreeKeyRef.h"
#include "engine/storage/btree/ABSKeyPath.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/table/ABSRecordID.h"

class TABSBTreePage;

// A key buffer that lives on the stack for ordinary key sizes: searches and splits need
// one per call and must not allocate for it.
class TABSKeyBuffer {
 public:
  explicit TABSKeyBuffer(int32_t size) {
    if (size > int32_t(sizeof FInline)) {
      FHeap.resize(size_t(size));
      FData = FHeap.data();
    }
    std::memset(FData, 0, size_t(size > 0 ? size : 0));
  }
  TABSKeyBuffer(const TABSKeyBuffer&) = delete;
  TABSKeyBuffer& operator=(const TABSKeyBuffer&) = delete;
  uint8_t* Data() noexcept { return FData; }

 private:
  uint8_t FInline[256];
  std::vector<uint8_t> FHeap;
  uint8_t* FData = FInline;
};

// What a search looks for: a stored-form key, optionally the record it was built from
// (its full values settle ties of truncated columns), optionally a record ID (ties of
// equal keys), the number of leading columns compared, and a bias: 0 looks for an equal
// entry, -1 places the key before all entries with an equal key, +1 after them.
struct TABSBTreeSearchKey {
  const uint8_t* Key = nullptr;
  const uint8_t* Record = nullptr;
  const TABSRecordID* RecordID = nullptr;
  int32_t ColumnCount = -1;
  int32_t Bias = 0;
};

// Reported by an insert into a page below the root that had to split: the new right
// page and its first key, which the parent inserts as a separator.
struct TABSBTreeSplit {
  explicit TABSBTreeSplit(int32_t keySize) : Key(keySize) {}
  bool Split = false;
  int32_t NewPageNo = -1;
  TABSKeyBuffer Key;
};

// Carried through an integrity check: the page last seen on each level (the level
// chains must link them in order) and the depth of the leaves.
struct TABSBTreeIntegrityState {
  TABSBTreeIntegrityState() {
    LastPageNo.fill(-1);
    LastNextPageNo.fill(-1);
  }
  std::array<int32_t, TABSKeyPath::kMaxLevels> LastPageNo;
  std::array<int32_t, TABSKeyPath::kMaxLevels> LastNextPageNo;
  int32_t LeafLevel = -1;
};

class TABSBTreePageController {
 public:
  explicit TABSBTreePageController(TABSBTreePage& page) : FPage(page) {}
  virtual ~TABSBTreePageController() = default;
  TABSBTreePageController(const TABSBTreePageController&) = delete;
  TABSBTreePageController& operator=(const TABSBTreePageController&) = delete;

  // Leaf: the entry's record ID against recordID; node: key and then recordID against
  // the first entry of child entryNo.
  virtual int32_t CompareEntryRecord(int32_t sessionID, int32_t entryNo, const TABSRecordID& recordID,
                                     const uint8_t* key) = 0;
  // Inserts key and reference. A page below the root that overflows splits and reports
  // it in `split`; the root splits in place and keeps its page number.
  virtual void InsertEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path,
                           const uint8_t* reference, TABSBTreeSplit& split) = 0;
  // Deletes the entry with this key (and record ID, when the key carries one); false
  // when there is none. Underflowing children merge with a sibling, the root collapses.
  virtual bool DeleteEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) = 0;
  // Frees this page and every page below it; the root stays when keepRoot is set.
  virtual void FreePages(int32_t sessionID, bool keepRoot, TABSKeyPath& path) = 0;
  virtual void CheckIntegrity(int32_t sessionID, TABSKeyPath& path, TABSBTreeIntegrityState& state) = 0;
  // The entry equal to the key (and its record ID, when given).
  virtual bool FindEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) = 0;
  virtual bool FindFirst(int32_t sessionID, TABSKeyPath& path) = 0;
  virtual bool FindLast(int32_t sessionID, TABSKeyPath& path) = 0;
  // The first (or last) entry whose key satisfies the condition type (1 equal, 2 less,
  // 3 greater, 4 less or equal, 5 greater or equal) against the key.
  virtual bool FindBoundary(int32_t sessionID, bool first, TABSKeyPath& path, int32_t conditionType,
                            const TABSBTreeSearchKey& key) = 0;
  // Key (and reference) of the leftmost or rightmost entry below this page; false when
  // the subtree holds no entry.
  virtual bool GetFirstKey(int32_t sessionID, uint8_t* key) = 0;
  virtual bool GetLastKey(int32_t sessionID, uint8_t* key) = 0;
  virtual bool GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) = 0;
  virtual bool GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) = 0;

 protected:
  TABSBTreePage& FPage;
};

class TABSBTreeLeafController final : public TABSBTreePageController {
 public:
  using TABSBTreePageController::TABSBTreePageController;

  int32_t CompareEntryRecord(int32_t sessionID, int32_t entryNo, const TABSRecordID& recordID,
                             const uint8_t* key) override;
  void InsertEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path, const uint8_t* reference,
                   TABSBTreeSplit& split) override;
  bool DeleteEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) override;
  void FreePages(int32_t sessionID, bool keepRoot, TABSKeyPath& path) override;
  void CheckIntegrity(int32_t sessionID, TABSKeyPath& path, TABSBTreeIntegrityState& state) override;
  bool FindEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) override;
  bool FindFirst(int32_t sessionID, TABSKeyPath& path) override;
  bool FindLast(int32_t sessionID, TABSKeyPath& path) override;
  bool FindBoundary(int32_t sessionID, bool first, TABSKeyPath& path, int32_t conditionType,
                    const TABSBTreeSearchKey& key) override;
  bool GetFirstKey(int32_t sessionID, uint8_t* key) override;
  bool GetLastKey(int32_t sessionID, uint8_t* key) override;
  bool GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;
  bool GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;

  // The search key against entry i: key (with exact resolution), then bias, then
  // record ID.
  int32_t CompareEntry(int32_t sessionID, int32_t entryNo, const TABSBTreeSearchKey& key);
  // The first position whose entry is not less than the key; `hit` when it is equal.
  int32_t Search(int32_t sessionID, const TABSBTreeSearchKey& key, bool& hit);
};

class TABSBTreeNodeController final : public TABSBTreePageController {
 public:
  using TABSBTreePageController::TABSBTreePageController;

  int32_t CompareEntryRecord(int32_t sessionID, int32_t entryNo, const TABSRecordID& recordID,
                             const uint8_t* key) override;
  void InsertEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path, const uint8_t* reference,
                   TABSBTreeSplit& split) override;
  bool DeleteEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) override;
  void FreePages(int32_t sessionID, bool keepRoot, TABSKeyPath& path) override;
  void CheckIntegrity(int32_t sessionID, TABSKeyPath& path, TABSBTreeIntegrityState& state) override;
  bool FindEntry(int32_t sessionID, const TABSBTreeSearchKey& key, TABSKeyPath& path) override;
  bool FindFirst(int32_t sessionID, TABSKeyPath& path) override;
  bool FindLast(int32_t sessionID, TABSKeyPath& path) override;
  bool FindBoundary(int32_t sessionID, bool first, TABSKeyPath& path, int32_t conditionType,
                    const TABSBTreeSearchKey& key) override;
  bool GetFirstKey(int32_t sessionID, uint8_t* key) override;
  bool GetLastKey(int32_t sessionID, uint8_t* key) override;
  bool GetFirstEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;
  bool GetLastEntry(int32_t sessionID, uint8_t* key, uint8_t* reference) override;

  // The search key against separator i (1..EntryCount-1): the stored keys, and where
  // they tie and the tie matters, the first entry of child i.
  int32_t CompareSeparator(int32_t sessionID, int32_t entryNo, const TABSBTreeSearchKey& key);
  // The child to descend into: the last entry whose separator is not greater than the
  // key, or entry 0.
  int32_t FindChild(int32_t sessionID, const TABSBTreeSearchKey& key);

 private:
  // Pushes this page with entry `entryNo` on the path and hands back the child.
  int32_t Descend(TABSKeyPath& path, int32_t entryNo);
  // Merges an underflowing or empty child with a sibling under this page, or drops an
  // empty only child.
  void Rebalance(int32_t sessionID, int32_t entryNo, TABSBTreePage& child);
  // A root node left with a single child takes over that child's content.
  void CollapseRoot(int32_t sessionID);
};

class TABSBTreePage : public TABSPageController {
 public:
  static constexpr int32_t kHeaderSize = 18;
  static constexpr int32_t kChildRefSize = 4;

  // Fetches and pins an existing page of the tree and checks its header: 20028 when it
  // is not a sound page of this key description.
  TABSBTreePage(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID, int32_t pageNo);
  // Allocates, pins and sets up a new empty page (not a root).
  static TABSBTreePage AddNew(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                              bool isLeaf);
  TABSBTreePage(const TABSBTreePage&) = delete;
  TABSBTreePage& operator=(const TABSBTreePage&) = delete;

  TABSBTreePageController& Controller() { return IsLeaf() ? static_cast<TABSBTreePageController&>(FLeaf) : FNode; }
  TABSBTreeLeafController& Leaf() { return FLeaf; }
  TABSBTreeNodeController& Node() { return FNode; }
  TABSPageManager& PageManager() const { return FPageManager; }
  const TABSBTreeKeyRef& KeyRef() const { return FKeyRef; }
  int32_t SessionID() const { return FSessionID; }

  // Header.
  uint8_t* Data() const { return FData; }
  bool IsRoot() const { return FData[0] != 0; }
  bool IsLeaf() const { return FData[1] != 0; }
  int32_t PrevPageNo() const { return le::LoadI32(FData + 2); }
  int32_t NextPageNo() const { return le::LoadI32(FData + 6); }
  int32_t EntryCount() const { return le::LoadU16(FData + 14); }
  void SetIsRoot(bool value) { FData[0] = value ? 1 : 0; }
  void SetIsLeaf(bool value) { FData[1] = value ? 1 : 0; }
  void SetPrevPageNo(int32_t value) { le::StoreI32(FData + 2, value); }
  void SetNextPageNo(int32_t value) { le::StoreI32(FData + 6, value); }
  void SetEntryCount(int32_t value) { le::StoreU16(FData + 14, uint16_t(value)); }
  // Writes a fresh header without entries; the init flag marks an empty root leaf.
  void InitHeader(bool isRoot, bool isLeaf);

  // Entries.
  int32_t KeySize() const { return FKeyRef.NodeKeySize(); }
  int32_t RefSize() const { return IsLeaf() ? FKeyRef.RefSize() : kChildRefSize; }
  int32_t EntrySize() const { return KeySize() + RefSize(); }
  uint8_t* Entry(int32_t entryNo) const { return FData + kHeaderSize + entryNo * EntrySize(); }
  uint8_t* EntryKey(int32_t entryNo) const { return Entry(entryNo); }
  uint8_t* EntryRef(int32_t entryNo) const { return Entry(entryNo) + KeySize(); }
  TABSRecordID EntryRecordID(int32_t entryNo) const { return TABSRecordID::Load(EntryRef(entryNo)); }
  // The child page of node entry i, checked: 20028 for a number that cannot be a page
  // of this tree.
  int32_t ChildPageNo(int32_t entryNo) const;

  // Capacity tests on the page's data size.
  int32_t Capacity() const { return PageDataSize(); }
  bool HasRoom() const { return (EntryCount() + 1) * EntrySize() + kHeaderSize <= Capacity(); }
  bool Overflows() const { return EntryCount() * EntrySize() + kHeaderSize > Capacity(); }
  bool Underflows() const { return EntryCount() * EntrySize() < (Capacity() - kHeaderSize) / 2; }
  bool FitsWith(const TABSBTreePage& other) const {
    return (EntryCount() + other.EntryCount()) * EntrySize() + kHeaderSize < Capacity();
  }

  // Inserts one entry at entryNo; a full page's buffer grows by one entry first, so
  // that the entry fits until the page is split.
  void InsertAt(int32_t entryNo, const uint8_t* key, const uint8_t* reference);
  // Removes entry entryNo; 20025 on an empty page.
  void RemoveAt(int32_t entryNo);
  // Adds the entries of another page of the same kind behind this page's entries, or in
  // front of them.
  void AddEntries(const TABSBTreePage& source, bool inFront);
  // Keeps entries [0, keep) and moves the rest into `target`, an empty page of the same
  // kind; a node's moved first entry loses its key to `separator`, a leaf's first key is
  // copied there.
  void MoveUpperHalf(TABSBTreePage& target, int32_t keep, uint8_t* separator);
  // Splits the overflowing root in place: two new children, the root becomes a node.
  void SplitRoot();
  // Splits an overflowing page below the root; the new right page and its first key go
  // into `split` for the parent.
  void SplitPage(TABSBTreeSplit& split);
  // Copies another page's header and entries into this one (root collapse).
  void TakeOver(const TABSBTreePage& child);
  // Takes the page out of its level's chain (neighbours link past it).
  void Unlink();
  // Hands the page number back through the page manager.
  void Free();
  void MarkDirty() { SetDirty(true); }

  // Key path navigation over the tree the path was taken in. Next/Prior step to the
  // neighbouring entry (false at the end), checking every neighbour link against the
  // parent's child link; 20068 / 20069 for an empty path, 20070 / 20071 for a missing
  // neighbour.
  static bool MoveNext(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                       TABSKeyPath& path);
  static bool MovePrior(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID,
                        TABSKeyPath& path);

 private:
  struct TNewPage {};
  TABSBTreePage(TNewPage, TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID, bool isLeaf);
  static bool Step(TABSPageManager& pageManager, const TABSBTreeKeyRef& keyRef, int32_t sessionID, TABSKeyPath& path,
                   bool forward);
  // Refreshes the data pointer after the buffer moved.
  void Rebind() { FData = PageData(); }
  void Validate() const;
  void EnsureRoom();

  TABSPinnedPage FPin;
  TABSPageManager& FPageManager;
  const TABSBTreeKeyRef& FKeyRef;
  int32_t FSessionID;
  uint8_t* FData = nullptr;
  TABSBTreeLeafController FLeaf{*this};
  TABSBTreeNodeController FNode{*this};
};

// Condition types that search from one end of the tree (first entry for less, last
// entry for greater) rather than from the key.
int32_t BTreeBoundaryBias(bool first, int32_t conditionType, bool& fromEdge);
