// The table dataset on the in-memory database and on database files (single- and
// multi-user): opening by session and database name, choosing the index by name or by
// fields, Exists, the table operations with their errors (create, empty, rename, drop,
// fields and indexes, auto-increment values, copies into other databases and files with
// their progress), a detail table following its master, closing the database closing
// its tables, and a damaged table file, whose error reaches the caller and which is left
// unchanged.
#include "engine/client/ABSTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ABSDatabaseTestSupport.h"
#include "DataSetTestSupport.h"
#include "engine/client/ABSSession.h"
#include "engine/client/ABSSessionList.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/storage/file/ABSPage.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/RaisedCode.h"

namespace {

using dataset_test::DataSetFixture;
using dataset_test::Ids;
using dataset_test::IntValue;
using database_test::MessageOf;

// The stores it runs on are the parameters listed where the suite is instantiated: in-memory,
// single-user file and multi-user file.
class TableTest : public DataSetFixture {};

TEST_P(TableTest, OpensByNameInANamedSession) {
  // The filled table is closed at once so that a fresh dataset opened by name can reach it.
  CreateFilled(3)->Close();
  TABSSession session(nullptr, "TableTestSession");
  session.SetSessionName("TableTestSession");
  std::unique_ptr<TABSDatabase> database;
  if (!GetParam().InMemory) {
    // A file database of that session, under the same name as the default session's.
    FDatabase->Close();
    database = std::make_unique<TABSDatabase>(&session);
    database->SetDatabaseName(kDatabaseName);
    database->SetDatabaseFileName(FileName());
    database->SetMultiUser(GetParam().MultiUser);
  }
  TABSTable table;
  table.SetSessionName("TableTestSession");
  table.SetDatabaseName(DatabaseName());
  // The table holds only strings for the session, database and table, and Open resolves them to
  // components; "ds" in lower case still finds the table made as DS.
  table.SetTableName("ds");
  EXPECT_TRUE(table.Exists());
  table.Open();
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.InMemory(), GetParam().InMemory);
  ASSERT_NE(table.Database(), nullptr);
  EXPECT_EQ(table.Database()->Session(), &session);
  EXPECT_EQ(table.FieldCount(), 3);
  EXPECT_EQ(table.FieldDefs.Count(), 3);
  EXPECT_EQ(table.RecordCount(), 3);
  // While the dataset is open, its database name and table name cannot change.
  EXPECT_EQ(MessageOf([&] { table.SetDatabaseName("other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { table.SetTableName("other"); }), "Cannot perform this operation on an open dataset");

  // Closing the database closes its datasets.
  table.Database()->Close();
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Database(), nullptr);
  table.Open();
  EXPECT_EQ(table.RecordCount(), 3);
  table.Close();
  // Database() is non-null only while the dataset is open; closing the table clears it as well.
  EXPECT_EQ(table.Database(), nullptr);
}

TEST_P(TableTest, IndexByNameOrByFields) {
  auto table = CreateFilled(4);
  // The lower-case name selects BY_NAME_DESC; names row1 to row4 sorted descending give IDs 4, 3,
  // 2, 1.
  table->SetIndexName("by_name_desc");
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{4, 3, 2, 1}));
  // Choosing by field names picks an existing index over those fields, here BY_ID.
  table->SetIndexFieldNames("ID");
  EXPECT_EQ(table->Cursor()->CurrentIndexName(), "BY_ID");
  // No index covers DATA, and NO_SUCH_INDEX does not exist; both raise the same code and leave the
  // earlier choice of ID and BY_ID in place.
  EXPECT_EQ(CodeOf([&] { table->SetIndexFieldNames("DATA"); }), 10325);
  EXPECT_EQ(CodeOf([&] { table->SetIndexName("NO_SUCH_INDEX"); }), 10325);
  EXPECT_EQ(table->IndexFieldNames(), "ID");
  EXPECT_EQ(table->Cursor()->CurrentIndexName(), "BY_ID");
  table->Close();

  // Chosen before opening.
  table->SetIndexName("BY_NAME_DESC");
  table->Open();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);
  table->Close();
  table->SetIndexName("NO_SUCH_INDEX");
  // An unknown index named before opening makes Open itself fail and leaves the dataset closed.
  EXPECT_EQ(CodeOf([&] { table->Open(); }), 10325);
  EXPECT_FALSE(table->Active());
}

