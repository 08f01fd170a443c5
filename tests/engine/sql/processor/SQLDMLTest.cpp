// INSERT, UPDATE and DELETE on a database file: values by position and by column list,
// NULLs, BLOBs and conversions; the rows a WHERE finds and the rows-affected counts; SET
// items that read columns; a change that moves rows in the order the WHERE reads them;
// the parse errors; and a table lock held by another session, which makes a statement
// give up with "Table is locked" after the processor's tries.
#include <gtest/gtest.h>

#include "SQLTestSupport.h"
#include "engine/sql/processor/ABSSQLDelete.h"
#include "engine/sql/processor/ABSSQLInsert.h"
#include "engine/sql/processor/ABSSQLUpdate.h"
#include "engine/storage/internal/ABSTableLocksFile.h"

namespace {

using sql_test::Failure;
using sql_test::FailureOf;
using sql_test::SQLFixture;
using Strings = std::vector<std::string>;

class SQLDMLTest : public SQLFixture {
 protected:
  // T (ID, NAME, DATA BLOB) with rows 1..count named "n<ID>", an index on ID when asked.
  void CreateFilled(int32_t count, bool indexed) {
    // With indexed true, an unnamed index on ID is added, so the same tests run once with the
    // index and once without it.
    Exec(std::string("CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), DATA BLOB") + (indexed ? ", INDEX (ID))" : ")"));
    for (int32_t id = 1; id <= count; ++id) {
      const std::string text = std::to_string(id);
      // For id 2 this runs "INSERT INTO T VALUES (2, 'n2', 'blob 2')".
      Exec("INSERT INTO T VALUES (" + text + ", 'n" + text + "', 'blob " + text + "')");
    }
  }

