// Table indexes over an in-memory page store with small (256-byte) pages, so that a few
// dozen keys already give trees of several levels: root splits and collapses that keep
// the root page, duplicate and NULL keys, case-insensitive and truncated text columns,
// reading in index order with the position cache, confirming a remembered position, range
// scans (with the stored key of each entry) and boundaries for every condition type, record numbers, range estimates,
// uniqueness, duplicate removal and the errors of each. Every test that changes a tree ends with an integrity check.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "engine/storage/support/IndexTestTable.h"
#include "platform/Locale.h"

namespace {

constexpr int32_t kSession = 0;

class RecordIndexTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (FCheckOnTearDown && FIndex.RootPageNo() >= 0) FIndex.CheckIntegrity(kSession);
  }

  void Create(const TABSIndexInfo& info) { FIndex.CreateIndex(kSession, &info, true); }

  void Insert(int32_t n, std::optional<int32_t> id, std::optional<std::string> name = std::nullopt,
              std::optional<int32_t> code = std::nullopt) {
    FTable.Put(Rid(n), FTable.Record(id, name, code));
    FIndex.InsertKey(Cursor(n));
  }

  void Delete(int32_t n) {
    FIndex.DeleteKey(Cursor(n));
    FTable.Remove(Rid(n));
  }

  TABSIndexCursor Cursor(int32_t n) { return {kSession, Rid(n), FTable.Get(Rid(n)).data(), nullptr}; }

  // Record numbers n (record ID Rid(n)) in index order through ScanRange.
  std::vector<int32_t> Order(const TABSIndexScanCondition* start = nullptr, const TABSIndexScanCondition* end = nullptr,
                             bool forward = true) {
    return ScanOrder(FIndex, kSession, start, end, forward);
  }

  int32_t RootLevels() {
    TABSKeyPath path;
    TABSBTree tree(FManager, FIndex.KeyRef());
    tree.SetRootPageNo(FIndex.RootPageNo());
    tree.FindFirst(kSession, path);
    return path.LevelCount();
  }

  TABSBTreePage Root() { return TABSBTreePage(FManager, FIndex.KeyRef(), kSession, FIndex.RootPageNo()); }

  InMemoryPageManager FManager;
  IndexTestTable FTable;
  TABSBTreeRecordIndex FIndex{FManager, &FTable};
  bool FCheckOnTearDown = true;
};

TEST_F(RecordIndexTest, NewIndexOnEmptyTableIsOneEmptyRootLeaf) {
  Create(FTable.Index({{"ID"}}));
  const int32_t rootNo = FIndex.RootPageNo();
  ASSERT_GE(rootNo, 0);
  EXPECT_EQ(FIndex.IndexDef().RootPageNo, rootNo);
  {
    TABSBTreePage root = Root();
    EXPECT_TRUE(root.IsRoot());
    EXPECT_TRUE(root.IsLeaf());
    EXPECT_EQ(root.EntryCount(), 0);
    EXPECT_EQ(root.Data()[10], 1) << "init flag of an empty root leaf";
  }
  TABSKeyPath path;
  TABSBTree tree(FManager, FIndex.KeyRef());
  tree.SetRootPageNo(rootNo);
  EXPECT_FALSE(tree.FindFirst(kSession, path));

  std::vector<uint8_t> buffer(size_t(FTable.RecordBufferSize()));
  TABSIndexRecordRequest request;
  request.Mode = grmNext;
  request.IsBOF = true;
  request.RecordBuffer = buffer.data();
  FIndex.GetRecord(kSession, request, 1, nullptr);
  EXPECT_EQ(request.Result, grEOF);
  EXPECT_TRUE(request.IsEOF);
  EXPECT_TRUE(Order().empty());
}

TEST_F(RecordIndexTest, CreateIndexFillsFromTheTableInKeyOrder) {
  for (int32_t n = 0; n < 60; ++n) FTable.Put(Rid(n), FTable.Record((n * 37) % 60, "x"));
  Create(FTable.Index({{"ID"}}));
  std::vector<int32_t> expected(60);
  for (int32_t n = 0; n < 60; ++n) expected[size_t((n * 37) % 60)] = n;
  EXPECT_EQ(Order(), expected);
}

