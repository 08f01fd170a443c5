// The engine's random source: one generator per thread, each seeded from the kernel's
// entropy pool, so no thread waits for another and no two threads share a sequence.
// A forked child would inherit its parent's generator state and repeat its numbers; a
// process-wide fork counter (the one piece of shared state here, an atomic) makes every
// thread reseed after a fork.
#include "platform/Random.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace platform {

namespace {

std::atomic<uint64_t> gForkGeneration{0};

void CountFork() { gForkGeneration.fetch_add(1, std::memory_order_relaxed); }

void RegisterForkHandler() {
  static const int registered = ::pthread_atfork(nullptr, nullptr, CountFork);
  (void)registered;
}

// Fills the buffer from the kernel; falls back to std::random_device (which has its own
// sources) only if getrandom itself is unavailable.
void SystemEntropy(void* buffer, size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::getrandom(bytes + done, count - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      std::random_device device;
      for (; done < count; ++done) bytes[done] = static_cast<unsigned char>(device());
    }
  }
}

class ThreadGenerator {
 public:
  std::mt19937_64& Get() {
    const uint64_t generation = gForkGeneration.load(std::memory_order_relaxed);
    if (!FSeeded || generation != FGeneration) {
      RegisterForkHandler();
      uint32_t seed[8];
      SystemEntropy(seed, sizeof seed);
      std::seed_seq sequence(std::begin(seed), std::end(seed));
      FEngine.seed(sequence);
      FGeneration = generation;
      FSeeded = true;
    }
    return FEngine;
  }

 private:
  std::mt19937_64 FEngine;
  uint64_t FGeneration = 0;
  bool FSeeded = false;
};

std::mt19937_64& Generator() {
  thread_local ThreadGenerator generator;
  return generator.Get();
}

}  // namespace

uint32_t RandomUInt32() { return static_cast<uint32_t>(Generator()() >> 32); }

int32_t RandomBelow(int32_t range) {
  if (range <= 0) return 0;
  std::uniform_int_distribution<int32_t> distribution(0, range - 1);
  return distribution(Generator());
}

void RandomBytes(void* buffer, size_t count) {
  auto& engine = Generator();
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const uint64_t word = engine();
    const size_t take = count < sizeof word ? count : sizeof word;
    std::memcpy(bytes, &word, take);
    bytes += take;
    count -= take;
  }
}

}  // namespace platform
