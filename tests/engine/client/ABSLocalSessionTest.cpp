// The session handle on the databases without a file: attaching to the registry's
// MEMORY and TEMP data objects (session id 0, shared by every handle), detaching, table
// names of created tables only, and transactions.
#include "engine/client/ABSLocalSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CursorTestSupport.h"
#include "support/RaisedCode.h"

namespace {

using client_test::TestCursor;

class VolatileSessionTest : public ::testing::TestWithParam<const char*>, protected client_test::ClientTest {};

TEST_P(VolatileSessionTest, HandlesShareTheRegistrysDataObject) {
  auto first = Connect(GetParam());
  auto second = Connect(GetParam());
  EXPECT_TRUE(first->IsConnected());
  EXPECT_EQ(first->SessionID(), 0);
  EXPECT_EQ(second->SessionID(), 0);
  EXPECT_EQ(first->DatabaseData(), second->DatabaseData());
  EXPECT_EQ(first->DatabaseData(), FRegistry.Find(GetParam(), ""));
  EXPECT_EQ(first->DatabaseData()->SessionCount(), 2);

  second->SetConnected(false);
  EXPECT_FALSE(second->IsConnected());
  EXPECT_EQ(second->SessionID(), -1);
  EXPECT_EQ(first->DatabaseData()->SessionCount(), 1);
  first.reset();  // disconnects
  EXPECT_EQ(FRegistry.Find(GetParam(), "")->SessionCount(), 0);
  EXPECT_EQ(FRegistry.Count(), 2);  // the two databases stay
  EXPECT_EQ(CodeOf([&] { second->CheckedDatabaseData(); }), 10034);
}

TEST_P(VolatileSessionTest, TableNamesAreThoseOfCreatedTables) {
  auto session = Connect(GetParam());
  for (const char* name : {"Alpha", "Beta"}) {
    TestCursor cursor(*session, name);
    client_test::DefineTable(*cursor.Cursor);
    cursor.Cursor->CreateTable();
  }
  TestCursor missing(*session, "Gamma");
  EXPECT_EQ(CodeOf([&] { missing.Cursor->OpenTable(); }), 10027);
  std::vector<std::string> names;
  session->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(session->TableExists("ALPHA"));
  EXPECT_FALSE(session->TableExists("Gamma"));
  // Another handle on the same database sees them too.
  EXPECT_TRUE(Connect(GetParam())->TableExists("beta"));
}

TEST_P(VolatileSessionTest, TransactionsNeedAConnectionAndEndWithTheConnection) {
  TABSLocalSession session(FRegistry);
  session.SetDatabaseName(GetParam());
  EXPECT_EQ(CodeOf([&] { session.StartTransaction(); }), 10036);
  session.SetConnected(true);
  EXPECT_EQ(CodeOf([&] { session.Rollback(); }), 20229);
  session.StartTransaction();
  EXPECT_TRUE(session.InTransaction());
  session.SetConnected(false);
  EXPECT_FALSE(session.InTransaction());
}

TEST_P(VolatileSessionTest, TheDatabasesAreAlwaysOpen) {
  TABSLocalSession session(FRegistry);
  session.SetDatabaseName(GetParam());
  EXPECT_EQ(CodeOf([&] { session.CreateDatabase(); }), 20092);
}

INSTANTIATE_TEST_SUITE_P(Databases, VolatileSessionTest, ::testing::Values("MEMORY", "TEMP"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

namespace {

using client_test::ClientTest;

// ---- Database files ----

class DiskSessionTest : public ::testing::Test, protected ClientTest {
 protected:
  // A handle on the test's file, made first.
  std::unique_ptr<TABSLocalSession> NewFile() {
    auto session = FileSession(false);
    session->CreateDatabase();
    FFileMade = true;
    return session;
  }
};

TEST_F(DiskSessionTest, ConnectingTakesSessionIDsAndTheFilesSettings) {
  NewFile();
  auto first = FileSession(true);
  first->SetPageSize(8112);
  first->SetMaxConnections(100);
  first->SetConnected(true);
  EXPECT_EQ(first->PageSize(), 4096);
  EXPECT_EQ(first->MaxConnections(), 8);
  EXPECT_FALSE(first->NeedsRepair());
  auto second = Connect(client_test::kMultiUserFile);
  EXPECT_EQ(first->DatabaseData(), second->DatabaseData());
  EXPECT_EQ(FRegistry.Count(), 3);
  EXPECT_GE(first->SessionID(), 0);
  EXPECT_GE(second->SessionID(), 0);
  EXPECT_NE(first->SessionID(), second->SessionID());

  // One process opens a file in one mode.
  auto singleUser = FileSession(false);
  EXPECT_EQ(CodeOf([&] { singleUser->SetConnected(true); }), 20235);
  EXPECT_FALSE(singleUser->IsConnected());
  EXPECT_EQ(CodeOf([&] { singleUser->CreateDatabase(); }), 20092);

  // The last handle takes the data object out of the registry.
  first->SetConnected(false);
  EXPECT_EQ(FRegistry.Count(), 3);
  second->SetConnected(false);
  EXPECT_EQ(FRegistry.Count(), 2);
  singleUser->SetConnected(true);
  EXPECT_EQ(singleUser->SessionID(), 0);
}

TEST_F(DiskSessionTest, TablesOfTheFile) {
  auto session = NewFile();
  session->SetConnected(true);
  for (const char* name : {"DOZO", "Other"}) {
    TestCursor cursor(*session, name);
    client_test::DefineTable(*cursor.Cursor);
    cursor.Cursor->CreateTable();
  }
  std::vector<std::string> names;
  session->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"DOZO", "Other"}));
  EXPECT_TRUE(session->TableExists("dozo"));
  EXPECT_FALSE(session->TableExists("missing"));
  session->SetConnected(false);

  // A new connection reads them from the file.
  auto again = Connect(client_test::kFile);
  EXPECT_TRUE(again->TableExists("OTHER"));
  EXPECT_FALSE(again->GetRepairMode());
  again->SetRepairMode(true);
  EXPECT_TRUE(again->GetRepairMode());
}

TEST_F(DiskSessionTest, AMissingFileIsNotOpened) {
  auto session = FileSession(false);
  EXPECT_NE(CodeOf([&] { session->SetConnected(true); }), 0);
  EXPECT_FALSE(session->IsConnected());
  EXPECT_EQ(FRegistry.Count(), 2);
}

// Two handles of one process on a multi-user file: what one writes in a transaction the
// other sees once it is committed, and never when it is rolled back.
TEST_F(DiskSessionTest, OtherSessionsSeeCommittedChangesOnly) {
  auto writer = Connect(client_test::kMultiUserFile);
  auto reader = Connect(client_test::kMultiUserFile);
  auto written = CreateTable(*writer);
  TestCursor read(*reader);
  read.Open();

  writer->StartTransaction();
  ASSERT_EQ(written->Insert(1, "first"), 0);
  ASSERT_EQ(written->Insert(2, "second"), 0);
  EXPECT_EQ(written->Cursor->GetRecordCount(), 2);
  EXPECT_EQ(read.Cursor->GetRecordCount(), 0);
  EXPECT_TRUE(read.Walk(true).empty());
  writer->Commit();
  EXPECT_EQ(read.Cursor->GetRecordCount(), 2);
  EXPECT_EQ(read.Walk(true), (std::vector<int32_t>{1, 2}));
  ASSERT_TRUE(read.Seek(2));
  EXPECT_EQ(read.Name(), "second");

  writer->StartTransaction();
  ASSERT_EQ(written->Insert(3, "third"), 0);
  writer->Rollback();
  EXPECT_EQ(written->Walk(true), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(read.Walk(true), (std::vector<int32_t>{1, 2}));

  // Outside a transaction every change is there for the other at once.
  ASSERT_EQ(written->Insert(4, "fourth"), 0);
  EXPECT_EQ(read.Walk(true), (std::vector<int32_t>{1, 2, 4}));
}

TEST_F(DiskSessionTest, DisconnectingInATransactionRollsItBack) {
  auto writer = Connect(client_test::kFile);
  {
    auto written = CreateTable(*writer);
    writer->StartTransaction();
    ASSERT_EQ(written->Insert(1), 0);
  }
  writer->SetConnected(false);
  EXPECT_FALSE(writer->InTransaction());
  auto reader = Connect(client_test::kFile);
  TestCursor read(*reader);
  read.Open();
  EXPECT_EQ(read.Cursor->GetRecordCount(), 0);
}

}  // namespace
