// Threads and time: the recursive critical section the engine guards its shared objects
// with (usable with std::lock_guard / std::scoped_lock), Sleep for lock back-off, and a
// monotonic high-resolution counter.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

class CriticalSection {
 public:
  void lock() { FMutex.lock(); }
  bool try_lock() { return FMutex.try_lock(); }
  void unlock() { FMutex.unlock(); }

 private:
  std::recursive_mutex FMutex;
};

using CriticalSectionLock = std::lock_guard<CriticalSection>;

void Sleep(uint32_t milliseconds);
// Nanoseconds on a monotonic clock; only differences mean anything.
int64_t HighResolutionCounter();

}  // namespace platform
