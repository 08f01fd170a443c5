// Allocation bits, stored buffers and the stream form of the in-memory page store.
//
// Loading checks every count against the others and against the bytes the stream still
// holds before it allocates anything, and builds the new store aside, so that a damaged
// or truncated stream neither costs a huge allocation nor leaves half a store behind.
#include "engine/storage/volatile/ABSMemoryPageManager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/storage/table/ABSStreamFields.h"
#include "engine/types/ABSExcept.h"

namespace {

constexpr int32_t kAllocatedAgainError = 20037;
constexpr int32_t kReadUnallocatedError = 10396;
constexpr int32_t kWriteUnallocatedError = 10397;
constexpr int32_t kInvalidFormatError = 20237;

// Write and read codes of the stored fields, in stream order.
enum : int32_t {
  kWriteCapacityError = 10362,
  kWriteHighestError,
  kWriteGrowthError,
  kWritePageSizeError,
  kWriteHeaderSizeError,
  kWriteAllocatedCountError,
  kWriteBitsError,
};
enum : int32_t {
  kReadCapacityError = 10369,
  kReadHighestError,
  kReadGrowthError,
  kReadPageSizeError,
  kReadHeaderSizeError,
  kReadAllocatedCountError,
  kReadBitsError,
};
constexpr int32_t kWritePagesError = 10398;
constexpr int32_t kReadPagesError = 10401;

// A stored growth step beyond this is taken for damage: the next allocation would
// create that many pages at once.
constexpr int32_t kMaxGrowth = 4096;

// Bit count and set count in front of the bits.
constexpr int64_t kBitsHeaderSize = 8;

[[noreturn]] void RaiseInvalidFormat() { throw EABSException(kInvalidFormatError, "Invalid database format"); }

int64_t BitBytes(int32_t bitCount) { return (int64_t{bitCount} + 7) / 8; }

bool BitOf(const std::vector<uint8_t>& bits, int32_t n) { return (bits[static_cast<size_t>(n) >> 3] >> (n & 7)) & 1; }

}  // namespace

TABSMemoryPageManager::TABSMemoryPageManager() : TABSPageManager(kABSMemoryPageSize, kABSMemoryPageHeaderSize) {}

TABSMemoryPageManager::~TABSMemoryPageManager() = default;

bool TABSMemoryPageManager::IsAllocated(int32_t pageNo) const {
  return pageNo >= 0 && pageNo < FCapacity && BitOf(FAllocationBits, pageNo);
}

void TABSMemoryPageManager::SetAllocated(int32_t pageNo, bool allocated) {
  uint8_t& byte = FAllocationBits[static_cast<size_t>(pageNo) >> 3];
  const uint8_t mask = static_cast<uint8_t>(1u << (pageNo & 7));
  byte = allocated ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

void TABSMemoryPageManager::GrowTo(int32_t pageNo) {
  int64_t capacity = FCapacity;
  while (capacity <= pageNo) capacity += FGrowth;
  capacity = std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max());
  FPages.reserve(static_cast<size_t>(capacity));
  while (static_cast<int64_t>(FPages.size()) < capacity) {
    // make_unique<T[]> value-initialises: every new page starts zero-filled.
    FPages.push_back(std::make_unique<uint8_t[]>(PageSize()));
  }
  FAllocationBits.resize(static_cast<size_t>(BitBytes(static_cast<int32_t>(capacity))));
  FCapacity = static_cast<int32_t>(capacity);
}

int32_t TABSMemoryPageManager::AllocatePageNo() {
  int32_t pageNo = FFreeSearchStart;
  while (pageNo <= FHighestPageNo && BitOf(FAllocationBits, pageNo)) ++pageNo;
  if (pageNo >= FCapacity) GrowTo(pageNo);
  if (IsAllocated(pageNo)) throw EABSException(kAllocatedAgainError, "Not released page is allocated");
  std::memset(FPages[static_cast<size_t>(pageNo)].get(), 0, PageSize());
  SetAllocated(pageNo, true);
  ++FAllocatedCount;
  FFreeSearchStart = pageNo + 1;
  FHighestPageNo = std::max(FHighestPageNo, pageNo);
  SetTotalPageCount(FHighestPageNo + 1);
  return pageNo;
}

uint8_t* TABSMemoryPageManager::StoredPage(int32_t pageNo, int32_t errorCode) {
  if (!IsAllocated(pageNo)) throw EABSException(errorCode, "Not released page is allocated");
  return FPages[static_cast<size_t>(pageNo)].get();
}

