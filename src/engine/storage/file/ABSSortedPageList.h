// The sorted, time-stamped list in which the page cache keeps its pages: the shared list
// of clean pages and each session's dirty list are TABSSortedPageLists.
//
// Two parallel arrays sorted by page number (the numbers alone, so that the binary search
// of a lookup touches one compact array, and the pages), both of plain values, so that an
// insert or delete in the middle shifts them as one block of memory; the pages
// themselves are owned by a third, unordered array.
// Adding or touching a page gives it the next value of the list's counter (its 64-bit
// use stamp, kept in the page) and moves it to
// the newest end of a chain of use running through the pages themselves, so that the
// least recently used page (the one with the smallest stamp) is at hand without a scan:
// a full cache evicts one page per read. The list owns its pages: Delete hands the page
// back to the caller, Clear frees them.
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
  int32_t Capacity() const { return static_cast<int32_t>(FPageNos.size()); }
  int32_t GrowStep() const { return FGrowStep; }
  int32_t ShrinkStep() const { return FShrinkStep; }

  // Binary search: true with the page's index, or false with the index where a page of
  // that number would be inserted.
  bool Find(int32_t pageNo, int32_t& index) const;
  // The page of that number, or null.
  TABSPage* FindPage(int32_t pageNo) const;

  int32_t PageNoAt(int32_t index) const { return FPageNos[index]; }
  TABSPage& PageAt(int32_t index) const { return *FPages[index]; }
  uint64_t StampAt(int32_t index) const { return FPages[index]->FStampInList; }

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
  // Frees every page and releases both arrays.
  void Clear();
  // Hands the first `count` pages to `take` in page order and closes the gap once. The
  // arrays keep their capacity: a session's dirty list, emptied at every commit and
  // filled again by the next statement, would otherwise reallocate (and zero-fill) a
  // full grow step each time.
  void TakeFirst(int32_t count, const std::function<void(std::unique_ptr<TABSPage>)>& take);
  // Frees every page; the arrays keep their capacity (see TakeFirst).
  void RemoveAll();

 private:
  // Ownership: a page joins the owned array at its end; one that leaves takes the last
  // one's place.
  void Own(std::unique_ptr<TABSPage> page);
  std::unique_ptr<TABSPage> Disown(TABSPage& page);
  // The chain of use: a page joins it at the newest end and leaves it wherever it is.
  void LinkAsNewest(TABSPage& page);
  void Unlink(TABSPage& page);
  void Reallocate(int32_t newCapacity);
  void GrowFor(int32_t requiredCount);
  void ShrinkAfterDelete();

  std::vector<int32_t> FPageNos;  // size() is the capacity; [0, FCount) is in use
  std::vector<TABSPage*> FPages;
  // The pages in no particular order; its capacity follows the arrays'.
  std::vector<std::unique_ptr<TABSPage>> FOwned;
  int32_t FCount = 0;
  uint64_t FUseCounter = 0;
  int32_t FGrowStep = kInitialStep;
  int32_t FShrinkStep = kInitialStep;
  TABSPage* FOldest = nullptr;
  TABSPage* FNewest = nullptr;
};
