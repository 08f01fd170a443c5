// Writing a large BLOB value page by page with its page list, and loading the list back
// with every link and count checked before the value's pages are read or freed.
#include "engine/storage/disk/ABSLargeBlobPages.h"

#include <algorithm>
#include <limits>

#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSStream.h"

namespace {

// Each list entry is one int32 page number, and a page takes another entry only while at least
// these four bytes are left in its data area.
constexpr int32_t kListEntrySize = 4;
// The locator follows the 22-byte header: page number at 22, list offset at 26 and page count at
// 28, so it ends at 32, where kFirstDataOffset puts the first stored byte.
constexpr int32_t kLocatorPageAt = TABSLargeBlobPages::kLocatorOffset;
constexpr int32_t kLocatorOffsetAt = kLocatorPageAt + 4;
constexpr int32_t kLocatorCountAt = kLocatorOffsetAt + 2;
// The list never asks for more room up front than this many entries; a longer list
// grows as its pages are read, so that a damaged count cannot become an allocation.
constexpr int64_t kListReserveLimit = 65536;

// Every check in Load that fails ends here, so a damaged chain of any kind gives the same error.
[[noreturn]] void RaiseDamagedValue() { throw EABSException(20162, "Cannot read BLOB field value"); }

}  // namespace

int32_t TABSLargeBlobPages::DataSize() const { return FPageManager.PageDataSize(); }

// The first page holds DataSize() - 32 stored bytes and every further page a whole data area,
// rounded up. With a 4096-byte area, 4064 bytes need 1 page and 5000 bytes need 1 + ceil(936 /
// 4096) = 2 pages. A length of 0 still takes the first page.
int64_t TABSLargeBlobPages::DataPagesFor(int64_t storedLength) const {
  const int64_t firstPage = DataSize() - kFirstDataOffset;
  if (storedLength <= firstPage) return 1;
  return 1 + (storedLength - firstPage + DataSize() - 1) / DataSize();
}

int32_t TABSLargeBlobPages::Write(int32_t sessionID, const TABSBlobHeader& header, TABSStream& data) {
  const int32_t dataSize = DataSize();
  // The count is checked against the int32 maximum because the locator and the list store page
  // numbers and counts as int32.
  if (dataSize < kMinDataSize || header.StoredLength < 0 ||
      DataPagesFor(header.StoredLength) > std::numeric_limits<int32_t>::max()) {
    throw EABSException(20173, "Cannot add blob. Page is full");
  }
  std::vector<int32_t> dataPages;
  dataPages.reserve(size_t(std::min(DataPagesFor(header.StoredLength), kListReserveLimit)));

  // Declared before the pins, so that the pages are released before the run ends.
  TABSAllocationRun run(FPageManager);
  TABSPinnedPage first(FPageManager.AddNewPage(sessionID, kABSPageTypeTableBlob));
  dataPages.push_back(first->PageNo());
  header.Store(first->PageData());
  int64_t left = header.StoredLength;
  // `end` is the offset behind the last stored byte on the current page. For example, with a
  // 4096-byte area and 100 stored bytes it is 132.
  int32_t end = kFirstDataOffset + int32_t(std::min<int64_t>(left, dataSize - kFirstDataOffset));
  data.ReadBuffer(first->PageData() + kFirstDataOffset, end - kFirstDataOffset, 20168);
  left -= end - kFirstDataOffset;

  // This stays empty when the whole value fits on the first page; the list then follows the data
  // there.
  TABSPinnedPage last;
  while (left > 0) {
    last = TABSPinnedPage(FPageManager.AddNewPage(sessionID, kABSPageTypeTableBlob));
    dataPages.push_back(last->PageNo());
    // Full pages take dataSize bytes, and the last takes the remainder, which leaves `end` behind
    // it for the list.
    end = int32_t(std::min<int64_t>(left, dataSize));
    data.ReadBuffer(last->PageData(), end, 20168);
    left -= end;
  }

  // The list goes behind the data; the pages it continues on are linked from the one
  // before.
  TABSPage* listPage = last ? last.Get() : first.Get();
  TABSPinnedPage extraPage;
  // Adds a page for the list, links it from the current list page only when `linked` is set, and
  // resets `end` so that entries continue at offset 0 of the new page.
  auto moveListToNewPage = [&](bool linked) {
    TABSPinnedPage added(FPageManager.AddNewPage(sessionID, kABSPageTypeTableBlob));
    if (linked) {
      listPage->SetNextPageNo(added->PageNo());
      listPage->SetDirty(true);
    }
    extraPage = std::move(added);
    listPage = extraPage.Get();
    end = 0;
  };
  // The last data page stays unlinked when the list starts on a page of its own.
  if (dataSize - end < kListEntrySize) moveListToNewPage(false);
  // The list start is taken after any move. For example, with `end` at 4094 of 4096, two bytes are
  // too few, so the list starts at offset 0 of a fresh page.
  const int32_t listStartPage = listPage->PageNo();
  const int32_t listStartOffset = end;
  for (const int32_t pageNo : dataPages) {
    // Entries go in dataPages order, the first page first, which is the order Load and CopyData
    // rely on.
    if (dataSize - end < kListEntrySize) moveListToNewPage(true);
    le::StoreI32(listPage->PageData() + end, pageNo);
    end += kListEntrySize;
  }

  // The locator is written only now, because the list's start page and offset are known only after
  // the data pages are placed.
  uint8_t* locator = first->PageData();
  le::StoreI32(locator + kLocatorPageAt, listStartPage);
  le::StoreU16(locator + kLocatorOffsetAt, uint16_t(listStartOffset));
  le::StoreI32(locator + kLocatorCountAt, int32_t(dataPages.size()));
  // An exception thrown before this point leaves the run unfinished.
  run.Finish();
  return first->PageNo();
}

