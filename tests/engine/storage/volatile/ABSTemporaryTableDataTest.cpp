// Temporary tables through the table data: records beyond the memory share spill and
// come back in order (or stay in memory when temporary files are disabled), indexes are
// kept current on insert, stored records are never changed, and ordinals serve as
// positions and record numbers.
#include "engine/storage/volatile/ABSTemporaryTableData.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/storage/volatile/ABSTemporaryPageManager.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/VolatileTableTestSupport.h"

namespace {

using volatile_test::Column;
using volatile_test::IndexDef;

// Room for a few dozen records in memory and not one index page: the rest spills.
constexpr uint64_t kSmallShare = 2048;

// Hands kSmallShare to the volatile-table fixture, so every test here runs with a memory share
// small enough that the hundred records of the emptying test already reach the spill file.
class TemporaryTableTest : public volatile_test::VolatileTableTest<TABSTemporaryDatabaseData, TABSTemporaryTableData> {
 protected:
  TemporaryTableTest() : VolatileTableTest(kSmallShare) {}
};

// The parameter is whether temporary files are disabled; the instantiation below runs each test
// once each way, named Allowed and Disabled.
class TemporaryTableSpillTest : public TemporaryTableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TemporaryTableSpillTest, RecordsBeyondTheMemoryShareComeBackInOrder) {
  const bool disableTempFiles = GetParam();
  // Set before OpenTable: the table data takes this flag from the cursor state it is first
  // obtained with, as the database test checks.
  FCursor.State.DisableTempFiles = disableTempFiles;
  TABSTemporaryTableData& table = OpenTable(IndexDef("BY_NAME", {{"NAME", true}}));
  const TABSTemporaryRecordManager& records = table.Records();
  ASSERT_GT(records.MemoryRecordLimit(), 0);
  // Twenty times the memory limit plus seven, so most records lie past the limit; with a limit of
  // 30 that is 607 records, only 30 of them in memory when temporary files are allowed.
  const int32_t count = int32_t(records.MemoryRecordLimit()) * 20 + 7;
  // Names run from name100000 upward with six digits each, so their text order matches the id
  // order and the descending NAME index must give the ids reversed.
  for (int32_t id = 0; id < count; ++id) Insert(Record(id, "name" + std::to_string(100000 + id)));

  std::vector<int32_t> expected(size_t(count), 0);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(IdsInStoreOrder(), expected);
  EXPECT_EQ(table.GetRecordCountForCursor(FCursor.State), count);
  // Allowed, records past the limit go to a spill file and memory stays below count; disabled,
  // memory grows to hold every record and no file is written.
  EXPECT_EQ(records.SpillFileSize() > 0, !disableTempFiles);
  EXPECT_EQ(records.MemoryCapacity() >= count, disableTempFiles);
  // The cast on a reference throws std::bad_cast, failing the test, if the table's page manager is
  // not the temporary kind.
  auto& indexPages = dynamic_cast<TABSTemporaryPageManager&>(*table.PageManager());
  EXPECT_EQ(indexPages.SpillFileSize() > 0, !disableTempFiles);

  // The descending index walks them backwards, through pages in the spill file when
  // temporary files are allowed.
  std::vector<int32_t> descending(expected.rbegin(), expected.rend());
  EXPECT_EQ(IdsInIndexOrder(IndexID("BY_NAME")), descending);
  CheckIndexes();

  // A record number deep in the spilled part names that ordinal.
  table.SetRecNoPhysical(FCursor.State, count - 3);
  TABSRecordBuffer record(table.GetRecordBufferSize());
  ASSERT_TRUE(table.ReadRecord(0, FCursor.State.RecordID, record.Data()));
  EXPECT_EQ(IdOf(record.Data()), count - 3);
  EXPECT_EQ(table.GetRecNoPhysical(FCursor.State), count - 3);
}

