// The collation every text comparison and index key of the engine goes through: the
// user locale's ICU collator with punctuation significant (non-ignorable), tertiary
// strength with case and secondary strength without, made a total order by a tie-break.
//
// Tie-break. Where the collator calls two different texts equal, the case-sensitive order
// falls back to code point order, so that equal means identical. The case-insensitive
// order falls back to code point order of the case-folded texts (Turkic folding for tr and
// az): "ABC" and "abc" stay equal, but texts that differ in more than case (ignorable
// characters, composed against decomposed forms) do not.
//
// ASCII fast path. When the locale is loaded, every printable ASCII character (0x20..0x7E)
// gets a dense rank of its primary weight and of its full weight, both measured with the
// collator itself, and the path is switched on only when these hold (checked on ICU's own
// data, see BuildCollation): no printable ASCII character expands to several collation
// elements or is ignorable; no contraction or context mapping starts with two printable
// ASCII characters; characters of equal primary weight have equal secondary weight
// (so the secondary level never decides between ASCII texts); case level and numeric
// ordering are off. Under these each ASCII character is exactly one collation element,
// except a "starter" (first character of a contraction or context mapping, such as the
// 'l' of the Catalan "l·") followed by a non-ASCII character. The comparison skips the
// runs of identical printable ASCII characters eight bytes at a time (they can decide
// nothing) and looks at the other positions one by one:
//   - a non-ASCII character on either side at or before the deciding position: collator;
//   - the first position whose primary ranks differ decides, unless the character there is
//     a starter followed by a non-ASCII character (collator);
//   - one text ending first (all primaries equal so far) is less, provided the other's
//     next character is a fast-path character in the same sense (else collator);
//   - same length and all primaries equal: case-sensitive, the first differing full rank
//     decides, then code units; case-insensitive, the first differing folded unit decides.
// The tests compare this with the collator on all pairs of printable ASCII characters, on
// two-character strings and on mixed texts, in several locales.
#include <unicode/uset.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "platform/Locale.h"
#include "platform/LocaleState.h"

namespace platform::locale_internal {

namespace {

constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kLastPrintable = 0x7E;

bool IsPrintableAscii(char32_t character) { return character >= kFirstPrintable && character <= kLastPrintable; }

CollatorPtr OpenCollator(const std::string& localeName, UColAttributeValue strength) {
  UErrorCode error = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(localeName.c_str(), &error));
  if (U_FAILURE(error)) {
    error = U_ZERO_ERROR;
    collator.reset(ucol_open("", &error));
  }
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &error);
  ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_OFF, &error);
  ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &error);
  ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &error);
  ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &error);
  return collator;
}

UCollationResult CompareOne(const UCollator* collator, char16_t left, char16_t right) {
  return ucol_strcoll(collator, &left, 1, &right, 1);
}

// Dense ranks (1-based) of the printable ASCII characters under a collator.
std::array<uint8_t, 128> RankAscii(const UCollator* collator) {
  std::vector<char16_t> characters(kLastPrintable - kFirstPrintable + 1);
  std::iota(characters.begin(), characters.end(), kFirstPrintable);
  std::stable_sort(characters.begin(), characters.end(),
                   [&](char16_t left, char16_t right) { return CompareOne(collator, left, right) == UCOL_LESS; });
  std::array<uint8_t, 128> ranks{};
  uint8_t rank = 0;
  for (size_t index = 0; index < characters.size(); ++index) {
    if (index == 0 || CompareOne(collator, characters[index - 1], characters[index]) != UCOL_EQUAL) {
      ++rank;
    }
    ranks[characters[index]] = rank;
  }
  return ranks;
}

