// The page cache: shared clean pages, per-session dirty pages, commit and rollback.
//
// Invariants the code below keeps:
// - a page object is in exactly one list (shared, or its owner's dirty list), or, when it
//   had to leave the shared list while someone still held it, in FDetachedPages until its
//   last release; a pinned page is never freed, so a caller's reference stays valid;
// - unpinned pages of the shared list are clean (a dirty page leaves it on its last
//   release), so eviction never loses a change;
// - commit and rollback check every page they are going to touch before they free or
//   write anything, so a refused commit or rollback leaves the session as it was.
#include "engine/storage/file/ABSPageManager.h"

#include <algorithm>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSMemoryManager.h"
#include "platform/Random.h"

TABSPageManager::TABSPageManager() : TABSPageManager(0, 0) {}

TABSPageManager::TABSPageManager(uint16_t pageSize, uint16_t pageHeaderSize)
    : FSharedCapacity(SharedCapacityFor(MemoryManager().GetAvailableMemory())) {
  SetPageGeometry(pageSize, pageHeaderSize);
}

TABSPageManager::~TABSPageManager() { FreeAllPages(); }

int32_t TABSPageManager::SharedCapacityFor(uint64_t usableMemory) {
  return static_cast<int32_t>(std::min<uint64_t>(kMaxSharedCapacity, usableMemory / kMemoryPerSharedPage));
}

int32_t TABSPageManager::FileCacheCapacityFor(uint64_t usableMemory, uint16_t pageSize) {
  const int32_t base = SharedCapacityFor(usableMemory);
  if (pageSize == 0) return base;
  const uint64_t budget = std::min(usableMemory / kFileCacheShareOfMemory, kMaxFileCacheBytes);
  return std::max(base, static_cast<int32_t>(budget / pageSize));
}

void TABSPageManager::SetPageGeometry(uint16_t pageSize, uint16_t pageHeaderSize) {
  FPageSize = pageSize;
  FPageHeaderSize = pageHeaderSize;
  FPageDataSize = static_cast<uint16_t>(pageSize > pageHeaderSize ? pageSize - pageHeaderSize : 0);
}

void TABSPageManager::Close() {
  for (const auto& session : FSessions) {
    if (session->DirtyPages.Count() > 0) throw EABSException(20097, "Cannot free not commited pages");
  }
  FreeAllPages();
}

void TABSPageManager::FreeAllPages() noexcept {
  FSessions.clear();
  FSharedPages.Clear();
  FDetachedPages.clear();
}

int32_t TABSPageManager::GetTotalPageCount() { return FTotalPageCount; }

void TABSPageManager::LoadFromStream(TABSStream& /*stream*/) {}

void TABSPageManager::SaveToStream(TABSStream& /*stream*/) {}

void TABSPageManager::RefreshSharedPage(TABSPage& /*page*/) {}

TABSPageManager::TSessionPages* TABSPageManager::FindSession(int32_t sessionID) const {
  for (const auto& session : FSessions) {
    if (session->SessionID == sessionID) return session.get();
  }
  return nullptr;
}

TABSPageManager::TSessionPages& TABSPageManager::FindOrCreateSession(int32_t sessionID) {
  if (TSessionPages* session = FindSession(sessionID)) return *session;
  auto session = std::make_unique<TSessionPages>();
  session->SessionID = sessionID;
  FSessions.push_back(std::move(session));
  return *FSessions.back();
}

void TABSPageManager::MarkPageFree(int32_t sessionID, int32_t pageNo) {
  TSessionPages& session = FindOrCreateSession(sessionID);
  // Freeing one number twice in a commit would give storage a number that is already free.
  if (std::find(session.FreedPageNos.begin(), session.FreedPageNos.end(), pageNo) != session.FreedPageNos.end()) {
    return;
  }
  session.FreedPageNos.push_back(pageNo);
}

