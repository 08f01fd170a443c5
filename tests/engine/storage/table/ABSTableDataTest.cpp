// The table data base on the test storage kind: definitions with new ObjectIDs, the
// record layout, insert, update and delete with the cursor's position, hooks and
// commits, unique indexes with their constraints, renaming fields and tables, deleting
// the table, BLOB clean-up; and the database data's table list and sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RaisedCode.h"
#include "engine/storage/support/TableDataTestSupport.h"

namespace {

using table_test::Column;
using table_test::IndexDef;
using table_test::TableDataTest;
using table_test::TestCursor;
using table_test::TestTableData;

// A cursor that remembers what the table told it about its records.
class ObservedCursorState : public TABSCursorState {
 public:
  // Keeps only the ID of each written record and ignores the buffer. InsertRecord and UpdateRecord
  // are expected to call this on the acting cursor.
  void RecordWritten(const TABSRecordID& recordID, const uint8_t*) override { Written.push_back(recordID); }
  void RecordRemoved(const TABSRecordID& recordID) override { Removed.push_back(recordID); }

  // Record IDs in the order the table reported them. After one insert it holds exactly one entry,
  // equal to the cursor's new RecordID.
  std::vector<TABSRecordID> Written;
  // Record IDs in removal order. The delete test expects {second, first, third}, matching the
  // order of its Delete calls.
  std::vector<TABSRecordID> Removed;
};

class TableDataBaseTest : public TableDataTest {
 protected:
  TableDataBaseTest() {
    // FObserved shares FCursor's session and the table name "T", so the table treats it as a
    // second cursor on the same table. Registering it with AddCursor is what routes the
    // RecordWritten and RecordRemoved calls to it. It also keeps the table from being renamed or
    // deleted without force; TableOperationsNeedNoOtherCursor relies on that.
    FObserved.Session = &FCursor.Session;
    FObserved.TableName = "T";
    FTable.AddCursor(FObserved);
  }

  // Deletes the record through the observed cursor and answers where it stands then.
  bool Delete(const TABSRecordID& recordID) {
    // Points the cursor at the record and clears IsEOF, so DeleteRecord starts from a positioned
    // cursor. The result is whatever DeleteRecord returns, which is false when the record is
    // already gone.
    FObserved.RecordID = recordID;
    FObserved.IsEOF = false;
    return FTable.DeleteRecord(FObserved);
  }

  ObservedCursorState FObserved;
};

// ---- Definitions ----

TEST_F(TableDataBaseTest, DefinitionsGetNewObjectIDsAndTheCallersListStays) {
  // Assign gives the test its own copy. SetFieldDefs must number the table's copy and leave this
  // list's ObjectIDs untouched.
  TABSFieldDefs fields;
  fields.Assign(FTable.FieldManager().FieldDefs());
  const int32_t oldID = fields.Items(kID).ObjectID;
  FTable.SetFieldDefs(fields);
  EXPECT_EQ(fields.Items(kID).ObjectID, oldID);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 3; ++i) ids.push_back(FTable.FieldManager().FieldDefs().Items(i).ObjectID);
  // The new field IDs are larger than any the table held before, and they differ from one another.
  EXPECT_GT(ids[0], oldID);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);

  // Indexes are numbered after the fields. The first index's ID is above the last field's ID and
  // the second follows it by one. The caller's list keeps its unassigned -1.
  TABSIndexDefs indexes;
  indexes.Add(std::make_unique<TABSIndexDef>()).Name = "A";
  indexes.Add(std::make_unique<TABSIndexDef>()).Name = "B";
  FTable.SetIndexDefs(indexes);
  const TABSIndexDefs& set = FTable.IndexManager().IndexDefs();
  EXPECT_GT(set.Items(0).ObjectID, ids[2]);
  EXPECT_EQ(set.Items(1).ObjectID, set.Items(0).ObjectID + 1);
  EXPECT_EQ(indexes.Items(0).ObjectID, -1);

  // "X" and "x" count as the same name. The call raises 10424 and the table keeps its previous
  // three fields.
  TABSFieldDefs duplicate;
  AddField(duplicate, "X", aftInteger);
  AddField(duplicate, "x", aftInteger);
  EXPECT_EQ(CodeOf([&] { FTable.SetFieldDefs(duplicate); }), 10424);
  EXPECT_EQ(FTable.FieldManager().FieldDefs().Count(), 3);
}

