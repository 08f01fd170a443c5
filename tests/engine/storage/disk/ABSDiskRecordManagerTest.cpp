// The disk record store on a real database file: records that do not fit a page, records
// spread over many pages and read back after the file is reopened, pages given back when
// their last record goes, navigation at both ends and from records that are gone, record
// numbers and positions, pages of other tables or kinds and damaged bitmaps, emptying,
// and a long random run against a plain model.
#include "engine/storage/disk/ABSDiskRecordManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/RecordManagerTestSupport.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

using namespace record_test;
using testing_support::TempDir;

constexpr int32_t kTableID = 7;
// With 1024-byte pages and 300-byte stored records a page holds 3 records, so that a few
// hundred records spread over enough pages to give the page index several leaves.
constexpr uint16_t kSmallPageSize = 1024;
constexpr int32_t kSmallRecordSize = 300;
constexpr int32_t kSmallRecordsPerPage = 3;

struct LessRecordID {
  bool operator()(const TABSRecordID& a, const TABSRecordID& b) const { return CompareRecordIDs(a, b) < 0; }
};
// The records a test expects: record id -> the number the record's content carries.
using TModel = std::map<TABSRecordID, int64_t, LessRecordID>;

// Fields whose stored record takes storedSize bytes: one null byte, an INTEGER and a
// byte string for the rest. Record buffer and stored record have the same layout.
void DefineFields(TABSBaseFieldManager& fields, int32_t storedSize) {
  TABSFieldDef& id = fields.FieldDefs().AddNew();
  id.Name = "ID";
  id.SetFieldType(aftInteger);
  TABSFieldDef& data = fields.FieldDefs().AddNew();
  data.Name = "DATA";
  data.SetFieldType(aftBytes, storedSize - 5);
  fields.CalculateOffsets();
}

class DiskRecordManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (FStore && FStore->RecordPageIndex().RootPageNo() >= 0) FStore->RecordPageIndex().CheckIntegrity(kSession);
  }

  // A new database with one table's record store, its page index created and committed.
  void Create(uint16_t pageSize = kSmallPageSize, int32_t storedSize = kSmallRecordSize) {
    FPages = disk_test::CreateDatabase(FPath, pageSize, 16);
    DefineFields(FFields, storedSize);
    FStore = std::make_unique<TABSDiskRecordManager>(*FPages, FFields, kTableID);
    FStore->RecordPageIndex().CreateRoot(kSession);
    Commit();
  }

  // Closes the file, lets `change` work on it, and opens it again with a new store that
  // is given the index root and the counters the table would have saved.
  void Reopen(const std::function<void()>& change = {}) {
    const int32_t root = FStore->RecordPageIndex().RootPageNo();
    const int64_t records = FStore->RecordCount();
    const int32_t changes = FStore->ChangeCount();
    FStore.reset();
    FPages->CloseDatabaseFile();
    FPages.reset();
    if (change) change();
    FPages = disk_test::OpenDatabase(FPath, false).Manager;
    FStore = std::make_unique<TABSDiskRecordManager>(*FPages, FFields, kTableID, root);
    FStore->SetRecordCount(records);
    FStore->SetChangeCount(changes);
  }

  void Commit() { FPages->CommitSession(kSession); }

  TABSRecordID Add(int64_t number) {
    const TABSRecordID id = Insert(*FStore, number);
    FModel[id] = number;
    return id;
  }
  void Fill(int32_t count) {
    for (int32_t i = 0; i < count; ++i) Add(i);
  }
  bool Update(const TABSRecordID& id, int64_t number) {
    const std::vector<uint8_t> record = MakeRecord(FStore->RecordSize(), number);
    if (!FStore->UpdateRecord(kSession, record.data(), id)) return false;
    FModel[id] = number;
    return true;
  }
  bool Delete(TABSRecordID id) {
    if (!FStore->DeleteRecord(kSession, id)) return false;
    FModel.erase(id);
    return true;
  }

  std::vector<TABSRecordID> Walk(Direction direction) {
    return record_test::Walk(*FStore, direction, [this](const TABSRecordID& id) { return FModel.at(id); });
  }
  std::vector<TABSRecordID> ModelIDs(bool forward = true) const {
    std::vector<TABSRecordID> ids;
    for (const auto& entry : FModel) ids.push_back(entry.first);
    if (!forward) std::reverse(ids.begin(), ids.end());
    return ids;
  }
  // The store agrees with the model: both walks, the count, every record number and
  // position, and the page index's count of every page.
  void ExpectModel() {
    ASSERT_EQ(Walk(Direction::Forward), ModelIDs());
    ASSERT_EQ(Walk(Direction::Backward), ModelIDs(false));
    ASSERT_EQ(FStore->RecordCount(), int64_t(FModel.size()));
    int64_t recordNo = 0;
    std::map<int32_t, int32_t> perPage;
    for (const auto& [id, number] : FModel) {
      ASSERT_EQ(FStore->RecordIDToRecordNo(kSession, id), recordNo);
      ASSERT_EQ(FStore->RecordNoToRecordID(kSession, recordNo), id);
      ASSERT_EQ(FStore->PositionToRecordID(FStore->RecordIDToPosition(id)), id);
      ++perPage[id.PageNo];
      ++recordNo;
    }
    std::map<int32_t, int32_t> indexed;
    TABSBTreeRecordPageIndex& index = FStore->RecordPageIndex();
    for (int32_t pageNo = index.GetFirstPageNo(kSession); pageNo >= 0; pageNo = index.GetNextPageNo(kSession, pageNo)) {
      indexed[pageNo] = index.GetAmount(kSession, pageNo);
    }
    ASSERT_EQ(indexed, perPage);
    index.CheckIntegrity(kSession);
  }

  std::vector<int32_t> IndexedPages() {
    std::vector<int32_t> pages;
    TABSBTreeRecordPageIndex& index = FStore->RecordPageIndex();
    for (int32_t pageNo = index.GetFirstPageNo(kSession); pageNo >= 0; pageNo = index.GetNextPageNo(kSession, pageNo)) {
      pages.push_back(pageNo);
    }
    return pages;
  }

  // Changes a page in the session's cache and commits it, as a damaged writer would.
  void EditPage(int32_t pageNo, const std::function<void(TABSPage&)>& edit) {
    {
      TABSPinnedPage page(FPages->GetPage(kSession, pageNo, kABSAnyPageType));
      edit(*page);
      page->SetDirty(true);
    }
    Commit();
  }

  int64_t PageOffset(int32_t pageNo) const { return disk_test::kFirstPageAt + int64_t{pageNo} * FPages->PageSize(); }

  TempDir FDir;
  std::string FPath = FDir.File("records.abs");
  std::unique_ptr<TABSDiskPageManager> FPages;
  TABSBaseFieldManager FFields;
  std::unique_ptr<TABSDiskRecordManager> FStore;
  TModel FModel;
};

