// The comparison by common type. The same-type path reads both values in place and calls
// the collation with explicit lengths; nothing on it allocates.
#include "engine/types/ABSCompare.h"

#include <cstring>
#include <string>

#include "engine/types/ABSConverts.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSExtended.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/Locale.h"

namespace {

constexpr char kUnicodeNotSupported[] =
    "Unicode is not supported by this version of Windows. Please download the Microsoft Layer for Unicode "
    "and put its library \"unicows.dll\" into the application's folder";

// Only operator< is used, so a pair where neither side is less (a NaN on either side included)
// reports cmpEqual.
template <class T>
TABSCompareResult Order(T left, T right) {
  if (left < right) return cmpLess;
  if (right < left) return cmpGreater;
  return cmpEqual;
}

// Characters of a text: up to its terminator, its size and the requested count, whichever
// comes first.
// -1 (measured by the collation itself) when neither limits the text. A count below -1 is
// passed on for the collation to refuse.
int32_t AnsiLength(const uint8_t* p, int32_t size, int32_t length) {
  // A count below -1 is passed on untouched; with no size and length -1 nothing bounds the text,
  // so -1 lets the collation measure it. Example: size 10, length 4, text "abcdefg" gives 4; size
  // 5, length -1, text "ab" gives 2.
  if (length < -1 || (size < 0 && length < 0)) return length;
  size_t limit = size >= 0 ? size_t(size) : SIZE_MAX;
  if (length >= 0 && size_t(length) < limit) limit = size_t(length);
  return int32_t(strnlen(reinterpret_cast<const char*>(p), limit));
}

// Unlike AnsiLength this always scans to the terminator when nothing else limits it, so it returns
// -1 or less only for a count below -1. The size is in bytes: size 7 allows 3 characters.
int32_t WideLength(const uint8_t* p, int32_t size, int32_t length) {
  if (length < -1) return length;
  int32_t limit = size >= 0 ? size / 2 : INT32_MAX;
  if (length >= 0 && length < limit) limit = length;
  int32_t n = 0;
  while (n < limit && le::LoadU16(p + 2 * n) != 0) ++n;
  return n;
}

// Maps the platform collation's three codes to compare results; any other code throws 30045
// carrying that code.
TABSCompareResult CollationResult(int result) {
  switch (result) {
    case platform::kCompareLess: return cmpLess;
    case platform::kCompareEqual: return cmpEqual;
    case platform::kCompareGreater: return cmpGreater;
    default: throw EABSException(30045, "Unknown return code: %d", {int32_t(result)});
  }
}

TABSCompareResult CompareAnsiText(const uint8_t* l, int32_t lSize, const uint8_t* r, int32_t rSize,
                                  bool caseInsensitive, int32_t length) {
  // Both sides get the same character cap, but each may still end sooner at its own terminator or
  // size.
  const int32_t lLength = AnsiLength(l, lSize, length);
  const int32_t rLength = AnsiLength(r, rSize, length);
  return CollationResult(platform::CompareAnsi(reinterpret_cast<const char*>(l), lLength,
                                               reinterpret_cast<const char*>(r), rLength, caseInsensitive));
}

// UTF-16 text in a record buffer may sit at an odd address; such text is compared from
// an aligned copy.
class TAlignedWide {
 public:
  TAlignedWide(const uint8_t* p, int32_t length) {
    // Aligned text, and text whose length is left to the collation, is used in place; only an odd
    // address with a known length is copied.
    if (reinterpret_cast<uintptr_t>(p) % alignof(char16_t) == 0 || length < 0) {
      FText = reinterpret_cast<const char16_t*>(p);
      return;
    }
    char16_t* target = FLocal;
    // Up to 128 characters fit in FLocal without allocating; a length of 200 resizes FHeap to 200
    // characters instead.
    if (length > int32_t(std::size(FLocal))) {
      FHeap.resize(size_t(length));
      target = FHeap.data();
    }
    // Exactly length characters are copied and no terminator, which is why the collation is always
    // given explicit lengths.
    std::memcpy(target, p, size_t(length) * 2);
    FText = target;
  }
  const char16_t* Text() const { return FText; }

