// Where each temporary page lives (inner memory store or spill file) and the page
// transfers to and from there.
//
// Memory pages are exactly the numbers below M: the inner store only allocates while
// fewer than M numbers were handed out, and it never hands out a number above those
// already handed out; spilled pages take the numbers from M on.
#include "engine/storage/volatile/ABSTemporaryPageManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/codec/ABSFileStream.h"
#include "engine/types/ABSExcept.h"

namespace {

constexpr int32_t kReadUnallocatedError = 10392;
constexpr int32_t kWriteUnallocatedError = 10393;
constexpr int32_t kNoSpillFileError = 30482;
constexpr int32_t kReadPositionError = 10141;
constexpr int32_t kReadError = 10426;
constexpr int32_t kWritePositionError = 10422;
constexpr int32_t kWriteError = 10427;
constexpr int32_t kGrowError = 10400;

}  // namespace

// M is the memory share in whole pages, capped at the int32 maximum; for example a 1,048,576-byte
// share gives 256 memory pages.
TABSTemporaryPageManager::TABSTemporaryPageManager(bool disableTempFiles, uint64_t memoryShare)
    : TABSPageManager(kABSMemoryPageSize, kABSMemoryPageHeaderSize),
      FDisableTempFiles(disableTempFiles),
      FMemoryPageLimit(static_cast<int32_t>(
          std::min<uint64_t>(memoryShare / kABSMemoryPageSize, std::numeric_limits<int32_t>::max()))) {}

TABSTemporaryPageManager::~TABSTemporaryPageManager() = default;

bool TABSTemporaryPageManager::IsAllocated(int32_t pageNo) const {
  // Negative numbers and numbers beyond the vector count as not allocated.
  return pageNo >= 0 && static_cast<size_t>(pageNo) < FAllocated.size() && FAllocated[static_cast<size_t>(pageNo)];
}

int64_t TABSTemporaryPageManager::SpillFileSize() const { return FSpillFile ? FSpillFile->GetSize() : 0; }

TABSFileStream& TABSTemporaryPageManager::SpillFile() {
  if (!FSpillFile) throw EABSException(kNoSpillFileError, "Invalid pointer");
  return *FSpillFile;
}

int32_t TABSTemporaryPageManager::AllocateSpillPageNo() {
  // With every int32 number handed out there is no next number: -1, and AllocatePage leaves the
  // page without a buffer.
  if (FPageCount == std::numeric_limits<int32_t>::max()) return -1;
  const int32_t pageNo = FPageCount;
  if (!FSpillFile) FSpillFile = std::make_unique<TABSFileStream>(std::string(), kABSFileCreate, true);
  // Page n needs n + 1 pages of file; for example page 300 of 4096 bytes needs 1,232,896 bytes,
  // and the file is then grown to 1,849,344.
  const int64_t needed = (int64_t{pageNo} + 1) * PageSize();
  const int64_t size = FSpillFile->GetSize();
  if (size < needed) {
    FSpillFile->SetSize(needed + needed / 2);
    // SetSize can leave the file shorter than asked, so the size is read back before the page
    // number is handed out.
    if (FSpillFile->GetSize() < needed) {
      throw EABSException(kGrowError,
                          "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                          {size, size, needed - size, int64_t{0}});
    }
  }
  return pageNo;
}

void TABSTemporaryPageManager::AllocatePage(TABSPage& page) {
  // Both conditions go by FPageCount, the numbers handed out so far, so once it reaches M every
  // new page spills even if memory pages have been freed since.
  const int32_t pageNo = FDisableTempFiles || FPageCount < FMemoryPageLimit ? FMemoryPages.AllocatePageNo()
                                                                             : AllocateSpillPageNo();
  page.SetPageNo(pageNo);
  // A negative number means no page: the page is left with that number and no buffer, and nothing
  // is counted.
  if (pageNo < 0) return;
  if (static_cast<size_t>(pageNo) >= FAllocated.size()) {
    // The bitmap at least doubles when it must grow, so allocating page after page does not resize
    // it every time.
    FAllocated.resize(std::max(static_cast<size_t>(pageNo) + 1, FAllocated.size() * 2));
  }
  FAllocated[static_cast<size_t>(pageNo)] = true;
  ++FAllocatedCount;
  // A reused lower number leaves FPageCount as it was; only a new highest number raises it.
  FPageCount = std::max(FPageCount, pageNo + 1);
  SetTotalPageCount(FPageCount);
  page.AllocBuffer();
}

void TABSTemporaryPageManager::FreePage(int32_t pageNo) {
  // Freeing a number twice, or one never allocated, changes no count.
  if (!IsAllocated(pageNo)) return;
  FAllocated[static_cast<size_t>(pageNo)] = false;
  --FAllocatedCount;
  // A spilled page is only marked free; its room in the spill file stays, and its number is never
  // handed out again.
  if (IsMemoryPage(pageNo)) FMemoryPages.FreePage(pageNo);
}

void TABSTemporaryPageManager::SeekSpilledPage(int32_t pageNo, int32_t errorCode) {
  // A spilled page sits at pageNo x page size, for example page 300 at byte 1,228,800.
  SpillFile().SetPositionChecked(int64_t{pageNo} * PageSize(), errorCode);
}

bool TABSTemporaryPageManager::ReadPage(TABSPage& page) {
  const int32_t pageNo = page.PageNo();
  if (!IsAllocated(pageNo)) throw EABSException(kReadUnallocatedError, "Not released page is allocated");
  // A page read into without a buffer gets one first.
  if (!page.PageBuffer()) page.AllocBuffer();
  if (IsMemoryPage(pageNo)) {
    std::memcpy(page.PageBuffer(), FMemoryPages.StoredPage(pageNo, kReadUnallocatedError), PageSize());
  } else {
    SeekSpilledPage(pageNo, kReadPositionError);
    // SeekSpilledPage has already thrown 30482 when there is no spill file, so FSpillFile is set
    // here.
    FSpillFile->ReadBuffer(page.PageBuffer(), PageSize(), kReadError);
  }
  page.SetReadFromDisk(true);
  // Every failure throws, so the result is always true.
  return true;
}

void TABSTemporaryPageManager::WritePage(TABSPage& page) {
  const int32_t pageNo = page.PageNo();
  if (!IsAllocated(pageNo)) throw EABSException(kWriteUnallocatedError, "Not released page is allocated");
  if (IsMemoryPage(pageNo)) {
    std::memcpy(FMemoryPages.StoredPage(pageNo, kWriteUnallocatedError), page.PageBuffer(), PageSize());
  } else {
    SeekSpilledPage(pageNo, kWritePositionError);
    FSpillFile->WriteBuffer(page.PageBuffer(), PageSize(), kWriteError);
  }
}