struct LayoutCase {
  uint16_t PageSize;
  int32_t StoredSize;
  int32_t RecordsPerPage;  // 0: the record does not fit
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << "page " << c.PageSize << ", record " << c.StoredSize;
}

class DiskRecordLayoutTest : public DiskRecordManagerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DiskRecordLayoutTest, RecordsPerPageOrTooLarge) {
  const LayoutCase& c = GetParam();
  if (c.RecordsPerPage == 0) {
    ExpectABSError(
        20174, [&] { Create(c.PageSize, c.StoredSize); },
        "Cannot create table. Record is too large to fit in current database page. Please increase page size of "
        "database file or decrease record size - Native error: 20174");
    return;
  }
  Create(c.PageSize, c.StoredSize);
  EXPECT_EQ(FStore->RecordsPerPage(), c.RecordsPerPage);
  EXPECT_EQ(FStore->StoredRecordSize(), c.StoredSize);
  // Two pages and one record more: the pages fill one after the other.
  Fill(2 * c.RecordsPerPage + 1);
  const std::vector<int32_t> pages = IndexedPages();
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& [id, number] : FModel) {
    EXPECT_EQ(id.PageNo, pages[size_t(number / c.RecordsPerPage)]);
    EXPECT_EQ(id.SlotNo, number % c.RecordsPerPage);
  }
  Commit();
  Reopen();
  ExpectModel();
}

INSTANTIATE_TEST_SUITE_P(PageSizes, DiskRecordLayoutTest,
                         ::testing::Values(LayoutCase{8112, 8000, 1}, LayoutCase{8112, 8070, 1},
                                           LayoutCase{8112, 8071, 0}, LayoutCase{4096, 100, 40},
                                           LayoutCase{kSmallPageSize, kSmallRecordSize, kSmallRecordsPerPage},
                                           LayoutCase{kSmallPageSize, 1000, 0}));

