// Transacted internal files: every page is pinned through the page cache under the
// caller's session, so a change stays private to that session until it commits. The
// chain is walked page by page; nothing taken from a page (sizes, links, algorithm) is
// believed before it has been checked.
#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/codec/ABSCompression.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// Codes of this file; the decompression code is also used for a header that fails its checks.
constexpr int32_t kCreateExistsError = 30383;
constexpr int32_t kClosedError = 30389;
constexpr int32_t kReadTooMuchError = 30387;
constexpr int32_t kChainEndsEarlyError = 30388;
constexpr int32_t kCompressionError = 20187;
constexpr int32_t kDecompressionError = 20189;

[[noreturn]] void RaiseCorrupted() {
  throw EABSException(kDecompressionError, "Table file decompression error. Probably table is corrupted");
}

// Raised for a chain that ends early and also for a link back into pages already read.
[[noreturn]] void RaiseChainEndsEarly(int32_t storedSize, int64_t readSize, int32_t count) {
  throw EABSException(kChainEndsEarlyError,
                      "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                      {storedSize, readSize, count});
}

}  // namespace

// Rounds (content + header) up to whole pages. For example, with page data size 100 and a size of
// 250, any header under 51 bytes gives (349 + header) / 100 = 3 pages. A non-positive data size
// returns 1 instead of dividing by zero.
int32_t ABSInternalFilePageCount(int64_t size, int32_t dataSize) {
  if (size < 0) size = 0;
  if (dataSize <= 0) return 1;
  return int32_t((size + kABSInternalFileHeaderSize + dataSize - 1) / dataSize);
}

// The page data must have room beyond the header, or Locate and the page counts would address no
// content.
void ABSCheckInternalFileGeometry(int32_t dataSize) {
  if (dataSize <= kABSInternalFileHeaderSize) throw EABSException(20237, "Invalid database format");
}

TABSInternalDBTransactedAccessFile::TABSInternalDBTransactedAccessFile(TABSPageManager& pageManager,
                                                                       uint16_t pageType)
    : FPageManager(pageManager), FPageType(pageType) {}

void TABSInternalDBTransactedAccessFile::CheckOpened(const char* operation) const {
  if (!Opened()) {
    throw EABSException(kClosedError, "Cannot perform this operation (%s) on closed internal file", {operation});
  }
}

// Starts an empty file: one page, sizes 0, no compression. SetSize grows the chain later.
void TABSInternalDBTransactedAccessFile::Create(int32_t sessionID) {
  if (Opened()) {
    throw EABSException(kCreateExistsError, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {FStartPageNo});
  }
  ABSCheckInternalFileGeometry(FPageManager.PageDataSize());
  TABSPinnedPage page(FPageManager.AddNewPage(sessionID, FPageType));
  uint8_t* data = page->PageData();
  le::StoreU8(data + kABSInternalFileOffsetHeaderSize, uint8_t(kABSInternalFileHeaderSize));
  le::StoreI32(data + kABSInternalFileOffsetStoredSize, 0);
  le::StoreI32(data + kABSInternalFileOffsetDataSize, 0);
  le::StoreU8(data + kABSInternalFileOffsetAlgorithm, kABSCompressionNone);
  page->SetDirty(true);
  FStartPageNo = page->PageNo();
  page.Release();
}

// Nothing is read or checked here. A bad start page shows up on first use, through GetPage with
// the expected page type.
void TABSInternalDBTransactedAccessFile::Open(int32_t startPageNo) { FStartPageNo = startPageNo; }

// Each page's next link is taken before the page is freed. The walk ends at a negative link or a
// revisited page.
void TABSInternalDBTransactedAccessFile::Delete(int32_t sessionID) {
  CheckOpened("Delete");
  // A link back into the chain ends the walk: every distinct page is freed once.
  TABSPageChainVisits visits;
  int32_t pageNo = FStartPageNo;
  while (pageNo >= 0 && visits.Visit(pageNo)) {
    int32_t next;
    {
      TABSPinnedPage page(FPageManager.GetPage(sessionID, pageNo, FPageType));
      next = page->NextPageNo();
      page.Release();
    }
    FPageManager.MarkPageFree(sessionID, pageNo);
    pageNo = next;
  }
  Close();
}

// Returns the raw header fields; unlike ReadHeader, it checks none of them.
void TABSInternalDBTransactedAccessFile::GetSize(int32_t sessionID, int32_t& storedSize, uint8_t& algorithm,
                                                 int32_t& dataSize) {
  CheckOpened("GetSize");
  ABSCheckInternalFileGeometry(FPageManager.PageDataSize());
  TABSPinnedPage page(FPageManager.GetPage(sessionID, FStartPageNo, FPageType));
  const uint8_t* data = page->PageData();
  storedSize = le::LoadI32(data + kABSInternalFileOffsetStoredSize);
  dataSize = le::LoadI32(data + kABSInternalFileOffsetDataSize);
  algorithm = le::LoadU8(data + kABSInternalFileOffsetAlgorithm);
  page.Release();
}

