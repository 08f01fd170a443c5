// A small byte stream of the engine's own that lives in a chain of pages of one page type
// and is read and written whole through the page cache, so that its changes belong to a
// session's commit or rollback like any other page change. The system directory, the
// table list and each table's metadata and most-updated files are of this kind.
//
// The first page's data area starts with a 10-byte header (header length, stored size,
// data size, compression algorithm); content byte p lies in chain page (p + 10) div D at
// data offset (p + 10) mod D, D being the page data size. The content may be stored
// compressed with a buffer coder of the codec layer.
//
// Everything read from a page is distrusted: sizes, algorithm and the next-page links are
// checked, a chain that loops or ends early is reported as an engine error, and memory is
// only ever taken for pages the chain really has.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/storage/file/ABSPageManager.h"

// Layout of the header at the start of an internal file's first page.
inline constexpr int32_t kABSInternalFileHeaderSize = 10;
inline constexpr int32_t kABSInternalFileOffsetHeaderSize = 0;
inline constexpr int32_t kABSInternalFileOffsetStoredSize = 1;
inline constexpr int32_t kABSInternalFileOffsetDataSize = 5;
inline constexpr int32_t kABSInternalFileOffsetAlgorithm = 9;

// The pages a file of `size` content bytes occupies: ceil((size + 10) / dataSize); a
// negative size counts as empty.
int32_t ABSInternalFilePageCount(int64_t size, int32_t dataSize);

// Raises 20237 "Invalid database format" when a page's data area cannot even hold the
// internal file header (a damaged or foreign file with a tiny page size).
void ABSCheckInternalFileGeometry(int32_t dataSize);

// The pages a walk along a chain has passed, so that a link leading back into the chain
// is recognised instead of being followed for ever.
class TABSPageChainVisits {
 public:
  // False when the page was visited before.
  bool Visit(int32_t pageNo) { return FSeen.insert(pageNo).second; }
  int32_t Count() const { return int32_t(FSeen.size()); }

 private:
  std::unordered_set<int32_t> FSeen;
};

class TABSInternalDBTransactedAccessFile {
 public:
  TABSInternalDBTransactedAccessFile(TABSPageManager& pageManager, uint16_t pageType);
  TABSInternalDBTransactedAccessFile(const TABSInternalDBTransactedAccessFile&) = delete;
  TABSInternalDBTransactedAccessFile& operator=(const TABSInternalDBTransactedAccessFile&) = delete;

  // Adds the first page and writes an empty header; 30383 when the file is open.
  void Create(int32_t sessionID);
  void Open(int32_t startPageNo);
  void Close() { FStartPageNo = -1; }
  // Marks every page of the chain free for the session and closes the file.
  void Delete(int32_t sessionID);

  bool Opened() const { return FStartPageNo != -1; }
  int32_t StartPageNo() const { return FStartPageNo; }
  uint16_t PageType() const { return FPageType; }
  TABSPageManager& PageManager() const { return FPageManager; }

  void GetSize(int32_t sessionID, int32_t& storedSize, uint8_t& algorithm, int32_t& dataSize);
  int32_t GetDataSize(int32_t sessionID);
  // Grows the chain with new pages or cuts it after the last page still needed (the
  // pages cut off are marked free for the session), then writes the three header fields.
  void SetSize(int32_t sessionID, int32_t storedSize, uint8_t algorithm, int32_t dataSize);

  // Reads the first count content bytes (decompressed). 30387 when the file holds fewer,
  // 30388 when the chain ends early, 20189 when the stored bytes do not decode.
  void ReadFile(int32_t sessionID, void* buffer, int32_t count);
  // The whole content. Memory grows with the pages actually read, so a damaged size field
  // cannot make it allocate more than the chain holds (or the coder bounds).
  std::vector<uint8_t> ReadAll(int32_t sessionID);
  // Replaces the content with count bytes, compressed first when algorithm is not 0
  // (20187 when that fails). An empty content is always stored plain.
  void WriteFile(int32_t sessionID, const void* buffer, uint8_t compressionMode, uint8_t algorithm, int32_t count);

 private:
  void CheckOpened(const char* operation) const;
  // The header fields of the first page, checked for plausibility (20189 otherwise).
  void ReadHeader(int32_t sessionID, int32_t& storedSize, uint8_t& algorithm, int32_t& dataSize);
  // Copies `count` stored bytes, from the start of the content, out of the chain into
  // `out` (appended page by page). 30388 for a chain that ends early or loops.
  void ReadStored(int32_t sessionID, int32_t count, int32_t storedSize, std::vector<uint8_t>& out);
  // The decoded content limited to `count` bytes (all of it when count < 0).
  std::vector<uint8_t> ReadContent(int32_t sessionID, int32_t count);

  TABSPageManager& FPageManager;
  uint16_t FPageType;
  int32_t FStartPageNo = -1;
};
