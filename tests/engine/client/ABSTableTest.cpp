// The table dataset on the in-memory database and on database files (single- and
// multi-user): opening by session and database name, choosing the index by name or by
// fields, Exists, the table operations with their errors (create, empty, rename, drop,
// fields and indexes, auto-increment values), closing the database closing its tables,
// and a damaged table file, whose error reaches the caller and which is left unchanged.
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
using database_test::MessageOf;

class TableTest : public DataSetFixture {};

TEST_P(TableTest, OpensByNameInANamedSession) {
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
  EXPECT_EQ(MessageOf([&] { table.SetDatabaseName("other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { table.SetTableName("other"); }), "Cannot perform this operation on an open dataset");

  // Closing the database closes its datasets.
  table.Database()->Close();
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Database(), nullptr);
  table.Open();
  EXPECT_EQ(table.RecordCount(), 3);
  table.Close();
  EXPECT_EQ(table.Database(), nullptr);
}

TEST_P(TableTest, IndexByNameOrByFields) {
  auto table = CreateFilled(4);
  table->SetIndexName("by_name_desc");
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{4, 3, 2, 1}));
  table->SetIndexFieldNames("ID");
  EXPECT_EQ(table->Cursor()->CurrentIndexName(), "BY_ID");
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
  EXPECT_EQ(MessageOf([&] { other->SetExclusive(true); }), "Cannot perform this operation on an open dataset");
  other->Close();
  exclusive->Open();
  EXPECT_EQ(exclusive->RecordCount(), 2);
}

TEST_P(TableTest, StructuralOperations) {
  auto table = NewTable();
  EXPECT_FALSE(table->Exists());
  EXPECT_EQ(CodeOf([&] { table->EmptyTable(); }), 10027);
  table = CreateFilled(3);
  EXPECT_TRUE(table->Exists());
  // Creating a table that exists.
  EXPECT_EQ(CodeOf([&] { table->CreateTable(); }), 30247);

  table->EmptyTable();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_TRUE(table->IsEmpty());

  table->Append();
  table->FieldByName("ID").SetAsInteger(5);
  table->Post();
  table->RenameTable("DS_RENAMED");
  EXPECT_EQ(table->TableName(), "DS_RENAMED");
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_FALSE(NewTable("DS")->Exists());

  table->RenameField("NAME", "TITLE");
  EXPECT_NE(table->FindField("TITLE"), nullptr);
  EXPECT_EQ(table->FindField("NAME"), nullptr);

  table->AddIndex("BY_TITLE", "TITLE;ID", ixUnique);
  EXPECT_NE(table->IndexDefs.Find("BY_TITLE"), nullptr);
  EXPECT_EQ(CodeOf([&] { table->AddIndex("BY_TITLE", "ID"); }), 20022);
  EXPECT_EQ(CodeOf([&] { table->AddIndex("", "ID"); }), 20046);
  table->SetIndexName("BY_TITLE");
  table->DeleteIndex("by_title");
  EXPECT_EQ(table->IndexDefs.Find("BY_TITLE"), nullptr);
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(CodeOf([&] { table->DeleteIndex("BY_TITLE"); }), 20021);

  bool created = false;
  const std::string made = table->FindOrCreateIndex({"ID"}, {"DESC"}, {""}, created);
  EXPECT_TRUE(created);
  EXPECT_NE(table->IndexDefs.Find(made), nullptr);
  EXPECT_EQ(table->FindOrCreateIndex({"ID"}, {"DESC"}, {""}, created), made);
  EXPECT_FALSE(created);

  table->DeleteAllIndexes();
  EXPECT_EQ(table->IndexDefs.Count(), 0);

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
  EXPECT_EQ(CodeOf([&] { table->RenameTable("DS_RENAMED"); }), 20181);
  EXPECT_EQ(CodeOf([&] { table->DeleteTable(); }), 20183);
  database.Rollback();
  table->Open();
  EXPECT_EQ(table->TableName(), "DS");
}

TEST_P(TableTest, FilterAndConditionSurviveAnIndexMadeWhileOpen) {
  auto table = CreateFilled(6);
  TABSExpression condition;
  condition.ParseFilter(*table->Cursor(), "ID <= 4", false, false);
  table->SetCondition(&condition);
  table->SetFilter("ID >= 2");
  table->SetFiltered(true);
  bool created = false;
  table->SetIndexName(table->FindOrCreateIndex({"NAME"}, {"ASC"}, {""}, created));
  ASSERT_TRUE(created);
  std::vector<int32_t> ids = Ids(*table);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4}));
  table->AddIndex("BY_NAME_ID", "NAME;ID");
  EXPECT_EQ(table->RecordCount(), 3);
  table->SetCondition(nullptr);
}