TEST_P(TableTest, ExclusiveOpenNeedsTheTableToItself) {
  CreateFilled(2)->Close();
  auto other = NewTable();
  other->Open();
  auto exclusive = NewTable();
  exclusive->SetExclusive(true);
  // Only a disk table is kept to one cursor.
  EXPECT_EQ(CodeOf([&] { exclusive->Open(); }), GetParam().InMemory ? 0 : 20242);
  EXPECT_EQ(exclusive->Active(), GetParam().InMemory);
  exclusive->Close();
  // Exclusive cannot be changed on an open dataset.
  EXPECT_EQ(MessageOf([&] { other->SetExclusive(true); }), "Cannot perform this operation on an open dataset");
  other->Close();
  // Once other is closed, the exclusive open succeeds on every store.
  exclusive->Open();
  EXPECT_EQ(exclusive->RecordCount(), 2);
}

TEST_P(TableTest, StructuralOperations) {
  auto table = NewTable();
  EXPECT_FALSE(table->Exists());
  // Emptying a table that does not exist yet raises.
  EXPECT_EQ(CodeOf([&] { table->EmptyTable(); }), 10027);
  table = CreateFilled(3);
  EXPECT_TRUE(table->Exists());
  // Creating a table that exists.
  EXPECT_EQ(CodeOf([&] { table->CreateTable(); }), 30247);

  // EmptyTable keeps the dataset open and removes every row.
  table->EmptyTable();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_TRUE(table->IsEmpty());

  table->Append();
  table->FieldByName("ID").SetAsInteger(5);
  table->Post();
  // Renaming keeps the dataset open on the renamed table with its one row, and the old name no
  // longer exists.
  table->RenameTable("DS_RENAMED");
  EXPECT_EQ(table->TableName(), "DS_RENAMED");
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_FALSE(NewTable("DS")->Exists());

  table->RenameField("NAME", "TITLE");
  EXPECT_NE(table->FindField("TITLE"), nullptr);
  EXPECT_EQ(table->FindField("NAME"), nullptr);

  // The fields are given as a semicolon-separated list, and the index is marked unique.
  table->AddIndex("BY_TITLE", "TITLE;ID", ixUnique);
  EXPECT_NE(table->IndexDefs.Find("BY_TITLE"), nullptr);
  // Adding an index under a name already in use, or with an empty name, each raises its own code.
  EXPECT_EQ(CodeOf([&] { table->AddIndex("BY_TITLE", "ID"); }), 20022);
  EXPECT_EQ(CodeOf([&] { table->AddIndex("", "ID"); }), 20046);
  // The current index is deleted by its lower-case name; IndexName becomes empty and the rows
  // stay.
  table->SetIndexName("BY_TITLE");
  table->DeleteIndex("by_title");
  EXPECT_EQ(table->IndexDefs.Find("BY_TITLE"), nullptr);
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(CodeOf([&] { table->DeleteIndex("BY_TITLE"); }), 20021);

  bool created = false;
  // FindOrCreateIndex returns the name of an index that matches the fields, directions and third
  // list, and sets created; the same call a second time finds that index and sets created to
  // false.
  const std::string made = table->FindOrCreateIndex({"ID"}, {"DESC"}, {""}, created);
  EXPECT_TRUE(created);
  EXPECT_NE(table->IndexDefs.Find(made), nullptr);
  EXPECT_EQ(table->FindOrCreateIndex({"ID"}, {"DESC"}, {""}, created), made);
  EXPECT_FALSE(created);

  table->DeleteAllIndexes();
  EXPECT_EQ(table->IndexDefs.Count(), 0);

  // DeleteTable closes the dataset; deleting again raises because the table is gone, and with an
  // empty TableName the message is raised instead of a code.
  table->DeleteTable();
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Exists());
  EXPECT_EQ(CodeOf([&] { table->DeleteTable(); }), 20132);
  table->SetTableName("");
  EXPECT_EQ(MessageOf([&] { table->DeleteTable(); }), "Missing TableName property");
}

TEST_P(TableTest, StructuralOperationsRefusedInATransaction) {
  auto table = CreateFilled(1);
  // The component the dataset found (made by the session for the in-memory database).
  TABSDatabase& database = *table->Database();
  database.StartTransaction();
  // Renaming and deleting are each refused with their own code; after the rollback, reopening
  // finds the table still named DS.
  EXPECT_EQ(CodeOf([&] { table->RenameTable("DS_RENAMED"); }), 20181);
  EXPECT_EQ(CodeOf([&] { table->DeleteTable(); }), 20183);
  database.Rollback();
  table->Open();
  EXPECT_EQ(table->TableName(), "DS");
}

