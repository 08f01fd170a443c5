// Free physical memory: present, and never more than the machine has.
#include "platform/SystemMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(SystemMemory, AvailableIsPositiveAndBelowTheTotal) {
  const uint64_t available = platform::AvailablePhysicalMemory();
  const uint64_t total = static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total);
}

}  // namespace
