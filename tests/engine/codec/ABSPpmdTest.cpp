// PPMd buffer coding (algorithm 3): the header word of every mode, the reference streams
// of the published variant G format (data/ppmd-g, each with the input it was made from:
// decoded and encoded byte for byte), round trips of the shapes that stress the model
// (single bytes, long runs, noise, values of one block size and one byte more through a
// compressed BLOB stream), the model restart when its memory runs out, and the
// decoder's refusal of impossible header words, orders and memories and of cut,
// damaged, random and oversized coded data.
#include "engine/codec/ABSPpmd.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CodecTestSupport.h"
#include "engine/codec/ABSCompressedBLOBStream.h"
#include "engine/codec/ABSCompression.h"
#include "engine/codec/ABSCrc32.h"
#include "engine/codec/ABSMemoryStream.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

using codec_test::CodeOf;
using Bytes = std::vector<uint8_t>;

// Lines of a whitelist dump: sender, recipient and a date-time.
Bytes WhitelistLines(size_t n, uint32_t seed = 1) {
  static const char* const kDomains[] = {"example.org", "mail.net", "post.de", "dozo.io", "news.co.uk", "corp.com"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < n) {
    text += "user" + std::to_string(rng() % 700) + "@" + kDomains[rng() % 6] + ",staff" + std::to_string(rng() % 40) +
            "@" + kDomains[rng() % 6] + ",2024-0" + std::to_string(1 + rng() % 9) + "-1" + std::to_string(rng() % 10) +
            " 1" + std::to_string(rng() % 10) + ":3" + std::to_string(rng() % 10) + ":00\r\n";
  }
  return Bytes(text.begin(), text.begin() + std::ptrdiff_t(n));
}

Bytes Noise(size_t n, uint32_t seed = 2) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Long runs of one byte with a few changes of byte in between.
Bytes Runs(size_t n) {
  Bytes out;
  const uint8_t bytes[] = {'a', 0, 0xFF, 'a', ' '};
  for (size_t i = 0; out.size() < n; ++i) out.insert(out.end(), 150000 + i * 7919, bytes[i % std::size(bytes)]);
  out.resize(n);
  return out;
}