INSTANTIATE_TEST_SUITE_P(TempFiles, TemporaryTableSpillTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Disabled" : "Allowed"; });

TEST_F(TemporaryTableTest, InsertKeepsUniqueAndTemporaryIndexesCurrent) {
  TABSTemporaryTableData& table = OpenTable(IndexDef("UNIQUE_NAME", {{"NAME"}}, true));
  const int32_t unique = IndexID("UNIQUE_NAME");
  Insert(Record(1, "b"));
  Insert(Record(2, "a"));
  bool created = false;
  std::string indexName;
  const int32_t byID = table.FindOrCreateIndex(FCursor.State, {"ID"}, {"DESC"}, {"CASE"}, created, indexName);
  ASSERT_TRUE(created);
  EXPECT_EQ(indexName.rfind("TEMPORARY_INDEX_", 0), 0u);

  // A query posts a row only when the unique index accepts it.
  TABSBTreeRecordIndex& uniqueIndex = table.IndexManager().GetIndex(unique);
  // Record 2 already holds name a, so a new row with a different id but the same name is refused.
  EXPECT_FALSE(uniqueIndex.IsKeyUnique(0, Record(9, "a").data()));
  ASSERT_TRUE(uniqueIndex.IsKeyUnique(0, Record(3, "c").data()));
  Insert(Record(3, "c"));
  Insert(Record(0, "d"));

  // Names a, b, c, d belong to ids 2, 1, 3, 0; the ID index descends; the store keeps insertion
  // order 1, 2, 3, 0.
  EXPECT_EQ(IdsInIndexOrder(unique), (std::vector<int32_t>{2, 1, 3, 0}));
  EXPECT_EQ(IdsInIndexOrder(byID), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_EQ(IdsInStoreOrder(), (std::vector<int32_t>{1, 2, 3, 0}));
  CheckIndexes();
}

TEST_F(TemporaryTableTest, StoredRecordsAreNeverChanged) {
  TABSTemporaryTableData& table = OpenTable(IndexDef("BY_NAME", {{"NAME"}}));
  Insert(Record(1, "x"));
  const TABSRecordID second = Insert(Record(2, "y"));
  Insert(Record(3, "z"));
  const int32_t changes = table.RecordManager().ChangeCount();

  FCursor.State.RecordID = second;
  std::vector<uint8_t> changed = Record(20, "a");
  EXPECT_FALSE(Post(changed, &TABSTableData::UpdateRecord));
  EXPECT_FALSE(table.DeleteRecord(FCursor.State));

  EXPECT_EQ(FCursor.State.RecordID, second);
  EXPECT_EQ(table.RecordManager().ChangeCount(), changes);
  EXPECT_EQ(IdsInStoreOrder(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(IdsInIndexOrder(IndexID("BY_NAME")), (std::vector<int32_t>{1, 2, 3}));
  CheckIndexes();
}

TEST_F(TemporaryTableTest, OrdinalsAreRecordIdsPositionsAndRecordNumbers) {
  TABSTemporaryTableData& table = OpenTable();
  EXPECT_EQ(table.GetPositionBound(0), 0);
  for (int32_t id = 0; id < 5; ++id) EXPECT_EQ(Insert(Record(10 + id)), TABSRecordID::FromOrdinal(id));
  EXPECT_EQ(table.GetPositionBound(0), 5);
  EXPECT_EQ(table.RecordIDToPosition(TABSRecordID::FromOrdinal(4)), 4);
  // The mapping between positions and record ids is the ordinal itself, even for 2^40, far beyond
  // the stored records and past 32 bits.
  EXPECT_EQ(table.PositionToRecordID(int64_t{1} << 40), TABSRecordID::FromOrdinal(int64_t{1} << 40));

  table.SetRecNoPhysical(FCursor.State, 2);
  EXPECT_EQ(FCursor.State.RecordID, TABSRecordID::FromOrdinal(2));
  EXPECT_FALSE(FCursor.State.IsBOF || FCursor.State.IsEOF);
  // Record number 5 equals the count, one past the last record, so the cursor goes to EOF; -1 sets
  // BOF instead.
  table.SetRecNoPhysical(FCursor.State, 5);
  EXPECT_TRUE(FCursor.State.IsEOF);
  table.SetRecNoPhysical(FCursor.State, -1);
  EXPECT_TRUE(FCursor.State.IsBOF);
}

TEST_F(TemporaryTableTest, EmptyingAndDeletingFreeTheStorage) {
  TABSTemporaryTableData& table = OpenTable(IndexDef("BY_ID", {{"ID"}}));
  for (int32_t id = 0; id < 100; ++id) Insert(Record(id));
  ASSERT_GT(table.Records().SpillFileSize(), 0);
  // After emptying, the reinserted record 7 is the only BY_ID entry, so the index was emptied
  // along with the records and the spill file.
  table.EmptyTable(FCursor.State);
  EXPECT_EQ(table.GetRecordCountForCursor(FCursor.State), 0);
  EXPECT_EQ(table.Records().SpillFileSize(), 0);
  Insert(Record(7));
  EXPECT_EQ(IdsInIndexOrder(IndexID("BY_ID")), std::vector<int32_t>{7});
  CheckIndexes();

  ExpectABSError(20017, [&] { table.DeleteTable(0, false); });
  table.DeleteTable(0, true);
  EXPECT_EQ(table.IndexManager().IndexDefs().Count(), 0);
  EXPECT_FALSE(table.HasRecordManager());
  FDatabase.CloseTableData(table);
  EXPECT_FALSE(FDatabase.IsTableOpen("T"));
}

}  // namespace