  // The rows of a result dataset, fields joined by "|".
  static Strings ResultRows(TABSDataSet& result) {
    Strings rows;
    for (result.First(); !result.Eof(); result.Next()) {
      std::string row;
      for (int32_t i = 0; i < result.FieldCount(); ++i) {
        if (i > 0) row += "|";
        // A NULL field is rendered as "<null>", so it stays distinct from an empty string.
        row += result.Fields(i).IsNull() ? "<null>" : result.Fields(i).AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(SQLDMLTest, InsertValues) {
  Exec("CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), DATA BLOB, WHEN_ DATE, F FLOAT)");
  // Exec returns the number of rows the statement affected.
  EXPECT_EQ(Exec("INSERT INTO T VALUES (1, 'one', 'blob', NULL, 1.5)"), 1);
  // Values go to the listed columns by name, and the text '2' is converted for the INTEGER ID.
  EXPECT_EQ(Exec("INSERT INTO T (NAME, ID) VALUES ('two', '2')"), 1);
  // Fewer values than fields: the rest stay NULL.
  Exec("INSERT INTO T VALUES (3)");
  // The values are computed before storing: 4 * 2 = 8 and 5 / 2.0 = 2.5.
  Exec("INSERT INTO T (ID, F) VALUES (4 * 2, 5 / 2.0)");
  EXPECT_EQ(Rows("T"), (Strings{"1|one|blob|<null>|1.5", "2|two|<null>|<null>|<null>", "3|<null>|<null>|<null>|<null>",
                                "8|<null>|<null>|<null>|2.5"}));
}

TEST_F(SQLDMLTest, ValuesTakeTheFieldsTypes) {
  Exec("CREATE TABLE T (L LARGEINT, D DATE, DT DATETIME, B BOOLEAN, W WIDESTRING(10), M MEMO, C CURRENCY)");
  Exec(
      "INSERT INTO T VALUES (9000000000, CAST('2024-01-02' AS DATE), CAST('2024-01-02 03:04:05' AS DATETIME), TRUE,"
      " 'wide', 'memo text', 12.5)");
  auto table = Table("T");
  table->Open();
  // 9000000000 does not fit in 32 bits; a LARGEINT keeps it whole.
  EXPECT_EQ(table->FieldByName("L").AsLargeInt(), 9000000000);
  // The DATE and the DATETIME were given the same day, so their date parts match even though DT
  // also holds a time.
  EXPECT_EQ(table->FieldByName("D").Value().AsDate(), table->FieldByName("DT").Value().AsDate());
  EXPECT_TRUE(table->FieldByName("B").AsBoolean());
  EXPECT_EQ(table->FieldByName("W").AsString(), "wide");
  EXPECT_EQ(table->FieldByName("M").AsString(), "memo text");
  EXPECT_EQ(table->FieldByName("C").AsFloat(), 12.5);
  table->Close();
  // NULL clears whatever the field held.
  Exec("UPDATE T SET L = NULL, D = NULL, M = NULL");
  // The table is opened again to read the state after the UPDATE.
  table->Open();
  for (const char* name : {"L", "D", "M"}) EXPECT_TRUE(table->FieldByName(name).IsNull()) << name;
  // DT was not in the SET list, so it keeps its value.
  EXPECT_FALSE(table->FieldByName("DT").IsNull());
}

TEST_F(SQLDMLTest, InsertFailuresLeaveNoRow) {
  Exec("CREATE TABLE T (A INTEGER, B VARCHAR(5))");
  const Failure count = FailureOfSQL("INSERT INTO T (A, B) VALUES (1)");
  EXPECT_EQ(count.Code, 20259);
  // Column 22 is where VALUES starts: "INSERT INTO T (A, B) " is 21 characters long.
  EXPECT_EQ(count.Text,
            "Number of field names doesn't equal to the number of field values: 2 <> 1. Found at line 1, column 22");
  const Failure tooMany = FailureOfSQL("INSERT INTO T VALUES (1, 'a', 2)");
  // Too many positional values fail with the same code, although too few are accepted.
  EXPECT_EQ(tooMany.Code, 20259);
  const Failure unknown = FailureOfSQL("INSERT INTO T (A, C) VALUES (1, 2)");
  EXPECT_EQ(unknown.Code, 30197);
  EXPECT_EQ(unknown.Text, "Field 'C' not found");
  EXPECT_NE(FailureOfSQL("INSERT INTO T VALUES ('not a number', 'a')").Code, 0);
  EXPECT_NE(FailureOfSQL("INSERT INTO MISSING VALUES (1)").Code, 0);
  // None of the five failed inserts left a row.
  EXPECT_TRUE(Rows("T").empty());
}

TEST_F(SQLDMLTest, InsertFromAQuery) {
  CreateFilled(3, false);
  Exec("CREATE TABLE U (ID INTEGER, NAME VARCHAR(20), DATA BLOB)");
  EXPECT_EQ(Exec("INSERT INTO U SELECT ID, NAME, DATA FROM T WHERE ID > 1"), 2);
  // The SELECT may be wrapped in parentheses. ID 1 * 10 gives 10, and DATA, not listed, stays
  // NULL.
  EXPECT_EQ(Exec("INSERT INTO U (NAME, ID) (SELECT NAME, ID * 10 FROM T WHERE ID = 1)"), 1);
  EXPECT_EQ(Rows("U"), (Strings{"2|n2|blob 2", "3|n3|blob 3", "10|n1|<null>"}));
  // The rows read are a copy, so a table can take its own rows.
  EXPECT_EQ(Exec("INSERT INTO T SELECT * FROM T"), 3);
  EXPECT_EQ(Rows("T").size(), 6u);
  // A SELECT that finds nothing inserts zero rows without an error.
  EXPECT_EQ(Exec("INSERT INTO U SELECT * FROM T WHERE ID = 99"), 0);
  // A value may be a subquery.
  EXPECT_EQ(Exec("INSERT INTO U (ID, NAME) VALUES ((SELECT MAX(ID) FROM U) + 1, 'max')"), 1);
  // The largest ID in U was 10, so the subquery gives 11.
  EXPECT_EQ(Rows("U").back(), "11|max|<null>");
  // Removing the 'max' row brings U back to three rows for the check at the end.
  Exec("DELETE FROM U WHERE NAME = 'max'");

  const Failure count = FailureOfSQL("INSERT INTO U (ID) SELECT ID, NAME FROM T");
  EXPECT_EQ(count.Code, 20259);
  EXPECT_EQ(count.Text,
            "Number of field names doesn't equal to the number of field values: 1 <> 2. Found at line 1, column 20");
  // U still holds 2, 3 and 10: the failed insert added nothing.
  EXPECT_EQ(Rows("U").size(), 3u);
}

struct ParseCase {
  const char* Name;
  const char* SQL;
  int32_t Code;
  const char* Text;
};

// In UpdateForeignQualifier, X is neither the table's name nor an alias, so it is refused where a
// field name should be. DELETE alone gives an end-of-command error at column 1, where INSERT and
// UPDATE alone give "Blank SQL command".
const ParseCase kParseCases[] = {
    {"InsertAlone", "INSERT", 30204, "Blank SQL command"},
    {"InsertWithoutInto", "INSERT T VALUES (1)", 30206, "Token 'INTO' expected, but 'T' found at line 1, column 8"},
    {"InsertBadTableName", "INSERT INTO (A) VALUES (1)", 30207,
     "Table name expected, but '(' found at line 1, column 13"},
    {"InsertBadColumn", "INSERT INTO T (1) VALUES (1)", 2156,
     "Field name expected, but '1' found at line 1, column 16"},
    {"InsertColumnsWithoutComma", "INSERT INTO T (A B) VALUES (1)", 30212,
     "')' or ',' symbol expected, but 'B' found at line 1, column 18"},
    {"ValuesWithoutParenthesis", "INSERT INTO T VALUES 1", 30214,
     "'(' symbol expected, but '1' found at line 1, column 22"},
    {"ValuesWithoutComma", "INSERT INTO T VALUES (1 2)", 30212,
     "')' or ',' symbol expected, but '2' found at line 1, column 25"},
    {"InsertNoValues", "INSERT INTO T", 30209, "Unexpected end of SQL command found at line 1, column 13"},
    {"TextAfterValues", "INSERT INTO T VALUES (1) X", 20260,
     "End of SQL command expected, but 'X' found at line 1, column 26"},
    {"UpdateAlone", "UPDATE", 30216, "Blank SQL command"},
    {"UpdateWithoutSet", "UPDATE T B = 1", 30220, "Token 'SET' expected, but '=' found at line 1, column 12"},
    {"UpdateWithoutEquals", "UPDATE T SET A 1", 30221, "Token '=' expected, but '1' found at line 1, column 16"},
    {"UpdateWithoutComma", "UPDATE T SET A = 1 B = 2", 30222, "Token ',' expected, but 'B' found at line 1, column 20"},
    {"UpdateForeignQualifier", "UPDATE T SET X.A = 1", 30227,
     "Field name expected, but 'X' found at line 1, column 14"},
    {"UpdateNoValue", "UPDATE T SET A =", 30223, "Unexpected end of SQL command found at line 1, column 16"},
    {"DeleteAlone", "DELETE", 30224, "Unexpected end of SQL command found at line 1, column 1"},
    {"DeleteAfterWhere", "DELETE FROM T WHERE ID = 1 X", 20260,
     "End of SQL command expected, but 'X' found at line 1, column 28"},
};

class SQLDMLParseTest : public SQLFixture, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(SQLDMLParseTest, RaisesTheParseError) {
  // Every case runs against a T that has the columns the statements name.
  Exec("CREATE TABLE T (ID INTEGER, A INTEGER, B INTEGER)");
  const Failure failure = FailureOfSQL(GetParam().SQL);
  EXPECT_EQ(failure.Code, GetParam().Code);
  EXPECT_EQ(failure.Text, GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Statements, SQLDMLParseTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.Name; });

// The bool parameter is passed to CreateFilled as its indexed flag.
class SQLDMLIndexedTest : public SQLDMLTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SQLDMLIndexedTest, DeleteCountsTheRowsItFinds) {
  CreateFilled(6, GetParam());
  // Of IDs 1 to 6, only 5 and 6 are greater than 4.
  EXPECT_EQ(Exec("DELETE FROM T WHERE ID > 4"), 2);
  EXPECT_EQ(Exec("DELETE FROM T WHERE ID = 99"), 0);
  // NAME 'n1' matches ID 1 and the second term matches ID 3, which leaves 2 and 4.
  EXPECT_EQ(Exec("DELETE FROM T WHERE (NAME = 'n1') OR (ID = 3)"), 2);
  EXPECT_EQ(Rows("T"), (Strings{"2|n2|blob 2", "4|n4|blob 4"}));
  // The WHERE may qualify columns through the table's alias.
  EXPECT_EQ(Exec("DELETE FROM T AS X WHERE X.ID = 4"), 1);
  EXPECT_EQ(Exec("DELETE FROM T"), 1);
  EXPECT_TRUE(Rows("T").empty());
  // Deleting from an empty table affects zero rows and is no error.
  EXPECT_EQ(Exec("DELETE FROM T"), 0);
}

TEST_P(SQLDMLIndexedTest, DeleteThenSelectReturnsTheRestAndTheTotal) {
  CreateFilled(4, GetParam());
  // Two statements in one text: the dataset returned is the SELECT's.
  FProcessor->SetSQL("DELETE FROM T WHERE ID <= 2; SELECT ID, NAME FROM T");
  TABSDataSet* result = FProcessor->ExecuteSQL();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(ResultRows(*result), (Strings{"3|n3", "4|n4"}));
  // RowsAffected still reports the DELETE's 2 rows after the SELECT has run.
  EXPECT_EQ(FProcessor->RowsAffected(), 2);
}

TEST_P(SQLDMLIndexedTest, UpdateChangesEveryMatchingRowOnce) {
  CreateFilled(5, GetParam());
  // Raising the key the WHERE reads moves each row ahead of the scan.
  EXPECT_EQ(Exec("UPDATE T SET ID = ID + 10 WHERE ID > 2"), 3);
  EXPECT_EQ(Exec("UPDATE T SET NAME = 'x' WHERE ID = 99"), 0);
  // IDs 3, 4 and 5 became 13, 14 and 15, each still greater than 2, yet each was changed only
  // once.
  EXPECT_EQ(Rows("T"), (Strings{"1|n1|blob 1", "2|n2|blob 2", "13|n3|blob 3", "14|n4|blob 4", "15|n5|blob 5"}));
}

INSTANTIATE_TEST_SUITE_P(Index, SQLDMLIndexedTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  // Names the two runs of each test Indexed and Plain.
  return std::string(info.param ? "Indexed" : "Plain");
});

TEST_F(SQLDMLTest, DeleteWithParametersComparesExactly) {
  Exec("CREATE TABLE DOZO (DOZO_SENDER_EMAIL VARCHAR(50), DOZO_RECIPIENT_EMAIL VARCHAR(50), DOZO_LASTHIT DATETIME)");
  // Rows 1 and 4 are the same pair. Row 2 differs only in the sender's case, row 3 in the
  // recipient.
  for (const char* pair : {"'a@x', 'b@x'", "'A@x', 'b@x'", "'a@x', 'c@x'", "'a@x', 'b@x'"})
    Exec(std::string("INSERT INTO DOZO (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL) VALUES (") + pair + ")");
  // Each parameter is bound by name to the :Sender and :Recipient markers in the statement.
  TABSSQLParam& sender = FProcessor->Params().AddParam();
  sender.SetName("Sender");
  sender.SetAsString("a@x");
  TABSSQLParam& recipient = FProcessor->Params().AddParam();
  recipient.SetName("Recipient");
  recipient.SetAsString("b@x");
  // Only the two exact duplicates are deleted, so the comparison does not ignore case.
  EXPECT_EQ(Exec("DELETE FROM DOZO WHERE (DOZO_SENDER_EMAIL = :Sender) AND (DOZO_RECIPIENT_EMAIL = :Recipient)"), 2);
  EXPECT_EQ(Rows("DOZO"), (Strings{"A@x|b@x|<null>", "a@x|c@x|<null>"}));
}

TEST_F(SQLDMLTest, UpdateSetItems) {
  CreateFilled(3, false);
  // Items run in order on the edited record: B sees the new ID.
  Exec("CREATE TABLE U (ID INTEGER, A INTEGER, B INTEGER); INSERT INTO U VALUES (1, 5, 0)");
  // ID = 5 * 2 = 10. X.B = ID + 1 then reads the new ID and gives 11. U.A uses the table's own
  // name even though the alias X was given.
  EXPECT_EQ(Exec("UPDATE U AS X SET ID = A * 2, X.B = ID + 1, U.A = NULL"), 1);
  EXPECT_EQ(Rows("U"), (Strings{"10|<null>|11"}));
  // || joins NAME and '!', and the result is stored in the BLOB column.
  EXPECT_EQ(Exec("UPDATE T SET DATA = NAME || '!' WHERE ID <> 2"), 2);
  EXPECT_EQ(Rows("T"), (Strings{"1|n1|n1!", "2|n2|blob 2", "3|n3|n3!"}));
  const Failure unknown = FailureOfSQL("UPDATE T SET NOPE = 1");
  EXPECT_EQ(unknown.Code, 30197);
  // A failing row undoes the rows changed before it.
  EXPECT_NE(FailureOfSQL("UPDATE T SET ID = 1 / (ID - 3)").Code, 0);
  // Only ID 3 gives a zero divisor; IDs 1 and 2 have valid values, yet every row reads as before.
  EXPECT_EQ(Rows("T"), (Strings{"1|n1|n1!", "2|n2|blob 2", "3|n3|n3!"}));
}

TEST_F(SQLDMLTest, ChangesInMemory) {
  Exec("CREATE TABLE MEMORY M (ID INTEGER, NAME VARCHAR(10))");
  // Three statements in one Exec: the count returned is their total, 1 + 1 + 1.
  EXPECT_EQ(Exec("INSERT INTO MEMORY M VALUES (1, 'a'); INSERT INTO MEMORY M VALUES (2, 'b');"
                 "INSERT INTO MEMORY M VALUES (3, 'c')"),
            3);
  EXPECT_EQ(Exec("UPDATE MEMORY M SET NAME = 'x' WHERE ID >= 2"), 2);
  EXPECT_EQ(Exec("DELETE FROM MEMORY M WHERE ID = 3"), 1);
  EXPECT_EQ(Rows("M", "MEMORY"), (Strings{"1|a", "2|x"}));
  EXPECT_FALSE(FDatabase->TableExists("M"));
  // Deleting every row of a MEMORY table returns the two left.
  EXPECT_EQ(Exec("DELETE FROM MEMORY M"), 2);
  EXPECT_TRUE(Rows("M", "MEMORY").empty());
  Exec("DROP TABLE MEMORY M");
}

// Opens T a second time through another session, so a lock taken there belongs to someone other
// than FProcessor.
class SQLDMLLockTest : public SQLDMLTest {
 protected:
  void SetUp() override {
    SQLDMLTest::SetUp();
    CreateFilled(3, false);
    // Three tries, 1 ms apart, make a blocked statement give up quickly.
    FProcessor->LockTimings.ChangeTries = 3;
    FProcessor->LockTimings.ChangePauseMs = 1;
    FProcessor->LockTimings.ReadTries = 3;
    FProcessor->LockTimings.ReadPauseMs = 1;
    FOtherSession = std::make_unique<TABSSession>(nullptr, "Other");
    FOtherSession->SetSessionName("SQLDMLLockOther");
    FOther = OpenDatabase(FOtherSession.get(), "OtherDB", false);
    FOtherTable = std::make_unique<TABSTable>();
    FOtherTable->SetSessionName("SQLDMLLockOther");
    FOtherTable->SetDatabaseName("OtherDB");
    FOtherTable->SetTableName("T");
    FOtherTable->Open();
  }

  // Releases the table, then the database, then the session, the reverse of their creation, before
  // the base fixture tears down.
  void TearDown() override {
    FOtherTable.reset();
    FOther.reset();
    FOtherSession.reset();
    SQLDMLTest::TearDown();
  }

  std::unique_ptr<TABSSession> FOtherSession;
  std::unique_ptr<TABSDatabase> FOther;
  std::unique_ptr<TABSTable> FOtherTable;
};

// The other session edits the table inside a transaction: its lock lets reads through
// but not a commit.
TEST_F(SQLDMLLockTest, ChangesWaitForAnotherSessionsTransaction) {
  // ASSERT ends the test if the other session cannot take the lock.
  ASSERT_TRUE(FOtherTable->Cursor()->LockTable(kABSTableLockTransactionEdit, 0, 1));
  // DELETE and UPDATE give up with 20223; the INSERT of a SELECT gives up with 20224.
  for (auto [sql, code] : {std::pair{"DELETE FROM T WHERE ID = 1", 20223},
                           {"UPDATE T SET NAME = 'x'", 20223},
                           {"INSERT INTO T SELECT * FROM T", 20224}}) {
    SCOPED_TRACE(sql);
    const Failure failure = FailureOfSQL(sql);
    EXPECT_EQ(failure.Code, code);
    EXPECT_EQ(failure.Text, "Table is locked");
  }
  FOtherTable->Cursor()->UnlockTable(kABSTableLockTransactionEdit);
  // After the unlock, none of the refused statements has changed a row.
  EXPECT_EQ(Rows("T"), (Strings{"1|n1|blob 1", "2|n2|blob 2", "3|n3|blob 3"}));
  // Exec sums both statements: one row deleted and one updated make 2.
  EXPECT_EQ(Exec("DELETE FROM T WHERE ID = 1; UPDATE T SET NAME = 'x' WHERE ID = 2"), 2);
  EXPECT_EQ(Rows("T"), (Strings{"2|x|blob 2", "3|n3|blob 3"}));
}

}  // namespace
