// The in-memory record store: gaps left by deletes are skipped, new records go after the
// highest slot, deleting the lowest or highest record moves the bounds, slots are reused
// from 0 only once the table is empty, refused changes change nothing, and live records
// are counted correctly for every pattern of deleted slots in a byte.
#include "engine/storage/volatile/ABSMemoryRecordManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/RecordManagerTestSupport.h"

namespace {

using namespace record_test;

constexpr int32_t kRecordSize = 12;
constexpr int32_t kGrowth = 4;

// The slot goes in PageNo, the field WalkForward and WalkBackward read back as the record number.
TABSRecordID Slot(int32_t slot) { return {slot, 0}; }

std::vector<TABSRecordID> Slots(std::initializer_list<int32_t> slots) {
  std::vector<TABSRecordID> ids;
  for (int32_t slot : slots) ids.push_back(Slot(slot));
  return ids;
}

// Records inserted by the fixture carry their slot as their number.
std::vector<TABSRecordID> WalkForward(TABSMemoryRecordManager& store) {
  return Walk(store, Direction::Forward, [](const TABSRecordID& id) { return id.PageNo; });
}

std::vector<TABSRecordID> WalkBackward(TABSMemoryRecordManager& store) {
  return Walk(store, Direction::Backward, [](const TABSRecordID& id) { return id.PageNo; });
}

class MemoryRecordManagerTest : public ::testing::Test {
 protected:
  void Fill(int32_t count) {
    // On a fresh store, record i must land at slot i, since inserts append after the highest slot.
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(Insert(FStore, i), Slot(i));
  }
  bool Delete(int32_t slot) {
    TABSRecordID id = Slot(slot);
    return FStore.DeleteRecord(kSession, id);
  }