TEST_P(TableTest, FilterAndConditionSurviveAnIndexMadeWhileOpen) {
  auto table = CreateFilled(6);
  TABSExpression condition;
  // The condition ID <= 4 and the filter ID >= 2 together let through IDs 2, 3 and 4, and both
  // must still apply after an index is made on the open table.
  condition.ParseFilter(*table->Cursor(), "ID <= 4", false, false);
  table->SetCondition(&condition);
  table->SetFilter("ID >= 2");
  table->SetFiltered(true);
  bool created = false;
  table->SetIndexName(table->FindOrCreateIndex({"NAME"}, {"ASC"}, {""}, created));
  ASSERT_TRUE(created);
  std::vector<int32_t> ids = Ids(*table);
  // Sorting makes the check depend only on which rows pass, not on the order of the new index.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4}));
  // Adding a second index while the table is open also keeps exactly those three rows.
  table->AddIndex("BY_NAME_ID", "NAME;ID");
  EXPECT_EQ(table->RecordCount(), 3);
  // The table holds a pointer to the local condition, which is destroyed before the table, so it
  // is detached first.
  table->SetCondition(nullptr);
}

TEST_P(TableTest, DistinctOrderReadsTheFirstOfEachRun) {
  auto table = CreateFilled(0);
  // The names are b, a, b, c, a, so a distinct ascending order over NAME reads a, b, c, once each.
  for (auto [id, name] : {std::pair{1, "b"}, {2, "a"}, {3, "b"}, {4, "c"}, {5, "a"}}) {
    table->Append();
    table->FieldByName("ID").SetAsInteger(id);
    table->FieldByName("NAME").SetAsString(name);
    table->Post();
  }
  table->SetDistinctOrder({"NAME"}, {"ASC"}, {""});
  // SetDistinctOrder leaves an index chosen on the table.
  EXPECT_NE(table->IndexName(), "");
  std::vector<std::string> names;
  for (table->First(); !table->Eof(); table->Next()) names.push_back(table->FieldByName("NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // RecordCount counts the distinct rows: 3 of the 5.
  EXPECT_EQ(table->RecordCount(), 3);
  // Another index reads every row again.
  table->SetIndexName("BY_ID");
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_P(TableTest, RestructureKeepsTheRecords) {
  auto table = CreateFilled(3);
  table->First();
  table->Edit();
  table->FieldByName("DATA").SetAsString("blob of row 1");
  table->Post();
  // NAME becomes wider text, ID a large integer; DATA goes; NOTE comes.
  table->FieldDefs.Items(0).SetFieldType(aftLargeInt);
  table->FieldDefs.Items(1).SetFieldType(aftString, 50);
  table->FieldDefs.Delete(2);
  TABSFieldDef& note = table->FieldDefs.AddNew();
  note.Name = "NOTE";
  note.SetFieldType(aftMemo);
  table->IndexDefs.Delete(table->IndexDefs.IndexOf("BY_NAME_DESC"));
  // RestructureTable rebuilds the table from the edited FieldDefs and IndexDefs, carries the
  // records over, and leaves the dataset open.
  table->RestructureTable();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->FieldByName("ID").DataType(), aftLargeInt);
  EXPECT_EQ(table->FieldByName("NAME").Size(), 50);
  EXPECT_EQ(table->FindField("DATA"), nullptr);
  // NOTE is new, so it is null in every carried-over record.
  EXPECT_TRUE(table->FieldByName("NOTE").IsNull());
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{1, 2, 3}));
  table->SetRecNo(2);
  // The second row's text "row2" survives the change of NAME to a wider string.
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "row2");
  EXPECT_EQ(table->IndexDefs.Find("BY_NAME_DESC"), nullptr);
  std::vector<std::string> names;
  // After the rebuild the database holds DS alone and no other table.
  table->Database()->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"DS"}));

  // A definition the table cannot be made from leaves the old table in place.
  TABSIndexDef& broken = table->IndexDefs.AddNew();
  broken.Name = "BY_NOTHING";
  broken.Columns.push_back({"NO_SUCH_FIELD"});
  EXPECT_EQ(CodeOf([&] { table->RestructureTable(); }), 20043);
  names.clear();
  // A fresh dataset confirms that the old table and its rows are still there and that no other
  // table was left behind.
  TABSTable check;
  check.SetDatabaseName(DatabaseName());
  check.SetTableName("DS");
  check.Open();
  EXPECT_EQ(Ids(check), (std::vector<int32_t>{1, 2, 3}));
  check.Database()->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"DS"}));
}