TABSLargeBlobPages::TLayout TABSLargeBlobPages::Load(int32_t sessionID, int32_t firstPageNo) {
  const int32_t dataSize = DataSize();
  if (dataSize < kMinDataSize || firstPageNo <= 0) RaiseDamagedValue();
  TLayout layout;
  int32_t listPageNo = 0;
  int32_t offset = 0;
  int32_t count = 0;
  {
    TABSPinnedPage first(FPageManager.GetPage(sessionID, firstPageNo, kABSPageTypeTableBlob));
    const uint8_t* data = first->PageData();
    layout.Header.Load(data);
    listPageNo = le::LoadI32(data + kLocatorPageAt);
    offset = le::LoadU16(data + kLocatorOffsetAt);
    count = le::LoadI32(data + kLocatorCountAt);
  }
  const TABSBlobHeader& header = layout.Header;
  // The count must equal what the stored length needs, so a length and a count that disagree fail
  // before any list page is read. An offset equal to dataSize reads no entry on that page.
  if (header.BlockCount < 0 || header.StoredLength < 0 || header.UncompressedSize < 0 || offset > dataSize ||
      count != DataPagesFor(header.StoredLength)) {
    RaiseDamagedValue();
  }

  layout.DataPages.reserve(size_t(std::min<int64_t>(count, kListReserveLimit)));
  // Each pass reads one list page. A page number of 0 or less means the chain ended before `count`
  // entries, and a page already visited means a loop.
  while (int32_t(layout.DataPages.size()) < count) {
    const bool seen = std::find(layout.ListPages.begin(), layout.ListPages.end(), listPageNo) != layout.ListPages.end();
    if (listPageNo <= 0 || seen) RaiseDamagedValue();
    layout.ListPages.push_back(listPageNo);
    TABSPinnedPage page(FPageManager.GetPage(sessionID, listPageNo, kABSPageTypeTableBlob));
    // The first list page is read from the locator's offset and later pages from 0, taking entries
    // while four bytes remain and the count is not reached.
    for (; offset + kListEntrySize <= dataSize && int32_t(layout.DataPages.size()) < count; offset += kListEntrySize) {
      layout.DataPages.push_back(le::LoadI32(page->PageData() + offset));
    }
    listPageNo = page->NextPageNo();
    offset = 0;
  }

  // DataPages cannot be empty here, since count equals DataPagesFor, which is at least 1.
  if (layout.DataPages.front() != firstPageNo) RaiseDamagedValue();
  std::vector<int32_t> sorted = layout.DataPages;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, a positive smallest number means every number is positive, and equal neighbours
  // mean a page is listed twice.
  if (sorted.front() <= 0 || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) RaiseDamagedValue();
  return layout;
}

void TABSLargeBlobPages::CopyData(int32_t sessionID, const TLayout& layout, TABSStream& destination) {
  const int32_t dataSize = DataSize();
  int64_t left = layout.Header.StoredLength;
  int32_t offset = kFirstDataOffset;
  for (const int32_t pageNo : layout.DataPages) {
    TABSPinnedPage page(FPageManager.GetPage(sessionID, pageNo, kABSPageTypeTableBlob));
    // The first page gives at most dataSize - 32 bytes and later pages a whole area. For example,
    // 5000 bytes over 4096-byte areas are taken as 4064 and then 936.
    const int32_t take = int32_t(std::min<int64_t>(left, dataSize - offset));
    destination.WriteBuffer(page->PageData() + offset, take, 20169);
    left -= take;
    offset = 0;
  }
}

void TABSLargeBlobPages::Free(int32_t sessionID, const TLayout& layout) {
  // The last data page can also be the first list page, so the merged list is deduplicated to free
  // each page once, in ascending order.
  std::vector<int32_t> pages = layout.DataPages;
  pages.insert(pages.end(), layout.ListPages.begin(), layout.ListPages.end());
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (const int32_t pageNo : pages) FPageManager.MarkPageFree(sessionID, pageNo);
}

bool TABSLargeBlobPages::LooksLarge(int32_t sessionID, int32_t pageNo) {
  const int64_t dataSize = DataSize();
  // Returns without fetching the page when the pages are too small to hold a large value at all.
  if (dataSize < kMinDataSize) return false;
  TABSPinnedPage page(FPageManager.GetPage(sessionID, pageNo, kABSPageTypeTableBlob));
  TABSBlobHeader header;
  header.Load(page->PageData());
  const int64_t count = le::LoadI32(page->PageData() + kLocatorCountAt);
  // Values are compared in int64, so count * dataSize cannot overflow for any int32 count. With a
  // 4096-byte area and a count of 2, the length must lie strictly between 0 and 8192.
  return (count - 2) * dataSize < header.StoredLength && header.StoredLength < count * dataSize;
}
