// Direct-access internal files: positions are mapped onto the chain's pages once, at open,
// and every read, write and byte lock then goes straight to the disk page manager. The
// chain is walked on disk only with the header bytes behind byte 0 of the start page, so
// that reading never touches a byte another process may hold locked.
#include "engine/storage/internal/ABSInternalDBDirectAccessFile.h"

#include <algorithm>

#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"
#include "engine/storage/file/ABSPage.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// Codes raised by this file; every position or size that does not fit the chain goes through
// RaiseSeek below.
constexpr int32_t kCreateExistsError = 20157;
constexpr int32_t kClosedError = 20156;
constexpr int32_t kInvalidPageTypeError = 20155;
constexpr int32_t kWriteAfterEndError = 20158;
constexpr int32_t kSeekError = 20159;

// Used both for a content position outside the file and, from Open, for a stored size the chain
// cannot hold, where fileSize is then the chain's capacity rather than a stored size.
[[noreturn]] void RaiseSeek(int64_t fileSize, int64_t position) {
  throw EABSException(kSeekError, "Seek position bigger then file size. FileSize=%d. Position=%d",
                      {fileSize, position});
}

}  // namespace

TABSInternalDBDirectAccessFile::TABSInternalDBDirectAccessFile(TABSDiskPageManager& pageManager, uint16_t pageType)
    : FPageManager(pageManager), FPageType(pageType) {}

void TABSInternalDBDirectAccessFile::CheckOpened(const char* operation) const {
  if (!Opened()) {
    throw EABSException(kClosedError, "Cannot perform this operation (%s) on closed internal file", {operation});
  }
}

// Sizes the chain with ABSInternalFilePageCount, so a size of 0 (or a negative size, taken as 0)
// still gets one page.
void TABSInternalDBDirectAccessFile::Create(int32_t size) {
  if (Opened()) {
    throw EABSException(kCreateExistsError, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {FStartPageNo});
  }
  const int32_t dataSize = FPageManager.PageDataSize();
  ABSCheckInternalFileGeometry(dataSize);
  if (size < 0) size = 0;
  const int32_t pageCount = ABSInternalFilePageCount(size, dataSize);
  std::vector<int32_t> pageNos;
  pageNos.reserve(size_t(pageCount));

  // Only the page being linked from and the page just added are pinned at any time: each new
  // page's number is written into the previous page's next link before the new page takes its
  // place. Encryption is turned off on every page.
  TABSPinnedPage previous(FPageManager.AddNewPage(kABSSystemSessionID, FPageType));
  previous->SetEncryptOnWrite(false);
  uint8_t* data = previous->PageData();
  // Only the start page carries the header (header size and stored size); the content begins
  // behind it.
  le::StoreU8(data + kABSInternalFileOffsetHeaderSize, uint8_t(kABSInternalFileHeaderSize));
  le::StoreI32(data + kABSInternalFileOffsetStoredSize, size);
  pageNos.push_back(previous->PageNo());
  for (int32_t index = 1; index < pageCount; ++index) {
    TABSPinnedPage added(FPageManager.AddNewPage(kABSSystemSessionID, FPageType));
    added->SetEncryptOnWrite(false);
    previous->SetNextPageNo(added->PageNo());
    previous->SetDirty(true);
    pageNos.push_back(added->PageNo());
    previous = std::move(added);
  }
  // Unpins the last page of the chain. The pages reach the disk only when the system session
  // commits.
  previous.Release();

  FStartPageNo = pageNos.front();
  FPageNos = std::move(pageNos);
  FStoredSize = size;
  // A one-page chain exposes its whole capacity (page data size minus the header) however small
  // the requested size; a longer chain exposes exactly the stored size.
  FSize = pageCount == 1 ? dataSize - kABSInternalFileHeaderSize : size;
}

// Reads just the four stored-size bytes straight from disk, so each call sees the current on-disk
// value and not a cached page.
int32_t TABSInternalDBDirectAccessFile::ReadStoredSize(int32_t startPageNo) {
  uint8_t bytes[sizeof(int32_t)];
  FPageManager.ReadPagePart(bytes, startPageNo, sizeof(bytes),
                            kABSPageHeaderSize + kABSInternalFileOffsetStoredSize);
  return le::LoadI32(bytes);
}

