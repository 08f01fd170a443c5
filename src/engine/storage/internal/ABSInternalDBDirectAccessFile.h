// An internal file whose bytes are read, written and locked straight in the database file,
// bypassing the page cache: the active sessions file and every table's table locks file.
// Several processes meet in these files, each holding operating-system byte locks on
// single content bytes (a session slot, a table lock of one type), so their pages are
// never enciphered and their lock bytes are never read or written as data. The file's own
// lock byte is byte 0 of its start page, which is why the start page's header is always
// read without that byte.
//
// The chain's pages are created once through the cache under the system session and
// reach the file with its next commit; from then on the file never changes size. Open
// walks the chain on disk, checking page types and links, and keeps the page numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/file/ABSDiskPageManager.h"

class TABSInternalDBDirectAccessFile {
 public:
  TABSInternalDBDirectAccessFile(TABSDiskPageManager& pageManager, uint16_t pageType);
  TABSInternalDBDirectAccessFile(const TABSInternalDBDirectAccessFile&) = delete;
  TABSInternalDBDirectAccessFile& operator=(const TABSInternalDBDirectAccessFile&) = delete;

  // Adds the pages for `size` content bytes under the system session, to be written by
  // its next commit; 20157 when the file is open.
  void Create(int32_t size);
  // Reads the stored size and walks the chain on disk. 20155 for a page of another type;
  // 20159 for a negative size or a chain that loops or holds fewer bytes than its size.
  void Open(int32_t startPageNo);
  void Close();
  // Walks the chain from disk and marks every page free under the system session.
  void Delete(int32_t startPageNo);

  bool Opened() const { return FStartPageNo != -1; }
  int32_t StartPageNo() const { return FStartPageNo; }
  uint16_t PageType() const { return FPageType; }
  // Bytes addressable in the file: the capacity of a one-page chain, else the stored size.
  int32_t UsableSize() const { return FSize; }
  // The stored size as it was when the file was created or opened (it never changes).
  int32_t StoredSize() const { return FStoredSize; }
  const std::vector<int32_t>& PageNumbers() const { return FPageNos; }
  TABSDiskPageManager& PageManager() const { return FPageManager; }

  // The stored size, read from disk each time.
  int32_t GetSize();
  // Bytes transferred; a read stops at the usable size. 20159 for a position outside the
  // file, 20158 for a write that would end after the stored size.
  int32_t DirectReadBuffer(void* buffer, int32_t count, int32_t position);
  int32_t DirectWriteBuffer(const void* buffer, int32_t count, int32_t position);

  // The file's own lock byte (byte 0 of the start page); one attempt each.
  bool LockFile();
  bool UnlockFile();
  // The byte at a content position; one attempt each.
  bool LockByte(int32_t position);
  bool UnlockByte(int32_t position);
  bool IsByteLocked(int32_t position);
  // True when any byte of the range is locked (count <= 0: false).
  bool IsRegionLocked(int32_t position, int32_t count);

 private:
  void CheckOpened(const char* operation) const;
  // The chain page and offset inside the page of a content position; 20159 outside.
  void Locate(int32_t position, int32_t& pageNo, int32_t& offsetInPage) const;
  // Runs a byte operation of the page manager on the byte at a content position.
  template <class PageByteOperation>
  bool AtPosition(const char* operation, int32_t position, PageByteOperation&& pageByteOperation);
  int32_t ReadStoredSize(int32_t startPageNo);
  // The chain's page numbers as found on disk; false when a link led back into the chain
  // (the walk stops there). 20155 for a page of another type.
  bool WalkChain(int32_t startPageNo, std::vector<int32_t>& pageNos);
  // Calls spanOperation(pageNo, offsetInPage, done, chunk) for the pieces of a content range
  // in each page, in order, until one returns true (then true).
  template <class SpanOperation>
  bool AnySpan(int32_t position, int32_t count, SpanOperation&& spanOperation);
  // Moves count bytes at position page by page, into readBuffer or out of writeBuffer.
  void Transfer(uint8_t* readBuffer, const uint8_t* writeBuffer, int32_t count, int32_t position);

  TABSDiskPageManager& FPageManager;
  uint16_t FPageType;
  int32_t FStartPageNo = -1;
  int32_t FSize = 0;
  int32_t FStoredSize = 0;
  std::vector<int32_t> FPageNos;
};
