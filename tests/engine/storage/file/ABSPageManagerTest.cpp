// The page cache over an in-memory page store that counts its reads and writes:
// isolation of sessions (dirty pages private until commit, rollback invisible to
// others), pins, commit and rollback refusals that change nothing, LRU eviction, page type
// checks, the freshness hook, and the pinned-page guard.
#include "engine/storage/file/ABSPageManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "engine/types/ABSExcept.h"

namespace {

// Three distinct session IDs. Each test shares one manager among them, so a page's visibility can
// be checked from a session other than the one that changed it.
constexpr int32_t kA = 0;
constexpr int32_t kB = 1;
constexpr int32_t kC = 2;

// Each test gets a fresh InMemoryPageManager, so its Reads and Writes counters and its written and
// freed page lists reflect only that test's calls.
class PageManagerTest : public ::testing::Test {
 protected:
  // Creates and commits a page of the given type whose first data byte is `value`.
  int32_t CommittedPage(int32_t session, uint8_t value, uint16_t type = kABSPageTypeTableRecord) {
    // AddNewPage returns the page pinned once and dirty in the session's list. The release must
    // come before the commit, because a commit refuses with error 20152 while a session page is
    // still pinned.
    TABSPage& page = FManager.AddNewPage(session, type);
    page.PageData()[0] = value;
    const int32_t pageNo = page.PageNo();
    FManager.ReleasePage(page);
    FManager.CommitSession(session);
    return pageNo;
  }
  // Reads the first data byte through the cache.
  uint8_t ReadByte(int32_t session, int32_t pageNo) {
    // The TABSPinnedPage guard drops the pin when it goes out of scope, so the helper leaves no
    // pin behind. A later fetch of the same page by another session would otherwise be refused
    // with 20090.
    TABSPinnedPage page(FManager.GetPage(session, pageNo, kABSAnyPageType));
    return page->PageData()[0];
  }
  void Change(int32_t session, int32_t pageNo, uint8_t value) {
    TABSPinnedPage page(FManager.GetPage(session, pageNo, kABSAnyPageType));
    page->PageData()[0] = value;
    // The dirty flag is what moves a fetched shared page out of the shared list and into the
    // session's dirty list on release. ReleasingAChangedSharedPageMovesItToItsSession below shows
    // this.
    page->SetDirty(true);
  }