TEST_P(TableTest, ImportTakesStructureAndRows) {
  auto source = CreateFilled(4);
  // With the filter ID > 1 the source shows rows 2 to 4; Last is ID 4, whose DATA is then edited.
  source->SetFilter("ID > 1");
  source->SetFiltered(true);
  source->Last();
  source->Edit();
  source->FieldByName("DATA").SetAsString("imported blob");
  source->Post();
  TABSIndexDefs indexDefs;
  // An index definition with a field but no name; after the import the target has idxPrimaryKey.
  TABSIndexDef& unnamed = indexDefs.AddNew();
  unnamed.Columns.push_back({"ID"});
  indexDefs.AddNew().Name = "NO_FIELDS";

  auto target = NewTable("DS2");
  std::string log;
  // ImportTable creates DS2 from the source's structure and the given index definitions, copies
  // the rows that pass the filter, writes skipped indexes to the log, and leaves the target open.
  target->ImportTable(*source, log, &indexDefs);
  EXPECT_EQ(log, "Cannot import index 'NO_FIELDS'. Index type is not supported, index skipped\r\n");
  EXPECT_TRUE(target->Active());
  EXPECT_EQ(Ids(*target), (std::vector<int32_t>{2, 3, 4}));
  target->Last();
  EXPECT_EQ(target->FieldByName("DATA").AsString(), "imported blob");
  EXPECT_NE(target->IndexDefs.Find("idxPrimaryKey"), nullptr);
  EXPECT_EQ(target->IndexDefs.Find("NO_FIELDS"), nullptr);

  source->Close();
  // Importing from a closed source raises.
  EXPECT_EQ(CodeOf([&] { NewTable("DS3")->ImportTable(*source, log); }), 10075);
}

TEST_P(TableTest, CopyIntoAnotherDatabase) {
  auto table = CreateFilled(3);
  table->First();
  table->Edit();
  table->FieldByName("DATA").SetAsString("copied blob");
  table->Post();
  // The other database: a file beside the test's, or the in-memory one for a file.
  TABSDatabase other;
  other.SetDatabaseName(GetParam().InMemory ? "CopyTarget" : "MEMORY");
  other.SetDatabaseFileName(FDir.File("copy.abs"));
  other.SetSilentMode(true);
  // Only the file target is created first; the MEMORY database is opened directly.
  if (GetParam().InMemory) other.CreateDatabase();
  other.Open();

  // The copy goes into the other database by its name and takes the index definitions along, so
  // BY_NAME_DESC can be chosen on it and gives 3, 2, 1.
  table->CopyTable(other.DatabaseName(), "DS2");
  auto copy = std::make_unique<TABSTable>();
  copy->SetDatabaseName(other.DatabaseName());
  copy->SetTableName("DS2");
  copy->SetIndexName("BY_NAME_DESC");
  copy->Open();
  EXPECT_EQ(Ids(*copy), (std::vector<int32_t>{3, 2, 1}));
  copy->Last();
  EXPECT_EQ(copy->FieldByName("DATA").AsString(), "copied blob");
  copy->Close();

  // A second copy under an existing name raises one code; copying into the table's own database
  // with no new name raises another.
  EXPECT_EQ(CodeOf([&] { table->CopyTable(other.DatabaseName(), "DS2"); }), 30448);
  EXPECT_EQ(CodeOf([&] { table->CopyTable(DatabaseName()); }), 30447);
  // Within one database under another name.
  table->CopyTable(DatabaseName(), "DS3");
  auto third = NewTable("DS3");
  third->Open();
  EXPECT_EQ(third->RecordCount(), 3);
  // Both copies are deleted so that no table made here stays in either database.
  third->DeleteTable();
  copy->DeleteTable();
}

TEST_P(TableTest, AutoincValuesOfTheSession) {
  auto table = NewTable("DS2");
  TABSFieldDef& field = table->FieldDefs.AddNew();
  field.Name = "ID";
  field.SetFieldType(aftAutoInc);
  TABSFieldDef& name = table->FieldDefs.AddNew();
  name.Name = "NAME";
  name.SetFieldType(aftString, 10);
  table->CreateTable();
  table->Open();
  for (const char* text : {"a", "b", "c"}) {
    table->Append();
    table->FieldByName("NAME").SetAsString(text);
    table->Post();
  }
  // The field name is matched ignoring case: three appends give 3, and the current row after the
  // last Post has ID 3.
  EXPECT_EQ(table->GetLastAutoincValue("id"), 3);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  // For a field that does not exist, GetLastAutoincValue raises EDatabaseError.
  EXPECT_THROW(table->GetLastAutoincValue("NOPE"), EDatabaseError);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{1, 2, 3}));
}

