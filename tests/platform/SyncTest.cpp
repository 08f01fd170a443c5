// Sleep, the monotonic counter, and the critical section's re-entrance.
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Comparing 20 ms against 20 000 000 counts treats the counter's unit as a nanosecond. Sleep(0)
// must return rather than block.
TEST(Sync, SleepLastsAtLeastItsTimeOnTheCounter) {
  const int64_t start = platform::HighResolutionCounter();
  platform::Sleep(20);
  const int64_t elapsed = platform::HighResolutionCounter() - start;
  EXPECT_GE(elapsed, 20 * 1000000LL);
  platform::Sleep(0);
}

TEST(Sync, CounterNeverGoesBack) {
  int64_t last = platform::HighResolutionCounter();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = platform::HighResolutionCounter();
    ASSERT_GE(now, last);
    last = now;
  }
}

// The owning thread takes the lock twice without deadlock. try_lock runs on another thread because
// on the owner it would succeed by re-entrance; there it must fail while the lock is held.
TEST(Sync, CriticalSectionIsReentrantAndExcludesOtherThreads) {
  platform::CriticalSection section;
  platform::CriticalSectionLock outer(section);
  {
    platform::CriticalSectionLock inner(section);
    bool otherGotIn = true;
    std::thread other([&] { otherGotIn = section.try_lock(); });
    other.join();
    EXPECT_FALSE(otherGotIn);
  }
}

}  // namespace
