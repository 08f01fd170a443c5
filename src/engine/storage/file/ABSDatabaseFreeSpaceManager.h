// The allocation maps of a database file, and the page numbers handed out and taken back
// through them. A PFS page holds one bit per page (in use or free); an EAM page holds two
// bits per extent of PageCountInExtent pages (full, has free pages, never recorded), so
// that a free page is usually found by reading one EAM and one PFS page. The file grows
// by at least a tenth of its size and shrinks only by whole growth increments.
//
// Map pages are read and written here straight through the disk page manager's file,
// never through the page cache and never enciphered. Every allocation and release works
// under the database lock byte on page counts re-read from the header, since other
// processes allocate from the same maps; while this process keeps the lock between
// operations, what it read last is still current and is not read again.
//
// Inside a longer hold of the lock (an allocation run, a commit) the changed map bytes
// and header counts are kept and written once, before the hold ends or anything reads
// them back: nobody else can look at the maps meanwhile, and a large value then costs
// a few writes instead of two per page.
#pragma once

#include <cstdint>

#include "engine/storage/file/ABSPage.h"

class TABSDiskPageManager;

class TABSDatabaseFreeSpaceManager {
 public:
  // Takes its geometry from the manager's header, which must describe an open file.
  explicit TABSDatabaseFreeSpaceManager(TABSDiskPageManager& pageManager);
  TABSDatabaseFreeSpaceManager(const TABSDatabaseFreeSpaceManager&) = delete;
  TABSDatabaseFreeSpaceManager& operator=(const TABSDatabaseFreeSpaceManager&) = delete;

  int32_t AllocatePageNo();
  void FreePageNo(int32_t pageNo);
  bool IsMapPage(int32_t pageNo) const;
  void SetPageUsed(int32_t pageNo, bool used);
  void UpdateExtentState(int32_t pageNo);
  int32_t GrowthIncrement() const;

  // Geometry: pages covered by one PFS page (P), extents and pages covered by one EAM page.
  int32_t PagesPerPfsPage() const { return FPagesPerPfs; }
  int32_t ExtentsPerEamPage() const { return FExtentsPerEam; }
  int64_t PagesPerEamPage() const { return FPagesPerEam; }
  // The map pages that describe a page.
  int32_t PfsPageNoOf(int32_t pageNo) const;
  int32_t EamPageNoOf(int32_t pageNo) const;
  // The page number of EAM page number `index`.
  int64_t EamPageNo(int64_t index) const;
  // The working copies last taken from the header.
  int32_t HighestUsedPage() const { return FHighestUsedPage; }
  int32_t TotalPageCount() const { return FTotalPageCount; }

  // Writes what the current hold of the lock byte has changed and not yet written. Must
  // run before the hold ends; on failure nothing loaded is trusted any more.
  void WritePending();
  bool HasPendingWrites() const { return FPfs.Dirty() || FEam.Dirty() || FCountsPending; }
  // For whoever changes the header counts or the maps other than through this class: the
  // next operation reads them from the file again.
  void ForgetLoadedState();

 private:
  // One map page buffer, valid for the page number beside it within one unbroken hold of
  // the database lock (other processes change the maps between holds), and the range of
  // its data bytes changed since the file last got them.
  struct TMapBuffer {
    explicit TMapBuffer(TABSDiskPageManager& manager);
    bool Dirty() const { return DirtyFirst >= 0; }
    // Records a changed data byte; one that is no longer 0xFF may end a search.
    void Touch(int32_t dataIndex);
    // The first data byte a search for a free page or extent may stop at: every one
    // before it is 0xFF. Searches start there instead of at the front of the page.
    int32_t SearchStart(const uint8_t* data, int32_t dataSize);
    TABSPage Page;
    int32_t LoadedPageNo = -1;
    int32_t DirtyFirst = -1;
    int32_t DirtyLast = -1;
    int32_t FirstOpen = 0;
  };

  // Takes the counts from the header, re-reading it (and dropping the map buffers) unless
  // the database lock has been held without a break since the last load.
  void LoadCounts();
  // Forgets what was loaded and what was waiting to be written, without writing it.
  void DropLoadedState();
  void StoreCounts();
  // Writes now unless a hold outside the current operation lets it wait.
  void FinishOperation();
  bool InOuterHold() const;
  void InvalidateMapPages();
  void CheckAddressable(int32_t pageNo, int32_t errorCode) const;
  TABSPage& LoadMapPage(TMapBuffer& buffer, int64_t pageNo, uint16_t pageType, int32_t errorCode);
  TABSPage& LoadPfsPage(int64_t pageNo, int32_t errorCode);
  TABSPage& LoadEamPage(int64_t pageNo, int32_t errorCode);
  void WriteMapPage(TABSPage& page);
  // Writes the changed data bytes of a map buffer, in one piece.
  void WriteDirtyBytes(TMapBuffer& buffer);
  void CreateMapPage(TMapBuffer& buffer, int64_t pageNo, uint16_t pageType);
  bool IsPageUsed(int64_t pageNo);
  void SetPageUsedInternal(int32_t pageNo, bool used);
  void UpdateExtentStateInternal(int32_t pageNo);
  int32_t FindFreePage();
  int32_t SearchEamPage(int64_t eamIndex);
  int32_t GrowFile();
  int32_t FindHighestUsedPage();
  void ShrinkFile();

  TABSDiskPageManager& FPageManager;
  int32_t FPageCountInExtent;
  int32_t FDataSize;
  int32_t FPagesPerPfs;
  int32_t FExtentsPerEam;
  int64_t FPagesPerEam;
  int32_t FHighestUsedPage = -1;
  int32_t FTotalPageCount = 0;
  TMapBuffer FPfs;
  TMapBuffer FEam;
  // The header copy holds counts the file does not have yet.
  bool FCountsPending = false;
  // The manager's lock epoch of the last load; 0 before the first (epochs start at 1).
  uint64_t FLoadedLockEpoch = 0;
};