bool TABSInternalDBDirectAccessFile::WalkChain(int32_t startPageNo, std::vector<int32_t>& pageNos) {
  pageNos.clear();
  TABSPageChainVisits visits;
  int32_t pageNo = startPageNo;
  visits.Visit(pageNo);
  for (;;) {
    uint8_t header[kABSPageHeaderSize] = {};
    // Byte 0 of the start page is the file's lock byte: another process may hold it.
    const int32_t skip = pageNo == startPageNo ? 1 : 0;
    // With skip 1, header[0] stays zero and the remaining header bytes land at their usual
    // offsets, so the loads below are unaffected.
    FPageManager.ReadPagePart(header + skip, pageNo, kABSPageHeaderSize - skip, skip);
    const uint16_t pageType = le::LoadU16(header + kABSPageOffsetType);
    if (pageType != FPageType) {
      throw EABSException(kInvalidPageTypeError, "Invalid PageType found: %d but wanted: %d", {pageType, FPageType});
    }
    pageNos.push_back(pageNo);
    const int32_t next = le::LoadI32(header + kABSPageOffsetNextPage);
    // A negative link is the normal end of the chain.
    if (next < 0) return true;
    // A page already visited means the links loop; the walk ends without adding it again.
    if (!visits.Visit(next)) return false;
    pageNo = next;
  }
}

// Close runs before anything is read, and the fields are set only after every check passes, so a
// failed Open leaves the file closed.
void TABSInternalDBDirectAccessFile::Open(int32_t startPageNo) {
  const int32_t dataSize = FPageManager.PageDataSize();
  ABSCheckInternalFileGeometry(dataSize);
  Close();
  const int32_t storedSize = ReadStoredSize(startPageNo);
  if (storedSize < 0) RaiseSeek(0, storedSize);
  std::vector<int32_t> pageNos;
  const bool ended = WalkChain(startPageNo, pageNos);
  // For example, a chain of 3 pages holds 3 × data size − header bytes. A stored size above that,
  // or a looping chain, raises 20159.
  const int64_t capacity = int64_t(pageNos.size()) * dataSize - kABSInternalFileHeaderSize;
  if (!ended || capacity < storedSize) RaiseSeek(capacity, storedSize);

  FStartPageNo = startPageNo;
  FPageNos = std::move(pageNos);
  FStoredSize = storedSize;
  FSize = FPageNos.size() == 1 ? dataSize - kABSInternalFileHeaderSize : storedSize;
}

void TABSInternalDBDirectAccessFile::Close() {
  FStartPageNo = -1;
  FSize = 0;
  FStoredSize = 0;
  FPageNos.clear();
}

// A page of the wrong type throws inside WalkChain before any page has been freed.
void TABSInternalDBDirectAccessFile::Delete(int32_t startPageNo) {
  ABSCheckInternalFileGeometry(FPageManager.PageDataSize());
  std::vector<int32_t> pageNos;
  // A chain that loops is freed up to the loop: each distinct page once.
  WalkChain(startPageNo, pageNos);
  for (int32_t pageNo : pageNos) FPageManager.MarkPageFree(kABSSystemSessionID, pageNo);
  Close();
}

// Unlike StoredSize(), this re-reads the value from disk on each call.
int32_t TABSInternalDBDirectAccessFile::GetSize() {
  CheckOpened("GetSize");
  return ReadStoredSize(FStartPageNo);
}

// Adds the header size because content starts behind the header in the first page. For example,
// with a page data size of 100, content position 100 − header size maps to chain index 1 at offset
// page header + 0.
void TABSInternalDBDirectAccessFile::Locate(int32_t position, int32_t& pageNo, int32_t& offsetInPage) const {
  if (position < 0 || position >= FSize) RaiseSeek(FSize, position);
  const int32_t dataSize = FPageManager.PageDataSize();
  const int64_t at = int64_t(position) + kABSInternalFileHeaderSize;
  pageNo = FPageNos[size_t(at / dataSize)];
  offsetInPage = kABSPageHeaderSize + int32_t(at % dataSize);
}