TEST_F(DiskRecordManagerTest, RecordsOverManyPagesSurviveReopening) {
  Create();
  Fill(600);
  Commit();
  EXPECT_GT(IndexedPages().size(), 190u);
  // Every third record changes, every fifth goes.
  std::vector<TABSRecordID> ids = ModelIDs();
  for (size_t i = 0; i < ids.size(); i += 3) ASSERT_TRUE(Update(ids[i], 10000 + int64_t(i)));
  for (size_t i = 0; i < ids.size(); i += 5) ASSERT_TRUE(Delete(ids[i]));
  Commit();
  EXPECT_EQ(FStore->ChangeCount(), 600 + 200 + 120);
  EXPECT_EQ(FStore->GetApproximateRecordCount(kSession, {}, {}), 480 / 2);
  ExpectModel();

  Reopen();
  ExpectModel();
  // Freed slots are filled again before new pages are taken.
  const size_t pagesBefore = IndexedPages().size();
  for (int32_t i = 0; i < 20; ++i) Add(20000 + i);
  EXPECT_EQ(IndexedPages().size(), pagesBefore);
  Commit();
  ExpectModel();
}

TEST_F(DiskRecordManagerTest, UpdateAndDeleteRefuseRecordsThatAreNotThere) {
  Create();
  Fill(4);
  const TABSRecordID gone = FModel.begin()->first;
  ASSERT_TRUE(Delete(gone));
  const std::vector<uint8_t> record = MakeRecord(FStore->RecordSize(), 99);
  for (TABSRecordID id : {gone, TABSRecordID{gone.PageNo, 3}, TABSRecordID{-1, 0}, TABSRecordID{0, 0},
                          TABSRecordID{5000, 0}}) {
    EXPECT_FALSE(FStore->UpdateRecord(kSession, record.data(), id)) << id.PageNo << ":" << id.SlotNo;
    EXPECT_FALSE(FStore->DeleteRecord(kSession, id)) << id.PageNo << ":" << id.SlotNo;
  }
  EXPECT_EQ(FStore->RecordCount(), 3);
  EXPECT_EQ(FStore->ChangeCount(), 5);
  TABSRecordID id;
  ExpectABSError(20135, [&] { FStore->InsertRecord(kSession, nullptr, id); });
  ExpectABSError(20136, [&] { FStore->UpdateRecord(kSession, nullptr, FModel.begin()->first); });
  Commit();
  ExpectModel();
}

TEST_F(DiskRecordManagerTest, APageWhoseLastRecordGoesIsFreedAtCommit) {
  Create();
  Fill(kSmallRecordsPerPage + 1);
  Commit();
  const std::vector<int32_t> pages = IndexedPages();
  ASSERT_EQ(pages.size(), 2u);
  const TABSRecordID last = FModel.rbegin()->first;
  ASSERT_EQ(last.PageNo, pages[1]);

  ASSERT_TRUE(Delete(last));
  EXPECT_EQ(IndexedPages(), std::vector<int32_t>{pages[0]}) << "the page leaves the index at once";
  EXPECT_NE(FPages->ReadPageCounter(pages[1]), kABSPageFreedMark) << "but stays in the file until the commit";
  Commit();
  EXPECT_EQ(FPages->ReadPageCounter(pages[1]), kABSPageFreedMark);

  // The gone record and its freed page: nothing to read, nothing after it.
  EXPECT_EQ(Navigate(*FStore, Direction::Current, last).Status, Status::NotFound);
  EXPECT_EQ(Navigate(*FStore, Direction::Forward, last).Status, Status::AfterLast);
  EXPECT_EQ(Navigate(*FStore, Direction::Backward, last).RecordID, FModel.rbegin()->first);
  EXPECT_EQ(FStore->GetPositionBound(kSession), int64_t{pages[0] + 1} * kSmallRecordsPerPage);
  ExpectModel();
}

