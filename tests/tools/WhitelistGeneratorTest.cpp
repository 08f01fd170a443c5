// Generated whitelist rows: distinct pairs (also ignoring case), deterministic per seed
// and index, within the column size, with the address shapes the service stores, and
// last hits spread over the years.
#include "tools/dbtool/WhitelistGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>

namespace {

using dbtool::WhitelistGenerator;
using dbtool::WhitelistRow;

// Lowercases through unsigned char, because std::tolower on a negative char is undefined; the sets
// below compare addresses with case ignored.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// One column setup: the most characters an address may hold, and whether the generator may use
// upper-case letters.
struct SizeCase {
  int32_t Size;
  bool MixedCase;
};

class WhitelistGeneratorTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WhitelistGeneratorTest, PairsAreDistinctFitTheColumnAndLookLikeTheService) {
  constexpr int64_t kRows = 60000;
  const WhitelistGenerator generator(7, GetParam().Size, GetParam().MixedCase);
  std::set<std::pair<std::string, std::string>> pairs;
  std::set<int32_t> years;
  int64_t prefixed = 0;
  int64_t literals = 0;
  int64_t upper = 0;
  std::set<std::string> domains;
  for (int64_t i = 0; i < kRows; ++i) {
    const WhitelistRow row = generator.Row(i);
    ASSERT_LE(int32_t(row.Sender.size()), GetParam().Size) << row.Sender;
    ASSERT_LE(int32_t(row.Recipient.size()), GetParam().Size) << row.Recipient;
    ASSERT_NE(row.Sender.find('@'), std::string::npos) << row.Sender;
    // Keying on the lower-cased pair makes two rows that differ only in case a duplicate; emplace
    // then reports false and the failing index is printed.
    ASSERT_TRUE(pairs.emplace(Lower(row.Sender), Lower(row.Recipient)).second) << i << " " << row.Sender;
    if (row.Sender.find(':') != std::string::npos) ++prefixed;
    if (row.Sender.find("@[") != std::string::npos) ++literals;
    if (row.Sender != Lower(row.Sender)) ++upper;
    // The domain is all after the first '@', lower-cased, so case variants of one domain count
    // once.
    domains.insert(Lower(row.Sender.substr(row.Sender.find('@') + 1)));
    int32_t year, month, day;
    DecodeDayNumber(row.LastHit.Date, year, month, day);
    years.insert(year);
    // Time is milliseconds into the day: whole seconds only, and below one day.
    ASSERT_EQ(row.LastHit.Time % 1000, 0);
    ASSERT_LT(row.LastHit.Time, kABSMSecsPerDay);
  }
  EXPECT_GE(years.size(), 5u);
  EXPECT_GE(domains.size(), 20u);
  // Prefixed senders and address literals are required only at size 100 or more; with 60000 rows
  // that means over 600 and over 300.
  if (GetParam().Size >= 100) {
    EXPECT_GT(prefixed, kRows / 100);
    EXPECT_GT(literals, kRows / 200);
  }
  // With mixed case over 15000 senders must differ from their lower-case form; without it none
  // may.
  if (GetParam().MixedCase) {
    EXPECT_GT(upper, kRows / 4);
  } else {
    EXPECT_EQ(upper, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, WhitelistGeneratorTest,
                         ::testing::Values(SizeCase{100, false}, SizeCase{100, true}, SizeCase{30, false},
                                           SizeCase{WhitelistGenerator::kMinAddressSize, true}),
                         [](const auto& info) {
                           // Names read like Size100Mixed or Size30Lower.
                           return "Size" + std::to_string(info.param.Size) + (info.param.MixedCase ? "Mixed" : "Lower");
                         });

TEST(WhitelistGeneratorSeedTest, RowsDependOnlyOnSeedAndIndex) {
  const WhitelistGenerator a(42, 100, false);
  const WhitelistGenerator b(42, 100, false);
  const WhitelistGenerator other(43, 100, false);
  int differing = 0;
  // Indices are scattered up to 5000000, so each row is checked on its own rather than as part of
  // a run from zero.
  for (int64_t i : {0, 1, 2, 999, 123456, 5000000}) {
    const WhitelistRow x = a.Row(i);
    const WhitelistRow y = b.Row(i);
    EXPECT_EQ(x.Sender, y.Sender);
    EXPECT_EQ(x.Recipient, y.Recipient);
    EXPECT_EQ(x.LastHit, y.LastHit);
    const WhitelistRow z = other.Row(i);
    if (z.Sender != x.Sender || z.Recipient != x.Recipient || !(z.LastHit == x.LastHit)) ++differing;
  }
  // Another seed must change at least five of the six rows; one may coincide.
  EXPECT_GE(differing, 5);
}

}  // namespace