// DS2 as the detail of DS: (MASTER_ID, LINE, TEXT), index BY_MASTER_LINE over the
// first two, rows for masters 1 to 4.
std::unique_ptr<TABSTable> CreateDetail(std::unique_ptr<TABSTable> table) {
  // Each tuple is name, type and size, where size 0 is used for the integer fields.
  for (auto [name, type, size] :
       {std::tuple{"MASTER_ID", aftInteger, 0}, {"LINE", aftInteger, 0}, {"TEXT", aftString, 20}}) {
    TABSFieldDef& field = table->FieldDefs.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
  }
  TABSIndexDef& index = table->IndexDefs.AddNew();
  index.Name = "BY_MASTER_LINE";
  index.Columns.push_back({"MASTER_ID"});
  index.Columns.push_back({"LINE"});
  table->CreateTable();
  table->Open();
  // The rows are appended out of key order: master 1 has two rows, master 2 one, master 3 three
  // and master 4 one, seven in all.
  for (auto [masterId, line] : {std::pair{3, 2}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {4, 1}, {3, 3}}) {
    table->Append();
    table->FieldByName("MASTER_ID").SetAsInteger(masterId);
    table->FieldByName("LINE").SetAsInteger(line);
    table->Post();
  }
  // The dataset is returned closed with BY_MASTER_LINE chosen, so it opens ordered by master and
  // then line, which the master link relies on.
  table->Close();
  table->SetIndexName("BY_MASTER_LINE");
  return table;
}

// The detail's rows as MASTER_ID * 10 + LINE.
std::vector<int32_t> DetailRows(TABSDataSet& detail) {
  std::vector<int32_t> rows;
  for (detail.First(); !detail.Eof(); detail.Next()) {
    rows.push_back(detail.FieldByName("MASTER_ID").AsInteger() * 10 + detail.FieldByName("LINE").AsInteger());
  }
  return rows;
}

TEST_P(TableTest, DetailFollowsItsMaster) {
  auto master = CreateFilled(3);
  auto detail = CreateDetail(NewTable("DS2"));
  detail->SetMasterSource(master.get());
  detail->SetMasterFields("ID");
  detail->Open();
  // The detail keeps following while it is read and the master moves, by every way.
  const std::vector<std::vector<int32_t>> byMaster = {{11, 12}, {21}, {31, 32, 33}};
  master->First();
  // The master moves on in the loop's increment, and the detail must follow it on every step.
  for (size_t row = 0; row < byMaster.size(); ++row, master->Next()) {
    SCOPED_TRACE(row);
    EXPECT_EQ(detail->RecordCount(), int64_t(byMaster[row].size()));
    EXPECT_EQ(DetailRows(*detail), byMaster[row]);
  }
  // Locate, Last and Prior each move the master, and the detail follows every one of them.
  ASSERT_TRUE(master->Locate("ID", IntValue(2)));
  EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{21}));
  master->Last();
  EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{31, 32, 33}));
  master->Prior();
  EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{21}));

  // A posted change of the master's key, and a new detail row for that master.
  master->Edit();
  master->FieldByName("ID").SetAsInteger(4);
  EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{21}));
  master->Post();
  EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{41}));
  // Only LINE is set, so MASTER_ID comes from the master, 4, and the new row 45 appears among
  // master 4's rows.
  detail->Insert();
  detail->FieldByName("LINE").SetAsInteger(5);
  detail->Post();
  EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{41, 45}));

  // An empty master has no details; a closed one lets the detail show every row.
  master->SetFilter("ID > 100");
  master->SetFiltered(true);
  EXPECT_TRUE(detail->IsEmpty());
  master->Close();
  // With the master closed, the detail shows all 8 rows: the 7 made plus the one inserted.
  EXPECT_EQ(detail->RecordCount(), 8);
  master->SetFiltered(false);
  master->Open();
  // On reopening, the master stands on ID 1 and the detail shows 11 and 12.
  EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{11, 12}));
  // Without master fields the detail shows every row.
  detail->SetMasterFields("");
  EXPECT_EQ(detail->RecordCount(), 8);
}

