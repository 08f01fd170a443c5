// dozo-service-sim: plays the mail filter service on a whitelist database for a while
// (ServiceSimulator.h). Exit status 0 when the run ended (its time up, or SIGTERM or
// SIGINT, which end it after the change under way), 1 with the engine's message on a
// failure, 2 with the usage line for a wrong command line. On standard output: a line
// once the file is open, and a line of figures at the end.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "engine/types/ABSExcept.h"
#include "tools/servicesim/ServiceSimulator.h"
#include "tools/servicesim/SimOptions.h"
#include "tools/servicesim/StopSignals.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Run(const servicesim::SimOptions& options) {
  servicesim::ServiceSimulator simulator(options);
  simulator.Open();
  std::printf("opened %s%s\n", options.File.c_str(), simulator.Repaired() ? " after repair" : "");
  std::fflush(stdout);
  bool stopped = false;
  const servicesim::SimStatistics statistics = simulator.Run([&](int64_t nanoseconds) {
    stopped = stopped || servicesim::WaitForStop(nanoseconds);
    return stopped;
  });
  const int64_t changes = statistics.Inserts + statistics.Updates + statistics.Deletes;
  std::printf("%lld changes in %.1f s (%.1f/s): %lld inserts, %lld updates, %lld deletes, %lld lock retries\n",
              static_cast<long long>(changes), statistics.Seconds,
              statistics.Seconds > 0 ? static_cast<double>(changes) / statistics.Seconds : 0.0,
              static_cast<long long>(statistics.Inserts), static_cast<long long>(statistics.Updates),
              static_cast<long long>(statistics.Deletes), static_cast<long long>(statistics.LockRetries));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A change under way is finished before a stop signal is taken.
  servicesim::BlockStopSignals();
  try {
    return Run(servicesim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const servicesim::UsageError& e) {
    std::fprintf(stderr, "dozo-service-sim: %s\n%s", e.what(), servicesim::kSimUsage);
    return kExitUsage;
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dozo-service-sim: %s\n", e.what());
    return kExitFailure;
  }
}