// Reads the contraction and context-mapping strings; marks starters and reports whether
// any string begins with two printable ASCII characters.
bool ScanContractions(const UCollator* collator, CollationData& collation) {
  UErrorCode error = U_ZERO_ERROR;
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &error);
  bool safe = U_SUCCESS(error);
  if (safe) {
    USet* printable = uset_open(kFirstPrintable, kLastPrintable);
    safe = !uset_containsSome(expansions, printable);
    uset_close(printable);
  }
  const int32_t count = safe ? uset_getItemCount(contractions) : 0;
  std::array<UChar, 64> text{};
  for (int32_t item = 0; safe && item < count; ++item) {
    UChar32 start = 0;
    UChar32 end = 0;
    error = U_ZERO_ERROR;
    const int32_t length =
        uset_getItem(contractions, item, &start, &end, text.data(), static_cast<int32_t>(text.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      error = U_ZERO_ERROR;  // only the first two characters matter
    }
    if (U_FAILURE(error) || length == 0) {
      continue;  // a range: single characters, not contractions
    }
    if (IsPrintableAscii(text[0])) {
      collation.Ascii[text[0]].Starter = true;
      if (length > 1 && IsPrintableAscii(text[1])) {
        safe = false;
      }
    }
  }
  uset_close(contractions);
  uset_close(expansions);
  return safe;
}

void BuildFastPath(const std::string& localeName, CollationData& collation) {
  const CollatorPtr primary = OpenCollator(localeName, UCOL_PRIMARY);
  const CollatorPtr secondary = OpenCollator(localeName, UCOL_SECONDARY);
  const std::array<uint8_t, 128> primaryRanks = RankAscii(primary.get());
  const std::array<uint8_t, 128> fullRanks = RankAscii(collation.CaseSensitive.get());

  bool safe = ScanContractions(collation.CaseSensitive.get(), collation);
  const char16_t* const empty = u"";
  std::vector<bool> fullSeen(129, false);
  collation.FullRanksUnique = true;
  for (char16_t character = kFirstPrintable; character <= kLastPrintable; ++character) {
    AsciiCollationEntry& entry = collation.Ascii[character];
    entry.Primary = primaryRanks[character];
    entry.Full = fullRanks[character];
    UErrorCode error = U_ZERO_ERROR;
    const UChar source = character;
    std::array<UChar, 4> folded{};
    const int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), &source, 1,
                                               collation.FoldOptions, &error);
    if (U_FAILURE(error) || foldedLength != 1) {
      safe = false;
    }
    entry.Fold = folded[0];
    // Ignorable at the primary level: the "shorter text is less" rule would be wrong.
    if (ucol_strcoll(primary.get(), &source, 1, empty, 0) != UCOL_GREATER) {
      safe = false;
    }
    if (fullSeen[entry.Full]) {
      collation.FullRanksUnique = false;
    }
    fullSeen[entry.Full] = true;
  }
  for (char16_t left = kFirstPrintable; safe && left <= kLastPrintable; ++left) {
    for (char16_t right = kFirstPrintable; right <= kLastPrintable; ++right) {
      if (primaryRanks[left] == primaryRanks[right] && CompareOne(secondary.get(), left, right) != UCOL_EQUAL) {
        safe = false;
        break;
      }
    }
  }
  collation.FastPath = safe;
}

bool IsTurkic(const std::string& localeName) {
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode error = U_ZERO_ERROR;
  uloc_getLanguage(localeName.c_str(), language, ULOC_LANG_CAPACITY, &error);
  return std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
}

constexpr int kFallBack = 0;

int Sign(int difference) {
  if (difference < 0) {
    return kCompareLess;
  }
  return difference > 0 ? kCompareGreater : kCompareEqual;
}

template <typename Char>
inline uint32_t Unit(Char character) {
  return static_cast<std::make_unsigned_t<Char>>(character);
}

// True when the character at index, known to be printable ASCII, is its own single
// collation element whatever follows.
template <typename Char>
inline bool StandsAlone(const CollationData& collation, const Char* text, size_t length, size_t index) {
  if (!collation.Ascii[Unit(text[index])].Starter) {
    return true;
  }
  return index + 1 == length || IsPrintableAscii(Unit(text[index + 1]));
}

// Eight bytes (or four UTF-16 units) at once: true when every one is printable ASCII.
// A unit below 0x20 borrows into its top bit when 0x20 is taken away, 0x7F carries into
// bit 7 when 1 is added, and anything from 0x80 up has a bit of the mask set already.
template <typename Char>
inline bool AllPrintable(uint64_t word) {
  if constexpr (sizeof(Char) == 1) {
    return ((word | (word - 0x2020202020202020ULL) | (word + 0x0101010101010101ULL)) & 0x8080808080808080ULL) == 0;
  } else {
    return ((word | (word - 0x0020002000200020ULL) | (word + 0x0001000100010001ULL)) & 0xFF80FF80FF80FF80ULL) == 0;
  }
}

