// Page number allocation over the PFS and EAM maps. The search order, the growth and
// shrink rules and the map bit layout are shared with every other program that writes
// the same file, so they follow the file format to the bit.
#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"

#include <algorithm>
#include <limits>

#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"

namespace {

constexpr int32_t kAllocateLockedError = 20230;
constexpr int32_t kFreeLockedError = 20231;
constexpr int32_t kPfsReadError = 20195;
constexpr int32_t kEamReadError = 20197;
constexpr int32_t kMapWriteError = 20198;
constexpr int32_t kSetUsedTypeError = 30423;
constexpr int32_t kExtentEamTypeError = 30424;
constexpr int32_t kSearchPfsTypeError = 30428;
constexpr int32_t kSearchEamTypeError = 30432;
constexpr int32_t kSetUsedRangeError = 30430;
constexpr int32_t kExtentRangeError = 30431;

constexpr uint8_t kExtentFull = 3;
constexpr uint8_t kExtentHasFree = 1;
constexpr uint8_t kExtentUnknown = 0;

// The first clear bit of a map byte that is not 0xFF, lowest bit first.
int32_t FirstClearBit(uint8_t value) {
  for (int32_t bit = 0; bit < 8; ++bit) {
    if ((value & (1u << bit)) == 0) return bit;
  }
  return -1;
}

}  // namespace

TABSDatabaseFreeSpaceManager::TABSDatabaseFreeSpaceManager(TABSDiskPageManager& pageManager)
    : FPageManager(pageManager),
      FPageCountInExtent(pageManager.Header().PageCountInExtent),
      FDataSize(int32_t(pageManager.Header().PageSize) - kABSPageHeaderSize),
      FPagesPerPfs(8 * FDataSize),
      FExtentsPerEam(4 * FDataSize),
      FPagesPerEam(int64_t(FExtentsPerEam) * FPageCountInExtent),
      FPfs(pageManager),
      FEam(pageManager) {
  // The page manager refuses geometries without a data area or extent before it gets
  // here; the divisions below rely on that.
  FPfs.Page.AllocBuffer();
  FEam.Page.AllocBuffer();
  FHighestUsedPage = pageManager.Header().HighestUsedPage;
  FTotalPageCount = pageManager.Header().TotalPageCount;
}

// ---- geometry ------------------------------------------------------------------------

bool TABSDatabaseFreeSpaceManager::IsMapPage(int32_t pageNo) const {
  // Asked for every page fetched: one division per map kind for the usual answer.
  if (pageNo < 0) return false;
  const int32_t inPfs = pageNo % FPagesPerPfs;
  if (inPfs == 0 || pageNo % FPagesPerEam == 0) return true;
  // An EAM page whose slot is taken by a PFS page sits right behind it.
  return inPfs == 1 && (int64_t(pageNo) - 1) % FPagesPerEam == 0;
}

int32_t TABSDatabaseFreeSpaceManager::PfsPageNoOf(int32_t pageNo) const {
  return pageNo / FPagesPerPfs * FPagesPerPfs;
}

int64_t TABSDatabaseFreeSpaceManager::EamPageNo(int64_t index) const {
  const int64_t slot = index * FPagesPerEam;
  return slot % FPagesPerPfs == 0 ? slot + 1 : slot;
}

int32_t TABSDatabaseFreeSpaceManager::EamPageNoOf(int32_t pageNo) const {
  return int32_t(EamPageNo(pageNo / FPagesPerEam));
}

