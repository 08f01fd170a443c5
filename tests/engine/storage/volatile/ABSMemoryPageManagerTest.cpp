// The in-memory page store: lowest free numbers first, growth in steps of 50 pages,
// pages that start from zeros, reads that use the stored page itself, refusals for
// numbers that are not allocated, and the stream form: saved and loaded it gives the
// same pages and allocation state; truncated or impossible streams give engine errors
// and leave the store as it was.
#include "engine/storage/volatile/ABSMemoryPageManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr int32_t kSession = 0;
constexpr int32_t kPageSize = kABSMemoryPageSize;

// Stream offsets of the fields.
constexpr int32_t kCapacityAt = 0;
constexpr int32_t kHighestAt = 4;
constexpr int32_t kGrowthAt = 8;
// The fields are 32-bit little-endian values except the 16-bit page size and header size at 12 and
// 14. That is why 14 follows 12 by two bytes, and 16 follows 14 by two.
constexpr int32_t kPageSizeAt = 12;
constexpr int32_t kHeaderSizeAt = 14;
constexpr int32_t kAllocatedAt = 16;
constexpr int32_t kBitCountAt = 20;
constexpr int32_t kSetCountAt = 24;
// The allocation bitmap starts here. With capacity 100 it takes 13 bytes, and the page bytes
// follow straight after it.
constexpr int32_t kBitsAt = 28;

// A committed page whose bytes all carry `value`.
int32_t AddPage(TABSMemoryPageManager& manager, uint8_t value) {
  TABSPinnedPage page(manager.AddNewPage(kSession, 0));
  // Every byte of the page is filled, so that comparisons of stored bytes see `value` throughout.
  std::memset(page->PageData(), value, kPageSize);
  // The number is read while the pinned handle still refers to the page, before Release drops it.
  const int32_t pageNo = page->PageNo();
  page.Release();
  manager.CommitSession(kSession);
  return pageNo;
}

std::vector<uint8_t> StoredBytes(TABSMemoryPageManager& manager, int32_t pageNo) {
  // StoredPage points into the store's own copy. The vector copies kPageSize bytes out, so later
  // changes to the store do not alter the result.
  const uint8_t* stored = manager.StoredPage(pageNo, 0);
  return {stored, stored + kPageSize};
}

std::vector<uint8_t> Saved(TABSMemoryPageManager& manager) {
  TABSMemoryStream stream;
  manager.SaveToStream(stream);
  // GetSize gives the number of bytes written, and they are copied out before the stream is
  // destroyed on return.
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
  std::memcpy(bytes.data(), stream.Memory(), bytes.size());
  return bytes;
}

void Load(TABSMemoryPageManager& manager, const std::vector<uint8_t>& bytes) {
  TABSMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  // The stream is rewound so that LoadFromStream starts reading at the capacity field, offset 0.
  stream.SetPosition(0);
  manager.LoadFromStream(stream);
}

class MemoryPageManagerTest : public ::testing::Test {
 protected:
  // 60 pages (capacity 100) with 10, 25 and 59 freed.
  void FillWithGaps() {
    for (int32_t i = 0; i < 60; ++i) ASSERT_EQ(AddPage(FManager, static_cast<uint8_t>(i + 1)), i);
    for (int32_t pageNo : {10, 25, 59}) FManager.FreePage(pageNo);
  }

  TABSMemoryPageManager FManager;
};

TEST_F(MemoryPageManagerTest, AllocatesLowestFreeNumberInStepsOfFiftyZeroFilled) {
  FillWithGaps();
  // The store grows in steps of 50, so holding 60 pages takes two steps: 0 to 50 to 100.
  EXPECT_EQ(FManager.Capacity(), 100);
  EXPECT_EQ(FManager.HighestPageNo(), 59);
  EXPECT_EQ(FManager.AllocatedPageCount(), 57);
  // The total is highest + 1, which counts the three freed numbers below the highest.
  EXPECT_EQ(FManager.GetTotalPageCount(), 60);

  // A number handed out again starts from zeros, whatever the freed page held.
  EXPECT_EQ(FManager.AllocatePageNo(), 10);
  // Page 10 held 11 in every byte before it was freed.
  EXPECT_EQ(StoredBytes(FManager, 10), std::vector<uint8_t>(kPageSize, 0));
  EXPECT_EQ(FManager.AllocatePageNo(), 25);
  EXPECT_EQ(FManager.AllocatePageNo(), 59);
  // Once the three gaps are filled again, the next number is 60, just above the highest. That
  // makes 57 + 4 = 61 allocated.
  EXPECT_EQ(FManager.AllocatePageNo(), 60);
  EXPECT_EQ(FManager.AllocatedPageCount(), 61);
}

