// The prepared pattern must answer exactly as the general LIKE matcher, whichever way it
// matches; these tests hold it to that on every small pattern and text, and check which
// patterns take the byte search.
#include "engine/sql/expr/ABSLikePattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/Locale.h"

namespace {

TEST(ABSLikePattern, ByteSearchOnlyWhereItGivesTheSameAnswers) {
  struct Case {
    const char* Pattern;
    bool CaseInsensitive;
    bool ByteSearch;
  };
  const Case cases[] = {
      {"%example%", false, true},       {"abc", false, true},      {"ab%", false, true},
      {"%", false, true},               {"", false, true},         {"a%b%c", false, true},
      {"a_c", false, false},            {"%example%", true, false},  // the collation decides case
      {"ab%%", false, false},                                      // a trailing run needs a character
      {"caf\xE9%", false, false},                                  // not ASCII
      {"a\tb%", false, false},                                     // a control character
  };
  ASSERT_TRUE(platform::CollationFastPathActive());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern);
    TABSLikePattern pattern;
    pattern.Prepare(c.Pattern, c.CaseInsensitive);
    EXPECT_EQ(pattern.UsesByteSearch(), c.ByteSearch);
  }
}

// Every pattern of up to five characters from a small alphabet against every text of up
// to five characters: the prepared pattern and the general matcher agree, also when one
// pattern object is prepared again and again.
TEST(ABSLikePattern, AgreesWithTheGeneralMatcherEverywhere) {
  const std::string alphabet = "ab%_A";
  std::vector<std::string> words{""};
  for (size_t length = 1, begin = 0; length <= 5; ++length) {
    const size_t end = words.size();
    for (size_t i = begin; i < end; ++i) {
      for (const char c : alphabet) words.push_back(words[i] + c);
    }
    begin = end;
  }
  std::vector<std::string> texts;
  for (const std::string& word : words) {
    if (word.find_first_of("%_") == std::string::npos) texts.push_back(word);
  }
  TABSLikePattern reused;
  int32_t mismatches = 0;
  for (const std::string& pattern : words) {
    for (const bool ignoreCase : {false, true}) {
      reused.Prepare(pattern, ignoreCase);
      for (const std::string& text : texts) {
        const bool expected = ABSLikeMatch(std::string_view(text), std::string_view(pattern), ignoreCase);
        if (reused.Match(text) != expected && ++mismatches <= 5) {
          ADD_FAILURE() << "'" << text << "' LIKE '" << pattern << "' (ignore case " << ignoreCase << ")";
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Long addresses with a needle placed at random, including overlapping near-misses.
TEST(ABSLikePattern, AgreesOnLongTexts) {
  std::mt19937 random(7);
  const std::string patterns[] = {"%aab%", "%ab%ba%", "a%", "%a", "%aaab", "b%ab%b"};
  TABSLikePattern prepared;
  for (int32_t round = 0; round < 2000; ++round) {
    std::string text(size_t(random() % 60), 'a');
    for (char& c : text) c = "ab"[random() % 2];
    const std::string& pattern = patterns[size_t(round) % std::size(patterns)];
    prepared.Prepare(pattern, false);
    ASSERT_EQ(prepared.Match(text), ABSLikeMatch(std::string_view(text), std::string_view(pattern), false))
        << "'" << text << "' LIKE '" << pattern << "'";
  }
}

}  // namespace