TEST_F(DiskRecordManagerTest, NavigationAtBothEnds) {
  Create();
  struct Request {
    Direction Way;
    bool FromFirst;
    bool FromLast;
  };
  const Request fromEnds[] = {{Direction::Forward, true, false},
                              {Direction::Backward, false, true},
                              {Direction::Forward, false, true},
                              {Direction::Backward, true, false},
                              {Direction::Current, false, false}};
  for (const Request& r : fromEnds) {
    EXPECT_EQ(Navigate(*FStore, r.Way, {}, r.FromFirst, r.FromLast).Status, Status::AfterLast) << "empty table";
  }
  EXPECT_EQ(FStore->GetPositionBound(kSession), 1);

  Fill(7);
  const TABSRecordID first = FModel.begin()->first;
  const TABSRecordID last = FModel.rbegin()->first;
  const Status expected[] = {Status::Found, Status::Found, Status::AfterLast, Status::BeforeFirst, Status::NotFound};
  for (size_t i = 0; i < std::size(fromEnds); ++i) {
    const Request& r = fromEnds[i];
    EXPECT_EQ(Navigate(*FStore, r.Way, {}, r.FromFirst, r.FromLast).Status, expected[i]) << i;
  }
  EXPECT_EQ(Navigate(*FStore, Direction::Forward, {}, true).RecordID, first);
  EXPECT_EQ(Navigate(*FStore, Direction::Backward, {}, false, true).RecordID, last);
  EXPECT_EQ(Navigate(*FStore, Direction::Forward, last).Status, Status::AfterLast);
  EXPECT_EQ(Navigate(*FStore, Direction::Backward, first).Status, Status::BeforeFirst);

  // A request without a buffer only positions.
  TABSNavigationInfo navigation;
  navigation.Direction = Direction::Forward;
  navigation.RecordID = first;
  FStore->GetRecord(kSession, navigation);
  EXPECT_EQ(navigation.Status, Status::Found);
  EXPECT_EQ(navigation.RecordID, std::next(FModel.begin())->first);

  // Re-reading: a deleted record, a slot past the page, no page, a map page, a page past
  // the end of the file.
  const TABSRecordID middle = std::next(FModel.begin(), 4)->first;
  ASSERT_TRUE(Delete(middle));
  for (const TABSRecordID& id : {middle, TABSRecordID{first.PageNo, kSmallRecordsPerPage}, TABSRecordID{-1, 0},
                                 TABSRecordID{1, 0}, TABSRecordID{100000, 0}}) {
    EXPECT_EQ(Navigate(*FStore, Direction::Current, id).Status, Status::NotFound) << id.PageNo << ":" << id.SlotNo;
  }
  // Stepping from the deleted record goes on from where it was.
  EXPECT_EQ(Navigate(*FStore, Direction::Forward, middle).RecordID, std::next(FModel.begin(), 4)->first);
  EXPECT_EQ(Navigate(*FStore, Direction::Backward, middle).RecordID, std::next(FModel.begin(), 3)->first);

  EXPECT_EQ(FStore->CompareRecordIds({3, 9}, {4, 0}), -1);
  EXPECT_EQ(FStore->CompareRecordIds({4, 2}, {4, 1}), 1);
  EXPECT_EQ(FStore->CompareRecordIds({4, 2}, {4, 2}), 0);
  Commit();
  ExpectModel();
}

TEST_F(DiskRecordManagerTest, RecordNumbersAndPositions) {
  Create();
  Fill(10);
  ASSERT_TRUE(Delete(std::next(FModel.begin(), 1)->first));
  ASSERT_TRUE(Delete(std::next(FModel.begin(), 5)->first));
  Commit();
  ExpectModel();

  const std::vector<int32_t> pages = IndexedPages();
  EXPECT_EQ(FStore->GetPositionBound(kSession), int64_t{pages.back() + 1} * kSmallRecordsPerPage);
  EXPECT_EQ(FStore->RecordIDToPosition({pages[1], 2}), int64_t{pages[1]} * kSmallRecordsPerPage + 2);
  EXPECT_EQ(FStore->PositionToRecordID(int64_t{pages[1]} * kSmallRecordsPerPage + 2), (TABSRecordID{pages[1], 2}));
  EXPECT_EQ(FStore->PositionToRecordID(-1).PageNo, -1);
  EXPECT_EQ(FStore->PositionToRecordID(int64_t{INT32_MAX} * kSmallRecordsPerPage + 3).PageNo, -1);

  const TABSRecordID gone{pages[0], 1};
  struct Failure {
    std::function<void()> Call;
    int32_t Code;
  };
  const Failure failures[] = {
      {[&] { FStore->RecordNoToRecordID(kSession, -1); }, 20143},
      {[&] { FStore->RecordNoToRecordID(kSession, int64_t(FModel.size())); }, 20113},
      {[&] { FStore->RecordIDToRecordNo(kSession, {pages[0], kSmallRecordsPerPage}); }, 20146},
      {[&] { FStore->RecordIDToRecordNo(kSession, {-1, 0}); }, 20146},
      {[&] { FStore->RecordIDToRecordNo(kSession, gone); }, 20148},
  };
  for (const Failure& f : failures) EXPECT_EQ(CodeOf(f.Call), f.Code);
  ExpectABSError(
      20148, [&] { FStore->RecordIDToRecordNo(kSession, gone); }, "Record not found - Native error: 20148");
}