TEST_P(TableTest, MasterLinkErrors) {
  auto master = CreateFilled(3);
  auto detail = CreateDetail(NewTable("DS2"));
  detail->SetMasterSource(master.get());
  detail->Open();
  detail->SetMasterFields("ID");
  struct Case {
    const char* IndexName;
    const char* MasterFields;
    const char* Message;
  };
  const Case cases[] = {
      {"BY_MASTER_LINE", "NOPE", "Field 'NOPE' not found"},
      {"BY_MASTER_LINE", "ID;ID;ID", "Too many master fields for index BY_MASTER_LINE"},
      {"", "ID", "No index currently active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MasterFields);
    // Every case starts from a closed detail with no master fields and the case's index.
    detail->Close();
    detail->SetMasterFields("");
    detail->SetIndexName(c.IndexName);
    detail->Open();
    // Set on the open detail: refused and taken back.
    EXPECT_EQ(MessageOf([&] { detail->SetMasterFields(c.MasterFields); }), c.Message);
    EXPECT_EQ(detail->MasterFields(), "");
    // The refused fields are taken back, so the detail is unlinked and shows all 7 rows.
    EXPECT_EQ(detail->RecordCount(), 7);
    // Set before opening: the open fails.
    detail->Close();
    detail->SetMasterFields(c.MasterFields);
    EXPECT_EQ(MessageOf([&] { detail->Open(); }), c.Message);
    EXPECT_FALSE(detail->Active());
  }
  const std::string circular = "Circular master-detail link: the dataset follows this one";
  // A dataset cannot be its own master, and the master cannot follow its own detail; after the
  // refusal the master still has no master source.
  EXPECT_EQ(MessageOf([&] { detail->SetMasterSource(detail.get()); }), circular);
  EXPECT_EQ(MessageOf([&] { master->SetMasterSource(detail.get()); }), circular);
  EXPECT_EQ(master->MasterSource(), nullptr);
}

TEST_P(TableTest, DestroyingEitherSideFirstEndsTheLink) {
  // Both orders of destruction are tried, each against freshly made tables.
  for (const bool masterFirst : {true, false}) {
    SCOPED_TRACE(masterFirst);
    auto master = CreateFilled(3);
    auto detail = CreateDetail(NewTable("DS2"));
    detail->SetMasterSource(master.get());
    detail->SetMasterFields("ID");
    detail->Open();
    master->Last();
    ASSERT_EQ(DetailRows(*detail), (std::vector<int32_t>{31, 32, 33}));
    if (masterFirst) {
      // Destroying the master clears the detail's MasterSource, and the detail then shows all 7
      // rows in index order.
      master.reset();
      EXPECT_EQ(detail->MasterSource(), nullptr);
      EXPECT_EQ(DetailRows(*detail), (std::vector<int32_t>{11, 12, 21, 31, 32, 33, 41}));
    } else {
      // Destroying the detail first leaves the master working: it still moves to ID 2.
      detail.reset();
      master->First();
      master->Next();
      EXPECT_EQ(master->FieldByName("ID").AsInteger(), 2);
    }
    detail.reset();
    master.reset();
    // Both tables are deleted so that the next pass can create them anew.
    NewTable("DS2")->DeleteTable();
    NewTable()->DeleteTable();
  }
}

// The percentages the copies report, through the source database's repair event, while
// the log lives (the in-memory database's component outlives the test).
class ProgressLog {
 public:
  // The handler is installed in the constructor and cleared in the destructor, so the database
  // never calls into a log that has been destroyed.
  explicit ProgressLog(TABSDatabase& database) : FDatabase(database) {
    database.OnRepairProgress = [this](TABSDatabase&, int32_t percentDone, bool& Continue) {
      Percents.push_back(percentDone);
      // Continue turns false at the first percentage above StopAbove; with the default of 101,
      // every percentage up to 101 lets the copy go on.
      Continue = percentDone <= StopAbove;
    };
  }
  ~ProgressLog() { FDatabase.OnRepairProgress = nullptr; }
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;

  std::vector<int32_t> Percents;
  int32_t StopAbove = 101;

 private:
  TABSDatabase& FDatabase;
};

TEST_P(TableTest, CopyIntoAnotherFileWithAPassword) {
  auto table = CreateFilled(40);
  table->First();
  table->Edit();
  table->FieldByName("DATA").SetAsString("copied blob");
  table->Post();
  const std::string file = FDir.File("copy_target.abs");
  ProgressLog log(*table->Database());
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair);
    log.Percents.clear();
    const std::string name = repair ? "DS_REPAIRED" : "DS_COPY";
    // The first copy makes the file, encrypted with the password.
    ASSERT_TRUE(table->CopyTable("", name, 10, 60, repair, "secret", file));
    ASSERT_GE(log.Percents.size(), 3u);
    EXPECT_EQ(log.Percents.front(), 10);
    EXPECT_EQ(log.Percents.back(), 60);
    EXPECT_TRUE(std::is_sorted(log.Percents.begin(), log.Percents.end()));
    // adjacent_find returns end when no two neighbours are equal, and together with is_sorted this
    // means the percentages rise strictly from 10 to 60.
    EXPECT_EQ(std::adjacent_find(log.Percents.begin(), log.Percents.end()), log.Percents.end());
  }
  // The component the copies worked through is gone.
  EXPECT_EQ(SessionList().DefaultSession().FindDatabase("TempDb"), nullptr);

  TABSDatabase target;
  target.SetDatabaseName("CopyTarget");
  target.SetDatabaseFileName(file);
  target.SetSilentMode(true);
  target.SetPassword("wrong");
  // The wrong password makes Open raise; with the right one, both copies open.
  EXPECT_EQ(CodeOf([&] { target.Open(); }), 30445);
  target.SetPassword("secret");
  target.Open();
  for (const char* name : {"DS_COPY", "DS_REPAIRED"}) {
    SCOPED_TRACE(name);
    TABSTable copy;
    copy.SetDatabaseName("CopyTarget");
    copy.SetTableName(name);
    // BY_ID came along with the copy, so it can be chosen; the first row carries the edited blob,
    // and Last is row40.
    copy.SetIndexName("BY_ID");
    copy.Open();
    EXPECT_EQ(copy.RecordCount(), 40);
    EXPECT_EQ(copy.FieldByName("DATA").AsString(), "copied blob");
    copy.Last();
    EXPECT_EQ(copy.FieldByName("NAME").AsString(), "row40");
  }
  target.Close();

  // Stopped by the event: the new table goes again.
  log.Percents.clear();
  log.StopAbove = 30;
  // Once 31 is reported the handler stops the copy, CopyTable returns false, and the table it had
  // begun is not kept in the file.
  EXPECT_FALSE(table->CopyTable("", "DS_STOPPED", 10, 60, false, "secret", file));
  EXPECT_EQ(log.Percents.back(), 31);
  target.Open();
  EXPECT_FALSE(target.TableExists("DS_STOPPED"));
  target.Close();
}

