// The memory stream: positioned reads and writes with growth, gaps and resizing, and
// the base class's checked transfers and piecewise copies running over it.
#include "engine/codec/ABSMemoryStream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSMemoryManager.h"

namespace {

// Byte i is (i*7+3) mod 256; for example i=1 gives 10 and i=40 gives 283 mod 256 = 27.
std::vector<uint8_t> Sequence(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 7 + 3);
  return out;
}

// Copies only the first GetSize() bytes of Memory(), so comparisons see the logical content and
// not any extra buffer room.
std::vector<uint8_t> Content(TABSMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.GetSize());
}

TEST(ABSMemoryStream, WritesGrowAndReadsStopAtTheEnd) {
  TABSMemoryStream s;
  std::vector<uint8_t> data = Sequence(100000);
  // Many small appends exercise the growth and keep earlier bytes intact.
  for (size_t i = 0; i < data.size(); i += 1000) ASSERT_EQ(s.Write(data.data() + i, 1000), 1000);
  EXPECT_EQ(s.GetSize(), 100000);
  EXPECT_EQ(s.Position(), 100000);
  EXPECT_TRUE(Content(s) == data);

  std::vector<uint8_t> back(300);
  s.SetPosition(99900);
  // From 99900 only 100 bytes remain. Read returns that short count rather than failing, and
  // returns 0 once at the end or when asked for nothing.
  EXPECT_EQ(s.Read(back.data(), 300), 100);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 100, data.begin() + 99900));
  EXPECT_EQ(s.Read(back.data(), 10), 0);
  EXPECT_EQ(s.Read(back.data(), 0), 0);

  // Overwriting in the middle neither grows nor moves the end.
  s.SetPosition(10);
  const uint8_t x[3] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(s.Write(x, 3), 3);
  EXPECT_EQ(s.GetSize(), 100000);
  // The 3-byte write covered offsets 10 to 12, so offset 11 holds the middle byte.
  EXPECT_EQ(s.Memory()[11], 0xBB);
}

TEST(ABSMemoryStream, GapsAndGrowthAreZeroFilled) {
  TABSMemoryStream s;
  std::vector<uint8_t> junk(64, 0xEE);
  s.Write(junk.data(), 64);
  // Shrinking below the position pulls the position back to the new end, from 64 to 8.
  s.SetSize(8);  // the old bytes behind the new end must not come back
  EXPECT_EQ(s.Position(), 8);
  // Growing from 8 back to 32 must give zeros at 8 to 31, not the old 0xEE bytes.
  s.SetSize(32);
  // Seeking past the end (50 > 32) is accepted. The write at 50 makes the size 51, with bytes 32
  // to 49 zero.
  EXPECT_EQ(s.Seek(50, TABSSeekOrigin::Beginning), 50);
  const uint8_t one = 1;
  s.Write(&one, 1);
  std::vector<uint8_t> expected(51, 0);
  std::fill(expected.begin(), expected.begin() + 8, 0xEE);
  expected[50] = 1;
  EXPECT_TRUE(Content(s) == expected);
}

TEST(ABSMemoryStream, SeekOrigins) {
  TABSMemoryStream s;
  std::vector<uint8_t> data = Sequence(40);
  s.Write(data.data(), 40);
  // 40 - 10 = 30, then 30 + 5 = 35. Then 35 - 36 would be negative, so that seek is refused.
  EXPECT_EQ(s.Seek(-10, TABSSeekOrigin::End), 30);
  EXPECT_EQ(s.Seek(5, TABSSeekOrigin::Current), 35);
  EXPECT_EQ(s.Seek(-36, TABSSeekOrigin::Current), -1);  // refused, position kept
  EXPECT_EQ(s.Position(), 35);
  // Truncating to 0 also pulls the position from 35 to 0.
  s.SetSize(0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.GetSize(), 0);
}

TEST(ABSMemoryStream, CheckedTransfersReportTheCallersCode) {
  TABSMemoryStream s;
  std::vector<uint8_t> data = Sequence(10);
  s.WriteBuffer(data.data(), 10, 10097);
  s.SetPosition(4);
  std::vector<uint8_t> back(10);
  try {
    // Asks for 10 bytes from position 4 of 10, so only 6 can be read. ReadBuffer throws with the
    // caller's code 10146 and reports the 6 bytes read.
    s.ReadBuffer(back.data(), 10, 10146);
    FAIL() << "short read accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10146);
    EXPECT_STREQ(e.what(),
                 "Cannot read from stream. Position = 4, Stream size = 10, Block size = 10, Bytes Read = 6 - Native "
                 "error: 10146");
  }
  try {
    // Unlike Seek, which accepted 50 on 32 bytes, the checked setter refuses a position past the
    // end and reports the code it was given.
    s.SetPositionChecked(11, 10079);
    FAIL() << "position past the end accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10079);
  }
}

TEST(ABSMemoryStream, CopiesInPiecesWithProgress) {
  TABSMemoryStream source, target;
  std::vector<uint8_t> data = Sequence(250);
  source.Write(data.data(), 250);
  std::vector<uint8_t> junk(400, 0xEE);
  target.Write(junk.data(), 400);

  std::vector<double> progress;
  target.SetBlockSize(100);
  target.OnProgress = [&](double p) { progress.push_back(p); };
  // The 250 bytes arrive in pieces of 100, 100 and 50. Progress is 0 before the first piece and
  // 40, 80 and 100 percent after each, and the old 400 bytes are replaced, leaving a size of 250.
  target.LoadFromStream(source);  // replaces the old, longer content
  EXPECT_TRUE(Content(target) == data);
  EXPECT_EQ(progress, (std::vector<double>{0, 40, 80, 100}));

  TABSMemoryStream copy;
  target.SaveToStream(copy);
  EXPECT_TRUE(Content(copy) == data);

  // Setting block size 0 is itself accepted; the copy is what refuses it, with 10418.
  target.SetBlockSize(0);
  try {
    target.SaveToStream(copy);
    FAIL() << "block size 0 accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10418);
    EXPECT_STREQ(e.what(), "Stream block size = 0 is not allowed - Native error: 10418");
  }
}

// The bytes count against the engine memory manager, so its limit applies.
TEST(ABSMemoryStream, TakesItsBufferFromTheMemoryManager) {
  const int64_t before = MemoryManager().AllocatedBytes();
  {
    TABSMemoryStream s;
    s.SetSize(100000);
    EXPECT_GE(MemoryManager().AllocatedBytes(), before + 100000);
    const int64_t oldLimit = MemoryManager().MemoryLimit();
    // The limit is set 1000 bytes above the current use, so growing to 200000 bytes must fail. The
    // expected code is 30004, and the size stays at 100000.
    MemoryManager().SetMemoryLimit(MemoryManager().AllocatedBytes() + 1000);
    std::vector<uint8_t> data = Sequence(200000);
    int32_t code = 0;
    try {
      s.Write(data.data(), int64_t(data.size()));
    } catch (const EABSException& e) {
      code = e.NativeError();
    }
    // The old limit is restored before the checks, so later allocations are not held to the
    // lowered limit.
    MemoryManager().SetMemoryLimit(oldLimit);
    EXPECT_EQ(code, 30004);
    EXPECT_EQ(s.GetSize(), 100000);
  }
  // Destroying the stream returns every byte it took from the memory manager.
  EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

}  // namespace
