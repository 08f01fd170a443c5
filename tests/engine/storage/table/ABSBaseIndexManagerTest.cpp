// The index manager on a table of the test storage kind: which index serves a column
// list (names, directions, case options, temporary indexes per session), temporary
// indexes created on demand, adding and dropping indexes with their B-trees, keys of
// every record change, and rebuilding temporary indexes that went stale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"
#include "support/RaisedCode.h"
#include "engine/storage/support/TableDataTestSupport.h"

namespace {

using table_test::Column;
using table_test::IndexDef;
using table_test::TableDataTest;
using table_test::TestCursor;
using Names = std::vector<std::string>;

// Fixture over a table of the test storage kind from TableDataTest; session 0 is FCursor's.
class IndexManagerTest : public TableDataTest {
 protected:
  TABSBaseIndexManager& Indexes() { return FTable.IndexManager(); }

  // Returns the matching index's ID, or -1 when none qualifies; sessionID decides which temporary
  // indexes can be seen.
  int32_t Find(const Names& names, const Names& directions, const Names& caseOptions, int32_t sessionID = 0) {
    return Indexes().FindIndexForColumns(names, directions, FTable.FieldManager().FieldDefs(), sessionID,
                                         caseOptions);
  }

  // A temporary index over ID for session 0.
  int32_t TemporaryIdIndex() {
    // Whether the index was created and what it is called are not needed here.
    bool created = false;
    std::string name;
    return FTable.FindOrCreateIndex(FCursor.State, {"ID"}, {"ASC"}, {"CASE"}, created, name);
  }

  // Another process adds a record: the table's counter moves, the indexes do not know.
  void InsertBehindTheIndexes(int32_t id) {
    // Goes straight to the record store in session 0, so the table's change counter moves while
    // every index's Version stays behind.
    const std::vector<uint8_t> record = Row(id);
    TABSRecordID recordID;
    ASSERT_TRUE(FTable.Records().InsertRecord(0, record.data(), recordID));
  }
};

// ---- Choosing an index for a column list ----

struct FindCase {
  const char* Label;
  Names FieldNames;
  Names Directions;
  Names CaseOptions;
  // Name of the index expected, "" for none.
  std::string Expected;
};

class FindIndexForColumnsTest : public IndexManagerTest, public ::testing::WithParamInterface<FindCase> {};

// Indexes are checked in the order they were added; the first that fits wins even if a later one
// fits as well. Names match without regard to case ("id" finds ID). The requested columns must be
// a leading part of the index, in order. An empty direction or any other case option accepts
// either kind.
TEST_P(FindIndexForColumnsTest, TakesTheFirstIndexThatQualifies) {
  // In list order: ID_CODE (ID, CODE), NAME_CS (NAME), CODE_DESC (CODE DESC), NAME_CI (NAME
  // NO_CASE), ID_NOCASE (ID flagged case-insensitive).
  FTable.AddIndex(*IndexDef("ID_CODE", {{"ID"}, {"CODE"}}), FCursor.State);
  FTable.AddIndex(*IndexDef("NAME_CS", {{"NAME"}}), FCursor.State);
  FTable.AddIndex(*IndexDef("CODE_DESC", {{"CODE", true}}), FCursor.State);
  FTable.AddIndex(*IndexDef("NAME_CI", {{"NAME", false, true}}), FCursor.State);
  FTable.AddIndex(*IndexDef("ID_NOCASE", {{"ID", false, true}}), FCursor.State);
  const FindCase& c = GetParam();
  const int32_t indexID = Find(c.FieldNames, c.Directions, c.CaseOptions);
  if (c.Expected.empty()) {
    EXPECT_EQ(indexID, -1);
  } else {
    ASSERT_GE(indexID, 0);
    EXPECT_EQ(Indexes().FindIndexDef(indexID)->Name, c.Expected);
  }
}

// Each case's Label becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindIndexForColumnsTest,
    ::testing::Values(
        FindCase{"LeadingColumnOfALongerIndex", {"id"}, {"ASC"}, {"CASE"}, "ID_CODE"},
        FindCase{"AllColumnsInOrder", {"ID", "CODE"}, {"ASC", "ASC"}, {"CASE", "CASE"}, "ID_CODE"},
        FindCase{"ColumnsInAnotherOrder", {"CODE", "ID"}, {"ASC", "ASC"}, {"CASE", "CASE"}, ""},
        FindCase{"MoreColumnsThanAnyIndex", {"ID", "CODE", "NAME"}, {"ASC", "ASC", "ASC"}, {"", "", ""}, ""},
        FindCase{"DescendingWanted", {"CODE"}, {"DESC"}, {"CASE"}, "CODE_DESC"},
        FindCase{"AscendingRefusesDescending", {"CODE"}, {"ASC"}, {"CASE"}, ""},
        FindCase{"DescendingRefusesAscending", {"ID"}, {"DESC"}, {"CASE"}, ""},
        FindCase{"OtherDirectionAcceptsEither", {"CODE"}, {""}, {""}, "CODE_DESC"},
        FindCase{"NoCaseOnIntegerMatchesCaseSensitiveIndex", {"ID"}, {"ASC"}, {"NO_CASE"}, "ID_CODE"},
        FindCase{"NoCaseOnStringNeedsCaseInsensitiveIndex", {"NAME"}, {"ASC"}, {"NO_CASE"}, "NAME_CI"},
        FindCase{"CaseOnStringNeedsCaseSensitiveIndex", {"NAME"}, {"ASC"}, {"CASE"}, "NAME_CS"},
        FindCase{"OtherCaseOptionAcceptsEither", {"NAME"}, {"ASC"}, {"ANY"}, "NAME_CS"}),
    [](const auto& info) { return std::string(info.param.Label); });