  InMemoryPageManager FManager;
};

// Three new pages get numbers 0, 1 and 2 in allocation order. The commit writes them and moves
// them to the shared list, so session kB reads all three from the cache without touching storage.
TEST_F(PageManagerTest, CommittedPagesAreSharedAndReadBackWithoutIO) {
  int32_t pageNos[3];
  for (int32_t i = 0; i < 3; ++i) {
    TABSPage& page = FManager.AddNewPage(kA, kABSPageTypeTableBlob);
    page.PageData()[0] = static_cast<uint8_t>(10 + i);
    pageNos[i] = page.PageNo();
    FManager.ReleasePage(page);
  }
  EXPECT_TRUE(FManager.HasSessionChanges(kA));
  FManager.CommitSession(kA);
  EXPECT_FALSE(FManager.HasSessionChanges(kA));
  // The pages are written in page-number order, and the fresh store hands out numbers from 0.
  EXPECT_EQ(FManager.WrittenPageNos, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(FManager.SharedPageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadByte(kB, pageNos[i]), 10 + i);
    EXPECT_EQ(FManager.StoredDataByte(pageNos[i]), 10 + i);
  }
  // All three reads by kB were served from the shared list, while StoredDataByte confirms the
  // store itself holds the bytes.
  EXPECT_EQ(FManager.Reads, 0);
  // Committing again has nothing to write.
  FManager.CommitSession(kA);
  // The second commit finds an empty dirty list, so the count stays at the three writes from the
  // first commit.
  EXPECT_EQ(FManager.Writes, 3);
}

TEST_F(PageManagerTest, NewPagesGetTypeRandomCounterAndAPin) {
  TABSPage& page = FManager.AddNewPage(kA, kABSPageTypeTableIndex);
  EXPECT_EQ(page.PageType(), kABSPageTypeTableIndex);
  // The change counter starts at a random value in the range from 0 up to, but not including,
  // kABSPageCounterRandomRange.
  EXPECT_GE(page.PageChangeCount(), 0);
  EXPECT_LT(page.PageChangeCount(), kABSPageCounterRandomRange);
  EXPECT_EQ(page.Signature(), kABSPageSignature);
  // A new page is pinned once by AddNewPage, dirty, owned by kA and counted in kA's dirty list.
  EXPECT_EQ(page.PinCount(), 1);
  EXPECT_TRUE(page.Dirty());
  EXPECT_EQ(page.OwnerSessionID(), kA);
  EXPECT_EQ(FManager.DirtyPageCount(kA), 1);
  FManager.ReleasePage(page);
  // Releasing and rolling back leaves the session without changes.
  FManager.RollbackSession(kA);
}

TEST_F(PageManagerTest, StorageWithoutPageNumberIsRefused) {
  // NoMorePages makes the in-memory store unable to hand out a page number. AddNewPage then throws
  // 20064 and records no change for the session.
  FManager.NoMorePages = true;
  ExpectABSError(20064, [&] { FManager.AddNewPage(kA, kABSPageTypeTableRecord); },
             "Invalid page number - Native error: 20064");
  EXPECT_FALSE(FManager.HasSessionChanges(kA));
}

TEST_F(PageManagerTest, RollbackLeavesOtherSessionsWithTheCommittedContent) {
  const int32_t pageNo = CommittedPage(kA, 'A');
  // kB's change takes the page out of the shared list, which is why FindSharedPage returns null,
  // and keeps it in kB's dirty list.
  Change(kB, pageNo, 'B');
  EXPECT_EQ(FManager.DirtyPageCount(kB), 1);
  EXPECT_EQ(FManager.FindSharedPage(pageNo), nullptr);
  // The change stays private to B until it commits.
  EXPECT_EQ(ReadByte(kB, pageNo), 'B');
  // kC has no private copy, so it gets the committed 'A' rather than kB's uncommitted 'B'.
  EXPECT_EQ(ReadByte(kC, pageNo), 'A');
  // Rollback discards kB's copy. Afterwards both sessions see 'A', and the store still holds only
  // the one write made by CommittedPage.
  FManager.RollbackSession(kB);
  EXPECT_EQ(FManager.DirtyPageCount(kB), 0);
  EXPECT_EQ(ReadByte(kB, pageNo), 'A');
  EXPECT_EQ(ReadByte(kC, pageNo), 'A');
  EXPECT_EQ(FManager.Writes, 1);
  EXPECT_EQ(FManager.StoredDataByte(pageNo), 'A');
}

TEST_F(PageManagerTest, RollbackFreesTheNumbersTheSessionAllocated) {
  TABSPage& page = FManager.AddNewPage(kA, kABSPageTypeTableRecord);
  const int32_t pageNo = page.PageNo();
  FManager.ReleasePage(page);
  // The number is marked free by the same session that allocated it. Rollback returns it to the
  // store, shown by FreedPageNos and InUse, without writing anything.
  FManager.MarkPageFree(kA, pageNo);
  FManager.RollbackSession(kA);
  EXPECT_EQ(FManager.FreedPageNos, (std::vector<int32_t>{pageNo}));
  EXPECT_EQ(FManager.Writes, 0);
  EXPECT_FALSE(FManager.HasSessionChanges(kA));
  EXPECT_FALSE(FManager.InUse[pageNo]);
}

TEST_F(PageManagerTest, APinnedPageIsRefusedToOtherSessionsUntilReleased) {
  const int32_t pageNo = CommittedPage(kA, 'A');
  // kA pins the page here. A second GetPage by the same session returns the same object, with the
  // pin count now 2.
  TABSPage& held = FManager.GetPage(kA, pageNo, kABSAnyPageType);
  // The same session may pin it again.
  TABSPage& again = FManager.GetPage(kA, pageNo, kABSAnyPageType);
  EXPECT_EQ(&held, &again);
  EXPECT_EQ(held.PinCount(), 2);
  FManager.ReleasePage(again);
  // kA still holds one pin, so kB is refused with 20090.
  ExpectABSError(20090, [&] { FManager.GetPage(kB, pageNo, kABSAnyPageType); },
             "Page is used by other session - Native error: 20090");
  FManager.ReleasePage(held);
  // Once all of kA's pins are released, kB gets the same page object and becomes its owner.
  TABSPage& byB = FManager.GetPage(kB, pageNo, kABSAnyPageType);
  EXPECT_EQ(&byB, &held);
  EXPECT_EQ(byB.OwnerSessionID(), kB);
  FManager.ReleasePage(byB);
}

// The commit checks pins before writing anything. With toFree pinned, it throws 20152 and neither
// writes shared's change nor frees toFree. After the release, the same commit does both.
TEST_F(PageManagerTest, CommitWithAPinnedSharedPageFailsAndWritesNothing) {
  const int32_t shared = CommittedPage(kA, 'A');
  const int32_t toFree = CommittedPage(kA, 'F');
  // CommittedPage already wrote both pages, so the list is cleared to check only this test's
  // commit.
  FManager.WrittenPageNos.clear();
  Change(kA, shared, 'B');
  FManager.MarkPageFree(kA, toFree);
  TABSPage& pinned = FManager.GetPage(kA, toFree, kABSAnyPageType);
  ExpectABSError(20152, [&] { FManager.CommitSession(kA); }, "Some session pages are not released - Native error: 20152");
  EXPECT_TRUE(FManager.WrittenPageNos.empty());
  EXPECT_TRUE(FManager.FreedPageNos.empty());
  // Only shared's change counts as dirty. toFree is marked free, not changed.
  EXPECT_EQ(FManager.DirtyPageCount(kA), 1);
  FManager.ReleasePage(pinned);
  FManager.CommitSession(kA);
  EXPECT_EQ(FManager.WrittenPageNos, (std::vector<int32_t>{shared}));
  EXPECT_EQ(FManager.FreedPageNos, (std::vector<int32_t>{toFree}));
  EXPECT_EQ(FManager.StoredDataByte(shared), 'B');
}

// Each case leaves a page in the dirty list that the list checks reject. For a commit, a pinned
// page gives 20086 and a clean page gives 20085; for a rollback, they give 20088 and 20087. In all
// four cases nothing is written or freed, and both pages stay listed.
TEST_F(PageManagerTest, CommitAndRollbackRefuseCorruptDirtyListsBeforeChangingAnything) {
  struct Case {
    bool commit;
    bool keepPinned;  // otherwise: released, but marked clean behind the cache's back
    int32_t code;
  };
  for (const Case& c : {Case{true, true, 20086}, Case{true, false, 20085}, Case{false, true, 20088},
                        Case{false, false, 20087}}) {
    SCOPED_TRACE(c.code);
    // A fresh manager per case keeps Writes, FreedPageNos and the dirty list from carrying over
    // between cases.
    InMemoryPageManager manager;
    TABSPage& first = manager.AddNewPage(kA, kABSPageTypeTableRecord);
    manager.ReleasePage(first);
    TABSPage& second = manager.AddNewPage(kA, kABSPageTypeTableRecord);
    if (!c.keepPinned) {
      manager.ReleasePage(second);
      // The page is re-pinned from the session's dirty list, which returns the same object, so its
      // flag can be cleared. The release that follows leaves a clean, unpinned page still in the
      // dirty list.
      manager.GetPage(kA, second.PageNo(), kABSAnyPageType).SetDirty(false);
      manager.ReleasePage(second);
    }
    manager.MarkPageFree(kA, first.PageNo());
    ExpectABSError(c.code, [&] {
      if (c.commit) {
        manager.CommitSession(kA);
      } else {
        manager.RollbackSession(kA);
      }
    });
    EXPECT_EQ(manager.Writes, 0);
    EXPECT_TRUE(manager.FreedPageNos.empty());
    EXPECT_EQ(manager.DirtyPageCount(kA), 2);
    if (c.keepPinned) manager.ReleasePage(second);
    // Restoring the dirty flag lets each case's final rollback succeed.
    second.SetDirty(true);
    manager.RollbackSession(kA);
  }
}

// A page allocated and freed in the same session is freed once despite two MarkPageFree calls. It
// is never written and never enters the shared list, so only kept reaches storage.
TEST_F(PageManagerTest, APageAllocatedAndFreedInOneSessionIsNeitherWrittenNorKept) {
  TABSPage& kept = FManager.AddNewPage(kA, kABSPageTypeTableRecord);
  FManager.ReleasePage(kept);
  TABSPage& dropped = FManager.AddNewPage(kA, kABSPageTypeTableRecord);
  const int32_t droppedNo = dropped.PageNo();
  FManager.ReleasePage(dropped);
  FManager.MarkPageFree(kA, droppedNo);
  FManager.MarkPageFree(kA, droppedNo);  // freed once only
  FManager.CommitSession(kA);
  EXPECT_EQ(FManager.WrittenPageNos, (std::vector<int32_t>{kept.PageNo()}));
  EXPECT_EQ(FManager.FreedPageNos, (std::vector<int32_t>{droppedNo}));
  EXPECT_EQ(FManager.DirtyPageCount(kA), 0);
  EXPECT_EQ(FManager.FindSharedPage(droppedNo), nullptr);
  EXPECT_FALSE(FManager.HasSessionChanges(kA));
}

TEST_F(PageManagerTest, AFailedWriteLeavesTheUnwrittenPagesForRollback) {
  // Pages 0, 1 and 2 are created and released into kA's dirty list.
  for (int32_t i = 0; i < 3; ++i) FManager.ReleasePage(FManager.AddNewPage(kA, kABSPageTypeTableRecord));
  // FailWriteOf set to 1 makes the in-memory store throw std::runtime_error when page 1 is
  // written.
  FManager.FailWriteOf = 1;
  EXPECT_THROW(FManager.CommitSession(kA), std::runtime_error);
  // The commit stops at the failure. Page 0 is already written and shared, while pages 1 and 2
  // remain in kA's dirty list.
  EXPECT_EQ(FManager.WrittenPageNos, (std::vector<int32_t>{0}));
  EXPECT_EQ(FManager.DirtyPageCount(kA), 2);
  EXPECT_NE(FManager.FindSharedPage(0), nullptr);
  FManager.FailWriteOf = -1;
  // Rollback drops the two unwritten pages without any further write, so Writes stays at 1.
  FManager.RollbackSession(kA);
  EXPECT_EQ(FManager.DirtyPageCount(kA), 0);
  EXPECT_EQ(FManager.Writes, 1);
}

TEST_F(PageManagerTest, ACommitReplacesACopyReadWhileTheChangeWasPrivate) {
  const int32_t pageNo = CommittedPage(kA, 'A');
  Change(kA, pageNo, 'B');
  EXPECT_EQ(ReadByte(kB, pageNo), 'A');  // B reads the stored page into the shared list
  // kA's change moved the shared copy into kA's dirty list, so kB's fetch has to read storage.
  EXPECT_EQ(FManager.Reads, 1);
  FManager.CommitSession(kA);
  // The commit puts kA's page into the shared list in place of the copy kB read. kC therefore sees
  // 'B' with no new read.
  EXPECT_EQ(ReadByte(kC, pageNo), 'B');
  EXPECT_EQ(FManager.Reads, 1);
}

TEST_F(PageManagerTest, FreeingAPageAnotherSessionHoldsKeepsTheHoldersCopyAlive) {
  const int32_t pageNo = CommittedPage(kA, 'A');
  // kB keeps this pin for most of the test.
  TABSPinnedPage held(FManager.GetPage(kB, pageNo, kABSAnyPageType));
  FManager.MarkPageFree(kA, pageNo);
  // kA's commit drops the freed page from the shared list, but kB's pinned copy keeps its content.
  FManager.CommitSession(kA);
  EXPECT_EQ(FManager.FindSharedPage(pageNo), nullptr);
  EXPECT_EQ(held->PageData()[0], 'A');
  // The freed number is handed out again while B still reads the old page.
  TABSPage& reused = FManager.AddNewPage(kA, kABSPageTypeTableRecord);
  EXPECT_EQ(reused.PageNo(), pageNo);
  // The reused number gets a new page object, separate from the one kB still holds.
  EXPECT_NE(&reused, held.Get());
  // B still holds a page, even though it is no longer in any list.
  ExpectABSError(20152, [&] { FManager.CommitSession(kB); });
  held.Release();
  FManager.CommitSession(kB);
  reused.PageData()[0] = 'N';
  FManager.ReleasePage(reused);
  FManager.CommitSession(kA);
  // kB now gets the page kA just committed under the reused number.
  EXPECT_EQ(ReadByte(kB, pageNo), 'N');
}

TEST_F(PageManagerTest, ReleaseEvictsTheLeastRecentlyUsedUnpinnedPage) {
  // The four pages are placed straight into the store, so each first fetch counts as one read.
  for (int32_t pageNo = 0; pageNo < 4; ++pageNo) FManager.PutPage(pageNo, kABSPageTypeTableRecord, 0);
  FManager.SetSharedCapacity(3);
  for (int32_t pageNo : {0, 1, 2, 0}) ReadByte(kA, pageNo);  // page 1 is now the oldest
  EXPECT_EQ(FManager.Reads, 3);
  // Reading page 3 into the full list evicts page 1, the least recently used.
  ReadByte(kA, 3);
  EXPECT_EQ(FManager.SharedPageCount(), 3);
  EXPECT_EQ(FManager.FindSharedPage(1), nullptr);
  for (int32_t pageNo : {0, 2, 3}) EXPECT_NE(FManager.FindSharedPage(pageNo), nullptr) << pageNo;
  ReadByte(kA, 0);
  // Page 0 is still cached, so Reads stays at 4: the three first reads plus page 3.
  EXPECT_EQ(FManager.Reads, 4);
}

// With capacity 2 and page 0 pinned, each new read must evict an unpinned page. Page 0 stays even
// though it is the least recently used.
TEST_F(PageManagerTest, APinnedLeastRecentlyUsedPageIsPassedOverByEviction) {
  constexpr int32_t kPages = 50;
  for (int32_t pageNo = 0; pageNo < kPages; ++pageNo) FManager.PutPage(pageNo, kABSPageTypeTableRecord, 0);
  FManager.SetSharedCapacity(2);
  // Held all along, as a walk over a whole tree holds its root.
  TABSPinnedPage oldest(FManager.GetPage(kA, 0, kABSAnyPageType));
  for (int32_t pageNo = 1; pageNo < kPages; ++pageNo) ReadByte(kA, pageNo);
  EXPECT_EQ(FManager.SharedPageCount(), 2) << "the cache stays within its capacity";
  EXPECT_NE(FManager.FindSharedPage(0), nullptr);
  EXPECT_NE(FManager.FindSharedPage(kPages - 1), nullptr);
  // Its release makes page 0 the newest, so the next page read pushes out the other.
  oldest.Release();
  // Page 1 was evicted long ago, so this read comes from storage and pushes out page 49, now the
  // oldest.
  ReadByte(kA, 1);
  EXPECT_EQ(FManager.SharedPageCount(), 2);
  EXPECT_EQ(FManager.FindSharedPage(kPages - 1), nullptr);
  EXPECT_NE(FManager.FindSharedPage(0), nullptr);
}

// With capacity 1, the commit writes all three pages but keeps only page 0 shared. Reading page 2
// afterwards costs a read from storage.
TEST_F(PageManagerTest, CommitAddsWrittenPagesOnlyWhileTheSharedListHasRoom) {
  FManager.SetSharedCapacity(1);
  for (int32_t i = 0; i < 3; ++i) FManager.ReleasePage(FManager.AddNewPage(kA, kABSPageTypeTableRecord));
  FManager.CommitSession(kA);
  EXPECT_EQ(FManager.Writes, 3);
  EXPECT_EQ(FManager.SharedPageCount(), 1);
  EXPECT_NE(FManager.FindSharedPage(0), nullptr);
  ReadByte(kA, 2);
  EXPECT_EQ(FManager.Reads, 1);
}

TEST_F(PageManagerTest, ExpectedPageTypeIsCheckedUnlessAnyTypeIsAsked) {
  // Page 5 is stored as a TableList page. Each round, the any-type fetch and the matching-type
  // fetch are accepted and released, while the TableRecord fetch is refused with 20153.
  FManager.PutPage(5, kABSPageTypeTableList, 0);
  struct Case {
    uint16_t expected;
    bool accepted;
  };
  // Twice: the first fetch reads the page, the second finds it in the cache.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : {Case{kABSAnyPageType, true}, Case{kABSPageTypeTableList, true},
                          Case{kABSPageTypeTableRecord, false}}) {
      SCOPED_TRACE(c.expected);
      if (c.accepted) {
        FManager.ReleasePage(FManager.GetPage(kA, 5, c.expected));
      } else {
        ExpectABSError(20153, [&] { FManager.GetPage(kA, 5, c.expected); },
                   "Invalid page type. Possibly data is corrupted. Expected type 10, but found 6 - Native error: 20153");
      }
    }
  }
  // Only the first fetch of round one reads storage. The refused fetches leave no pin on the
  // cached page.
  EXPECT_EQ(FManager.Reads, 1);
  EXPECT_EQ(FManager.FindSharedPage(5)->PinCount(), 0);

  // A page of the wrong type on its first read stays cached unpinned, and is still refused.
  FManager.PutPage(6, kABSPageTypeTableBlob, 0);
  ExpectABSError(20153, [&] { FManager.GetPage(kA, 6, kABSPageTypeTableIndex); });
  ExpectABSError(20153, [&] { FManager.GetPage(kA, 6, kABSPageTypeTableIndex); });
  FManager.ReleasePage(FManager.GetPage(kA, 6, kABSAnyPageType));
  EXPECT_EQ(FManager.Reads, 2);
  EXPECT_EQ(FManager.FindSharedPage(6)->PinCount(), 0);
}

