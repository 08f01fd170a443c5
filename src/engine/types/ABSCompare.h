// Comparison of raw values, the order of every index key, record search and filter:
// NULL before every value, text through the platform collation in string-sort mode,
// numbers and dates by value. Values of differing types meet in the common type of the
// promotion table (a text compared with a date is read as a date).
//
// Comparing two values of the same type neither converts nor allocates; only differing
// types go through a conversion.
#pragma once

#include <cstdint>

#include "engine/types/ABSTypes.h"

// The locale argument's value for the user's default locale, the only one the platform
// collation serves.
inline constexpr int32_t kABSLocaleUserDefault = 1024;

enum TABSCompareResult : int32_t {
  cmpEqual = 0,
  cmpLess = 1,
  cmpGreater = 2,
  cmpLeftNull = 3,   // the left side is NULL and the right one is not
  cmpRightNull = 4,  // the right side is NULL and the left one is not
  cmpBothNull = 5,
};

// `length` is the number of characters a text comparison looks at (-1: the whole text);
// each side stops at its terminator in any case. 30044 when the types have no common
// type, 30140 when a non-NULL side has no data, 30045 / 30046 for an unexpected collation
// result, 30047 for a type without an order; conversion failures propagate (30051, 30052).
TABSCompareResult CompareValues(const void* left, const void* right, TABSBaseFieldType leftType,
                                TABSBaseFieldType rightType, int32_t locale, bool caseInsensitive, int32_t length,
                                bool leftIsNull, bool rightIsNull);

// The same for buffers whose sizes are known (DataSize of a variant): texts end at their
// size at the latest, MEMO and WIDEMEMO values are exactly their size. -1 = unknown.
TABSCompareResult CompareSizedValues(const void* left, int32_t leftSize, const void* right, int32_t rightSize,
                                     TABSBaseFieldType leftType, TABSBaseFieldType rightType, int32_t locale,
                                     bool caseInsensitive, int32_t length, bool leftIsNull, bool rightIsNull);

// The key order of a compare result: -1 for less or left NULL, +1 for greater or right
// NULL, 0 for equal or both NULL.
constexpr int32_t KeyOrder(TABSCompareResult result) {
  switch (result) {
    case cmpLess:
    case cmpLeftNull:
      return -1;
    case cmpGreater:
    case cmpRightNull:
      return 1;
    default:
      return 0;
  }
}

// CompareValues as a key order (KeyOrder).
int32_t CompareKeyValues(const void* left, const void* right, TABSBaseFieldType leftType, TABSBaseFieldType rightType,
                         int32_t locale, bool caseInsensitive, int32_t length, bool leftIsNull, bool rightIsNull);
