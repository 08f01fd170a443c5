// Compression speed: CompressBuffer / DecompressBuffer for zlib and bzip2 at modes 1, 6
// and 9 over 1 MB of text-like data, each beside the plain library call on the same
// data (compress2 / uncompress, BZ2_bzBuffToBuffCompress / BZ2_bzBuffToBuffDecompress),
// so the engine's own overhead shows as a ratio. PPMd, the engine's own coder, runs
// beside zlib and bzip2 at every mode 1 to 9 over 1 MB of a synthetic whitelist dump
// (sender, recipient and date-time per line over a few hundred domains), the two
// library coders being its yardstick for throughput and ratio. Then a compressed BLOB stream written
// and read sequentially over a memory stream, beside the same library calls run block by
// block (the work the stream cannot avoid): once with whole-block pieces and once with
// 64 KB appends, which make the stream compress its partly filled last block again.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/codec/ABSCompressedBLOBStream.h"
#include "engine/codec/ABSCompression.h"
#include "engine/codec/ABSMemoryStream.h"

namespace {

constexpr size_t kDataSize = 1 << 20;
constexpr int64_t kAppend = 64 * 1024;

const std::vector<uint8_t>& TextLike() {
  static const std::vector<uint8_t> data = [] {
    static const char* const kWords[] = {"sender",     "recipient", "whitelist", "@example.org", " ",      "mail",
                                         "2024-05-17", "\r\n",      "trusted",   "filter",       "dozo",   "; ",
                                         "news",       "@mail.net", "12:30:00",  "reply",        "invoice"};
    std::mt19937 rng(42);
    std::vector<uint8_t> out;
    while (out.size() < kDataSize) {
      const char* w = kWords[rng() % std::size(kWords)];
      out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(kDataSize);
    return out;
  }();
  return data;
}

std::string Domain(std::mt19937& rng) {
  static const char* const kTlds[] = {".com", ".org", ".net", ".de", ".co.uk", ".io", ".fr", ".nl"};
  static const char* const kStems[] = {"mail", "post", "corp", "shop", "news", "bank", "media", "cloud", "data", "web"};
  // A few hundred domains, the common ones much more frequent than the rest.
  const uint32_t id = rng() % 16 < 12 ? rng() % 20 : rng() % 400;
  return std::string(kStems[id % 10]) + std::to_string(id / 10) + kTlds[id % 8];
}

std::string Address(std::mt19937& rng) {
  static const char* const kNames[] = {"info", "sales", "support", "john.smith", "m.mueller", "noreply",
                                       "billing", "anna", "peter", "office", "team", "admin"};
  std::string local = kNames[rng() % 12];
  if (rng() % 3 == 0) local += std::to_string(rng() % 1000);
  const std::string domain = Domain(rng);
  return local + "@" + domain;
}

const std::vector<uint8_t>& WhitelistDump() {
  static const std::vector<uint8_t> data = [] {
    std::mt19937 rng(2024);
    std::string text;
    while (text.size() < kDataSize) {
      // One draw per statement, so the data is the same whatever order a compiler
      // evaluates arguments in.
      const std::string sender = Address(rng);
      const std::string recipient = Address(rng);
      unsigned when[6];
      const unsigned ranges[6] = {5, 12, 28, 24, 60, 60};
      for (int i = 0; i < 6; ++i) when[i] = unsigned(rng() % ranges[i]);
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", 2020 + when[0], 1 + when[1], 1 + when[2],
                    when[3], when[4], when[5]);
      text += sender + "," + recipient + "," + stamp + "\r\n";
    }
    return std::vector<uint8_t>(text.begin(), text.begin() + kDataSize);
  }();
  return data;
}

// range(2) of the buffer benchmarks: which data they run on.
constexpr int64_t kTextLikeData = 0;
constexpr int64_t kWhitelistData = 1;
const std::vector<uint8_t>& BufferData(const benchmark::State& state) {
  return state.range(2) == kWhitelistData ? WhitelistDump() : TextLike();
}

uint8_t Algorithm(const benchmark::State& state) { return uint8_t(state.range(0)); }
uint8_t Mode(const benchmark::State& state) { return uint8_t(state.range(1)); }

void Finish(benchmark::State& state, size_t packed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
  state.counters["ratio%"] = 100.0 * double(packed) / double(kDataSize);
}

// The plain library calls, one buffer in, one buffer out.
size_t LibraryCompress(uint8_t algorithm, uint8_t mode, const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
  if (algorithm == kABSCompressionZlib) {
    uLongf size = compressBound(uLong(n));
    out.resize(size);
    compress2(out.data(), &size, in, uLong(n), int(mode));
    out.resize(size);
    return size;
  }
  unsigned size = unsigned(n + n / 100 + 600);
  out.resize(size);
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                           const_cast<char*>(reinterpret_cast<const char*>(in)), unsigned(n), int(mode), 0, 0);
  out.resize(size);
  return size;
}