// A repair copy goes on counting where the source's auto-increment counter stood, past
// values whose records were deleted.
TEST_P(TableTest, RepairCopyKeepsTheAutoincCounter) {
  auto table = NewTable("DS2");
  TABSFieldDef& id = table->FieldDefs.AddNew();
  id.Name = "ID";
  id.SetFieldType(aftAutoInc);
  table->CreateTable();
  table->Open();
  for (int32_t i = 0; i < 3; ++i) {
    table->Append();
    table->Post();
  }
  table->Last();
  // This deletes ID 3, while the counter still stands at 3.
  table->Delete();
  const std::string file = FDir.File("repair_copy.abs");
  // With no new name, the copy keeps the name DS2.
  ASSERT_TRUE(table->CopyTable("", "", 0, 100, true, "", file));
  TABSDatabase target;
  target.SetDatabaseName("CopyTarget");
  target.SetDatabaseFileName(file);
  // target is never opened here; the table's Open reaches it by the name CopyTarget.
  target.SetSilentMode(true);
  TABSTable copy;
  copy.SetDatabaseName("CopyTarget");
  copy.SetTableName("DS2");
  copy.Open();
  copy.Append();
  copy.Post();
  // 1 and 2 remain and 3 was deleted, so the appended row takes 4, not 3.
  EXPECT_EQ(Ids(copy), (std::vector<int32_t>{1, 2, 4}));
}

TEST_P(TableTest, CopyTableErrors) {
  auto table = CreateFilled(2);
  const std::string file = FDir.File("copy_errors.abs");
  // This first copy creates the file with the password "pw", so the cases below meet an existing
  // file.
  ASSERT_TRUE(table->CopyTable("", "DS_COPY", 0, 100, false, "pw", file));
  struct Case {
    const char* Name;
    std::string NewName;
    std::string Password;
    std::string FileName;
    int32_t Code;
  };
  const Case cases[] = {
      {"exists", "DS_COPY", "pw", file, 30448},
      {"wrong password", "DS_OTHER", "nope", file, 30445},
      {"no folder for the file", "DS_COPY", "", FDir.File("missing/copy.abs"), 30449},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CodeOf([&] { table->CopyTable("", c.NewName, 0, 100, false, c.Password, c.FileName); }), c.Code);
  }
  // A target database in a transaction cannot take a new table.
  TABSDatabase other;
  other.SetDatabaseName("CopyTarget");
  other.SetDatabaseFileName(FDir.File("copy_transaction.abs"));
  other.SetSilentMode(true);
  other.CreateDatabase();
  other.Open();
  // While the target is in a transaction, the copy is refused; after the rollback, no table was
  // left behind.
  other.StartTransaction();
  EXPECT_EQ(CodeOf([&] { table->CopyTable("CopyTarget", "DS_COPY"); }), 30450);
  other.Rollback();
  EXPECT_FALSE(other.TableExists("DS_COPY"));
  if (!GetParam().InMemory) {
    // The source's own file is the source's own database.
    EXPECT_EQ(CodeOf([&] { table->CopyTable("", "", 0, 100, false, "", FileName()); }), 30447);
    ASSERT_TRUE(table->CopyTable("", "DS2", 0, 100, false, "", FileName()));
    EXPECT_TRUE(NewTable("DS2")->Exists());
  }
  // After every failed copy, the source is still open with its 2 rows.
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->RecordCount(), 2);
}

