// The page cache every page of the engine passes through.
//
// TABSPageManager keeps one shared list of clean pages that all sessions of the process
// reuse, and per session a private dirty list, the page numbers allocated since its last
// commit and the numbers it asked to free. A changed page stays private to its session
// until CommitSession writes it (it then becomes shared) or RollbackSession drops it, so
// a rollback restores every other user's view without reading anything back. Concrete
// managers (disk file, temporary spill file, in-memory) supply AllocatePage, FreePage,
// ReadPage and WritePage; the disk manager also overrides GetTotalPageCount, GetPage,
// MarkPageFree and CommitSession (map-page refusal, commit bracket), the freshness
// hook RefreshSharedPage (pages committed or freed by other processes) and the
// allocation run (its maps read once for the many pages of one large value).
//
// The manager does not lock itself: callers hold the database or table critical section.
//
// Destruction: a manager must not be dropped while a session still has uncommitted pages.
// Since a destructor cannot report that, Close() is the checked end of life (it raises
// 20097 "Cannot free not commited pages" and keeps everything when any session has dirty
// pages); the destructor frees whatever is left without a word, as it must during stack
// unwinding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/file/ABSPage.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/file/ABSSortedPageList.h"
#include "platform/Sync.h"

class TABSStream;

constexpr int32_t kABSInvalidSessionID = -1;
constexpr int32_t kABSSystemSessionID = -2;

class TABSPageManager {
 public:
  // The shared list never holds more than this many clean pages.
  static constexpr int32_t kMaxSharedCapacity = 1000;
  // Bytes of usable memory per shared page slot.
  static constexpr uint64_t kMemoryPerSharedPage = 65536;

  TABSPageManager();
  TABSPageManager(uint16_t pageSize, uint16_t pageHeaderSize);
  virtual ~TABSPageManager();
  TABSPageManager(const TABSPageManager&) = delete;
  TABSPageManager& operator=(const TABSPageManager&) = delete;

  // Frees every session's lists and every shared page; 20097 when a session still has
  // dirty pages (nothing is freed then).
  void Close();