void TABSMemoryPageManager::AllocatePage(TABSPage& page) {
  page.SetPageNo(AllocatePageNo());
  page.AllocBuffer();
}

void TABSMemoryPageManager::FreePage(int32_t pageNo) {
  if (!IsAllocated(pageNo)) return;
  SetAllocated(pageNo, false);
  --FAllocatedCount;
  FFreeSearchStart = std::min(FFreeSearchStart, pageNo);
}

bool TABSMemoryPageManager::ReadPage(TABSPage& page) {
  page.SetExternalBuffer(StoredPage(page.PageNo(), kReadUnallocatedError));
  page.SetReadFromDisk(true);
  return true;
}

void TABSMemoryPageManager::WritePage(TABSPage& page) {
  uint8_t* stored = StoredPage(page.PageNo(), kWriteUnallocatedError);
  if (page.PageBuffer() != stored) std::memcpy(stored, page.PageBuffer(), PageSize());
}

void TABSMemoryPageManager::SaveToStream(TABSStream& stream) {
  absio::WriteI32(stream, FCapacity, kWriteCapacityError);
  absio::WriteI32(stream, FHighestPageNo, kWriteHighestError);
  absio::WriteI32(stream, FGrowth, kWriteGrowthError);
  absio::WriteU16(stream, PageSize(), kWritePageSizeError);
  absio::WriteU16(stream, PageHeaderSize(), kWriteHeaderSizeError);
  absio::WriteI32(stream, FAllocatedCount, kWriteAllocatedCountError);
  absio::WriteI32(stream, FCapacity, kWriteBitsError);
  absio::WriteI32(stream, FAllocatedCount, kWriteBitsError);
  stream.WriteBuffer(FAllocationBits.data(), static_cast<int64_t>(FAllocationBits.size()), kWriteBitsError);
  for (const auto& page : FPages) stream.WriteBuffer(page.get(), PageSize(), kWritePagesError);
}

void TABSMemoryPageManager::LoadFromStream(TABSStream& stream) {
  // Cached pages point into the buffers that are about to be replaced.
  Close();

  const int32_t capacity = absio::ReadI32(stream, kReadCapacityError);
  const int32_t highest = absio::ReadI32(stream, kReadHighestError);
  const int32_t growth = absio::ReadI32(stream, kReadGrowthError);
  const uint16_t pageSize = absio::ReadU16(stream, kReadPageSizeError);
  const uint16_t headerSize = absio::ReadU16(stream, kReadHeaderSizeError);
  const int32_t allocated = absio::ReadI32(stream, kReadAllocatedCountError);
  if (capacity < 0 || growth < 1 || growth > kMaxGrowth || pageSize == 0 || headerSize >= pageSize ||
      highest < -1 || highest >= capacity || allocated < 0 || allocated > highest + 1) {
    RaiseInvalidFormat();
  }
  const int64_t bitBytes = BitBytes(capacity);
  absio::CheckRemaining(stream, kBitsHeaderSize + bitBytes + int64_t{capacity} * pageSize, kReadPagesError);

  const int32_t bitCount = absio::ReadI32(stream, kReadBitsError);
  const int32_t setCountStored = absio::ReadI32(stream, kReadBitsError);
  if (bitCount != capacity || setCountStored != allocated) RaiseInvalidFormat();
  std::vector<uint8_t> bits(static_cast<size_t>(bitBytes));
  stream.ReadBuffer(bits.data(), bitBytes, kReadBitsError);
  int64_t setCount = 0;
  for (uint8_t byte : bits) setCount += std::popcount(byte);
  // Every allocated page lies at or below the highest one, and the bits past the
  // capacity are clear.
  for (int64_t n = int64_t{highest} + 1; n < bitBytes * 8; ++n) {
    if (BitOf(bits, static_cast<int32_t>(n))) RaiseInvalidFormat();
  }
  if (setCount != allocated) RaiseInvalidFormat();

  std::vector<std::unique_ptr<uint8_t[]>> pages;
  pages.reserve(static_cast<size_t>(capacity));
  for (int32_t i = 0; i < capacity; ++i) {
    pages.push_back(std::make_unique<uint8_t[]>(pageSize));
    stream.ReadBuffer(pages.back().get(), pageSize, kReadPagesError);
  }

  SetPageGeometry(pageSize, headerSize);
  FCapacity = capacity;
  FHighestPageNo = highest;
  FGrowth = growth;
  FAllocatedCount = allocated;
  FAllocationBits = std::move(bits);
  FPages = std::move(pages);
  FFreeSearchStart = 0;
  SetTotalPageCount(highest + 1);
}
