// The allocation maps: where PFS and EAM pages sit for several geometries, the first
// growth of an empty file, allocation and reuse checked against the maps on disk,
// shrinking by whole growth increments only, and the errors of the bit operations.
#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "support/TempDir.h"

namespace {

using namespace disk_test;
using testing_support::TempDir;

// The maps as a foreign reader sees them in the file bytes.
class MapView {
 public:
  MapView(const std::string& path, const TABSDatabaseFreeSpaceManager& fsm, int32_t pageSize, int32_t extentPages)
      : FBytes(ReadAll(path)), FFsm(fsm), FPageSize(pageSize), FExtentPages(extentPages) {}

  const uint8_t* Page(int64_t pageNo) const { return &FBytes[size_t(kFirstPageAt + pageNo * FPageSize)]; }
  uint16_t Type(int64_t pageNo) const { return le::LoadU16(Page(pageNo) + 8); }
  bool Used(int64_t pageNo) const {
    const int64_t bit = pageNo % FFsm.PagesPerPfsPage();
    return (Page(FFsm.PfsPageNoOf(int32_t(pageNo)))[40 + bit / 8] >> (bit % 8)) & 1;
  }
  int ExtentState(int64_t extent) const {
    const int64_t slot = extent % FFsm.ExtentsPerEamPage();
    const uint8_t* eam = Page(FFsm.EamPageNoOf(int32_t(extent * FExtentPages)));
    return (eam[40 + slot / 4] >> (2 * (slot % 4))) & 3;
  }
  int64_t Pages() const { return (int64_t(FBytes.size()) - kFirstPageAt) / FPageSize; }

 private:
  std::vector<uint8_t> FBytes;
  const TABSDatabaseFreeSpaceManager& FFsm;
  int32_t FPageSize;
  int32_t FExtentPages;
};

class FreeSpaceManagerTest : public ::testing::Test {
 protected:
  TABSDatabaseFreeSpaceManager& Create(uint16_t pageSize, uint16_t extentPages, bool exclusive = false) {
    FPageSize = pageSize;
    FExtentPages = extentPages;
    // Created, then opened as the engine does, shared (unless asked otherwise), so that a
    // test can hold bytes of the file through a second handle.
    CreateDatabase(Path(), pageSize, extentPages);
    FManager = OpenDatabase(Path(), !exclusive, false, {}, exclusive).Manager;
    return *FManager->FreeSpaceManager();
  }
  TABSDatabaseFreeSpaceManager& Fsm() { return *FManager->FreeSpaceManager(); }
  std::string Path() const { return FDir.File("maps.abs"); }
  MapView View() { return MapView(Path(), Fsm(), FPageSize, FExtentPages); }
  int32_t TotalOnDisk() { return LoadI32At(ReadAll(Path()), kTotalPageCountAt); }

  // Every page below the end is either a map page of the right type and marked used, or
  // a data page whose bit says whether it was handed out; an extent recorded as full has
  // no free page. (The converse need not hold: an extent whose PFS page lies above the
  // highest used page when it is updated is recorded as having free pages.)
  void ExpectMapsConsistent(const std::set<int32_t>& allocated) {
    const MapView view = View();
    const int32_t total = Fsm().TotalPageCount();
    ASSERT_EQ(view.Pages(), total);
    for (int32_t page = 0; page < total; ++page) {
      if (page % Fsm().PagesPerPfsPage() == 0) {
        ASSERT_EQ(view.Type(page), kABSPageTypePFS) << page;
      } else if (Fsm().IsMapPage(page)) {
        ASSERT_EQ(view.Type(page), kABSPageTypeEAM) << page;
      }
      const bool expected = Fsm().IsMapPage(page) || allocated.count(page) > 0;
      ASSERT_EQ(view.Used(page), expected) << page;
    }
    for (int32_t extent = 0; (extent + 1) * FExtentPages <= total; ++extent) {
      if (view.ExtentState(extent) != 3) continue;
      for (int32_t page = extent * FExtentPages; page < (extent + 1) * FExtentPages; ++page) {
        ASSERT_TRUE(view.Used(page)) << "full extent " << extent << " has free page " << page;
      }
    }
  }

