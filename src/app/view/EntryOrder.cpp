// Row comparison. It runs O(n log n) times per sort, so it neither allocates nor folds
// case through the locale: the list's order is a plain byte order with ASCII letters
// folded, independent of the user's collation.
#include "app/view/EntryOrder.h"

#include <algorithm>

namespace {

int32_t FoldAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

int32_t CompareTimes(double a, double b) { return a > b ? 1 : (a < b ? -1 : 0); }

}  // namespace

int32_t CompareAsciiText(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int32_t difference =
        FoldAscii(static_cast<unsigned char>(a[i])) - FoldAscii(static_cast<unsigned char>(b[i]));
    if (difference != 0) return difference;
  }
  return static_cast<int32_t>(a.size()) - static_cast<int32_t>(b.size());
}

int32_t CompareEntries(const TDozoEntry& e1, const TDozoEntry& e2, int32_t column) {
  int32_t result = 0;
  switch (column) {
    case 0: result = CompareAsciiText(e1.Sender, e2.Sender); break;
    case 1: result = CompareAsciiText(e1.Recipient, e2.Recipient); break;
    case 2: result = CompareTimes(e1.LastHit, e2.LastHit); break;
    default: break;
  }
  if (result == 0) result = CompareAsciiText(e1.Sender, e2.Sender);
  if (result == 0) result = CompareAsciiText(e1.Recipient, e2.Recipient);
  if (result == 0) result = CompareTimes(e1.LastHit, e2.LastHit);
  return result;
}
