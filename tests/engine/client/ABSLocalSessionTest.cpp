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
