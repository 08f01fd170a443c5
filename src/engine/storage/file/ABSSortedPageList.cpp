// Sorted page list: the hash table of page numbers, the page-number order kept as a view
// sorted on demand, use stamps with their chain of use, and the stepped growth and
// shrinkage of its capacity.
#include "engine/storage/file/ABSSortedPageList.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <stdexcept>

#include "engine/types/ABSExcept.h"

TABSSortedPageList::~TABSSortedPageList() = default;

size_t TABSSortedPageList::HomeSlot(int32_t pageNo) const {
  // Page numbers come in runs; the multiplication spreads a run over the whole table.
  return size_t((uint64_t(uint32_t(pageNo)) * 0x9E3779B97F4A7C15ull) >> 32) & FSlotMask;
}

TABSPage* TABSSortedPageList::FindPage(int32_t pageNo) const {
  if (FSlots.empty()) return nullptr;
  for (size_t i = HomeSlot(pageNo);; i = (i + 1) & FSlotMask) {
    const TSlot& slot = FSlots[i];
    if (slot.Page == nullptr) return nullptr;
    if (slot.PageNo == pageNo) return slot.Page;
  }
}

void TABSSortedPageList::InsertSlot(TABSPage& page) {
  size_t i = HomeSlot(page.FPageNo);
  while (FSlots[i].Page != nullptr) i = (i + 1) & FSlotMask;
  FSlots[i] = TSlot{page.FPageNo, &page};
}

void TABSSortedPageList::EraseSlot(int32_t pageNo) {
  size_t i = HomeSlot(pageNo);
  while (FSlots[i].Page != nullptr && FSlots[i].PageNo != pageNo) i = (i + 1) & FSlotMask;
  if (FSlots[i].Page == nullptr) return;
  // Later entries of the same probe run move up into the gap, so that every lookup still
  // reaches its entry before an empty slot (no tombstones to clean up later).
  for (size_t j = (i + 1) & FSlotMask; FSlots[j].Page != nullptr; j = (j + 1) & FSlotMask) {
    const size_t home = HomeSlot(FSlots[j].PageNo);
    if (((j - home) & FSlotMask) >= ((j - i) & FSlotMask)) {
      FSlots[i] = FSlots[j];
      i = j;
    }
  }
  FSlots[i] = TSlot{};
}

const std::vector<TABSPage*>& TABSSortedPageList::Ordered() const {
  if (!FOrderValid) {
    FOrder.clear();
    for (const auto& page : FOwned) FOrder.push_back(page.get());
    std::sort(FOrder.begin(), FOrder.end(), [](const TABSPage* a, const TABSPage* b) { return a->FPageNo < b->FPageNo; });
    FOrderValid = true;
  }
  return FOrder;
}

bool TABSSortedPageList::Find(int32_t pageNo, int32_t& index) const {
  const std::vector<TABSPage*>& order = Ordered();
  const auto found = std::lower_bound(order.begin(), order.end(), pageNo,
                                      [](const TABSPage* page, int32_t number) { return page->FPageNo < number; });
  index = static_cast<int32_t>(found - order.begin());
  return found != order.end() && (*found)->FPageNo == pageNo;
}

void TABSSortedPageList::Add(std::unique_ptr<TABSPage> page) {
  const int32_t pageNo = page->PageNo();
  if (FindPage(pageNo) != nullptr) {
    // Two copies of one page in a list would make the cache return either at random; the
    // page manager never does this, so it is a programming error, not a data error.
    throw std::logic_error("TABSSortedPageList::Add - page " + std::to_string(pageNo) + " is already in the list");
  }
  GrowFor(FCount + 1);
  page->FCurrentList = this;
  LinkAsNewest(*page);
  page->FStampInList = ++FUseCounter;
  InsertSlot(*page);
  if (FOrderValid) {
    if (FOrder.empty() || FOrder.back()->FPageNo < pageNo) {
      FOrder.push_back(page.get());
    } else {
      FOrderValid = false;
    }
  }
  Own(std::move(page));
  ++FCount;
}

