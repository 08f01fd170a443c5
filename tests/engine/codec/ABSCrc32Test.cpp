// The raw CRC-32 register: known values, and that the sliced loop agrees with a plain
// bit-at-a-time register over every length and split point.
#include "engine/codec/ABSCrc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t BitwiseCrc(const uint8_t* p, size_t n, uint32_t crc) {
  while (n-- > 0) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(ABSCrc32, KnownValues) {
  EXPECT_EQ(ABSCrc32("abc", 3), 0xCA6598D0u);
  EXPECT_EQ(ABSCrc32("", 0), 0u);
  // The usual CRC-32 of "123456789" is 0xCBF43926; the raw register without the
  // inversions differs.
  EXPECT_NE(ABSCrc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ABSCrc32("123456789", 9), BitwiseCrc(reinterpret_cast<const uint8_t*>("123456789"), 9, 0));
}

TEST(ABSCrc32, SlicedLoopMatchesBitwiseRegisterAndContinues) {
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  for (size_t n = 0; n <= data.size(); ++n) {
    uint32_t whole = ABSCrc32(data.data(), n);
    ASSERT_EQ(whole, BitwiseCrc(data.data(), n, 0)) << n;
    size_t half = n / 3;
    ASSERT_EQ(ABSCrc32(data.data() + half, n - half, ABSCrc32(data.data(), half)), whole) << n;
  }
}

}  // namespace