TEST_F(PageManagerTest, InvalidSessionIsRefused) {
  // kABSInvalidSessionID is refused with 20186.
  ExpectABSError(20186, [&] { FManager.GetPage(kABSInvalidSessionID, 0, kABSAnyPageType); },
             "Invalid Session ID - Native error: 20186");
}

// The hook runs when an unpinned shared page is fetched. It does not run for a page just read from
// storage, for a page already pinned, or for a page in the session's own dirty list.
TEST_F(PageManagerTest, FreshnessHookRunsOnlyForUnpinnedSharedPages) {
  const int32_t pageNo = CommittedPage(kA, 'A');
  FManager.RefreshedPageNos.clear();
  FManager.PutPage(7, kABSPageTypeTableRecord, 0);
  ReadByte(kA, 7);  // read from storage: no refresh
  EXPECT_TRUE(FManager.RefreshedPageNos.empty());
  ReadByte(kA, pageNo);
  EXPECT_EQ(FManager.RefreshedPageNos, (std::vector<int32_t>{pageNo}));
  {
    TABSPinnedPage held(FManager.GetPage(kA, pageNo, kABSAnyPageType));
    TABSPinnedPage again(FManager.GetPage(kA, pageNo, kABSAnyPageType));  // pinned: no refresh
  }
  // The first fetch in the block found the page unpinned and refreshed it, while the second found
  // it pinned. That adds one entry to the entry from the earlier read, for two in all.
  EXPECT_EQ(FManager.RefreshedPageNos.size(), 2u);
  Change(kA, pageNo, 'B');  // now in A's dirty list
  FManager.RefreshedPageNos.clear();
  ReadByte(kA, pageNo);
  EXPECT_TRUE(FManager.RefreshedPageNos.empty());
  // Rollback drops kA's change so the test ends without dirty pages.
  FManager.RollbackSession(kA);
}

