// The prepared pattern must answer exactly as the general LIKE matcher, whichever way it
// matches; these tests hold it to that on every small pattern and text, and check which
// patterns take the byte search. Rejecting a text from its start must never reject a
// text that matches, and must reject where the start settles it.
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

TEST(ABSLikePattern, RejectsFromTheStartWhereTheStartSettlesIt) {
  struct Case {
    const char* Pattern;
    bool CaseInsensitive;
    const char* Start;
    bool Whole;
    bool Rejects;
  };
  const Case cases[] = {
      {"abc", false, "abd", false, true},      // a literal differs
      {"a_c%", false, "xb", false, true},      // before the "_"
      {"a_c%", false, "azd", false, true},     // after the "_"
      {"a_c%", false, "azc", false, false},    // the part before "%" matches
      {"a_c%", false, "a", false, false},      // too short to tell
      {"a_c", false, "azc", false, false},     // may still end here
      {"a_c", false, "azcd", false, true},     // longer than a pattern without "%"
      {"ab_", false, "ab", true, true},        // the whole text is too short
      {"ab_", false, "ab", false, false},      // only its start is known
      {"%abc", false, "zzz", false, false},    // "%" first: the start tells nothing
      {"%abc", false, "zzz", true, true},      // unless it is the whole text
      {"%abc", false, "zabc", true, false},    //
      {"a%%", false, "a", true, true},         // a trailing run needs a character
      {"ABC%", true, "abd", false, true},      // ignoring case, still a different letter
      {"ABC%", true, "abc", false, false},     // ignoring case
      {"ABC%", false, "abc", false, true},     // with case
      {"", false, "a", false, true},           // an empty pattern matches the empty text only
      {"", false, "", true, false},            //
      {"_%", false, "", true, true},           //
      {"x_y%", false, "x\xE9y", false, false},  // "_" takes any character
  };
  ASSERT_TRUE(platform::CollationFastPathActive());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Pattern) + " / " + c.Start + (c.Whole ? " (whole)" : ""));
    TABSLikePattern pattern;
    pattern.Prepare(c.Pattern, c.CaseInsensitive);
    EXPECT_EQ(pattern.RejectsStart(c.Start, c.Whole), c.Rejects);
  }
}

// Every pattern of up to four characters against every start of every text of up to four
// characters, with case and without, non-ASCII letters included: a rejected start never
// belongs to a matching text, and a whole text is rejected exactly when it does not match.
TEST(ABSLikePattern, RejectsNoStartOfAMatchingText) {
  const auto words = [](const std::string& alphabet) {
    std::vector<std::string> made{""};
    for (size_t length = 1, begin = 0; length <= 4; ++length) {
      const size_t end = made.size();
      for (size_t i = begin; i < end; ++i) {
        for (const char c : alphabet) made.push_back(made[i] + c);
      }
      begin = end;
    }
    return made;
  };
  const std::vector<std::string> patterns = words("aB%_\xE9");
  const std::vector<std::string> texts = words("abB\xE9\xC9");
  TABSLikePattern prepared;
  int32_t faults = 0;
  for (const std::string& pattern : patterns) {
    for (const bool ignoreCase : {false, true}) {
      prepared.Prepare(pattern, ignoreCase);
      for (const std::string& text : texts) {
        const bool matches = prepared.Match(text);
        for (size_t length = 0; length <= text.size(); ++length) {
          const bool whole = length == text.size();
          const bool rejects = prepared.RejectsStart(std::string_view(text).substr(0, length), whole);
          if ((rejects && matches) || (whole && rejects == matches)) {
            if (++faults <= 5) {
              ADD_FAILURE() << "'" << text << "' LIKE '" << pattern << "' (ignore case " << ignoreCase
                            << "), start of " << length;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(faults, 0);
}

}  // namespace
