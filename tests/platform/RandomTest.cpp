// The random source: ranges, byte filling, independent sequences per thread and per
// forked process.
#include "platform/Random.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

namespace {

// A range of zero or below yields 0 rather than failing. In 2000 draws from 10 values, every value
// must appear. With INT32_MAX, the result must stay below the exclusive upper bound.
TEST(Random, BelowStaysInRangeAndReachesEveryValue) {
  for (int32_t range : {0, -5}) EXPECT_EQ(platform::RandomBelow(range), 0);
  EXPECT_EQ(platform::RandomBelow(1), 0);
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const int32_t value = platform::RandomBelow(10);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 10);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 10u);
  const int32_t big = platform::RandomBelow(INT32_MAX);
  EXPECT_GE(big, 0);
  EXPECT_LT(big, INT32_MAX);
}

TEST(Random, BytesFillEveryPositionOfOddLengths) {
  // Each position of a 13-byte buffer (not a whole number of words) must change from its
  // fill value at least once over a few draws.
  std::array<bool, 13> changed{};
  for (int round = 0; round < 16; ++round) {
    std::array<unsigned char, 13> buffer;
    buffer.fill(0xA5);
    platform::RandomBytes(buffer.data(), buffer.size());
    for (size_t i = 0; i < buffer.size(); ++i) changed[i] = changed[i] || buffer[i] != 0xA5;
  }
  for (size_t i = 0; i < changed.size(); ++i) EXPECT_TRUE(changed[i]) << i;
  // A null pointer with zero length must be accepted.
  platform::RandomBytes(nullptr, 0);
}

std::vector<uint32_t> Draw(int count) {
  std::vector<uint32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(platform::RandomUInt32());
  return values;
}

// Two threads each draw eight values, and the two sequences must differ, so the threads cannot be
// replaying one shared sequence.
TEST(Random, ThreadsDrawDifferentSequences) {
  std::vector<uint32_t> first, second;
  std::thread a([&] { first = Draw(8); });
  std::thread b([&] { second = Draw(8); });
  a.join();
  b.join();
  EXPECT_NE(first, second);
}

// The parent draws first so that its generator exists before fork and is inherited. The child's
// next four values must then differ from the parent's next four rather than replay them.
TEST(Random, ForkedChildDoesNotRepeatItsParent) {
  Draw(1);  // the parent's generator exists before the fork
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::vector<uint32_t> values = Draw(4);
    // The child leaves with _exit, so it runs none of the parent's copied atexit or test teardown.
    // Exit status 1 marks a short write.
    const ssize_t written = ::write(channel[1], values.data(), values.size() * sizeof(uint32_t));
    ::_exit(written == static_cast<ssize_t>(values.size() * sizeof(uint32_t)) ? 0 : 1);
  }
  ::close(channel[1]);
  const std::vector<uint32_t> parent = Draw(4);
  std::vector<uint32_t> child(4);
  size_t got = 0;
  // The reads loop because the 16 bytes may arrive in parts. End of file or an error stops early,
  // and the size assertion below catches that.
  while (got < child.size() * sizeof(uint32_t)) {
    const ssize_t n = ::read(channel[0], reinterpret_cast<char*>(child.data()) + got, child.size() * sizeof(uint32_t) - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, child.size() * sizeof(uint32_t));
  EXPECT_NE(parent, child);
}

}  // namespace