int32_t TABSDatabaseFreeSpaceManager::GrowthIncrement() const {
  if (FTotalPageCount == 0) return 6;
  return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

// ---- header counts and map page buffers ---------------------------------------------

void TABSDatabaseFreeSpaceManager::LoadCounts() {
  // While the lock byte has been held since the last load, the header copy and the map
  // buffers are still what the file holds: a run of allocations, or the frees of one
  // commit, then reads each map page once instead of once per page number.
  // A file this process opened exclusively has no other writer at all: what it loaded
  // once stays current across holds too.
  const uint64_t epoch = FPageManager.DatabaseLockEpoch();
  const bool current = FLoadedLockEpoch != 0 && (epoch == FLoadedLockEpoch || FPageManager.Exclusive());
  if (FPageManager.DatabaseLockCount() == 0 || !current) {
    FPageManager.ReadHeader();
    InvalidateMapPages();
  }
  FLoadedLockEpoch = epoch;
  const TABSDatabaseHeader& header = FPageManager.Header();
  // Another writer may have left anything here; counts that cannot describe a file would
  // send the map arithmetic astray.
  if (header.TotalPageCount < 0 || header.HighestUsedPage < -1 || header.HighestUsedPage >= header.TotalPageCount) {
    throw EABSException(20237, "Invalid database format");
  }
  FHighestUsedPage = header.HighestUsedPage;
  FTotalPageCount = header.TotalPageCount;
}

void TABSDatabaseFreeSpaceManager::ForgetLoadedState() {
  // What earlier operations of this hold changed must still reach the file: the pages
  // they handed out are in use. A failure here leaves nothing better to do than to
  // read everything again next time.
  try {
    WritePending();
  } catch (...) {
  }
  DropLoadedState();
}

void TABSDatabaseFreeSpaceManager::DropLoadedState() {
  FLoadedLockEpoch = 0;
  FPfs.LoadedPageNo = FEam.LoadedPageNo = -1;
  FPfs.DirtyFirst = FEam.DirtyFirst = -1;
  FCountsPending = false;
}

void TABSDatabaseFreeSpaceManager::StoreCounts() {
  TABSDatabaseHeader& header = FPageManager.Header();
  if (header.HighestUsedPage == FHighestUsedPage && header.TotalPageCount == FTotalPageCount) return;
  header.HighestUsedPage = FHighestUsedPage;
  header.TotalPageCount = FTotalPageCount;
  FCountsPending = true;
}

bool TABSDatabaseFreeSpaceManager::InOuterHold() const {
  // The operation's own guard counts one.
  return FPageManager.DatabaseLockCount() > 1;
}

void TABSDatabaseFreeSpaceManager::FinishOperation() {
  if (!InOuterHold()) WritePending();
}

void TABSDatabaseFreeSpaceManager::WritePending() {
  try {
    WriteDirtyBytes(FPfs);
    WriteDirtyBytes(FEam);
    if (FCountsPending) {
      FPageManager.WriteHeader();
      FCountsPending = false;
    }
  } catch (...) {
    DropLoadedState();
    throw;
  }
}

void TABSDatabaseFreeSpaceManager::InvalidateMapPages() {
  WriteDirtyBytes(FPfs);
  WriteDirtyBytes(FEam);
  FPfs.LoadedPageNo = -1;
  FEam.LoadedPageNo = -1;
}

void TABSDatabaseFreeSpaceManager::CheckAddressable(int32_t pageNo, int32_t errorCode) const {
  if (pageNo < 0 || pageNo >= FTotalPageCount) {
    throw EABSException(errorCode, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, FTotalPageCount});
  }
}

TABSPage& TABSDatabaseFreeSpaceManager::LoadMapPage(TMapBuffer& buffer, int64_t pageNo, uint16_t pageType,
                                                    int32_t errorCode) {
  TABSPage& page = buffer.Page;
  if (buffer.LoadedPageNo == pageNo) return page;
  WriteDirtyBytes(buffer);
  buffer.LoadedPageNo = -1;
  const int32_t readError = pageType == kABSPageTypePFS ? kPfsReadError : kEamReadError;
  FPageManager.DatabaseFile().ReadBuffer(page.PageBuffer(), readError,
                                         FPageManager.GetPageOffset(int32_t(pageNo)), FPageManager.PageSize());
  page.SetPageNo(int32_t(pageNo));
  if (page.PageType() != pageType) {
    throw EABSException(errorCode, "Wrong page type. Found '%s', but wanted: '%s'",
                        {ABSPageTypeName(page.PageType()), ABSPageTypeName(pageType)});
  }
  buffer.LoadedPageNo = int32_t(pageNo);
  buffer.FirstOpen = 0;
  return page;
}

TABSPage& TABSDatabaseFreeSpaceManager::LoadPfsPage(int64_t pageNo, int32_t errorCode) {
  return LoadMapPage(FPfs, pageNo, kABSPageTypePFS, errorCode);
}

TABSPage& TABSDatabaseFreeSpaceManager::LoadEamPage(int64_t pageNo, int32_t errorCode) {
  return LoadMapPage(FEam, pageNo, kABSPageTypeEAM, errorCode);
}

void TABSDatabaseFreeSpaceManager::WriteMapPage(TABSPage& page) {
  FPageManager.DatabaseFile().WriteBuffer(page.PageBuffer(), kMapWriteError, FPageManager.GetPageOffset(page.PageNo()),
                                          FPageManager.PageSize());
}

TABSDatabaseFreeSpaceManager::TMapBuffer::TMapBuffer(TABSDiskPageManager& manager) : Page(manager) {}

