// In-memory tables through the table data: deleting leaves gaps that reading, positions
// and record numbers pass over, an emptied table starts again at slot 0, and every index
// follows each insert, update and delete (checked after every test).
#include "engine/storage/volatile/ABSMemoryTableData.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/support/VolatileTableTestSupport.h"

namespace {

using volatile_test::IndexDef;

class MemoryTableTest : public volatile_test::VolatileTableTest<TABSMemoryDatabaseData, TABSMemoryTableData> {
 protected:
  void TearDown() override { CheckIndexes(); }

  // Deletes the record at recordID through the cursor.
  bool Delete(const TABSRecordID& recordID) {
    FCursor.State.RecordID = recordID;
    return FTable->DeleteRecord(FCursor.State);
  }

  // Writes the record over the one at recordID through the cursor.
  bool Update(const TABSRecordID& recordID, std::vector<uint8_t> record) {
    FCursor.State.RecordID = recordID;
    return Post(record, &TABSTableData::UpdateRecord);
  }
};

TEST_F(MemoryTableTest, DeletedSlotsLeaveGapsThatReadingAndNumberingPassOver) {
  TABSMemoryTableData& table = OpenTable(IndexDef("BY_NAME", {{"NAME"}}));
  std::vector<TABSRecordID> slots;
  for (int32_t id = 0; id < 10; ++id) slots.push_back(Insert(Record(id, std::string(1, char('j' - id)))));
  for (int32_t id : {0, 3, 4, 9}) ASSERT_TRUE(Delete(slots[size_t(id)]));
  EXPECT_FALSE(Delete(slots[3]));

  // New records go after the highest slot in use, not into the gaps.
  EXPECT_EQ(Insert(Record(10, "a")), (TABSRecordID{9, 0}));
  EXPECT_EQ(IdsInStoreOrder(), (std::vector<int32_t>{1, 2, 5, 6, 7, 8, 10}));
  EXPECT_EQ(IdsInIndexOrder(IndexID("BY_NAME")), (std::vector<int32_t>{10, 8, 7, 6, 5, 2, 1}));
  EXPECT_EQ(table.GetRecordCountForCursor(FCursor.State), 7);
  EXPECT_EQ(table.GetPositionBound(0), 10);

  struct NumberCase {
    int64_t RecNo;
    int32_t Slot;
  };
  for (const NumberCase& expected :
       {NumberCase{0, 1}, NumberCase{1, 2}, NumberCase{2, 5}, NumberCase{5, 8}, NumberCase{6, 9}}) {
    table.SetRecNoPhysical(FCursor.State, expected.RecNo);
    EXPECT_EQ(FCursor.State.RecordID, (TABSRecordID{expected.Slot, 0})) << expected.RecNo;
    EXPECT_EQ(table.GetRecNoPhysical(FCursor.State), expected.RecNo);
  }
  table.SetRecNoPhysical(FCursor.State, 7);
  EXPECT_TRUE(FCursor.State.IsEOF);
}

TEST_F(MemoryTableTest, RecordNumbersAcrossLongRunsOfGaps) {
  TABSMemoryTableData& table = OpenTable();
  std::vector<TABSRecordID> slots;
  for (int32_t id = 0; id < 2500; ++id) slots.push_back(Insert(Record(id)));
  // Keep every 7th record: gaps of whole bitmap bytes and partial ones.
  std::vector<int32_t> kept;
  for (int32_t id = 0; id < 2500; ++id) {
    if (id % 7 == 3) {
      kept.push_back(id);
    } else {
      ASSERT_TRUE(Delete(slots[size_t(id)]));
    }
  }
  ASSERT_EQ(IdsInStoreOrder(), kept);
  for (size_t recNo = 0; recNo < kept.size(); ++recNo) {
    table.SetRecNoPhysical(FCursor.State, int64_t(recNo));
    ASSERT_EQ(FCursor.State.RecordID, slots[size_t(kept[recNo])]) << recNo;
    ASSERT_EQ(table.GetRecNoPhysical(FCursor.State), int64_t(recNo));
  }
}

TEST_F(MemoryTableTest, EmptiedTableStartsAgainAtSlotZero) {
  OpenTable(IndexDef("BY_ID", {{"ID"}}));
  const TABSRecordID first = Insert(Record(1));
  const TABSRecordID second = Insert(Record(2));
  const TABSRecordID third = Insert(Record(3));
  ASSERT_TRUE(Delete(second));
  ASSERT_TRUE(Delete(first));
  ASSERT_TRUE(Delete(third));
  EXPECT_TRUE(FCursor.State.IsEOF);

  EXPECT_EQ(Insert(Record(4)), (TABSRecordID{0, 0}));
  EXPECT_EQ(Insert(Record(5)), (TABSRecordID{1, 0}));
  EXPECT_EQ(IdsInStoreOrder(), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(IdsInIndexOrder(IndexID("BY_ID")), (std::vector<int32_t>{4, 5}));
}

TEST_F(MemoryTableTest, IndexesFollowInsertUpdateAndDelete) {
  OpenTable(IndexDef("BY_NAME", {{"NAME"}}), IndexDef("UNIQUE_ID", {{"ID", true}}, true));
  const TABSRecordID a = Insert(Record(1, "m"));
  const TABSRecordID b = Insert(Record(2, "c"));
  Insert(Record(3, "x"));

  ASSERT_TRUE(Update(b, Record(20, "z")));
  EXPECT_EQ(IdsInIndexOrder(IndexID("BY_NAME")), (std::vector<int32_t>{1, 3, 20}));
  EXPECT_EQ(IdsInIndexOrder(IndexID("UNIQUE_ID")), (std::vector<int32_t>{20, 3, 1}));

  // The cursor moves on to the next record in the order it reads.
  FCursor.State.CurrentIndexID = IndexID("BY_NAME");
  ASSERT_TRUE(Delete(a));
  EXPECT_EQ(FCursor.State.RecordID, (TABSRecordID{2, 0}));
  EXPECT_EQ(IdsInIndexOrder(IndexID("BY_NAME")), (std::vector<int32_t>{3, 20}));
  EXPECT_EQ(IdsInIndexOrder(IndexID("UNIQUE_ID")), (std::vector<int32_t>{20, 3}));

  // A slot without a record is neither updated nor deleted.
  EXPECT_FALSE(Update(a, Record(7, "q")));
  EXPECT_EQ(IdsInStoreOrder(), (std::vector<int32_t>{20, 3}));
}

}  // namespace