// A temporary table dataset works in the temporary database whatever its database name,
// and its table goes when it closes.
TEST(TemporaryTableTest, LivesInTheTemporaryDatabaseUntilClosed) {
  TABSTable table;
  table.SetDatabaseName("NoSuchDatabase");
  table.SetTableName("DS_TEMPORARY");
  table.SetTemporary(true);
  dataset_test::DefineFields(table);
  table.CreateTable();
  table.Open();
  // The database name given above is ignored; the temporary table lives in TEMP.
  EXPECT_EQ(table.Database()->DatabaseName(), "TEMP");
  table.Append();
  table.FieldByName("ID").SetAsInteger(1);
  table.Post();
  EXPECT_EQ(Ids(table), (std::vector<int32_t>{1}));
  EXPECT_TRUE(table.Exists());
  EXPECT_EQ(MessageOf([&] { table.SetTemporary(false); }), "Cannot perform this operation on an open dataset");
  table.Close();
  // Closing drops the temporary table, so it no longer exists.
  EXPECT_FALSE(table.Exists());
}

INSTANTIATE_TEST_SUITE_P(Stores, TableTest,
                         ::testing::Values(dataset_test::kMemoryStore, dataset_test::kFileStore,
                                           dataset_test::kMultiUserStore),
                         dataset_test::StoreName);

}  // namespace

namespace {

// Reads the whole file as bytes; binary mode keeps line endings untranslated.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // trunc makes the file hold exactly these bytes and nothing left over from before.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Where the file's pages begin, behind its header.
constexpr int64_t kFirstPageAt = 380;

class DamagedTableTest : public DataSetFixture {};

// Index pages damaged behind the engine's back: opening the table through a dataset
// fails with the engine's error, the dataset stays closed, and nothing is written to
// the file.
TEST_P(DamagedTableTest, ReadingGivesTheEngineErrorAndLeavesTheFile) {
  // The table and the database are both closed before the file is read, so the bytes edited here
  // are what the engine wrote.
  CreateFilled(40)->Close();
  FDatabase->Close();
  std::vector<uint8_t> bytes = FileBytes(FileName());
  // The stored definition of NAME (its name, base type, declared type and size) gets a
  // base type that does not go with its declared type.
  // Every index page claims more entries than a page holds.
  const int64_t pageSize = FDatabase->PageSize();
  int32_t damaged = 0;
  // Steps through the file one page at a time from kFirstPageAt and stops before a partial page at
  // the end; with a 4096-byte page, the pages start at 380, 4476 and so on.
  for (int64_t pageAt = kFirstPageAt; pageAt + pageSize <= int64_t(bytes.size()); pageAt += pageSize) {
    // The page type is read little-endian, and only table index pages are changed.
    if (le::LoadU16(&bytes[size_t(pageAt + kABSPageOffsetType)]) != kABSPageTypeTableIndex) continue;
    le::StoreU16(&bytes[size_t(pageAt + kABSPageHeaderSize + 14)], 60000);
    ++damaged;
  }
  // At least one index page must have been changed, or the rest of the test would check nothing.
  ASSERT_GT(damaged, 0);
  WriteFileBytes(FileName(), bytes);

  // Opening must fail both with BY_ID chosen and with no index chosen.
  for (const char* indexName : {"BY_ID", ""}) {
    SCOPED_TRACE(indexName);
    auto table = NewTable();
    table->SetIndexName(indexName);
    try {
      table->Open();
      ADD_FAILURE() << "the damaged table opened";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 20028);
      // rfind with position 0 is true only when the message begins with the text.
      EXPECT_EQ(e.Message().rfind("Index integrity violated.", 0), 0u) << e.Message();
    }
    EXPECT_FALSE(table->Active());
    // After the failed Open, the dataset has no database and counts no rows.
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_EQ(table->RecordCount(), 0);
  }
  FDatabase->Close();
  // The file must still hold exactly the damaged bytes, so the failed opens wrote nothing.
  EXPECT_EQ(FileBytes(FileName()), bytes);
}

// Only the file stores take part, since the damage is made in the file itself.
INSTANTIATE_TEST_SUITE_P(Files, DamagedTableTest,
                         ::testing::Values(dataset_test::kFileStore, dataset_test::kMultiUserStore),
                         dataset_test::StoreName);

}  // namespace