void TABSDatabaseFreeSpaceManager::TMapBuffer::Touch(int32_t dataIndex) {
  if (Page.PageData()[dataIndex] != 0xFF) FirstOpen = std::min(FirstOpen, dataIndex);
  if (DirtyFirst < 0) {
    DirtyFirst = DirtyLast = dataIndex;
    return;
  }
  DirtyFirst = std::min(DirtyFirst, dataIndex);
  DirtyLast = std::max(DirtyLast, dataIndex);
}

int32_t TABSDatabaseFreeSpaceManager::TMapBuffer::SearchStart(const uint8_t* data, int32_t dataSize) {
  while (FirstOpen < dataSize && data[FirstOpen] == 0xFF) ++FirstOpen;
  return FirstOpen;
}

void TABSDatabaseFreeSpaceManager::WriteDirtyBytes(TMapBuffer& buffer) {
  if (!buffer.Dirty()) return;
  // The bytes between the changed ones are what the file holds already (the buffer was
  // read within this hold), so the range goes out as one write.
  const int32_t at = kABSPageHeaderSize + buffer.DirtyFirst;
  const int32_t length = buffer.DirtyLast - buffer.DirtyFirst + 1;
  FPageManager.DatabaseFile().WriteBuffer(buffer.Page.PageBuffer() + at, kMapWriteError,
                                          FPageManager.GetPageOffset(buffer.Page.PageNo()) + at, length);
  buffer.DirtyFirst = buffer.DirtyLast = -1;
}

void TABSDatabaseFreeSpaceManager::CreateMapPage(TMapBuffer& buffer, int64_t pageNo, uint16_t pageType) {
  WriteDirtyBytes(buffer);
  TABSPage& page = buffer.Page;
  page.AllocBuffer();
  page.SetPageNo(int32_t(pageNo));
  page.SetPageType(pageType);
  // A PFS page's own bit; an EAM page's first extent "has free pages".
  page.PageData()[0] = 1;
  WriteMapPage(page);
  buffer.LoadedPageNo = int32_t(pageNo);
  buffer.FirstOpen = 0;
}

// ---- bits ----------------------------------------------------------------------------

bool TABSDatabaseFreeSpaceManager::IsPageUsed(int64_t pageNo) {
  const int64_t pfsPageNo = pageNo / FPagesPerPfs * FPagesPerPfs;
  // A PFS page that lies beyond the used pages may not exist yet: all its pages are free.
  if (pfsPageNo > FHighestUsedPage) return false;
  const TABSPage& pfs = LoadPfsPage(pfsPageNo, kSetUsedTypeError);
  const int64_t bit = pageNo % FPagesPerPfs;
  return (pfs.PageData()[bit / 8] & (1u << (bit % 8))) != 0;
}

void TABSDatabaseFreeSpaceManager::SetPageUsedInternal(int32_t pageNo, bool used) {
  CheckAddressable(pageNo, kSetUsedRangeError);
  TABSPage& pfs = LoadPfsPage(PfsPageNoOf(pageNo), kSetUsedTypeError);
  const int32_t bit = pageNo % FPagesPerPfs;
  uint8_t& byte = pfs.PageData()[bit / 8];
  const uint8_t mask = uint8_t(1u << (bit % 8));
  if (used && (byte & mask) != 0) throw EABSException(30425, "Page: %d already used", {pageNo});
  if (!used && (byte & mask) == 0) throw EABSException(30427, "Page: %d already free", {pageNo});
  byte = used ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
  FPfs.Touch(bit / 8);
}

void TABSDatabaseFreeSpaceManager::UpdateExtentStateInternal(int32_t pageNo) {
  CheckAddressable(pageNo, kExtentRangeError);
  const int64_t extent = pageNo / FPageCountInExtent;
  TABSPage& eam = LoadEamPage(EamPageNo(pageNo / FPagesPerEam), kExtentEamTypeError);
  bool seenUsed = false;
  bool seenFree = false;
  const int64_t first = extent * FPageCountInExtent;
  for (int64_t page = first; page < first + FPageCountInExtent && !(seenUsed && seenFree); ++page) {
    if (IsPageUsed(page)) {
      seenUsed = true;
    } else {
      seenFree = true;
    }
  }
  const uint8_t state = seenUsed && !seenFree ? kExtentFull : (seenUsed || seenFree ? kExtentHasFree : kExtentUnknown);
  const int64_t slot = extent % FExtentsPerEam;
  const int32_t shift = int32_t(2 * (slot % 4));
  // The EAM buffer may have been reloaded by IsPageUsed only if it were a PFS page; the
  // two kinds use separate buffers, so `eam` is still the page loaded above.
  uint8_t& byte = eam.PageData()[slot / 4];
  const uint8_t updated = uint8_t((byte & ~(3u << shift)) | (uint32_t(state) << shift));
  if (updated == byte) return;
  byte = updated;
  FEam.Touch(int32_t(slot / 4));
}