  TABSMemoryRecordManager FStore{kRecordSize, kGrowth};
};

TEST_F(MemoryRecordManagerTest, NavigationSkipsGapsAndNewRecordsGoAfterTheHighestSlot) {
  Fill(10);
  for (int32_t slot : {3, 4, 5, 7}) ASSERT_TRUE(Delete(slot));
  // 10 inserted minus 4 deleted.
  EXPECT_EQ(FStore.RecordCount(), 6);

  EXPECT_EQ(WalkForward(FStore), Slots({0, 1, 2, 6, 8, 9}));
  EXPECT_EQ(WalkBackward(FStore), Slots({9, 8, 6, 2, 1, 0}));
  // Current on a deleted slot reports NotFound rather than moving on.
  EXPECT_EQ(Navigate(FStore, Direction::Current, Slot(4)).Status, Status::NotFound);
  // Stepping from a deleted record goes on from where it was.
  EXPECT_EQ(Navigate(FStore, Direction::Forward, Slot(4)).RecordID, Slot(6));
  // Stepping backward from deleted slot 7 reaches 6, the next live slot below it.
  EXPECT_EQ(Navigate(FStore, Direction::Backward, Slot(7)).RecordID, Slot(6));

  // The gaps at 3, 4, 5 and 7 are not reused; the new record goes after the highest slot, 9.
  EXPECT_EQ(Insert(FStore, 10), Slot(10));
  EXPECT_EQ(FStore.HighestSlot(), 10);
  EXPECT_EQ(WalkForward(FStore), Slots({0, 1, 2, 6, 8, 9, 10}));
  // Each change counts once: 10 inserts, 4 deletes and 1 insert.
  EXPECT_EQ(FStore.ChangeCount(), 10 + 4 + 1);
}

TEST_F(MemoryRecordManagerTest, DeletingTheLowestOrHighestRecordMovesTheBounds) {
  Fill(10);
  ASSERT_TRUE(Delete(2));
  ASSERT_TRUE(Delete(0));
  // The lowest slot moves to 1, the next live slot.
  EXPECT_EQ(FStore.LowestSlot(), 1);
  ASSERT_TRUE(Delete(1));
  EXPECT_EQ(FStore.LowestSlot(), 3);  // past the earlier gap at 2

  ASSERT_TRUE(Delete(8));
  TABSRecordID highest = Slot(9);
  ASSERT_TRUE(FStore.DeleteRecord(kSession, highest));
  // With 8 already gone, deleting 9 drops the highest slot to 7.
  EXPECT_EQ(FStore.HighestSlot(), 7);
  EXPECT_EQ(highest, Slot(7));  // the new highest slot is handed back

  EXPECT_EQ(WalkForward(FStore), Slots({3, 4, 5, 6, 7}));
  // Slot 8 is past the highest slot now, so it is taken again.
  EXPECT_EQ(Insert(FStore, 8), Slot(8));
}

struct Refusal {
  const char* Name;
  int32_t Records;
  // Slots deleted through Delete, each of which must succeed before the refused change.
  std::vector<int32_t> Deleted;  // before the refused change
  int32_t Slot;
};

class MemoryRecordManagerRefusalTest : public MemoryRecordManagerTest,
                                       public ::testing::WithParamInterface<Refusal> {};

TEST_P(MemoryRecordManagerRefusalTest, UpdateAndDeleteOfAMissingRecordChangeNothing) {
  const Refusal& c = GetParam();
  Fill(c.Records);
  for (int32_t slot : c.Deleted) ASSERT_TRUE(Delete(slot));
  const int64_t count = FStore.RecordCount();
  const int32_t changes = FStore.ChangeCount();
  const std::vector<TABSRecordID> before = WalkForward(FStore);
  const std::vector<uint8_t> other = MakeRecord(kRecordSize, 777);

  EXPECT_FALSE(FStore.UpdateRecord(kSession, other.data(), Slot(c.Slot)));
  TABSRecordID id = Slot(c.Slot);
  EXPECT_FALSE(FStore.DeleteRecord(kSession, id));
  // A refused delete leaves the id it was given untouched.
  EXPECT_EQ(id, Slot(c.Slot));
  EXPECT_EQ(FStore.RecordCount(), count);
  EXPECT_EQ(FStore.ChangeCount(), changes);
  EXPECT_EQ(WalkForward(FStore), before);
  EXPECT_EQ(Navigate(FStore, Direction::Current, Slot(c.Slot)).Status, Status::NotFound);
}

// The refused slot is tried on an empty table, on an emptied table, above the highest slot 4,
// below the lowest slot 2, on a deleted slot, and at a negative slot.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryRecordManagerRefusalTest,
                         ::testing::Values(Refusal{"EmptyTable", 0, {}, 0},
                                           Refusal{"EmptiedTable", 2, {0, 1}, 0},
                                           Refusal{"AboveTheHighest", 5, {}, 5},
                                           Refusal{"BelowTheLowest", 5, {0, 1}, 1},
                                           Refusal{"AlreadyDeleted", 5, {2}, 2},
                                           Refusal{"NegativeSlot", 5, {}, -1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoryRecordManagerTest, UpdateOverwritesALiveRecord) {
  Fill(3);
  const std::vector<uint8_t> other = MakeRecord(kRecordSize, 555);
  ASSERT_TRUE(FStore.UpdateRecord(kSession, other.data(), Slot(1)));
  EXPECT_EQ(Navigate(FStore, Direction::Current, Slot(1)).Record, other);
  EXPECT_EQ(Navigate(FStore, Direction::Current, Slot(2)).Record, MakeRecord(kRecordSize, 2));
  // 3 inserts plus 1 update.
  EXPECT_EQ(FStore.ChangeCount(), 4);
}

// The parameter is true for EmptyTable and false for deleting every record one at a time.
class MemoryRecordManagerReuseTest : public MemoryRecordManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MemoryRecordManagerReuseTest, AnEmptiedTableStartsAgainAtSlotZero) {
  const bool byEmptyTable = GetParam();
  Fill(6);
  if (byEmptyTable) {
    FStore.EmptyTable(kSession);
    // EmptyTable also drops the capacity to 0.
    EXPECT_EQ(FStore.Capacity(), 0);
  } else {
    // The mixed order has deletes hit the lowest, highest and middle slots.
    for (int32_t slot : {3, 0, 5, 1, 4, 2}) ASSERT_TRUE(Delete(slot));
  }
  EXPECT_EQ(FStore.RecordCount(), 0);
  EXPECT_EQ(FStore.LowestSlot(), 0);
  EXPECT_EQ(FStore.HighestSlot(), 0);
  EXPECT_EQ(Navigate(FStore, Direction::Forward, {}, true).Status, Status::AfterLast);