TEST_F(PageManagerTest, FreshnessHookSeesChangesAndFreesOfOtherProcesses) {
  // CheckCounters makes the in-memory hook compare the cached change counter with the stored one.
  FManager.CheckCounters = true;
  const int32_t pageNo = CommittedPage(kA, 'A');
  EXPECT_EQ(ReadByte(kA, pageNo), 'A');
  EXPECT_EQ(FManager.Reads, 0);  // counters equal: the cached copy is used

  // Another process commits a change: new content, counter advanced.
  FManager.StoreDataByte(pageNo, 'X');
  // An advanced stored counter makes the hook reread the page, which costs one read and yields
  // 'X'.
  FManager.StoreCounter(pageNo, FManager.StoredCounter(pageNo) + 1);
  EXPECT_EQ(ReadByte(kA, pageNo), 'X');
  EXPECT_EQ(FManager.Reads, 1);

  // Another process frees the page: the cached copy gets the freed mark, content kept.
  FManager.StoreDataByte(pageNo, 'Y');
  // With the freed mark as the stored counter, the hook copies the mark onto the cached page
  // without rereading it. The data stays 'X' and Reads stays at 1.
  FManager.StoreCounter(pageNo, kABSPageFreedMark);
  TABSPinnedPage page(FManager.GetPage(kA, pageNo, kABSAnyPageType));
  EXPECT_EQ(page->PageChangeCount(), kABSPageFreedMark);
  EXPECT_EQ(page->PageData()[0], 'X');
  EXPECT_EQ(FManager.Reads, 1);
}

