// The sorted, time-stamped list in which the page cache keeps its pages: the shared list
// of clean pages and each session's dirty list are TABSSortedPageLists.
//
// A page is found by its number through a hash table (open addressing over the numbers
// themselves, so that a lookup touches one compact array and no page), which keeps the
// cost of a lookup, an insert and a delete the same however many pages a large cache
// holds. The page-number order that commits and the index-based operations work in is a
// view of the pages sorted on demand: it is kept while pages are added in rising order
// (a sequential read, a dirty list filled page after page) and rebuilt only after a
// change out of order, so a shared list used only by number is never sorted at all. The
// pages themselves are owned by a third, unordered array.
// Adding or touching a page gives it the next value of the list's counter (its 64-bit
// use stamp, kept in the page) and moves it to the newest end of a chain of use running
// through the pages themselves, so that the least recently used page (the one with the
// smallest stamp) is at hand without a scan: a full cache evicts one page per read. The
// list owns its pages: Delete hands the page back to the caller, Clear frees them.
// Capacity grows and shrinks in steps that double up to a cap, so that a cache that fills
// and drains does not reallocate on every page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/file/ABSPage.h"

class TABSSortedPageList {
 public:
  static constexpr int32_t kInitialStep = 1000;
  static constexpr int32_t kMaxStep = 10000;

  TABSSortedPageList() = default;
  ~TABSSortedPageList();
  TABSSortedPageList(const TABSSortedPageList&) = delete;
  TABSSortedPageList& operator=(const TABSSortedPageList&) = delete;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  int32_t GrowStep() const { return FGrowStep; }
  int32_t ShrinkStep() const { return FShrinkStep; }

  // Binary search in page-number order: true with the page's index, or false with the
  // index where a page of that number would be inserted.
  bool Find(int32_t pageNo, int32_t& index) const;
  // The page of that number, or null (no ordering needed).
  TABSPage* FindPage(int32_t pageNo) const;

  // The pages in page-number order.
  int32_t PageNoAt(int32_t index) const { return Ordered()[index]->FPageNo; }
  TABSPage& PageAt(int32_t index) const { return *Ordered()[index]; }
  uint64_t StampAt(int32_t index) const { return Ordered()[index]->FStampInList; }
  // The pages in no particular order, for walks that do not care (no sorting needed).
  TABSPage& UnorderedPageAt(int32_t index) const { return *FOwned[index]; }

  // Inserts the page at its number with a fresh stamp and makes this its current list.
  // The number must not be in the list yet (the cache never holds two copies of a page
  // in one list).
  void Add(std::unique_ptr<TABSPage> page);
  // Removes the page of that number and hands it back (its current list becomes null).
  // Fails with 20165 on an empty list and 20166 when the number is not there.
  std::unique_ptr<TABSPage> Delete(int32_t pageNo);
  std::unique_ptr<TABSPage> DeleteAt(int32_t index);
  // Marks the page as just used; 20167 when the number is not in the list.
  void Touch(int32_t pageNo);
  // The same for a page at hand (no search); 20167 when the page is not in this list.
  void Touch(TABSPage& page);
  // Index of the page with the smallest stamp; -1 for an empty list.
  int32_t LeastRecentlyUsed() const;
  // Index of the least recently used page that nobody holds (neither pinned nor dirty);
  // -1 when there is none. The walk passes only held pages, which are few.
  int32_t LeastRecentlyUsedUnheld() const;
  // The same page itself, or null (no ordering needed).
  TABSPage* OldestUnheldPage() const;
  // Frees every page and releases the arrays.
  void Clear();
  // Hands the first `count` pages to `take` in page order and closes the gap once. The
  // arrays keep their capacity: a session's dirty list, emptied at every commit and
  // filled again by the next statement, would otherwise reallocate a full grow step
  // each time.
  void TakeFirst(int32_t count, const std::function<void(std::unique_ptr<TABSPage>)>& take);
  // Frees every page; the arrays keep their capacity (see TakeFirst).
  void RemoveAll();

 private:
  // One slot of the hash table; Page is null in an empty slot.
  struct TSlot {
    int32_t PageNo = 0;
    TABSPage* Page = nullptr;
  };

  // Ownership: a page joins the owned array at its end; one that leaves takes the last
  // one's place.
  void Own(std::unique_ptr<TABSPage> page);
  std::unique_ptr<TABSPage> Disown(TABSPage& page);
  // The chain of use: a page joins it at the newest end and leaves it wherever it is.
  void LinkAsNewest(TABSPage& page);
  void Unlink(TABSPage& page);
  // Takes the page out of the hash table, the order, the chain and the owned array.
  std::unique_ptr<TABSPage> Remove(TABSPage& page);
  size_t HomeSlot(int32_t pageNo) const;
  void InsertSlot(TABSPage& page);
  void EraseSlot(int32_t pageNo);
  // The pages in page-number order, sorted again when a change left the order behind.
  const std::vector<TABSPage*>& Ordered() const;
  void Reallocate(int32_t newCapacity);
  void GrowFor(int32_t requiredCount);
  void ShrinkAfterDelete();

  // At least twice the capacity, a power of two (or empty): a lookup stops at the first
  // empty slot, and half the slots are always empty.
  std::vector<TSlot> FSlots;
  size_t FSlotMask = 0;
  // The pages in page-number order while FOrderValid.
  mutable std::vector<TABSPage*> FOrder;
  mutable bool FOrderValid = true;
  // The pages in no particular order.
  std::vector<std::unique_ptr<TABSPage>> FOwned;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  uint64_t FUseCounter = 0;
  int32_t FGrowStep = kInitialStep;
  int32_t FShrinkStep = kInitialStep;
  TABSPage* FOldest = nullptr;
  TABSPage* FNewest = nullptr;
};