// Noise and text in alternating pieces: new contexts all the time, so the model's
// memory fills quickly even at the small modes.
Bytes Varied(size_t n, uint32_t seed = 3) {
  Bytes out;
  for (uint32_t i = 0; out.size() < n; ++i) {
    const Bytes piece = i % 2 ? WhitelistLines(3000, seed + i) : Noise(5000, seed + i);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(n);
  return out;
}

Bytes Compressed(uint8_t mode, const Bytes& input, uint32_t* restarts = nullptr) {
  Bytes packed;
  ABSPpmdCompress(mode, input.data(), input.size(), packed, restarts);
  return packed;
}

Bytes Decompressed(const Bytes& packed, size_t bound, uint32_t* restarts = nullptr) {
  Bytes out;
  ABSPpmdDecompress(packed.data(), packed.size(), bound, out, restarts);
  return out;
}

TEST(ABSPpmd, HeaderWordOfEveryMode) {
  const uint32_t expected[] = {0x6011, 0x6022, 0x6063, 0x60F4, 0x6156, 0x6187, 0x6279, 0x663C, 0x663F};
  const uint8_t one = 'x';
  for (uint8_t mode = 1; mode <= 9; ++mode) {
    Bytes packed;
    ASSERT_TRUE(CompressBuffer(kABSCompressionPpmd, mode, &one, 1, packed)) << int(mode);
    ASSERT_GE(packed.size(), kABSPpmdHeaderSize);
    EXPECT_EQ(le::LoadU32(packed.data()), expected[mode - 1]) << int(mode);
    TABSPpmdParameters fromMode, fromWord;
    ASSERT_TRUE(ABSPpmdModeParameters(mode, fromMode));
    ASSERT_TRUE(ABSPpmdParseHeaderWord(expected[mode - 1], fromWord));
    EXPECT_EQ(fromWord.ModelOrder, fromMode.ModelOrder);
    EXPECT_EQ(fromWord.MemoryMB, fromMode.MemoryMB);
  }
  TABSPpmdParameters p;
  EXPECT_FALSE(ABSPpmdModeParameters(0, p));
  EXPECT_FALSE(ABSPpmdModeParameters(10, p));
}

enum class Shape { OneByte, Runs, Noise, Text };

class ABSPpmdShapes : public ::testing::TestWithParam<std::tuple<uint8_t, Shape>> {};

TEST_P(ABSPpmdShapes, RoundTripThroughTheDispatch) {
  const auto [mode, shape] = GetParam();
  Bytes input;
  switch (shape) {
    case Shape::OneByte: input = {0x80}; break;
    case Shape::Runs: input = Runs(1 << 20); break;
    case Shape::Noise: input = Noise(65536); break;
    case Shape::Text: input = WhitelistLines(100000); break;
  }
  Bytes packed, output;
  ASSERT_TRUE(CompressBuffer(kABSCompressionPpmd, mode, input.data(), int64_t(input.size()), packed));
  // The compressor's first buffer (n + n/20 + 50) holds even incompressible data.
  EXPECT_LE(packed.size(), input.size() + input.size() / 20 + 50);
  if (shape == Shape::Runs) {
    EXPECT_LT(packed.size(), 4096u);
  }
  int64_t size = int64_t(input.size());
  ASSERT_TRUE(DecompressBuffer(kABSCompressionPpmd, packed.data(), int64_t(packed.size()), size, output));
  EXPECT_EQ(size, int64_t(input.size()));
  EXPECT_TRUE(output == input);
}

INSTANTIATE_TEST_SUITE_P(Modes, ABSPpmdShapes,
                         ::testing::Combine(::testing::Values(uint8_t(1), uint8_t(5), uint8_t(9)),
                                            ::testing::Values(Shape::OneByte, Shape::Runs, Shape::Noise,
                                                              Shape::Text)));

// A value of exactly the mode's default block size is one block; one byte more adds a
// second block of one byte. Both are read back through a reopened stream.
class ABSPpmdBlobBlocks : public ::testing::TestWithParam<uint8_t> {};

TEST_P(ABSPpmdBlobBlocks, BlockSizeAndOneMore) {
  const uint8_t mode = GetParam();
  const int32_t block = ABSDefaultBlobBlockSize(mode);
  const Bytes data = WhitelistLines(size_t(block) + 1, mode);
  TABSMemoryStream store;
  TABSCompressedStreamDescriptor d;
  d.CompressionAlgorithm = kABSCompressionPpmd;
  d.CompressionMode = mode;
  TABSCompressedBLOBStream s(store, false, true, d);
  ASSERT_EQ(s.Write(data.data(), block), block);
  EXPECT_EQ(s.BlockCount(), 1);
  EXPECT_LT(s.CompressedSize(), block / 4);
  ASSERT_EQ(s.Write(data.data() + block, 1), 1);
  ASSERT_EQ(s.BlockCount(), 2);
  EXPECT_EQ(s.BlockHeaders()[1].UncompressedSize, 1);

  TABSCompressedBLOBStream r(store, true, false, s.Descriptor());
  Bytes out(data.size());
  ASSERT_EQ(r.Read(out.data(), int64_t(out.size())), int64_t(out.size()));
  EXPECT_TRUE(out == data);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ABSPpmdBlobBlocks, ::testing::Values(uint8_t(1), uint8_t(5), uint8_t(9)));

// Varied data fills mode 1's 2 MB model after some 120 KB: both sides restart the
// model at the same symbols and still agree. With mode 9's 100 MB it never happens.
TEST(ABSPpmd, ModelRestartsWhenItsMemoryRunsOut) {
  const Bytes input = Varied(400000);
  uint32_t encoderRestarts = 0, decoderRestarts = 0;
  const Bytes packed = Compressed(1, input, &encoderRestarts);
  EXPECT_GE(encoderRestarts, 2u);
  EXPECT_TRUE(Decompressed(packed, input.size(), &decoderRestarts) == input);
  EXPECT_EQ(decoderRestarts, encoderRestarts);
  Compressed(9, input, &encoderRestarts);
  EXPECT_EQ(encoderRestarts, 0u);
}

// A 64 KB model runs out every few kilobytes, at every order: whichever allocation
// fails first (a context, a placeholder, a grown symbol list), both sides restart at
// the same symbol.
TEST(ABSPpmd, RestartsAtEveryOrderInASmallModel) {
  const Bytes input = Varied(60000, 5);
  for (int32_t order : {2, 5, 9, 16, 64}) {
    Bytes packed, output;
    uint32_t encoderRestarts = 0, decoderRestarts = 0;
    ABSPpmdEncodeBody(order, 1 << 16, input.data(), input.size(), packed, &encoderRestarts);
    ABSPpmdDecodeBody(order, 1 << 16, packed.data(), packed.size(), input.size(), output, &decoderRestarts);
    EXPECT_GE(encoderRestarts, 3u) << order;
    EXPECT_EQ(decoderRestarts, encoderRestarts) << order;
    EXPECT_TRUE(output == input) << order;
  }
}

// The reference streams: MANIFEST.tsv names each stream with its input, order, memory,
// mode ("-" for coded data without the header word) and the model restarts it takes.
struct ReferenceStream {
  std::string File;
  std::string Input;
  int32_t Order = 0;
  uint32_t Memory = 0;
  int32_t Mode = 0;  // 0: no header word
  uint32_t Restarts = 0;
};

// Beside this source file. The compiler may name it relative to the build folder, which
// is the test program's folder or one of its parents (or the working folder).
std::filesystem::path ReferenceDir() {
  const std::filesystem::path relative = std::filesystem::path(__FILE__).parent_path() / "data" / "ppmd-g";
  if (relative.is_absolute()) return relative;
  std::error_code ec;
  std::vector<std::filesystem::path> bases{std::filesystem::current_path(ec)};
  for (auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path(); !dir.empty();
       dir = dir.parent_path()) {
    bases.push_back(dir);
    if (dir == dir.root_path()) break;
  }
  for (const auto& base : bases) {
    if (std::filesystem::exists(base / relative / "MANIFEST.tsv", ec)) return base / relative;
  }
  return relative;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<ReferenceStream> ReferenceStreams() {
  std::ifstream manifest(ReferenceDir() / "MANIFEST.tsv");
  std::vector<ReferenceStream> streams;
  std::string line;
  std::getline(manifest, line);  // column names
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    ReferenceStream r;
    std::string mode, inputSize, streamSize, sha;
    fields >> r.File >> r.Input >> r.Order >> r.Memory >> mode >> inputSize >> streamSize >> sha >> r.Restarts;
    r.Mode = mode == "-" ? 0 : std::stoi(mode);
    streams.push_back(r);
  }
  return streams;
}

void PrintTo(const ReferenceStream& r, std::ostream* os) { *os << r.File; }

std::string StreamName(const ::testing::TestParamInfo<ReferenceStream>& info) {
  std::string name = info.param.File;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ABSPpmdReference : public ::testing::TestWithParam<ReferenceStream> {};

// Decoding gives the input, encoding gives the stream byte for byte, and both sides
// restart the model as often as the reference coder did: the bare body that runs a
// 1 MB model out of memory nine times only comes out the same when the memory runs
// out at exactly the reference coder's symbols.
TEST_P(ABSPpmdReference, DecodesToItsInputAndEncodesToItself) {
  const ReferenceStream& r = GetParam();
  const Bytes stream = ReadFile(ReferenceDir() / r.File);
  const Bytes input = ReadFile(ReferenceDir() / r.Input);
  ASSERT_FALSE(stream.empty()) << "missing " << (ReferenceDir() / r.File);
  ASSERT_FALSE(input.empty());
  Bytes decoded, encoded;
  uint32_t decoderRestarts = 0, encoderRestarts = 0;
  if (r.Mode == 0) {
    ABSPpmdDecodeBody(r.Order, r.Memory, stream.data(), stream.size(), input.size(), decoded, &decoderRestarts);
    ABSPpmdEncodeBody(r.Order, r.Memory, input.data(), input.size(), encoded, &encoderRestarts);
  } else {
    TABSPpmdParameters p;
    ASSERT_TRUE(ABSPpmdModeParameters(uint8_t(r.Mode), p));
    ASSERT_EQ(p.ModelOrder, r.Order);
    ASSERT_EQ(uint32_t(p.MemoryMB) << 20, r.Memory);
    decoded = Decompressed(stream, input.size(), &decoderRestarts);
    encoded = Compressed(uint8_t(r.Mode), input, &encoderRestarts);
  }
  EXPECT_TRUE(decoded == input);
  EXPECT_EQ(decoderRestarts, r.Restarts);
  EXPECT_EQ(encoded.size(), stream.size());
  EXPECT_TRUE(encoded == stream);
  EXPECT_EQ(encoderRestarts, r.Restarts);
}

INSTANTIATE_TEST_SUITE_P(Streams, ABSPpmdReference, ::testing::ValuesIn(ReferenceStreams()), StreamName);

// Whatever the reference says, the coder must reproduce its own output from the
// reference inputs, also through the restarts of the small explicit model.
TEST(ABSPpmd, ReferenceInputsRoundTrip) {
  const Bytes whitelist = ReadFile(ReferenceDir() / "c-whitelist64k.csv");
  ASSERT_FALSE(whitelist.empty());
  for (uint8_t mode : {uint8_t(1), uint8_t(5), uint8_t(9)}) {
    EXPECT_TRUE(Decompressed(Compressed(mode, whitelist), whitelist.size()) == whitelist) << int(mode);
  }
  const Bytes mixed = ReadFile(ReferenceDir() / "d-mixed300k.txt");
  ASSERT_FALSE(mixed.empty());
  Bytes packed, output;
  uint32_t encoderRestarts = 0, decoderRestarts = 0;
  ABSPpmdEncodeBody(16, 1u << 20, mixed.data(), mixed.size(), packed, &encoderRestarts);
  ABSPpmdDecodeBody(16, 1u << 20, packed.data(), packed.size(), mixed.size(), output, &decoderRestarts);
  EXPECT_GE(encoderRestarts, 3u);
  EXPECT_EQ(decoderRestarts, encoderRestarts);
  EXPECT_TRUE(output == mixed);
}

// Explicit orders and memories outside what the model can run are refused with the
// engine's errors, never run.
TEST(ABSPpmd, RefusesOrdersAndMemoriesTheModelCannotRun) {
  const Bytes input = WhitelistLines(300);
  struct Case {
    int32_t order;
    uint32_t memory;
  };
  const Case cases[] = {{1, 1u << 20}, {0, 1u << 20}, {65, 1u << 20}, {-3, 1u << 20}, {4, (1u << 16) - 1}, {4, 0}};
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(CodeOf([&] { ABSPpmdEncodeBody(c.order, c.memory, input.data(), input.size(), out); }), 10085)
        << c.order << " " << c.memory;
    EXPECT_EQ(CodeOf([&] { ABSPpmdDecodeBody(c.order, c.memory, input.data(), input.size(), 300, out); }), 10087)
        << c.order << " " << c.memory;
  }
  // The smallest runnable model works.
  Bytes packed, output;
  ABSPpmdEncodeBody(2, 1u << 16, input.data(), input.size(), packed);
  ABSPpmdDecodeBody(2, 1u << 16, packed.data(), packed.size(), input.size(), output);
  EXPECT_TRUE(output == input);
}

TEST(ABSPpmd, RefusesImpossibleHeaderWords) {
  Bytes packed = Compressed(1, WhitelistLines(2000));
  const size_t n = packed.size();
  const uint32_t words[] = {
      0x6010,   // order 1
      0x6641,   // 101 MB, more than any mode
      0x6FF1,   // 256 MB
      0x7011,   // variant H
      0x5011,   // variant F
      0x16011,  // bits above the variant
      0,        // nothing
  };
  for (uint32_t word : words) {
    le::StoreU32(packed.data(), word);
    try {
      Decompressed(packed, 2000);
      FAIL() << std::hex << word << " accepted";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 10087);
      EXPECT_EQ(std::string(e.what()), "Decompress buffer failed. CompAlg = 3, InSize = " + std::to_string(n) +
                                           ", OutSize = 2000 - Native error: 10087");
    }
    Bytes out;
    int64_t size = 2000;
    EXPECT_FALSE(DecompressBuffer(kABSCompressionPpmd, packed.data(), int64_t(n), size, out));
    EXPECT_EQ(size, 0);
  }
  for (size_t cut = 0; cut < kABSPpmdHeaderSize; ++cut) {
    Bytes out;
    EXPECT_EQ(CodeOf([&] { ABSPpmdDecompress(packed.data(), cut, 2000, out); }), 10087) << cut;
  }
}

