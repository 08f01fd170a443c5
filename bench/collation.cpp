// Text comparison: CompareAnsi on ASCII texts (the fast path) beside the collator alone
// (CompareAnsiByCollator) and plain strcmp as the yardstick, for short keys and e-mail
// addresses that share long prefixes, case-sensitive and not.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Locale.h"

namespace {

// The values double as range(0): they index kLabels in SetLabel and bound the loop in Shapes, so
// order and count must stay in step with both.
enum Shape { kShortDiffersAtEnd, kEmailDiffersAtEnd, kEmailEqual, kEmailDiffersInCase, kEmailDiffersEarly };

std::pair<std::string, std::string> Texts(int64_t shape) {
  switch (shape) {
    case kShortDiffersAtEnd:
      return {"abcdefgh", "abcdefgi"};
    case kEmailDiffersAtEnd:
      return {"john.smith-1234@mail.example-company.com", "john.smith-1234@mail.example-company.org"};
    case kEmailEqual:
      return {"john.smith-1234@mail.example-company.com", "john.smith-1234@mail.example-company.com"};
    // The two texts differ only in letter case, at bytes 0 and 5, so with ignoreCase they compare
    // equal and the comparison runs to the end.
    case kEmailDiffersInCase:
      return {"john.smith-1234@mail.example-company.com", "John.Smith-1234@mail.example-company.com"};
    // kEmailDiffersEarly lands here; the texts differ at the first byte, so a comparison can stop
    // at once.
    default:
      return {"alice.jones@example.org", "bob.brown@example.net"};
  }
}

void SetLabel(benchmark::State& state) {
  static const char* const kLabels[] = {"short-8-differs-at-end", "email-40-differs-at-end", "email-40-equal",
                                        "email-40-differs-in-case", "email-differs-at-start"};
  // range(0) indexes the table unchecked, so only shapes 0 to 4 are valid.
  state.SetLabel(kLabels[state.range(0)]);
}

// Both CompareAnsi benchmarks call this before their loop, so each measures under the same locale
// and code page; BM_Strcmp skips it.
void Prepare() {
  platform::SetUserLocale("en_US");
  platform::SetAnsiCodePage(1252);
}

void BM_CompareAnsi(benchmark::State& state) {
  Prepare();
  const auto [left, right] = Texts(state.range(0));
  // range(1) is 0 or 1, as Shapes registers it; any nonzero value selects the case-insensitive
  // comparison.
  const bool ignoreCase = state.range(1) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::CompareAnsi(left.c_str(), static_cast<int32_t>(left.size()), right.c_str(),
                                                   static_cast<int32_t>(right.size()), ignoreCase));
  }
  SetLabel(state);
}

void BM_CompareAnsiByCollator(benchmark::State& state) {
  Prepare();
  const auto [left, right] = Texts(state.range(0));
  const bool ignoreCase = state.range(1) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::CompareAnsiByCollator(left.c_str(), static_cast<int32_t>(left.size()),
                                                             right.c_str(), static_cast<int32_t>(right.size()),
                                                             ignoreCase));
  }
  SetLabel(state);
}

void BM_Strcmp(benchmark::State& state) {
  const auto [left, right] = Texts(state.range(0));
  const bool ignoreCase = state.range(1) != 0;
  for (auto _ : state) {
    // The choice between the two calls is made on every iteration and so is timed with them.
    benchmark::DoNotOptimize(ignoreCase ? strcasecmp(left.c_str(), right.c_str())
                                        : std::strcmp(left.c_str(), right.c_str()));
  }
  SetLabel(state);
}

// Registers ten argument pairs, shape-major within each case mode: {0,0} to {4,0}, then {0,1} to
// {4,1}.
void Shapes(benchmark::internal::Benchmark* benchmark) {
  for (int64_t ignoreCase : {0, 1}) {
    for (int64_t shape = kShortDiffersAtEnd; shape <= kEmailDiffersEarly; ++shape) {
      benchmark->Args({shape, ignoreCase});
    }
  }
  benchmark->ArgNames({"shape", "ignoreCase"});
}

// All three benchmarks share Shapes, so their results line up row for row.
BENCHMARK(BM_CompareAnsi)->Apply(Shapes);
BENCHMARK(BM_CompareAnsiByCollator)->Apply(Shapes);
BENCHMARK(BM_Strcmp)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
