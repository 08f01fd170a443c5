// The page maps of record and BLOB storage over an in-memory page store with small pages
// (33 entries per leaf): the limited look for a page with room, adding and subtracting
// amounts with their errors, data pages in page order and physical record numbers.
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/btree/ABSBTreePageIndex.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"

namespace {

constexpr int32_t kSession = 0;
// The record capacity given to the map for every data page: AddRecord raises 20106 once a page
// already holds 10.
constexpr int32_t kMaxRecords = 10;

// Each test starts with a fresh root, and TearDown checks the tree's integrity unless the test
// dropped it (RootPageNo is then -1, as in MapWithoutRoot).
class RecordPageMapTest : public ::testing::Test {
 protected:
  void SetUp() override { FMap.CreateRoot(kSession); }
  void TearDown() override {
    if (FMap.RootPageNo() >= 0) FMap.CheckIntegrity(kSession);
  }

  // Data pages 1000, 1002, ... with `records` records each.
  void AddPages(int32_t count, int32_t records) {
    // Only even page numbers are mapped, so odd numbers such as 1003 and skipped even ones lie
    // between mapped pages.
    for (int32_t i = 0; i < count; ++i) FMap.AddAmount(kSession, records, 1000 + 2 * i);
  }

  // Returns -1 for a page missing from the map, so a page that left the map can be told apart from
  // one holding 0.
  int32_t Value(int32_t pageNo) {
    TABSKeyPath path;
    if (!FMap.FindPage(kSession, pageNo, path)) return -1;
    return FMap.GetValue(kSession, path);
  }

  void SetValue(int32_t pageNo, int32_t value) {
    TABSKeyPath path;
    ASSERT_TRUE(FMap.FindPage(kSession, pageNo, path));
    FMap.SetValue(kSession, path, value);
  }

  // Page numbers of the first and the last leaf.
  std::vector<int32_t> LeafPages(bool last) {
    // Walks a single leaf by setting the leaf level's EntryNo on the path found for the first or
    // last entry; the count comes from that level's EntryCount.
    TABSKeyPath path;
    EXPECT_TRUE(last ? FMap.FindLast(kSession, path) : FMap.FindFirst(kSession, path));
    std::vector<int32_t> pages;
    const int32_t count = path.Leaf().EntryCount;
    path.Leaf().EntryNo = 0;
    for (int32_t i = 0; i < count; ++i) {
      path.Leaf().EntryNo = i;
      pages.push_back(FMap.GetPageNo(kSession, path));
    }
    return pages;
  }

