// CompareValues, the comparison every index search and filter runs per row, beside its
// yardsticks: strcmp and the platform collation for text, a plain integer comparison for
// INTEGER and DATETIME. Each benchmark reports "allocs" per call from a counting operator
// new, and the memory manager's GetMem calls, to show the same-type path allocates nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/types/ABSCompare.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSMemoryManager.h"
#include "platform/Locale.h"

namespace {
std::atomic<int64_t> gNewCalls{0};
}  // namespace

// Kept out of line: inlined into a caller, GCC takes the malloc/free pair for a
// mismatch with new/delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gNewCalls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr char kShortLeft[] = "smith@example.com";
constexpr char kShortRight[] = "smith@example.org";
constexpr char kLongLeft[] = "a.rather.long.sender.address@example.com";
constexpr char kLongRight[] = "a.rather.long.sender.address@example.org";

// Counts allocations over the timed loop and reports them per call.
class TAllocationCounter {
 public:
  explicit TAllocationCounter(benchmark::State& state)
      : FState(state), FNew(gNewCalls.load()), FGetMem(MemoryManager().GetMemCount()) {}
  ~TAllocationCounter() {
    const double calls = double(FState.iterations());
    FState.counters["allocs"] = double(gNewCalls.load() - FNew) / calls;
    FState.counters["getmem"] = double(MemoryManager().GetMemCount() - FGetMem) / calls;
  }

 private:
  benchmark::State& FState;
  int64_t FNew;
  int64_t FGetMem;
};

void Setup() { platform::SetUserLocale("en_US"); }

void BM_CompareValues_String(benchmark::State& state, const char* left, const char* right, bool ci) {
  Setup();
  TAllocationCounter counter(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CompareValues(left, right, bftString, bftString, kABSLocaleUserDefault, ci, -1, false, false));
  }
}
BENCHMARK_CAPTURE(BM_CompareValues_String, short, kShortLeft, kShortRight, false);
BENCHMARK_CAPTURE(BM_CompareValues_String, short_nocase, kShortLeft, kShortRight, true);
BENCHMARK_CAPTURE(BM_CompareValues_String, long40, kLongLeft, kLongRight, false);
BENCHMARK_CAPTURE(BM_CompareValues_String, long40_nocase, kLongLeft, kLongRight, true);

// Yardstick: the platform collation called directly, without the engine's dispatch.
void BM_Yardstick_CompareAnsi(benchmark::State& state, const char* left, const char* right) {
  Setup();
  for (auto _ : state) benchmark::DoNotOptimize(platform::CompareAnsi(left, -1, right, -1, false));
}
BENCHMARK_CAPTURE(BM_Yardstick_CompareAnsi, short, kShortLeft, kShortRight);
BENCHMARK_CAPTURE(BM_Yardstick_CompareAnsi, long40, kLongLeft, kLongRight);

// Yardstick: plain byte order.
void BM_Yardstick_strcmp(benchmark::State& state, const char* left, const char* right) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    benchmark::DoNotOptimize(std::strcmp(left, right));
  }
}
BENCHMARK_CAPTURE(BM_Yardstick_strcmp, short, kShortLeft, kShortRight);
BENCHMARK_CAPTURE(BM_Yardstick_strcmp, long40, kLongLeft, kLongRight);

void BM_CompareValues_Integer(benchmark::State& state) {
  uint8_t left[4], right[4];
  le::StoreI32(left, 123456);
  le::StoreI32(right, 123457);
  TAllocationCounter counter(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CompareValues(left, right, bftInteger, bftInteger, kABSLocaleUserDefault, false, -1, false, false));
  }
}
BENCHMARK(BM_CompareValues_Integer);

void BM_CompareValues_DateTime(benchmark::State& state) {
  uint8_t left[8], right[8];
  le::StoreI32(left, 738000);
  le::StoreI32(left + 4, 5000);
  le::StoreI32(right, 738000);
  le::StoreI32(right + 4, 6000);
  TAllocationCounter counter(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CompareValues(left, right, bftDateTime, bftDateTime, kABSLocaleUserDefault, false, -1, false, false));
  }
}
BENCHMARK(BM_CompareValues_DateTime);

// Yardstick: the same loads and comparisons written out by hand.
void BM_Yardstick_IntegerCompare(benchmark::State& state) {
  uint8_t left[8], right[8];
  le::StoreI32(left, 738000);
  le::StoreI32(left + 4, 5000);
  le::StoreI32(right, 738000);
  le::StoreI32(right + 4, 6000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    int32_t a = le::LoadI32(left), b = le::LoadI32(right);
    int result = a < b ? 1 : a > b ? 2 : 0;
    if (result == 0) {
      int32_t c = le::LoadI32(left + 4), d = le::LoadI32(right + 4);
      result = c < d ? 1 : c > d ? 2 : 0;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Yardstick_IntegerCompare);

void BM_Yardstick_memcmp8(benchmark::State& state) {
  uint8_t left[8] = {1, 2, 3, 4, 5, 6, 7, 8}, right[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  for (auto _ : state) {
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    benchmark::DoNotOptimize(std::memcmp(left, right, 8));
  }
}
BENCHMARK(BM_Yardstick_memcmp8);

// For contrast: differing types convert (here text parsed as a date).
void BM_CompareValues_TextWithDate(benchmark::State& state) {
  Setup();
  uint8_t date[4];
  le::StoreI32(date, 738950);
  const char text[] = "2024-03-05";
  TAllocationCounter counter(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CompareValues(text, date, bftString, bftDate, kABSLocaleUserDefault, false, -1, false, false));
  }
}
BENCHMARK(BM_CompareValues_TextWithDate);

}  // namespace

BENCHMARK_MAIN();
