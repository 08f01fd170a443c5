// The collation of texts: the ASCII fast path proved against the collator alone, the
// case-sensitive and case-insensitive orders, the tie-break that makes them total, and the
// CompareString conventions for lengths and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Locale.h"

namespace {

using platform::CompareAnsi;
using platform::CompareAnsiByCollator;
using platform::CompareWide;
using platform::kCompareEqual;
using platform::kCompareGreater;
using platform::kCompareLess;

class LocaleCollation : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUserLocale("en_US");
    platform::SetAnsiCodePage(1252);
  }
};

int Ansi(const std::string& left, const std::string& right, bool ignoreCase) {
  return CompareAnsi(left.data(), static_cast<int32_t>(left.size()), right.data(), static_cast<int32_t>(right.size()),
                     ignoreCase);
}

int ByCollator(const std::string& left, const std::string& right, bool ignoreCase) {
  return CompareAnsiByCollator(left.data(), static_cast<int32_t>(left.size()), right.data(),
                               static_cast<int32_t>(right.size()), ignoreCase);
}

int Wide(const std::u16string& left, const std::u16string& right, bool ignoreCase) {
  return CompareWide(left.data(), static_cast<int32_t>(left.size()), right.data(), static_cast<int32_t>(right.size()),
                     ignoreCase);
}

std::vector<std::string> PrintableAscii() {
  std::vector<std::string> characters;
  for (char character = 0x20; character <= 0x7E; ++character) {
    characters.emplace_back(1, character);
  }
  return characters;
}

// Characters of every class the collator distinguishes: blanks, punctuation (hyphen and
// apostrophe among them), symbols, digits, letters of both cases, and the 'l' and 'L' that
// begin a context mapping in the root collation.
// 'c' and 'h' make the Czech "ch", 'a' twice the Danish "aa".
const std::string kSampleCharacters = " !'-.@_~09aAbBcChHlLzZ^`\"#$,";

// Texts where a wrong fast path would show: prefixes, punctuation against letters, hyphens
// and apostrophes, mixed case, different lengths, empty texts, and non-ASCII neighbours.
std::vector<std::string> MixedTexts() {
  return {"",           "a",          "A",          "ab",         "aB",          "Ab",         "abc",
          "ABC",        "abC",        "abcd",       "abc-d",      "abc'd",       "abcd-",      "co-op",
          "coop",       "co op",      "co'op",      "coo",        "Co-op",       "-",          "--",
          "'",          "''",         "a-",         "-a",         "a'",          "'a",         "1",
          "10",         "2",          "1a",         "a1",         "A1",          "john.doe@example.com",
          "john_doe@example.com",     "John.Doe@Example.com",     "johndoe@example.com",       "john-doe@example.com",
          "jane.doe@example.com",     "jane.doe@example.co",      "jane.doe@example.com.",     " leading",
          "leading",    "trailing ",  "x y",        "xy",         "x  y",        "l",          "L",
          "ll",         "lL",         "l.l",        "l\xB7l",     "L\xB7",       "l\xB7",      "la",
          "caf\xE9",    "cafe",       "CAF\xC9",    "caf\xE9s",   "r\xE9sum\xE9", "resume",    "\xC4pfel",
          "ch",         "Ch",         "CH",         "cz",         "hz",          "chz",        "aa",
          "Apfel",      "\xE4pfel",   "zebra",      "Zebra",      "~tilde",      "_under",     "{brace}",
          // Longer than a machine word, so that runs of equal characters are skipped:
          // controls, DEL and accents inside them must still reach the collator.
          "abcdefghijkl", "abcdefghijkL", "ABCDEFGHIJKL", "abcdefgh\x01ijkl", "abcdefgh\x7Fijkl",
          "abcdefgh\x1Fijkl", "abcdefgh ijkl", "abcdefghijk\xE9", "abcdefghijke", "abcdefghijklmnopqrstu",
          "abcdefghIjklmnopqrstu", "abcdefghijklmnopqrst-", "abcdefghijklmnopqrs\xE9u"};
}