// Without NAME_CI in the list, NO_CASE on the string column NAME cannot fall back to the
// case-sensitive index.
TEST_F(IndexManagerTest, NoCaseOnStringDoesNotMatchACaseSensitiveIndex) {
  FTable.AddIndex(*IndexDef("NAME_CS", {{"NAME"}}), FCursor.State);
  EXPECT_EQ(Find({"NAME"}, {"ASC"}, {"NO_CASE"}), -1);
}

// Each list whose length differs from the names list has its own code: directions 10276 and case
// options 10277 when searching, 10278 and 10279 when creating a temporary index. No definition is
// left behind.
TEST_F(IndexManagerTest, ListsOfDifferentLengthsFail) {
  EXPECT_EQ(CodeOf([&] { Find({"ID", "CODE"}, {"ASC"}, {"CASE", "CASE"}); }), 10276);
  EXPECT_EQ(CodeOf([&] { Find({"ID"}, {"ASC"}, {}); }), 10277);
  EXPECT_EQ(CodeOf([&] { Indexes().CreateTemporaryIndex(FCursor.State, {"ID"}, {}, {"CASE"}); }), 10278);
  EXPECT_EQ(CodeOf([&] { Indexes().CreateTemporaryIndex(FCursor.State, {"ID"}, {"ASC"}, {}); }), 10279);
  EXPECT_EQ(Indexes().IndexDefs().Count(), 0);
}

// ---- Temporary indexes ----