TEST_F(RecordIndexTest, RootSplitsAndCollapsesKeepingItsPageNumber) {
  Create(FTable.Index({{"ID"}}));
  const int32_t rootNo = FIndex.RootPageNo();
  int32_t n = 0;
  // Fill the root leaf until it turns into a node.
  while (Root().IsLeaf()) {
    Insert(n, n);
    ++n;
  }
  {
    TABSBTreePage root = Root();
    EXPECT_EQ(root.PageNo(), rootNo);
    EXPECT_FALSE(root.IsLeaf());
    EXPECT_EQ(root.EntryCount(), 2);
  }
  FIndex.CheckIntegrity(kSession);
  // Grow to several levels, then take everything out again.
  for (; n < 400; ++n) Insert(n, n);
  EXPECT_GE(RootLevels(), 3);
  EXPECT_EQ(FIndex.RootPageNo(), rootNo);
  FIndex.CheckIntegrity(kSession);
  for (int32_t k = 0; k < 400; ++k) {
    Delete((k * 151) % 400);
    if (k % 50 == 0) FIndex.CheckIntegrity(kSession);
  }
  TABSBTreePage root = Root();
  EXPECT_EQ(root.PageNo(), rootNo);
  EXPECT_TRUE(root.IsLeaf());
  EXPECT_TRUE(root.IsRoot());
  EXPECT_EQ(root.EntryCount(), 0);
}

TEST_F(RecordIndexTest, DuplicateKeysAreOrderedByRecordIDAndDeletedOneByOne) {
  Create(FTable.Index({{"CODE"}}));
  // Same code for records inserted in scrambled record-ID order, around other codes.
  const std::vector<int32_t> dupes = {93, 17, 55, 2, 71, 38, 120, 64, 5, 88, 41, 29, 150, 77, 12, 99, 3};
  Insert(500, 1, "a", 1);
  Insert(501, 1, "a", 9);
  for (int32_t n : dupes) Insert(n, 1, "a", 5);
  std::vector<int32_t> sorted = dupes;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> expected = {500};
  expected.insert(expected.end(), sorted.begin(), sorted.end());
  expected.push_back(501);
  EXPECT_EQ(Order(), expected);

  Delete(55);
  expected.erase(std::find(expected.begin(), expected.end(), 55));
  EXPECT_EQ(Order(), expected);
  ExpectABSError(20027, [&] {
    FTable.Put(Rid(55), FTable.Record(1, "a", 5));
    FIndex.DeleteKey(Cursor(55));
  });
}

TEST_F(RecordIndexTest, NullKeysSortFirstAndTieByRecordID) {
  Create(FTable.Index({{"ID"}}));
  Insert(30, -5);
  Insert(20, std::nullopt);
  Insert(40, -2147483647 - 1);
  Insert(10, std::nullopt);
  Insert(50, 0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{10, 20, 40, 30, 50}));
  // A unique index treats NULL keys as equal: another NULL is a duplicate.
  TABSBTreeRecordIndex unique(FManager, &FTable);
  const TABSIndexInfo info = FTable.Index({{"ID"}}, true);
  unique.CreateIndex(kSession, &info, true);
  EXPECT_FALSE(unique.IsKeyUnique(kSession, FTable.Record(std::nullopt, "").data()));
  EXPECT_TRUE(unique.IsKeyUnique(kSession, FTable.Record(1, "").data()));
  unique.CheckIntegrity(kSession);
}

TEST_F(RecordIndexTest, DescendingColumnReversesOrder) {
  Create(FTable.Index({{"ID", true}}));
  for (int32_t n = 0; n < 30; ++n) Insert(n, n);
  std::vector<int32_t> expected;
  for (int32_t n = 29; n >= 0; --n) expected.push_back(n);
  EXPECT_EQ(Order(), expected);
}

TEST_F(RecordIndexTest, CaseInsensitiveColumnTreatsCaseVariantsAsOneKey) {
  TABSIndexInfo info = FTable.Index({{"NAME", false, true}}, true);
  Create(info);
  Insert(1, 1, "abc");
  EXPECT_FALSE(FIndex.IsKeyUnique(kSession, FTable.Record(2, "ABC").data()));
  EXPECT_TRUE(FIndex.IsKeyUnique(kSession, FTable.Record(2, "abd").data()));
  // An update that changes only the case keeps the key.
  const auto oldRecord = FTable.Record(1, "abc");
  EXPECT_TRUE(FIndex.IsKeyUniqueForUpdate(kSession, oldRecord.data(), FTable.Record(1, "ABC").data()));
  EXPECT_EQ(FIndex.CompareRecordKeys(oldRecord.data(), FTable.Record(1, "AbC").data(), -1), 0);

  // A case-sensitive unique index keeps them apart.
  TABSBTreeRecordIndex sensitive(FManager, &FTable);
  const TABSIndexInfo sensitiveInfo = FTable.Index({{"NAME"}}, true);
  sensitive.CreateIndex(kSession, &sensitiveInfo, true);
  EXPECT_TRUE(sensitive.IsKeyUnique(kSession, FTable.Record(2, "ABC").data()));
  EXPECT_FALSE(sensitive.IsKeyUnique(kSession, FTable.Record(2, "abc").data()));
  sensitive.CheckIntegrity(kSession);
}

