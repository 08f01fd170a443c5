// PPMd beside zlib and bzip2: CompressBuffer / DecompressBuffer at every mode 1 to 9
// over 1 MB of a synthetic whitelist dump (sender, recipient and last-seen date-time
// per line, senders and recipients spread over many domains), so that one run gives
// each algorithm's throughput and compression ratio at the same mode numbers. The
// zlib and bzip2 rows are the yardstick: the two coders the engine already had.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/codec/ABSCompression.h"

namespace {

constexpr size_t kDataSize = 1 << 20;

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

uint8_t Algorithm(const benchmark::State& state) { return uint8_t(state.range(0)); }
uint8_t Mode(const benchmark::State& state) { return uint8_t(state.range(1)); }

void Finish(benchmark::State& state, size_t packed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
  state.counters["ratio%"] = 100.0 * double(packed) / double(kDataSize);
}

void BM_Compress(benchmark::State& state) {
  const auto& data = WhitelistDump();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!CompressBuffer(Algorithm(state), Mode(state), data.data(), int64_t(data.size()), out)) {
      state.SkipWithError("CompressBuffer failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, out.size());
}

void BM_Decompress(benchmark::State& state) {
  const auto& data = WhitelistDump();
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

// range(0): algorithm (1 zlib, 2 bzip2, 3 PPMd); range(1): mode.
void AllModes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"alg", "mode"})->ArgsProduct({{kABSCompressionPpmd, kABSCompressionZlib, kABSCompressionBzip2},
                                             benchmark::CreateDenseRange(1, 9, 1)});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Compress)->Apply(AllModes);
BENCHMARK(BM_Decompress)->Apply(AllModes);

BENCHMARK_MAIN();
