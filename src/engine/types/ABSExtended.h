// The x87 80-bit extended real of EXTENDED values, stored as 10 little-endian bytes: the
// 64-bit significand (with its explicit integer bit) followed by the 16-bit sign and
// biased exponent. The engine computes with long double; these two functions are the only
// place that knows the stored layout, so the layout stays the same on a host whose long
// double is not the x87 format.
#pragma once

#include <cstdint>

inline constexpr int32_t kABSExtendedSize = 10;

long double LoadExtended(const void* p);
void StoreExtended(void* p, long double value);
