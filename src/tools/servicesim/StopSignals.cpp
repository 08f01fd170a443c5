// Blocking and taking the stop signals; see StopSignals.h.
#include "tools/servicesim/StopSignals.h"

#include <signal.h>
#include <time.h>

namespace servicesim {

namespace {

// The set holding only SIGTERM and SIGINT, built afresh on each call so that blocking and waiting
// always name the same two signals.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t signals = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool WaitForStop(int64_t nanoseconds) {
  const sigset_t signals = StopSignals();
  struct timespec timeout {};
  // Splits the wait into whole seconds and a nanosecond rest; 1500000000 gives tv_sec 1 and
  // tv_nsec 500000000.
  timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  // sigtimedwait answers the taken signal's number, or -1 on timeout, hence "> 0".
  return ::sigtimedwait(&signals, nullptr, &timeout) > 0;
}

}  // namespace servicesim