void TABSDatabaseFreeSpaceManager::SetPageUsed(int32_t pageNo, bool used) {
  InvalidateMapPages();
  SetPageUsedInternal(pageNo, used);
  WritePending();
}

void TABSDatabaseFreeSpaceManager::UpdateExtentState(int32_t pageNo) {
  InvalidateMapPages();
  UpdateExtentStateInternal(pageNo);
  WritePending();
}

// ---- allocation ----------------------------------------------------------------------

int32_t TABSDatabaseFreeSpaceManager::SearchEamPage(int64_t eamIndex) {
  const TABSPage& eam = LoadEamPage(EamPageNo(eamIndex), kSearchEamTypeError);
  const uint8_t* states = eam.PageData();
  int64_t extent = -1;
  for (int32_t index = FEam.SearchStart(states, FExtentsPerEam / 4); index < FExtentsPerEam / 4 && extent < 0;
       ++index) {
    const uint8_t value = states[index];
    if (value == 0xFF) continue;
    for (int32_t slot = 0; slot < 4; ++slot) {
      if ((value & (2u << (2 * slot))) == 0) {
        extent = eamIndex * FExtentsPerEam + int64_t(index) * 4 + slot;
        break;
      }
    }
  }
  if (extent < 0) return -1;

  // The PFS pages covering the extent's pages; an extent may straddle two of them.
  const int64_t firstPfs = extent * FPageCountInExtent / FPagesPerPfs;
  const int64_t lastPfs = (extent * FPageCountInExtent + FPageCountInExtent - 1) / FPagesPerPfs;
  int64_t candidate = -1;
  for (int64_t pfsIndex = firstPfs; pfsIndex <= lastPfs; ++pfsIndex) {
    const int64_t pfsPageNo = pfsIndex * FPagesPerPfs;
    if (pfsPageNo >= FTotalPageCount) continue;
    const TABSPage& pfs = LoadPfsPage(pfsPageNo, kSearchPfsTypeError);
    const uint8_t* bits = pfs.PageData();
    for (int32_t index = FPfs.SearchStart(bits, FDataSize); index < FDataSize; ++index) {
      if (bits[index] == 0xFF) continue;
      candidate = pfsPageNo + int64_t(index) * 8 + FirstClearBit(bits[index]);
      break;
    }
  }
  return candidate >= 0 && candidate < FTotalPageCount ? int32_t(candidate) : -1;
}

int32_t TABSDatabaseFreeSpaceManager::FindFreePage() {
  if (FHighestUsedPage == -1) return -1;
  // The last EAM page first: that is where the most recent growth left free pages.
  const int64_t lastEam = std::max(FTotalPageCount - 1, 0) / FPagesPerEam;
  int32_t page = SearchEamPage(lastEam);
  for (int64_t index = 0; index < lastEam && page < 0; ++index) page = SearchEamPage(index);
  return page;
}

int32_t TABSDatabaseFreeSpaceManager::GrowFile() {
  const bool wasEmpty = FHighestUsedPage == -1;
  const int64_t lastPageBefore = std::max(FTotalPageCount - 1, 0);
  const int64_t lastPfsBefore = wasEmpty ? -1 : lastPageBefore / FPagesPerPfs;
  const int64_t lastEamBefore = wasEmpty ? -1 : lastPageBefore / FPagesPerEam;

  auto isMap = [this](int64_t page) {
    return page <= std::numeric_limits<int32_t>::max() && IsMapPage(int32_t(page));
  };
  int64_t newPage = int64_t(FHighestUsedPage) + 1;
  while (isMap(newPage)) ++newPage;

  int64_t increment = GrowthIncrement();
  if (newPage >= FTotalPageCount + increment) increment = newPage - FTotalPageCount + 1;
  while (isMap(FTotalPageCount + increment - 1)) ++increment;
  const int64_t newTotal = FTotalPageCount + increment;
  if (newTotal > std::numeric_limits<int32_t>::max()) {
    throw EABSException(kSetUsedRangeError, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {int64_t(newPage), FTotalPageCount});
  }

  FHighestUsedPage = int32_t(newPage);
  FPageManager.DatabaseFile().SetSize(FPageManager.GetPageOffset(0) + newTotal * FPageManager.PageSize());
  FTotalPageCount = int32_t(newTotal);
  FPageManager.Header().TotalPageCount = FTotalPageCount;
  FCountsPending = true;

  const int64_t lastPfs = (newTotal - 1) / FPagesPerPfs;
  const int64_t lastEam = (newTotal - 1) / FPagesPerEam;
  for (int64_t index = lastPfsBefore + 1; index <= lastPfs; ++index) {
    CreateMapPage(FPfs, index * FPagesPerPfs, kABSPageTypePFS);
  }
  for (int64_t index = lastEamBefore + 1; index <= lastEam; ++index) {
    CreateMapPage(FEam, EamPageNo(index), kABSPageTypeEAM);
  }
  for (int64_t index = lastEamBefore + 1; index <= lastEam; ++index) {
    SetPageUsedInternal(int32_t(EamPageNo(index)), true);
  }
  for (int64_t index = lastPfsBefore + 1; index <= lastPfs; ++index) {
    UpdateExtentStateInternal(int32_t(index * FPagesPerPfs));
  }
  SetPageUsedInternal(int32_t(newPage), true);
  UpdateExtentStateInternal(int32_t(newPage));
  return int32_t(newPage);
}