int32_t TABSInternalDBTransactedAccessFile::GetDataSize(int32_t sessionID) {
  int32_t storedSize = 0;
  int32_t dataSize = 0;
  uint8_t algorithm = 0;
  GetSize(sessionID, storedSize, algorithm, dataSize);
  return dataSize;
}

void TABSInternalDBTransactedAccessFile::ReadHeader(int32_t sessionID, int32_t& storedSize, uint8_t& algorithm,
                                                    int32_t& dataSize) {
  ABSCheckInternalFileGeometry(FPageManager.PageDataSize());
  TABSPinnedPage page(FPageManager.GetPage(sessionID, FStartPageNo, FPageType));
  const uint8_t* data = page->PageData();
  const uint8_t headerSize = le::LoadU8(data + kABSInternalFileOffsetHeaderSize);
  storedSize = le::LoadI32(data + kABSInternalFileOffsetStoredSize);
  dataSize = le::LoadI32(data + kABSInternalFileOffsetDataSize);
  algorithm = le::LoadU8(data + kABSInternalFileOffsetAlgorithm);
  page.Release();
  // Checks run after the page is released. A wrong header size or a negative size raises 20189.
  if (headerSize != kABSInternalFileHeaderSize || storedSize < 0 || dataSize < 0) RaiseCorrupted();
}

// Works in three steps: walk the chain that the current stored size needs, grow or trim it to the
// new page count, then rewrite the header. For example, shrinking from 3 pages to 1 cuts page 0's
// link and frees the other two pages.
void TABSInternalDBTransactedAccessFile::SetSize(int32_t sessionID, int32_t storedSize, uint8_t algorithm,
                                                 int32_t dataSize) {
  CheckOpened("SetSize");
  const int32_t pageDataSize = FPageManager.PageDataSize();
  ABSCheckInternalFileGeometry(pageDataSize);
  int32_t currentSize;
  {
    TABSPinnedPage page(FPageManager.GetPage(sessionID, FStartPageNo, FPageType));
    currentSize = le::LoadI32(page->PageData() + kABSInternalFileOffsetStoredSize);
    page.Release();
  }
  const int32_t currentPages = ABSInternalFilePageCount(currentSize, pageDataSize);
  const int32_t newPages = ABSInternalFilePageCount(storedSize, pageDataSize);

  // The chain as far as the current size reaches; a chain shorter than its size claims
  // simply ends where its last link says.
  std::vector<int32_t> chain{FStartPageNo};
  TABSPageChainVisits visits;
  visits.Visit(FStartPageNo);
  while (int32_t(chain.size()) < currentPages) {
    TABSPinnedPage page(FPageManager.GetPage(sessionID, chain.back(), FPageType));
    const int32_t next = page->NextPageNo();
    page.Release();
    if (next < 0) break;
    // A loop in the part the current size reaches raises 30388, not an endless walk.
    if (!visits.Visit(next)) RaiseChainEndsEarly(currentSize, int64_t(chain.size()) * pageDataSize, storedSize);
    chain.push_back(next);
  }

  // New pages are linked behind the last page actually found, so a chain that is already short is
  // extended from where it really ends.
  if (newPages > int32_t(chain.size())) {
    TABSPinnedPage last(FPageManager.GetPage(sessionID, chain.back(), FPageType));
    for (int32_t count = int32_t(chain.size()); count < newPages; ++count) {
      TABSPinnedPage added(FPageManager.AddNewPage(sessionID, FPageType));
      last->SetNextPageNo(added->PageNo());
      last->SetDirty(true);
      last = std::move(added);
    }
    // The new last page's link is set to -1 explicitly rather than left at whatever AddNewPage
    // gave it.
    last->SetNextPageNo(-1);
    last->SetDirty(true);
    last.Release();
  } else {
    {
      // newPages is at least 1 and no larger than the chain found, so this index exists.
      TABSPinnedPage last(FPageManager.GetPage(sessionID, chain[size_t(newPages - 1)], FPageType));
      if (last->NextPageNo() != -1) {
        last->SetNextPageNo(-1);
        last->SetDirty(true);
      }
      last.Release();
    }
    // Pages no longer reached from the chain would otherwise stay allocated for ever.
    for (size_t index = size_t(newPages); index < chain.size(); ++index) {
      FPageManager.MarkPageFree(sessionID, chain[index]);
    }
  }

  TABSPinnedPage first(FPageManager.GetPage(sessionID, FStartPageNo, FPageType));
  uint8_t* data = first->PageData();
  le::StoreU8(data + kABSInternalFileOffsetHeaderSize, uint8_t(kABSInternalFileHeaderSize));
  le::StoreI32(data + kABSInternalFileOffsetStoredSize, storedSize);
  le::StoreI32(data + kABSInternalFileOffsetDataSize, dataSize);
  le::StoreU8(data + kABSInternalFileOffsetAlgorithm, algorithm);
  first->SetDirty(true);
  first.Release();
}

