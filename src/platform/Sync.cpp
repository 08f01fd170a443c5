// Sleep and the monotonic counter behind lock back-off and timings. The critical
// section itself is header-only (a recursive mutex).
#include "platform/Sync.h"

#include <errno.h>
#include <time.h>

namespace platform {

void Sleep(uint32_t milliseconds) {
  struct timespec remaining {};
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal cuts nanosleep short; sleep out the rest.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

int64_t HighResolutionCounter() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace platform
