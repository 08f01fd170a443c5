// The temporary page store with its memory share lowered to three pages: the first
// numbers live in memory, later ones in an anonymous spill file grown by half again of
// the needed size, and every page reads back what was written; with temporary files
// disabled all pages stay in memory. Freed or never allocated numbers are refused.
#include "engine/storage/volatile/ABSTemporaryPageManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/codec/CodecTestSupport.h"
#include "engine/storage/support/ExpectABSError.h"
#include "support/TempDir.h"

namespace {

constexpr int32_t kSession = 0;
constexpr int32_t kPageSize = kABSMemoryPageSize;
constexpr int32_t kMemoryPages = 3;
constexpr int32_t kPages = 10;

uint8_t ByteOf(int32_t pageNo, int32_t offset) { return static_cast<uint8_t>(pageNo * 31 + offset % 251); }

class TemporaryPageManagerTest : public ::testing::TestWithParam<bool> {
 protected:
  // Adds and commits kPages pages, numbered from firstPageNo, each filled with its own
  // pattern.
  void AddPages(TABSTemporaryPageManager& manager, int32_t firstPageNo = 0) {
    for (int32_t pageNo = firstPageNo; pageNo < firstPageNo + kPages; ++pageNo) {
      TABSPinnedPage page(manager.AddNewPage(kSession, 0));
      ASSERT_EQ(page->PageNo(), pageNo);
      for (int32_t offset = 0; offset < kPageSize; ++offset) page->PageData()[offset] = ByteOf(pageNo, offset);
    }
    manager.CommitSession(kSession);
  }
  // Reads the page from the store itself, not from the cache.
  static std::vector<uint8_t> ReadBack(TABSTemporaryPageManager& manager, int32_t pageNo) {
    TABSPage page(manager);
    page.SetPageNo(pageNo);
    EXPECT_TRUE(manager.ReadPage(page));
    return {page.PageData(), page.PageData() + kPageSize};
  }
  static std::vector<uint8_t> Pattern(int32_t pageNo) {
    std::vector<uint8_t> bytes(kPageSize);
    for (int32_t offset = 0; offset < kPageSize; ++offset) bytes[offset] = ByteOf(pageNo, offset);
    return bytes;
  }

  testing_support::TempDir FTempDir;
  codec_test::ScopedTmpDir FTmp{FTempDir.Path()};
};

TEST_P(TemporaryPageManagerTest, PagesPastTheMemoryLimitSpillAndReadBack) {
  const bool disabled = GetParam();
  TABSTemporaryPageManager manager(disabled, uint64_t{kMemoryPages} * kPageSize + 100);
  ASSERT_EQ(manager.MemoryPageLimit(), kMemoryPages);
  AddPages(manager);
  EXPECT_EQ(manager.AllocatedPageCount(), kPages);
  for (int32_t pageNo = 0; pageNo < kPages; ++pageNo) {
    EXPECT_EQ(manager.IsMemoryPage(pageNo), disabled || pageNo < kMemoryPages);
    EXPECT_EQ(ReadBack(manager, pageNo), Pattern(pageNo)) << pageNo;
  }
  if (disabled) {
    EXPECT_EQ(manager.SpillFileSize(), 0);
  } else {
    // Page 3 needed 4 pages (grown to 6), page 6 needed 7 (grown to 10.5), page 10 would
    // need 11.
    EXPECT_EQ(manager.SpillFileSize(), 7 * kPageSize * 3 / 2);
  }
  EXPECT_TRUE(std::filesystem::is_empty(FTempDir.Path()));

  // A changed page is written where it lives.
  for (int32_t pageNo : {1, 8}) {
    TABSPinnedPage page(manager.GetPage(kSession, pageNo, kABSAnyPageType));
    std::memset(page->PageData(), 0xEE, 16);
    page->SetDirty(true);
  }
  manager.CommitSession(kSession);
  for (int32_t pageNo : {1, 8}) {
    std::vector<uint8_t> expected = Pattern(pageNo);
    std::memset(expected.data(), 0xEE, 16);
    EXPECT_EQ(ReadBack(manager, pageNo), expected) << pageNo;
  }
}

TEST_P(TemporaryPageManagerTest, FreedNumbersAreRefusedAndReusedOnlyInMemoryBeforeTheLimit) {
  const bool disabled = GetParam();
  TABSTemporaryPageManager manager(disabled, uint64_t{kMemoryPages} * kPageSize);
  {
    TABSPinnedPage first(manager.AddNewPage(kSession, 0));
    TABSPinnedPage second(manager.AddNewPage(kSession, 0));
  }
  manager.CommitSession(kSession);
  manager.FreePage(0);
  {
    TABSPinnedPage again(manager.AddNewPage(kSession, 0));
    EXPECT_EQ(again->PageNo(), 0);  // below the limit the memory store reuses it
  }
  manager.CommitSession(kSession);

  AddPages(manager, 2);  // 3 and above spill unless disabled
  for (int32_t pageNo : {1, 5}) {
    manager.FreePage(pageNo);
    manager.FreePage(pageNo);  // a second free changes nothing
    TABSPage page(manager);
    page.SetPageNo(pageNo);
    ExpectABSError(10392, [&] { manager.ReadPage(page); }, "Not released page is allocated - Native error: 10392");
    page.AllocBuffer();
    ExpectABSError(10393, [&] { manager.WritePage(page); });
  }
  EXPECT_EQ(manager.AllocatedPageCount(), 10);
  // Past the limit the next number is handed out, freed ones are not taken again; with
  // temporary files disabled the memory store takes the lowest free number.
  TABSPinnedPage next(manager.AddNewPage(kSession, 0));
  EXPECT_EQ(next->PageNo(), disabled ? 1 : 12);
  next.Release();
  manager.RollbackSession(kSession);
  EXPECT_EQ(manager.AllocatedPageCount(), 10);
}

INSTANTIATE_TEST_SUITE_P(TempFiles, TemporaryPageManagerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Disabled" : "Allowed"; });

}  // namespace
