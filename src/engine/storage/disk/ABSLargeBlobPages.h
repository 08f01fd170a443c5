// BLOB values too large to share a page: stored over pages of their own (page type 11).
//
// First page, data area: the value's 22-byte header (TABSBlobHeader) at 0, a 10-byte
// locator at 22 (int32 page of the page list, uint16 offset of the list in that page,
// int32 number of data pages), the stored bytes from 32 on. Further data pages hold
// stored bytes from 0 and are not linked. The page list, one int32 page number per data
// page (the first page first), follows the last stored byte in the last data page, or
// starts a new page when fewer than four bytes are left there; it continues at offset 0
// of further pages, each linked from the one before by the next-page field.
//
// Loading a value checks every part of that chain before anything is done with it: the
// number of data pages must be what the stored length needs, the list must end before
// its chain does and never visit a page twice, and no data page may be listed twice; a
// value that does not pass gives 20162 "Cannot read BLOB field value". Pages are fetched
// as BLOB pages, so a reference into any other kind of page fails on its page type.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/disk/ABSSmallBlobPage.h"

class TABSPageManager;
class TABSStream;

class TABSLargeBlobPages {
 public:
  static constexpr int32_t kLocatorOffset = TABSBlobHeader::kSize;
  static constexpr int32_t kFirstDataOffset = 32;
  // A data area smaller than this cannot hold a first page with one list entry.
  static constexpr int32_t kMinDataSize = kFirstDataOffset + 4;

  // Where one stored value lies.
  struct TLayout {
    TABSBlobHeader Header;
    // Data pages in order, the first page first.
    std::vector<int32_t> DataPages;
    // Pages the page list passes through, in chain order.
    std::vector<int32_t> ListPages;
  };

  explicit TABSLargeBlobPages(TABSPageManager& pageManager) : FPageManager(pageManager) {}

  // Data pages a value of storedLength bytes takes.
  int64_t DataPagesFor(int64_t storedLength) const;

  // Writes header.StoredLength stored bytes read from `data` (at its position) to new
  // pages of the session and returns the first page's number. The header's id is
  // stored as given. 20173 "Cannot add blob. Page is full" when the pages are too small
  // to hold a large value at all.
  int32_t Write(int32_t sessionID, const TABSBlobHeader& header, TABSStream& data);
  // Reads the header, locator and page list of the value that starts at firstPageNo.
  TLayout Load(int32_t sessionID, int32_t firstPageNo);
  // Appends the stored bytes of a loaded value to `destination`.
  void CopyData(int32_t sessionID, const TLayout& layout, TABSStream& destination);
  // Marks every data and list page of a loaded value free for the session, each once.
  void Free(int32_t sessionID, const TLayout& layout);
  // Reads the page as the first page of a large value and tells whether its stored
  // length lies strictly between (n - 2) and n data areas, n being its locator's page
  // count: how a value with an ambiguous reference is told apart from a small one.
  bool LooksLarge(int32_t sessionID, int32_t pageNo);

 private:
  int32_t DataSize() const;

  TABSPageManager& FPageManager;
};
