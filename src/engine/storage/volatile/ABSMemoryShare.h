// How much memory one temporary record store or page manager may fill before the rest
// goes to a temporary file: a tenth of the engine memory manager's usable memory (free
// physical memory, capped by the manager's limit when one is set). Taken once, when the
// store is created; the stores accept a smaller share from their creator (tests).
#pragma once

#include <cstdint>

#include "engine/types/ABSMemoryManager.h"

constexpr uint64_t kABSTemporaryMemoryShareDivisor = 10;

inline uint64_t ABSTemporaryMemoryShare() {
  return MemoryManager().GetAvailableMemory() / kABSTemporaryMemoryShareDivisor;
}
