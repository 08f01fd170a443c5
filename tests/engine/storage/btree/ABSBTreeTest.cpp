// The B-tree as a whole: a seeded random run of tens of thousands of inserts and deletes
// against an ordered model (order, counts, record numbers, boundaries and the integrity
// check along the way, on pages with and without the page header, with integer keys
// and with truncated text keys); damaged pages that must give engine errors instead of
// crashes or endless walks; each violation the integrity check reports; key paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree/ABSBTree.h"
#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "engine/storage/support/IndexTestTable.h"
#include "platform/Locale.h"

namespace {

// Session number passed to every page manager and index call in this document; the randomized run
// commits it periodically.
constexpr int32_t kSession = 0;

// ---------------------------------------------------------------------------------------
// Randomized run against a model

struct RandomCase {
  // Becomes the suffix of the instantiated test name through the naming lambda in
  // INSTANTIATE_TEST_SUITE_P.
  const char* Name;
  // When set, the index is built on NAME and the model compares names with CompareAnsi; otherwise
  // it is built on CODE and compared as integers.
  bool TextKeys;
  // Total insert and delete steps; a check runs after every Operations / 12 of them, e.g. every
  // 3333 steps for 40000.
  int32_t Operations;
  // Passed to InMemoryPageManager; the cases use kABSPageHeaderSize or 0.
  uint16_t HeaderSize;
};

class RandomizedBTreeTest : public ::testing::TestWithParam<RandomCase> {
 protected:
  // Key values by record number; the model orders by key, then record ID.
  std::map<int32_t, int32_t> FCodes;
  std::map<int32_t, std::string> FNames;

