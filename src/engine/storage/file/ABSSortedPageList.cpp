// Sorted page list: binary search over the page numbers, use stamps with their chain of
// use, and the stepped growth and shrinkage of its two arrays.
#include "engine/storage/file/ABSSortedPageList.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "engine/types/ABSExcept.h"

TABSSortedPageList::~TABSSortedPageList() = default;

bool TABSSortedPageList::Find(int32_t pageNo, int32_t& index) const {
  const int32_t* first = FPageNos.data();
  const int32_t* found = std::lower_bound(first, first + FCount, pageNo);
  index = static_cast<int32_t>(found - first);
  return index < FCount && *found == pageNo;
}

TABSPage* TABSSortedPageList::FindPage(int32_t pageNo) const {
  int32_t index;
  return Find(pageNo, index) ? FPages[index] : nullptr;
}

void TABSSortedPageList::Add(std::unique_ptr<TABSPage> page) {
  const int32_t pageNo = page->PageNo();
  int32_t index;
  if (Find(pageNo, index)) {
    // Two copies of one page in a list would make the cache return either at random; the
    // page manager never does this, so it is a programming error, not a data error.
    throw std::logic_error("TABSSortedPageList::Add - page " + std::to_string(pageNo) + " is already in the list");
  }
  GrowFor(FCount + 1);
  std::copy_backward(FPageNos.begin() + index, FPageNos.begin() + FCount, FPageNos.begin() + FCount + 1);
  std::copy_backward(FPages.begin() + index, FPages.begin() + FCount, FPages.begin() + FCount + 1);
  page->FCurrentList = this;
  LinkAsNewest(*page);
  FPageNos[index] = pageNo;
  FPages[index] = page.get();
  page->FStampInList = ++FUseCounter;
  Own(std::move(page));
  ++FCount;
}

std::unique_ptr<TABSPage> TABSSortedPageList::Delete(int32_t pageNo) {
  if (FCount == 0) throw EABSException(20165, "TSortedPageList.Delete - no elements in array!");
  int32_t index;
  if (!Find(pageNo, index)) {
    throw EABSException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {pageNo, FCount});
  }
  return DeleteAt(index);
}

std::unique_ptr<TABSPage> TABSSortedPageList::DeleteAt(int32_t index) {
  std::unique_ptr<TABSPage> page = Disown(*FPages[index]);
  std::copy(FPageNos.begin() + index + 1, FPageNos.begin() + FCount, FPageNos.begin() + index);
  std::copy(FPages.begin() + index + 1, FPages.begin() + FCount, FPages.begin() + index);
  --FCount;
  FPages[FCount] = nullptr;
  page->FCurrentList = nullptr;
  Unlink(*page);
  ShrinkAfterDelete();
  return page;
}

void TABSSortedPageList::Touch(int32_t pageNo) {
  int32_t index;
  if (!Find(pageNo, index)) throw EABSException(20167, "Page not found");
  Touch(*FPages[index]);
}

void TABSSortedPageList::Touch(TABSPage& page) {
  if (page.FCurrentList != this) throw EABSException(20167, "Page not found");
  page.FStampInList = ++FUseCounter;
  if (&page == FNewest) return;
  Unlink(page);
  LinkAsNewest(page);
}

int32_t TABSSortedPageList::LeastRecentlyUsed() const {
  int32_t index = -1;
  if (FOldest != nullptr) Find(FOldest->FPageNo, index);
  return index;
}

int32_t TABSSortedPageList::LeastRecentlyUsedUnheld() const {
  const TABSPage* page = FOldest;
  while (page != nullptr && (page->FPinCount > 0 || page->FDirty)) page = page->FNewerInList;
  int32_t index = -1;
  if (page != nullptr) Find(page->FPageNo, index);
  return index;
}

void TABSSortedPageList::Own(std::unique_ptr<TABSPage> page) {
  page->FSlotInList = static_cast<int32_t>(FOwned.size());
  FOwned.push_back(std::move(page));
}