TEST_F(PageManagerTest, ReleasingAChangedSharedPageMovesItToItsSession) {
  const int32_t pageNo = CommittedPage(kA, 'A');
  // kB marks the shared page dirty. On release, the page leaves the shared list for kB's dirty
  // list.
  TABSPage& page = FManager.GetPage(kB, pageNo, kABSAnyPageType);
  page.SetDirty(true);
  FManager.ReleasePage(page);
  EXPECT_EQ(FManager.FindSharedPage(pageNo), nullptr);
  EXPECT_EQ(FManager.DirtyPageCount(kB), 1);
  EXPECT_TRUE(FManager.HasSessionChanges(kB));
  FManager.CommitSession(kB);
  // The commit returns the same page object to the shared list.
  EXPECT_EQ(FManager.FindSharedPage(pageNo), &page);
}

TEST_F(PageManagerTest, CloseRefusesUncommittedPages) {
  // An uncommitted page makes Close throw 20097 and keep it. After the commit, Close empties the
  // shared list.
  FManager.ReleasePage(FManager.AddNewPage(kA, kABSPageTypeTableRecord));
  ExpectABSError(20097, [&] { FManager.Close(); }, "Cannot free not commited pages - Native error: 20097");
  EXPECT_EQ(FManager.DirtyPageCount(kA), 1);
  FManager.CommitSession(kA);
  FManager.Close();
  EXPECT_EQ(FManager.SharedPageCount(), 0);
}

