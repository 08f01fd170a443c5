// The chunked record array: records keep their content while the array grows, also when
// a capacity cut short of a whole chunk is grown further.
#include "engine/storage/volatile/ABSRecordArray.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int32_t kRecordSize = 6;
constexpr int32_t kChunk = 4;

void Put(TABSRecordArray& array, int64_t index) { std::memset(array.At(index), static_cast<int>(index + 1), kRecordSize); }

bool Holds(TABSRecordArray& array, int64_t index) {
  for (int32_t i = 0; i < kRecordSize; ++i) {
    if (array.At(index)[i] != static_cast<uint8_t>(index + 1)) return false;
  }
  return true;
}

TEST(RecordArrayTest, RecordsSurviveGrowthPastAShortLastChunk) {
  TABSRecordArray array(kRecordSize, kChunk);
  array.Reserve(5);
  EXPECT_EQ(array.Capacity(), 5);
  for (int64_t i = 0; i < 5; ++i) Put(array, i);

  array.Reserve(6);  // the short chunk grows within itself
  EXPECT_EQ(array.Capacity(), 6);
  array.Reserve(15);
  EXPECT_EQ(array.Capacity(), 15);
  for (int64_t i = 5; i < 15; ++i) Put(array, i);
  for (int64_t i = 0; i < 15; ++i) EXPECT_TRUE(Holds(array, i)) << i;

  array.Reserve(3);  // never shrinks
  EXPECT_EQ(array.Capacity(), 15);
  array.Clear();
  EXPECT_EQ(array.Capacity(), 0);
  array.Reserve(2);
  Put(array, 1);
  EXPECT_TRUE(Holds(array, 1));
}

}  // namespace