// The fast path must give exactly the collator's answer, in each locale it is used in.
class LocaleFastPath : public LocaleCollation, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    platform::SetUserLocale(GetParam());
    platform::SetAnsiCodePage(1252);
  }

  void ExpectSameOrder(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    for (const bool ignoreCase : {false, true}) {
      int mismatches = 0;
      for (const std::string& a : left) {
        for (const std::string& b : right) {
          const int expected = ByCollator(a, b, ignoreCase);
          if (Ansi(a, b, ignoreCase) != expected && ++mismatches <= 10) {
            ADD_FAILURE() << GetParam() << " '" << a << "' vs '" << b << "' ignoreCase=" << ignoreCase
                          << ": fast " << Ansi(a, b, ignoreCase) << ", collator " << expected;
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
};

TEST_P(LocaleFastPath, SingleCharactersMatchTheCollator) {
  const std::vector<std::string> characters = PrintableAscii();
  ExpectSameOrder(characters, characters);
}

TEST_P(LocaleFastPath, TwoCharacterTextsMatchTheCollator) {
  std::vector<std::string> pairs;
  for (const char first : kSampleCharacters) {
    for (const char second : kSampleCharacters) {
      pairs.push_back(std::string{first, second});
    }
  }
  ExpectSameOrder(pairs, pairs);
  ExpectSameOrder(pairs, PrintableAscii());
}

TEST_P(LocaleFastPath, MixedTextsMatchTheCollator) {
  const std::vector<std::string> texts = MixedTexts();
  ExpectSameOrder(texts, texts);
}

TEST_P(LocaleFastPath, WideTextsFollowTheSameOrder) {
  const std::vector<std::string> texts = MixedTexts();
  for (const bool ignoreCase : {false, true}) {
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        EXPECT_EQ(Wide(platform::AnsiToWide(a), platform::AnsiToWide(b), ignoreCase), ByCollator(a, b, ignoreCase))
            << "'" << a << "' vs '" << b << "'";
      }
    }
  }
}

// Sorting with the comparison and checking every pair afterwards catches an order that is
// not transitive or not antisymmetric.
TEST_P(LocaleFastPath, OrderIsConsistentOverASort) {
  std::vector<std::string> texts = MixedTexts();
  for (const char first : kSampleCharacters) {
    texts.push_back(std::string{first, 'x'});
  }
  for (const bool ignoreCase : {false, true}) {
    std::sort(texts.begin(), texts.end(),
              [&](const std::string& a, const std::string& b) { return Ansi(a, b, ignoreCase) == kCompareLess; });
    for (size_t i = 0; i < texts.size(); ++i) {
      for (size_t j = i; j < texts.size(); ++j) {
        const int forward = Ansi(texts[i], texts[j], ignoreCase);
        const int backward = Ansi(texts[j], texts[i], ignoreCase);
        EXPECT_NE(forward, kCompareGreater) << "'" << texts[i] << "' vs '" << texts[j] << "'";
        EXPECT_EQ(forward + backward, kCompareLess + kCompareGreater) << "'" << texts[i] << "' / '" << texts[j] << "'";
        if (!ignoreCase) {
          EXPECT_EQ(forward == kCompareEqual, texts[i] == texts[j]);
        }
      }
    }
  }
}

// Danish and Czech have contractions of ASCII letters ("aa", "ch"): the fast path must
// switch itself off there rather than answer wrongly.
INSTANTIATE_TEST_SUITE_P(Locales, LocaleFastPath,
                         ::testing::Values("en_US", "de_DE", "fr_CA", "sv_SE", "tr_TR", "da_DK", "cs_CZ", "ja_JP",
                                           "es_ES", "pl_PL"));

TEST_F(LocaleCollation, FastPathIsOnForEnglishAndOffWhereContractionsNeedIt) {
  EXPECT_TRUE(platform::CollationFastPathActive());
  platform::SetUserLocale("cs_CZ");
  EXPECT_FALSE(platform::CollationFastPathActive());
  EXPECT_EQ(Ansi("hz", "ch", false), kCompareLess);  // "ch" sorts after "h" in Czech
  platform::SetUserLocale("da_DK");
  EXPECT_FALSE(platform::CollationFastPathActive());
}

// In Swedish "a" + combining ring is "å", which sorts after "z": a character that begins
// a contraction must not decide on its own when a non-ASCII character follows it.
TEST_F(LocaleCollation, ContractionStarterFollowedByACombiningMark) {
  platform::SetUserLocale("sv_SE");
  ASSERT_TRUE(platform::CollationFastPathActive());
  for (const bool ignoreCase : {false, true}) {
    EXPECT_EQ(Wide(u"a\u030A", u"b", ignoreCase), kCompareGreater);
    EXPECT_EQ(Wide(u"xa\u030A", u"xb", ignoreCase), kCompareGreater);
    EXPECT_EQ(Wide(u"b", u"a\u030A", ignoreCase), kCompareLess);
    EXPECT_EQ(Wide(u"u\u0308", u"v", ignoreCase), kCompareGreater);  // "ü" sorts as "y"
    EXPECT_EQ(Wide(u"x", u"xa\u030A", ignoreCase), kCompareLess);
    EXPECT_EQ(Wide(u"xz", u"xa\u030A", ignoreCase), kCompareLess);
  }
}

TEST_F(LocaleCollation, LowerCaseSortsBeforeUpperCaseAndIgnoringCaseMakesThemEqual) {
  EXPECT_EQ(Ansi("abc", "ABC", false), kCompareLess);
  EXPECT_EQ(Ansi("ABC", "abc", false), kCompareGreater);
  EXPECT_EQ(Ansi("abc", "ABC", true), kCompareEqual);
  EXPECT_EQ(Ansi("abc", "ABD", true), kCompareLess);
  EXPECT_EQ(Ansi("ABC", "abd", false), kCompareLess);  // the letters decide before the case
  EXPECT_EQ(Ansi("a", "B", false), kCompareLess);
  EXPECT_EQ(Ansi("B", "a", false), kCompareGreater);
  EXPECT_EQ(Wide(u"abc", u"ABC", false), kCompareLess);
  EXPECT_EQ(Wide(u"abc", u"ABC", true), kCompareEqual);
}

TEST_F(LocaleCollation, AccentsCountWhenCaseIsIgnored) {
  EXPECT_NE(Ansi("cafe", "caf\xE9", true), kCompareEqual);
  EXPECT_EQ(Ansi("cafe", "caf\xE9", true), kCompareLess);
  EXPECT_EQ(Ansi("CAF\xC9", "caf\xE9", true), kCompareEqual);
  EXPECT_EQ(Ansi("r\xE9sum\xE9", "R\xC9SUM\xC9", true), kCompareEqual);
  EXPECT_EQ(Wide(u"\u00E4pfel", u"\u00C4PFEL", true), kCompareEqual);
  EXPECT_EQ(Wide(u"\u00E4pfel", u"apfel", true), kCompareGreater);
  // Accents are secondary: the base letters decide first.
  EXPECT_EQ(Ansi("caf\xE9", "cafz", false), kCompareLess);
}

TEST_F(LocaleCollation, PunctuationIsSignificant) {
  EXPECT_NE(Ansi("co-op", "coop", false), kCompareEqual);
  EXPECT_NE(Ansi("co-op", "coop", true), kCompareEqual);
  EXPECT_NE(Ansi("it's", "its", true), kCompareEqual);
  EXPECT_EQ(Ansi("co-op", "coop", false), kCompareLess);  // punctuation sorts before letters
  EXPECT_EQ(Ansi("a b", "ab", false), kCompareLess);
}

// Texts the collator calls equal are still ordered (case-sensitive) or kept apart when
// they differ in more than case (case-insensitive), so that equal keys are equal texts.
TEST_F(LocaleCollation, TieBreakMakesTheOrderTotal) {
  const std::u16string composed = u"\u00E9";
  const std::u16string decomposed = u"e\u0301";
  for (const bool ignoreCase : {false, true}) {
    const int forward = Wide(composed, decomposed, ignoreCase);
    EXPECT_NE(forward, kCompareEqual);
    EXPECT_EQ(forward + Wide(decomposed, composed, ignoreCase), kCompareLess + kCompareGreater);
  }
  // A control character is ignorable to the collator but not to the order.
  EXPECT_NE(Ansi("a\x01" "b", "ab", false), kCompareEqual);
  EXPECT_NE(Ansi("a\x01" "b", "AB", true), kCompareEqual);
  EXPECT_EQ(Ansi("a\x01" "b", "A\x01" "B", true), kCompareEqual);
}

TEST_F(LocaleCollation, TurkishDotlessIIsTheCaseVariantOfCapitalI) {
  platform::SetUserLocale("tr_TR");
  EXPECT_EQ(Wide(u"\u0131", u"I", true), kCompareEqual);
  EXPECT_EQ(Wide(u"i", u"\u0130", true), kCompareEqual);
  EXPECT_NE(Wide(u"i", u"I", true), kCompareEqual);
}

TEST_F(LocaleCollation, LengthsFollowCompareStringConventions) {
  EXPECT_EQ(CompareAnsi("abc", -1, "abc", 3, false), kCompareEqual);
  EXPECT_EQ(CompareAnsi("abcdef", 3, "abcxyz", 3, false), kCompareEqual);
  EXPECT_EQ(CompareAnsi("abcdef", 4, "abcxyz", 4, false), kCompareLess);
  EXPECT_EQ(CompareAnsi("ab", -1, "abc", -1, false), kCompareLess);
  EXPECT_EQ(CompareAnsi("", -1, "", 0, false), kCompareEqual);
  // A zero inside an explicit length ends the text (zero-padded slots).
  EXPECT_EQ(CompareAnsi("abc\0\0", 5, "abc", 3, false), kCompareEqual);
  EXPECT_EQ(CompareAnsi("ab\0z", 4, "abc", 3, false), kCompareLess);
  EXPECT_EQ(CompareAnsi("caf\xE9\0x", 6, "caf\xE9", -1, false), kCompareEqual);
  EXPECT_EQ(CompareWide(u"abc\0\0", 5, u"abc", -1, true), kCompareEqual);
  EXPECT_EQ(CompareWide(u"\u00E9t\u00E9", -1, u"\u00E9t\u00E9x", 3, false), kCompareEqual);
  EXPECT_EQ(CompareAnsi(nullptr, 0, "", -1, false), kCompareEqual);
  EXPECT_EQ(CompareAnsi(nullptr, 0, "a", -1, false), kCompareLess);
  EXPECT_EQ(CompareAnsi(nullptr, 3, "a", -1, false), 0);
  EXPECT_EQ(CompareAnsi("a", -2, "a", -1, false), 0);
  EXPECT_EQ(CompareWide(u"a", -1, nullptr, -1, false), 0);
  EXPECT_EQ(CompareAnsiByCollator(nullptr, 1, "a", -1, false), 0);
}

TEST_F(LocaleCollation, LongTextsBeyondTheStackBuffers) {
  const std::string base(1000, 'x');
  const std::string accented = base + "\xE9" + "a";
  const std::string plain = base + "e" + "b";
  EXPECT_EQ(Ansi(accented, plain, false), kCompareLess);  // the later letter decides at primary level
  EXPECT_EQ(Ansi(accented + std::string(500, 'y'), accented + std::string(500, 'y'), false), kCompareEqual);
  EXPECT_EQ(Wide(platform::AnsiToWide(accented), platform::AnsiToWide(plain), true), kCompareLess);
}

// In a double-byte code page a trail byte can look like ASCII; comparing must still go
// by the characters.
TEST_F(LocaleCollation, DoubleByteCodePageComparesCharacters) {
  platform::SetAnsiCodePage(932);
  const std::vector<std::string> texts = {"a", "\x83\x5C", "\x83\x5C" "a", "\x83\x5D", "a\x83\x5C", "a\\", "\\",
                                          "\x82\xA0", "\x82\xA0\x82\xA2"};
  for (const bool ignoreCase : {false, true}) {
    for (const std::string& a : texts) {
      for (const std::string& b : texts) {
        EXPECT_EQ(Ansi(a, b, ignoreCase), Wide(platform::AnsiToWide(a), platform::AnsiToWide(b), ignoreCase));
        EXPECT_EQ(Ansi(a, b, ignoreCase), ByCollator(a, b, ignoreCase));
      }
    }
  }
}

}  // namespace
