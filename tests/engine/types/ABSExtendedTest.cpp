// The stored 80-bit extended layout.
#include "engine/types/ABSExtended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Writes each byte as two uppercase hex digits, kABSExtendedSize bytes in storage order.
std::string Hex(const uint8_t* p) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < kABSExtendedSize; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

TEST(ABSExtended, KnownEncodings) {
  struct Case {
    long double value;
    const char* bytes;  // little-endian: significand, then sign and exponent
  };
  const Case cases[] = {
      {1.0L, "0000000000000080FF3F"},
      {-2.0L, "000000000000008000C0"},
      {0.0L, "00000000000000000000"},
      {-0.0L, "00000000000000000080"},
      {0.1L, "CDCCCCCCCCCCCCCCFB3F"},
      {std::numeric_limits<long double>::infinity(), "0000000000000080FF7F"},
      {std::numeric_limits<long double>::denorm_min(), "01000000000000000000"},
  };
  // Checks both the stored bytes and the round trip. signbit is compared too, because EXPECT_EQ
  // treats -0.0 and 0.0 as equal.
  for (const Case& c : cases) {
    uint8_t bytes[kABSExtendedSize];
    StoreExtended(bytes, c.value);
    EXPECT_EQ(Hex(bytes), c.bytes) << double(c.value);
    long double back = LoadExtended(bytes);
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
  uint8_t nan[kABSExtendedSize];
  StoreExtended(nan, std::numeric_limits<long double>::quiet_NaN());
  // NaN never compares equal to itself, so only its NaN-ness is checked after loading.
  EXPECT_TRUE(std::isnan(LoadExtended(nan)));
}

TEST(ABSExtended, DoublesRoundTripExactly) {
  const double values[] = {1.0 / 3.0, -123456.789, DBL_MAX, -DBL_MIN, std::numeric_limits<double>::denorm_min(),
                           9007199254740993.0, 1e-300, 6.02214076e23};
  // Every listed double, including denormals and the extremes of the double range, must come back
  // unchanged after storing.
  for (double v : values) {
    uint8_t bytes[kABSExtendedSize];
    StoreExtended(bytes, v);
    EXPECT_EQ(double(LoadExtended(bytes)), v);
  }
  // 64-bit integers fit the significand exactly.
  uint8_t bytes[kABSExtendedSize];
  StoreExtended(bytes, (long double)INT64_MAX);
  EXPECT_EQ((int64_t)LoadExtended(bytes), INT64_MAX);
}

TEST(ABSExtended, MatchesTheHostFormatWhereLongDoubleIsX87) {
  // The stored layout can only be compared byte for byte where long double has a 64-bit
  // significand.
  if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "long double is not the x87 format here";
  const long double values[] = {3.14159265358979323846264L, -1e-4940L, 1e4931L, 12345678901234567890.0L};
  for (long double v : values) {
    uint8_t ours[kABSExtendedSize];
    // Sized as the host long double and zeroed, since that type can be larger than the stored
    // layout. Only the first kABSExtendedSize bytes are compared.
    uint8_t host[sizeof(long double)] = {};
    StoreExtended(ours, v);
    std::memcpy(host, &v, sizeof v);
    EXPECT_EQ(std::memcmp(ours, host, kABSExtendedSize), 0) << double(v);
    EXPECT_EQ(LoadExtended(ours), v);
  }
}

}  // namespace