TEST_F(DiskRecordManagerTest, EmptyTableFreesEveryRecordPage) {
  Create();
  Fill(10);
  Commit();
  const std::vector<int32_t> pages = IndexedPages();
  ASSERT_EQ(pages.size(), 4u);
  FStore->EmptyTable(kSession);
  Commit();
  FModel.clear();
  for (int32_t pageNo : pages) EXPECT_EQ(FPages->ReadPageCounter(pageNo), kABSPageFreedMark);
  EXPECT_TRUE(IndexedPages().empty());
  EXPECT_EQ(FStore->RecordCount(), 0);
  EXPECT_EQ(FStore->ChangeCount(), 0);
  EXPECT_EQ(FStore->GetPositionBound(kSession), 1);
  EXPECT_EQ(Navigate(*FStore, Direction::Forward, {}, true).Status, Status::AfterLast);

  Fill(4);
  Commit();
  ExpectModel();
}

// Damage to the first record page of a table, written into the file behind the engine's
// back: the page then belongs to another table, is another kind of page, or carries a
// change counter no live page has.
struct DamageCase {
  const char* Name;
  int32_t Offset;
  int32_t Size;
  int32_t Value;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.Name; }

class ForeignRecordPageTest : public DiskRecordManagerTest, public ::testing::WithParamInterface<DamageCase> {
 protected:
  // Two full pages; the first then loses a record, so that only it has room.
  void SetUp() override {
    Create();
    Fill(2 * kSmallRecordsPerPage);
    ASSERT_TRUE(Delete(FModel.begin()->first));
    Commit();
    FDamaged = IndexedPages().front();
    const DamageCase& c = GetParam();
    Reopen([&] {
      const int64_t at = disk_test::kFirstPageAt + int64_t{FDamaged} * kSmallPageSize + c.Offset;
      if (c.Size == 2) {
        disk_test::PatchI16(FPath, at, int16_t(c.Value));
      } else {
        disk_test::PatchI32(FPath, at, c.Value);
      }
    });
  }

  int32_t FDamaged = -1;
};

TEST_P(ForeignRecordPageTest, IsNeitherReadNorChanged) {
  const TABSRecordID onDamaged = FModel.begin()->first;
  ASSERT_EQ(onDamaged.PageNo, FDamaged);
  const std::vector<uint8_t> before = disk_test::ReadAll(FPath);

  EXPECT_EQ(Navigate(*FStore, Direction::Current, onDamaged).Status, Status::NotFound);
  EXPECT_EQ(Navigate(*FStore, Direction::Forward, {}, true).Status, Status::NotFound);
  const TABSRecordID firstOnSecond = std::next(FModel.begin(), kSmallRecordsPerPage - 1)->first;
  ASSERT_EQ(firstOnSecond.SlotNo, 0);
  EXPECT_EQ(Navigate(*FStore, Direction::Backward, firstOnSecond).Status, Status::NotFound);
  EXPECT_EQ(CodeOf([&] { FStore->RecordIDToRecordNo(kSession, onDamaged); }), 20147);
  EXPECT_EQ(CodeOf([&] { FStore->RecordNoToRecordID(kSession, 0); }), 20144);
  const std::vector<uint8_t> record = MakeRecord(FStore->RecordSize(), 5);
  EXPECT_FALSE(FStore->UpdateRecord(kSession, record.data(), onDamaged));
  TABSRecordID toDelete = onDamaged;
  EXPECT_FALSE(FStore->DeleteRecord(kSession, toDelete));
  Commit();
  EXPECT_EQ(disk_test::ReadAll(FPath), before);
}

