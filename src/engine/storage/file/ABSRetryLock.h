// Bounded waiting for a lock that another process may hold: the lock attempt is repeated
// with a pause in between until it succeeds or the tries run out. Every file-level lock
// wait of the storage engine (database, tables and object-id bytes) goes through here
// with the same default budget, so that a process that died while holding a byte never
// blocks the others for longer than about a minute and a half.
#pragma once

#include <cstdint>

#include "platform/Sync.h"

inline constexpr int32_t kABSLockRetryCount = 4500;
inline constexpr uint32_t kABSLockRetryPause = 20;

// Calls lockFunction() until it returns true, at most `tries` times, sleeping `pauseMs`
// milliseconds after each failed attempt but the last. Reports whether the lock was had.
template <class LockFunction>
bool RetryLock(int32_t tries, uint32_t pauseMs, LockFunction&& lockFunction) {
  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    if (lockFunction()) return true;
    if (attempt + 1 < tries) platform::Sleep(pauseMs);
  }
  return false;
}
