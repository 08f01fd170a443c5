// The filter criteria: initial values, the refused empty scope, and copies that are
// independent of their original.
#include <gtest/gtest.h>

#include "data/Filter.h"

namespace {

TEST(Filter, StartsAsStartsWithInBothAddresses) {
  const TFilter filter;
  EXPECT_EQ(filter.Expression, "");
  EXPECT_EQ(filter.MatchOption, kMatchStartsWith);
  EXPECT_EQ(filter.Scope(), kScopeBoth);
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
  const std::unique_ptr<TFilter> copy = filter.Copy();
  filter.Expression = "other";
  filter.MatchOption = kMatchExactly;
  filter.SetScope(kScopeBoth);
  EXPECT_EQ(copy->Expression, "example.com");
  EXPECT_EQ(copy->MatchOption, kMatchEndsWith);
  EXPECT_EQ(copy->Scope(), kScopeSender);
}

}  // namespace