TEST_F(TableDataBaseTest, RecordLayout) {
  TABSRecordLayout layout;
  FTable.GetRecordLayout(layout);
  EXPECT_EQ(layout.FirstFieldOffset, 1);
  // FirstFieldOffset 1 leaves one leading byte. The buffer size is that byte plus the three
  // fixture fields' sizes (4, 31 and 4).
  EXPECT_EQ(layout.RecordBufferSize, 1 + 4 + 31 + 4);
  EXPECT_EQ(FTable.GetRecordBufferSize(), layout.RecordBufferSize);
  // With no fields there is no layout, and GetRecordLayout raises 10131.
  FTable.SetFieldDefs(TABSFieldDefs());
  EXPECT_EQ(CodeOf([&] { FTable.GetRecordLayout(layout); }), 10131);
}

// ---- Record changes ----

TEST_F(TableDataBaseTest, InsertPositionsTheCursorAndTellsIt) {
  const std::vector<uint8_t> record = Row(1, "a", 1);
  // The cursor's RecordBuffer is not const, hence the cast. BOF and EOF are both set first so the
  // test can see InsertRecord clear them once the cursor sits on the new record.
  FObserved.RecordBuffer = const_cast<uint8_t*>(record.data());
  FObserved.IsBOF = true;
  FObserved.IsEOF = true;
  ASSERT_TRUE(FTable.InsertRecord(FObserved));
  EXPECT_FALSE(FObserved.IsBOF);
  EXPECT_FALSE(FObserved.IsEOF);
  ASSERT_EQ(FObserved.Written.size(), 1u);
  EXPECT_EQ(FObserved.Written[0], FObserved.RecordID);
  std::vector<uint8_t> stored(record.size());
  // Reads the record back as stored and compares it byte for byte with the inserted buffer.
  ASSERT_TRUE(FTable.ReadRecord(0, FObserved.RecordID, stored.data()));
  EXPECT_EQ(stored, record);
  EXPECT_EQ(FTable.RecordManager().RecordCount(), 1);
  // A cursor with no record buffer cannot insert and raises 10380.
  FObserved.RecordBuffer = nullptr;
  EXPECT_EQ(CodeOf([&] { FTable.InsertRecord(FObserved); }), 10380);
}

TEST_F(TableDataBaseTest, DeleteMovesTheCursorToTheNextRecordInItsOrder) {
  // AddIndex returns the index ID, which is then used as the cursor's CurrentIndexID so deletions
  // follow CODE order.
  const int32_t byCode = FTable.AddIndex(*IndexDef("BY_CODE", {{"CODE"}}), FCursor.State);
  // Physical order 1, 2, 3; CODE order 2, 3, 1.
  const TABSRecordID first = Insert(Row(1, std::nullopt, 30));
  const TABSRecordID second = Insert(Row(2, std::nullopt, 10));
  const TABSRecordID third = Insert(Row(3, std::nullopt, 20));

  // The cursor moves by its index. Deleting second (CODE 10) lands on third (CODE 20). Deleting
  // first (CODE 30) has no next record, so it falls back to the previous one, third. With
  // CurrentIndexID -1, deleting the last record leaves the cursor at EOF.
  FObserved.CurrentIndexID = byCode;
  ASSERT_TRUE(Delete(second));
  EXPECT_EQ(FObserved.RecordID, third);
  EXPECT_FALSE(FObserved.IsEOF);
  ASSERT_TRUE(Delete(first));  // last in CODE order: the one before it
  EXPECT_EQ(FObserved.RecordID, third);
  FObserved.CurrentIndexID = -1;
  ASSERT_TRUE(Delete(third));
  EXPECT_TRUE(FObserved.IsEOF);
  EXPECT_EQ(FObserved.Removed, (std::vector<TABSRecordID>{second, first, third}));
  // Both the index and the record count end empty, and CheckIntegrity verifies the stored
  // structures agree.
  EXPECT_TRUE(IdsInOrder(byCode).empty());
  EXPECT_EQ(FTable.RecordManager().RecordCount(), 0);
  CheckIntegrity();
}

TEST_F(TableDataBaseTest, ChangesOfAMissingRecordReportFailure) {
  FTable.AddIndex(*IndexDef("BY_ID", {{"ID"}}), FCursor.State);
  const TABSRecordID recordID = Insert(Row(1));
  ASSERT_TRUE(Delete(recordID));
  // Captured after the real deletion. The second delete and the update of the vanished record must
  // both return false without adding to ChangeCount.
  const int32_t changes = FTable.RecordManager().ChangeCount();
  EXPECT_FALSE(Delete(recordID));
  std::vector<uint8_t> record = Row(2);
  FObserved.RecordID = recordID;
  FObserved.RecordBuffer = record.data();
  EXPECT_FALSE(FTable.UpdateRecord(FObserved));
  EXPECT_EQ(FTable.RecordManager().ChangeCount(), changes);
  CheckIntegrity();
}