// Length of the common prefix of identical printable ASCII characters. Such a prefix
// decides nothing (equal weights at every level, no tie-break), and every character in it
// is a single collation element followed by ASCII, so the walk may start behind it.
template <typename Char>
size_t CommonPrintablePrefix(const Char* left, const Char* right, size_t length) {
  constexpr size_t kPerWord = sizeof(uint64_t) / sizeof(Char);
  size_t index = 0;
  for (; index + kPerWord <= length; index += kPerWord) {
    uint64_t leftWord = 0;
    uint64_t rightWord = 0;
    std::memcpy(&leftWord, left + index, sizeof leftWord);
    std::memcpy(&rightWord, right + index, sizeof rightWord);
    if (leftWord != rightWord || !AllPrintable<Char>(leftWord)) {
      break;
    }
  }
  while (index < length && left[index] == right[index] && IsPrintableAscii(Unit(left[index]))) {
    ++index;
  }
  return index;
}

// The fast path described above on texts of known length; kFallBack when it cannot decide.
template <typename Char>
int FastCompare(const CollationData& collation, const Char* left, size_t leftLength, const Char* right,
                size_t rightLength, bool ignoreCase) {
  const auto& table = collation.Ascii;
  const size_t shorter = std::min(leftLength, rightLength);
  int tertiary = 0;  // case-sensitive: first full-rank difference; else first fold difference
  for (size_t index = CommonPrintablePrefix(left, right, shorter); index < shorter;
       ++index, index += CommonPrintablePrefix(left + index, right + index, shorter - index)) {
    const uint32_t leftChar = Unit(left[index]);
    const uint32_t rightChar = Unit(right[index]);
    if (leftChar >= 128 || rightChar >= 128) {
      return kFallBack;
    }
    const AsciiCollationEntry& leftEntry = table[leftChar];
    const AsciiCollationEntry& rightEntry = table[rightChar];
    if (leftEntry.Primary == 0 || rightEntry.Primary == 0) {
      return kFallBack;
    }
    if (leftEntry.Primary != rightEntry.Primary) {
      if (!StandsAlone(collation, left, leftLength, index) || !StandsAlone(collation, right, rightLength, index)) {
        return kFallBack;
      }
      return leftEntry.Primary < rightEntry.Primary ? kCompareLess : kCompareGreater;
    }
    if (tertiary == 0) {
      tertiary = ignoreCase ? static_cast<int>(leftEntry.Fold) - static_cast<int>(rightEntry.Fold)
                            : leftEntry.Full - rightEntry.Full;
    }
  }
  if (leftLength != rightLength) {
    // All primaries equal so far: the longer text is greater when its next character
    // carries a primary weight of its own.
    const bool leftLonger = leftLength > rightLength;
    const Char* longer = leftLonger ? left : right;
    const size_t longerLength = leftLonger ? leftLength : rightLength;
    const uint32_t extra = Unit(longer[shorter]);
    if (extra >= 128 || table[extra].Primary == 0 || !StandsAlone(collation, longer, longerLength, shorter)) {
      return kFallBack;
    }
    return leftLonger ? kCompareGreater : kCompareLess;
  }
  if (tertiary != 0) {
    return Sign(tertiary);
  }
  if (ignoreCase || collation.FullRanksUnique) {
    return kCompareEqual;
  }
  for (size_t index = 0; index < shorter; ++index) {
    if (left[index] != right[index]) {
      return Unit(left[index]) < Unit(right[index]) ? kCompareLess : kCompareGreater;
    }
  }
  return kCompareEqual;
}

int CollatorCompare(const CollationData& collation, const char16_t* left, int32_t leftLength, const char16_t* right,
                    int32_t rightLength, bool ignoreCase) {
  const UCollator* collator = ignoreCase ? collation.CaseInsensitive.get() : collation.CaseSensitive.get();
  const UCollationResult result = ucol_strcoll(collator, left, leftLength, right, rightLength);
  if (result != UCOL_EQUAL) {
    return result == UCOL_LESS ? kCompareLess : kCompareGreater;
  }
  if (ignoreCase) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t folded = u_strCaseCompare(left, leftLength, right, rightLength,
                                            collation.FoldOptions | U_COMPARE_CODE_POINT_ORDER, &error);
    return U_FAILURE(error) ? 0 : Sign(folded);
  }
  return Sign(u_strCompare(left, leftLength, right, rightLength, true));
}