TEST_F(MemoryPageManagerTest, ReadUsesTheStoredPageAndWriteCopiesOnlyAnOwnBuffer) {
  const int32_t pageNo = AddPage(FManager, 7);
  TABSPage page(FManager);
  page.SetPageNo(pageNo);
  // ReadPage points the page at the stored buffer instead of copying it, so the page owns no
  // buffer.
  ASSERT_TRUE(FManager.ReadPage(page));
  EXPECT_FALSE(page.OwnsBuffer());
  EXPECT_EQ(page.PageBuffer(), FManager.StoredPage(pageNo, 0));

  // An enlarged page has its own buffer again; writing it brings the change back.
  page.EnlargeBuffer(kPageSize + 100);
  page.PageData()[5] = 42;
  // The change sits in the page's own buffer until WritePage copies it back into the store.
  EXPECT_EQ(FManager.StoredPage(pageNo, 0)[5], 7);
  FManager.WritePage(page);
  EXPECT_EQ(FManager.StoredPage(pageNo, 0)[5], 42);
}

TEST_F(MemoryPageManagerTest, PagesThatAreNotAllocatedAreRefused) {
  const int32_t pageNo = AddPage(FManager, 1);
  FManager.FreePage(pageNo);
  FManager.FreePage(pageNo);  // a second free changes nothing
  EXPECT_EQ(FManager.AllocatedPageCount(), 0);
  // The cases are a freed number, a negative number, and a number beyond the capacity of 50 that
  // one page gives.
  for (int32_t bad : {pageNo, -1, 1000}) {
    TABSPage page(FManager);
    page.SetPageNo(bad);
    ExpectABSError(10396, [&] { FManager.ReadPage(page); }, "Not released page is allocated - Native error: 10396");
    page.AllocBuffer();
    ExpectABSError(10397, [&] { FManager.WritePage(page); });
  }
}

TEST_F(MemoryPageManagerTest, SavedAndLoadedStoreHasTheSamePagesAndAllocationState) {
  FillWithGaps();
  const std::vector<uint8_t> bytes = Saved(FManager);
  // 28 header bytes, then 13 bitmap bytes (100 / 8 + 1), then all 100 pages, including freed and
  // never-used numbers.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kBitsAt + 100 / 8 + 1 + 100 * kPageSize));
  EXPECT_EQ(le::LoadI32(&bytes[kCapacityAt]), 100);
  EXPECT_EQ(le::LoadI32(&bytes[kHighestAt]), 59);
  EXPECT_EQ(le::LoadI32(&bytes[kGrowthAt]), 50);
  EXPECT_EQ(le::LoadU16(&bytes[kPageSizeAt]), kPageSize);
  EXPECT_EQ(le::LoadU16(&bytes[kHeaderSizeAt]), 0);
  EXPECT_EQ(le::LoadI32(&bytes[kAllocatedAt]), 57);
  EXPECT_EQ(le::LoadI32(&bytes[kBitCountAt]), 100);
  // The number of set bits must equal the allocated count of 57.
  EXPECT_EQ(le::LoadI32(&bytes[kSetCountAt]), 57);
  // Bits go lowest page first: in byte 1 only bit 2, for page 10, is clear, so 11111011 = 0xFB.
  EXPECT_EQ(bytes[kBitsAt + 1], 0xFB);  // pages 8 .. 15 without 10

  TABSMemoryPageManager loaded;
  Load(loaded, bytes);
  EXPECT_EQ(loaded.Capacity(), 100);
  EXPECT_EQ(loaded.HighestPageNo(), 59);
  EXPECT_EQ(loaded.AllocatedPageCount(), 57);
  EXPECT_EQ(loaded.GetTotalPageCount(), 60);
  for (int32_t pageNo = 0; pageNo < 100; ++pageNo) {
    // All 100 numbers are compared, including the never-used ones from 60 to 99.
    ASSERT_EQ(loaded.IsAllocated(pageNo), FManager.IsAllocated(pageNo)) << pageNo;
    if (loaded.IsAllocated(pageNo)) {
      ASSERT_EQ(StoredBytes(loaded, pageNo), StoredBytes(FManager, pageNo)) << pageNo;
    }
  }
  // Both go on alike, and the loaded store's pages serve the cache.
  EXPECT_EQ(loaded.AllocatePageNo(), FManager.AllocatePageNo());
  TABSPinnedPage page(loaded.GetPage(kSession, 30, kABSAnyPageType));
  EXPECT_EQ(page->PageData()[0], 31);
  page.Release();
  // After the same allocation, both stores give the same stream byte for byte.
  EXPECT_EQ(Saved(loaded), Saved(FManager));
}