TEST_F(IndexManagerTest, TemporaryIndexIsBuiltForItsSessionOnly) {
  // Rows with CODE 10 - id: id 3 gets 7, id 1 gets 9, id 2 gets 8. Sorting by CODE descending (9,
  // 8, 7) therefore gives ids 1, 2, 3.
  for (int32_t id : {3, 1, 2}) Insert(Row(id, "n", 10 - id));
  bool created = false;
  std::string name;
  const int32_t indexID =
      FTable.FindOrCreateIndex(FCursor.State, {"CODE"}, {"DESC"}, {"NO_CASE"}, created, name);
  EXPECT_TRUE(created);
  const TABSIndexDef& indexDef = *Indexes().FindIndexDef(indexID);
  EXPECT_EQ(indexDef.Name, name);
  EXPECT_EQ(name.rfind("TEMPORARY_INDEX_", 0), 0u);
  EXPECT_EQ(indexDef.Temporary, kABSTemporaryIndex);
  EXPECT_EQ(indexDef.OwnerSessionID, 0);
  // The index is stamped with the change count at the time it was built; a later mismatch marks it
  // stale.
  EXPECT_EQ(indexDef.Version, FTable.RecordManager().ChangeCount());
  EXPECT_EQ(indexDef.Unique, 0);
  ASSERT_EQ(indexDef.Columns.size(), 1u);
  EXPECT_EQ(indexDef.Columns[0].Descending, 1);
  EXPECT_EQ(indexDef.Columns[0].CaseInsensitive, 1);
  EXPECT_EQ(indexDef.Columns[0].Length, 20);
  // Built at once, in the temporary page store, and committed there.
  EXPECT_EQ(IdsInOrder(indexID), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_GT(FTable.TemporaryPages().AllocatedPageCount(), 0);
  EXPECT_FALSE(FTable.TemporaryPages().HasSessionChanges(0));

  // The same session finds it again; another session does not see it.
  std::string again;
  // The earlier NO_CASE index on CODE also answers a CASE request from its own session, so nothing
  // new is created.
  EXPECT_EQ(FTable.FindOrCreateIndex(FCursor.State, {"CODE"}, {"DESC"}, {"CASE"}, created, again), indexID);
  EXPECT_FALSE(created);
  // Session 1 cannot see session 0's temporary index.
  EXPECT_EQ(Find({"CODE"}, {"DESC"}, {"CASE"}, 1), -1);
  // A cursor in session 1 gets its own index with a different generated name.
  TestCursor other(1);
  std::string otherName;
  const int32_t otherID =
      FTable.FindOrCreateIndex(other.State, {"CODE"}, {"DESC"}, {"CASE"}, created, otherName);
  EXPECT_TRUE(created);
  EXPECT_NE(otherID, indexID);
  EXPECT_NE(otherName, name);
  EXPECT_EQ(Indexes().FindIndexDef(otherID)->OwnerSessionID, 1);
  CheckIntegrity();
}

// FailFillAfter 2 makes filling the new index fail with 20253. A temporary index then leaves no
// definition, no open index and no pages. A persistent unique index leaves neither a definition
// nor a constraint.
TEST_F(IndexManagerTest, FailingFillRemovesTheDefinitionAndRollsBackThePages) {
  for (int32_t id : {1, 2, 3}) Insert(Row(id));
  FTable.FailFillAfter = 2;
  bool created = false;
  std::string name;
  EXPECT_EQ(CodeOf([&] { FTable.FindOrCreateIndex(FCursor.State, {"ID"}, {"ASC"}, {"CASE"}, created, name); }),
            20253);
  EXPECT_EQ(Indexes().IndexDefs().Count(), 0);
  EXPECT_EQ(Indexes().OpenIndexCount(), 0);
  EXPECT_FALSE(FTable.TemporaryPages().HasSessionChanges(0));
  EXPECT_EQ(FTable.TemporaryPages().AllocatedPageCount(), 0);

  // A persistent index: the definition goes as well, and the table keeps working.
  EXPECT_EQ(CodeOf([&] { FTable.AddIndex(*IndexDef("U", {{"ID"}}, true), FCursor.State); }), 20253);
  EXPECT_EQ(Indexes().IndexDefs().Count(), 0);
  EXPECT_EQ(FTable.ConstraintManager().ConstraintDefs().Count(), 0);
  // -1 turns the injected failure off, and the same definition can then be added and filled.
  FTable.FailFillAfter = -1;
  const int32_t indexID = FTable.AddIndex(*IndexDef("U", {{"ID"}}, true), FCursor.State);
  EXPECT_EQ(IdsInOrder(indexID), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(IndexManagerTest, IndexOverAnUnknownFieldIsNotAdded) {
  // An index over an unknown field is refused with 20043 and its definition is not kept.
  EXPECT_EQ(CodeOf([&] { FTable.AddIndex(*IndexDef("X", {{"NOPE"}}), FCursor.State); }), 20043);
  EXPECT_EQ(Indexes().IndexDefs().Count(), 0);
}

// How a stale temporary index gets rebuilt.
enum class Refresh { Explicit, MultiUserInsert, Rollback };

class StaleTemporaryIndexTest : public IndexManagerTest, public ::testing::WithParamInterface<Refresh> {};

// Id 2 is in the index and id 1 was added behind it, so the index is one change behind. Each way
// of refreshing must bring its Version up to the change count and include id 1. An insert in
// multi-user mode also adds its own id 3.
TEST_P(StaleTemporaryIndexTest, IsRebuiltFromTheRecords) {
  Insert(Row(2));
  const int32_t indexID = TemporaryIdIndex();
  InsertBehindTheIndexes(1);
  ASSERT_NE(Indexes().FindIndexDef(indexID)->Version, FTable.RecordManager().ChangeCount());

  std::vector<int32_t> expected{1, 2};
  switch (GetParam()) {
    case Refresh::Explicit:
      FTable.RefreshTemporaryIndexes(0);
      EXPECT_FALSE(FTable.TemporaryPages().HasSessionChanges(0));
      break;
    case Refresh::MultiUserInsert:
      FDatabase.SetMultiUser(true);
      Insert(Row(3));
      expected.push_back(3);
      break;
    case Refresh::Rollback:
      FDatabase.Rollback(0);
      break;
  }
  EXPECT_EQ(Indexes().FindIndexDef(indexID)->Version, FTable.RecordManager().ChangeCount());
  EXPECT_EQ(IdsInOrder(indexID), expected);
  CheckIntegrity();
}

// Gives each enum value a readable test name.
INSTANTIATE_TEST_SUITE_P(Ways, StaleTemporaryIndexTest,
                         ::testing::Values(Refresh::Explicit, Refresh::MultiUserInsert, Refresh::Rollback),
                         [](const auto& info) {
                           switch (info.param) {
                             case Refresh::Explicit:
                               return "Explicit";
                             case Refresh::MultiUserInsert:
                               return "MultiUserInsert";
                             default:
                               return "Rollback";
                           }
                         });

// Refreshing an index that is already current must not rebuild it. Refreshing for a session that
// has no cursor on the table leaves session 0's stale index stale.
TEST_F(IndexManagerTest, RefreshLeavesCurrentAndOtherSessionsIndexesAlone) {
  Insert(Row(1));
  const int32_t indexID = TemporaryIdIndex();
  FTable.RefreshTemporaryIndexes(0);
  // Not rebuilt: a rebuild would have changed pages.
  EXPECT_FALSE(FTable.TemporaryPages().HasSessionChanges(0));
  // Session 1 has no cursor on the table: nothing to refresh for it.
  InsertBehindTheIndexes(2);
  FTable.RefreshTemporaryIndexes(1);
  EXPECT_NE(Indexes().FindIndexDef(indexID)->Version, FTable.RecordManager().ChangeCount());
}

// ---- Keys of record changes ----

TEST_F(IndexManagerTest, EveryChangeReachesEveryIndexAndMovesItsVersion) {
  // BY_ID sorts ID descending. BY_NAME sorts NAME case-insensitively, then ID.
  const int32_t byId = FTable.AddIndex(*IndexDef("BY_ID", {{"ID", true}}), FCursor.State);
  const int32_t byName = FTable.AddIndex(*IndexDef("BY_NAME", {{"NAME", false, true}, {"ID"}}), FCursor.State);
  std::vector<TABSRecordID> ids;
  // NAME cycles through name0..name6 (id % 7). Insert returns each record's ID, kept so records
  // can be reached by id - 1.
  for (int32_t id = 1; id <= 300; ++id) ids.push_back(Insert(Row(id, "name" + std::to_string(id % 7), id)));
  EXPECT_EQ(Indexes().FindIndexDef(byId)->Version, 300);
  EXPECT_EQ(Indexes().FindIndexDef(byName)->Version, 300);
  CheckIntegrity();

  // Update every third record's NAME, delete every fifth.
  for (int32_t id = 3; id <= 300; id += 3) {
    std::vector<uint8_t> record = Row(id, "zz", id);
    FCursor.State.RecordID = ids[size_t(id - 1)];
    FCursor.State.RecordBuffer = record.data();
    ASSERT_TRUE(FTable.UpdateRecord(FCursor.State));
  }
  for (int32_t id = 5; id <= 300; id += 5) {
    FCursor.State.RecordID = ids[size_t(id - 1)];
    ASSERT_TRUE(FTable.DeleteRecord(FCursor.State));
  }
  CheckIntegrity();
  const std::vector<int32_t> descending = IdsInOrder(byId);
  // 300 - 60 = 240 records remain. 300 is deleted, so the highest id left is 299.
  ASSERT_EQ(descending.size(), 240u);
  EXPECT_EQ(descending.front(), 299);
  EXPECT_EQ(descending.back(), 1);
  // The updated records sort after every "nameN" by their new NAME, in ID order.
  const std::vector<int32_t> byNameOrder = IdsInOrder(byName);
  // Renamed and not deleted: the 100 multiples of 3 minus the 20 multiples of 15 leave 80 ids.
  // "zz" sorts after every "nameN", and ID breaks the tie, so these are the last 80 in BY_NAME
  // order.
  std::vector<int32_t> renamed;
  for (int32_t id = 3; id <= 300; id += 3) {
    if (id % 5 != 0) renamed.push_back(id);
  }
  EXPECT_EQ(std::vector<int32_t>(byNameOrder.end() - std::ptrdiff_t(renamed.size()), byNameOrder.end()), renamed);
  // Each insert, update and delete counts as one change: 300 + 100 + 60 = 460.
  const int32_t changes = 300 + 100 + 60;
  EXPECT_EQ(Indexes().FindIndexDef(byId)->Version, changes);
  EXPECT_EQ(FTable.RecordManager().ChangeCount(), changes);
}

TEST_F(IndexManagerTest, DeletingAKeyThatIsMissingFails) {
  const int32_t indexID = FTable.AddIndex(*IndexDef("BY_ID", {{"ID"}}), FCursor.State);
  const std::vector<uint8_t> record = Row(1);
  const TABSRecordID recordID = Insert(record);
  // Removing the key from this one index first means the later DeleteKeys over all indexes meets a
  // missing key and fails with 20027.
  Indexes().GetIndex(indexID).DeleteKey({0, recordID, record.data(), nullptr});
  EXPECT_EQ(CodeOf([&] { Indexes().DeleteKeys({0, recordID, record.data(), nullptr}); }), 20027);
}

// After a drop the ID is unknown everywhere (20018), even to a second drop, while the other index
// keeps working. Emptying the table clears the index and brings its Version up to the change
// count.
TEST_F(IndexManagerTest, DropAndEmptyIndexes) {
  const int32_t first = FTable.AddIndex(*IndexDef("A", {{"ID"}}), FCursor.State);
  const int32_t second = FTable.AddIndex(*IndexDef("B", {{"CODE"}}), FCursor.State);
  for (int32_t id : {1, 2}) Insert(Row(id, std::nullopt, id));
  FTable.DropIndex(first, FCursor.State);
  EXPECT_EQ(Indexes().FindIndexDef(first), nullptr);
  EXPECT_EQ(CodeOf([&] { Indexes().GetIndex(first); }), 20018);
  EXPECT_EQ(CodeOf([&] { FTable.DropIndex(first, FCursor.State); }), 20018);
  EXPECT_EQ(IdsInOrder(second), (std::vector<int32_t>{1, 2}));

  FTable.EmptyTable(FCursor.State);
  EXPECT_EQ(FTable.RecordManager().RecordCount(), 0);
  EXPECT_TRUE(IdsInOrder(second).empty());
  EXPECT_EQ(Indexes().FindIndexDef(second)->Version, FTable.RecordManager().ChangeCount());
  Insert(Row(7, std::nullopt, 7));
  EXPECT_EQ(IdsInOrder(second), (std::vector<int32_t>{7}));
  CheckIntegrity();
}

// Only the persistent index survives a save and load; the temporary one is not written. Loading
// leaves no index open.
TEST_F(IndexManagerTest, IndexDefinitionsRoundTripWithoutTemporaryIndexes) {
  FTable.AddIndex(*IndexDef("A", {{"ID"}}, true), FCursor.State);
  bool created = false;
  std::string name;
  FTable.FindOrCreateIndex(FCursor.State, {"CODE"}, {"ASC"}, {"CASE"}, created, name);
  TABSMemoryStream stream;
  Indexes().SaveIndexDefs(stream);
  stream.Seek(0, TABSSeekOrigin::Beginning);
  Indexes().LoadIndexDefs(stream);
  ASSERT_EQ(Indexes().IndexDefs().Count(), 1);
  EXPECT_EQ(Indexes().IndexDefs().Items(0).Name, "A");
  EXPECT_EQ(Indexes().OpenIndexCount(), 0);
}

}  // namespace
