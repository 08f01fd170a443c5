// The session base: sequence value records kept by ObjectID or, without one, by name;
// the transaction flag with its error outside a transaction; no tables without a
// database.
#include "engine/storage/table/ABSBaseSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RaisedCode.h"

namespace {

TEST(BaseSessionTest, SequenceValuesReplaceByObjectIDOrByName) {
  TABSBaseSession session(0);
  session.SetSequenceValue({7, "Seq", 1});
  session.SetSequenceValue({7, "Other", 2});  // same id: replaced, name and all
  session.SetSequenceValue({-1, "Named", 3});
  session.SetSequenceValue({-1, "NAMED", 4});  // no id: same name ignoring case
  session.SetSequenceValue({8, "Named", 5});   // an id of its own: a record of its own

  ASSERT_NE(session.FindSequenceValue(7), nullptr);
  EXPECT_EQ(session.FindSequenceValue(7)->Value, 2);
  EXPECT_EQ(session.FindSequenceValue(7)->Name, "Other");
  EXPECT_EQ(session.FindSequenceValue("seq"), nullptr);
  ASSERT_NE(session.FindSequenceValue("named"), nullptr);
  EXPECT_EQ(session.FindSequenceValue("named")->Value, 4);
  EXPECT_EQ(session.FindSequenceValue(8)->Value, 5);
  EXPECT_EQ(session.FindSequenceValue(9), nullptr);

  session.SetSequenceValue({-1, std::string(300, 'x'), 6});
  EXPECT_EQ(session.FindSequenceValue(std::string(255, 'X'))->Value, 6);
}

TEST(BaseSessionTest, LastSequenceValuesByObjectID) {
  TABSBaseSession session(3);
  EXPECT_FALSE(session.HasLastSequenceValue(11));
  EXPECT_EQ(session.LastSequenceValue(11), 0);
  session.SetLastSequenceValue(11, 42);
  session.SetLastSequenceValue(11, 43);
  EXPECT_TRUE(session.HasLastSequenceValue(11));
  EXPECT_EQ(session.LastSequenceValue(11), 43);
}

TEST(BaseSessionTest, TransactionFlagAndErrorOutsideATransaction) {
  TABSBaseSession session;
  EXPECT_EQ(session.SessionID(), -1);
  EXPECT_EQ(CodeOf([&] { session.Commit(); }), 20229);
  EXPECT_EQ(CodeOf([&] { session.Rollback(); }), 20229);
  session.StartTransaction();
  EXPECT_TRUE(session.InTransaction());
  session.Commit();
  EXPECT_FALSE(session.InTransaction());
  session.StartTransaction();
  session.Rollback();
  EXPECT_FALSE(session.InTransaction());
}

TEST(BaseSessionTest, WithoutADatabaseThereAreNoTables) {
  TABSBaseSession session(0);
  session.SetConnected(true);
  EXPECT_FALSE(session.IsConnected());
  std::vector<std::string> names{"stale"};
  session.GetTableNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(session.TableExists("T"));
}

}  // namespace
