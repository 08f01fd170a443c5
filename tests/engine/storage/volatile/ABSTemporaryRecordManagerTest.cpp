// The temporary record store with a memory share lowered to a few records: records past
// the limit go through the block buffer into an anonymous spill file and come back in
// order from all three places; with temporary files disabled everything stays in memory.
// Records are never changed or removed one by one; emptying drops memory and spill file.
#include "engine/storage/volatile/ABSTemporaryRecordManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/codec/CodecTestSupport.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/RecordManagerTestSupport.h"
#include "support/TempDir.h"

namespace {

using namespace record_test;

constexpr int32_t kRecordSize = 20;  // not a multiple of 8: records straddle words
constexpr int32_t kGrowth = 4;
constexpr int32_t kBlockSize = 10;
constexpr int64_t kLimit = 25;  // not a multiple of kGrowth: the last growth step is capped
// 25 in memory, three flushed blocks in the spill file, 7 in the block buffer.
constexpr int64_t kRecords = kLimit + 3 * kBlockSize + 7;

int64_t OrdinalOf(const TABSRecordID& id) { return id.ToOrdinal(); }

class TemporaryRecordManagerTest : public ::testing::Test {
 protected:
  bool TempFolderEmpty() const { return std::filesystem::is_empty(FTempDir.Path()); }

  testing_support::TempDir FTempDir;
  codec_test::ScopedTmpDir FTmp{FTempDir.Path()};
};

class TemporaryRecordManagerSpillTest : public TemporaryRecordManagerTest,
                                        public ::testing::WithParamInterface<bool> {};

TEST_P(TemporaryRecordManagerSpillTest, ReadsEveryRecordBackInOrderFromMemoryBlockAndSpillFile) {
  const bool disabled = GetParam();
  TABSTemporaryRecordManager store(kRecordSize, kGrowth, kBlockSize, disabled, kLimit * kRecordSize);
  ASSERT_EQ(store.MemoryRecordLimit(), kLimit);
  for (int64_t i = 0; i < kRecords; ++i) ASSERT_EQ(Insert(store, i), TABSRecordID::FromOrdinal(i));
  EXPECT_EQ(store.RecordCount(), kRecords);

  if (disabled) {
    EXPECT_GE(store.MemoryCapacity(), kRecords);
    EXPECT_EQ(store.BufferedRecordCount(), 0);
    EXPECT_EQ(store.SpillFileSize(), 0);
  } else {
    EXPECT_EQ(store.MemoryCapacity(), kLimit);
    EXPECT_EQ(store.BufferedRecordCount(), 7);
    EXPECT_EQ(store.SpillFileSize(), 3 * kBlockSize * kRecordSize);
  }
  // The spill file has no name in the temporary folder: nothing is left behind.
  EXPECT_TRUE(TempFolderEmpty());

  std::vector<TABSRecordID> expected;
  for (int64_t i = 0; i < kRecords; ++i) expected.push_back(TABSRecordID::FromOrdinal(i));
  EXPECT_EQ(Walk(store, Direction::Forward, OrdinalOf), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Walk(store, Direction::Backward, OrdinalOf), expected);

  // Re-reading hops between the places out of order.
  for (int64_t ordinal : {kRecords - 1, int64_t{0}, kLimit, kLimit - 1, kLimit + 15, kRecords - 7, int64_t{3}}) {
    const TStep step = Navigate(store, Direction::Current, TABSRecordID::FromOrdinal(ordinal));
    ASSERT_EQ(step.Status, Status::Found) << ordinal;
    EXPECT_EQ(step.Record, MakeRecord(kRecordSize, ordinal)) << ordinal;
  }
  EXPECT_EQ(Navigate(store, Direction::Current, TABSRecordID::FromOrdinal(kRecords)).Status, Status::NotFound);
}

INSTANTIATE_TEST_SUITE_P(TempFiles, TemporaryRecordManagerSpillTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Disabled" : "Allowed"; });

TEST_F(TemporaryRecordManagerTest, EmptiedStoreDropsSpillFileAndStartsAgainAtOrdinalZero) {
  TABSTemporaryRecordManager store(kRecordSize, kGrowth, kBlockSize, false, kLimit * kRecordSize);
  for (int64_t i = 0; i < kRecords; ++i) Insert(store, i);
  ASSERT_GT(store.SpillFileSize(), 0);
  EXPECT_EQ(store.ChangeCount(), kRecords);
  Walk(store, Direction::Forward, OrdinalOf);  // leaves the last spilled block read

  store.EmptyTable(kSession);
  EXPECT_EQ(store.RecordCount(), 0);
  EXPECT_EQ(store.ChangeCount(), 0);
  EXPECT_EQ(store.MemoryCapacity(), 0);
  EXPECT_EQ(store.BufferedRecordCount(), 0);
  EXPECT_EQ(store.SpillFileSize(), 0);
  EXPECT_EQ(Navigate(store, Direction::Forward, {}, true).Status, Status::AfterLast);

  // Refilled past the limit again: the new spill file starts from scratch, and nothing
  // read from the old one is served again.
  for (int64_t i = 0; i < kRecords; ++i) ASSERT_EQ(Insert(store, 1000 + i), TABSRecordID::FromOrdinal(i));
  EXPECT_EQ(store.SpillFileSize(), 3 * kBlockSize * kRecordSize);
  const std::vector<TABSRecordID> walked =
      Walk(store, Direction::Backward, [](const TABSRecordID& id) { return 1000 + id.ToOrdinal(); });
  EXPECT_EQ(walked.size(), static_cast<size_t>(kRecords));
}

TEST_F(TemporaryRecordManagerTest, RecordsAreNeverUpdatedOrDeleted) {
  TABSTemporaryRecordManager store(kRecordSize);
  for (int64_t i = 0; i < 3; ++i) Insert(store, i);
  const std::vector<uint8_t> other = MakeRecord(kRecordSize, 99);
  TABSRecordID id = TABSRecordID::FromOrdinal(1);

  EXPECT_FALSE(store.UpdateRecord(kSession, other.data(), id));
  EXPECT_FALSE(store.DeleteRecord(kSession, id));
  EXPECT_EQ(id, TABSRecordID::FromOrdinal(1));
  EXPECT_EQ(store.RecordCount(), 3);
  EXPECT_EQ(Navigate(store, Direction::Current, id).Record, MakeRecord(kRecordSize, 1));
}

TEST_F(TemporaryRecordManagerTest, RecordIdsOrderByOrdinalBeyondThirtyOneBits) {
  TABSTemporaryRecordManager store(kRecordSize);
  const TABSRecordID small = TABSRecordID::FromOrdinal(1);
  const TABSRecordID large = TABSRecordID::FromOrdinal(int64_t{1} << 31);
  EXPECT_EQ(large.ToOrdinal(), int64_t{1} << 31);
  EXPECT_EQ(store.CompareRecordIds(small, large), -1);
  EXPECT_EQ(store.CompareRecordIds(large, small), 1);
  EXPECT_EQ(store.CompareRecordIds(large, large), 0);
}

TEST_F(TemporaryRecordManagerTest, RefusesRecordSizeZeroAndMissingRecords) {
  ExpectABSError(10124, [] { TABSTemporaryRecordManager store(0); }, "Invalid record size = 0 - Native error: 10124");
  TABSTemporaryRecordManager store(kRecordSize);
  TABSRecordID id;
  ExpectABSError(10144, [&] { store.InsertRecord(kSession, nullptr, id); });
  EXPECT_EQ(store.RecordCount(), 0);
}

}  // namespace
