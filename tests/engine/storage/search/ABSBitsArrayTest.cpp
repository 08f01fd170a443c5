// The bit array against a plain vector<bool> model: set counts kept current through every
// change, rank and select agreeing with each other and with the model across byte
// boundaries and with every bit set, nearest-bit searches in both directions, bits
// inserted and deleted in the middle, the checked errors and the stream form, including
// a damaged stream that names more bits than it holds.
#include "engine/storage/search/ABSBitsArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/storage/support/ExpectABSError.h"
#include "engine/codec/ABSMemoryStream.h"

namespace {

// The model and the array side by side.
struct Pair {
  TABSBitsArray Bits;
  std::vector<bool> Model;

  void Resize(int32_t n) {
    Bits.SetSize(n);
    Model.resize(size_t(n), false);
  }
  void Set(int32_t n, bool value) {
    Bits.SetBit(n, value);
    Model[size_t(n)] = value;
  }
  void Insert(int32_t n, bool value) {
    Bits.InsertBit(n, value);
    Model.insert(Model.begin() + n, value);
  }
  void Delete(int32_t n) {
    Bits.DeleteBit(n);
    Model.erase(Model.begin() + n);
  }

  // Everything the array answers agrees with the model.
  void Check() const {
    ASSERT_EQ(Bits.BitCount(), int32_t(Model.size()));
    int32_t set = 0;
    for (size_t n = 0; n < Model.size(); ++n) {
      ASSERT_EQ(Bits.GetBit(int32_t(n)), Model[n]) << "bit " << n;
      ASSERT_EQ(Bits.Rank(int32_t(n)), set) << "rank " << n;
      if (Model[n]) {
        ASSERT_EQ(Bits.Select(set), int32_t(n)) << "select " << set;
        ++set;
      }
    }
    ASSERT_EQ(Bits.SetCount(), set);
    ASSERT_EQ(Bits.CountSet(), set);
    ASSERT_EQ(Bits.Rank(Bits.BitCount()), set);
    for (int32_t from = -1; from <= Bits.BitCount(); ++from) {
      int32_t next = -1;
      for (int32_t n = from + 1; n < Bits.BitCount() && next < 0; ++n)
        if (Model[size_t(n)]) next = n;
      int32_t prior = -1;
      for (int32_t n = std::min(from, Bits.BitCount()) - 1; n >= 0 && prior < 0; --n)
        if (Model[size_t(n)]) prior = n;
      ASSERT_EQ(Bits.FindNext(from, true), next) << "next after " << from;
      ASSERT_EQ(Bits.FindNext(from, false), prior) << "prior before " << from;
    }
  }
};

// Bits set by a pattern with runs, single bits and whole empty bytes.
void FillPattern(Pair& pair, int32_t size) {
  pair.Resize(size);
  for (int32_t n = 0; n < size; ++n) pair.Set(n, (n % 7 == 0) || (n >= 20 && n < 29) || n == size - 1);
}

TEST(BitsArrayTest, RankSelectAndSearchesAgreeWithTheModel) {
  for (int32_t size : {0, 1, 7, 8, 9, 63, 64, 65, 130}) {
    SCOPED_TRACE(size);
    Pair pair;
    FillPattern(pair, size);
    pair.Check();
    EXPECT_EQ(pair.Bits.FindFirst(true), size == 0 ? -1 : 0);
    EXPECT_EQ(pair.Bits.FindFirst(false), size - 1);
  }
}

TEST(BitsArrayTest, EveryBitSetAnswersPositionsDirectly) {
  Pair pair;
  pair.Resize(77);
  pair.Bits.SetAll();
  pair.Model.assign(77, true);
  pair.Check();
  EXPECT_EQ(pair.Bits.Rank(40), 40);
  EXPECT_EQ(pair.Bits.Select(76), 76);
  pair.Bits.ClearAll();
  pair.Model.assign(77, false);
  pair.Check();
  EXPECT_EQ(pair.Bits.FindFirst(true), -1);
}

TEST(BitsArrayTest, GrowingAddsClearBitsAndShrinkingRecounts) {
  Pair pair;
  FillPattern(pair, 40);
  pair.Resize(100);
  pair.Check();
  pair.Resize(21);
  pair.Check();
  // Bits past the new end are gone for good, also when the array grows again.
  pair.Resize(40);
  pair.Check();
}

TEST(BitsArrayTest, InsertedAndDeletedBitsMoveTheBitsAfterThem) {
  Pair pair;
  FillPattern(pair, 50);
  const struct {
    bool Insert;
    int32_t Position;
    bool Value;
  } steps[] = {{true, 0, true},   {true, 51, true},  {true, 8, false}, {true, 16, true}, {false, 0, false},
               {false, 51, false}, {false, 7, false}, {true, 24, true}, {false, 30, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.Insert ? "insert " : "delete ") << step.Position);
    if (step.Insert) {
      pair.Insert(step.Position, step.Value);
    } else {
      pair.Delete(step.Position);
    }
    pair.Check();
  }
  while (pair.Bits.BitCount() > 0) pair.Delete(pair.Bits.BitCount() / 2);
  pair.Check();
}

TEST(BitsArrayTest, PositionsOutsideTheArrayFail) {
  TABSBitsArray bits;
  bits.SetSize(10);
  bits.SetBit(3, true);
  ExpectABSError(10394, [&] { bits.GetBit(10); }, "Invalid bit no = 10, number of bits = 10 - Native error: 10394");
  ExpectABSError(10394, [&] { bits.GetBit(-1); });
  ExpectABSError(10395, [&] { bits.SetBit(10, true); });
  ExpectABSError(10428, [&] { bits.Select(1); }, "Invalid bit no = 1, number of bits = 1 - Native error: 10428");
  ExpectABSError(10429, [&] { bits.InsertBit(11, true); });
  ExpectABSError(10429, [&] { bits.DeleteBit(10); });
  ExpectABSError(10429, [&] { bits.SetSize(-1); });
  EXPECT_EQ(bits.SetCount(), 1);
}

TEST(BitsArrayTest, StreamKeepsCountsAndBits) {
  Pair pair;
  FillPattern(pair, 45);
  TABSMemoryStream stream;
  pair.Bits.SaveToStream(stream);
  EXPECT_EQ(stream.GetSize(), 8 + 6);
  stream.SetPosition(0);
  Pair loaded;
  loaded.Bits.LoadFromStream(stream);
  loaded.Model = pair.Model;
  loaded.Check();
}

TEST(BitsArrayTest, DamagedStreamFailsWithoutTakingItsWord) {
  // A bit count far beyond the bytes that follow.
  TABSMemoryStream stream;
  const uint8_t header[] = {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00, 0xAA};
  stream.WriteBuffer(header, sizeof(header), 1);
  stream.SetPosition(0);
  TABSBitsArray bits;
  ExpectABSError(10426, [&] { bits.LoadFromStream(stream); });
  EXPECT_EQ(bits.BitCount(), 0);
  // A stored set count that disagrees with the bytes is recounted.
  TABSMemoryStream wrongCount;
  const uint8_t counted[] = {0x0C, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  wrongCount.WriteBuffer(counted, sizeof(counted), 1);
  wrongCount.SetPosition(0);
  bits.LoadFromStream(wrongCount);
  EXPECT_EQ(bits.BitCount(), 12);
  EXPECT_EQ(bits.SetCount(), 12);
  ExpectABSError(10394, [&] { bits.GetBit(12); });
}

}  // namespace