TEST_F(TableDataBaseTest, UpdateReplacesTheStoredKeys) {
  const int32_t byId = FTable.AddIndex(*IndexDef("BY_ID", {{"ID"}}), FCursor.State);
  const TABSRecordID recordID = Insert(Row(1, "a"));
  Insert(Row(2, "b"));
  // The cursor's copy of the old record does not matter: the stored record's key goes.
  std::vector<uint8_t> record = Row(3, "a");
  FObserved.RecordID = recordID;
  FObserved.RecordBuffer = record.data();
  // The update changes ID 1 to 3, so BY_ID now lists 2 then 3. The last Written entry is the
  // updated record's own ID.
  ASSERT_TRUE(FTable.UpdateRecord(FObserved));
  EXPECT_EQ(IdsInOrder(byId), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(FObserved.Written.back(), recordID);
  CheckIntegrity();
}

TEST_F(TableDataBaseTest, CommitsOutsideATransactionOnly) {
  FTable.AddIndex(*IndexDef("BY_ID", {{"ID"}}), FCursor.State);
  Insert(Row(1));
  // Outside a transaction each insert is committed at once, so session 0 holds no pending pages.
  // With InTransaction set, changes stay pending until FDatabase.Commit(0).
  EXPECT_FALSE(FTable.Pages().HasSessionChanges(0));
  FCursor.State.InTransaction = true;
  Insert(Row(2));
  EXPECT_TRUE(FTable.Pages().HasSessionChanges(0));
  FDatabase.Commit(0);
  EXPECT_FALSE(FTable.Pages().HasSessionChanges(0));
}

TEST_F(TableDataBaseTest, EmptyTableResetsCountersAndIndexes) {
  const int32_t byId = FTable.AddIndex(*IndexDef("BY_ID", {{"ID"}}), FCursor.State);
  Insert(Row(1));
  // Advances the autoinc counter so that EmptyTable's reset of it to 0 is observable.
  FTable.FieldManager().GetNextAutoincValue(kID);
  FTable.EmptyTable(FCursor.State);
  EXPECT_EQ(FTable.FieldManager().LastValues()[kID], 0);
  EXPECT_EQ(FTable.RecordManager().RecordCount(), 0);
  EXPECT_TRUE(IdsInOrder(byId).empty());
}

// ---- Unique indexes and their constraints ----

struct IndexConstraintCase {
  // Label becomes the test name. Unique and Primary go to IndexDef, Temporary marks the index as
  // temporary, and Internal sets the cursor's IsInternal flag.
  const char* Label;
  bool Unique;
  bool Primary;
  bool Temporary;
  bool Internal;
  // Name of the constraint added, "" for none.
  const char* Constraint;
  // The expected ConstraintType; it is only checked when a constraint is expected.
  uint8_t Type;
};

class IndexConstraintTest : public TableDataBaseTest, public ::testing::WithParamInterface<IndexConstraintCase> {};

TEST_P(IndexConstraintTest, FollowsTheIndex) {
  const IndexConstraintCase& c = GetParam();
  // The second column is spelled "code" in lower case. The constraint name keeps that spelling,
  // yet its FieldObjectID still resolves to field kCode.
  std::unique_ptr<TABSIndexDef> indexDef = IndexDef("IDX", {{"ID"}, {"code"}}, c.Unique, c.Primary);
  if (c.Temporary) indexDef->Temporary = kABSTemporaryIndex;
  FCursor.State.IsInternal = c.Internal;
  const int32_t indexID = FTable.AddIndex(*indexDef, FCursor.State);
  const TABSConstraintDefs& constraints = FTable.ConstraintManager().ConstraintDefs();
  // The first character of an empty Constraint string is the terminator, which selects the
  // no-constraint branch.
  if (*c.Constraint == 0) {
    EXPECT_EQ(constraints.Count(), 0);
  } else {
    ASSERT_EQ(constraints.Count(), 1);
    const auto& constraint = static_cast<const TABSConstraintDefUnique&>(constraints.Items(0));
    EXPECT_EQ(constraint.Name, c.Constraint);
    EXPECT_EQ(constraint.ConstraintType(), c.Type);
    EXPECT_EQ(constraint.TargetName, "IDX");
    EXPECT_EQ(constraint.TargetObjectID, indexID);
    EXPECT_EQ(constraint.TableName, "T");
    // The constraint is numbered after the index it follows, so its ObjectID is larger.
    EXPECT_GT(constraint.ObjectID, indexID);
    ASSERT_EQ(constraint.Columns.size(), 2u);
    EXPECT_EQ(constraint.Columns[1].FieldObjectID, FTable.FieldManager().FieldDefs().Items(kCode).ObjectID);
  }
  // Dropping the index also drops any constraint it created, so in every case both lists end
  // empty.
  FTable.DropIndex(indexID, FCursor.State);
  EXPECT_EQ(constraints.Count(), 0);
  EXPECT_EQ(FTable.IndexManager().IndexDefs().Count(), 0);
}

// A primary index gets C_PK even when Unique is false. A unique index gets C_Unique. Temporary
// indexes, non-unique indexes and indexes added through an internal cursor get no constraint.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexConstraintTest,
    ::testing::Values(
        IndexConstraintCase{"Unique", true, false, false, false, "C_Unique$ID$code", kABSConstraintUnique},
        IndexConstraintCase{"Primary", true, true, false, false, "C_PK$ID$code", kABSConstraintPrimaryKey},
        IndexConstraintCase{"PrimaryOnly", false, true, false, false, "C_PK$ID$code", kABSConstraintPrimaryKey},
        IndexConstraintCase{"NotUnique", false, false, false, false, "", 0},
        IndexConstraintCase{"Temporary", true, false, true, false, "", 0},
        IndexConstraintCase{"InternalCursor", true, false, false, true, "", 0}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(TableDataBaseTest, TwoUniqueIndexesOverOneColumnGetDistinctConstraints) {
  // Both unique indexes cover NAME. The second constraint needs a name other than "C_Unique$NAME"
  // but still starting with it.
  FTable.AddIndex(*IndexDef("A", {{"NAME"}}, true), FCursor.State);
  FTable.AddIndex(*IndexDef("B", {{"NAME"}}, true), FCursor.State);
  const TABSConstraintDefs& constraints = FTable.ConstraintManager().ConstraintDefs();
  ASSERT_EQ(constraints.Count(), 2);
  EXPECT_EQ(constraints.Items(0).Name, "C_Unique$NAME");
  EXPECT_NE(constraints.Items(1).Name, constraints.Items(0).Name);
  EXPECT_EQ(constraints.Items(1).Name.rfind("C_Unique$NAME", 0), 0u);
}

// ---- Renaming ----

TEST_F(TableDataBaseTest, RenamingAFieldRenamesItsIndexAndConstraintColumns) {
  // The field is written "name" here and "Name" in IDX2, and the NOT NULL target is "NAME".
  // RenameField("Name", ...) must reach all three spellings and leave the ID entries alone.
  const int32_t indexID = FTable.AddIndex(*IndexDef("IDX", {{"name"}, {"ID"}}, true), FCursor.State);
  TABSConstraintDefs defs;
  defs.AddNew(kABSConstraintNotNull).TargetName = "NAME";
  defs.AddNew(kABSConstraintNotNull).TargetName = "ID";
  FTable.SetConstraintDefs(defs);
  FTable.AddIndex(*IndexDef("IDX2", {{"Name", true}}), FCursor.State);

  FTable.RenameField("Name", "TITLE");
  EXPECT_EQ(FTable.FieldManager().FieldDefs().Items(kName).Name, "TITLE");
  const TABSIndexDefs& indexes = FTable.IndexManager().IndexDefs();
  EXPECT_EQ(indexes.Items(0).Columns[0].Name, "TITLE");
  EXPECT_EQ(indexes.Items(0).Columns[1].Name, "ID");
  EXPECT_EQ(indexes.Items(1).Columns[0].Name, "TITLE");
  const TABSConstraintDefs& constraints = FTable.ConstraintManager().ConstraintDefs();
  EXPECT_EQ(constraints.Items(0).TargetName, "TITLE");
  EXPECT_EQ(constraints.Items(1).TargetName, "ID");
  // The definitions still resolve, and the index still works.
  FTable.ConstraintManager().ResolveAll();
  Insert(Row(1, "x"));
  EXPECT_EQ(IdsInOrder(indexID), (std::vector<int32_t>{1}));

  // An unknown field raises 30343. Renaming onto "code", which clashes with the existing CODE
  // field, raises 30344. A rename that changes only case is accepted.
  EXPECT_EQ(CodeOf([&] { FTable.RenameField("NOPE", "X"); }), 30343);
  EXPECT_EQ(CodeOf([&] { FTable.RenameField("TITLE", "code"); }), 30344);
  FTable.RenameField("TITLE", "Title");
  EXPECT_EQ(FTable.FieldManager().FieldDefs().Items(kName).Name, "Title");
}

TEST_F(TableDataBaseTest, TableOperationsNeedNoOtherCursor) {
  // While FObserved and FCursor are attached, RenameTable raises 10150 and a non-forced
  // DeleteTable raises 20017. A forced delete goes through. Once both cursors are removed, the
  // rename and the plain delete succeed.
  EXPECT_EQ(CodeOf([&] { FTable.RenameTable("U"); }), 10150);
  EXPECT_EQ(CodeOf([&] { FTable.DeleteTable(0, false); }), 20017);
  FTable.DeleteTable(0, true);
  FTable.RemoveCursor(FObserved);
  FTable.RemoveCursor(FCursor.State);
  EXPECT_EQ(FTable.CursorCount(), 0);
  FTable.RenameTable("U");
  EXPECT_EQ(FTable.TableName(), "U");
  FTable.DeleteTable(0, false);
}

// ---- BLOBs ----

class BlobTableData : public TestTableData {
 public:
  using TestTableData::TestTableData;
  // Records the field number instead of freeing anything, so the test sees which fields FreeBlobs
  // visits.
  void FreeBlob(uint8_t*, int32_t fieldNo) override { Freed.push_back(fieldNo); }
  std::vector<int32_t> Freed;
};

TEST_F(TableDataBaseTest, FreeBlobsVisitsEveryBlobField) {
  BlobTableData table(FDatabase, "B");
  TABSFieldDefs fields;
  // Memo and BLOB fields are visited and the integer field is skipped, giving {0, 2}.
  AddField(fields, "A", aftMemo);
  AddField(fields, "B", aftInteger);
  AddField(fields, "C", aftBlob);
  table.SetFieldDefs(fields);
  table.CreateTable();
  std::vector<uint8_t> record(size_t(table.GetRecordBufferSize()));
  table.FreeBlobs(record.data());
  EXPECT_EQ(table.Freed, (std::vector<int32_t>{0, 2}));

  // A BLOB field with block size 0 makes FreeBlobs raise 10421.
  fields.Items(2).BlobBlockSize = 0;
  table.SetFieldDefs(fields);
  EXPECT_EQ(CodeOf([&] { table.FreeBlobs(record.data()); }), 10421);
}

// ---- Database data ----

TEST_F(TableDataBaseTest, DatabaseKeepsOneTableDataPerName) {
  // Lookup ignores case: a cursor on "t" gets FTable, and IsTableOpen("t") is true.
  TestCursor lower(0, "t");
  EXPECT_EQ(&FDatabase.GetTableData(lower.State), &FTable);
  EXPECT_TRUE(FDatabase.IsTableOpen("t"));
  EXPECT_FALSE(FDatabase.IsTableOpen("U"));
  TestCursor other(0, "U");
  // FindTableData only looks and returns null for "U". GetTableData opens "U", and CloseTableData
  // removes it again.
  EXPECT_EQ(FDatabase.FindTableData(other.State), nullptr);
  TABSTableData& opened = FDatabase.GetTableData(other.State);
  EXPECT_EQ(opened.TableName(), "U");
  std::vector<std::string> names;
  FDatabase.GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"T", "U"}));
  FDatabase.CloseTableData(opened);
  EXPECT_FALSE(FDatabase.IsTableOpen("U"));
  EXPECT_EQ(FDatabase.TableDataCount(), 1);
}

TEST_F(TableDataBaseTest, DatabaseIsIdleWithoutSessions) {
  // Adding first twice still counts one session. FreeWhenIdle refuses while second is attached.
  // Once no session remains, it returns true and drops all table data.
  TABSBaseSession first(0);
  TABSBaseSession second(1);
  FDatabase.AddSession(first);
  FDatabase.AddSession(second);
  FDatabase.AddSession(first);
  EXPECT_EQ(FDatabase.SessionCount(), 2);
  FDatabase.RemoveSession(first);
  EXPECT_FALSE(FDatabase.FreeWhenIdle());
  EXPECT_EQ(FDatabase.TableDataCount(), 1);
  FDatabase.RemoveSession(second);
  EXPECT_TRUE(FDatabase.FreeWhenIdle());
  EXPECT_EQ(FDatabase.TableDataCount(), 0);
}

}  // namespace