 private:
  const char16_t* FText = nullptr;
  char16_t FLocal[128];
  std::u16string FHeap;
};

TABSCompareResult CompareWideText(const uint8_t* l, int32_t lSize, const uint8_t* r, int32_t rSize,
                                  bool caseInsensitive, int32_t length) {
  const int32_t lLength = WideLength(l, lSize, length);
  const int32_t rLength = WideLength(r, rSize, length);
  // left and right must stay alive through the CompareWide call, since Text may point into their
  // own buffers.
  TAlignedWide left(l, lLength);
  TAlignedWide right(r, rLength);
  int result = platform::CompareWide(left.Text(), lLength, right.Text(), rLength, caseInsensitive);
  switch (result) {
    case platform::kCompareLess: return cmpLess;
    case platform::kCompareEqual: return cmpEqual;
    case platform::kCompareGreater: return cmpGreater;
    // Any code other than the three known results throws 30046 with the fixed message above.
    default: throw EABSException(30046, kUnicodeNotSupported);
  }
}

// Each value is read in place by its type through little-endian loads; the three ANSI text types
// and the three wide text types go through the collation, every other type through Order.
[[gnu::always_inline]] inline TABSCompareResult CompareSameType(const uint8_t* l, int32_t lSize, const uint8_t* r,
                                                                int32_t rSize, TABSBaseFieldType type,
                                                                bool caseInsensitive, int32_t length) {
  switch (type) {
    case bftChar:
    case bftString:
    case bftMemo:
      return CompareAnsiText(l, lSize, r, rSize, caseInsensitive, length);
    case bftWideChar:
    case bftWideString:
    case bftWideMemo:
      return CompareWideText(l, lSize, r, rSize, caseInsensitive, length);
    case bftShortInt: return Order(le::LoadI8(l), le::LoadI8(r));
    case bftSmallInt: return Order(le::LoadI16(l), le::LoadI16(r));
    case bftInteger:
    case bftDate:
    case bftTime:
      return Order(le::LoadI32(l), le::LoadI32(r));
    case bftLargeInt: return Order(le::LoadI64(l), le::LoadI64(r));
    case bftByte: return Order(le::LoadU8(l), le::LoadU8(r));
    case bftWord: return Order(le::LoadU16(l), le::LoadU16(r));
    case bftCardinal: return Order(le::LoadU32(l), le::LoadU32(r));
    case bftSingle: return Order(le::LoadF32(l), le::LoadF32(r));
    case bftFloat:
    case bftCurrency:
      return Order(le::LoadF64(l), le::LoadF64(r));
    case bftExtended: return Order(LoadExtended(l), LoadExtended(r));
    case bftDateTime: {
      // A DATETIME holds its day number in the first 4 bytes and its time in the next 4; the time
      // decides only when the days tie. Example: days 10 and 10, times 500 and 300 give
      // cmpGreater.
      TABSCompareResult days = Order(le::LoadI32(l), le::LoadI32(r));
      return days != cmpEqual ? days : Order(le::LoadI32(l + 4), le::LoadI32(r + 4));
    }
    // Any nonzero stored value counts as true, so -1 and 1 compare equal, and false orders before
    // true.
    case bftLogical: return Order(le::LoadI16(l) != 0, le::LoadI16(r) != 0);
    default: throw EABSException(30047, "Unknown DataType: '%s'", {BaseTypeName(type)});
  }
}

// Differing types: both sides converted into their common type, out of line so that the
// same-type path carries none of it.
[[gnu::noinline]] TABSCompareResult CompareConverted(const uint8_t* l, int32_t leftSize, const uint8_t* r,
                                                     int32_t rightSize, TABSBaseFieldType leftType,
                                                     TABSBaseFieldType rightType, bool caseInsensitive,
                                                     int32_t length) {
  const TABSBaseFieldType common = ResultType(leftType, rightType, true);
  // bftUnknown from ResultType means the two types have no common type.
  if (common == bftUnknown) {
    throw EABSException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                        {BaseTypeName(leftType), BaseTypeName(rightType)});
  }
  // The data check follows the type check, so incompatible types report 30044 even when a side has
  // no data.
  if (!l || !r) throw EABSException(30140, "Value is Null");
  TABSConvertedValue leftConverted;
  TABSConvertedValue rightConverted;
  // Only a side whose type differs from the common one is converted. Its pointer and size then
  // refer to leftConverted or rightConverted, which live until the comparison below returns.
  // Example: STRING against DATE has common type DATE, so the text is parsed into a day number and
  // the date is read in place.
  if (leftType != common) {
    ConvertValueInto(l, leftSize, leftType, common, leftConverted);
    l = leftConverted.Data();
    leftSize = leftConverted.DataSize;
  }
  if (rightType != common) {
    ConvertValueInto(r, rightSize, rightType, common, rightConverted);
    r = rightConverted.Data();
    rightSize = rightConverted.DataSize;
  }
  return CompareSameType(l, leftSize, r, rightSize, common, caseInsensitive, length);
}

