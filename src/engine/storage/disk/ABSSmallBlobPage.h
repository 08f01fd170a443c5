// BLOB pages that keep several small BLOB values side by side, and the 22-byte header
// with which every stored BLOB value begins (a large value's first page starts with it
// too, see ABSLargeBlobPages.h).
//
// Data area of a small BLOB page (page type 11), little-endian: uint16 entry count, then
// the entries packed one after another from offset 2, each a header (int16 id, int32
// block count, int64 stored length, int64 uncompressed size) followed by the stored
// bytes. Removing an entry moves the later ones down, so the free space is always one run
// at the end. A record names a small value by (page, id); ids are unique in their page.
//
// Pages come from disk: every walk checks that the entries it passes lie inside the data
// area, and a page whose count and lengths do not add up gives 20162 "Cannot read BLOB
// field value" rather than a read beyond the page.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/file/ABSPage.h"

class TABSStream;

struct TABSBlobHeader {
  static constexpr int32_t kSize = 22;

  uint16_t BlobID = 0;
  int32_t BlockCount = 0;
  int64_t StoredLength = 0;
  int64_t UncompressedSize = 0;

  void Load(const uint8_t* bytes);
  void Store(uint8_t* bytes) const;
};

class TABSSmallBlobPage : public TABSPageController {
 public:
  static constexpr int32_t kCountSize = 2;
  // Small ids run from 0 to this one; 65535 is never the id of a small value.
  static constexpr uint16_t kMaxBlobID = 65534;

  // One entry: its offset in the data area and its header.
  struct TEntry {
    int32_t Offset = 0;
    TABSBlobHeader Header;
  };

  explicit TABSSmallBlobPage(TABSPage& page) : TABSPageController(page) {}

  uint16_t EntryCount() const;
  // The bytes the count and all entries take.
  int32_t UsedSize() const;
  int32_t FreeSpace() const { return PageDataSize() - UsedSize(); }

  // The entry with this id; false when the page has none.
  bool FindBlob(uint16_t blobID, TEntry& entry) const;
  // The stored bytes of an entry FindBlob returned (entry.Header.StoredLength of them).
  const uint8_t* BlobData(const TEntry& entry) const;

  // The id a new entry gets: the entry count, or the next one after it that is free.
  uint16_t NewBlobID() const;
  // Appends an entry with a new id and the header's other fields; its stored bytes are
  // read from `data` at its position. 20173 "Cannot add blob. Page is full" when the
  // entry does not fit. Returns the id. The page is marked dirty.
  uint16_t AppendBlob(const TABSBlobHeader& header, TABSStream& data);
  // Removes the entry and returns its header; 20171 "Cannot find blob field" when the
  // page has none with this id. The page is marked dirty.
  TABSBlobHeader RemoveBlob(uint16_t blobID);

  // The first id from `start` on that `sortedUsedIds` does not hold, 65534 being followed
  // by 0; 20172 "Invalid blob field ID" for a start outside 0..65534 or when every id is
  // used.
  static uint16_t ChooseBlobID(int32_t start, const std::vector<uint16_t>& sortedUsedIds);

 private:
  // Visits the entries in page order while `visit` returns true, checking each against
  // the data area first. Returns the offset behind the last entry visited.
  template <class Visit>
  int32_t WalkEntries(Visit&& visit) const;
};