// Copies count bytes starting behind the header in the first page, then whole page data from each
// later page. A missing or revisited page before count bytes are read raises 30388.
void TABSInternalDBTransactedAccessFile::ReadStored(int32_t sessionID, int32_t count, int32_t storedSize,
                                                    std::vector<uint8_t>& out) {
  out.clear();
  const int32_t pageDataSize = FPageManager.PageDataSize();
  TABSPageChainVisits visits;
  int32_t pageNo = FStartPageNo;
  int32_t offset = kABSInternalFileHeaderSize;
  while (int64_t(out.size()) < count) {
    if (pageNo < 0 || !visits.Visit(pageNo)) RaiseChainEndsEarly(storedSize, int64_t(out.size()), count);
    TABSPinnedPage page(FPageManager.GetPage(sessionID, pageNo, FPageType));
    const int32_t chunk = std::min<int32_t>(count - int32_t(out.size()), pageDataSize - offset);
    out.insert(out.end(), page->PageData() + offset, page->PageData() + offset + chunk);
    pageNo = page->NextPageNo();
    page.Release();
    offset = 0;
  }
}

// A negative count means the whole data size. A count above the data size raises 30387.
std::vector<uint8_t> TABSInternalDBTransactedAccessFile::ReadContent(int32_t sessionID, int32_t count) {
  int32_t storedSize = 0;
  int32_t dataSize = 0;
  uint8_t algorithm = 0;
  ReadHeader(sessionID, storedSize, algorithm, dataSize);
  if (count < 0) {
    count = dataSize;
  } else if (dataSize < count) {
    throw EABSException(kReadTooMuchError, "Cannot Read internal file. FileSize=%d. ReadSize=%d", {dataSize, count});
  }
  std::vector<uint8_t> content;
  if (count == 0) return content;
  // Uncompressed content is the stored bytes themselves, so only the requested prefix is read.
  if (algorithm == kABSCompressionNone) {
    ReadStored(sessionID, count, storedSize, content);
    return content;
  }
  std::vector<uint8_t> stored;
  // Compressed content must be read and decoded in full before a prefix can be taken. The header's
  // data size is the decoded length expected.
  ReadStored(sessionID, storedSize, storedSize, stored);
  int64_t decodedSize = dataSize;
  if (!DecompressBuffer(algorithm, stored.data(), int64_t(stored.size()), decodedSize, content) ||
      decodedSize < count) {
    RaiseCorrupted();
  }
  content.resize(size_t(count));
  return content;
}

// The buffer must hold count bytes. A negative count is taken as 0 and copies nothing.
void TABSInternalDBTransactedAccessFile::ReadFile(int32_t sessionID, void* buffer, int32_t count) {
  CheckOpened("ReadFile");
  if (count < 0) count = 0;
  const std::vector<uint8_t> content = ReadContent(sessionID, count);
  if (!content.empty()) std::memcpy(buffer, content.data(), content.size());
}

std::vector<uint8_t> TABSInternalDBTransactedAccessFile::ReadAll(int32_t sessionID) {
  CheckOpened("ReadFile");
  return ReadContent(sessionID, -1);
}

// Compresses first, because the chain is sized to the stored (possibly compressed) length, while
// the header records count as the data size that ReadContent returns.
void TABSInternalDBTransactedAccessFile::WriteFile(int32_t sessionID, const void* buffer, uint8_t compressionMode,
                                                   uint8_t algorithm, int32_t count) {
  CheckOpened("WriteFile");
  if (count < 0) count = 0;
  const uint8_t* stored = static_cast<const uint8_t*>(buffer);
  int32_t storedSize = count;
  // The coders refuse empty input; an empty content needs no coding anyway.
  uint8_t storedAlgorithm = count == 0 ? kABSCompressionNone : algorithm;
  std::vector<uint8_t> compressed;
  if (storedAlgorithm != kABSCompressionNone) {
    if (!CompressBuffer(storedAlgorithm, compressionMode, buffer, count, compressed) ||
        compressed.size() > size_t(INT32_MAX)) {
      throw EABSException(kCompressionError, "Table file compression error");
    }
    stored = compressed.data();
    storedSize = int32_t(compressed.size());
  }
  // Resizes the chain before any content is copied, so the loop below finds exactly the pages it
  // needs.
  SetSize(sessionID, storedSize, storedAlgorithm, count);

  const int32_t pageDataSize = FPageManager.PageDataSize();
  int32_t pageNo = FStartPageNo;
  int32_t offset = kABSInternalFileHeaderSize;
  int32_t done = 0;
  while (done < storedSize) {
    // SetSize has just linked exactly the pages needed, so the chain cannot end here.
    TABSPinnedPage page(FPageManager.GetPage(sessionID, pageNo, FPageType));
    const int32_t chunk = std::min<int32_t>(storedSize - done, pageDataSize - offset);
    std::memcpy(page->PageData() + offset, stored + done, size_t(chunk));
    page->SetDirty(true);
    done += chunk;
    pageNo = page->NextPageNo();
    page.Release();
    offset = 0;
    // Reached only if the chain lacks a page despite SetSize; raises 30388 instead of writing
    // through a negative page number.
    if (done < storedSize && pageNo < 0) RaiseChainEndsEarly(storedSize, done, storedSize);
  }
}
