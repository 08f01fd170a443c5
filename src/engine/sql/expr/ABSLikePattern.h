// A LIKE pattern prepared once for matching many values, as a condition with a constant
// pattern is matched against every row of a scan.
//
// The general matcher compares character by character under the locale's collation. When
// the collation keeps its ASCII fast path, a printable ASCII character collates equal only
// to itself (case-sensitively), so a case-sensitive pattern of printable ASCII characters
// without "_" is the same test as finding its "%"-separated pieces as plain bytes: the
// first piece at the start (unless the pattern starts with "%"), the last at the end
// (unless it ends with "%"), the others in order, each at its leftmost place. Those
// patterns (among them the '%text%' of every whitelist filter) are matched that way;
// every other pattern goes to the general matcher, with the same answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TABSLikePattern {
 public:
  // Prepares `pattern` unless it is already the prepared one.
  void Prepare(std::string_view pattern, bool caseInsensitive);
  bool Match(std::string_view text) const;
  // Whether no text that begins with `start` can match (with `whole`: `start` is the
  // whole text). Without the whole text only the part of the pattern before its first
  // "%" is compared, character by character as Match compares it; true is a certain
  // answer, false may also mean that the start cannot tell. Lets a scan reject a record
  // from the leading bytes of its text that an index key holds.
  bool RejectsStart(std::string_view start, bool whole) const;
  // Whether Match takes the byte search (for tests).
  bool UsesByteSearch() const { return FByteSearch; }

 private:
  std::string FPattern;
  bool FCaseInsensitive = false;
  bool FPrepared = false;
  bool FByteSearch = false;
  bool FHasPercent = false;
  bool FAnchoredStart = false;
  bool FAnchoredEnd = false;
  // The non-empty pieces between the "%" runs, in order, as places in FPattern (offsets
  // rather than views, so that a copied or moved pattern stays sound).
  struct TPiece {
    size_t Offset;
    size_t Size;
  };
  std::string_view Piece(size_t i) const { return std::string_view(FPattern).substr(FPieces[i].Offset, FPieces[i].Size); }
  std::vector<TPiece> FPieces;
};

// The LIKE match of single-byte / UTF-16 text against a pattern: "%" any run of
// characters, "_" exactly one, any other character equal under the locale collation
// (ignoring case when asked). The same answers as trying every split of "%" shortest
// first, in O(text x pattern) time at worst.
bool ABSLikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive);
bool ABSLikeMatch(std::u16string_view text, std::u16string_view pattern, bool caseInsensitive);