std::unique_ptr<TABSPage> TABSSortedPageList::Delete(int32_t pageNo) {
  if (FCount == 0) throw EABSException(20165, "TSortedPageList.Delete - no elements in array!");
  TABSPage* page = FindPage(pageNo);
  if (page == nullptr) {
    throw EABSException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {pageNo, FCount});
  }
  std::unique_ptr<TABSPage> removed = Remove(*page);
  ShrinkAfterDelete();
  return removed;
}

std::unique_ptr<TABSPage> TABSSortedPageList::DeleteAt(int32_t index) {
  TABSPage& page = *Ordered()[size_t(index)];
  // The order stays valid without a new sort: the entry leaves it where it stands.
  FOrder.erase(FOrder.begin() + index);
  FOrder.push_back(&page);
  std::unique_ptr<TABSPage> removed = Remove(page);
  ShrinkAfterDelete();
  return removed;
}

std::unique_ptr<TABSPage> TABSSortedPageList::Remove(TABSPage& page) {
  EraseSlot(page.FPageNo);
  if (FOrderValid) {
    if (!FOrder.empty() && FOrder.back() == &page) {
      FOrder.pop_back();
    } else {
      FOrderValid = false;
    }
  }
  --FCount;
  page.FCurrentList = nullptr;
  Unlink(page);
  return Disown(page);
}

void TABSSortedPageList::Touch(int32_t pageNo) {
  TABSPage* page = FindPage(pageNo);
  if (page == nullptr) throw EABSException(20167, "Page not found");
  Touch(*page);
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

TABSPage* TABSSortedPageList::OldestUnheldPage() const {
  TABSPage* page = FOldest;
  while (page != nullptr && (page->FPinCount > 0 || page->FDirty)) page = page->FNewerInList;
  return page;
}

int32_t TABSSortedPageList::LeastRecentlyUsedUnheld() const {
  const TABSPage* page = OldestUnheldPage();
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
  Ordered();
  // The taken entries leave the list before `take` sees them, so that a throwing `take`
  // cannot leave an emptied entry inside the list.
  std::vector<std::unique_ptr<TABSPage>> taken;
  taken.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TABSPage& page = *FOrder[size_t(i)];
    EraseSlot(page.FPageNo);
    page.FCurrentList = nullptr;
    Unlink(page);
    taken.push_back(Disown(page));
  }
  FOrder.erase(FOrder.begin(), FOrder.begin() + count);
  FCount -= count;
  for (auto& page : taken) take(std::move(page));
}

void TABSSortedPageList::RemoveAll() {
  FOwned.clear();
  std::fill(FSlots.begin(), FSlots.end(), TSlot{});
  FOrder.clear();
  FOrderValid = true;
  FCount = 0;
  FOldest = nullptr;
  FNewest = nullptr;
}

void TABSSortedPageList::Reallocate(int32_t newCapacity) {
  // Fresh containers rather than resize(): shrinking must really give the memory back.
  const size_t slotCount = newCapacity > 0 ? std::bit_ceil(size_t(newCapacity) * 2) : 0;
  std::vector<TSlot> slots(slotCount);
  std::vector<TABSPage*> order;
  order.reserve(static_cast<size_t>(newCapacity));
  std::copy(FOrder.begin(), FOrder.end(), std::back_inserter(order));
  std::vector<std::unique_ptr<TABSPage>> owned;
  owned.reserve(static_cast<size_t>(newCapacity));
  std::move(FOwned.begin(), FOwned.end(), std::back_inserter(owned));
  FSlots.swap(slots);
  FSlotMask = slotCount > 0 ? slotCount - 1 : 0;
  FOrder.swap(order);
  FOwned.swap(owned);
  FCapacity = newCapacity;
  for (const auto& page : FOwned) InsertSlot(*page);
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
