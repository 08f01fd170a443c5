// The temporary and the in-memory database alike: their names, object numbers counted
// from 1 per database, session id 0 for every session, one table data object per table
// name whatever its case, of the database's own kind, and no table without fields.
#include "engine/storage/volatile/ABSVolatileDatabaseData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/storage/volatile/ABSMemoryTableData.h"
#include "engine/storage/volatile/ABSTemporaryTableData.h"
#include "support/RaisedCode.h"
#include "engine/storage/support/VolatileTableTestSupport.h"

namespace {

using volatile_test::TestCursor;

// One entry per database class: Name is what DatabaseName must report, and Make builds a fresh
// database of that class.
struct DatabaseKind {
  const char* Name;
  std::function<std::unique_ptr<TABSVolatileDatabaseData>()> Make;
  // Whether a table data object is of the kind this database opens.
  std::function<bool(TABSTableData&)> OwnsKind;
};

class VolatileDatabaseTest : public ::testing::TestWithParam<DatabaseKind> {
 protected:
  // Each test gets its own database from the factory, so object numbers start again at 1.
  std::unique_ptr<TABSVolatileDatabaseData> FDatabase = GetParam().Make();
};

TEST_P(VolatileDatabaseTest, ObjectNumbersCountFromOnePerDatabase) {
  EXPECT_EQ(FDatabase->DatabaseName(), GetParam().Name);
  EXPECT_EQ(FDatabase->GetNextObjectID(), 1);
  EXPECT_EQ(FDatabase->GetNextObjectID(), 2);
  // A second database keeps its own counter and also starts at 1.
  std::unique_ptr<TABSVolatileDatabaseData> other = GetParam().Make();
  EXPECT_EQ(other->GetNextObjectID(), 1);

  // Definitions take theirs from the database of their table.
  TestCursor cursor(0);
  TABSTableData& table = other->GetTableData(cursor.State);
  TABSFieldDefs fields;
  fields.AddNew().Name = "A";
  fields.Items(0).SetFieldType(aftInteger);
  fields.AddNew().Name = "B";
  fields.Items(1).SetFieldType(aftInteger);
  // The definitions draw from other, which has handed out 1 already, so A gets 2 and B gets 3,
  // while FDatabase's own counter carries on at 3.
  table.SetFieldDefs(fields);
  EXPECT_EQ(table.FieldManager().FieldDefs().Items(0).ObjectID, 2);
  EXPECT_EQ(table.FieldManager().FieldDefs().Items(1).ObjectID, 3);
  EXPECT_EQ(FDatabase->GetNextObjectID(), 3);
}

TEST_P(VolatileDatabaseTest, EverySessionGetsSessionIDZero) {
  TABSBaseSession first(7);
  TABSBaseSession second(-1);
  // Sessions built with 7 and -1 both come out with id 0 once added.
  FDatabase->AddSession(first);
  FDatabase->AddSession(second);
  EXPECT_EQ(first.SessionID(), 0);
  EXPECT_EQ(second.SessionID(), 0);
  EXPECT_EQ(FDatabase->SessionCount(), 2);
}

TEST_P(VolatileDatabaseTest, OneTableDataPerNameWhateverItsCase) {
  TestCursor lower(0, "work");
  // Only the first cursor disables temporary files; WORK reaches the same table data, and Other
  // keeps the default false.
  lower.State.DisableTempFiles = true;
  TestCursor upper(0, "WORK");
  TestCursor other(0, "Other");
  TABSTableData& table = FDatabase->GetTableData(lower.State);
  EXPECT_EQ(&FDatabase->GetTableData(upper.State), &table);
  EXPECT_TRUE(GetParam().OwnsKind(table));
  EXPECT_TRUE(table.DisableTempFiles());
  EXPECT_NE(&FDatabase->GetTableData(other.State), &table);
  EXPECT_FALSE(FDatabase->GetTableData(other.State).DisableTempFiles());
  // Two table data objects, for work and Other; the upper-case name adds none.
  EXPECT_EQ(FDatabase->TableDataCount(), 2);
  // IsTableOpen matches the name in yet another case.
  EXPECT_TRUE(FDatabase->IsTableOpen("Work"));
}

TEST_P(VolatileDatabaseTest, TableWithoutFieldsIsNotCreated) {
  TestCursor cursor(0);
  TABSTableData& table = FDatabase->GetTableData(cursor.State);
  // CreateTable on a table with no field definitions raises 10132 and leaves no record manager
  // behind.
  EXPECT_EQ(CodeOf([&] { table.CreateTable(); }), 10132);
  EXPECT_FALSE(table.HasRecordManager());
}

// Runs every test against both kinds; OwnsKind checks the dynamic type of the table data each
// database opens.
INSTANTIATE_TEST_SUITE_P(
    Kinds, VolatileDatabaseTest,
    ::testing::Values(
        DatabaseKind{"TEMP", [] { return std::make_unique<TABSTemporaryDatabaseData>(); },
                     [](TABSTableData& table) { return dynamic_cast<TABSTemporaryTableData*>(&table) != nullptr; }},
        DatabaseKind{"MEMORY", [] { return std::make_unique<TABSMemoryDatabaseData>(); },
                     [](TABSTableData& table) { return dynamic_cast<TABSMemoryTableData*>(&table) != nullptr; }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