  virtual int32_t GetTotalPageCount();
  virtual void LoadFromStream(TABSStream& stream);
  virtual void SaveToStream(TABSStream& stream);
  // Gives the page a page number (-1 when none could be had) and a fresh buffer.
  virtual void AllocatePage(TABSPage& page) = 0;
  // Gives the page number back to storage.
  virtual void FreePage(int32_t pageNo) = 0;
  // Fills the page's buffer (allocating it when missing) from storage; false when the
  // page could not be read.
  virtual bool ReadPage(TABSPage& page) = 0;
  // Stores the page's buffer.
  virtual void WritePage(TABSPage& page) = 0;
  // Records the number in the session's free list; it is freed at commit.
  virtual void MarkPageFree(int32_t sessionID, int32_t pageNo);
  // Pins the page for the session: its own dirty copy, else the shared copy, else a copy
  // read from storage into the shared list. pageType kABSAnyPageType accepts any stored
  // type. 20186 for session -1, 20153 for a page of another type, 20090 when another
  // session has the page pinned.
  virtual TABSPage& GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType);
  // Frees the pages the session marked free, then writes its dirty pages in page-number
  // order; written pages join the shared list while it has room. 20152 when a page of
  // the session is still pinned, 20085 / 20086 for a corrupt dirty list; all of these
  // are checked before anything is freed or written.
  virtual void CommitSession(int32_t sessionID);

  // Allocates a new page for the session, pinned and dirty; with a header, the type is
  // set and the change counter randomised. 20064 when storage has no page number.
  TABSPage& AddNewPage(int32_t sessionID, uint16_t pageType);
  // Bracket a run of AddNewPage calls made one right after the other (the pages of one
  // large value), so that storage can keep what it allocates from at hand in between
  // instead of fetching it again for every page. Storage without such state does
  // nothing. Used through TABSAllocationRun.
  virtual void BeginAllocationRun() {}
  // Makes what the run changed in storage's own bookkeeping durable; raises what a write
  // raises. Called at the normal end of a run, before its pages are released.
  virtual void FinishAllocationRun() {}
  virtual void EndAllocationRun() noexcept {}
  // Drops one pin. A page that becomes unpinned in the shared list moves to its owner's
  // dirty list when changed, or is marked as just used; then at most one least recently
  // used unpinned page is evicted from an overfull shared list.
  void ReleasePage(TABSPage& page);
  // Drops the session's dirty pages and frees the numbers it allocated. 20087 / 20088
  // (checked before anything is dropped).
  void RollbackSession(int32_t sessionID);

  // True when the session has dirty pages, allocated numbers or numbers to free: only
  // then does a commit have anything to write (the disk manager brackets the commit
  // with its FileState protocol only in that case).
  bool HasSessionChanges(int32_t sessionID) const;
  // Dirty pages of the session (0 without an entry).
  int32_t DirtyPageCount(int32_t sessionID) const;
  int32_t SharedPageCount() const { return FSharedPages.Count(); }
  int32_t SharedCapacity() const { return FSharedCapacity; }
  // The shared copy of a page, or null; for inspection, it does not pin.
  TABSPage* FindSharedPage(int32_t pageNo) const { return FSharedPages.FindPage(pageNo); }

  // Pages handed out by GetPage since the manager was made, and how many of those had to
  // be read from storage: what an access path costs, in pages, for tests and diagnostics.
  int64_t PagesFetched() const { return FPagesFetched; }
  int64_t PagesReadFromStorage() const { return FPagesReadFromStorage; }

  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  uint16_t PageDataSize() const { return FPageDataSize; }

  // Held by nobody here: the database and table data objects that drive this manager
  // serialise their calls with it.
  platform::CriticalSection& CriticalSection() { return FCriticalSection; }

  // min(1000, usableMemory div 65536); the constructor passes the engine memory
  // manager's available memory (free physical memory, capped by its limit).
  static int32_t SharedCapacityFor(uint64_t usableMemory);
  // The capacity of a database file's cache, which is sized in bytes rather than pages:
  // at most an eighth of the usable memory and at most kMaxFileCacheBytes, but never
  // less than SharedCapacityFor. A thousand pages are a few megabytes; every scan of a
  // larger table would read each of its pages through the file system again.
  static constexpr uint64_t kMaxFileCacheBytes = uint64_t{512} << 20;
  static constexpr uint64_t kFileCacheShareOfMemory = 8;
  static int32_t FileCacheCapacityFor(uint64_t usableMemory, uint16_t pageSize);

 protected:
  // Called by GetPage before it hands out an unpinned page from the shared list again.
  // The disk manager of a multi-user file compares the on-disk change counter with the
  // cached one here and re-reads the page, or sets the freed mark on it. The page is in
  // the shared list, clean and unpinned while this runs.
  virtual void RefreshSharedPage(TABSPage& page);

  void SetPageGeometry(uint16_t pageSize, uint16_t pageHeaderSize);
  void SetTotalPageCount(int32_t pageCount) { FTotalPageCount = pageCount; }
  // Overrides the capacity taken from free memory (tests; managers with fixed budgets).
  void SetSharedCapacity(int32_t capacity) { FSharedCapacity = capacity; }

 private:
  struct TSessionPages {
    int32_t SessionID = kABSInvalidSessionID;
    TABSSortedPageList DirtyPages;
    std::vector<int32_t> AllocatedPageNos;
    std::vector<int32_t> FreedPageNos;
  };

  TSessionPages* FindSession(int32_t sessionID) const;
  TSessionPages& FindOrCreateSession(int32_t sessionID);
  // Takes the copy of pageNo out of the list: freed when unpinned, kept aside until its
  // last release when someone still holds it.
  void DropCopy(TABSSortedPageList& list, int32_t pageNo);
  // Moves the first `count` (written) pages of a dirty list into the shared list.
  void ShareWrittenPages(TABSSortedPageList& dirty, int32_t count);
  // Puts an unpinned dirty page into its owner's dirty list.
  void MoveToDirtyList(TSessionPages& owner, std::unique_ptr<TABSPage> page);
  void EvictOneSharedPage();
  void ReleaseDetachedPage(TABSPage& page);
  void FreeAllPages() noexcept;

  platform::CriticalSection FCriticalSection;
  int32_t FSharedCapacity;
  TABSSortedPageList FSharedPages;
  // Pages with a pin count above 0, in any list: lets a commit skip looking for them.
  int32_t FPinnedPageCount = 0;
  std::vector<std::unique_ptr<TSessionPages>> FSessions;
  // Pages taken out of the shared list while still pinned (their number was freed or
  // reallocated, or a newer copy was committed): kept alive until their last release so
  // that the holder's reference stays valid.
  std::vector<std::unique_ptr<TABSPage>> FDetachedPages;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = 0;
  uint16_t FPageDataSize = 0;
  int32_t FTotalPageCount = 0;
  int64_t FPagesFetched = 0;
  int64_t FPagesReadFromStorage = 0;
};

// One run of allocations for as long as it is in scope (see BeginAllocationRun).
class TABSAllocationRun {
 public:
  explicit TABSAllocationRun(TABSPageManager& manager) : FManager(manager) { manager.BeginAllocationRun(); }
  // The normal end: a failure to record the run's allocations is raised here, where the
  // caller can still fail its operation (the destructor can only try again quietly).
  void Finish() { FManager.FinishAllocationRun(); }
  ~TABSAllocationRun() { FManager.EndAllocationRun(); }
  TABSAllocationRun(const TABSAllocationRun&) = delete;
  TABSAllocationRun& operator=(const TABSAllocationRun&) = delete;

 private:
  TABSPageManager& FManager;
};

// Holds one pin of a page and releases it when it goes out of scope: the finally-style
// clean-up of the GetPage / AddNewPage ... ReleasePage pattern.
class TABSPinnedPage {
 public:
  TABSPinnedPage() = default;
  // Adopts the pin the caller took with GetPage or AddNewPage.
  explicit TABSPinnedPage(TABSPage& page) noexcept : FPage(&page) {}
  ~TABSPinnedPage();
  TABSPinnedPage(TABSPinnedPage&& other) noexcept : FPage(other.FPage) { other.FPage = nullptr; }
  TABSPinnedPage& operator=(TABSPinnedPage&& other);
  TABSPinnedPage(const TABSPinnedPage&) = delete;
  TABSPinnedPage& operator=(const TABSPinnedPage&) = delete;

  TABSPage* Get() const { return FPage; }
  TABSPage& operator*() const { return *FPage; }
  TABSPage* operator->() const { return FPage; }
  explicit operator bool() const { return FPage != nullptr; }

  // Releases the pin now, letting a failure of the release surface.
  void Release();

 private:
  TABSPage* FPage = nullptr;
};