// Name labels the generated test, Damage edits a valid saved stream in place, and Code is the
// engine error the load must raise.
struct BadStream {
  const char* Name;
  std::function<void(std::vector<uint8_t>&)> Damage;
  int32_t Code;
};

// The class inherits the fixture so that FillWithGaps and FManager are available.
class MemoryPageManagerBadStreamTest : public MemoryPageManagerTest, public ::testing::WithParamInterface<BadStream> {};

TEST_P(MemoryPageManagerBadStreamTest, FailsWithAnEngineErrorAndKeepsTheStore) {
  FillWithGaps();
  std::vector<uint8_t> bytes = Saved(FManager);
  GetParam().Damage(bytes);

  TABSMemoryPageManager target;
  AddPage(target, 9);
  const std::vector<uint8_t> before = Saved(target);
  ExpectABSError(GetParam().Code, [&] { Load(target, bytes); });
  EXPECT_EQ(Saved(target), before);
  EXPECT_EQ(target.AllocatedPageCount(), 1);
}

// Truncates the stream to `size` bytes; size 0 gives an empty stream.
std::function<void(std::vector<uint8_t>&)> CutAt(size_t size) {
  return [size](std::vector<uint8_t>& bytes) { bytes.resize(size); };
}

// Overwrites one little-endian field in place, leaving the rest of the stream valid.
std::function<void(std::vector<uint8_t>&)> PutI32(int32_t offset, int32_t value) {
  return [offset, value](std::vector<uint8_t>& bytes) { le::StoreI32(&bytes[offset], value); };
}

std::function<void(std::vector<uint8_t>&)> PutU16(int32_t offset, uint16_t value) {
  return [offset, value](std::vector<uint8_t>& bytes) { le::StoreU16(&bytes[offset], value); };
}

constexpr size_t kFullSize = kBitsAt + 13 + 100 * kPageSize;

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryPageManagerBadStreamTest,
    ::testing::Values(BadStream{"Empty", CutAt(0), 10369}, BadStream{"InCapacity", CutAt(2), 10369},
                      BadStream{"BeforeHighest", CutAt(kHighestAt), 10370},
                      BadStream{"BeforeGrowth", CutAt(kGrowthAt), 10371},
                      BadStream{"BeforePageSize", CutAt(kPageSizeAt), 10372},
                      BadStream{"BeforeHeaderSize", CutAt(kHeaderSizeAt + 1), 10373},
                      BadStream{"BeforeAllocatedCount", CutAt(kAllocatedAt), 10374},
                      BadStream{"InBits", CutAt(kBitsAt + 5), 10401},
                      BadStream{"InPages", CutAt(kBitsAt + 13 + 37 * kPageSize + 100), 10401},
                      BadStream{"LastByteMissing", CutAt(kFullSize - 1), 10401},
                      BadStream{"HugeCapacity", PutI32(kCapacityAt, 0x7FFFFFFF), 10401},
                      BadStream{"NegativeCapacity", PutI32(kCapacityAt, -1), 20237},
                      BadStream{"HighestBeyondCapacity", PutI32(kHighestAt, 100), 20237},
                      BadStream{"HighestBelowAllocatedPages", PutI32(kHighestAt, 40), 20237},
                      BadStream{"ZeroGrowth", PutI32(kGrowthAt, 0), 20237},
                      BadStream{"HugeGrowth", PutI32(kGrowthAt, 1 << 30), 20237},
                      BadStream{"ZeroPageSize", PutU16(kPageSizeAt, 0), 20237},
                      BadStream{"HeaderAsLargeAsPage", PutU16(kHeaderSizeAt, kPageSize), 20237},
                      BadStream{"AllocatedCountOff", PutI32(kAllocatedAt, 58), 20237},
                      BadStream{"BitCountOff", PutI32(kBitCountAt, 99), 20237},
                      BadStream{"SetCountOff", PutI32(kSetCountAt, 56), 20237},
                      BadStream{"BitsDisagreeWithCount",
                                [](std::vector<uint8_t>& bytes) { bytes[kBitsAt + 1] = 0xFF; }, 20237}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoryPageManagerTest, LoadingWhileASessionHasUncommittedPagesIsRefused) {
  // Saved from an empty store, so a successful load leaves nothing allocated.
  const std::vector<uint8_t> bytes = Saved(FManager);
  TABSPinnedPage page(FManager.AddNewPage(kSession, 0));
  page.Release();
  // The new page is unpinned but not yet committed, which keeps the load from proceeding.
  ExpectABSError(20097, [&] { Load(FManager, bytes); });
  FManager.RollbackSession(kSession);
  // After the rollback discards the pending page, the same bytes load.
  Load(FManager, bytes);
  EXPECT_EQ(FManager.AllocatedPageCount(), 0);
}

}  // namespace
