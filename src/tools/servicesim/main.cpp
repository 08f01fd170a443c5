// dozo-service-sim: plays the mail filter service on a whitelist database for a while
// (ServiceSimulator.h). Exit status 0 when the run ended (its time up, or SIGTERM or
// SIGINT, which end it after the change under way), 1 with the engine's message on a
// failure, 2 with the usage line for a wrong command line. On standard output: a line
// once the file is open, and a line of figures at the end.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "engine/types/ABSExcept.h"
#include "tools/servicesim/ServiceSimulator.h"
#include "tools/servicesim/SimOptions.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The stop signals stay blocked and are taken only while the simulator waits, so that a
// change is never cut short.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

bool WaitForStop(const sigset_t& signals, int64_t nanoseconds) {
  struct timespec timeout {};
  timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return ::sigtimedwait(&signals, nullptr, &timeout) > 0;
}

int Run(const servicesim::SimOptions& options, const sigset_t& signals) {
  servicesim::ServiceSimulator simulator(options);
  simulator.Open();
  std::printf("opened %s%s\n", options.File.c_str(), simulator.Repaired() ? " after repair" : "");
  std::fflush(stdout);
  bool stopped = false;
  const servicesim::SimStatistics statistics = simulator.Run([&](int64_t nanoseconds) {
    stopped = stopped || WaitForStop(signals, nanoseconds);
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
  const sigset_t signals = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    return Run(servicesim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc)), signals);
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
