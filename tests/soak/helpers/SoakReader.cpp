// A reader of the soak test, a helper process: opens the whitelist as the browser does,
// counts its rows (the view query without filter or practical limit), runs filtered view
// queries and verifies each result, closes and starts again, until SIGTERM.
//
//   SoakReader FILE SEED
//
// Exit status 0 after SIGTERM, with "opens <n> reads <n>" on standard output; 1 with
// the message on standard error for a failure or a wrong result.
#include <cstdio>
#include <exception>
#include <random>

#include "soak/SoakClient.h"
#include "tools/servicesim/ServiceSimulator.h"

namespace {

constexpr int32_t kCountLimit = 1000000;

void Read(const soak::ClientArguments& arguments) {
  std::mt19937_64 random(arguments.Seed);
  int64_t opens = 0;
  int64_t reads = 0;
  bool stop = false;
  while (!stop) {
    TDbOperations operations;
    operations.SetFileName(arguments.File);
    if (!soak::OpenWhitelist(operations)) break;
    ++opens;
    const int64_t rounds = 3 + static_cast<int64_t>(random() % 5);
    for (int64_t round = 0; round < rounds && !stop; ++round) {
      // The first read of each opening counts the whole whitelist.
      const TFilter filter = round == 0 ? TFilter() : soak::RandomFilter(random);
      const int32_t limit = round == 0 ? kCountLimit : soak::RandomLimit(random);
      try {
        operations.Query(limit, filter);
        ++reads;
        const std::string problem = soak::VerifyViewResult(operations, filter, limit);
        if (!problem.empty()) throw std::runtime_error("wrong view result: " + problem);
      } catch (const EABSException& e) {
        if (!servicesim::IsLockTimeout(e)) throw;
      }
      // A reader is one of many users, not a load generator: it leaves the writers room.
      stop = soak::WaitForStop(static_cast<int64_t>(10 + random() % 50) * 1000000);
    }
    operations.Close();
  }
  std::printf("opens %lld reads %lld\n", static_cast<long long>(opens), static_cast<long long>(reads));
}

}  // namespace

int main(int argc, char** argv) {
  soak::BlockStopSignals();
  try {
    Read(soak::ParseClientArguments(argc, argv));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SoakReader: %s\n", e.what());
    return 1;
  }
}
