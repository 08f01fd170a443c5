// Page claims and their comparison with the PFS bits and EAM extent states, with the
// map geometry taken from the engine's free space manager so that both read the maps
// alike.
#include "tools/dbtool/PageLedger.h"

#include <algorithm>

#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace dbtool {

namespace {

// "Database is locked", as reading the page count reports it.
constexpr int32_t kHeaderLockedError = 20236;
// The header from the change counter on: byte 0 (the signature's first byte) may be
// locked by another process.
constexpr int32_t kHeaderReadOffset = kABSPageOffsetChangeCount;
// The number of header bytes read, from the change counter to the end of the header.
constexpr int32_t kHeaderReadSize = kABSPageHeaderSize - kHeaderReadOffset;
// Each extent has a two-bit state in its EAM page. Only 3 (full) and 2 (reported as invalid) are
// checked; other values pass unchecked.
constexpr uint8_t kExtentFull = 3;
constexpr uint8_t kExtentInvalid = 2;

// Types past kABSPageTypeLast are shown by number, so a damaged type field still yields a readable
// finding.
std::string TypeName(uint16_t pageType) {
  if (pageType <= kABSPageTypeLast) return std::string(ABSPageTypeName(pageType));
  return "unknown type " + std::to_string(pageType);
}

// Gives "page 7" for a single page and "pages 7..9" for a range.
std::string PageRange(int64_t first, int64_t last) {
  return first == last ? "page " + std::to_string(first)
                       : "pages " + std::to_string(first) + ".." + std::to_string(last);
}

}  // namespace

// Reads the header under the database lock, because the page count can change under other users. A
// negative count gives an empty ledger. FOwnerOf holds -1 for each page no owner has claimed yet.
PageLedger::PageLedger(TABSDiskPageManager& pages, CheckFindings& findings) : FPages(pages), FFindings(findings) {
  TABSDatabaseLockGuard lock(pages, kHeaderLockedError);
  pages.ReadHeader();
  FTotalPageCount = std::max(pages.Header().TotalPageCount, 0);
  FOwnerOf.assign(size_t(FTotalPageCount), -1);
}

// The returned index is what Claim stores in FOwnerOf and what OwnerName looks up. The first owner
// gets 0.
int32_t PageLedger::AddOwner(std::string description) {
  FOwners.push_back(std::move(description));
  return int32_t(FOwners.size()) - 1;
}

std::string PageLedger::Describe(int32_t pageNo, int32_t owner) const {
  return "page " + std::to_string(pageNo) + " (" + OwnerName(owner) + ")";
}

// Reads only the part of the header from the change counter on. at() turns an absolute header
// offset into a buffer position, so kHeaderReadOffset maps to bytes[0]. A read failure becomes an
// error finding and returns false.
bool PageLedger::ReadHeader(int32_t pageNo, PageHeaderFields& header) {
  uint8_t bytes[kHeaderReadSize];
  try {
    FPages.ReadPagePart(bytes, pageNo, kHeaderReadSize, kHeaderReadOffset);
  } catch (const EABSException& e) {
    FFindings.Error("page " + std::to_string(pageNo) + " cannot be read: " + e.Message());
    return false;
  }
  auto at = [&bytes](int32_t offset) { return bytes + offset - kHeaderReadOffset; };
  header.ChangeCount = le::LoadI32(at(kABSPageOffsetChangeCount));
  header.PageType = le::LoadU16(at(kABSPageOffsetType));
  header.NextPageNo = le::LoadI32(at(kABSPageOffsetNextPage));
  header.OwnerTableID = le::LoadI32(at(kABSPageOffsetOwnerTableId));
  return true;
}

// The checks run in order: in range, not a map page, not claimed before by this owner, not claimed
// by another. The owner is recorded before the header is read, so a page that is unreadable, freed
// or of the wrong type still counts as referenced and is not also reported as unclaimed. The
// header is returned only if every check passes.
std::optional<PageHeaderFields> PageLedger::Claim(int32_t pageNo, int32_t owner, uint16_t expectedType) {
  if (pageNo < 0 || pageNo >= FTotalPageCount) {
    FFindings.Error(OwnerName(owner) + " refers to page " + std::to_string(pageNo) + ", which is not in the file (" +
                    std::to_string(FTotalPageCount) + " pages)");
    return std::nullopt;
  }
  if (FPages.FreeSpaceManager()->IsMapPage(pageNo)) {
    FFindings.Error(OwnerName(owner) + " refers to page " + std::to_string(pageNo) + ", an allocation map page");
    return std::nullopt;
  }
  const int32_t previous = FOwnerOf[size_t(pageNo)];
  // The same owner meeting the same page again can only come from a chain whose next-page links
  // lead back into itself.
  if (previous == owner) {
    FFindings.Error(OwnerName(owner) + " refers to page " + std::to_string(pageNo) +
                    " twice (its links run in a circle)");
    return std::nullopt;
  }
  if (previous >= 0) {
    FFindings.Error("page " + std::to_string(pageNo) + " is claimed twice: by " + OwnerName(previous) + " and by " +
                    OwnerName(owner));
    return std::nullopt;
  }
  FOwnerOf[size_t(pageNo)] = owner;
  PageHeaderFields header;
  if (!ReadHeader(pageNo, header)) return std::nullopt;
  if (header.ChangeCount == kABSPageFreedMark) {
    FFindings.Error(Describe(pageNo, owner) + " is marked on disk as a freed page");
    return std::nullopt;
  }
  if (header.PageType != expectedType) {
    FFindings.Error(Describe(pageNo, owner) + " is a " + TypeName(header.PageType) + ", not a " +
                    TypeName(expectedType));
    return std::nullopt;
  }
  return header;
}