TEST(TABSPageManagerCapacity, SharedCapacityFollowsUsableMemory) {
  // The cases show one page per whole 65536 bytes, capped at 1000. For example, 65536 × 10 + 65535
  // bytes gives 10, and 2^40 bytes gives 1000.
  EXPECT_EQ(TABSPageManager::SharedCapacityFor(0), 0);
  EXPECT_EQ(TABSPageManager::SharedCapacityFor(65536 * 10 + 65535), 10);
  EXPECT_EQ(TABSPageManager::SharedCapacityFor(65536ull * 1000), 1000);
  EXPECT_EQ(TABSPageManager::SharedCapacityFor(1ull << 40), 1000);
}

// A file's cache holds an eighth of the usable memory up to 512 MB, in pages of the
// file's size, and never fewer pages than any other cache.
TEST(TABSPageManagerCapacity, FileCacheCapacityIsABudgetInBytes) {
  struct Case {
    uint64_t memory;
    uint16_t pageSize;
    int32_t capacity;
  };
  // Traced cases: 8192 × 8 × 5000 bytes divided by 8 gives 5000 pages of 8192 bytes. For 2^40
  // bytes the eighth exceeds 512 MB, so 536870912 / 8192 gives 65536, and with 65535-byte pages
  // the integer quotient gives 8192. A page size of 0 falls back to SharedCapacityFor, which gives
  // 1000.
  const Case cases[] = {
      {0, 8192, 0},
      {65536 * 10, 8192, 10},                     // little memory: the page rule's 10 slots
      {uint64_t{8192} * 8 * 5000, 8192, 5000},    // an eighth of the memory
      {uint64_t{1} << 40, 8192, 65536},           // 512 MB at most
      {uint64_t{1} << 40, 8112, int32_t((uint64_t{512} << 20) / 8112)},
      {uint64_t{1} << 40, 65535, 8192},           // large pages: still 512 MB
      {uint64_t{1} << 40, 0, 1000},               // no geometry yet: the default rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.memory) + " bytes, page size " + std::to_string(c.pageSize));
    EXPECT_EQ(TABSPageManager::FileCacheCapacityFor(c.memory, c.pageSize), c.capacity);
  }
}

}  // namespace
