// The sorted page list: order and insertion points, ownership hand-over, use stamps and
// the least recently used page through every kind of change, lookups by number through
// deletions, its three errors, and the doubling grow and shrink steps of its capacity.
#include "engine/storage/file/ABSSortedPageList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/InMemoryPageManager.h"
#include "engine/types/ABSExcept.h"

namespace {

class SortedPageListTest : public ::testing::Test {
 protected:
  std::unique_ptr<TABSPage> NewPage(int32_t pageNo) {
    auto page = std::make_unique<TABSPage>(FManager);
    page->SetPageNo(pageNo);
    return page;
  }
  void AddPages(int32_t from, int32_t count) {
    for (int32_t i = 0; i < count; ++i) FList.Add(NewPage(from + i));
  }

  InMemoryPageManager FManager;
  TABSSortedPageList FList;
};

TEST_F(SortedPageListTest, KeepsPagesSortedAndFindsInsertionPoints) {
  for (int32_t pageNo : {40, 10, 30, 20}) FList.Add(NewPage(pageNo));
  ASSERT_EQ(FList.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(FList.PageNoAt(i), (i + 1) * 10);
    EXPECT_EQ(FList.PageAt(i).PageNo(), (i + 1) * 10);
    EXPECT_EQ(FList.PageAt(i).CurrentList(), &FList);
  }
  struct Case {
    int32_t pageNo;
    bool found;
    int32_t index;
  };
  for (const Case& c : {Case{5, false, 0}, Case{10, true, 0}, Case{25, false, 2}, Case{40, true, 3},
                        Case{41, false, 4}}) {
    int32_t index = -1;
    EXPECT_EQ(FList.Find(c.pageNo, index), c.found) << c.pageNo;
    EXPECT_EQ(index, c.index) << c.pageNo;
  }
  EXPECT_EQ(FList.FindPage(25), nullptr);
  EXPECT_EQ(FList.FindPage(30)->PageNo(), 30);
}

// A commit empties a session's dirty list and the next statement fills it again: taking
// the written pages must not give the arrays back, or every commit reallocates them.
TEST_F(SortedPageListTest, TakeFirstHandsPagesOverInOrderAndKeepsTheCapacity) {
  AddPages(1, 5);
  const int32_t capacity = FList.Capacity();
  std::vector<int32_t> taken;
  FList.TakeFirst(3, [&taken](std::unique_ptr<TABSPage> page) {
    EXPECT_EQ(page->CurrentList(), nullptr);
    taken.push_back(page->PageNo());
  });
  EXPECT_EQ(taken, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(FList.Count(), 2);
  EXPECT_EQ(FList.PageNoAt(0), 4);
  EXPECT_EQ(FList.PageAt(1).PageNo(), 5);
  EXPECT_EQ(FList.Capacity(), capacity);

  FList.RemoveAll();
  EXPECT_EQ(FList.Count(), 0);
  EXPECT_EQ(FList.Capacity(), capacity);
  FList.Add(NewPage(9));
  EXPECT_EQ(FList.PageNoAt(0), 9);
}

TEST_F(SortedPageListTest, DeleteHandsThePageBack) {
  AddPages(1, 3);
  std::unique_ptr<TABSPage> page = FList.Delete(2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->PageNo(), 2);
  EXPECT_EQ(page->CurrentList(), nullptr);
  EXPECT_EQ(FList.Count(), 2);
  EXPECT_EQ(FList.PageNoAt(0), 1);
  EXPECT_EQ(FList.PageNoAt(1), 3);
}

TEST_F(SortedPageListTest, RefusesMissingPages) {
  ExpectABSError(20165, [&] { FList.Delete(7); },
             "TSortedPageList.Delete - no elements in array! - Native error: 20165");
  AddPages(1, 2);
  ExpectABSError(20166, [&] { FList.Delete(7); },
             "TSortedPageList.Delete - element not found, key = 7, itemCount = 2 - Native error: 20166");
  ExpectABSError(20167, [&] { FList.Touch(7); }, "Page not found - Native error: 20167");
  // A page at hand must be one of this list's, even when its number is.
  TABSSortedPageList other;
  other.Add(NewPage(1));
  ExpectABSError(20167, [&] { FList.Touch(other.PageAt(0)); }, "Page not found - Native error: 20167");
  EXPECT_EQ(FList.Count(), 2);
}

TEST_F(SortedPageListTest, LeastRecentlyUsedFollowsAddsAndTouches) {
  EXPECT_EQ(FList.LeastRecentlyUsed(), -1);
  for (int32_t pageNo : {5, 3, 9}) FList.Add(NewPage(pageNo));
  EXPECT_EQ(FList.PageNoAt(FList.LeastRecentlyUsed()), 5);
  FList.Touch(5);
  EXPECT_EQ(FList.PageNoAt(FList.LeastRecentlyUsed()), 3);
  FList.Touch(3);
  EXPECT_EQ(FList.PageNoAt(FList.LeastRecentlyUsed()), 9);
  // Stamps keep their meaning across inserts that shift the arrays.
  FList.Add(NewPage(1));
  EXPECT_EQ(FList.PageNoAt(FList.LeastRecentlyUsed()), 9);
  EXPECT_LT(FList.StampAt(FList.LeastRecentlyUsed()), FList.StampAt(0));
}

// The least recently used page is kept at hand rather than searched for, the pages are
// found by number through a hash table and owned apart from the page-number order;
// whatever the list goes through, the first must stay the page with the smallest stamp,
// every entry must reach its own live page, and a number is found exactly while its page
// is in the list.
TEST_F(SortedPageListTest, LeastRecentlyUsedIsTheSmallestStampThroughEveryChange) {
  std::mt19937 random(7);
  auto smallestStamp = [this] {
    int32_t oldest = -1;
    for (int32_t i = 0; i < FList.Count(); ++i) {
      if (oldest < 0 || FList.StampAt(i) < FList.StampAt(oldest)) oldest = i;
    }
    return oldest;
  };
  int32_t nextPageNo = 0;
  for (int32_t step = 0; step < 5000; ++step) {
    const uint32_t action = random() % 10;
    if (FList.Count() == 0 || action < 4) {
      // Numbers out of order, so that inserts shift the arrays.
      FList.Add(NewPage(int32_t((nextPageNo++ * 7919) % 100003)));
    } else if (action < 6) {
      FList.Touch(FList.PageNoAt(int32_t(random() % uint32_t(FList.Count()))));
    } else if (action < 7) {
      FList.Touch(FList.PageAt(int32_t(random() % uint32_t(FList.Count()))));
    } else if (action < 8) {
      FList.DeleteAt(int32_t(random() % uint32_t(FList.Count())));
    } else if (action < 9) {
      const int32_t pageNo = FList.PageNoAt(int32_t(random() % uint32_t(FList.Count())));
      FList.Delete(pageNo);
      ASSERT_EQ(FList.FindPage(pageNo), nullptr) << "step " << step;
    } else {
      FList.TakeFirst(int32_t(random() % 3), [](std::unique_ptr<TABSPage>) {});
    }
    ASSERT_EQ(FList.LeastRecentlyUsed(), smallestStamp()) << "step " << step;
    for (int32_t i = 0; i < FList.Count(); ++i) {
      ASSERT_EQ(FList.PageAt(i).PageNo(), FList.PageNoAt(i)) << "step " << step;
      ASSERT_EQ(FList.PageAt(i).CurrentList(), &FList) << "step " << step;
      ASSERT_EQ(FList.FindPage(FList.PageNoAt(i)), &FList.PageAt(i)) << "step " << step;
    }
  }
  FList.RemoveAll();
  EXPECT_EQ(FList.LeastRecentlyUsed(), -1);
  AddPages(0, 2);
  EXPECT_EQ(FList.PageNoAt(FList.LeastRecentlyUsed()), 0) << "the list starts afresh after RemoveAll";
  FList.Clear();
  EXPECT_EQ(FList.LeastRecentlyUsed(), -1);
}

// A table filled to its capacity has long probe runs; deleting from them moves later
// entries up, which must leave every remaining page findable and no deleted one.
TEST_F(SortedPageListTest, FindsEveryPageThroughDeletionsFromAFullTable) {
  std::vector<int32_t> pageNos;
  for (int32_t i = 0; i < 2000; ++i) pageNos.push_back(int32_t((int64_t{i} * 104729 + 17) % 1000003));
  for (int32_t pageNo : pageNos) FList.Add(NewPage(pageNo));
  ASSERT_EQ(FList.Capacity(), 2000);
  std::shuffle(pageNos.begin(), pageNos.end(), std::mt19937(11));
  // Up to a thousand deletions the capacity stays, so no rehash tidies up after them.
  for (int32_t deleted = 0; deleted < 1000; ++deleted) {
    FList.Delete(pageNos[size_t(deleted)]);
    ASSERT_EQ(FList.FindPage(pageNos[size_t(deleted)]), nullptr) << deleted;
    for (size_t i = size_t(deleted) + 1; i < pageNos.size(); ++i) {
      const TABSPage* page = FList.FindPage(pageNos[i]);
      ASSERT_NE(page, nullptr) << "after " << deleted + 1 << " deletions, page " << pageNos[i];
      ASSERT_EQ(page->PageNo(), pageNos[i]);
    }
  }
  EXPECT_EQ(FList.Capacity(), 2000);
}

TEST_F(SortedPageListTest, CapacityGrowsByDoublingStepsUpToTheCap) {
  // Each growth doubles the step first (capped at 10000) and adds it to the capacity.
  struct Step {
    int32_t count;
    int32_t capacity;
    int32_t growStep;
  };
  const Step steps[] = {{1, 2000, 2000},       {2000, 2000, 2000},   {2001, 6000, 4000},
                        {6001, 14000, 8000},   {14001, 24000, 10000}, {24001, 34000, 10000}};
  EXPECT_EQ(FList.Capacity(), 0);
  for (const Step& s : steps) {
    AddPages(FList.Count(), s.count - FList.Count());
    EXPECT_EQ(FList.Capacity(), s.capacity) << s.count;
    EXPECT_EQ(FList.GrowStep(), s.growStep) << s.count;
  }
  for (int32_t i = 0; i < FList.Count(); ++i) ASSERT_EQ(FList.PageNoAt(i), i);
}

TEST_F(SortedPageListTest, CapacityShrinksWhenMoreThanTheShrinkStepStandsUnused) {
  AddPages(0, 24001);
  ASSERT_EQ(FList.Capacity(), 34000);
  struct Step {
    int32_t count;
    int32_t capacity;
    int32_t shrinkStep;
  };
  // Unused 10000 (> 1000) at once on the first delete: capacity = count, step 2000.
  const Step steps[] = {{24000, 24000, 2000}, {22000, 24000, 2000}, {21999, 21999, 4000},
                        {17999, 21999, 4000}, {17998, 17998, 8000}, {9997, 9997, 10000}};
  int32_t next = FList.Count() - 1;
  for (const Step& s : steps) {
    while (FList.Count() > s.count) FList.Delete(next--);
    EXPECT_EQ(FList.Capacity(), s.capacity) << s.count;
    EXPECT_EQ(FList.ShrinkStep(), s.shrinkStep) << s.count;
  }
  while (FList.Count() > 0) FList.Delete(next--);
  EXPECT_EQ(FList.Capacity(), 0);
}

TEST_F(SortedPageListTest, ClearFreesEverything) {
  AddPages(0, 10);
  FList.Clear();
  EXPECT_EQ(FList.Count(), 0);
  EXPECT_EQ(FList.Capacity(), 0);
  EXPECT_EQ(FList.FindPage(3), nullptr);
  AddPages(0, 1);
  EXPECT_EQ(FList.Count(), 1);
}

}  // namespace