  InMemoryPageManager FManager;
  TABSBTreeRecordPageIndex FMap{FManager, kMaxRecords};
};

TEST_F(RecordPageMapTest, FindPageWithRoomLooksOnlyAtTheLastAndFirstLeaf) {
  // 120 full pages (value 10 each, so none has room) need several of the 33-entry leaves.
  AddPages(120, kMaxRecords);
  const std::vector<int32_t> lastLeaf = LeafPages(true);
  const std::vector<int32_t> firstLeaf = LeafPages(false);
  // A gap of more than one step of 2 means page firstLeaf.back() + 2 is mapped but sits in neither
  // the first nor the last leaf.
  ASSERT_GT(lastLeaf.front(), firstLeaf.back() + 2) << "a leaf in between";
  int32_t pageNo = -1;
  EXPECT_FALSE(FMap.FindPageWithRoom(kSession, pageNo));

  // A page in between with room is not seen.
  const int32_t between = firstLeaf.back() + 2;
  SetValue(between, 3);
  EXPECT_FALSE(FMap.FindPageWithRoom(kSession, pageNo));
  SetValue(lastLeaf.front() - 2, 0);
  EXPECT_FALSE(FMap.FindPageWithRoom(kSession, pageNo));

  // Pages of the first leaf are seen, the first from the start first; the last leaf
  // comes before them, looked at from its end.
  SetValue(firstLeaf[5], 9);
  SetValue(firstLeaf[3], 9);
  EXPECT_TRUE(FMap.FindPageWithRoom(kSession, pageNo));
  EXPECT_EQ(pageNo, firstLeaf[3]);
  // Once the last leaf has room too it wins, and its second-to-last page is returned before its
  // first page, so that leaf is searched from its end.
  SetValue(lastLeaf.front(), 4);
  SetValue(lastLeaf[lastLeaf.size() - 2], 4);
  EXPECT_TRUE(FMap.FindPageWithRoom(kSession, pageNo));
  EXPECT_EQ(pageNo, lastLeaf[lastLeaf.size() - 2]);
}

TEST_F(RecordPageMapTest, AddAndSubtractAmounts) {
  FMap.AddRecord(kSession, 7);
  FMap.AddRecord(kSession, 7);
  EXPECT_EQ(Value(7), 2);
  for (int32_t i = 2; i < kMaxRecords; ++i) FMap.AddRecord(kSession, 7);
  // The eleventh record is refused and the amount stays at 10.
  ExpectABSError(
      20106, [&] { FMap.AddRecord(kSession, 7); }, "Cannot add data item to page. Page is full - Native error: 20106");
  EXPECT_EQ(Value(7), kMaxRecords);

  FMap.SubtractAmount(kSession, kMaxRecords - 1, 7);
  EXPECT_EQ(Value(7), 1);
  FMap.RemoveRecord(kSession, 7);
  EXPECT_EQ(Value(7), -1) << "a page whose amount reaches 0 leaves the map";
  ExpectABSError(
      20111, [&] { FMap.RemoveRecord(kSession, 7); }, "Invalid page number - Native error: 20111");

  // Adding 0 puts page 9 in the map with amount 0, so removing a record from it raises 20112
  // rather than the 20111 of an absent page.
  FMap.AddAmount(kSession, 0, 9);
  ExpectABSError(
      20112, [&] { FMap.RemoveRecord(kSession, 9); }, "Index error: page is empty - Native error: 20112");

  FMap.SetAmount(kSession, 9, 6);
  EXPECT_EQ(FMap.GetAmount(kSession, 9), 6);
  // 70000 is far beyond the capacity of 10.
  ExpectABSError(20106, [&] { FMap.SetAmount(kSession, 9, 70000); });
  // Setting 0 takes page 9 out of the map: reading it then raises 20105, and setting it raises
  // 20110.
  FMap.SetAmount(kSession, 9, 0);
  ExpectABSError(
      20105, [&] { FMap.GetAmount(kSession, 9); }, "Invalid page number - Native error: 20105");
  ExpectABSError(20110, [&] { FMap.SetAmount(kSession, 9, 1); });
}

TEST_F(RecordPageMapTest, ManyPagesComeAndGo) {
  AddPages(300, 4);
  // Removing every record of even i clears pages 1000, 1004, ..., 1596 and leaves 1002, 1006, ...,
  // 1598 (i = 299).
  for (int32_t i = 0; i < 300; i += 2) {
    for (int32_t k = 0; k < 4; ++k) FMap.RemoveRecord(kSession, 1000 + 2 * i);
  }
  FMap.CheckIntegrity(kSession);
  EXPECT_EQ(FMap.GetFirstPageNo(kSession), 1002);
  EXPECT_EQ(FMap.GetLastPageNo(kSession), 1598);
  EXPECT_EQ(FMap.GetNextPageNo(kSession, 1002), 1006);
  EXPECT_EQ(FMap.GetNextPageNo(kSession, 1003), 1006) << "the next page after any number";
  EXPECT_EQ(FMap.GetPriorPageNo(kSession, 1006), 1002);
  EXPECT_EQ(FMap.GetPriorPageNo(kSession, 1002), -1);
  EXPECT_EQ(FMap.GetNextPageNo(kSession, 1598), -1);
  // The remaining pages go too; the emptied tree ends as a root that is a leaf.
  for (int32_t i = 1; i < 300; i += 2) {
    for (int32_t k = 0; k < 4; ++k) FMap.RemoveRecord(kSession, 1000 + 2 * i);
  }
  EXPECT_EQ(FMap.GetFirstPageNo(kSession), -1);
  const TABSPageKeyRef keyRef;
  TABSBTreePage root(FManager, keyRef, kSession, FMap.RootPageNo());
  EXPECT_TRUE(root.IsLeaf());
}

TEST_F(RecordPageMapTest, PhysicalRecordNumbers) {
  // Pages 1000, 1002, 1004 with 3, 0 (absent), 5 records.
  FMap.AddAmount(kSession, 3, 1000);
  FMap.AddAmount(kSession, 5, 1004);
  struct Case {
    int64_t RecNo;
    int32_t PageNo;
    int32_t Offset;
  };
  for (const Case& c : {Case{0, 1000, 0}, Case{2, 1000, 2}, Case{3, 1004, 0}, Case{7, 1004, 4}}) {
    int32_t pageNo = -1;
    int32_t offset = -1;
    FMap.RecNoToPosition(kSession, c.RecNo, pageNo, offset);
    EXPECT_EQ(pageNo, c.PageNo);
    EXPECT_EQ(offset, c.Offset);
    EXPECT_EQ(FMap.PositionToRecNo(kSession, c.PageNo, c.Offset), c.RecNo);
  }
  int32_t pageNo;
  int32_t offset;
  // 8 records in all, so number 8 is past the end; page 1002 was never mapped.
  ExpectABSError(20113, [&] { FMap.RecNoToPosition(kSession, 8, pageNo, offset); });
  ExpectABSError(20104, [&] { FMap.PositionToRecNo(kSession, 1002, 0); });
}

TEST_F(RecordPageMapTest, MapWithoutRoot) {
  // Once the tree is dropped, each operation raises its own error code.
  FMap.DropTree(kSession);
  EXPECT_EQ(FMap.RootPageNo(), -1);
  int32_t pageNo;
  TABSKeyPath path;
  ExpectABSError(20102, [&] { FMap.FindPageWithRoom(kSession, pageNo); });
  ExpectABSError(
      20115, [&] { FMap.AddRecord(kSession, 1); }, "Index error: invalid page number - Native error: 20115");
  ExpectABSError(20116, [&] { FMap.RemoveRecord(kSession, 1); });
  ExpectABSError(20100, [&] { FMap.FindFirst(kSession, path); });
  // pageNo serves as both outputs since the call raises before writing either.
  ExpectABSError(20117, [&] { FMap.RecNoToPosition(kSession, 0, pageNo, pageNo); });
}

TEST_F(RecordPageMapTest, EmptyPathsAreRefused) {
  // A default path has no levels, so each access to it raises its own code.
  TABSKeyPath path;
  ExpectABSError(
      20101, [&] { FMap.GetValue(kSession, path); }, "Index error: invalid position - Native error: 20101");
  ExpectABSError(20103, [&] { FMap.SetValue(kSession, path, 1); });
  ExpectABSError(20107, [&] { FMap.GetPageNo(kSession, path); });
  ExpectABSError(20068, [&] { FMap.FindNext(kSession, path); });
  ExpectABSError(20069, [&] { FMap.FindPrior(kSession, path); });
}

TEST(BlobPageMapTest, RoomIsMeasuredAgainstThePageDataSize) {
  InMemoryPageManager manager;
  TABSBTreeBlobPageIndex map(manager);
  map.CreateRoot(kSession);
  // A BLOB page's amount counts bytes against the page data size, not records.
  const int32_t capacity = manager.PageDataSize();
  map.AddAmount(kSession, 100, 5);
  // 100 + (capacity - 103) leaves page 5 at capacity - 3; one more byte would reach capacity - 2
  // and is refused.
  map.AddAmount(kSession, capacity - 103, 5);  // value + amount < capacity - 2
  ExpectABSError(20106, [&] { map.AddAmount(kSession, 1, 5); });
  int32_t pageNo = -1;
  EXPECT_FALSE(map.FindPageWithRoom(kSession, 1, pageNo));
  map.AddAmount(kSession, 50, 6);
  EXPECT_TRUE(map.FindPageWithRoom(kSession, 60, pageNo));
  EXPECT_EQ(pageNo, 6);
  map.SubtractAmount(kSession, 50, 6);
  // Once page 6 is back to zero it is no longer offered for 60 bytes.
  EXPECT_FALSE(map.FindPageWithRoom(kSession, 60, pageNo));
  map.CheckIntegrity(kSession);
}

}  // namespace
