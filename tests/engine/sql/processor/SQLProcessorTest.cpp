// The SQL processor: choosing the statement by its first words (and the errors for texts
// that start with none), parsing every statement before the first one runs, and adding up
// the rows the statements of one text affected.
#include <gtest/gtest.h>

#include "SQLTestSupport.h"
#include "engine/sql/processor/ABSSQLProcessor.h"

namespace {

using sql_test::Failure;
using sql_test::SQLFixture;

// One text given to the processor and the engine error it must raise: the native code and the
// exact message, whose line and column point at the first character of the token named.
struct DispatchCase {
  const char* Name;
  const char* SQL;
  int32_t Code;
  const char* Text;
};

// Each leading word has its own pair of codes, one for a text that ends after the word and one for
// a wrong word after it (CREATE alone 30148, CREATE VIEW 30147). An end-of-command error carries
// the position of the last token read, so "  DROP" reports column 3. A text of only blanks,
// comments and semicolons counts as empty (30145).
const DispatchCase kDispatchCases[] = {
    {"Misspelt", "SELEC * FROM T", 30154, "SQL token expected, but 'SELEC' found at line 1, column 1"},
    {"QuotedFirst", "\n  'abc'", 30154, "SQL token expected, but 'abc' found at line 2, column 3"},
    {"OtherReservedWord", "WHERE x = 1", 30153, "SQL token expected, but 'WHERE' found at line 1, column 1"},
    {"EmptyText", "", 30145, "Blank SQL command"},
    {"OnlyCommentsAndSemicolons", " ;; -- nothing\n/* at all */ ;", 30145, "Blank SQL command"},
    {"CreateAlone", "CREATE", 30148, "Unexpected end of SQL command found at line 1, column 1"},
    {"CreateView", "CREATE VIEW V", 30147, "Object type keyword expected, but 'VIEW' found at line 1, column 8"},
    {"DropAlone", "  DROP", 30150, "Unexpected end of SQL command found at line 1, column 3"},
    {"DropDatabase", "DROP DATABASE", 30149, "Object type keyword expected, but 'DATABASE' found at line 1, column 6"},
    {"AlterAlone", "ALTER", 30152, "Unexpected end of SQL command found at line 1, column 1"},
    {"AlterIndex", "ALTER INDEX I", 30151, "Object type keyword expected, but 'INDEX' found at line 1, column 7"},
    {"RenameAlone", "RENAME", 30353, "Unexpected end of SQL command found at line 1, column 1"},
};

class SQLProcessorDispatchTest : public SQLFixture, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(SQLProcessorDispatchTest, RaisesTheStatementError) {
  const Failure failure = FailureOfSQL(GetParam().SQL);
  EXPECT_EQ(failure.Code, GetParam().Code);
  EXPECT_EQ(failure.Text, GetParam().Text);
}

// The generator names each instance after its Name, so every Name must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, SQLProcessorDispatchTest, ::testing::ValuesIn(kDispatchCases),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.Name; });

class SQLProcessorTest : public SQLFixture {};

TEST_F(SQLProcessorTest, ParsesEveryStatementBeforeRunningAny) {
  // Columns count across the whole text, not per statement: "SELEC" begins after 27 characters of
  // CREATE, a space, 25 of INSERT and another space, so at column 55.
  const Failure failure = FailureOfSQL("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1); SELEC");
  EXPECT_EQ(failure.Code, 30154);
  EXPECT_EQ(failure.Text, "SQL token expected, but 'SELEC' found at line 1, column 55");
  // T does not exist, so the CREATE never ran even though it came first in the text.
  EXPECT_FALSE(FDatabase->TableExists("T"));
}

TEST_F(SQLProcessorTest, AddsUpRowsAffectedAndStopsAtAFailure) {
  FProcessor->SetSQL("CREATE TABLE T (A INTEGER, PRIMARY KEY (A)); INSERT INTO T VALUES (1); INSERT INTO T VALUES (2)");
  // The last statement yields no result set, so ExecuteSQL returns null; the two INSERTs add up to
  // 2 and the CREATE adds nothing.
  EXPECT_EQ(FProcessor->ExecuteSQL(), nullptr);
  EXPECT_EQ(FProcessor->RowsAffected(), 2);
  // The duplicate fails after the first row went in; the third statement never runs.
  EXPECT_NE(FailureOfSQL("INSERT INTO T VALUES (3); INSERT INTO T VALUES (1); INSERT INTO T VALUES (4)").Code, 0);
  // Row 3 stays after the duplicate failed, so the statements that ran before the failure are not
  // undone, and 4 is missing because execution stopped.
  EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1", "2", "3"}));
  // Each execution starts its count afresh.
  EXPECT_EQ(Exec("INSERT INTO T VALUES (5)"), 1);
}

TEST_F(SQLProcessorTest, HandsOutTheResultOfTheLastStatement) {
  Exec("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1); INSERT INTO T VALUES (2)");
  for (const char* sql : {"SELECT A FROM T WHERE A = 2", "(SELECT A FROM T WHERE A = 2)",
                          "INSERT INTO T VALUES (3); SELECT A FROM T WHERE A = 2"}) {
    SCOPED_TRACE(sql);
    FProcessor->SetSQL(sql);
    TABSDataSet* result = FProcessor->ExecuteSQL();
    ASSERT_NE(result, nullptr);
    result->First();
    ASSERT_FALSE(result->Eof());
    EXPECT_EQ(result->Fields(0).AsInteger(), 2);
  }
  // The result and count come from the last statement: the SELECT's rows are not counted and the
  // DELETE removes the one row 3 inserted by the third text of the loop.
  FProcessor->SetSQL("SELECT A FROM T; DELETE FROM T WHERE A = 3");
  EXPECT_EQ(FProcessor->ExecuteSQL(), nullptr);
  EXPECT_EQ(FProcessor->RowsAffected(), 1);
}

TEST_F(SQLProcessorTest, BindsParametersWhenRun) {
  Exec("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
  TABSSQLParam& a = FProcessor->Params().AddParam();
  a.SetName("A");
  a.SetAsInteger(7);
  TABSSQLParam& b = FProcessor->Params().AddParam();
  b.SetName("B");
  b.SetAsString("seven");
  // ":a" finds the parameter named "A", so names match regardless of case.
  FProcessor->SetSQL("INSERT INTO T (A, B) VALUES (:a, :B)");
  FProcessor->ExecuteSQL();
  // Parameters are bound at each ExecuteSQL, not at SetSQL: the second run inserts the new value 8
  // with the unchanged "seven".
  a.SetAsInteger(8);
  FProcessor->ExecuteSQL();
  EXPECT_EQ(Rows("T"), (std::vector<std::string>{"7|seven", "8|seven"}));
}

// Cut short anywhere, a statement either runs or fails with an error of the engine
// (std::exception from a library call would escape the check).
TEST_F(SQLProcessorTest, EveryPrefixOfAStatementRunsOrFailsCleanly) {
  const char* statements[] = {
      "CREATE TABLE U (ID AUTOINC(INTEGER, INCREMENT 2), N VARCHAR(10) NOT NULL DEFAULT 'x', PRIMARY KEY (ID))",
      "ALTER TABLE T ADD (X INTEGER DEFAULT 1, UNIQUE INDEX BY_X (X DESC))",
      "ALTER TABLE T RENAME COLUMN A TO B",
      "CREATE UNIQUE INDEX I ON T (A ASC NOCASE, B)",
      "INSERT INTO T (A, B) VALUES (1 + 2, 'a' || 'b')",
      "INSERT INTO T (A) SELECT A FROM T WHERE A > 1",
      "UPDATE T AS Q SET Q.A = A * 2, B = NULL WHERE (A > 1) AND (B LIKE 'x%')",
      "DELETE FROM T WHERE (A = 1) OR (B = 'b')",
      "START TRANSACTION",
  };
  for (const char* statement : statements) {
    const std::string text = statement;
    // Each prefix ends just before a space, so the full statement never runs; "START TRANSACTION"
    // is tried only as "START".
    for (size_t cut = text.find(' '); cut != std::string::npos; cut = text.find(' ', cut + 1)) {
      const std::string prefix = text.substr(0, cut);
      SCOPED_TRACE(prefix);
      // Every prefix starts from the same state: T recreated with one row and no U.
      Exec("DROP TABLE T; DROP TABLE U; CREATE TABLE T (A INTEGER, B VARCHAR(10)); INSERT INTO T VALUES (1, 'b')");
      // The failure is ignored; what matters is that it comes out as an engine error.
      FailureOfSQL(prefix);
      // A prefix can start a transaction; rolling it back keeps it from reaching the next prefix.
      if (FDatabase->InTransaction()) FDatabase->Rollback();
    }
  }
}

TEST_F(SQLProcessorTest, LastAutoIncReadsTheSessionsCounter) {
  Exec("CREATE TABLE T (ID AUTOINC, NAME VARCHAR(10)); CREATE TABLE L (ID INTEGER)");
  Exec("INSERT INTO T (NAME) VALUES ('a'); INSERT INTO T (NAME) VALUES ('b')");
  // After the two inserts into T the session's counter for T.ID reads 2, which LASTAUTOINC copies
  // into L.
  Exec("INSERT INTO L VALUES (LASTAUTOINC(T, ID))");
  EXPECT_EQ(Rows("L"), (std::vector<std::string>{"2"}));
}

}  // namespace