TABSPage& TABSPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType) {
  if (sessionID == kABSInvalidSessionID) throw EABSException(20186, "Invalid Session ID");
  TSessionPages& session = FindOrCreateSession(sessionID);

  TABSPage* page = session.DirtyPages.FindPage(pageNo);
  if (!page) page = FSharedPages.FindPage(pageNo);
  if (page) {
    if (page->FPinCount > 0 && page->FOwnerSessionID != sessionID) {
      throw EABSException(20090, "Page is used by other session");
    }
    // Only a page nobody holds may be refreshed: re-reading a pinned page would pull its
    // content from under its user (and lose a change not yet released).
    if (page->FPinCount == 0 && page->FCurrentList == &FSharedPages) {
      try {
        RefreshSharedPage(*page);
      } catch (...) {
        FSharedPages.Delete(pageNo);
        throw;
      }
    }
  } else {
    auto fresh = std::make_unique<TABSPage>(*this);
    fresh->SetPageNo(pageNo);
    fresh->FOwnerSessionID = sessionID;
    ++FPagesReadFromStorage;
    ReadPage(*fresh);
    page = fresh.get();
    FSharedPages.Add(std::move(fresh));
  }

  // Checked on every fetch, not only after a read, so that a cached page is never handed
  // out under a type it does not have.
  if (pageType != kABSAnyPageType && FPageHeaderSize >= kABSPageHeaderSize && page->FBufferSize >= kABSPageHeaderSize &&
      page->PageType() != pageType) {
    throw EABSException(20153, "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d",
                        {pageType, page->PageType()});
  }

  page->FOwnerSessionID = sessionID;
  if (page->FPinCount++ == 0) ++FPinnedPageCount;
  ++FPagesFetched;
  return *page;
}

TABSPage& TABSPageManager::AddNewPage(int32_t sessionID, uint16_t pageType) {
  TSessionPages& session = FindOrCreateSession(sessionID);
  auto page = std::make_unique<TABSPage>(*this);
  AllocatePage(*page);
  const int32_t pageNo = page->PageNo();
  if (pageNo == -1) throw EABSException(20064, "Invalid page number");
  if (!page->PageBuffer()) page->AllocBuffer();

  page->FPinCount = 1;
  ++FPinnedPageCount;
  page->FDirty = true;
  page->FReadFromDisk = false;
  if (page->HasHeader()) {
    page->SetPageType(pageType);
    page->SetPageChangeCount(platform::RandomBelow(kABSPageCounterRandomRange));
  }
  page->FOwnerSessionID = sessionID;

  // Any cached copy under this number belongs to a page that was freed: it must not be
  // found again.
  session.AllocatedPageNos.push_back(pageNo);
  DropCopy(FSharedPages, pageNo);
  DropCopy(session.DirtyPages, pageNo);
  TABSPage& result = *page;
  session.DirtyPages.Add(std::move(page));
  return result;
}

void TABSPageManager::ReleasePage(TABSPage& page) {
  // An unbalanced release must not drive the count negative (the page would then look
  // free to eviction while its first user still holds it).
  if (page.FPinCount <= 0) return;
  if (--page.FPinCount == 0) {
    page.FReadFromDisk = false;
    --FPinnedPageCount;
  }

  if (page.FCurrentList == nullptr) {
    if (page.FPinCount == 0) ReleaseDetachedPage(page);
    return;
  }
  if (page.FCurrentList != &FSharedPages) return;

  if (page.FPinCount == 0) {
    if (page.FDirty) {
      TSessionPages& owner = FindOrCreateSession(page.FOwnerSessionID);
      MoveToDirtyList(owner, FSharedPages.Delete(page.PageNo()));
      return;
    }
    FSharedPages.Touch(page);
  }
  if (FSharedPages.Count() > FSharedCapacity) EvictOneSharedPage();
}

void TABSPageManager::EvictOneSharedPage() {
  // A page held for long (an index root during a whole-tree walk) must not stop the
  // eviction, or the cache would grow by every page read meanwhile.
  if (TABSPage* oldest = FSharedPages.OldestUnheldPage()) FSharedPages.Delete(oldest->PageNo());
}

void TABSPageManager::MoveToDirtyList(TSessionPages& owner, std::unique_ptr<TABSPage> page) {
  // The owner's list cannot hold another copy unless storage reallocated the number to
  // the owner meanwhile; the newer page then wins and this one is dropped.
  if (owner.DirtyPages.FindPage(page->PageNo())) return;
  owner.DirtyPages.Add(std::move(page));
}

void TABSPageManager::DropCopy(TABSSortedPageList& list, int32_t pageNo) {
  TABSPage* page = list.FindPage(pageNo);
  if (page == nullptr) return;
  if (page->FPinCount == 0) {
    list.Delete(pageNo);
    return;
  }
  FDetachedPages.reserve(FDetachedPages.size() + 1);
  FDetachedPages.push_back(list.Delete(pageNo));
}

void TABSPageManager::ReleaseDetachedPage(TABSPage& page) {
  auto it = std::find_if(FDetachedPages.begin(), FDetachedPages.end(),
                         [&page](const std::unique_ptr<TABSPage>& p) { return p.get() == &page; });
  if (it == FDetachedPages.end()) return;
  std::unique_ptr<TABSPage> owned = std::move(*it);
  FDetachedPages.erase(it);
  // A change made to a page while it was detached is kept like any other change: it goes
  // to the owner's dirty list and is written (or dropped) with the owner's session.
  if (owned->FDirty) MoveToDirtyList(FindOrCreateSession(owned->FOwnerSessionID), std::move(owned));
}