// Resolves a CompareString length: -1 means "up to the zero", an explicit length is a
// maximum (a zero inside it still ends the text). False for invalid arguments.
template <typename Char>
bool TextLength(const Char* text, int32_t length, size_t& resolved) {
  if (length < -1 || (text == nullptr && length != 0)) {
    return false;
  }
  if (text == nullptr) {
    resolved = 0;
    return true;
  }
  if constexpr (sizeof(Char) == 1) {
    if (length < 0) {
      resolved = std::strlen(text);
    } else {
      const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
      resolved = zero != nullptr ? static_cast<size_t>(static_cast<const Char*>(zero) - text) : static_cast<size_t>(length);
    }
  } else {
    const size_t limit = length < 0 ? std::numeric_limits<size_t>::max() : static_cast<size_t>(length);
    size_t count = 0;
    while (count < limit && text[count] != 0) {
      ++count;
    }
    resolved = count;
  }
  return true;
}

int CollatorCompareAnsi(const LocaleSettings& settings, const char* left, size_t leftLength, const char* right,
                        size_t rightLength, bool ignoreCase) {
  WideBuffer leftWide;
  WideBuffer rightWide;
  leftWide.Assign(*settings.Page, left, leftLength);
  rightWide.Assign(*settings.Page, right, rightLength);
  return CollatorCompare(settings.Locale->Collation, leftWide.Data(), leftWide.Size(), rightWide.Data(),
                         rightWide.Size(), ignoreCase);
}

enum class Route { FastPathFirst, CollatorOnly };

// The entry points: lengths resolved, the fast path tried where allowed, the collator for
// the rest (through the code page for ANSI texts).
template <typename Char>
int CompareTexts(Route route, const Char* left, int32_t leftLength, const Char* right, int32_t rightLength,
                 bool ignoreCase) {
  size_t leftSize = 0;
  size_t rightSize = 0;
  if (!TextLength(left, leftLength, leftSize) || !TextLength(right, rightLength, rightSize)) {
    return 0;
  }
  const LocaleSettings& settings = Current();
  const CollationData& collation = settings.Locale->Collation;
  if (route == Route::FastPathFirst && collation.FastPath) {
    const int result = FastCompare(collation, left, leftSize, right, rightSize, ignoreCase);
    if (result != kFallBack) {
      return result;
    }
  }
  if constexpr (sizeof(Char) == 1) {
    return CollatorCompareAnsi(settings, left, leftSize, right, rightSize, ignoreCase);
  } else {
    return CollatorCompare(collation, left, static_cast<int32_t>(leftSize), right, static_cast<int32_t>(rightSize),
                           ignoreCase);
  }
}

}  // namespace

void BuildCollation(const std::string& localeName, CollationData& collation) {
  collation.CaseSensitive = OpenCollator(localeName, UCOL_TERTIARY);
  collation.CaseInsensitive = OpenCollator(localeName, UCOL_SECONDARY);
  collation.FoldOptions = IsTurkic(localeName) ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
  BuildFastPath(localeName, collation);
}

}  // namespace platform::locale_internal

namespace platform {

using namespace locale_internal;

int CompareAnsi(const char* left, int32_t leftLength, const char* right, int32_t rightLength, bool ignoreCase) {
  return CompareTexts(Route::FastPathFirst, left, leftLength, right, rightLength, ignoreCase);
}

int CompareAnsiByCollator(const char* left, int32_t leftLength, const char* right, int32_t rightLength,
                          bool ignoreCase) {
  return CompareTexts(Route::CollatorOnly, left, leftLength, right, rightLength, ignoreCase);
}

int CompareWide(const char16_t* left, int32_t leftLength, const char16_t* right, int32_t rightLength,
                bool ignoreCase) {
  return CompareTexts(Route::FastPathFirst, left, leftLength, right, rightLength, ignoreCase);
}

bool CollationFastPathActive() { return Current().Locale->Collation.FastPath; }

}  // namespace platform
