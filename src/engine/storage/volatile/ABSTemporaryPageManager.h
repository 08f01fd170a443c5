// The page store of temporary index pages (temporary tables, and the in-memory index
// work of disk tables): 4096-byte pages without header, the first M page numbers kept
// in an inner in-memory page store, the rest in a spill file at page number x 4096.
//
// M is the memory share div 4096. Page numbers below M come from the inner store, which
// hands freed numbers out again; once M numbers have been handed out every new page
// takes the next number and lives in the spill file, a temporary file created on first
// use, grown to half again the needed size whenever it is too short so that it is not
// resized for every page. With temporary files disabled the inner store takes every
// page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/volatile/ABSMemoryPageManager.h"
#include "engine/storage/volatile/ABSMemoryShare.h"
#include "engine/storage/file/ABSPageManager.h"

class TABSFileStream;

class TABSTemporaryPageManager : public TABSPageManager {
 public:
  // memoryShare: bytes of pages kept in memory before new pages spill.
  explicit TABSTemporaryPageManager(bool disableTempFiles = false, uint64_t memoryShare = ABSTemporaryMemoryShare());
  ~TABSTemporaryPageManager() override;

  void AllocatePage(TABSPage& page) override;
  // Nothing for a number that is not allocated.
  void FreePage(int32_t pageNo) override;
  // 10392 "Not released page is allocated" for a page number that is not allocated,
  // 30482 "Invalid pointer" for a spilled page without a spill file.
  bool ReadPage(TABSPage& page) override;
  // 10393 "Not released page is allocated" for a page number that is not allocated.
  void WritePage(TABSPage& page) override;

  // M: page numbers served from memory while temporary files are allowed.
  int32_t MemoryPageLimit() const { return FMemoryPageLimit; }
  int32_t AllocatedPageCount() const { return FAllocatedCount; }
  bool IsAllocated(int32_t pageNo) const;
  // Whether the page lives in memory (else in the spill file).
  bool IsMemoryPage(int32_t pageNo) const { return FDisableTempFiles || pageNo < FMemoryPageLimit; }
  // Bytes in the spill file; 0 while there is none.
  int64_t SpillFileSize() const;

 private:
  int32_t AllocateSpillPageNo();
  TABSFileStream& SpillFile();
  // Positions the spill file at the page, or fails with errorCode.
  void SeekSpilledPage(int32_t pageNo, int32_t errorCode);

  bool FDisableTempFiles;
  int32_t FMemoryPageLimit;
  // Page numbers handed out: one above the highest ever allocated.
  int32_t FPageCount = 0;
  int32_t FAllocatedCount = 0;
  std::vector<bool> FAllocated;
  TABSMemoryPageManager FMemoryPages;
  std::unique_ptr<TABSFileStream> FSpillFile;
};