TEST_F(RecordIndexTest, NonUniqueIndexIsAlwaysUnique) {
  Create(FTable.Index({{"ID"}}));
  Insert(1, 1);
  EXPECT_TRUE(FIndex.IsKeyUnique(kSession, FTable.Record(1, "").data()));
}

// Names that share their first 8 bytes, kept truncated to 8 bytes in the tree.
class TruncatedIndexTest : public RecordIndexTest {
 protected:
  void SetUp() override { Create(FTable.Index({{"NAME", false, false, 8}}, true)); }
};

TEST_F(TruncatedIndexTest, KeyHoldsOnlyThePrefix) {
  const TABSRecordKeyRef& keyRef = FIndex.KeyRef();
  EXPECT_EQ(keyRef.NodeKeySize(), 8 + 3);
  EXPECT_EQ(keyRef.FullKeySize(), IndexTestTable::kNameSize + 2);
  EXPECT_TRUE(keyRef.HasTruncatedColumns());
  EXPECT_EQ(keyRef.Columns()[0].TruncExtra, 2);
}

TEST_F(TruncatedIndexTest, SharedPrefixesOrderByFullValueAndStayUnique) {
  const std::vector<std::string> names = {"prefix00zeta", "prefix00alpha", "prefix00", "prefix00mid",
                                          "prefix0",      "prefix00beta",  "prefix01", "prefix00alpha2"};
  int32_t n = 100;
  for (const std::string& name : names) {
    EXPECT_TRUE(FIndex.IsKeyUnique(kSession, FTable.Record(1, name).data())) << name;
    Insert(n, 1, name);
    n -= 7;
  }
  // Many more names with the same prefix so that the tree has several levels and
  // separators that tie on the prefix.
  for (int32_t i = 0; i < 250; ++i) {
    const std::string name = "prefix00x" + std::to_string(1000 + (i * 53) % 250);
    Insert(200 + i, 1, name);
  }
  EXPECT_GE(RootLevels(), 3);
  std::vector<std::string> got;
  for (int32_t k : Order()) {
    const auto& record = FTable.Get(Rid(k));
    got.emplace_back(reinterpret_cast<const char*>(record.data() + 5));
  }
  std::vector<std::string> expected = got;
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareAnsi(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), false) ==
           platform::kCompareLess;
  });
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), names.size() + 250);

  // Every one of them is a duplicate of itself, and only of itself.
  EXPECT_FALSE(FIndex.IsKeyUnique(kSession, FTable.Record(1, "prefix00mid").data()));
  EXPECT_FALSE(FIndex.IsKeyUnique(kSession, FTable.Record(1, "prefix00x1042").data()));
  EXPECT_TRUE(FIndex.IsKeyUnique(kSession, FTable.Record(1, "prefix00x1042b").data()));

  // An equal range finds exactly the one record.
  const auto key = FTable.Record(1, "prefix00beta");
  TABSIndexScanCondition equal{ictEqual, key.data(), -1};
  const std::vector<int32_t> hit = Order(&equal);
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(FTable.Get(Rid(hit[0])).data() + 5)), "prefix00beta");

  // Deleting one of the prefix twins removes exactly it.
  for (int32_t i = 0; i < 250; i += 3) Delete(200 + i);
  EXPECT_EQ(Order().size(), names.size() + 250 - 84);
}

TEST_F(TruncatedIndexTest, UnreadableRecordForTieFails) {
  Insert(1, 1, "prefix00aaa");
  FTable.FailReads = true;
  ExpectABSError(20170, [&] { FIndex.IsKeyUnique(kSession, FTable.Record(1, "prefix00bbb").data()); });
  FTable.FailReads = false;
}