  // The deletion marks of the earlier records must not hide the new ones.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Insert(FStore, i), Slot(i));
  EXPECT_EQ(WalkForward(FStore), Slots({0, 1, 2, 3}));
  // A range wider than the four slots counts only the live ones.
  EXPECT_EQ(FStore.CountLiveRecords(0, 100), 4);
}

INSTANTIATE_TEST_SUITE_P(Emptying, MemoryRecordManagerReuseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EmptyTable" : "DeletingEveryRecord"; });

TEST_F(MemoryRecordManagerTest, CountsLiveRecordsForEveryPatternOfDeletedSlots) {
  // Byte k of the deletion bitmap (slots 8k .. 8k + 7) ends up holding the value k; one
  // record after them keeps the all-deleted byte 255 inside the bounds.
  constexpr int32_t kSlots = 256 * 8 + 1;
  Fill(kSlots);
  for (int32_t slot = 0; slot < 256 * 8; ++slot) {
    // A slot is deleted when bit (slot % 8) of k = slot / 8 is set. For example, slot 8 (k 1, bit
    // 0) is deleted, but slot 13 (k 1, bit 5) is kept.
    if ((slot / 8 >> (slot % 8)) & 1) {
      ASSERT_TRUE(Delete(slot));
    }
  }

  int64_t total = 0;
  for (int32_t k = 0; k < 256; ++k) {
    // Byte k loses popcount(k) records. For example, k = 6 (binary 110) deletes slots 49 and 50,
    // leaving 6 live.
    ASSERT_EQ(FStore.CountLiveRecords(8 * k, 8 * k + 8), 8 - std::popcount(static_cast<unsigned>(k))) << k;
    total += 8 - std::popcount(static_cast<unsigned>(k));
  }
  // The + 1 is the live record at slot 2048.
  EXPECT_EQ(FStore.RecordCount(), total + 1);
  EXPECT_EQ(FStore.CountLiveRecords(0, kSlots), FStore.RecordCount());
  EXPECT_EQ(static_cast<int64_t>(WalkForward(FStore).size()), FStore.RecordCount());
  EXPECT_EQ(static_cast<int64_t>(WalkBackward(FStore).size()), FStore.RecordCount());

  // Ranges that start and end inside bytes, against a slot-by-slot count.
  for (auto [from, to] : {std::pair{3, 2000}, {5, 13}, {9, 10}, {1017, 1031}, {2040, kSlots + 50}, {-5, 4}}) {
    int64_t live = 0;
    // The reference count clips the range to 0..kSlots and probes each slot one by one.
    for (int32_t slot = std::max(from, 0); slot < std::min(to, kSlots); ++slot) {
      live += Navigate(FStore, Direction::Current, Slot(slot)).Status == Status::Found ? 1 : 0;
    }
    EXPECT_EQ(FStore.CountLiveRecords(from, to), live) << from << ".." << to;
  }
}

TEST_F(MemoryRecordManagerTest, RefusesRecordSizeZeroAndMissingRecords) {
  // A record size of 0 is refused when the store is constructed.
  ExpectABSError(10011, [] { TABSMemoryRecordManager store(0); }, "Invalid record size = 0 - Native error: 10011");
  TABSRecordID id;
  // A null record is refused, and the count stays 0.
  ExpectABSError(10140, [&] { FStore.InsertRecord(kSession, nullptr, id); });
  EXPECT_EQ(FStore.RecordCount(), 0);
}

}  // namespace
