// START TRANSACTION, COMMIT [FLUSH] and ROLLBACK on the query's database, seen from the
// session itself and from another session on the same file.
#include <gtest/gtest.h>

#include <algorithm>

#include "SQLTestSupport.h"
#include "engine/sql/processor/ABSSQLTransaction.h"

namespace {

using sql_test::Failure;
using sql_test::SQLFixture;
using Strings = std::vector<std::string>;

// T starts with the single row 1. A second session on the same file shows what other connections
// can see.
class SQLTransactionTest : public SQLFixture {
 protected:
  void SetUp() override {
    SQLFixture::SetUp();
    // Runs outside any transaction, so the other session sees row 1 from the start.
    Exec("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1)");
    FOtherSession = std::make_unique<TABSSession>(nullptr, "Other");
    // OtherRows finds this session by name, so the name must match the one set in OtherRows.
    FOtherSession->SetSessionName("SQLTransactionOther");
    // Passing false opens the file FDatabase already created instead of creating it again.
    FOther = OpenDatabase(FOtherSession.get(), "OtherDB", false);
  }

  // Closes the other session's database before its session, and both before the fixture's own
  // processor and database.
  void TearDown() override {
    FOther.reset();
    FOtherSession.reset();
    SQLFixture::TearDown();
  }

  // T as the other session reads it.
  Strings OtherRows() {
    // Reads through the other session, which sees only committed rows, unlike Rows, which reads
    // through the fixture's own database.
    TABSTable table;
    table.SetSessionName("SQLTransactionOther");
    table.SetDatabaseName("OtherDB");
    table.SetTableName("T");
    table.Open();
    Strings rows;
    for (table.First(); !table.Eof(); table.Next()) rows.push_back(table.Fields(0).AsString());
    return rows;
  }

  std::unique_ptr<TABSSession> FOtherSession;
  std::unique_ptr<TABSDatabase> FOther;
};

TEST_F(SQLTransactionTest, RollbackThrowsTheChangesAway) {
  Exec("START TRANSACTION; INSERT INTO T VALUES (2)");
  EXPECT_TRUE(FDatabase->InTransaction());
  // The session that inserted row 2 already sees it, while the other session still sees only row
  // 1.
  EXPECT_EQ(Rows("T"), (Strings{"1", "2"}));
  EXPECT_EQ(OtherRows(), (Strings{"1"}));
  Exec("ROLLBACK");
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(Rows("T"), (Strings{"1"}));
  EXPECT_EQ(OtherRows(), (Strings{"1"}));
}

TEST_F(SQLTransactionTest, CommitWritesTheChanges) {
  Exec("START TRANSACTION; INSERT INTO T VALUES (2); INSERT INTO T VALUES (3)");
  EXPECT_EQ(OtherRows(), (Strings{"1"}));
  // The FLUSH word is accepted here. The next statements show that a plain COMMIT also makes the
  // rows visible.
  Exec("COMMIT WORK FLUSH");
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(OtherRows(), (Strings{"1", "2", "3"}));
  Exec("START TRANSACTION; INSERT INTO T VALUES (4); COMMIT");
  EXPECT_EQ(OtherRows(), (Strings{"1", "2", "3", "4"}));
}

TEST_F(SQLTransactionTest, ChangesOfEveryKindRollBack) {
  Exec("INSERT INTO T VALUES (2); INSERT INTO T VALUES (3)");
  // Starting from 1,2,3: the DELETE removes 1 (1 row), the UPDATE turns 2 into 20 (1 row), the
  // INSERT adds 120 and 103 (2 rows), and the last DELETE removes 3 (1 row). That makes 5 rows
  // affected over the script.
  FProcessor->SetSQL(
      "START TRANSACTION; DELETE FROM T WHERE A = 1; UPDATE T SET A = 20 WHERE A = 2;"
      "INSERT INTO T SELECT A + 100 FROM T; DELETE FROM T WHERE A = 3");
  FProcessor->ExecuteSQL();
  EXPECT_EQ(FProcessor->RowsAffected(), 5);
  Strings rows = Rows("T");
  // Sorted because physical order after these changes is not checked. As strings, "103" < "120" <
  // "20".
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Strings{"103", "120", "20"}));
  EXPECT_EQ(OtherRows(), (Strings{"1", "2", "3"}));
  Exec("ROLLBACK");
  // After rollback, the physical order is back to the original 1,2,3.
  EXPECT_EQ(Rows("T"), (Strings{"1", "2", "3"}));
  EXPECT_EQ(OtherRows(), (Strings{"1", "2", "3"}));
}

TEST_F(SQLTransactionTest, CommitReadsItsFlushWord) {
  // Only parses each text and never executes it, so the flush flag is checked without an open
  // transaction.
  for (auto [sql, flush] :
       {std::pair{"COMMIT", false}, {"COMMIT WORK", false}, {"COMMIT WORK FLUSH", true}, {"COMMIT FLUSH", true}}) {
    SCOPED_TRACE(sql);
    TABSLexer lexer(sql, nullptr);
    // The lexer must be positioned on a command before the commit node is built on it.
    ASSERT_TRUE(lexer.NextCommand());
    TABSSQLCommit commit(*FProcessor, lexer);
    commit.Parse();
    EXPECT_EQ(commit.Flush(), flush);
  }
}

TEST_F(SQLTransactionTest, Errors) {
  const Failure end = FailureOfSQL("START");
  EXPECT_EQ(end.Code, 30459);
  EXPECT_EQ(end.Text, "Unexpected end of SQL command found at line 1, column 1");
  const Failure word = FailureOfSQL("START WORK");
  EXPECT_EQ(word.Code, 30460);
  EXPECT_EQ(word.Text, "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7");
  Exec("START TRANSACTION");
  // Only part of the message is checked here, not its code.
  EXPECT_EQ(
      sql_test::FailureOf([&] { Exec("START TRANSACTION"); }).Text.find("already in transaction") != std::string::npos,
      true);
  Exec("ROLLBACK");
  // Tables cannot be made inside a transaction.
  Exec("START TRANSACTION");
  // The ROLLBACK that follows ends the transaction started just before this statement.
  EXPECT_EQ(FailureOfSQL("CREATE TABLE U (A INTEGER)").Code, 30248);
  Exec("ROLLBACK");
}

}  // namespace