  // Returns -1, 0 or 1 for the keys of two record numbers; the maps are never erased from, so a
  // deleted record still compares, but a number never inserted makes at() throw.
  int32_t CompareKeys(int32_t a, int32_t b) const {
    if (GetParam().TextKeys) {
      const std::string& x = FNames.at(a);
      const std::string& y = FNames.at(b);
      // Folds CompareAnsi's result constants into the same -1/0/1 convention as the integer
      // branch.
      const int result = platform::CompareAnsi(x.data(), int32_t(x.size()), y.data(), int32_t(y.size()), false);
      return result == platform::kCompareLess ? -1 : (result == platform::kCompareGreater ? 1 : 0);
    }
    const int32_t x = FCodes.at(a);
    const int32_t y = FCodes.at(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
};

// After each interval the index and the model must agree on scan order, ranks, lower-bound
// searches and integrity.
TEST_P(RandomizedBTreeTest, MatchesAnOrderedModel) {
  const RandomCase& param = GetParam();
  InMemoryPageManager manager(param.HeaderSize);
  IndexTestTable table;
  TABSBTreeRecordIndex index(manager, &table);
  const TABSIndexInfo info = param.TextKeys ? table.Index({{"NAME", false, false, 4}}) : table.Index({{"CODE"}});
  index.CreateIndex(kSession, &info, false);
  // Kept to check that emptying the tree leaves the root at its original page.
  const int32_t rootNo = index.RootPageNo();

  // Key first, then record number to split equal keys, so records 3 and 9 with code 42 order 3
  // before 9.
  auto less = [this](int32_t a, int32_t b) {
    const int32_t result = CompareKeys(a, b);
    return result != 0 ? result < 0 : a < b;
  };
  std::set<int32_t, decltype(less)> model(less);
  // Unordered list of live record numbers; a delete picks a random slot and swaps the last element
  // into it.
  std::vector<int32_t> live;
  // Fixed seed makes the sequence of operations and keys the same on every run.
  std::mt19937 random(20240611);
  // Overlapping prefixes give long shared leading characters, and five prefixes times 700 suffixes
  // make repeated names likely.
  const std::vector<std::string> prefixes = {"abc", "abcd", "abce", "b", "zzzz"};
  int32_t nextNumber = 0;
  // Deepest key path seen by FindBoundary, checked once the run ends.
  int32_t maxLevels = 0;

  auto check = [&] {
    std::vector<int32_t> expected(model.begin(), model.end());
    // Order and count through a full forward scan.
    ASSERT_EQ(ScanOrder(index, kSession, nullptr, nullptr, true), expected);
    TABSRecordID recordID;
    // Record numbers both ways.
    for (int32_t k = 0; k < 10 && !expected.empty(); ++k) {
      // Ranks are 1-based: for 5 entries rank falls in 1..5 and maps to expected[rank - 1].
      const int64_t rank = int64_t(random() % expected.size()) + 1;
      index.SetRecNo(kSession, recordID, rank);
      ASSERT_EQ(NumberOf(recordID), expected[size_t(rank - 1)]);
      // GetRecNo must invert SetRecNo, getting the rank back from the record ID and its record
      // bytes.
      ASSERT_EQ(index.GetRecNo(kSession, recordID, table.Get(recordID).data()), rank);
    }
    if (!expected.empty()) {
      // One past the last rank must raise an engine error instead of positioning.
      ExpectABSError(20075, [&] { index.SetRecNo(kSession, recordID, int64_t(expected.size()) + 1); });
    }
    // First entry not less than a random key.
    for (int32_t k = 0; k < 5 && !expected.empty(); ++k) {
      const int32_t probe = expected[size_t(random() % expected.size())];
      const auto key = table.Get(Rid(probe));
      TABSIndexScanCondition condition{ictGreaterOrEqual, key.data(), -1};
      TABSKeyPath path;
      ASSERT_TRUE(index.FindBoundary(kSession, true, condition, path));
      maxLevels = std::max(maxLevels, path.LevelCount());
      index.GetRecordIDAtPath(kSession, path, recordID);
      // Equal keys are ordered by record number in the model, so the first match is the
      // lowest-numbered record sharing the probe's key, and the index must return that one.
      const auto first =
          std::find_if(expected.begin(), expected.end(), [&](int32_t n) { return CompareKeys(n, probe) >= 0; });
      ASSERT_EQ(NumberOf(recordID), *first);
    }
    index.CheckIntegrity(kSession);
  };

  // With 12000 operations this is 1000, and the commit below then happens every 3000 operations.
  const int32_t checkEvery = param.Operations / 12;
  for (int32_t op = 1; op <= param.Operations; ++op) {
    // Below 20 live records every step inserts; after that about 58 of 100 steps insert, so the
    // tree grows over the run.
    const bool insert = live.size() < 20 || random() % 100 < 58;
    if (insert) {
      const int32_t n = nextNumber++;
      // Codes 0 to 2999 repeat often once thousands of records exist, giving many equal keys.
      const int32_t code = int32_t(random() % 3000);
      const std::string name = prefixes[random() % prefixes.size()] + std::to_string(random() % 700);
      FCodes[n] = code;
      FNames[n] = name;
      // The record is stored first because InsertKey is given the table's bytes for it.
      table.Put(Rid(n), table.Record(n, name, code));
      index.InsertKey({kSession, Rid(n), table.Get(Rid(n)).data(), nullptr});
      model.insert(n);
      live.push_back(n);
    } else {
      const size_t at = random() % live.size();
      const int32_t n = live[at];
      live[at] = live.back();
      live.pop_back();
      // The record bytes are read before table.Remove, since DeleteKey is given the key of the
      // entry being removed.
      index.DeleteKey({kSession, Rid(n), table.Get(Rid(n)).data(), nullptr});
      model.erase(n);
      table.Remove(Rid(n));
    }
    if (op % checkEvery == 0) {
      check();
      // ASSERT failures inside check only leave the lambda, so the loop stops here instead.
      if (HasFatalFailure()) return;
      // Commit now and then, so that pages move to the shared cache (and out of it).
      if (op % (checkEvery * 3) == 0) manager.CommitSession(kSession);
    }
  }
  // Makes sure splits reached at least three levels, so inner-node changes were exercised.
  EXPECT_GE(maxLevels, 3) << "the run should reach some depth";

  // Everything out again: one empty root leaf at the same page.
  for (int32_t n : live) index.DeleteKey({kSession, Rid(n), table.Get(Rid(n)).data(), nullptr});
  index.CheckIntegrity(kSession);
  EXPECT_EQ(index.RootPageNo(), rootNo);
  // Reads the root page directly to confirm it collapsed into a leaf with no entries.
  TABSBTreePage root(manager, index.KeyRef(), kSession, rootNo);
  EXPECT_TRUE(root.IsLeaf());
  EXPECT_EQ(root.EntryCount(), 0);
}

// Integer keys with and without page header, and text keys with header.
INSTANTIATE_TEST_SUITE_P(Runs, RandomizedBTreeTest,
                         ::testing::Values(RandomCase{"IntegerKeys", false, 40000, kABSPageHeaderSize},
                                           RandomCase{"IntegerKeysHeaderlessPages", false, 20000, 0},
                                           RandomCase{"TruncatedTextKeys", true, 12000, kABSPageHeaderSize}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------
// Damaged pages

class DamagedTreeTest : public ::testing::Test {
 public:
  // 400 records whose id equals their record number, so keys ascend with numbers 0..399 across
  // several leaves.
  void SetUp() override {
    const TABSIndexInfo info = FTable.Index({{"ID"}});
    FIndex.CreateIndex(kSession, &info, false);
    for (int32_t n = 0; n < 400; ++n) Insert(n, n);
    FIndex.CheckIntegrity(kSession);
  }

  // Record number and key id are separate; SetUp passes the same value for both.
  void Insert(int32_t n, int32_t id) {
    FTable.Put(Rid(n), FTable.Record(id, "x", 5));
    FIndex.InsertKey({kSession, Rid(n), FTable.Get(Rid(n)).data(), nullptr});
  }

  // Changes the bytes of a page's data area behind the tree's back.
  void Patch(int32_t pageNo, const std::function<void(uint8_t*)>& change) {
    // The pin is held until the end of Patch, after the page is marked dirty.
    TABSPinnedPage page(FManager.GetPage(kSession, pageNo, kABSAnyPageType));
    change(page->PageData());
    page->SetDirty(true);
  }

  // Reads the child page number of each entry, so it only makes sense on a non-leaf page.
  std::vector<int32_t> Children(int32_t pageNo) {
    TABSBTreePage page(FManager, FIndex.KeyRef(), kSession, pageNo);
    std::vector<int32_t> children;
    for (int32_t i = 0; i < page.EntryCount(); ++i) children.push_back(page.ChildPageNo(i));
    return children;
  }

  // The first node above the leaves and its leaves.
  int32_t LowestNode() {
    // Follows first children from the root until a child is a leaf; the root must not itself be a
    // leaf.
    int32_t pageNo = FIndex.RootPageNo();
    for (;;) {
      const int32_t child = Children(pageNo)[0];
      TABSBTreePage page(FManager, FIndex.KeyRef(), kSession, child);
      if (page.IsLeaf()) return pageNo;
      pageNo = child;
    }
  }

  std::vector<int32_t> ScanAll(bool forward) { return ScanOrder(FIndex, kSession, nullptr, nullptr, forward, 10000); }

  // Layout used by the patches: entries begin at offset 18 of the data area, a node entry is the
  // 5-byte key plus a 4-byte child page number, a leaf entry the key plus the 6 bytes of a record
  // ID.
  static constexpr int32_t kKeySize = 5;
  static constexpr int32_t kLeafEntry = kKeySize + 6;
  static constexpr int32_t kNodeEntry = kKeySize + 4;

  InMemoryPageManager FManager;
  IndexTestTable FTable;
  TABSBTreeRecordIndex FIndex{FManager, &FTable};
};

TEST_F(DamagedTreeTest, EntryCountBeyondThePage) {
  // Second leaf under the lowest node; its 16-bit value at offset 14 is overwritten with 60000.
  const int32_t leaf = Children(LowestNode())[1];
  Patch(leaf, [](uint8_t* data) { le::StoreU16(data + 14, 60000); });
  ExpectABSError(20028, [&] { ScanAll(true); });
  ExpectABSError(20028, [&] { FIndex.CheckIntegrity(kSession); });
}

TEST_F(DamagedTreeTest, SiblingLinkThatLoopsBack) {
  const std::vector<int32_t> leaves = Children(LowestNode());
  // Writes the first leaf's page number at offset 6 of the third leaf, so a forward walk from the
  // third leaf returns to the first.
  Patch(leaves[2], [&](uint8_t* data) { le::StoreI32(data + 6, leaves[0]); });
  ExpectABSError(20034, [&] { ScanAll(true); });
  ExpectABSError(20034, [&] { FIndex.CheckIntegrity(kSession); });
  // Offset 6 stays damaged; offset 2 now names the leaf itself, and the backward scan must report
  // a different code.
  Patch(leaves[2], [&](uint8_t* data) { le::StoreI32(data + 2, leaves[2]); });
  ExpectABSError(20033, [&] { ScanAll(false); });
}

TEST_F(DamagedTreeTest, MissingNeighbourLink) {
  const std::vector<int32_t> leaves = Children(LowestNode());
  // The check also compares the full message text of the error.
  Patch(leaves[1], [&](uint8_t* data) { le::StoreI32(data + 6, -1); });
  ExpectABSError(
      20070, [&] { ScanAll(true); }, "Index error: invalid page number - Native error: 20070");
}

TEST_F(DamagedTreeTest, ChildLinkBackToTheRoot) {
  const int32_t node = LowestNode();
  // A node below the root is needed so that pointing one of its children at the root makes a
  // cycle.
  ASSERT_NE(node, FIndex.RootPageNo()) << "three levels wanted";
  // Entry 1 begins at 18 + kNodeEntry; adding kKeySize reaches its child page number, replaced by
  // the root's.
  Patch(node, [&](uint8_t* data) { le::StoreI32(data + 18 + kNodeEntry + kKeySize, FIndex.RootPageNo()); });
  ExpectABSError(20032, [&] { FIndex.CheckIntegrity(kSession); });
  // A search that descends through that entry.
  const int32_t firstOfSecondLeaf = [&] {
    TABSBTreePage node0(FManager, FIndex.KeyRef(), kSession, node);
    // Key bytes of entry 1 are untouched by the patch, so its 32-bit id after the first key byte
    // can still be read.
    return le::LoadI32(node0.EntryKey(1) + 1);
  }();
  // In this fixture record number equals id, so this rank lookup descends through the damaged
  // entry.
  ExpectABSError(20032, [&] { FIndex.GetRecNo(kSession, Rid(firstOfSecondLeaf), nullptr); });
  // Equality search for the next id must also descend into entry 1 and hit the cycle.
  const auto key = FTable.Record(firstOfSecondLeaf + 1, "");
  TABSIndexScanCondition condition{ictEqual, key.data(), -1};
  TABSKeyPath path;
  ExpectABSError(20032, [&] { FIndex.FindBoundary(kSession, true, condition, path); });
}

TEST_F(DamagedTreeTest, ChildLinkOutOfRange) {
  // Offset 18 + kKeySize is the child page number of entry 0; -7 is written there.
  Patch(LowestNode(), [&](uint8_t* data) { le::StoreI32(data + 18 + kKeySize, -7); });
  ExpectABSError(20028, [&] { ScanAll(true); });
}

TEST_F(DamagedTreeTest, PageOfAnotherType) {
  const int32_t leaf = Children(LowestNode())[0];
  {
    // Pinned in an inner scope so the page is released before the scan fetches it.
    TABSPinnedPage page(FManager.GetPage(kSession, leaf, kABSAnyPageType));
    page->SetPageType(kABSPageTypeTableRecord);
    page->SetDirty(true);
  }
  ExpectABSError(20153, [&] { ScanAll(true); });
}

TEST_F(DamagedTreeTest, HeaderThatIsNoBTreePage) {
  const int32_t leaf = Children(LowestNode())[0];
  // Offset 12 normally holds kKeySize, as the restore below shows; 77 disagrees with it.
  Patch(leaf, [](uint8_t* data) { le::StoreU16(data + 12, 77); });
  ExpectABSError(20028, [&] { ScanAll(true); });
  Patch(leaf, [](uint8_t* data) {
    // Restores offset 12 so the second error comes from the changed byte 1 alone.
    le::StoreU16(data + 12, kKeySize);
    data[1] = 9;
  });
  ExpectABSError(20028, [&] { ScanAll(true); });
}

TEST_F(DamagedTreeTest, EmptyLeafLeftByAnotherWriterIsSteppedOver) {
  // Another writer may leave an empty leaf in the chain (one that could not be merged);
  // it holds nothing, and searches, scans and changes pass over it.
  const std::vector<int32_t> leaves = Children(LowestNode());
  // Record numbers held by the second leaf before its value at offset 14 is set to 0.
  std::vector<int32_t> lost;
  {
    TABSBTreePage leaf(FManager, FIndex.KeyRef(), kSession, leaves[1]);
    for (int32_t i = 0; i < leaf.EntryCount(); ++i) lost.push_back(NumberOf(leaf.EntryRecordID(i)));
  }
  Patch(leaves[1], [](uint8_t* data) { le::StoreU16(data + 14, 0); });
  std::vector<int32_t> expected;
  for (int32_t n = 0; n < 400; ++n) {
    // All 400 records except those of the emptied leaf.
    if (std::find(lost.begin(), lost.end(), n) == lost.end()) expected.push_back(n);
  }
  EXPECT_EQ(ScanAll(true), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ScanAll(false), expected);
  FIndex.CheckIntegrity(kSession);
  const auto key = FTable.Record(lost[0], "");
  TABSIndexScanCondition atLeast{ictGreaterOrEqual, key.data(), -1};
  TABSRecordID recordID;
  ASSERT_TRUE(FIndex.FindKey(kSession, atLeast, recordID));
  // Ids are consecutive, so the first key at or after the first lost id is the one after the last
  // lost id.
  EXPECT_EQ(NumberOf(recordID), lost.back() + 1);
  // Its keys can go back in, and the neighbours can be emptied around it.
  for (int32_t n : lost) FIndex.InsertKey({kSession, Rid(n), FTable.Get(Rid(n)).data(), nullptr});
  // Deleting every even record from 0 to 398 leaves 200 and removes entries from the leaves around
  // the emptied one.
  for (int32_t n = 0; n < 400; n += 2) FIndex.DeleteKey({kSession, Rid(n), FTable.Get(Rid(n)).data(), nullptr});
  FIndex.CheckIntegrity(kSession);
  EXPECT_EQ(ScanAll(true).size(), 200u);
}

// Builds by hand a chain of 41 pages, one leaf and 40 one-entry nodes each pointing at the page
// below, the topmost marked as root.
TEST(DeepTreeTest, DescentDeeperThanThirtyTwoLevelsIsRefused) {
  InMemoryPageManager manager;
  const TABSPageKeyRef keyRef;
  uint8_t key[4] = {};
  uint8_t reference[4] = {};
  int32_t below;
  {
    TABSBTreePage leaf = TABSBTreePage::AddNew(manager, keyRef, kSession, true);
    leaf.InsertAt(0, key, reference);
    below = leaf.PageNo();
  }
  for (int32_t level = 0; level < 40; ++level) {
    TABSBTreePage node = TABSBTreePage::AddNew(manager, keyRef, kSession, false);
    le::StoreI32(reference, below);
    node.InsertAt(0, key, reference);
    if (level == 39) node.SetIsRoot(true);
    below = node.PageNo();
  }
  TABSBTree tree(manager, keyRef);
  // The bare tree is given only the root; no record index or table takes part.
  tree.SetRootPageNo(below);
  TABSKeyPath path;
  // Both the search and the integrity check must stop with the same code instead of walking all 41
  // levels.
  ExpectABSError(20032, [&] { tree.FindFirst(kSession, path); });
  ExpectABSError(20032, [&] { tree.CheckIntegrity(kSession); });
}

// ---------------------------------------------------------------------------------------
// Integrity violations

struct ViolationCase {
  const char* Name;
  // Engine error code CheckIntegrity must raise for this damage.
  int32_t Code;
  // Changes the lowest node (whose children are leaves) or its leaves.
  std::function<void(DamagedTreeTest&, int32_t node, const std::vector<int32_t>& leaves)> Damage;
};

class IntegrityViolationTest : public DamagedTreeTest, public ::testing::WithParamInterface<ViolationCase> {
 public:
  // Start of node entry i: 18 + i × 9, e.g. entry 2 at offset 36.
  static uint8_t* Separator(uint8_t* data, int32_t i) { return data + 18 + i * kNodeEntry; }
};

TEST_P(IntegrityViolationTest, IsReported) {
  const int32_t node = LowestNode();
  // Each case changes only bytes; the tree was built normally by SetUp.
  GetParam().Damage(*this, node, Children(node));
  ExpectABSError(GetParam().Code, [&] { FIndex.CheckIntegrity(kSession); });
}

INSTANTIATE_TEST_SUITE_P(
    Codes, IntegrityViolationTest,
    ::testing::Values(ViolationCase{"LeafOrder", 20028,
                                    [](DamagedTreeTest& t, int32_t, const std::vector<int32_t>& leaves) {
                                      t.Patch(leaves[0], [](uint8_t* data) {
                                        // Swaps the keys of leaf entries 0 and 1 (at 18 and 18 +
                                        // 11), leaving their record IDs in place.
                                        std::swap_ranges(data + 18, data + 18 + 5, data + 18 + 11);
                                      });
                                    }},
                      ViolationCase{"SeparatorOrder", 20029,
                                    [](DamagedTreeTest& t, int32_t node, const std::vector<int32_t>&) {
                                      t.Patch(node, [](uint8_t* data) {
                                        uint8_t* s1 = IntegrityViolationTest::Separator(data, 1);
                                        uint8_t* s2 = IntegrityViolationTest::Separator(data, 2);
                                        // Swaps the keys of separators 1 and 2, so the node's keys
                                        // descend.
                                        std::swap_ranges(s1, s1 + 5, s2);
                                      });
                                    }},
                      ViolationCase{"LastKeyAboveSeparator", 20030,
                                    [](DamagedTreeTest& t, int32_t node, const std::vector<int32_t>&) {
                                      t.Patch(node, [](uint8_t* data) {
                                        // Separator 2 takes separator 1's key.
                                        std::copy_n(IntegrityViolationTest::Separator(data, 1), 5,
                                                    IntegrityViolationTest::Separator(data, 2));
                                      });
                                    }},
                      ViolationCase{"FirstKeyBelowSeparator", 20031,
                                    [](DamagedTreeTest& t, int32_t node, const std::vector<int32_t>&) {
                                      t.Patch(node, [](uint8_t* data) {
                                        // Separator 1 takes separator 2's key.
                                        std::copy_n(IntegrityViolationTest::Separator(data, 2), 5,
                                                    IntegrityViolationTest::Separator(data, 1));
                                      });
                                    }},
                      ViolationCase{"CircularChild", 20032,
                                    [](DamagedTreeTest& t, int32_t node, const std::vector<int32_t>&) {
                                      const int32_t root = t.FIndex.RootPageNo();
                                      t.Patch(node, [root](uint8_t* data) {
                                        // A separator's key is 5 bytes, so +5 is its child page
                                        // number.
                                        le::StoreI32(IntegrityViolationTest::Separator(data, 1) + 5, root);
                                      });
                                    }},
                      ViolationCase{"PrevLink", 20033,
                                    [](DamagedTreeTest& t, int32_t, const std::vector<int32_t>& leaves) {
                                      // -1 written at offset 2 of the second leaf.
                                      t.Patch(leaves[1], [](uint8_t* data) { le::StoreI32(data + 2, -1); });
                                    }},
                      ViolationCase{"NextLink", 20034,
                                    [](DamagedTreeTest& t, int32_t, const std::vector<int32_t>& leaves) {
                                      const int32_t third = leaves[2];
                                      // First leaf's offset 6 now names the third leaf, skipping
                                      // the second.
                                      t.Patch(leaves[0], [third](uint8_t* data) { le::StoreI32(data + 6, third); });
                                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IntegrityDuplicatesTest, SeparatorRecordIDOrderAcrossChildren) {
  InMemoryPageManager manager;
  IndexTestTable table;
  TABSBTreeRecordIndex index(manager, &table);
  const TABSIndexInfo info = table.Index({{"CODE"}});
  index.CreateIndex(kSession, &info, false);
  // All 30 records share code 42, so every key is equal and only record IDs order the entries.
  for (int32_t n = 1; n <= 30; ++n) {
    table.Put(Rid(n), table.Record(n, "", 42));
    index.InsertKey({kSession, Rid(n), table.Get(Rid(n)).data(), nullptr});
  }
  index.CheckIntegrity(kSession);
  int32_t secondLeaf;
  {
    TABSBTreePage root(manager, index.KeyRef(), kSession, index.RootPageNo());
    // 30 equal keys must have split the root for a second leaf to exist.
    ASSERT_FALSE(root.IsLeaf());
    secondLeaf = root.ChildPageNo(1);
  }
  {
    TABSPinnedPage page(manager.GetPage(kSession, secondLeaf, kABSAnyPageType));
    // Offset 18 + 5 holds the record ID of the second leaf's first entry; Rid(0) belongs to none
    // of the inserted records 1 to 30.
    Rid(0).Store(page->PageData() + 18 + 5);
    page->SetDirty(true);
  }
  ExpectABSError(20194, [&] { index.CheckIntegrity(kSession); });
}

// ---------------------------------------------------------------------------------------
// Key paths

TEST(KeyPathTest, ComparesLevelByLevel) {
  TABSKeyPath a;
  TABSKeyPath b;
  // Levels are pushed top down: page number, entry number, then a third value.
  a.Push(1, 0, 3);
  a.Push(5, 2, 10);
  b.Push(1, 0, 3);
  b.Push(5, 7, 10);
  // Paths first differ at level 1, entry 2 against 7, so a is smaller.
  EXPECT_EQ(TABSKeyPath::Compare(a, b), -1);
  EXPECT_EQ(TABSKeyPath::Compare(b, a), 1);
  EXPECT_EQ(TABSKeyPath::Compare(a, a), 0);
  b.Level(0).EntryNo = 1;
  b.Level(1).PageNo = 6;
  // b now differs at level 0 with entry 1 against 0, so that level decides even though the level-1
  // pages differ.
  EXPECT_EQ(TABSKeyPath::Compare(a, b), -1) << "an upper level decides before the pages differ";
  TABSKeyPath c = a;
  c.Level(1).PageNo = 6;
  // Equal entry numbers but a different page at the same level cannot be compared.
  ExpectABSError(
      20052, [&] { TABSKeyPath::Compare(a, c); }, "Invalid index key path - Native error: 20052");
  c.Truncate(1);
  // Paths of different depth are refused with another code.
  ExpectABSError(20051, [&] { TABSKeyPath::Compare(a, c); });
}

TEST(KeyPathTest, RefusesLoopsAndExcessDepth) {
  TABSKeyPath path;
  path.Push(3, 0, 1);
  // Pushing a page already on the path counts as a loop.
  ExpectABSError(20032, [&] { path.Push(3, 0, 1); });
  // Fills the path to kMaxLevels levels; one more push is refused with the same code as the loop.
  for (int32_t level = 1; level < TABSKeyPath::kMaxLevels; ++level) path.Push(100 + level, 0, 1);
  ExpectABSError(20032, [&] { path.Push(999, 0, 1); });
}

TEST(KeyPathTest, PositionsAndApproximateRecordNumbers) {
  TABSKeyPath path;
  path.Push(1, 1, 2);
  path.Push(2, 3, 4);
  // Entry 1 of 2 gives 0.5; entry 3 of 4 at the next level adds 3/4 of that half, 3/8.
  EXPECT_DOUBLE_EQ(path.Position(), 0.5 + 3.0 / 8.0);
  const int32_t fanout = 25;
  // 651 is 1 + 25 + 625 and 16275 is 651 × 25; each value must survive the round trip through a
  // three-level path of fanout 25.
  for (int64_t recNo : {int64_t(651), int64_t(652), int64_t(700), int64_t(4000), int64_t(16275)}) {
    const TABSKeyPath approximate = TABSKeyPath::FromApproximateRecNo(recNo, fanout, 3);
    EXPECT_EQ(approximate.ApproximateRecNo(fanout), recNo) << recNo;
  }
}

}  // namespace
