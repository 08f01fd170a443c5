// The temporary stream: in memory up to 1 MB, then its content, position and all
// further I/O in an anonymous temporary file that is gone with the stream; with
// temporary files disabled it stays in memory.
#include "engine/codec/ABSTemporaryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;
using codec_test::ScopedTmpDir;

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::vector<uint8_t> ReadAll(TABSStream& s) {
  std::vector<uint8_t> out(size_t(s.GetSize()));
  s.SetPosition(0);
  s.ReadBuffer(out.data(), int64_t(out.size()), 10086);
  return out;
}

TEST(ABSTemporaryStream, SpillsPastOneMegabyteAndReadsBack) {
  TempDir dir;
  ScopedTmpDir tmp(dir.Path());
  const size_t before = OpenDescriptors();
  std::vector<uint8_t> data = Random(3 << 20, 5);
  {
    TABSTemporaryStream s;
    EXPECT_EQ(s.BlockSize(), 102400);
    // Exactly the limit still fits in memory.
    s.WriteBuffer(data.data(), TABSTemporaryStream::kMemoryLimit - 1, 10097);
    s.WriteBuffer(data.data() + TABSTemporaryStream::kMemoryLimit - 1, 1, 10097);
    EXPECT_TRUE(s.InMemory());
    EXPECT_EQ(s.FileStream(), nullptr);

    // A later write in the middle goes to memory too while the size stays within it.
    s.SetPosition(100);
    s.WriteBuffer(data.data() + 100, 10, 10097);
    EXPECT_TRUE(s.InMemory());

    // One more byte at the end moves everything to a file; the position comes along.
    s.SetPosition(TABSTemporaryStream::kMemoryLimit);
    s.WriteBuffer(data.data() + TABSTemporaryStream::kMemoryLimit, 1, 10097);
    ASSERT_FALSE(s.InMemory());
    ASSERT_NE(s.FileStream(), nullptr);
    EXPECT_TRUE(s.FileStream()->IsTemporary());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    EXPECT_EQ(s.Position(), TABSTemporaryStream::kMemoryLimit + 1);
    s.WriteBuffer(data.data() + s.Position(), int64_t(data.size()) - s.Position(), 10097);
    EXPECT_EQ(s.GetSize(), int64_t(data.size()));
    EXPECT_TRUE(ReadAll(s) == data);

    // Nothing with a name is left in the folder even while the file is in use.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_FALSE(std::filesystem::exists(s.FileStream()->FileName()));

    s.SetSize(1000);
    EXPECT_EQ(s.GetSize(), 1000);
    EXPECT_EQ(s.Position(), 1000);
  }
  // The file's storage is released with its last descriptor.
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(ABSTemporaryStream, ResizingPastTheLimitAlsoSpills) {
  TABSTemporaryStream s;
  s.SetSize(TABSTemporaryStream::kMemoryLimit);
  EXPECT_TRUE(s.InMemory());
  s.SetSize(TABSTemporaryStream::kMemoryLimit + 4096);
  EXPECT_FALSE(s.InMemory());
  EXPECT_TRUE(ReadAll(s) == std::vector<uint8_t>(TABSTemporaryStream::kMemoryLimit + 4096, 0));
}

TEST(ABSTemporaryStream, ReserveMakesRoomOnlyForWhatStaysInMemory) {
  const std::vector<uint8_t> data = Random(5000, 3);
  for (const bool disableTempFiles : {false, true}) {
    TABSTemporaryStream s(disableTempFiles);
    s.WriteBuffer(data.data(), 100, 10097);
    s.SetPosition(40);
    s.Reserve(TABSTemporaryStream::kMemoryLimit);
    EXPECT_GE(s.MemoryCapacity(), TABSTemporaryStream::kMemoryLimit);
    EXPECT_EQ(s.GetSize(), 100) << "size and position are the writer's";
    EXPECT_EQ(s.Position(), 40);
    s.SetPosition(100);
    s.WriteBuffer(data.data() + 100, int64_t(data.size()) - 100, 10097);
    EXPECT_TRUE(ReadAll(s) == data);

    // A size past the limit (as a damaged stored length may claim) allocates nothing
    // and moves nothing.
    TABSTemporaryStream big(disableTempFiles);
    big.Reserve(int64_t(1) << 40);
    EXPECT_EQ(big.MemoryCapacity(), 0);
    EXPECT_TRUE(big.InMemory());
    EXPECT_EQ(big.GetSize(), 0);
  }
}

TEST(ABSTemporaryStream, DisabledTemporaryFilesKeepEverythingInMemory) {
  TABSTemporaryStream s(true);
  EXPECT_TRUE(s.TempFilesDisabled());
  std::vector<uint8_t> data = Random(2 << 20, 9);
  s.WriteBuffer(data.data(), int64_t(data.size()), 10097);
  s.SetSize(3 << 20);
  EXPECT_TRUE(s.InMemory());
  s.SetSize(int64_t(data.size()));
  EXPECT_TRUE(ReadAll(s) == data);
}

}  // namespace