// Both public forms in one body, so the same-type path is one call deep.
[[gnu::always_inline]] inline TABSCompareResult Compare(const void* left, int32_t leftSize, const void* right,
                                                        int32_t rightSize, TABSBaseFieldType leftType,
                                                        TABSBaseFieldType rightType, bool caseInsensitive,
                                                        int32_t length, bool leftIsNull, bool rightIsNull) {
  // The NULL flags are looked at before the pointers, so a NULL side may come with a null pointer;
  // the result tells which side was NULL.
  if (leftIsNull || rightIsNull) {
    if (leftIsNull && rightIsNull) return cmpBothNull;
    return leftIsNull ? cmpLeftNull : cmpRightNull;
  }
  const uint8_t* l = static_cast<const uint8_t*>(left);
  const uint8_t* r = static_cast<const uint8_t*>(right);
  if (leftType != rightType) {
    return CompareConverted(l, leftSize, r, rightSize, leftType, rightType, caseInsensitive, length);
  }
  if (!l || !r) throw EABSException(30140, "Value is Null");
  // Two MEMO (or two WIDEMEMO) values compare as their text, which is what converting both
  // into the common text type would give, without the copies.
  return CompareSameType(l, leftSize, r, rightSize, leftType, caseInsensitive, length);
}

}  // namespace

TABSCompareResult CompareSizedValues(const void* left, int32_t leftSize, const void* right, int32_t rightSize,
                                     TABSBaseFieldType leftType, TABSBaseFieldType rightType, int32_t locale,
                                     bool caseInsensitive, int32_t length, bool leftIsNull, bool rightIsNull) {
  return Compare(left, leftSize, right, rightSize, leftType, rightType, caseInsensitive, length, leftIsNull,
                 rightIsNull);
}

TABSCompareResult CompareValues(const void* left, const void* right, TABSBaseFieldType leftType,
                                TABSBaseFieldType rightType, int32_t locale, bool caseInsensitive, int32_t length,
                                bool leftIsNull, bool rightIsNull) {
  // With both sizes -1, a text ends only at its terminator or at length characters.
  return Compare(left, -1, right, -1, leftType, rightType, caseInsensitive, length, leftIsNull, rightIsNull);
}

int32_t CompareKeyValues(const void* left, const void* right, TABSBaseFieldType leftType, TABSBaseFieldType rightType,
                         int32_t locale, bool caseInsensitive, int32_t length, bool leftIsNull, bool rightIsNull) {
  // Example: left NULL and right non-NULL gives cmpLeftNull, which KeyOrder turns into -1.
  return KeyOrder(
      Compare(left, -1, right, -1, leftType, rightType, caseInsensitive, length, leftIsNull, rightIsNull));
}
