// The engine's one random source: seeded from the operating system once per process,
// safe to call from any thread. Used for page change counters, check bytes and offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

uint32_t RandomUInt32();
// A value in 0 .. range - 1 (0 when range <= 0).
int32_t RandomBelow(int32_t range);
void RandomBytes(void* buffer, size_t count);

}  // namespace platform