int32_t TABSDatabaseFreeSpaceManager::AllocatePageNo() {
  TABSDatabaseLockGuard lock(FPageManager, kAllocateLockedError);
  try {
    LoadCounts();
    int32_t page = FindFreePage();
    if (page >= 0) {
      SetPageUsedInternal(page, true);
      UpdateExtentStateInternal(page);
    } else {
      page = GrowFile();
    }
    if (page > FHighestUsedPage) FHighestUsedPage = page;
    StoreCounts();
    FinishOperation();
    return page;
  } catch (...) {
    // A buffer changed in memory may not have reached the file.
    ForgetLoadedState();
    throw;
  }
}

// ---- release -------------------------------------------------------------------------

int32_t TABSDatabaseFreeSpaceManager::FindHighestUsedPage() {
  if (FTotalPageCount <= 0) return -1;
  for (int64_t pfsIndex = (int64_t(FTotalPageCount) - 1) / FPagesPerPfs; pfsIndex >= 0; --pfsIndex) {
    const int64_t pfsPageNo = pfsIndex * FPagesPerPfs;
    const TABSPage& pfs = LoadPfsPage(pfsPageNo, kSetUsedTypeError);
    const uint8_t* bits = pfs.PageData();
    // Bytes that stand only for pages past the end are not looked at: their bits could
    // not count, and in a file far smaller than one map page they are nearly all of it.
    const int64_t lastByte = std::min<int64_t>(FDataSize - 1, (int64_t(FTotalPageCount) - 1 - pfsPageNo) / 8);
    for (int32_t index = int32_t(lastByte); index >= 0; --index) {
      if (bits[index] == 0) continue;
      for (int32_t bit = 7; bit >= 0; --bit) {
        if ((bits[index] & (1u << bit)) == 0) continue;
        const int64_t page = pfsPageNo + int64_t(index) * 8 + bit;
        // Bits past the end of the file can only be damage; they must not keep it long.
        if (page < FTotalPageCount && !IsMapPage(int32_t(page))) return int32_t(page);
      }
    }
  }
  return -1;
}

void TABSDatabaseFreeSpaceManager::ShrinkFile() {
  const int32_t increment = GrowthIncrement();
  const int32_t unused = FTotalPageCount - FHighestUsedPage - 1;
  if (unused < increment) return;
  int32_t cut = unused / increment * increment;
  // Never end the file on a PFS page whose EAM page would follow it: growth takes every
  // map page below the end as present and would never write that EAM page again.
  auto orphansEam = [this](int64_t lastPage) {
    return lastPage >= 0 && lastPage % FPagesPerPfs == 0 && lastPage % FPagesPerEam == 0;
  };
  while (cut > 0 && orphansEam(int64_t(FTotalPageCount) - cut - 1)) cut -= increment;
  if (cut <= 0) return;
  FTotalPageCount -= cut;
  // The header goes first: should the process die before the truncation, the file is
  // merely longer than the header says, which the next growth simply overwrites.
  StoreCounts();
  WritePending();
  FPageManager.DatabaseFile().SetSize(FPageManager.GetPageOffset(0) + int64_t(FTotalPageCount) * FPageManager.PageSize());
  InvalidateMapPages();
}

void TABSDatabaseFreeSpaceManager::FreePageNo(int32_t pageNo) {
  TABSDatabaseLockGuard lock(FPageManager, kFreeLockedError);
  try {
    LoadCounts();
    SetPageUsedInternal(pageNo, false);
    UpdateExtentStateInternal(pageNo);
    FHighestUsedPage = FindHighestUsedPage();
    ShrinkFile();
    StoreCounts();
    FinishOperation();
  } catch (...) {
    ForgetLoadedState();
    throw;
  }
}
