// The local cursor on the in-memory and the temporary database and on a database file
// (single- and multi-user): creating and opening a table, reading it from both ends,
// record counts and numbers in physical and index order, BLOB fields, automatic values
// and constraints with their outcome codes, the temporary table's refusals, two cursors
// changing one record, transactions and units of work, and the table operations with
// their errors.
#include "engine/client/ABSLocalCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CursorTestSupport.h"
#include "engine/storage/search/ABSScanSearchCondition.h"
#include "engine/types/ABSExcept.h"
#include "support/RaisedCode.h"

namespace {

using client_test::AddIndexDef;
using client_test::ClientTest;
using client_test::DatabaseKind;
using client_test::kData;
using client_test::KindName;
using client_test::TestCursor;

// ---- Every kind of database ----

class CursorTest : public ::testing::TestWithParam<DatabaseKind>, protected ClientTest {
 protected:
  std::unique_ptr<TABSLocalSession> FSession = Connect(GetParam());
};

// An empty table walks to nothing both ways; five records are then inserted, each with outcome 0.
TEST_P(CursorTest, ReadsFromBothEndsWithCountsAndNumbers) {
  auto table = CreateTable(*FSession);
  EXPECT_TRUE(table->Walk(true).empty());
  EXPECT_TRUE(table->Walk(false).empty());
  for (int32_t id = 1; id <= 5; ++id) ASSERT_EQ(table->Insert(id, "n" + std::to_string(id)), 0);
  EXPECT_EQ(table->Cursor->GetRecordCount(), 5);

  EXPECT_EQ(table->Walk(true), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(table->Cursor->IsEOF);
  // Once the forward walk has run past the last record, the current-record read yields 2 instead
  // of 0, and there is no record number (-1).
  EXPECT_EQ(table->Cursor->GetRecord(grmCurrent), 2);
  EXPECT_EQ(table->Cursor->GetRecNo(), -1);
  EXPECT_EQ(table->Walk(false), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(table->Cursor->IsBOF);
  // Once the backward walk has run before the first record, the current-record read yields 1.
  EXPECT_EQ(table->Cursor->GetRecord(grmCurrent), 1);

  // Record numbers count from 1 in the cursor's order.
  table->Cursor->First();
  // After First() the first grmNext read returns the record numbered 1, so First leaves the cursor
  // ahead of the first record, not on it; the loop then checks numbers 1 to 5 in step.
  for (int64_t recNo = 1; recNo <= 5; ++recNo) {
    ASSERT_EQ(table->Cursor->GetRecord(grmNext), 0);
    EXPECT_EQ(table->Cursor->GetRecNo(), recNo);
  }
  table->Cursor->SetRecNo(3);
  EXPECT_EQ(table->Current(), 3);
  EXPECT_EQ(table->Name(), "n3");
  // Out-of-range numbers are clamped: 99 lands on the last record (5) and 0 on the first (1).
  table->Cursor->SetRecNo(99);
  EXPECT_EQ(table->Current(), 5);
  table->Cursor->SetRecNo(0);
  EXPECT_EQ(table->Current(), 1);
  // SetRecNo leaves the cursor on the record itself, so the next read from record 1 gives 2.
  ASSERT_EQ(table->Cursor->GetRecord(grmNext), 0);
  EXPECT_EQ(table->Id(), 2);
}

TEST_P(CursorTest, ReadsInTheOrderOfTheCurrentIndex) {
  TABSIndexDefs indexDefs;
  AddIndexDef(indexDefs, "BY_ID_DESC", "ID", true);
  auto table = CreateTable(*FSession, &indexDefs);
  // Inserted out of order so that physical order, which is insertion order, differs from index
  // order.
  for (int32_t id : {3, 1, 5, 2, 4}) ASSERT_EQ(table->Insert(id), 0);
  EXPECT_EQ(table->Walk(true), (std::vector<int32_t>{3, 1, 5, 2, 4}));

  // The name is matched regardless of case; the cursor reports it as it was defined.
  table->Cursor->SetIndexName("by_id_desc");
  EXPECT_EQ(table->Cursor->CurrentIndexName(), "BY_ID_DESC");
  EXPECT_EQ(table->Walk(true), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(table->Walk(false), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // In descending order 5, 4, 3, 2, 1 the second record is 4, and the next read gives 3, numbered
  // 3.
  table->Cursor->SetRecNo(2);
  EXPECT_EQ(table->Current(), 4);
  EXPECT_EQ(table->Cursor->GetRecNo(), 2);
  ASSERT_EQ(table->Cursor->GetRecord(grmNext), 0);
  EXPECT_EQ(table->Id(), 3);
  EXPECT_EQ(table->Cursor->GetRecNo(), 3);

  // An unknown index name raises 10325.
  EXPECT_EQ(CodeOf([&] { table->Cursor->SetIndexName("NONE"); }), 10325);
  table->Cursor->SetIndexName("");
  // An empty name drops the index: the id becomes -1 and reading returns to physical order.
  EXPECT_EQ(table->Cursor->CurrentIndexID, -1);
  EXPECT_EQ(table->Walk(true), (std::vector<int32_t>{3, 1, 5, 2, 4}));
}

TEST_P(CursorTest, FilteredReadingCountsAndNumbersFollowTheCursorsChanges) {
  TABSIndexDefs indexDefs;
  AddIndexDef(indexDefs, "BY_ID_DESC", "ID", true);
  auto table = CreateTable(*FSession, &indexDefs);
  // Five of the eight IDs are even: 8, 6, 2, 4, 10 in physical order.
  for (int32_t id : {3, 8, 1, 6, 5, 2, 4, 10}) ASSERT_EQ(table->Insert(id), 0);
  const auto fields = &table->Fields();
  // The pointer to the field defs is captured, so the filter stays usable while the table object
  // lives; a record whose ID cannot be read fails like an odd one.
  table->Cursor->SetFilterCallback([fields](const uint8_t* record) {
    int32_t id = 0;
    return GetFieldData(client_test::kID, *fields, &id, record) && id % 2 == 0;
  });
  // In physical order; records inserted meanwhile come last.
  std::vector<int32_t> passing = {8, 6, 2, 4, 10};
  // passing carries over from the physical-order pass, so the index pass also expects the 12
  // inserted there.
  for (const char* index : {"", "BY_ID_DESC"}) {
    SCOPED_TRACE(index);
    table->Cursor->SetIndexName(index);
    const bool descending = index[0] != 0;
    std::vector<int32_t> expected = passing;
    // With the index the same records come by descending ID, e.g. 12, 10, 8, 6, 4, 2 on the second
    // pass.
    if (descending) std::sort(expected.begin(), expected.end(), std::greater<>());
    EXPECT_EQ(table->Walk(true), expected);
    EXPECT_EQ(table->Cursor->GetRecordCount(), int64_t(expected.size()));
    // Record numbers count passing records only: the second is 6 in physical order and 10 in
    // descending order.
    table->Cursor->SetRecNo(2);
    EXPECT_EQ(table->Current(), expected[1]);
    EXPECT_EQ(table->Cursor->GetRecNo(), 2);
    // A record inserted through the cursor is counted only when it passes.
    ASSERT_EQ(table->Insert(descending ? 13 : 11), 0);
    // The odd ID (11 or 13) fails the filter, so the count stays at the size passing had before.
    EXPECT_EQ(table->Cursor->GetRecordCount(), int64_t(passing.size()));
    const int32_t even = descending ? 14 : 12;
    ASSERT_EQ(table->Insert(even), 0);
    passing.push_back(even);
    EXPECT_EQ(table->Cursor->GetRecordCount(), int64_t(passing.size()));
    // The cursor stays on the inserted even record: last in physical order (number 6 on the first
    // pass), first in descending order since 14 is the highest ID.
    EXPECT_EQ(table->Cursor->GetRecNo(), descending ? 1 : int64_t(passing.size()));
  }
  // Backwards through the descending index gives ascending IDs: all seven even records from both
  // passes.
  EXPECT_EQ(table->Walk(false), (std::vector<int32_t>{2, 4, 6, 8, 10, 12, 14}));
  EXPECT_EQ(table->Cursor->GetRecordCount(), 7);
  table->Cursor->SetFilterCallback({});
  // Without the filter all 12 records count: the 8 first inserted plus 11, 12, 13 and 14.
  EXPECT_EQ(table->Cursor->GetRecordCount(), 12);
}

// The record whose ID is the given one; no index condition is offered.
class TIdIs : public TABSScanExpression {
 public:
  // Keeps a reference to the field defs, so they must outlive the expression; the tests pass the
  // table's own.
  TIdIs(const TABSFieldDefs& fields, int32_t id) : FFields(fields), FID(id) {}
  // Matches only when the ID field can be read and equals FID.
  bool IsTrueForRecord(const uint8_t* record) override {
    int32_t id = 0;
    return GetFieldData(client_test::kID, FFields, &id, record) && id == FID;
  }
  // Leaves both the condition array and the search condition untouched; SetPartsAnswered likewise
  // ignores what it gets.
  void DeriveIndexConditions(TABSScanSearchConditionArray&, TABSScanSearchCondition&, const TABSIndexDefs&,
                             const TABSFieldDefs&, int32_t) override {}
  void SetPartsAnswered(const std::vector<const void*>&, bool) override {}
  bool IsAnsweredByIndex() const override { return false; }

 private:
  const TABSFieldDefs& FFields;
  int32_t FID;
};

TEST_P(CursorTest, LocateRecordAndFindKey) {
  TABSIndexDefs indexDefs;
  AddIndexDef(indexDefs, "BY_ID_DESC", "ID", true);
  auto table = CreateTable(*FSession, &indexDefs);
  for (int32_t id : {3, 1, 5, 2, 4}) ASSERT_EQ(table->Insert(id), 0);
  TIdIs five(table->Fields(), 5);
  // A successful locate moves the cursor onto the match.
  ASSERT_TRUE(table->Cursor->LocateRecord(five));
  EXPECT_EQ(table->Id(), 5);
  EXPECT_EQ(table->Current(), 5);
  TIdIs missing(table->Fields(), 9);
  // A failed locate returns false and leaves the cursor on the record it had, ID 5.
  EXPECT_FALSE(table->Cursor->LocateRecord(missing));
  EXPECT_EQ(table->Current(), 5);

  // The search key is a full record buffer, zero-filled and prepared as for an insert, with only
  // the ID set to 2.
  table->Cursor->SearchKey.assign(size_t(table->Cursor->RecordSize()), 0);
  PrepareRecordForInsert(table->Fields(), table->Cursor->SearchKey.data());
  const int32_t key = 2;
  SetFieldData(client_test::kID, table->Fields(), &key, table->Cursor->SearchKey.data());
  // Without a current index FindKey raises 20258 rather than returning false.
  EXPECT_EQ(CodeOf([&] { table->Cursor->FindKey(ictEqual); }), 20258);
  table->Cursor->SetIndexName("BY_ID_DESC");
  ASSERT_TRUE(table->Cursor->FindKey(ictEqual));
  EXPECT_EQ(table->Current(), 2);
  // Descending: "greater" in index order comes after 2, that is 1.
  ASSERT_TRUE(table->Cursor->FindKey(ictGreater));
  EXPECT_EQ(table->Current(), 1);
}

TEST_P(CursorTest, BlobFieldsAreWrittenAndReadThroughStreams) {
  auto table = CreateTable(*FSession);
  TABSLocalCursor& cursor = *table->Cursor;
  const std::string value(300000, 'b');
  // The record is built in the test's buffer, ID set, and BeginInsert called before the stream is
  // opened through the cursor.
  cursor.InitRecord(table->Buffer.Data());
  int32_t id = 1;
  SetFieldData(client_test::kID, table->Fields(), &id, table->Buffer.Data());
  ASSERT_EQ(cursor.BeginInsert(), 0);
  TABSStream& written = cursor.OpenBlob(kData, TABSBlobOpenMode::Write);
  EXPECT_EQ(written.Write(value.data(), int64_t(value.size())), int64_t(value.size()));
  // While the write stream is open, opening the same field to read raises 10115.
  EXPECT_EQ(CodeOf([&] { cursor.OpenBlob(kData, TABSBlobOpenMode::Read); }), 10115);
  // The stream is closed before PostRecord; the read after Seek shows the whole value was stored.
  cursor.CloseBlob(kData);
  ASSERT_EQ(cursor.PostRecord(), 0);
  ASSERT_EQ(table->Insert(2), 0);  // DATA stays NULL

  ASSERT_TRUE(table->Seek(1));
  // Seek loads record 1 into the test's buffer, where the BLOB field's null flag is now clear.
  EXPECT_FALSE(IsFieldNull(table->Buffer.Data(), kData));
  TABSStream& read = cursor.OpenBlob(kData, TABSBlobOpenMode::Read);
  ASSERT_EQ(read.GetSize(), int64_t(value.size()));
  std::string back(value.size(), '\0');
  EXPECT_EQ(read.Read(back.data(), int64_t(back.size())), int64_t(back.size()));
  EXPECT_EQ(back, value);
  // A stream opened to read refuses both writing and resizing with 10116.
  EXPECT_EQ(CodeOf([&] { read.Write("x", 1); }), 10116);
  EXPECT_EQ(CodeOf([&] { read.SetSize(0); }), 10116);
  // FreeBlobs(true) drops the unchanged read stream, and the field then opens again with nothing
  // raised (code 0).
  cursor.FreeBlobs(true);  // an unchanged stream goes
  EXPECT_EQ(CodeOf([&] { cursor.OpenBlob(kData, TABSBlobOpenMode::Read).GetSize(); }), 0);
  cursor.FreeBlobs();

  ASSERT_TRUE(table->Seek(2));
  EXPECT_TRUE(IsFieldNull(table->Buffer.Data(), kData));
  // A NULL BLOB opens to read as an empty stream of size 0.
  EXPECT_EQ(cursor.OpenBlob(kData, TABSBlobOpenMode::Read).GetSize(), 0);
  cursor.CloseBlob(kData);
  // Opening field number 7 raises 10118.
  EXPECT_EQ(CodeOf([&] { cursor.OpenBlob(7, TABSBlobOpenMode::Read); }), 10118);
}

TEST_P(CursorTest, AutoincValuesAreTakenAndRememberedPerSession) {
  auto table = CreateTable(*FSession, nullptr, aftAutoInc);
  TABSLocalCursor& cursor = *table->Cursor;
  ASSERT_EQ(table->Insert(std::nullopt, "a"), 0);
  // The first automatic value is 1.
  EXPECT_EQ(table->Id(), 1);
  // An explicit 10 is accepted, and the next automatic value follows it: 11, not 2.
  ASSERT_EQ(table->Insert(10, "b"), 0);
  ASSERT_EQ(table->Insert(std::nullopt, "c"), 0);
  EXPECT_EQ(table->Id(), 11);
  // The session remembers the last value it was given; asking for field number 3 raises 10376.
  EXPECT_EQ(cursor.GetLastAutoincValue(client_test::kID), 11);
  EXPECT_EQ(CodeOf([&] { cursor.GetLastAutoincValue(3); }), 10376);
  // Another session of the database has no value of its own yet.
  auto other = Connect(GetParam());
  TestCursor second(*other);
  second.Open();
  // The second session took no value itself, so it raises 30012 although the table holds values.
  EXPECT_EQ(CodeOf([&] { second.Cursor->GetLastAutoincValue(client_test::kID); }), 30012);
}

TEST_P(CursorTest, PostingOutsideInsertOrEditFailsAndReadOnlyCursorsRefuse) {
  auto table = CreateTable(*FSession);
  // With the cursor neither inserting nor editing, PostRecord raises 10076 instead of returning an
  // outcome code.
  EXPECT_EQ(CodeOf([&] { table->Cursor->PostRecord(); }), 10076);
  table->Cursor->ReadOnly = true;
  // A read-only cursor raises on the attempt: 10107 for an insert, 10106 for a delete.
  EXPECT_EQ(CodeOf([&] { table->Cursor->BeginInsert(); }), 10107);
  EXPECT_EQ(CodeOf([&] { table->Cursor->DeleteRecord(); }), 10106);
}

TEST_P(CursorTest, TransactionsAndUnitsOfWorkLeaveIndexesAgreeingWithRecords) {
  TABSIndexDefs indexDefs;
  AddIndexDef(indexDefs, "BY_ID", "ID");
  auto table = CreateTable(*FSession, &indexDefs);
  // Reading follows BY_ID, so Walk returns ascending IDs whatever the insertion order.
  table->Cursor->SetIndexName("BY_ID");
  // Commit with no transaction started raises 20229.
  EXPECT_EQ(CodeOf([&] { FSession->Commit(); }), 20229);

  FSession->StartTransaction();
  ASSERT_EQ(table->Insert(2), 0);
  // Index changes are refused inside a transaction with 20177, so BY_ID stays for the later
  // checks.
  EXPECT_EQ(CodeOf([&] { table->Cursor->DeleteIndex("BY_ID"); }), 20177);
  FSession->Commit();
  FSession->StartTransaction();
  ASSERT_EQ(table->Insert(1), 0);
  // The writer sees ID 1 within its transaction before it is rolled back.
  EXPECT_EQ(table->Walk(true), (std::vector<int32_t>{1, 2}));
  FSession->Rollback();
  EXPECT_FALSE(FSession->InTransaction());

  // Units of work are begun and ended on the cursor: 4 and 3 are committed, 5 rolled back.
  table->Cursor->BeginWork();
  ASSERT_EQ(table->Insert(4), 0);
  ASSERT_EQ(table->Insert(3), 0);
  table->Cursor->CommitWork();
  table->Cursor->BeginWork();
  ASSERT_EQ(table->Insert(5), 0);
  table->Cursor->RollbackWork();

  // A file takes back what was rolled back; tables without a file cannot take a change
  // back: it stays, and its index entry with it.
  const std::vector<int32_t> expected =
      GetParam().IsFile() ? std::vector<int32_t>{2, 3, 4} : std::vector<int32_t>{1, 2, 3, 4, 5};
  // Traced: a file keeps 2 from the committed transaction and 3, 4 from the committed unit; the
  // other kinds also keep 1 and 5.
  EXPECT_EQ(table->Walk(true), expected);
  EXPECT_EQ(table->Cursor->GetRecordCount(), int64_t(expected.size()));
  TABSTableData& tableData = *table->Cursor->TableData();
  // Any exception from checking the current index's integrity fails the test.
  tableData.IndexManager().GetIndex(table->Cursor->CurrentIndexID).CheckIntegrity(0);
}

TEST_P(CursorTest, TableOperationsAndTheirErrors) {
  auto table = CreateTable(*FSession);
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(table->Insert(id), 0);
  // A second cursor of the same session, under the name of the table just created.
  TestCursor other(*FSession);
  client_test::DefineTable(*other.Cursor);
  // Creating a table that already exists raises 30247.
  EXPECT_EQ(CodeOf([&] { other.Cursor->CreateTable(); }), 30247);

  // Indexes.
  TABSIndexDefs newIndexes;
  const TABSIndexDef& byName = AddIndexDef(newIndexes, "BY_NAME", "NAME");
  // CodeOf yields 0 when nothing is raised; adding the same definition again raises 20022, one
  // without a name 20046.
  EXPECT_EQ(CodeOf([&] { table->Cursor->AddIndex(byName); }), 0);
  EXPECT_EQ(CodeOf([&] { table->Cursor->AddIndex(byName); }), 20022);
  TABSIndexDef unnamed;
  EXPECT_EQ(CodeOf([&] { table->Cursor->AddIndex(unnamed); }), 20046);
  bool created = false;
  // No index on ID descending exists, so one is made and its name returned with created set;
  // asking again returns that name and clears created.
  const std::string temporaryName = table->Cursor->FindOrCreateIndex({"ID"}, {"DESC"}, {"CASE"}, created);
  EXPECT_TRUE(created);
  EXPECT_EQ(table->Cursor->FindOrCreateIndex({"ID"}, {"DESC"}, {"CASE"}, created), temporaryName);
  EXPECT_FALSE(created);
  // An index on the same field, order and case option is found and returned under its own name.
  EXPECT_EQ(table->Cursor->FindOrCreateIndex({"NAME"}, {"ASC"}, {"CASE"}, created), "BY_NAME");
  TABSIndexDefs indexDefs;
  table->Cursor->GetIndexDefs(indexDefs);
  // Two indexes: BY_NAME and the one FindOrCreateIndex made.
  EXPECT_EQ(indexDefs.Count(), 2);
  EXPECT_EQ(CodeOf([&] { table->Cursor->DeleteIndex("NONE"); }), 20021);
  // Deleting matches the index name regardless of case.
  table->Cursor->DeleteIndex("by_name");
  EXPECT_EQ(table->Cursor->IndexDefs.Find("BY_NAME"), nullptr);
  table->Cursor->DeleteAllIndexes();
  EXPECT_EQ(table->Cursor->IndexDefs.Count(), 0);

  // Fields.
  table->Cursor->RenameField("NAME", "TITLE");
  EXPECT_EQ(table->Cursor->FieldDefs.Items(client_test::kName).Name, "TITLE");
  // Renaming an unknown field raises 30343.
  EXPECT_EQ(CodeOf([&] { table->Cursor->RenameField("NONE", "X"); }), 30343);

  // The table: emptied, renamed and dropped, never while another cursor uses it.
  table->Cursor->EmptyTable();
  EXPECT_EQ(table->Cursor->GetRecordCount(), 0);
  // other never opened the table, but the first cursor still has it open, so renaming raises
  // 10150.
  EXPECT_EQ(CodeOf([&] { other.Cursor->RenameTable("T2"); }), 10150);
  table->Cursor->CloseTable();
  other.Cursor->RenameTable("T2");  // a closed cursor renames through the name it has
  // TableExists compares names regardless of case.
  EXPECT_FALSE(FSession->TableExists("T"));
  EXPECT_TRUE(FSession->TableExists("t2"));
  // Renaming to its own name in other case raises 30452; to the name of the existing T3, 30451.
  EXPECT_EQ(CodeOf([&] { other.Cursor->RenameTable("t2"); }), 30452);
  TestCursor third(*FSession, "T3");
  client_test::DefineTable(*third.Cursor);
  third.Cursor->CreateTable();
  EXPECT_EQ(CodeOf([&] { other.Cursor->RenameTable("T3"); }), 30451);
  TestCursor missing(*FSession, "NONE");
  // For a table that does not exist, each operation raises its own code: open 10027, rename 20133,
  // delete 20132.
  EXPECT_EQ(CodeOf([&] { missing.Cursor->OpenTable(); }), 10027);
  EXPECT_EQ(CodeOf([&] { missing.Cursor->RenameTable("X"); }), 20133);
  EXPECT_EQ(CodeOf([&] { missing.Cursor->DeleteTable(); }), 20132);
  third.Open();
  // A cursor other than the one holding T3 open cannot delete it: 20017.
  EXPECT_EQ(CodeOf([&] { TestCursor(*FSession, "T3").Cursor->DeleteTable(); }), 20017);
  third.Cursor->DeleteTable();  // closes itself first
  EXPECT_FALSE(third.Cursor->Active());
  EXPECT_FALSE(FSession->TableExists("T3"));

  FSession->StartTransaction();
  // Inside a transaction each structural change raises its own code; the rollback then ends the
  // transaction.
  EXPECT_EQ(CodeOf([&] { third.Cursor->CreateTable(); }), 20182);
  EXPECT_EQ(CodeOf([&] { other.Cursor->DeleteTable(); }), 20183);
  EXPECT_EQ(CodeOf([&] { other.Cursor->RenameTable("T4"); }), 20181);
  EXPECT_EQ(CodeOf([&] { other.Cursor->RenameField("ID", "X"); }), 20179);
  FSession->Rollback();
}

TEST_P(CursorTest, FailedCreationLeavesNoTableAndTemporaryTablesGoWithTheirCursor) {
  TestCursor broken(*FSession);
  client_test::DefineTable(*broken.Cursor);
  // An index on a field the table lacks makes CreateTable raise.
  AddIndexDef(broken.Cursor->IndexDefs, "BAD", "NO_SUCH_FIELD");
  EXPECT_NE(CodeOf([&] { broken.Cursor->CreateTable(); }), 0);
  EXPECT_FALSE(FSession->TableExists("T"));
  // Nothing of the failed table stays, not even a table-data object in the database.
  EXPECT_EQ(FSession->CheckedDatabaseData().TableDataCount(), 0);

  TestCursor scratch(*FSession, "SCRATCH");
  client_test::DefineTable(*scratch.Cursor);
  // The temporary flag is set before creation.
  scratch.Cursor->Temporary = true;
  scratch.Cursor->CreateTable();
  scratch.Open();
  ASSERT_EQ(scratch.Insert(1), 0);
  // Closing its only cursor removes the temporary table together with its record.
  scratch.Cursor->CloseTable();
  EXPECT_FALSE(FSession->TableExists("SCRATCH"));
}

// Every cursor test runs on the in-memory, the temporary, a single-user file and a multi-user file
// database, named by KindName.
INSTANTIATE_TEST_SUITE_P(Databases, CursorTest,
                         ::testing::Values(client_test::kMemory, client_test::kTemp, client_test::kFile,
                                           client_test::kMultiUserFile),
                         KindName);

// ---- Editing by two cursors of one session (whose locks never stand in each other's way) ----

class EditingTest : public ::testing::TestWithParam<DatabaseKind>, protected ClientTest {
 protected:
  // Six records go in through FTable before FOther opens the table.
  void SetUp() override {
    for (int32_t id = 1; id <= 6; ++id) ASSERT_EQ(FTable->Insert(id, "n" + std::to_string(id)), 0);
    FOther.Open();
  }

  // Members are initialised in declaration order, so the session exists before FTable creates the
  // table through it and before FOther is bound to it.
  std::unique_ptr<TABSLocalSession> FSession = Connect(GetParam());
  std::unique_ptr<TestCursor> FTable = CreateTable(*FSession);
  TestCursor FOther{*FSession};
};

TEST_P(EditingTest, EditAndDeleteThroughTheCursor) {
  ASSERT_TRUE(FTable->Seek(3));
  // Editing() holds from BeginEdit until PostRecord ends the edit.
  ASSERT_EQ(FTable->Cursor->BeginEdit(), 0);
  EXPECT_TRUE(FTable->Cursor->Editing());
  FTable->SetName("three");
  ASSERT_EQ(FTable->Cursor->PostRecord(), 0);
  EXPECT_FALSE(FTable->Cursor->Editing());
  ASSERT_TRUE(FOther.Seek(3));
  // The other cursor of the session reads the posted value at once.
  EXPECT_EQ(FOther.Name(), "three");

  // A cancelled edit writes nothing.
  ASSERT_EQ(FTable->Cursor->BeginEdit(), 0);
  FTable->SetName("never");
  EXPECT_EQ(FTable->Cursor->CancelEdit(), 0);
  // FOther still stands on record 3 and finds the posted name, not the cancelled one.
  EXPECT_EQ(FOther.Current(), 3);
  EXPECT_EQ(FOther.Name(), "three");

  // Deleting moves the cursor to the next record, or the prior one at the end.
  ASSERT_TRUE(FTable->Seek(2));
  ASSERT_EQ(FTable->Cursor->DeleteRecord(), 0);
  // Deleting record 2 leaves the cursor on 3, the next one.
  EXPECT_EQ(FTable->Current(), 3);
  ASSERT_TRUE(FTable->Seek(6));
  ASSERT_EQ(FTable->Cursor->DeleteRecord(), 0);
  // 6 is the last record, so the cursor falls back to 5.
  EXPECT_EQ(FTable->Current(), 5);
  EXPECT_EQ(FTable->Walk(true), (std::vector<int32_t>{1, 3, 4, 5}));
  EXPECT_EQ(FTable->Cursor->GetRecordCount(), 4);
  // Record numbers close up after deletion: the second record is now 3.
  FTable->Cursor->SetRecNo(2);
  EXPECT_EQ(FTable->Current(), 3);
  EXPECT_EQ(FTable->Cursor->GetRecNo(), 2);
}

// Editing by two cursors is checked on the in-memory database and a single-user file only.
INSTANTIATE_TEST_SUITE_P(Databases, EditingTest, ::testing::Values(client_test::kMemory, client_test::kFile),
                         KindName);

// One cursor stands on a record (editing or about to delete it) while the other one
// changes or deletes it first.
struct ConflictCase {
  const char* Name;
  bool FirstEdits;     // else the first cursor deletes
  bool SecondDeletes;  // else the second cursor changes the record
  // When FirstEdits, whether the first cursor begins its edit before the second cursor's change,
  // so the conflict shows at PostRecord, or after it, so it shows at BeginEdit.
  bool BeginBeforeChange;
  // The code the first cursor's refused call returns; Text is the result text that goes with it.
  int32_t Outcome;
  const char* Text;
};

// Edits refused after a deletion give -6, after a change -4; deletes give -7 and -5.
const ConflictCase kConflictCases[] = {
    {"PostAfterDelete", true, true, true, -6, "Error updating record - record was deleted by other process"},
    {"PostAfterChange", true, false, true, -4, "Error updating record - record was modified by other process"},
    {"BeginEditAfterDelete", true, true, false, -6, "Error updating record - record was deleted by other process"},
    {"BeginEditAfterChange", true, false, false, -4,
     "Error updating record - record was modified by other process"},
    {"DeleteAfterDelete", false, true, false, -7, "Error deleting record - record was deleted by other process"},
    {"DeleteAfterChange", false, false, false, -5, "Error deleting record - record was modified by other process"},
};

class ConflictTest : public EditingTest {
 protected:
  // The case on record `id`.
  void RunConflict(const ConflictCase& c, int32_t id) {
    // Both cursors stand on record id before either changes it.
    ASSERT_TRUE(FTable->Seek(id));
    ASSERT_TRUE(FOther.Seek(id));
    // The ASSERTs inside return from the lambda only; the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so a failure also stops RunConflict.
    auto change = [&] {
      if (c.SecondDeletes) {
        ASSERT_EQ(FOther.Cursor->DeleteRecord(), 0);
      } else {
        ASSERT_EQ(FOther.Cursor->BeginEdit(), 0);
        FOther.SetName("changed");
        ASSERT_EQ(FOther.Cursor->PostRecord(), 0);
      }
    };
    int32_t outcome = 0;
    // Only this path keeps an edit open across the other cursor's change; the outcome is then that
    // of PostRecord.
    if (c.FirstEdits && c.BeginBeforeChange) {
      ASSERT_EQ(FTable->Cursor->BeginEdit(), 0);
      ASSERT_NO_FATAL_FAILURE(change());
      FTable->SetName("mine");
      outcome = FTable->Cursor->PostRecord();
    } else {
      ASSERT_NO_FATAL_FAILURE(change());
      // Otherwise the change comes first and the outcome is that of BeginEdit or DeleteRecord.
      outcome = c.FirstEdits ? FTable->Cursor->BeginEdit() : FTable->Cursor->DeleteRecord();
    }
    EXPECT_EQ(outcome, c.Outcome);
    // The cursor keeps the outcome and its text after the call returns.
    EXPECT_EQ(FTable->Cursor->ResultCode(), c.Outcome);
    EXPECT_EQ(FTable->Cursor->ResultText(), c.Text);
    try {
      // CheckEngineResult turns the non-zero code and its text into an EABSEngineError whose
      // message carries the code after '#' and then the text; reaching the next line means nothing
      // was raised.
      CheckEngineResult(FTable->Cursor->ResultCode(), FTable->Cursor->ResultText());
      ADD_FAILURE() << "an engine error expected";
    } catch (const EABSEngineError& e) {
      EXPECT_EQ(e.Message(), "Zidizizi Dazida Error # " + std::to_string(c.Outcome) + " " + c.Text);
    }
    // CancelEdit returns 0 in every case, including the deletes, whatever state the refusal left.
    EXPECT_EQ(FTable->Cursor->CancelEdit(), 0);
    // Nothing of the refused change was written.
    const bool found = FOther.Seek(id);
    EXPECT_EQ(found, !c.SecondDeletes);
    if (found) {
      EXPECT_EQ(FOther.Name(), "changed");
    }
  }
};

TEST_P(ConflictTest, OutcomeOfTheLaterChange) {
  int32_t id = 0;
  // IDs 1 to 6 give each case a record of its own, so one case never meets another's change.
  for (const ConflictCase& c : kConflictCases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(RunConflict(c, ++id));
  }
  // The three cases where the second cursor deletes remove one record each; the refused deletes
  // remove none: 6 - 3 = 3.
  EXPECT_EQ(FTable->Cursor->GetRecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Databases, ConflictTest, ::testing::Values(client_test::kMemory, client_test::kFile),
                         KindName);

// ---- Locks between two sessions of a multi-user file ----

class MultiUserEditingTest : public ::testing::Test, protected ClientTest {
 protected:
  // Records 1 to 3 go in through the first session before the second session's cursor opens the
  // table.
  void SetUp() override {
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(FFirst->Insert(id, "n" + std::to_string(id)), 0);
    FSecond.Open();
  }

  // Both handles open the same multi-user file; by declaration order both sessions exist before
  // the table is created and the second cursor bound.
  std::unique_ptr<TABSLocalSession> FFirstSession = Connect(client_test::kMultiUserFile);
  std::unique_ptr<TABSLocalSession> FSecondSession = Connect(client_test::kMultiUserFile);
  std::unique_ptr<TestCursor> FFirst = CreateTable(*FFirstSession);
  TestCursor FSecond{*FSecondSession};
};

TEST_F(MultiUserEditingTest, AnEditedRecordIsLockedForOtherSessions) {
  ASSERT_TRUE(FFirst->Seek(2));
  ASSERT_EQ(FFirst->Cursor->BeginEdit(), 0);
  ASSERT_TRUE(FSecond.Seek(2));
  // While the first session edits record 2, the second gets outcome -12 for both editing and
  // deleting it.
  EXPECT_EQ(FSecond.Cursor->BeginEdit(), -12);
  EXPECT_EQ(FSecond.Cursor->ResultText(), "Record is locked");
  EXPECT_EQ(FSecond.Cursor->DeleteRecord(), -12);
  // Other records are free.
  ASSERT_TRUE(FSecond.Seek(3));
  ASSERT_EQ(FSecond.Cursor->BeginEdit(), 0);
  FSecond.SetName("other");
  EXPECT_EQ(FSecond.Cursor->PostRecord(), 0);

  FFirst->SetName("mine");
  // Posting ends the first session's edit and frees record 2.
  ASSERT_EQ(FFirst->Cursor->PostRecord(), 0);
  ASSERT_TRUE(FSecond.Seek(2));
  EXPECT_EQ(FSecond.Name(), "mine");
  ASSERT_EQ(FSecond.Cursor->BeginEdit(), 0);
  // After the second session cancels its own edit, its delete of the same record succeeds.
  EXPECT_EQ(FSecond.Cursor->CancelEdit(), 0);
  EXPECT_EQ(FSecond.Cursor->DeleteRecord(), 0);
  EXPECT_EQ(FFirst->Walk(true), (std::vector<int32_t>{1, 3}));
}

TEST_F(MultiUserEditingTest, ATransactionsEditLockKeepsOtherEditorsOutUntilItEnds) {
  FFirstSession->StartTransaction();
  ASSERT_TRUE(FFirst->Seek(1));
  ASSERT_EQ(FFirst->Cursor->BeginEdit(), 0);
  FFirst->SetName("in transaction");
  ASSERT_EQ(FFirst->Cursor->PostRecord(), 0);

  ASSERT_TRUE(FSecond.Seek(3));
  // A posted edit inside a transaction blocks the other session on any record, here 3, with -13
  // rather than the record lock's -12.
  EXPECT_EQ(FSecond.Cursor->BeginEdit(), -13);
  EXPECT_EQ(FSecond.Cursor->ResultText(), "Table is locked");
  EXPECT_EQ(FSecond.Cursor->DeleteRecord(), -13);
  // Inserting is refused the same way.
  EXPECT_EQ(FSecond.Insert(4), -13);
  EXPECT_EQ(FSecond.Cursor->CancelEdit(), 0);

  // After the commit the second session reads the change, and its insert and delete succeed.
  FFirstSession->Commit();
  ASSERT_TRUE(FSecond.Seek(1));
  EXPECT_EQ(FSecond.Name(), "in transaction");
  EXPECT_EQ(FSecond.Insert(4), 0);
  ASSERT_TRUE(FSecond.Seek(3));
  EXPECT_EQ(FSecond.Cursor->DeleteRecord(), 0);
  EXPECT_EQ(FFirst->Walk(true), (std::vector<int32_t>{1, 2, 4}));
}

TEST_F(MultiUserEditingTest, AUnitOfWorkKeepsOtherSessionsOutUntilItEnds) {
  // The second cursor stands on record 2 before the unit begins, so the refused delete has a
  // record to act on.
  ASSERT_TRUE(FSecond.Seek(2));
  FFirst->Cursor->BeginWork();
  ASSERT_EQ(FFirst->Insert(4), 0);
  ASSERT_EQ(FFirst->Insert(5), 0);
  // During the other session's unit of work, counting raises 20219 while changes return -13 as
  // outcomes.
  EXPECT_EQ(CodeOf([&] { FSecond.Cursor->GetRecordCount(); }), 20219);
  EXPECT_EQ(FSecond.Cursor->DeleteRecord(), -13);
  EXPECT_EQ(FSecond.Insert(6), -13);
  EXPECT_EQ(FSecond.Cursor->CancelEdit(), 0);
  FFirst->Cursor->CommitWork();
  // Committing the unit frees the table; the second session sees 4 and 5.
  EXPECT_EQ(FSecond.Walk(true), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  FFirst->Cursor->BeginWork();
  ASSERT_TRUE(FFirst->Seek(1));
  ASSERT_EQ(FFirst->Cursor->DeleteRecord(), 0);
  // The rolled-back delete brings back record 1 and frees the table, so inserting 6 succeeds.
  FFirst->Cursor->RollbackWork();
  EXPECT_EQ(FSecond.Insert(6), 0);
  EXPECT_EQ(FFirst->Walk(true), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// ---- Outcomes of the record checks ----

TEST(CursorOutcomeTest, ConstraintsAreCheckedExceptOnTemporaryTables) {
  struct Case {
    const char* Database;
    int32_t Outcome;
  };
  // The in-memory database checks the NOT NULL constraint and refuses with -8; the temporary
  // database inserts the record unchecked.
  for (const Case& c : {Case{"MEMORY", -8}, Case{"TEMP", 0}}) {
    SCOPED_TRACE(c.Database);
    // The local struct re-exports ClientTest's protected helpers so a plain TEST can call them.
    struct Fixture : ClientTest {
      using ClientTest::Connect;
      using ClientTest::CreateTable;
    } fixture;
    auto session = fixture.Connect(c.Database);
    TestCursor table(*session);
    client_test::DefineTable(*table.Cursor);
    auto notNull = std::make_unique<TABSConstraintDefNotNull>();
    notNull->Name = "NAME_REQUIRED";
    notNull->TargetName = "NAME";
    // The constraint is added before CreateTable so the table is created with it.
    table.Cursor->ConstraintDefs.Add(std::move(notNull));
    table.Cursor->CreateTable();
    table.Open();
    // Insert(1) leaves NAME unset, so it is NULL.
    EXPECT_EQ(table.Insert(1), c.Outcome);
    if (c.Outcome != 0) {
      EXPECT_EQ(table.Cursor->ResultText(),
                "Constraint 'NAME_REQUIRED' violated. Value in field 'NAME' cannot be null - Native error: 30026");
      // A refused insert leaves the cursor inserting until CancelEdit ends it.
      EXPECT_TRUE(table.Cursor->Inserting());
      EXPECT_EQ(table.Cursor->CancelEdit(), 0);
    }
    EXPECT_EQ(table.Cursor->GetRecordCount(), c.Outcome == 0 ? 1 : 0);
  }
}

TEST(CursorOutcomeTest, ExhaustedAutoincIsAnOutcomeWithItsMessage) {
  struct Fixture : ClientTest {
    using ClientTest::Connect;
  } fixture;
  auto session = fixture.Connect("MEMORY");
  TestCursor table(*session);
  client_test::DefineTable(*table.Cursor, aftAutoInc);
  // The limit is set on the definition before creation: values 1 and 2 are given, and the third
  // insert exceeds it.
  table.Cursor->FieldDefs.Items(client_test::kID).AutoincMaxValue = 2;
  table.Cursor->CreateTable();
  table.Open();
  EXPECT_EQ(table.Insert(std::nullopt), 0);
  EXPECT_EQ(table.Insert(std::nullopt), 0);
  // Exhaustion is an outcome, -8, not an exception, with the native code in the text.
  EXPECT_EQ(table.Insert(std::nullopt), -8);
  EXPECT_EQ(table.Cursor->ResultText(), "Autoinc max value exceeded for field 'ID' - Native error: 20160");
}

TEST(CursorOutcomeTest, TemporaryTablesRefuseEditAndDelete) {
  struct Fixture : ClientTest {
    using ClientTest::Connect;
    using ClientTest::CreateTable;
  } fixture;
  // The lowercase name connects the temporary database, as the refusals below show.
  auto session = fixture.Connect("temp");
  auto table = fixture.CreateTable(*session);
  ASSERT_EQ(table->Insert(1), 0);
  ASSERT_TRUE(table->Seek(1));
  // Editing returns -9 and deleting -10, each with its own text, though the insert before them
  // succeeded.
  EXPECT_EQ(table->Cursor->BeginEdit(), -9);
  EXPECT_EQ(table->Cursor->ResultText(), "Cannot update record in temporary mode");
  EXPECT_EQ(table->Cursor->DeleteRecord(), -10);
  EXPECT_EQ(table->Cursor->ResultText(), "Cannot delete record in temporary mode");
  // CancelEdit succeeds and clears the result text.
  EXPECT_EQ(table->Cursor->CancelEdit(), 0);
  EXPECT_EQ(table->Cursor->ResultText(), "");
  // The refused changes left record 1 in place.
  EXPECT_EQ(table->Walk(true), std::vector<int32_t>{1});
}

}  // namespace
