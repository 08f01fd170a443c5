// Exact conversion between long double and the stored 80-bit layout, built from the
// significand and exponent with ldexp/frexp so that it does not depend on how the host
// lays out long double in memory.
#include "engine/types/ABSExtended.h"

#include <cmath>
#include <limits>

#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr int kBias = 16383;

}  // namespace

long double LoadExtended(const void* p) {
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  const uint64_t significand = le::LoadU64(bytes);
  const uint16_t signExponent = le::LoadU16(bytes + 8);
  const bool negative = (signExponent & 0x8000) != 0;
  const int exponent = signExponent & 0x7FFF;
  long double value;
  if (exponent == 0x7FFF) {
    // The integer bit is ignored here, as the FPU's "pseudo" encodings are not produced
    // by the engine; a zero fraction is infinity, anything else not a number.
    value = (significand << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                    : std::numeric_limits<long double>::quiet_NaN();
  } else {
    // Denormals use the exponent of the smallest normal.
    const int unbiased = (exponent == 0 ? 1 : exponent) - kBias;
    value = std::ldexp(static_cast<long double>(significand), unbiased - 63);
  }
  return negative ? -value : value;
}

void StoreExtended(void* p, long double value) {
  uint8_t* bytes = static_cast<uint8_t*>(p);
  uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  uint64_t significand = 0;
  int exponent = 0;
  if (std::isnan(value)) {
    significand = 0xC000000000000000ull;
    exponent = 0x7FFF;
  } else if (std::isinf(value)) {
    significand = 0x8000000000000000ull;
    exponent = 0x7FFF;
  } else if (value != 0) {
    int e = 0;
    const long double fraction = std::frexp(std::fabs(value), &e);  // [0.5, 1) * 2^e
    exponent = e - 1 + kBias;
    if (exponent >= 0x7FFF) {
      // Only reachable where long double is wider than the stored format.
      significand = 0x8000000000000000ull;
      exponent = 0x7FFF;
    } else if (exponent <= 0) {
      significand = static_cast<uint64_t>(std::ldexp(std::fabs(value), kBias - 1 + 63));
      exponent = 0;
    } else {
      significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    }
  }
  le::StoreU64(bytes, significand);
  le::StoreU16(bytes + 8, uint16_t(sign | exponent));
}