TEST_P(TableTest, DistinctOrderReadsTheFirstOfEachRun) {
  auto table = CreateFilled(0);
  for (auto [id, name] : {std::pair{1, "b"}, {2, "a"}, {3, "b"}, {4, "c"}, {5, "a"}}) {
    table->Append();
    table->FieldByName("ID").SetAsInteger(id);
    table->FieldByName("NAME").SetAsString(name);
    table->Post();
  }
  table->SetDistinctOrder({"NAME"}, {"ASC"}, {""});
  EXPECT_NE(table->IndexName(), "");
  std::vector<std::string> names;
  for (table->First(); !table->Eof(); table->Next()) names.push_back(table->FieldByName("NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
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
  table->RestructureTable();
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->FieldByName("ID").DataType(), aftLargeInt);
  EXPECT_EQ(table->FieldByName("NAME").Size(), 50);
  EXPECT_EQ(table->FindField("DATA"), nullptr);
  EXPECT_TRUE(table->FieldByName("NOTE").IsNull());
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{1, 2, 3}));
  table->SetRecNo(2);
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "row2");
  EXPECT_EQ(table->IndexDefs.Find("BY_NAME_DESC"), nullptr);
  std::vector<std::string> names;
  table->Database()->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"DS"}));

  // A definition the table cannot be made from leaves the old table in place.
  TABSIndexDef& broken = table->IndexDefs.AddNew();
  broken.Name = "BY_NOTHING";
  broken.Columns.push_back({"NO_SUCH_FIELD"});
  EXPECT_EQ(CodeOf([&] { table->RestructureTable(); }), 20043);
  names.clear();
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
  source->SetFilter("ID > 1");
  source->SetFiltered(true);
  source->Last();
  source->Edit();
  source->FieldByName("DATA").SetAsString("imported blob");
  source->Post();
  TABSIndexDefs indexDefs;
  TABSIndexDef& unnamed = indexDefs.AddNew();
  unnamed.Columns.push_back({"ID"});
  indexDefs.AddNew().Name = "NO_FIELDS";

  auto target = NewTable("DS2");
  std::string log;
  target->ImportTable(*source, log, &indexDefs);
  EXPECT_EQ(log, "Cannot import index 'NO_FIELDS'. Index type is not supported, index skipped\r\n");
  EXPECT_TRUE(target->Active());
  EXPECT_EQ(Ids(*target), (std::vector<int32_t>{2, 3, 4}));
  target->Last();
  EXPECT_EQ(target->FieldByName("DATA").AsString(), "imported blob");
  EXPECT_NE(target->IndexDefs.Find("idxPrimaryKey"), nullptr);
  EXPECT_EQ(target->IndexDefs.Find("NO_FIELDS"), nullptr);

  source->Close();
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
  if (GetParam().InMemory) other.CreateDatabase();
  other.Open();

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

  EXPECT_EQ(CodeOf([&] { table->CopyTable(other.DatabaseName(), "DS2"); }), 30448);
  EXPECT_EQ(CodeOf([&] { table->CopyTable(DatabaseName()); }), 30447);
  // Within one database under another name.
  table->CopyTable(DatabaseName(), "DS3");
  auto third = NewTable("DS3");
  third->Open();
  EXPECT_EQ(third->RecordCount(), 3);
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
  EXPECT_EQ(table->GetLastAutoincValue("id"), 3);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  EXPECT_THROW(table->GetLastAutoincValue("NOPE"), EDatabaseError);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{1, 2, 3}));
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
  EXPECT_EQ(table.Database()->DatabaseName(), "TEMP");
  table.Append();
  table.FieldByName("ID").SetAsInteger(1);
  table.Post();
  EXPECT_EQ(Ids(table), (std::vector<int32_t>{1}));
  EXPECT_TRUE(table.Exists());
  EXPECT_EQ(MessageOf([&] { table.SetTemporary(false); }), "Cannot perform this operation on an open dataset");
  table.Close();
  EXPECT_FALSE(table.Exists());
}

INSTANTIATE_TEST_SUITE_P(Stores, TableTest,
                         ::testing::Values(dataset_test::kMemoryStore, dataset_test::kFileStore,
                                           dataset_test::kMultiUserStore),
                         dataset_test::StoreName);

}  // namespace

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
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
  CreateFilled(40)->Close();
  FDatabase->Close();
  std::vector<uint8_t> bytes = FileBytes(FileName());
  // The stored definition of NAME (its name, base type, declared type and size) gets a
  // base type that does not go with its declared type.
  // Every index page claims more entries than a page holds.
  const int64_t pageSize = FDatabase->PageSize();
  int32_t damaged = 0;
  for (int64_t pageAt = kFirstPageAt; pageAt + pageSize <= int64_t(bytes.size()); pageAt += pageSize) {
    if (le::LoadU16(&bytes[size_t(pageAt + kABSPageOffsetType)]) != kABSPageTypeTableIndex) continue;
    le::StoreU16(&bytes[size_t(pageAt + kABSPageHeaderSize + 14)], 60000);
    ++damaged;
  }
  ASSERT_GT(damaged, 0);
  WriteFileBytes(FileName(), bytes);

  for (const char* indexName : {"BY_ID", ""}) {
    SCOPED_TRACE(indexName);
    auto table = NewTable();
    table->SetIndexName(indexName);
    try {
      table->Open();
      ADD_FAILURE() << "the damaged table opened";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 20028);
      EXPECT_EQ(e.Message().rfind("Index integrity violated.", 0), 0u) << e.Message();
    }
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_EQ(table->RecordCount(), 0);
  }
  FDatabase->Close();
  EXPECT_EQ(FileBytes(FileName()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedTableTest,
                         ::testing::Values(dataset_test::kFileStore, dataset_test::kMultiUserStore),
                         dataset_test::StoreName);

}  // namespace
