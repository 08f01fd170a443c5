// The filter criteria: initial values, the refused empty scope, copies that are
// independent of their original, and the last-hit bound counted back in calendar days.
#include <gtest/gtest.h>

#include "data/Filter.h"

namespace {

TEST(Filter, StartsAsStartsWithInBothAddresses) {
  const TFilter filter;
  EXPECT_EQ(filter.Expression, "");
  EXPECT_EQ(filter.MatchOption, kMatchStartsWith);
  EXPECT_EQ(filter.Scope(), kScopeBoth);
  EXPECT_EQ(filter.NotSeenBefore, 0);
}

TEST(Filter, RefusesAnEmptyScopeAndKeepsTheOldOne) {
  TFilter filter;
  filter.SetScope(kScopeRecipient);
  try {
    filter.SetScope(0);
    FAIL() << "no exception";
  } catch (const EFilterError& e) {
    EXPECT_EQ(e.Message(), "Filter scope must be specified.");
  }
  EXPECT_EQ(filter.Scope(), kScopeRecipient);
  filter.SetScope(kScopeSender);
  EXPECT_EQ(filter.Scope(), kScopeSender);
}

TEST(Filter, CopyIsIndependent) {
  TFilter filter;
  filter.Expression = "example.com";
  filter.MatchOption = kMatchEndsWith;
  filter.SetScope(kScopeSender);
  filter.NotSeenBefore = 46000.25;
  const std::unique_ptr<TFilter> copy = filter.Copy();
  filter.NotSeenBefore = 0;
  filter.Expression = "other";
  filter.MatchOption = kMatchExactly;
  filter.SetScope(kScopeBoth);
  EXPECT_EQ(copy->Expression, "example.com");
  EXPECT_EQ(copy->MatchOption, kMatchEndsWith);
  EXPECT_EQ(copy->Scope(), kScopeSender);
  EXPECT_EQ(copy->NotSeenBefore, 46000.25);
}

// The same time of day so many days back, also across 30 December 1899, where the
// fractional form turns negative with the time as a positive fraction.
TEST(Filter, NotSeenBoundKeepsTheTimeOfDay) {
  const TABSDateTime noonOn9January1900{kABSDateDelta + 10, kABSMSecsPerDay / 2};
  const struct {
    int32_t Days;
    double Bound;
  } cases[] = {{1, 9.5}, {3, 7.5}, {10, 0.5}, {11, -1.5}, {40, -30.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Days);
    EXPECT_EQ(NotSeenBound(noonOn9January1900, c.Days), c.Bound);
  }
  // Now, to the day, against the engine's own clock.
  const TABSDateTime now = LocalNow();
  TABSDateTime bound;
  ASSERT_TRUE(TryFractionalToDateTime(NotSeenBound(now, 30), bound));
  EXPECT_EQ(bound, (TABSDateTime{now.Date - 30, now.Time}));
}

}  // namespace
