// Buffer compression: round trips for every coder at every mode on text-like and on
// random data, the refusals (algorithm 0, unknown coders, empty input, bad modes), and
// that damaged or oversized streams fail instead of decoding.
#include "engine/codec/ABSCompression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<uint8_t> TextLike(size_t n) {
  static const char* const kWords[] = {"sender", "recipient", "whitelist", "@example.org", " ", "mail",
                                       "2024-05-17", "\r\n", "trusted", "filter"};
  std::mt19937 rng(7);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const char* w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

std::vector<uint8_t> Random(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

enum class Data { Text, Random };

class ABSCompressionRoundTrip : public ::testing::TestWithParam<std::tuple<uint8_t, uint8_t, Data>> {};

TEST_P(ABSCompressionRoundTrip, DecodesToTheInput) {
  auto [algorithm, mode, kind] = GetParam();
  std::vector<uint8_t> input = kind == Data::Text ? TextLike(200000) : Random(50000);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(CompressBuffer(algorithm, mode, input.data(), int64_t(input.size()), packed));
  ASSERT_FALSE(packed.empty());
  if (kind == Data::Text) {
    EXPECT_LT(packed.size(), input.size() / 3);
  }

  std::vector<uint8_t> output;
  int64_t size = int64_t(input.size());
  ASSERT_TRUE(DecompressBuffer(algorithm, packed.data(), int64_t(packed.size()), size, output));
  EXPECT_EQ(size, int64_t(input.size()));
  EXPECT_TRUE(output == input);

  // The expectation is a bound, not an exact size: more room is fine, less is not.
  // PPMd data has no size of its own, so there the expectation is the size.
  size = int64_t(input.size()) + 1000;
  if (algorithm == kABSCompressionPpmd) {
    EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), int64_t(packed.size()), size, output));
  } else {
    ASSERT_TRUE(DecompressBuffer(algorithm, packed.data(), int64_t(packed.size()), size, output));
    EXPECT_EQ(size, int64_t(input.size()));
  }
  size = int64_t(input.size()) - 1;
  EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), int64_t(packed.size()), size, output));
  EXPECT_TRUE(output.empty());
}

INSTANTIATE_TEST_SUITE_P(AllModes, ABSCompressionRoundTrip,
                         ::testing::Combine(::testing::Values(kABSCompressionZlib, kABSCompressionBzip2,
                                                              kABSCompressionPpmd),
                                            ::testing::Range(uint8_t(1), uint8_t(10)),
                                            ::testing::Values(Data::Text, Data::Random)));

TEST(ABSCompression, SingleByteAndTinyInputs) {
  for (uint8_t algorithm : {kABSCompressionZlib, kABSCompressionBzip2, kABSCompressionPpmd}) {
    for (size_t n : {1u, 2u, 255u, 256u, 257u}) {
      std::vector<uint8_t> input = Random(n, uint32_t(n));
      std::vector<uint8_t> packed, output;
      ASSERT_TRUE(CompressBuffer(algorithm, 9, input.data(), int64_t(n), packed)) << int(algorithm) << " " << n;
      int64_t size = int64_t(n);
      ASSERT_TRUE(DecompressBuffer(algorithm, packed.data(), int64_t(packed.size()), size, output));
      EXPECT_TRUE(output == input) << int(algorithm) << " " << n;
    }
  }
}

TEST(ABSCompression, RefusesWhatItCannotCompress) {
  std::vector<uint8_t> input = TextLike(1000);
  std::vector<uint8_t> packed{1, 2, 3};
  struct Case {
    uint8_t algorithm, mode;
    int64_t size;
  };
  const Case cases[] = {
      {kABSCompressionNone, 1, 1000},  // nothing to run
      {4, 1, 1000},                    // unknown
      {255, 1, 1000},
      {kABSCompressionZlib, 1, 0},  // empty input
      {kABSCompressionBzip2, 1, 0},
      {kABSCompressionPpmd, 1, 0},
      {kABSCompressionZlib, 10, 1000},  // no such level
      {kABSCompressionBzip2, 0, 1000},  // no such block size
      {kABSCompressionBzip2, 10, 1000},
      {kABSCompressionPpmd, 0, 1000},  // no such mode
      {kABSCompressionPpmd, 10, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CompressBuffer(c.algorithm, c.mode, input.data(), c.size, packed))
        << int(c.algorithm) << "/" << int(c.mode) << "/" << c.size;
    EXPECT_TRUE(packed.empty());
  }
}

TEST(ABSCompression, DamagedStreamsFail) {
  std::vector<uint8_t> input = TextLike(100000);
  for (uint8_t algorithm : {kABSCompressionZlib, kABSCompressionBzip2, kABSCompressionPpmd}) {
    std::vector<uint8_t> packed, output;
    ASSERT_TRUE(CompressBuffer(algorithm, 6, input.data(), int64_t(input.size()), packed));
    const int64_t n = int64_t(packed.size());
    int64_t size = 0;

    // Cut anywhere: the decoder runs out of input and must say so, not wait for more.
    for (int64_t cut : {int64_t(1), n / 3, n - 1}) {
      size = int64_t(input.size());
      EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), cut, size, output)) << int(algorithm) << " " << cut;
      EXPECT_EQ(size, 0);
    }
    // A flipped bit in the middle is caught by the format's own check (for PPMd: the
    // end marker no longer comes right after the expected size).
    std::vector<uint8_t> flipped = packed;
    flipped[flipped.size() / 2] ^= 0x10;
    size = int64_t(input.size());
    EXPECT_FALSE(DecompressBuffer(algorithm, flipped.data(), n, size, output)) << int(algorithm);

    std::vector<uint8_t> garbage = Random(4096, 99);
    size = 1 << 20;
    EXPECT_FALSE(DecompressBuffer(algorithm, garbage.data(), int64_t(garbage.size()), size, output));

    size = -1;
    EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), n, size, output));
  }
  std::vector<uint8_t> output;
  int64_t size = 10;
  const uint8_t some[] = {1, 2, 3};
  EXPECT_FALSE(DecompressBuffer(kABSCompressionNone, some, 3, size, output));
  size = 10;
  EXPECT_FALSE(DecompressBuffer(kABSCompressionPpmd, some, 3, size, output));  // shorter than its header
  size = 10;
  EXPECT_FALSE(DecompressBuffer(kABSCompressionZlib, some, 0, size, output));
}

// A small stream that expands enormously (a "bomb") stops at the caller's bound.
TEST(ABSCompression, HighlyExpandingStreamStopsAtTheBound) {
  std::vector<uint8_t> zeros(8 << 20, 0);
  for (uint8_t algorithm : {kABSCompressionZlib, kABSCompressionBzip2, kABSCompressionPpmd}) {
    std::vector<uint8_t> packed, output;
    ASSERT_TRUE(CompressBuffer(algorithm, 9, zeros.data(), int64_t(zeros.size()), packed));
    ASSERT_LT(packed.size(), 20000u);
    int64_t size = 65536;
    EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), int64_t(packed.size()), size, output));
    size = int64_t(zeros.size());
    ASSERT_TRUE(DecompressBuffer(algorithm, packed.data(), int64_t(packed.size()), size, output));
    EXPECT_TRUE(output == zeros);
  }
}

TEST(ABSCompression, DefaultBlobBlockSizeByMode) {
  const int32_t expected[] = {102400, 524288, 524288, 524288, 1048576, 1048576, 1048576, 1572864, 1572864, 1572864};
  for (uint8_t mode = 0; mode <= 9; ++mode) EXPECT_EQ(ABSDefaultBlobBlockSize(mode), expected[mode]) << int(mode);
}

}  // namespace