std::unique_ptr<TABSPage> TABSSortedPageList::Disown(TABSPage& page) {
  const size_t slot = static_cast<size_t>(page.FSlotInList);
  std::unique_ptr<TABSPage> owned = std::move(FOwned[slot]);
  if (slot + 1 != FOwned.size()) {
    FOwned[slot] = std::move(FOwned.back());
    FOwned[slot]->FSlotInList = static_cast<int32_t>(slot);
  }
  FOwned.pop_back();
  owned->FSlotInList = -1;
  return owned;
}

void TABSSortedPageList::LinkAsNewest(TABSPage& page) {
  page.FOlderInList = FNewest;
  page.FNewerInList = nullptr;
  if (FNewest != nullptr) {
    FNewest->FNewerInList = &page;
  } else {
    FOldest = &page;
  }
  FNewest = &page;
}

void TABSSortedPageList::Unlink(TABSPage& page) {
  if (page.FOlderInList != nullptr) {
    page.FOlderInList->FNewerInList = page.FNewerInList;
  } else {
    FOldest = page.FNewerInList;
  }
  if (page.FNewerInList != nullptr) {
    page.FNewerInList->FOlderInList = page.FOlderInList;
  } else {
    FNewest = page.FOlderInList;
  }
  page.FOlderInList = nullptr;
  page.FNewerInList = nullptr;
}

void TABSSortedPageList::Clear() {
  RemoveAll();
  Reallocate(0);
}

void TABSSortedPageList::TakeFirst(int32_t count, const std::function<void(std::unique_ptr<TABSPage>)>& take) {
  count = std::clamp(count, 0, FCount);
  // The taken entries leave the list before `take` sees them, so that a throwing `take`
  // cannot leave an emptied entry inside the sorted range.
  std::vector<std::unique_ptr<TABSPage>> taken;
  taken.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TABSPage& page = *FPages[i];
    page.FCurrentList = nullptr;
    Unlink(page);
    taken.push_back(Disown(page));
  }
  std::copy(FPageNos.begin() + count, FPageNos.begin() + FCount, FPageNos.begin());
  std::copy(FPages.begin() + count, FPages.begin() + FCount, FPages.begin());
  FCount -= count;
  for (auto& page : taken) take(std::move(page));
}

void TABSSortedPageList::RemoveAll() {
  FOwned.clear();
  std::fill(FPages.begin(), FPages.begin() + FCount, nullptr);
  FCount = 0;
  FOldest = nullptr;
  FNewest = nullptr;
}

void TABSSortedPageList::Reallocate(int32_t newCapacity) {
  // Fresh vectors rather than resize(): shrinking must really give the memory back.
  std::vector<int32_t> pageNos(static_cast<size_t>(newCapacity));
  std::vector<TABSPage*> pages(static_cast<size_t>(newCapacity));
  std::vector<std::unique_ptr<TABSPage>> owned;
  owned.reserve(static_cast<size_t>(newCapacity));
  std::copy(FPageNos.begin(), FPageNos.begin() + FCount, pageNos.begin());
  std::copy(FPages.begin(), FPages.begin() + FCount, pages.begin());
  std::move(FOwned.begin(), FOwned.end(), std::back_inserter(owned));
  FPageNos.swap(pageNos);
  FPages.swap(pages);
  FOwned.swap(owned);
}

void TABSSortedPageList::GrowFor(int32_t requiredCount) {
  if (requiredCount <= Capacity()) return;
  FGrowStep = std::min(FGrowStep * 2, kMaxStep);
  Reallocate(std::max(Capacity() + FGrowStep, requiredCount));
}

void TABSSortedPageList::ShrinkAfterDelete() {
  if (FCount == 0) {
    Reallocate(0);
    return;
  }
  if (Capacity() - FCount > FShrinkStep) {
    FShrinkStep = std::min(FShrinkStep * 2, kMaxStep);
    Reallocate(FCount);
  }
}
