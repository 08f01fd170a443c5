// Free physical memory as the kernel estimates it: MemAvailable counts reclaimable page
// cache as free, which is what a cache sizing itself wants. Kernels without that line
// get free plus buffer memory from sysinfo.
#include "platform/SystemMemory.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

bool ReadMemAvailable(uint64_t& bytes) {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (meminfo == nullptr) return false;
  char line[256];
  bool found = false;
  while (std::fgets(line, sizeof line, meminfo) != nullptr) {
    unsigned long long kibibytes = 0;
    if (std::strncmp(line, "MemAvailable:", 13) == 0 && std::sscanf(line + 13, "%llu", &kibibytes) == 1) {
      bytes = static_cast<uint64_t>(kibibytes) * 1024;
      found = true;
      break;
    }
  }
  std::fclose(meminfo);
  return found;
}

}  // namespace

uint64_t AvailablePhysicalMemory() {
  uint64_t bytes = 0;
  if (ReadMemAvailable(bytes)) return bytes;
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  return (static_cast<uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}

}  // namespace platform
