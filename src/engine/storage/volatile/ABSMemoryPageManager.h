// The page store of in-memory tables, and the in-memory part of the temporary page
// manager: 4096-byte pages without header, each kept in its own zero-filled buffer,
// numbered densely from 0 with an allocation bit per number (freed numbers are handed
// out again, lowest first).
//
// Pages read through the cache use the stored buffer itself instead of a copy, so a
// read costs nothing; a page with a buffer of its own (a new page, an enlarged one) is
// copied back when it is written. The price: a change made to a page read this way is in
// the store at once, and rolling the session back does not take it out again. Buffers therefore live as long as the manager: freeing
// a page only clears its bit, and a page that is handed out again starts from zeros.
//
// SaveToStream / LoadFromStream carry the whole store: capacity (int32), highest page
// number in use (int32), growth step (int32), page size (uint16), header size (uint16),
// allocated count (int32), the allocation bits (int32 bit count, int32 set count, then
// the bytes, least significant bit first), then every page buffer of the capacity.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/file/ABSPageManager.h"

constexpr uint16_t kABSMemoryPageSize = 4096;
constexpr uint16_t kABSMemoryPageHeaderSize = 0;

class TABSMemoryPageManager : public TABSPageManager {
 public:
  static constexpr int32_t kDefaultGrowth = 50;

  TABSMemoryPageManager();
  ~TABSMemoryPageManager() override;

  void AllocatePage(TABSPage& page) override;
  // Nothing for a number that is not allocated.
  void FreePage(int32_t pageNo) override;
  // 10396 "Not released page is allocated" for a page number that is not allocated.
  bool ReadPage(TABSPage& page) override;
  // 10397 "Not released page is allocated" for a page number that is not allocated.
  void WritePage(TABSPage& page) override;
  // Stored pages as they are; pages changed but not committed are not part of them.
  void SaveToStream(TABSStream& stream) override;
  // Replaces the store (and drops every cached page: 20097 while a session has
  // uncommitted pages). A stream that ends early fails with the read error of the field
  // that is missing, impossible values with 20237 "Invalid database format"; either way
  // the store stays as it was.
  void LoadFromStream(TABSStream& stream) override;

  // The storage side, for the temporary page manager that keeps its in-memory pages here.
  // The lowest free page number, marked allocated, with its stored buffer zero-filled.
  int32_t AllocatePageNo();
  bool IsAllocated(int32_t pageNo) const;
  // The stored buffer of an allocated page; errorCode with "Not released page is
  // allocated" otherwise.
  uint8_t* StoredPage(int32_t pageNo, int32_t errorCode);

  int32_t Capacity() const { return FCapacity; }
  int32_t HighestPageNo() const { return FHighestPageNo; }
  int32_t AllocatedPageCount() const { return FAllocatedCount; }

 private:
  void SetAllocated(int32_t pageNo, bool allocated);
  void GrowTo(int32_t pageNo);

  int32_t FCapacity = 0;
  int32_t FHighestPageNo = -1;
  int32_t FGrowth = kDefaultGrowth;
  int32_t FAllocatedCount = 0;
  std::vector<uint8_t> FAllocationBits;
  std::vector<std::unique_ptr<uint8_t[]>> FPages;
  // Every page number below this one is allocated: where the search for a free one starts.
  int32_t FFreeSearchStart = 0;
};
