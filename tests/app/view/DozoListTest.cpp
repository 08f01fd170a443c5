// The entry list: an entry handed out by Add stays where it is while the list grows (the
// loader fills it after adding more), DeleteLast drops only the surplus row, and an index
// outside the list is refused rather than read.
#include "app/view/DozoList.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(DozoList, EntriesStayPutWhileTheListGrows) {
  TDozoList list;
  TDozoEntry& first = list.Add();
  first.Sender = "a@b";
  for (int32_t i = 1; i < 1000; ++i) list.Add().RowIndex = i;
  EXPECT_EQ(&list.Items(0), &first);
  EXPECT_EQ(list.Items(0).Sender, "a@b");
  EXPECT_EQ(list.Items(999).RowIndex, 999);

  list.DeleteLast();
  EXPECT_EQ(list.Count(), 999);
  EXPECT_EQ(list.Items(998).RowIndex, 998);
  EXPECT_THROW(list.Items(999), std::out_of_range);
  EXPECT_THROW(list.Items(-1), std::out_of_range);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.DeleteLast();  // nothing to drop
  EXPECT_EQ(list.Count(), 0);
  const TDozoEntry& fresh = list.Add();
  EXPECT_EQ(fresh.RowIndex, 0);
  EXPECT_TRUE(fresh.Sender.empty());
  EXPECT_EQ(fresh.LastHit, 0);
}

}  // namespace