// Each chunk ends at the end of a page, since offsetInPage already counts the page header. For
// example, with offsetInPage = pageSize − 10 and 25 bytes left, 10 bytes go here and the next 15
// go to the next page. Each chunk's start is checked by Locate.
template <class SpanOperation>
bool TABSInternalDBDirectAccessFile::AnySpan(int32_t position, int32_t count, SpanOperation&& spanOperation) {
  const int32_t pageSize = FPageManager.PageSize();
  int32_t done = 0;
  while (done < count) {
    int32_t pageNo = 0;
    int32_t offsetInPage = 0;
    Locate(position + done, pageNo, offsetInPage);
    const int32_t chunk = std::min(count - done, pageSize - offsetInPage);
    if (spanOperation(pageNo, offsetInPage, done, chunk)) return true;
    done += chunk;
  }
  return false;
}

// A non-null readBuffer selects reading; otherwise every chunk is written from writeBuffer.
void TABSInternalDBDirectAccessFile::Transfer(uint8_t* readBuffer, const uint8_t* writeBuffer, int32_t count,
                                              int32_t position) {
  AnySpan(position, count, [&](int32_t pageNo, int32_t offsetInPage, int32_t done, int32_t chunk) {
    if (readBuffer) FPageManager.ReadPagePart(readBuffer + done, pageNo, chunk, offsetInPage);
    else FPageManager.WritePagePart(writeBuffer + done, pageNo, chunk, offsetInPage);
    return false;
  });
}

int32_t TABSInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, int32_t count, int32_t position) {
  CheckOpened("DirectReadBuffer");
  // A position equal to the usable size is accepted and reads 0 bytes. A negative count also reads
  // nothing.
  if (position < 0 || position > FSize) RaiseSeek(FSize, position);
  const int32_t done = std::max(0, std::min(count, FSize - position));
  Transfer(static_cast<uint8_t*>(buffer), nullptr, done, position);
  return done;
}

int32_t TABSInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, int32_t count, int32_t position) {
  CheckOpened("DirectWriteBuffer");
  if (position < 0 || position > FSize) RaiseSeek(FSize, position);
  if (count <= 0) return 0;
  // The stored size is the limit here, not the usable size. A one-page chain may address more than
  // it stores, but writes beyond the stored size are refused. For example, stored size 10,
  // position 8, count 5 gives 13 > 10, which raises 20158.
  if (int64_t(position) + count > FStoredSize) {
    throw EABSException(kWriteAfterEndError, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {FStoredSize, position, count});
  }
  Transfer(nullptr, static_cast<const uint8_t*>(buffer), count, position);
  return count;
}

bool TABSInternalDBDirectAccessFile::LockFile() {
  CheckOpened("LockFile");
  // Offset 0 of the start page lies in the page header, outside the content that LockByte can
  // reach.
  return FPageManager.LockPageByte(FStartPageNo, 0);
}

bool TABSInternalDBDirectAccessFile::UnlockFile() {
  CheckOpened("UnlockFile");
  return FPageManager.UnlockPageByte(FStartPageNo, 0);
}

// A closed file raises 20156 and a position outside the file raises 20159; neither case returns
// false.
template <class PageByteOperation>
bool TABSInternalDBDirectAccessFile::AtPosition(const char* operation, int32_t position,
                                                PageByteOperation&& pageByteOperation) {
  CheckOpened(operation);
  int32_t pageNo = 0;
  int32_t offsetInPage = 0;
  Locate(position, pageNo, offsetInPage);
  return pageByteOperation(pageNo, offsetInPage);
}

bool TABSInternalDBDirectAccessFile::LockByte(int32_t position) {
  return AtPosition("LockByte", position,
                    [this](int32_t pageNo, int32_t offset) { return FPageManager.LockPageByte(pageNo, offset); });
}

bool TABSInternalDBDirectAccessFile::UnlockByte(int32_t position) {
  return AtPosition("UnlockByte", position,
                    [this](int32_t pageNo, int32_t offset) { return FPageManager.UnlockPageByte(pageNo, offset); });
}

bool TABSInternalDBDirectAccessFile::IsByteLocked(int32_t position) {
  return AtPosition("IsByteLocked", position,
                    [this](int32_t pageNo, int32_t offset) { return FPageManager.IsPageByteLocked(pageNo, offset); });
}

bool TABSInternalDBDirectAccessFile::IsRegionLocked(int32_t position, int32_t count) {
  CheckOpened("IsRegionLocked");
  if (count <= 0) return false;
  // Stops at the first page span that has any locked byte.
  return AnySpan(position, count, [this](int32_t pageNo, int32_t offsetInPage, int32_t, int32_t chunk) {
    return FPageManager.IsPageRegionLocked(pageNo, offsetInPage, chunk);
  });
}