size_t LibraryDecompress(uint8_t algorithm, const uint8_t* in, size_t n, uint8_t* out, size_t room) {
  if (algorithm == kABSCompressionZlib) {
    uLongf size = uLongf(room);
    uncompress(out, &size, in, uLong(n));
    return size;
  }
  unsigned size = unsigned(room);
  BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &size, const_cast<char*>(reinterpret_cast<const char*>(in)),
                             unsigned(n), 0, 0);
  return size;
}

void BM_CompressBuffer(benchmark::State& state) {
  const auto& data = BufferData(state);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!CompressBuffer(Algorithm(state), Mode(state), data.data(), int64_t(data.size()), out)) {
      state.SkipWithError("CompressBuffer failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, out.size());
}

void BM_LibraryCompress(benchmark::State& state) {
  const auto& data = TextLike();
  std::vector<uint8_t> out;
  size_t packed = 0;
  for (auto _ : state) {
    packed = LibraryCompress(Algorithm(state), Mode(state), data.data(), data.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, packed);
}

void BM_DecompressBuffer(benchmark::State& state) {
  const auto& data = BufferData(state);
  std::vector<uint8_t> packed, out;
  CompressBuffer(Algorithm(state), Mode(state), data.data(), int64_t(data.size()), packed);
  for (auto _ : state) {
    int64_t size = int64_t(kDataSize);
    if (!DecompressBuffer(Algorithm(state), packed.data(), int64_t(packed.size()), size, out)) {
      state.SkipWithError("DecompressBuffer failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, packed.size());
}

void BM_LibraryDecompress(benchmark::State& state) {
  const auto& data = TextLike();
  std::vector<uint8_t> packed;
  LibraryCompress(Algorithm(state), Mode(state), data.data(), data.size(), packed);
  std::vector<uint8_t> out(kDataSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LibraryDecompress(Algorithm(state), packed.data(), packed.size(), out.data(), out.size()));
  }
  Finish(state, packed.size());
}

TABSCompressedStreamDescriptor NewDescriptor(const benchmark::State& state) {
  TABSCompressedStreamDescriptor d;
  d.CompressionAlgorithm = Algorithm(state);
  d.CompressionMode = Mode(state);
  d.BlockSize = ABSDefaultBlobBlockSize(d.CompressionMode);
  return d;
}

// range(2): the size of each Write; 0 means whole blocks.
void BM_BlobStreamWrite(benchmark::State& state) {
  const auto& data = TextLike();
  const TABSCompressedStreamDescriptor d = NewDescriptor(state);
  const int64_t piece = state.range(2) > 0 ? state.range(2) : d.BlockSize;
  size_t stored = 0;
  for (auto _ : state) {
    TABSMemoryStream store;
    TABSCompressedBLOBStream s(store, false, true, d);
    for (int64_t at = 0; at < int64_t(kDataSize); at += piece) {
      s.Write(data.data() + at, std::min<int64_t>(piece, int64_t(kDataSize) - at));
    }
    stored = size_t(store.GetSize());
  }
  Finish(state, stored);
}

void BM_BlobStreamRead(benchmark::State& state) {
  const auto& data = TextLike();
  TABSMemoryStream store;
  TABSCompressedStreamDescriptor d = NewDescriptor(state);
  {
    TABSCompressedBLOBStream s(store, false, true, d);
    s.Write(data.data(), int64_t(kDataSize));
    d = s.Descriptor();
  }
  std::vector<uint8_t> out(kDataSize);
  for (auto _ : state) {
    TABSCompressedBLOBStream s(store, true, false, d);
    for (int64_t at = 0; at < int64_t(kDataSize); at += kAppend) s.Read(out.data() + at, kAppend);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, size_t(store.GetSize()));
}

// The yardsticks of the stream: the library calls over the same blocks.
void BM_LibraryBlocksCompress(benchmark::State& state) {
  const auto& data = TextLike();
  const size_t block = size_t(ABSDefaultBlobBlockSize(Mode(state)));
  std::vector<uint8_t> out;
  size_t packed = 0;
  for (auto _ : state) {
    packed = 0;
    for (size_t at = 0; at < kDataSize; at += block) {
      packed += LibraryCompress(Algorithm(state), Mode(state), data.data() + at, std::min(block, kDataSize - at), out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, packed);
}

void BM_LibraryBlocksDecompress(benchmark::State& state) {
  const auto& data = TextLike();
  const size_t block = size_t(ABSDefaultBlobBlockSize(Mode(state)));
  std::vector<std::vector<uint8_t>> blocks;
  size_t packed = 0;
  for (size_t at = 0; at < kDataSize; at += block) {
    blocks.emplace_back();
    packed += LibraryCompress(Algorithm(state), Mode(state), data.data() + at, std::min(block, kDataSize - at),
                              blocks.back());
  }
  std::vector<uint8_t> out(block);
  for (auto _ : state) {
    for (const auto& b : blocks) LibraryDecompress(Algorithm(state), b.data(), b.size(), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, packed);
}

void Modes(benchmark::internal::Benchmark* b) {
  for (int64_t algorithm : {kABSCompressionZlib, kABSCompressionBzip2}) {
    for (int64_t mode : {1, 6, 9}) b->Args({algorithm, mode});
  }
  b->ArgNames({"alg", "mode"})->Unit(benchmark::kMillisecond);
}

// The library coders at the modes above on text-like data, then all three coders at
// every mode on the whitelist dump.
void BufferModes(benchmark::internal::Benchmark* b) {
  for (int64_t algorithm : {kABSCompressionZlib, kABSCompressionBzip2}) {
    for (int64_t mode : {1, 6, 9}) b->Args({algorithm, mode, kTextLikeData});
  }
  for (int64_t mode = 1; mode <= 9; ++mode) {
    for (int64_t algorithm : {kABSCompressionPpmd, kABSCompressionZlib, kABSCompressionBzip2}) {
      b->Args({algorithm, mode, kWhitelistData});
    }
  }
  b->ArgNames({"alg", "mode", "data"})->Unit(benchmark::kMillisecond);
}

void StreamModes(benchmark::internal::Benchmark* b) {
  for (int64_t algorithm : {kABSCompressionZlib, kABSCompressionBzip2}) {
    for (int64_t mode : {1, 6, 9}) {
      b->Args({algorithm, mode, 0});
      b->Args({algorithm, mode, kAppend});
    }
  }
  b->ArgNames({"alg", "mode", "piece"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_CompressBuffer)->Apply(BufferModes);
BENCHMARK(BM_LibraryCompress)->Apply(Modes);
BENCHMARK(BM_DecompressBuffer)->Apply(BufferModes);
BENCHMARK(BM_LibraryDecompress)->Apply(Modes);
BENCHMARK(BM_BlobStreamWrite)->Apply(StreamModes);
BENCHMARK(BM_LibraryBlocksCompress)->Apply(Modes);
BENCHMARK(BM_BlobStreamRead)->Apply(Modes);
BENCHMARK(BM_LibraryBlocksDecompress)->Apply(Modes);

BENCHMARK_MAIN();
