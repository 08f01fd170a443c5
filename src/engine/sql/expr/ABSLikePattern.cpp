// The general LIKE matcher, and preparing a pattern for the byte search. See the header
// for when the byte search gives the general matcher's answers.
#include "engine/sql/expr/ABSLikePattern.h"

#include <cstdint>

#include "platform/Locale.h"

namespace {

// Character equality under the collation. Identical characters are always equal; two
// distinct printable ASCII characters are equal only as the two cases of a letter when
// case is ignored, whenever the collation keeps the ASCII fast path (the platform checks
// that condition when it loads the locale); anything else asks the collation.
template <class TChar>
bool CollationEqual(TChar a, TChar b, bool ignoreCase, bool asciiFast) {
  if (a == b) return true;
  const auto ua = static_cast<uint32_t>(a);
  const auto ub = static_cast<uint32_t>(b);
  if (asciiFast && ua >= 0x20 && ua < 0x7F && ub >= 0x20 && ub < 0x7F) {
    if (!ignoreCase) return false;
    const uint32_t la = (ua >= 'A' && ua <= 'Z') ? ua + 32 : ua;
    const uint32_t lb = (ub >= 'A' && ub <= 'Z') ? ub + 32 : ub;
    return la == lb && la >= 'a' && la <= 'z';
  }
  if constexpr (sizeof(TChar) == 1) {
    const char ca = static_cast<char>(a);
    const char cb = static_cast<char>(b);
    return platform::CompareAnsi(&ca, 1, &cb, 1, ignoreCase) == platform::kCompareEqual;
  } else {
    const char16_t ca = static_cast<char16_t>(a);
    const char16_t cb = static_cast<char16_t>(b);
    return platform::CompareWide(&ca, 1, &cb, 1, ignoreCase) == platform::kCompareEqual;
  }
}

// The matcher: "%" any run, "_" one character. The language's rule that a remaining
// empty value matches only an empty or a lone "%" pattern differs from the usual wildcard
// rule in one place only: a trailing run of two or more "%" needs at least one character.
// Such a run is therefore read as "_%", and the usual backtracking matcher (which
// remembers only the last "%", so it is never exponential) gives the same answers as
// trying every split of every "%".
template <class TChar>
bool LikeMatch(std::basic_string_view<TChar> text, std::basic_string_view<TChar> pattern, bool ignoreCase) {
  const bool asciiFast = platform::CollationFastPathActive();
  const size_t patternSize = pattern.size();
  size_t run = 0;
  while (run < patternSize && pattern[patternSize - 1 - run] == TChar('%')) ++run;
  const size_t runStart = patternSize - run;
  const bool rewriteRun = run >= 2;
  const size_t m = rewriteRun ? runStart + 2 : patternSize;
  auto at = [&](size_t i) -> TChar {
    if (rewriteRun && i >= runStart) return i == runStart ? TChar('_') : TChar('%');
    return pattern[i];
  };
  const size_t n = text.size();
  size_t t = 0;
  size_t p = 0;
  size_t star = SIZE_MAX;
  size_t mark = 0;
  while (t < n) {
    if (p < m) {
      const TChar c = at(p);
      if (c == TChar('%')) {
        star = p++;
        mark = t;
        continue;
      }
      if (c == TChar('_') || CollationEqual(text[t], c, ignoreCase, asciiFast)) {
        ++t;
        ++p;
        continue;
      }
    }
    if (star == SIZE_MAX) return false;
    p = star + 1;
    t = ++mark;
  }
  while (p < m && at(p) == TChar('%')) ++p;
  return p == m;
}



// A pattern the byte search answers exactly as the general matcher does.
bool ByteSearchable(std::string_view pattern, bool caseInsensitive) {
  if (caseInsensitive || !platform::CollationFastPathActive()) return false;
  for (const char c : pattern) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '_') return false;
  }
  // A trailing run of two or more "%" needs at least one character, which the pieces
  // cannot say; such patterns are rare enough to leave to the general matcher.
  const size_t size = pattern.size();
  return !(size >= 2 && pattern[size - 1] == '%' && pattern[size - 2] == '%');
}

// The leftmost place of `piece` in `text` from `from` on, or npos.
size_t Find(std::string_view text, size_t from, std::string_view piece) {
  // Addresses are short: finding the first byte and comparing the rest beats the set-up
  // of a general substring search.
  return from > text.size() ? std::string_view::npos : text.find(piece, from);
}

}  // namespace

void TABSLikePattern::Prepare(std::string_view pattern, bool caseInsensitive) {
  if (FPrepared && caseInsensitive == FCaseInsensitive && pattern == FPattern) return;
  FPattern.assign(pattern);
  FCaseInsensitive = caseInsensitive;
  FPrepared = true;
  FPieces.clear();
  FByteSearch = ByteSearchable(FPattern, caseInsensitive);
  if (!FByteSearch) return;
  const std::string_view text(FPattern);
  FHasPercent = text.find('%') != std::string_view::npos;
  FAnchoredStart = !text.empty() && text.front() != '%';
  FAnchoredEnd = !text.empty() && text.back() != '%';
  size_t start = 0;
  while (start <= text.size()) {
    const size_t percent = text.find('%', start);
    const size_t end = percent == std::string_view::npos ? text.size() : percent;
    if (end > start) FPieces.push_back({start, end - start});
    if (percent == std::string_view::npos) break;
    start = percent + 1;
  }
}

bool TABSLikePattern::Match(std::string_view text) const {
  if (!FByteSearch) return ABSLikeMatch(text, FPattern, FCaseInsensitive);
  if (!FHasPercent) return text == FPattern;
  size_t first = 0;
  size_t last = FPieces.size();
  size_t from = 0;
  size_t end = text.size();
  if (FAnchoredStart) {
    const std::string_view head = Piece(first++);
    if (text.substr(0, head.size()) != head) return false;
    from = head.size();
  }
  if (FAnchoredEnd) {
    const std::string_view tail = Piece(--last);
    if (tail.size() > end - from || text.substr(end - tail.size()) != tail) return false;
    end -= tail.size();
  }
  const std::string_view middle = text.substr(0, end);
  for (size_t i = first; i < last; ++i) {
    const std::string_view piece = Piece(i);
    const size_t at = Find(middle, from, piece);
    if (at == std::string_view::npos) return false;
    from = at + piece.size();
  }
  return true;
}

bool TABSLikePattern::RejectsStart(std::string_view start, bool whole) const {
  if (whole) return !Match(start);
  // Before its first "%" the matcher has nothing to fall back on: the first character
  // that differs (or a text too short for the pattern) fails the match.
  const bool asciiFast = platform::CollationFastPathActive();
  size_t i = 0;
  for (; i < FPattern.size() && FPattern[i] != '%'; ++i) {
    if (i == start.size()) return false;
    if (FPattern[i] != '_' && !CollationEqual(start[i], FPattern[i], FCaseInsensitive, asciiFast)) return true;
  }
  // A pattern without "%" matches only texts of its own length.
  return i == FPattern.size() && start.size() > i;
}

bool ABSLikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  return LikeMatch<char>(text, pattern, caseInsensitive);
}

bool ABSLikeMatch(std::u16string_view text, std::u16string_view pattern, bool caseInsensitive) {
  return LikeMatch<char16_t>(text, pattern, caseInsensitive);
}