// The decoder is told the size to expect: the end marker must come right after it.
TEST(ABSPpmd, DecodesExactlyToTheEndMarker) {
  const Bytes input = WhitelistLines(5000);
  const Bytes packed = Compressed(4, input);
  EXPECT_TRUE(Decompressed(packed, input.size()) == input);
  for (size_t expected : {input.size() + 1, input.size() + 100, input.size() - 1, size_t(0)}) {
    EXPECT_EQ(CodeOf([&] { Decompressed(packed, expected); }), 10087) << expected;
  }
}

TEST(ABSPpmd, RefusesCutStreams) {
  const Bytes input = WhitelistLines(1500);
  const Bytes packed = Compressed(3, input);
  for (size_t cut = kABSPpmdHeaderSize; cut < packed.size(); ++cut) {
    Bytes out{1, 2, 3};
    EXPECT_EQ(CodeOf([&] { ABSPpmdDecompress(packed.data(), cut, input.size(), out); }), 10087) << cut;
    EXPECT_TRUE(out.empty());
  }
}

// Without a checksum of its own a PPMd stream cannot notice every damaged bit (the
// stream's block checksum does that); what it must do is stay within its bounds. The
// end marker then rarely lands right at the expected size, so most damage is refused.
TEST(ABSPpmd, DamagedAndRandomStreamsStayInBoundsAndMostlyFail) {
  const Bytes input = WhitelistLines(1500);
  const Bytes packed = Compressed(5, input);
  size_t refused = 0, flips = 0;
  for (size_t at = kABSPpmdHeaderSize; at < packed.size(); ++at, ++flips) {
    Bytes damaged = packed;
    damaged[at] ^= uint8_t(1u << (at % 8));
    Bytes out;
    try {
      ABSPpmdDecompress(damaged.data(), damaged.size(), input.size(), out);
      EXPECT_EQ(out.size(), input.size()) << at;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 10087);
      ++refused;
    }
  }
  EXPECT_GE(refused * 10, flips * 9) << refused << " of " << flips;

  for (uint32_t seed = 0; seed < 100; ++seed) {
    Bytes garbage = Noise(300 + seed * 7, seed);
    le::StoreU32(garbage.data(), ABSPpmdHeaderWord({int32_t(2 + seed % 15), int32_t(1 + seed % 8)}));
    Bytes out;
    EXPECT_EQ(CodeOf([&] { ABSPpmdDecompress(garbage.data(), garbage.size(), 4000, out); }), 10087) << seed;
  }
}

TEST(ABSPpmd, CompressRefusesUnknownModes) {
  const uint8_t data[] = {1, 2, 3};
  for (uint8_t mode : {uint8_t(0), uint8_t(10), uint8_t(255)}) {
    Bytes out;
    try {
      ABSPpmdCompress(mode, data, 3, out);
      FAIL() << int(mode) << " accepted";
    } catch (const EABSException& e) {
      EXPECT_EQ(std::string(e.what()), "Compress buffer failed. CompAlg = 3, CompMode = " + std::to_string(mode) +
                                           ", InSize = 3, OutSize = 0 - Native error: 10085");
    }
  }
}

}  // namespace