bool TABSPageManager::HasSessionChanges(int32_t sessionID) const {
  const TSessionPages* session = FindSession(sessionID);
  return session && (session->DirtyPages.Count() > 0 || !session->AllocatedPageNos.empty() ||
                     !session->FreedPageNos.empty());
}

int32_t TABSPageManager::DirtyPageCount(int32_t sessionID) const {
  const TSessionPages* session = FindSession(sessionID);
  return session ? session->DirtyPages.Count() : 0;
}

void TABSPageManager::CommitSession(int32_t sessionID) {
  // Commits come once per statement outside transactions; the walk over the whole shared
  // list is needed only while some page is pinned at all.
  bool pinned = false;
  for (int32_t i = 0; FPinnedPageCount > 0 && i < FSharedPages.Count() && !pinned; ++i) {
    const TABSPage& page = FSharedPages.UnorderedPageAt(i);
    pinned = page.FOwnerSessionID == sessionID && page.FPinCount > 0;
  }
  for (const auto& page : FDetachedPages) pinned = pinned || page->FOwnerSessionID == sessionID;
  if (pinned) throw EABSException(20152, "Some session pages are not released");
  TSessionPages* session = FindSession(sessionID);
  if (!session) return;

  TABSSortedPageList& dirty = session->DirtyPages;
  for (int32_t i = 0; i < dirty.Count(); ++i) {
    const TABSPage& page = dirty.PageAt(i);
    if (!page.FDirty) throw EABSException(20085, "Invalid dirty page");
    if (page.FPinCount > 0) throw EABSException(20086, "Cannot write used page");
  }

  // Each number leaves the list once storage has taken it back, so that a commit retried
  // after a failure does not free it twice.
  while (!session->FreedPageNos.empty()) {
    const int32_t pageNo = session->FreedPageNos.front();
    FreePage(pageNo);
    session->FreedPageNos.erase(session->FreedPageNos.begin());
    DropCopy(dirty, pageNo);
    DropCopy(FSharedPages, pageNo);
  }
  session->AllocatedPageNos.clear();

  // Written pages leave the dirty list together once the writes are done; a failing
  // write leaves exactly the pages not yet written there, for the rollback that follows.
  int32_t written = 0;
  try {
    for (; written < dirty.Count(); ++written) {
      TABSPage& page = dirty.PageAt(written);
      WritePage(page);
      page.FDirty = false;
    }
  } catch (...) {
    ShareWrittenPages(dirty, written);
    throw;
  }
  ShareWrittenPages(dirty, written);
}

void TABSPageManager::ShareWrittenPages(TABSSortedPageList& dirty, int32_t count) {
  dirty.TakeFirst(count, [this](std::unique_ptr<TABSPage> page) {
    // A shared copy read while this session held its change is stale now.
    DropCopy(FSharedPages, page->PageNo());
    if (FSharedPages.Count() < FSharedCapacity) FSharedPages.Add(std::move(page));
  });
}

void TABSPageManager::RollbackSession(int32_t sessionID) {
  TSessionPages* session = FindSession(sessionID);
  if (!session) return;

  TABSSortedPageList& dirty = session->DirtyPages;
  for (int32_t i = 0; i < dirty.Count(); ++i) {
    const TABSPage& page = dirty.PageAt(i);
    if (!page.FDirty) throw EABSException(20087, "Invalid index page");
    if (page.FPinCount > 0) throw EABSException(20088, "Cannot remove used page");
  }
  dirty.RemoveAll();

  while (!session->AllocatedPageNos.empty()) {
    FreePage(session->AllocatedPageNos.front());
    session->AllocatedPageNos.erase(session->AllocatedPageNos.begin());
  }
  session->FreedPageNos.clear();
}

TABSPinnedPage::~TABSPinnedPage() {
  if (!FPage) return;
  try {
    FPage->PageManager().ReleasePage(*FPage);
  } catch (...) {
    // Releasing only allocates when a changed page moves to its session's dirty list; if
    // even that fails the process is out of memory and unwinding must go on regardless.
  }
}

TABSPinnedPage& TABSPinnedPage::operator=(TABSPinnedPage&& other) {
  if (this != &other) {
    Release();
    FPage = other.FPage;
    other.FPage = nullptr;
  }
  return *this;
}

void TABSPinnedPage::Release() {
  TABSPage* page = FPage;
  FPage = nullptr;
  if (page) page->PageManager().ReleasePage(*page);
}