  TempDir FDir;
  std::unique_ptr<TABSDiskPageManager> FManager;
  int32_t FPageSize = 0;
  int32_t FExtentPages = 0;
};

TEST_F(FreeSpaceManagerTest, FirstAllocationGrowsAnEmptyFileToSixPagesAndReturnsPageTwo) {
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  EXPECT_EQ(fsm.GrowthIncrement(), 6);
  EXPECT_EQ(fsm.AllocatePageNo(), 2);
  EXPECT_EQ(fsm.TotalPageCount(), 6);
  EXPECT_EQ(fsm.HighestUsedPage(), 2);
  EXPECT_EQ(int64_t(ReadAll(Path()).size()), kFirstPageAt + 6 * 4096);
  EXPECT_EQ(TotalOnDisk(), 6);
  EXPECT_EQ(LoadI32At(ReadAll(Path()), kHighestUsedPageAt), 2);

  MapView view = View();
  EXPECT_EQ(view.Type(0), kABSPageTypePFS);
  EXPECT_EQ(view.Type(1), kABSPageTypeEAM);
  EXPECT_EQ(view.Page(0)[40], 0x07);  // pages 0, 1 and 2
  EXPECT_EQ(view.ExtentState(0), 1);
  EXPECT_EQ(le::LoadI32(view.Page(0)), 0x50534241);

  // The rest of the first growth, then the next growth by one extent.
  for (int32_t expected = 3; expected <= 5; ++expected) EXPECT_EQ(fsm.AllocatePageNo(), expected);
  EXPECT_EQ(fsm.TotalPageCount(), 6);
  EXPECT_EQ(fsm.AllocatePageNo(), 6);
  EXPECT_EQ(fsm.TotalPageCount(), 14);
  EXPECT_EQ(fsm.AllocatePageNo(), 7);
  EXPECT_EQ(View().ExtentState(0), 3);
  ExpectMapsConsistent({2, 3, 4, 5, 6, 7});
}

struct MapPositionCase {
  uint16_t PageSize;
  uint16_t ExtentPages;
  int32_t Page;
  bool IsMap;
  int32_t PfsPage;
  int32_t EamPage;
};

class MapPositionTest : public FreeSpaceManagerTest, public ::testing::WithParamInterface<MapPositionCase> {};

TEST_P(MapPositionTest, PageIsLocatedInItsMaps) {
  const MapPositionCase& c = GetParam();
  TABSDatabaseFreeSpaceManager& fsm = Create(c.PageSize, c.ExtentPages);
  EXPECT_EQ(fsm.PagesPerPfsPage(), 8 * (c.PageSize - 40));
  EXPECT_EQ(fsm.PagesPerEamPage(), int64_t(4) * (c.PageSize - 40) * c.ExtentPages);
  EXPECT_EQ(fsm.IsMapPage(c.Page), c.IsMap);
  EXPECT_EQ(fsm.PfsPageNoOf(c.Page), c.PfsPage);
  EXPECT_EQ(fsm.EamPageNoOf(c.Page), c.EamPage);
}

// Page size 48: 8 data bytes, P = 64. With 3 pages per extent S = 96, which is not a
// multiple of P, so EAM page 1 sits alone at 96 and EAM page 2 behind the PFS page 192.
// With one page per extent S = 240 for page size 100 (P = 480).
INSTANTIATE_TEST_SUITE_P(
    Geometries, MapPositionTest,
    ::testing::Values(MapPositionCase{48, 3, 0, true, 0, 1}, MapPositionCase{48, 3, 1, true, 0, 1},
                      MapPositionCase{48, 3, 2, false, 0, 1}, MapPositionCase{48, 3, 63, false, 0, 1},
                      MapPositionCase{48, 3, 64, true, 64, 1}, MapPositionCase{48, 3, 65, false, 64, 1},
                      MapPositionCase{48, 3, 96, true, 64, 96}, MapPositionCase{48, 3, 97, false, 64, 96},
                      MapPositionCase{48, 3, 128, true, 128, 96}, MapPositionCase{48, 3, 192, true, 192, 193},
                      MapPositionCase{48, 3, 193, true, 192, 193}, MapPositionCase{48, 3, 194, false, 192, 193},
                      MapPositionCase{100, 1, 240, true, 0, 240}, MapPositionCase{100, 1, 241, false, 0, 240},
                      MapPositionCase{100, 1, 480, true, 480, 481}, MapPositionCase{100, 1, 481, true, 480, 481},
                      MapPositionCase{100, 1, 720, true, 480, 720},
                      MapPositionCase{4096, 8, 32447, false, 0, 1}, MapPositionCase{4096, 8, 32448, true, 32448, 1},
                      MapPositionCase{4096, 8, 32449, false, 32448, 1},
                      MapPositionCase{4096, 8, 129792, true, 129792, 129793},
                      MapPositionCase{4096, 8, 129793, true, 129792, 129793},
                      MapPositionCase{4096, 8, 129794, false, 129792, 129793},
                      MapPositionCase{8112, 16, 64576, true, 64576, 1},
                      MapPositionCase{8112, 16, 516608, true, 516608, 516609},
                      MapPositionCase{8112, 16, 516609, true, 516608, 516609},
                      MapPositionCase{8112, 16, 516610, false, 516608, 516609}));

TEST_F(FreeSpaceManagerTest, ManyAllocationsHandOutEveryDataPageOnceAcrossMapPages) {
  TABSDatabaseFreeSpaceManager& fsm = Create(48, 3);
  std::set<int32_t> allocated;
  for (int i = 0; i < 400; ++i) {
    const int32_t page = fsm.AllocatePageNo();
    ASSERT_FALSE(fsm.IsMapPage(page)) << page;
    ASSERT_TRUE(allocated.insert(page).second) << "page " << page << " handed out twice";
    ASSERT_LE(page, fsm.HighestUsedPage());
  }
  ExpectMapsConsistent(allocated);

  // Freed pages in the middle come back before the file grows again.
  const int32_t total = fsm.TotalPageCount();
  for (int32_t page : {5, 70, 150, 250}) {
    fsm.FreePageNo(page);
    allocated.erase(page);
  }
  ExpectMapsConsistent(allocated);
  std::set<int32_t> reused;
  for (int i = 0; i < 4; ++i) reused.insert(fsm.AllocatePageNo());
  EXPECT_EQ(reused, (std::set<int32_t>{5, 70, 150, 250}));
  EXPECT_EQ(fsm.TotalPageCount(), total);
  allocated.insert(reused.begin(), reused.end());
  ExpectMapsConsistent(allocated);
}

TEST_F(FreeSpaceManagerTest, FreeingTheTopShrinksOnlyByWholeGrowthIncrements) {
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  // Growth: 6, then one extent (8) at a time while a tenth of the file is smaller.
  for (int32_t page = 2; page <= 29; ++page) ASSERT_EQ(fsm.AllocatePageNo(), page);
  ASSERT_EQ(fsm.TotalPageCount(), 30);

  struct Step {
    int32_t Freed;
    int32_t TotalAfter;
  };
  // A tail of fewer unused pages than one increment (8) stays; 8 go at once.
  const Step steps[] = {{29, 30}, {28, 30}, {27, 30}, {26, 30}, {25, 30}, {24, 30}, {23, 30}, {22, 22},
                        {21, 22}, {15, 22}, {14, 14}, {13, 14}, {12, 14}, {11, 14}, {10, 14}, {9, 14},
                        {8, 14},  {7, 14},  {6, 6},   {5, 6},   {4, 6},   {3, 6},   {2, 6}};
  std::set<int32_t> allocated;
  for (int32_t page = 2; page <= 29; ++page) allocated.insert(page);
  for (int32_t page = 16; page <= 20; ++page) {
    fsm.FreePageNo(page);
    allocated.erase(page);
  }
  for (const Step& step : steps) {
    fsm.FreePageNo(step.Freed);
    allocated.erase(step.Freed);
    ASSERT_EQ(fsm.TotalPageCount(), step.TotalAfter) << "after freeing " << step.Freed;
    ASSERT_EQ(TotalOnDisk(), step.TotalAfter);
    ASSERT_EQ(int64_t(ReadAll(Path()).size()), kFirstPageAt + int64_t(step.TotalAfter) * 4096);
    const int32_t expectedHighest = allocated.empty() ? -1 : *allocated.rbegin();
    ASSERT_EQ(fsm.HighestUsedPage(), expectedHighest);
  }
  ExpectMapsConsistent({});
}

TEST_F(FreeSpaceManagerTest, LargeFilesShrinkByMultiplesOfATenth) {
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  while (fsm.TotalPageCount() < 200) fsm.AllocatePageNo();
  const int32_t highest = fsm.HighestUsedPage();
  int32_t total = fsm.TotalPageCount();
  for (int32_t page = highest; page >= 2; --page) {
    const int32_t increment = fsm.GrowthIncrement();
    fsm.FreePageNo(page);
    const int32_t cut = total - fsm.TotalPageCount();
    ASSERT_EQ(cut % increment, 0) << "freed " << page << ", cut " << cut << ", increment " << increment;
    ASSERT_LT(fsm.TotalPageCount() - fsm.HighestUsedPage() - 1, increment) << "freed " << page;
    total = fsm.TotalPageCount();
  }
  EXPECT_EQ(fsm.HighestUsedPage(), -1);
}

// With two pages per extent and page size 48 every PFS page (each 64th) is followed by
// an EAM page. Shrinking must never cut between the two: growth takes every map page
// below the end as present and would leave the EAM page unwritten.
TEST_F(FreeSpaceManagerTest, ShrinkingNeverSeparatesAPfsPageFromItsEamPage) {
  // Files of many lengths lose every page above 61 at once (the top page is freed last),
  // so that for some of them a whole number of increments would end the file on page 64.
  for (int32_t pages = 70; pages <= 160; pages += 3) {
    FManager.reset();
    TABSDatabaseFreeSpaceManager& fsm = Create(48, 2);
    std::set<int32_t> allocated;
    for (int32_t i = 0; i < pages; ++i) allocated.insert(fsm.AllocatePageNo());
    std::vector<int32_t> upper(allocated.upper_bound(61), allocated.end());
    for (int32_t page : upper) {
      fsm.FreePageNo(page);
      allocated.erase(page);
    }
    const int32_t last = fsm.TotalPageCount() - 1;
    ASSERT_FALSE(last > 0 && last % 64 == 0) << pages << " pages: file ends on PFS page " << last;
    // Growing again over the cut must give sound maps.
    for (int i = 0; i < 150; ++i) allocated.insert(fsm.AllocatePageNo());
    ExpectMapsConsistent(allocated);
  }
}

TEST_F(FreeSpaceManagerTest, BitOperationsRefuseRepeatsAndPagesOutsideTheFile) {
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  ASSERT_EQ(fsm.AllocatePageNo(), 2);
  ExpectABSError(30425, [&] { fsm.SetPageUsed(2, true); }, "Page: 2 already used - Native error: 30425");
  ExpectABSError(30427, [&] { fsm.SetPageUsed(3, false); }, "Page: 3 already free - Native error: 30427");
  ExpectABSError(30430, [&] { fsm.SetPageUsed(6, true); },
                 "Page: 6 cannot be addressed. TotalPageCount=6 - Native error: 30430");
  ExpectABSError(30431, [&] { fsm.UpdateExtentState(-1); },
                 "Page: -1 cannot be addressed. TotalPageCount=6 - Native error: 30431");
  ExpectABSError(30427, [&] { fsm.FreePageNo(4); });

  // A refused change leaves the map as it was.
  fsm.SetPageUsed(3, true);
  fsm.UpdateExtentState(3);
  ExpectMapsConsistent({2, 3});
}

struct WrongTypeCase {
  int32_t Page;
  uint16_t StoredType;
  int32_t Code;
  const char* Message;
};

class WrongMapTypeTest : public FreeSpaceManagerTest, public ::testing::WithParamInterface<WrongTypeCase> {};

TEST_P(WrongMapTypeTest, AllocationRefusesAMapPageOfAnotherType) {
  const WrongTypeCase& c = GetParam();
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  ASSERT_EQ(fsm.AllocatePageNo(), 2);
  uint8_t type[2];
  le::StoreU16(type, c.StoredType);
  Patch(Path(), kFirstPageAt + int64_t(c.Page) * 4096 + 8, type, 2);
  ExpectABSError(c.Code, [&] { fsm.AllocatePageNo(); }, c.Message);

  // The failure inside the locked section released the database lock byte.
  TABSDatabaseFile other;
  other.OpenFile(Path(), 1, 1);
  EXPECT_FALSE(other.IsByteLocked(FManager->LockAreaOffset() + 4));
  EXPECT_EQ(FManager->DatabaseLockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WrongMapTypeTest,
    ::testing::Values(
        WrongTypeCase{1, kABSPageTypeTableRecord, 30432,
                      "Wrong page type. Found 'TableRecord Page', but wanted: 'EAM Page' - Native error: 30432"},
        WrongTypeCase{0, kABSPageTypeEAM, 30428,
                      "Wrong page type. Found 'EAM Page', but wanted: 'PFS Page' - Native error: 30428"},
        WrongTypeCase{0, 999, 30382, "Unknown Page Type: (999) - Native error: 30382"}));

TEST_F(FreeSpaceManagerTest, AllocationAndReleaseWaitForTheDatabaseLockByte) {
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  ASSERT_EQ(fsm.AllocatePageNo(), 2);
  TABSDatabaseFile other;
  other.OpenFile(Path(), 1, 1);
  ASSERT_TRUE(other.LockByte(1, FManager->LockAreaOffset() + 4));
  ExpectABSError(20230, [&] { fsm.AllocatePageNo(); }, "Database is locked - Native error: 20230");
  ExpectABSError(20231, [&] { fsm.FreePageNo(2); }, "Database is locked - Native error: 20231");
  ASSERT_TRUE(other.UnlockByte(1, FManager->LockAreaOffset() + 4));
  EXPECT_EQ(fsm.AllocatePageNo(), 3);
}

// Allocations and releases made while the lock byte stays held (as in an allocation run
// or a commit), or in a file opened exclusively, read the maps once; the file must come
// out byte for byte as when each operation takes the lock itself and reads them anew.
TEST_F(FreeSpaceManagerTest, OperationsUnderAHeldLockLeaveTheSameFile) {
  struct TMode {
    const char* Name;
    bool Held;
    bool Exclusive;
  };
  const TMode modes[] = {{"lock per operation", false, false}, {"lock held", true, false}, {"exclusive file", false, true}};
  // Tiny pages switch map pages all the time; ordinary ones keep every page of the test
  // on one PFS page, where searches resume behind the bytes already full.
  const std::pair<uint16_t, uint16_t> geometries[] = {{48, 3}, {4096, 8}};
  for (const auto& [pageSize, extentPages] : geometries) {
    SCOPED_TRACE(pageSize);
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::vector<int32_t>> refills;
    for (const TMode& mode : modes) {
      SCOPED_TRACE(mode.Name);
      TABSDatabaseFreeSpaceManager& fsm = Create(pageSize, extentPages, mode.Exclusive);
      if (mode.Held) {
        ASSERT_TRUE(FManager->LockDatabase());
      }
      std::set<int32_t> allocated;
      for (int i = 0; i < 300; ++i) allocated.insert(fsm.AllocatePageNo());
      // Holes in the middle, then the whole top, so that the file shrinks on the way.
      for (int32_t page : {5, 70, 150}) {
        fsm.FreePageNo(page);
        allocated.erase(page);
      }
      // Taken again at once (where the search order finds them), and freed again.
      std::vector<int32_t> refilled;
      for (int i = 0; i < 3; ++i) refilled.push_back(fsm.AllocatePageNo());
      refills.push_back(refilled);
      for (int32_t page : refilled) fsm.FreePageNo(page);
      while (allocated.size() > 100) {
        fsm.FreePageNo(*allocated.rbegin());
        allocated.erase(std::prev(allocated.end()));
      }
      for (int i = 0; i < 20; ++i) allocated.insert(fsm.AllocatePageNo());
      if (mode.Held) {
        ASSERT_TRUE(FManager->UnlockDatabase());
      }
      ExpectMapsConsistent(allocated);
      files.push_back(ReadAll(Path()));
      FManager.reset();
    }
    EXPECT_EQ(refills[0], refills[1]);
    EXPECT_EQ(refills[0], refills[2]);
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);
  }
}

// A file opened exclusively keeps its maps loaded between operations; cutting the free
// tail behind the free space manager's back must not leave it working on what was cut.
TEST_F(FreeSpaceManagerTest, AnExclusiveFileAllocatesSoundlyAfterItsFreeTailIsCut) {
  TABSDatabaseFreeSpaceManager& fsm = Create(48, 3, true);
  std::set<int32_t> allocated;
  for (int i = 0; i < 300; ++i) allocated.insert(fsm.AllocatePageNo());
  while (allocated.size() > 120) {
    fsm.FreePageNo(*allocated.rbegin());
    allocated.erase(std::prev(allocated.end()));
  }
  FManager->TruncateFreeTail();
  ASSERT_EQ(TotalOnDisk(), *allocated.rbegin() + 1);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(allocated.insert(fsm.AllocatePageNo()).second);
  ExpectMapsConsistent(allocated);
}

// Under a longer hold the map bytes and counts are written once, when the hold ends;
// whatever reads the header meanwhile must not bring back the file's older counts, or
// the same page numbers would be handed out twice.
TEST_F(FreeSpaceManagerTest, TheHeaderReadInsideAHoldKeepsTheCountsOfTheHold) {
  struct TCase {
    const char* Name;
    void (*ReadHeader)(TABSDiskPageManager&);
  };
  const TCase cases[] = {
      {"header read", [](TABSDiskPageManager& manager) { manager.ReadHeader(); }},
      {"total page count", [](TABSDiskPageManager& manager) { manager.GetTotalPageCount(); }},
      {"free tail cut", [](TABSDiskPageManager& manager) { manager.TruncateFreeTail(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSDatabaseFreeSpaceManager& fsm = Create(48, 3);
    ASSERT_TRUE(FManager->LockDatabase());
    std::set<int32_t> allocated;
    for (int i = 0; i < 40; ++i) allocated.insert(fsm.AllocatePageNo());
    c.ReadHeader(*FManager);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(allocated.insert(fsm.AllocatePageNo()).second);
    ASSERT_TRUE(FManager->UnlockDatabase());
    ExpectMapsConsistent(allocated);
    EXPECT_EQ(TotalOnDisk(), fsm.TotalPageCount());
    FManager.reset();
  }
}

// What was read under one hold of the lock is not trusted under the next: another
// process may have allocated in between.
TEST_F(FreeSpaceManagerTest, AnotherWritersAllocationBetweenHoldsIsSeen) {
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  ASSERT_TRUE(FManager->LockDatabase());
  ASSERT_EQ(fsm.AllocatePageNo(), 2);
  ASSERT_EQ(fsm.AllocatePageNo(), 3);
  ASSERT_TRUE(FManager->UnlockDatabase());
  // Another writer takes page 4: its PFS bit and the header's highest used page.
  PatchU8(Path(), kFirstPageAt + 40, 0x1F);
  PatchI32(Path(), kHighestUsedPageAt, 4);
  ASSERT_TRUE(FManager->LockDatabase());
  EXPECT_EQ(fsm.AllocatePageNo(), 5);
  EXPECT_EQ(fsm.HighestUsedPage(), 5);
  ASSERT_TRUE(FManager->UnlockDatabase());
  ExpectMapsConsistent({2, 3, 4, 5});
}

TEST_F(FreeSpaceManagerTest, CountsAreReReadFromTheHeaderForEveryAllocation) {
  TABSDatabaseFreeSpaceManager& fsm = Create(4096, 8);
  ASSERT_EQ(fsm.AllocatePageNo(), 2);
  // Another writer's header with counts that cannot describe a file.
  PatchI32(Path(), kHighestUsedPageAt, 6);
  ExpectABSError(20237, [&] { fsm.AllocatePageNo(); }, "Invalid database format - Native error: 20237");
  PatchI32(Path(), kHighestUsedPageAt, 2);
  PatchI32(Path(), kTotalPageCountAt, -4);
  ExpectABSError(20237, [&] { fsm.FreePageNo(2); });
}

}  // namespace