// Follows NextPageNo until -1 and stops at the first failed claim. A circular chain therefore
// ends, with one error, when the loop reaches a page for the second time.
void PageLedger::ClaimChain(int32_t startPageNo, int32_t owner, uint16_t pageType) {
  for (int32_t pageNo = startPageNo; pageNo != -1;) {
    const std::optional<PageHeaderFields> header = Claim(pageNo, owner, pageType);
    if (!header) return;
    pageNo = header->NextPageNo;
  }
}

// A first below 0 means no run is pending. A single page also gets its page type named, if its
// header can be read.
void PageLedger::ReportUnclaimedRun(int32_t first, int32_t last) {
  if (first < 0) return;
  std::string what = PageRange(first, last);
  if (first == last) {
    PageHeaderFields header;
    if (ReadHeader(first, header)) what += " (" + TypeName(header.PageType) + ")";
  }
  FFindings.Warning(what + (first == last ? " is" : " are") + " marked used, but nothing refers to " +
                    (first == last ? "it" : "them"));
}

// Rereads the header, since the file may have grown since the claims were made. PFS pages sit at
// 0, P, 2P and so on, where P is PagesPerPfsPage, and each covers the P pages starting at itself.
// Pages whose PFS page cannot be read or has the wrong type stay at 2 and skip the checks below.
void PageLedger::CompareWithMaps() {
  TABSDatabaseLockGuard lock(FPages, kHeaderLockedError);
  FPages.ReadHeader();
  const int32_t total = std::max(FPages.Header().TotalPageCount, 0);
  const int32_t highest = FPages.Header().HighestUsedPage;
  // Pages another process added since the claims were made belong to nobody yet.
  if (total > FTotalPageCount) FOwnerOf.resize(size_t(total), -1);
  if (highest >= total) {
    FFindings.Error("the header's highest used page " + std::to_string(highest) + " is not in the file (" +
                    std::to_string(total) + " pages)");
  }
  const TABSDatabaseFreeSpaceManager& maps = *FPages.FreeSpaceManager();
  const int32_t dataSize = FPages.PageDataSize();
  const int64_t pagesPerPfs = maps.PagesPerPfsPage();
  std::vector<uint8_t> data(static_cast<size_t>(dataSize));
  // 1 used, 0 free, 2 unknown (its PFS page is damaged).
  std::vector<uint8_t> used(size_t(total), 2);
  for (int64_t pfsPageNo = 0; pfsPageNo < total; pfsPageNo += pagesPerPfs) {
    PageHeaderFields header;
    if (!ReadHeader(int32_t(pfsPageNo), header)) continue;
    if (header.PageType != kABSPageTypePFS) {
      FFindings.Error("page " + std::to_string(pfsPageNo) + " should be a PFS Page but is a " +
                      TypeName(header.PageType));
      continue;
    }
    FPages.ReadPagePart(data.data(), int32_t(pfsPageNo), dataSize, kABSPageHeaderSize);
    int64_t beyondEnd = 0;
    int64_t firstBeyondEnd = -1;
    for (int64_t bit = 0; bit < pagesPerPfs; ++bit) {
      // Bits go low bit first within each byte. For example, bit 10 is bit 2 of byte 1.
      const bool set = (data[size_t(bit / 8)] >> (bit % 8) & 1) != 0;
      const int64_t pageNo = pfsPageNo + bit;
      if (pageNo < total) {
        used[size_t(pageNo)] = set ? 1 : 0;
      } else if (set) {
        if (firstBeyondEnd < 0) firstBeyondEnd = pageNo;
        ++beyondEnd;
      }
    }
    if (beyondEnd > 0) {
      FFindings.Error("the allocation map marks " + std::to_string(beyondEnd) + " page(s) from page " +
                      std::to_string(firstBeyondEnd) + " on as used, beyond the end of the file (" +
                      std::to_string(total) + " pages)");
    }
  }
  // EAM pages are found by index until one lies past the end of the file. Only their type is
  // checked here; their extent states are checked in CheckExtents.
  for (int64_t index = 0; maps.EamPageNo(index) < total; ++index) {
    PageHeaderFields header;
    const int64_t eamPageNo = maps.EamPageNo(index);
    if (ReadHeader(int32_t(eamPageNo), header) && header.PageType != kABSPageTypeEAM) {
      FFindings.Error("page " + std::to_string(eamPageNo) + " should be an EAM Page but is a " +
                      TypeName(header.PageType));
    }
  }

  FUsedPageCount = 0;
  int32_t runFirst = -1;
  int32_t runLast = -1;
  for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
    const uint8_t state = used[size_t(pageNo)];
    if (state == 1) ++FUsedPageCount;
    const bool unclaimedUsed = state == 1 && FOwnerOf[size_t(pageNo)] < 0 && !maps.IsMapPage(pageNo);
    // Consecutive unclaimed used pages are joined into one run. After a gap, runLast lags behind,
    // so the next unclaimed page reports the pending run and starts a new one. For example,
    // unclaimed pages 5, 6 and 9 give "pages 5..6" when page 9 is reached, and page 9 is reported
    // after the loop.
    if (unclaimedUsed && runLast == pageNo - 1 && runFirst >= 0) {
      runLast = pageNo;
    } else if (unclaimedUsed) {
      ReportUnclaimedRun(runFirst, runLast);
      runFirst = runLast = pageNo;
    }
    // Unknown pages are still counted toward runs above only if their state is 1, so a damaged PFS
    // page adds no false findings.
    if (state == 2) continue;
    if (maps.IsMapPage(pageNo)) {
      if (state == 0) FFindings.Error("allocation map page " + std::to_string(pageNo) + " is marked free");
      continue;
    }
    const int32_t owner = FOwnerOf[size_t(pageNo)];
    if (owner >= 0 && state == 0) {
      FFindings.Error(Describe(pageNo, owner) + " is in use but marked free in the allocation map");
    }
    if (state == 1 && pageNo > highest) {
      FFindings.Error("page " + std::to_string(pageNo) + " is marked used above the highest used page " +
                      std::to_string(highest) + " that the header records");
    }
  }
  // Reports the run still pending when the loop ends.
  ReportUnclaimedRun(runFirst, runLast);
  CheckExtents(used, total);
}