TEST_F(RecordIndexTest, GetRecordReadsInIndexOrderWithPositionCache) {
  Create(FTable.Index({{"ID"}}));
  for (int32_t n = 0; n < 50; ++n) Insert(n, 49 - n);
  std::vector<uint8_t> buffer(size_t(FTable.RecordBufferSize()));
  TABSIndexRecordRequest request;
  request.RecordBuffer = buffer.data();
  request.Mode = grmNext;
  request.IsBOF = true;
  TABSIndexPositionCache cache;
  std::vector<int32_t> ids;
  for (;;) {
    const int32_t readsBefore = FTable.Reads;
    FIndex.GetRecord(kSession, request, 3, &cache);
    if (request.Result != grOK) break;
    EXPECT_EQ(FTable.Reads, readsBefore + 1) << "one record read per step, no re-descent";
    ids.push_back(le::LoadI32(buffer.data() + 1));
    EXPECT_EQ(cache.RecordID, request.RecordID);
  }
  EXPECT_EQ(request.Result, grEOF);
  EXPECT_TRUE(request.IsEOF);
  ASSERT_EQ(ids.size(), 50u);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(ids[size_t(i)], i);

  // Backwards from the end, without a cache (the position is searched).
  request.Mode = grmPrior;
  request.IsBOF = false;
  request.IsEOF = true;
  ids.clear();
  for (;;) {
    FIndex.GetRecord(kSession, request, 3, nullptr);
    if (request.Result != grOK) break;
    ids.push_back(le::LoadI32(buffer.data() + 1));
  }
  EXPECT_EQ(request.Result, grBOF);
  EXPECT_TRUE(request.IsBOF);
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front(), 49);
  EXPECT_EQ(ids.back(), 0);

  // A record that is not in the index, and the refused mode.
  request.Mode = grmNext;
  request.IsBOF = request.IsEOF = false;
  request.RecordID = Rid(999);
  const auto missing = FTable.Record(7, "");
  std::copy(missing.begin(), missing.end(), buffer.begin());
  FIndex.GetRecord(kSession, request, 4, &cache);
  EXPECT_EQ(request.Result, grNotFound);
  request.Mode = grmCurrent;
  ExpectABSError(
      20053, [&] { FIndex.GetRecord(kSession, request, 4, &cache); },
      "Invalid get record mode for index: grmCurrent - Native error: 20053");
  // A record the table cannot give.
  request.Mode = grmNext;
  request.IsBOF = true;
  FTable.FailReads = true;
  ExpectABSError(20253, [&] { FIndex.GetRecord(kSession, request, 4, &cache); });
  FTable.FailReads = false;
}

// FindBoundary for every condition type, looking for the first and the last entry, on
// keys 10, 20, 20, 20, 30 (record numbers 1..5) in a tree of several levels (the keys
// are padded with many others far away).
struct BoundaryCase {
  bool First;
  int32_t Condition;
  int32_t Key;
  int32_t Expected;  // record number n, or -1 for none
};

