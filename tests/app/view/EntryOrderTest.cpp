// The row order: ASCII-only case folding with byte differences as results, and the
// tie-breaking chain of the entry comparison for every sort column.
#include "app/view/EntryOrder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Sign(int32_t value) { return (value > 0) - (value < 0); }

TEST(EntryOrder, CompareAsciiText) {
  struct Case {
    const char* A;
    const char* B;
    int32_t Expected;
  };
  const Case cases[] = {
      {"abc", "ABC", 0},
      {"a", "A", 0},
      {"abc", "abd", 'C' - 'D'},
      {"b", "A", 'B' - 'A'},
      {"ab", "abcd", -2},           // length difference when one is a prefix
      {"abcd", "AB", 2},
      {"", "", 0},
      {"_", "a", '_' - 'A'},        // '_' lies between 'Z' and 'a': folding puts it after letters
      {"\xe4", "\xc4", 0xe4 - 0xc4},  // only ASCII letters fold
      {"\xc3\xa4", "a", 0xc3 - 'A'},  // bytes count unsigned
      {"[", "{", '[' - '{'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
    EXPECT_EQ(CompareAsciiText(c.A, c.B), c.Expected);
    EXPECT_EQ(CompareAsciiText(c.B, c.A), -c.Expected);
  }
}

TEST(EntryOrder, CompareEntriesBreaksTiesBySenderRecipientTime) {
  const TDozoEntry base{0, "b@x", "m@y", 100.5};
  struct Case {
    const char* Name;
    TDozoEntry Other;
    int Column;
    int Expected;  // sign of Compare(base, other)
  };
  const Case cases[] = {
      {"sender decides column 0", {1, "a@x", "z@y", 200}, 0, 1},
      {"recipient decides column 1", {1, "a@x", "z@y", 200}, 1, -1},
      {"time decides column 2", {1, "a@x", "z@y", 50}, 2, 1},
      {"equal time falls to sender", {1, "c@x", "a@y", 100.5}, 2, -1},
      {"equal time and sender fall to recipient", {1, "B@X", "a@y", 100.5}, 2, 1},
      {"equal sender falls to recipient", {1, "B@x", "n@y", 1}, 0, -1},
      {"equal recipient falls to sender", {1, "a@x", "M@Y", 1}, 1, 1},
      {"equal texts fall to time", {1, "b@x", "m@y", 100.25}, 0, 1},
      {"other column sorts by sender", {1, "c@x", "a@y", 1}, 7, -1},
      {"no column sorts by sender", {1, "a@x", "z@y", 1}, -1, 1},
      {"all equal but case", {1, "B@X", "M@Y", 100.5}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Sign(CompareEntries(base, c.Other, c.Column)), c.Expected);
    EXPECT_EQ(Sign(CompareEntries(c.Other, base, c.Column)), -c.Expected);
  }
}

}  // namespace
