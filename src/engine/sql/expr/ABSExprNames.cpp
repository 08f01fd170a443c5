// Name comparison for binding: plain ASCII folding when both names are ASCII (the usual
// case, without allocating), the locale's upper casing otherwise.
#include "engine/sql/expr/ABSExprNames.h"

#include "platform/Locale.h"

bool SameName(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  bool ascii = true;
  for (size_t i = 0; i < left.size() && ascii; ++i) {
    const unsigned char a = static_cast<unsigned char>(left[i]);
    const unsigned char b = static_cast<unsigned char>(right[i]);
    if (a >= 0x80 || b >= 0x80) {
      ascii = false;
      break;
    }
    const unsigned char la = (a >= 'a' && a <= 'z') ? static_cast<unsigned char>(a - 32) : a;
    const unsigned char lb = (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b;
    if (la != lb) return false;
  }
  if (ascii) return true;
  return platform::UpperAnsi(left) == platform::UpperAnsi(right);
}