class BoundaryTest : public RecordIndexTest, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(BoundaryTest, FindsTheBoundaryEntry) {
  Create(FTable.Index({{"ID"}}));
  Insert(1, 10);
  Insert(2, 20);
  Insert(3, 20);
  Insert(4, 20);
  Insert(5, 30);
  for (int32_t n = 0; n < 200; ++n) Insert(1000 + n, n < 100 ? -1000 - n : 1000 + n);
  // Remove the padding again so that the boundary keys are the extremes of the tree.
  for (int32_t n = 0; n < 200; ++n) Delete(1000 + n);
  for (int32_t n = 0; n < 120; ++n) Insert(2000 + n, 15);  // between 10 and 20
  const BoundaryCase& c = GetParam();
  const auto key = FTable.Record(c.Key, "");
  TABSIndexScanCondition condition{c.Condition, key.data(), -1};
  TABSKeyPath path;
  const bool found = FIndex.FindBoundary(kSession, c.First, condition, path);
  if (c.Expected < 0) {
    EXPECT_FALSE(found);
    return;
  }
  ASSERT_TRUE(found);
  TABSRecordID recordID;
  FIndex.GetRecordIDAtPath(kSession, path, recordID);
  EXPECT_EQ(recordID, Rid(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(AllConditions, BoundaryTest,
                         ::testing::Values(
                             // first
                             BoundaryCase{true, ictEqual, 20, 2}, BoundaryCase{true, ictEqual, 25, -1},
                             BoundaryCase{true, ictLess, 20, 1}, BoundaryCase{true, ictLess, 10, -1},
                             BoundaryCase{true, ictLessOrEqual, 10, 1}, BoundaryCase{true, ictLessOrEqual, 9, -1},
                             BoundaryCase{true, ictGreater, 20, 5}, BoundaryCase{true, ictGreater, 30, -1},
                             BoundaryCase{true, ictGreaterOrEqual, 20, 2}, BoundaryCase{true, ictGreaterOrEqual, 16, 2},
                             BoundaryCase{true, ictGreaterOrEqual, 31, -1},
                             // last
                             BoundaryCase{false, ictEqual, 20, 4}, BoundaryCase{false, ictEqual, 11, -1},
                             BoundaryCase{false, ictLess, 30, 4}, BoundaryCase{false, ictLess, 10, -1},
                             BoundaryCase{false, ictLessOrEqual, 20, 4}, BoundaryCase{false, ictLessOrEqual, 9, -1},
                             BoundaryCase{false, ictGreater, 20, 5}, BoundaryCase{false, ictGreater, 30, -1},
                             BoundaryCase{false, ictGreaterOrEqual, 30, 5},
                             BoundaryCase{false, ictGreaterOrEqual, 31, -1}));

bool SamePath(const TABSKeyPath& a, const TABSKeyPath& b) {
  if (a.LevelCount() != b.LevelCount()) return false;
  for (int32_t i = 0; i < a.LevelCount(); ++i) {
    const TABSKeyPathLevel& x = a.Level(i);
    const TABSKeyPathLevel& y = b.Level(i);
    if (x.PageNo != y.PageNo || x.EntryNo != y.EntryNo || x.EntryCount != y.EntryCount) return false;
  }
  return true;
}

// A remembered path is taken only while it is exactly the record's entry in the tree as
// it is now: whatever changed since, a confirmed path equals a new search's.
TEST_F(RecordIndexTest, IsPathOfConfirmsOnlyTheRecordsCurrentEntry) {
  Create(FTable.Index({{"ID"}}));
  for (int32_t n = 0; n < 400; ++n) Insert(n, 2 * n);
  ASSERT_GE(RootLevels(), 3);
  std::vector<TABSKeyPath> paths(400);
  for (int32_t n = 0; n < 400; ++n) {
    ASSERT_TRUE(FIndex.FindRecordPosition(kSession, Rid(n), paths[size_t(n)], nullptr));
    ASSERT_TRUE(FIndex.IsPathOf(kSession, paths[size_t(n)], Rid(n))) << n;
    EXPECT_FALSE(FIndex.IsPathOf(kSession, paths[size_t(n)], Rid((n + 1) % 400))) << n;
  }
  // Paths that do not fit the tree.
  TABSKeyPath wrongCount = paths[7];
  ++wrongCount.Leaf().EntryCount;
  TABSKeyPath wrongPage = paths[7];
  for (const TABSKeyPath& other : paths)
    if (other.Level(1).PageNo != paths[7].Level(1).PageNo) wrongPage.Level(1).PageNo = other.Level(1).PageNo;
  ASSERT_NE(wrongPage.Level(1).PageNo, paths[7].Level(1).PageNo);
  TABSKeyPath wrongEntry = paths[7];
  wrongEntry.Leaf().EntryNo = wrongEntry.Leaf().EntryCount;
  for (const TABSKeyPath* path : {&wrongCount, &wrongPage, &wrongEntry}) {
    EXPECT_FALSE(FIndex.IsPathOf(kSession, *path, Rid(7)));
  }
  EXPECT_FALSE(FIndex.IsPathOf(kSession, TABSKeyPath(), Rid(7)));

  // Entries go in between (splits) and out again: old paths are confirmed only where
  // they are still right.
  for (int32_t n = 400; n < 600; ++n) Insert(n, 2 * (n - 400) + 1);
  for (int32_t n = 0; n < 100; ++n) Delete(4 * n + 1);
  int32_t refused = 0;
  for (int32_t n = 0; n < 400; ++n) {
    if (n % 4 == 1) continue;
    TABSKeyPath fresh;
    ASSERT_TRUE(FIndex.FindRecordPosition(kSession, Rid(n), fresh, nullptr));
    if (FIndex.IsPathOf(kSession, paths[size_t(n)], Rid(n))) {
      EXPECT_TRUE(SamePath(paths[size_t(n)], fresh)) << n;
    } else {
      EXPECT_FALSE(SamePath(paths[size_t(n)], fresh)) << n;
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  // Every entry gone: no old path is confirmed, and none fails.
  for (int32_t n = 0; n < 600; ++n)
    if (n >= 400 || n % 4 != 1) Delete(n);
  for (int32_t n = 0; n < 400; ++n) EXPECT_FALSE(FIndex.IsPathOf(kSession, paths[size_t(n)], Rid(n))) << n;
}

TEST_F(RecordIndexTest, ScanRangeBetweenBoundsBothWays) {
  Create(FTable.Index({{"ID"}, {"CODE"}}));
  for (int32_t n = 0; n < 100; ++n) Insert(n, n / 10, "", n % 10);
  const auto low = FTable.Record(3, "", 5);
  const auto high = FTable.Record(5, "", 2);
  TABSIndexScanCondition from{ictGreater, low.data(), -1};
  TABSIndexScanCondition to{ictLessOrEqual, high.data(), -1};
  std::vector<int32_t> expected;
  for (int32_t n = 36; n <= 52; ++n) expected.push_back(n);
  EXPECT_EQ(Order(&from, &to), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Order(&to, &from, false), expected);

  // A partial key: the first column only.
  const auto four = FTable.Record(4, "");
  TABSIndexScanCondition equalFour{ictEqual, four.data(), 1};
  expected.clear();
  for (int32_t n = 40; n < 50; ++n) expected.push_back(n);
  EXPECT_EQ(Order(&equalFour), expected);
  TABSRecordID found;
  ASSERT_TRUE(FIndex.FindKey(kSession, equalFour, found));
  EXPECT_EQ(found, Rid(40));
  const auto eleven = FTable.Record(11, "");
  TABSIndexScanCondition equalEleven{ictEqual, eleven.data(), 1};
  EXPECT_FALSE(FIndex.FindKey(kSession, equalEleven, found));
  // An upper bound alone as the start of a forward scan ends the scan there.
  const auto one = FTable.Record(1, "");
  TABSIndexScanCondition belowOne{ictLess, one.data(), 1};
  EXPECT_EQ(Order(&belowOne).size(), 10u);
  // An empty range.
  TABSIndexScanCondition fromHigh{ictGreaterOrEqual, high.data(), -1};
  TABSIndexScanCondition toLow{ictLessOrEqual, low.data(), -1};
  EXPECT_TRUE(Order(&fromHigh, &toLow).empty());

  TABSIndexPositionMark mark;
  TABSRecordID recordID;
  ASSERT_TRUE(FIndex.ScanRange(kSession, true, mark, recordID, &from, &to, true));
  ExpectABSError(20078, [&] { FIndex.ScanRange(kSession, true, mark, recordID, &from, &to, true); });
}

TEST_F(RecordIndexTest, ScanRangeHandsOutEachEntrysStoredKey) {
  // Truncated text keys: the stored key, not the record's full value, is what a scan's
  // key filter sees; no record is read for it.
  Create(FTable.Index({{"NAME", false, false, 4}, {"ID"}}));
  for (int32_t n = 0; n < 60; ++n) Insert(n, n, "name" + std::to_string(n % 7) + "-long");
  const TABSRecordKeyRef& keyRef = FIndex.KeyRef();
  std::vector<uint8_t> key(size_t(keyRef.NodeKeySize()));
  std::vector<uint8_t> expected(key.size());
  TABSIndexPositionMark mark;
  TABSRecordID recordID;
  int32_t entries = 0;
  const int32_t readsBefore = FTable.Reads;
  for (bool restart = true; FIndex.ScanRange(kSession, restart, mark, recordID, nullptr, nullptr, false, key.data());
       restart = false) {
    keyRef.BuildNodeKey(FTable.Get(recordID).data(), expected.data());
    ASSERT_EQ(key, expected) << NumberOf(recordID);
    ++entries;
  }
  EXPECT_EQ(entries, 60);
  EXPECT_EQ(FTable.Reads, readsBefore);
}

TEST_F(RecordIndexTest, RecordNumbersAtBothEnds) {
  Create(FTable.Index({{"ID"}}));
  TABSRecordID recordID;
  ExpectABSError(20074, [&] { FIndex.SetRecNo(kSession, recordID, 1); });
  const int32_t count = 150;
  for (int32_t n = 0; n < count; ++n) Insert(n, (n * 61) % count);
  std::vector<int32_t> order = Order();
  for (int32_t rank : {1, 2, 75, count - 1, count}) {
    FIndex.SetRecNo(kSession, recordID, rank);
    EXPECT_EQ(recordID, Rid(order[size_t(rank - 1)])) << rank;
    EXPECT_EQ(FIndex.GetRecNo(kSession, recordID, FTable.Get(recordID).data()), rank);
  }
  EXPECT_EQ(FIndex.GetRecNo(kSession, Rid(order.back()), nullptr), count) << "record read by its ID";
  ExpectABSError(
      20075, [&] { FIndex.SetRecNo(kSession, recordID, count + 1); },
      "Cannot set RecNo greater than RecordCount - Native error: 20075");
  EXPECT_EQ(FIndex.GetRecNo(kSession, Rid(999), FTable.Record(5, "").data()), -1);
}

TEST_F(RecordIndexTest, EstimateRangeCountStaysWithinBounds) {
  Create(FTable.Index({{"ID"}}));
  const int32_t count = 300;
  for (int32_t n = 0; n < count; ++n) Insert(n, n);
  struct Case {
    int32_t Low;
    int32_t LowType;
    int32_t High;
    int32_t HighType;
  };
  for (const Case& c : {Case{0, ictGreaterOrEqual, 299, ictLessOrEqual}, Case{100, ictGreater, 199, ictLess},
                        Case{-50, ictGreater, 1000, ictLess}, Case{250, ictGreaterOrEqual, 50, ictLessOrEqual},
                        Case{1000, ictGreater, 2000, ictLess}, Case{150, ictEqual, 150, ictEqual}}) {
    const auto low = FTable.Record(c.Low, "");
    const auto high = FTable.Record(c.High, "");
    TABSIndexScanCondition lower{c.LowType, low.data(), -1};
    TABSIndexScanCondition upper{c.HighType, high.data(), -1};
    for (int64_t recordCount : {int64_t(0), int64_t(count), int64_t(10), int64_t(1000000)}) {
      // The order of the two conditions does not matter.
      const int64_t a = FIndex.EstimateRangeCount(kSession, &upper, &lower, recordCount);
      const int64_t b = FIndex.EstimateRangeCount(kSession, &lower, &upper, recordCount);
      EXPECT_EQ(a, b);
      EXPECT_GE(a, 0);
      EXPECT_LE(a, recordCount);
    }
  }
  const auto low = FTable.Record(100, "");
  const auto high = FTable.Record(199, "");
  TABSIndexScanCondition lower{ictGreaterOrEqual, low.data(), -1};
  TABSIndexScanCondition upper{ictLessOrEqual, high.data(), -1};
  const int64_t estimate = FIndex.EstimateRangeCount(kSession, &lower, &upper, count);
  EXPECT_NEAR(double(estimate), 100.0, 30.0);
  EXPECT_GE(FIndex.EstimateRangeCount(kSession, nullptr, nullptr, count), count * 9 / 10);
}

TEST_F(RecordIndexTest, RemoveDuplicatesClearsRepeatedLeadingColumns) {
  Create(FTable.Index({{"ID"}, {"CODE"}}));
  for (int32_t n = 0; n < 90; ++n) Insert(n, n % 7, "", n);
  TestRecordBitmap bitmap;
  for (int32_t n = 0; n < 90; ++n) {
    if (n % 5 != 0) bitmap.Set.insert(Rid(n));
  }
  FIndex.RemoveDuplicates(kSession, bitmap, 1);
  // One record per ID remains: the first marked one in index order (lowest CODE).
  ASSERT_EQ(bitmap.Set.size(), 7u);
  for (int32_t id = 0; id < 7; ++id) {
    int32_t first = id;
    while (first % 5 == 0) first += 7;
    EXPECT_EQ(bitmap.Set.count(Rid(first)), 1u) << id;
  }
}

TEST_F(RecordIndexTest, UpdateKeyMovesTheEntryOnlyWhenTheKeyChanges) {
  Create(FTable.Index({{"ID"}}));
  for (int32_t n = 0; n < 40; ++n) Insert(n, n);
  const auto oldRecord = FTable.Get(Rid(5));
  FTable.Put(Rid(5), FTable.Record(100, ""));
  TABSIndexCursor cursor{kSession, Rid(5), FTable.Get(Rid(5)).data(), oldRecord.data()};
  FIndex.UpdateKey(cursor);
  EXPECT_EQ(Order().back(), 5);
  // Same key: nothing to do, even for a record the index does not hold.
  const auto same = FTable.Record(100, "");
  TABSIndexCursor unchanged{kSession, Rid(777), same.data(), same.data()};
  FIndex.UpdateKey(unchanged);
  // Changed key of a record that is not in the index.
  const auto other = FTable.Record(101, "");
  TABSIndexCursor missing{kSession, Rid(777), other.data(), same.data()};
  ExpectABSError(20250, [&] { FIndex.UpdateKey(missing); });
}

TEST_F(RecordIndexTest, EmptyDropAndRebuild) {
  Create(FTable.Index({{"ID"}}));
  const int32_t rootNo = FIndex.RootPageNo();
  for (int32_t n = 0; n < 200; ++n) Insert(n, n);
  FIndex.EmptyIndex(kSession);
  EXPECT_EQ(FIndex.RootPageNo(), rootNo);
  EXPECT_TRUE(Order().empty());
  FIndex.CheckIntegrity(kSession);
  FIndex.RebuildIndex(kSession, true);
  EXPECT_EQ(Order().size(), 200u);
  FIndex.CheckIntegrity(kSession);

  // Dropping frees every page of the tree: after a commit all of them are free again.
  FManager.CommitSession(kSession);
  FManager.FreedPageNos.clear();
  FIndex.DropIndex(kSession);
  EXPECT_EQ(FIndex.RootPageNo(), -1);
  FManager.CommitSession(kSession);
  const size_t used = size_t(std::count(FManager.InUse.begin(), FManager.InUse.end(), true));
  EXPECT_EQ(used, 0u);
  std::vector<uint8_t> buffer(size_t(FTable.RecordBufferSize()));
  TABSIndexRecordRequest request;
  request.RecordBuffer = buffer.data();
  request.IsBOF = true;
  ExpectABSError(
      20119, [&] { FIndex.GetRecord(kSession, request, 1, nullptr); }, "Invalid page number - Native error: 20119");
}

TEST_F(RecordIndexTest, CommittedTreeIsReadByAnotherSessionAndRollbackRestores) {
  Create(FTable.Index({{"ID"}}));
  for (int32_t n = 0; n < 100; ++n) Insert(n, n);
  FManager.CommitSession(kSession);
  // Another session deletes half and rolls back: the committed tree is intact.
  for (int32_t n = 0; n < 50; ++n) {
    TABSIndexCursor cursor{1, Rid(n), FTable.Get(Rid(n)).data(), nullptr};
    FIndex.DeleteKey(cursor);
  }
  FManager.RollbackSession(1);
  EXPECT_EQ(Order().size(), 100u);
}

TEST_F(RecordIndexTest, OpenIndexReadsAnExistingTree) {
  Create(FTable.Index({{"ID"}}));
  for (int32_t n = 0; n < 70; ++n) Insert(n, 70 - n);
  TABSBTreeRecordIndex reopened(FManager, &FTable);
  ExpectABSError(
      20018, [&] { reopened.OpenIndex(nullptr); }, "Index not found - Native error: 20018");
  reopened.OpenIndex(&FIndex.IndexDef());
  TABSRecordID recordID;
  reopened.SetRecNo(kSession, recordID, 1);
  EXPECT_EQ(recordID, Rid(69));
  EXPECT_EQ(reopened.GetFanout(), (InMemoryPageManager::kPageSize - 40) / (5 + 4));
}

TEST(IndexInfoTest, ResolvingColumns) {
  IndexTestTable table;
  const TABSIndexKeyColumn column = ResolveIndexColumn(&table.Fields(), "name", true, true, 12);
  EXPECT_EQ(column.FieldNo, 1);
  EXPECT_EQ(column.RecordOffset, 5);
  EXPECT_EQ(column.DataSize, IndexTestTable::kNameSize + 1);
  EXPECT_TRUE(column.Descending);
  ExpectABSError(
      20043, [&] { ResolveIndexColumn(&table.Fields(), "NOPE", false, false, 20); },
      "Cannot find index field 'NOPE' - Native error: 20043");
  ExpectABSError(20045, [&] { ResolveIndexColumn(nullptr, "ID", false, false, 20); });
  ExpectABSError(20044, [&] { TABSRecordKeyRef keyRef(nullptr, &table); });
}

}  // namespace