// Slot s of EAM page i describes the extent starting at (i·extentsPerEam + s)·pagesPerExtent. Four
// two-bit slots share a byte, low bits first; for example, slot 5 is bits 2–3 of byte 1.
void PageLedger::CheckExtents(const std::vector<uint8_t>& usedBits, int32_t totalPageCount) {
  const TABSDatabaseFreeSpaceManager& maps = *FPages.FreeSpaceManager();
  const int64_t pagesPerExtent = FPages.Header().PageCountInExtent;
  const int64_t extentsPerEam = maps.ExtentsPerEamPage();
  const int32_t dataSize = FPages.PageDataSize();
  std::vector<uint8_t> data(static_cast<size_t>(dataSize));
  for (int64_t index = 0; maps.EamPageNo(index) < totalPageCount; ++index) {
    const int64_t eamPageNo = maps.EamPageNo(index);
    PageHeaderFields header;
    if (!ReadHeader(int32_t(eamPageNo), header) || header.PageType != kABSPageTypeEAM) continue;
    FPages.ReadPagePart(data.data(), int32_t(eamPageNo), dataSize, kABSPageHeaderSize);
    for (int64_t slot = 0; slot < extentsPerEam; ++slot) {
      const int64_t first = (index * extentsPerEam + slot) * pagesPerExtent;
      // The extent that straddles the end of the file is still checked; its pages past the end
      // count as free.
      if (first >= totalPageCount) break;
      const int64_t last = first + pagesPerExtent - 1;
      const uint8_t state = data[size_t(slot / 4)] >> (2 * (slot % 4)) & 3;
      const std::string extent =
          "the extent of " + PageRange(first, last) + " in EAM page " + std::to_string(eamPageNo);
      if (state == kExtentInvalid) FFindings.Error(extent + " has the invalid state 2");
      if (state != kExtentFull) continue;
      for (int64_t pageNo = first; pageNo <= last; ++pageNo) {
        // Only a known-free page fails a full extent, while pages of unknown state (2) pass. One
        // free page is reported per extent.
        const bool free = pageNo >= totalPageCount || usedBits[size_t(pageNo)] == 0;
        if (free) {
          FFindings.Error(extent + " is marked full, but page " + std::to_string(pageNo) + " is free");
          break;
        }
      }
    }
  }
}

}  // namespace dbtool