TEST_P(ForeignRecordPageTest, NewRecordsGoElsewhere) {
  // The damaged page is the one with room by the index, but the record goes to a new page.
  const std::vector<int32_t> pages = IndexedPages();
  const TABSRecordID id = Insert(*FStore, 50);
  EXPECT_GT(id.PageNo, pages.back());
  EXPECT_EQ(Navigate(*FStore, Direction::Current, id).Status, Status::Found);
}

TEST_P(ForeignRecordPageTest, IsReadInRepairModeAndInOldFiles) {
  for (const bool repair : {true, false}) {
    FStore->SetRepairMode(repair);
    FPages->Header().Version = repair ? kABSFormatVersion : 2.5;
    EXPECT_EQ(Walk(Direction::Forward), ModelIDs()) << (repair ? "repair" : "old format");
    EXPECT_EQ(FStore->RecordIDToRecordNo(kSession, FModel.begin()->first), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, ForeignRecordPageTest,
                         ::testing::Values(DamageCase{"OtherTable", kABSPageOffsetOwnerTableId, 4, kTableID + 1},
                                           DamageCase{"BlobPage", kABSPageOffsetType, 2, kABSPageTypeTableBlob},
                                           DamageCase{"WornOutCounter", kABSPageOffsetChangeCount, 4,
                                                      kABSPageCounterWrap + 1}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.Name; });

TEST_F(DiskRecordManagerTest, DamagedBitmapsGiveTheEngineErrorOrAreIgnored) {
  Create();
  Fill(2 * kSmallRecordsPerPage);
  Commit();
  const int32_t firstPage = IndexedPages().front();
  const int32_t secondPage = IndexedPages().back();

  // Bits past the last slot count for nothing.
  EditPage(firstPage, [](TABSPage& page) { page.PageData()[0] = 0xFF; });
  ExpectModel();
  ASSERT_TRUE(Delete(FModel.begin()->first));
  EXPECT_EQ(Add(40), (TABSRecordID{firstPage, 0}));
  Commit();
  ExpectModel();

  // The index counts more records than the bitmap shows.
  ASSERT_TRUE(Delete(FModel.rbegin()->first));
  FStore->RecordPageIndex().SetAmount(kSession, secondPage, kSmallRecordsPerPage);
  Commit();
  EXPECT_EQ(CodeOf([&] { FStore->RecordNoToRecordID(kSession, int64_t(FModel.size())); }), 20145);

  // The index offers a page whose bitmap is full.
  FStore->RecordPageIndex().SetAmount(kSession, secondPage, 1);
  EditPage(secondPage, [](TABSPage& page) { page.PageData()[0] = 0x07; });
  TABSRecordID id;
  const std::vector<uint8_t> record = MakeRecord(FStore->RecordSize(), 41);
  ExpectABSError(
      20141, [&] { FStore->InsertRecord(kSession, record.data(), id); },
      "Cannot add record to page. Page is full - Native error: 20141");
}

// Inserts, updates and deletes in random order with commits between them, checked
// against the model after every commit.
class RandomDiskRecordTest : public DiskRecordManagerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RandomDiskRecordTest, AgreesWithTheModel) {
  Create();
  std::mt19937 random(GetParam());
  int64_t nextNumber = 0;
  bool severalLeaves = false;
  for (int32_t round = 0; round < 45; ++round) {
    // Early rounds grow the table past the first leaf of the page index, later ones
    // shrink it again.
    const uint32_t insertShare = round < 30 ? 60 : 25;
    for (int32_t step = 0; step < 60; ++step) {
      const uint32_t roll = random() % 100;
      if (FModel.empty() || roll < insertShare) {
        Add(nextNumber++);
        continue;
      }
      const TABSRecordID id = std::next(FModel.begin(), long(random() % FModel.size()))->first;
      if (roll < insertShare + 20) {
        ASSERT_TRUE(Update(id, nextNumber++));
      } else {
        ASSERT_TRUE(Delete(id));
      }
    }
    Commit();
    ASSERT_NO_FATAL_FAILURE(ExpectModel()) << "round " << round;
    TABSKeyPath first;
    TABSKeyPath last;
    if (FStore->RecordPageIndex().FindFirst(kSession, first) && FStore->RecordPageIndex().FindLast(kSession, last)) {
      severalLeaves = severalLeaves || first.Leaf().PageNo != last.Leaf().PageNo;
    }
  }
  EXPECT_TRUE(severalLeaves);
  Reopen();
  ExpectModel();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDiskRecordTest, ::testing::Values(1u, 77u, 20240611u));

}  // namespace
