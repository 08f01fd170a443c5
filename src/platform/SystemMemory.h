// The amount of physical memory the operating system reports free (MemAvailable):
// the page cache and temporary tables size themselves by it.
#pragma once

#include <cstdint>

namespace platform {

uint64_t AvailablePhysicalMemory();

}  // namespace platform
