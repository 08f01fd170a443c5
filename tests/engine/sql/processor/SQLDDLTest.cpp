// The table and index statements on a database file: CREATE TABLE with its column
// options and constraints (and the index names it gives), IF [NOT] EXISTS, DROP,
// TRUNCATE, ALTER (ADD, DROP, MODIFY, the renames) keeping rows and BLOBs, CREATE and
// DROP INDEX, tables in memory and in another database file, and the parse errors.
#include <gtest/gtest.h>

#include "SQLTestSupport.h"
#include "engine/sql/processor/ABSDDLTableManipulation.h"
#include "engine/storage/table/ABSConstraintDef.h"

namespace {

using sql_test::Failure;
using sql_test::FailureOf;
using sql_test::SQLFixture;
using Strings = std::vector<std::string>;

// Adds one shared starting table to SQLFixture, whose helpers (Exec, Rows, FieldNames, IndexNames,
// Table, FailureOfSQL) every test here calls.
class SQLDDLTest : public SQLFixture {
 protected:
  // T with three rows, a BLOB in each.
  void CreateFilled() {
    Exec("CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), DATA BLOB)");
    // Row 3 gets a NULL NAME, so later checks can see "<null>" carried through ALTER, renames and
    // index order.
    Exec(
        "INSERT INTO T VALUES (1, 'one', 'blob one'); INSERT INTO T VALUES (2, 'two', 'blob two');"
        "INSERT INTO T VALUES (3, NULL, 'blob three')");
  }
};

TEST_F(SQLDDLTest, CreateTableNamesItsConstraintIndexes) {
  Exec(
      "CREATE TABLE T (ID AUTOINC, NAME VARCHAR(50) NOT NULL, LASTNAME VARCHAR(20), FIRSTNAME VARCHAR(20),"
      " CODE CHAR(4) UNIQUE, PRIMARY KEY (ID), INDEX (LASTNAME, FIRSTNAME DESC NOCASE),"
      " UNIQUE INDEX BY_NAME (NAME))");
  EXPECT_EQ(FieldNames("T"), (Strings{"ID", "NAME", "LASTNAME", "FIRSTNAME", "CODE"}));
  // The expected list fixes both the generated names and their order. The column-level UNIQUE on
  // CODE comes first as C_Unique$CODE, then the table-level items in statement order. The unnamed
  // INDEX is named i$ plus its columns joined by $, and BY_NAME keeps the name it was given.
  EXPECT_EQ(IndexNames("T"), (Strings{"C_Unique$CODE", "C_PK$ID", "i$LASTNAME$FIRSTNAME", "BY_NAME"}));
  auto table = Table("T");
  table->Open();
  const TABSIndexDef& primary = *table->IndexDefs.Find("C_PK$ID");
  EXPECT_EQ(primary.Primary, 1);
  EXPECT_EQ(primary.Unique, 1);
  const TABSIndexDef& plain = *table->IndexDefs.Find("i$LASTNAME$FIRSTNAME");
  EXPECT_EQ(plain.Unique, 0);
  ASSERT_EQ(plain.Columns.size(), 2u);
  // Only FIRSTNAME, written with DESC NOCASE, carries both flags; LASTNAME keeps the defaults.
  EXPECT_EQ(plain.Columns[1].Descending, 1);
  EXPECT_EQ(plain.Columns[1].CaseInsensitive, 1);
  EXPECT_EQ(plain.Columns[0].Descending, 0);
  // A bare AUTOINC gives aftAutoInc; with a type in parentheses it gives a typed variant, as the
  // next test shows for LARGEINT.
  EXPECT_EQ(table->FieldDefs.Find("ID")->AdvancedType(), aftAutoInc);
  EXPECT_EQ(table->FieldDefs.Find("NAME")->Size(), 50);
  table->Close();

  // The constraints hold: NOT NULL, the primary key, the unique indexes.
  Exec("INSERT INTO T (NAME, CODE) VALUES ('a', 'X1')");
  // Each of these three inserts breaks one rule: no NAME under NOT NULL, CODE 'X1' again under its
  // UNIQUE, NAME 'a' again under BY_NAME.
  EXPECT_NE(FailureOfSQL("INSERT INTO T (CODE) VALUES ('X2')").Code, 0);
  EXPECT_NE(FailureOfSQL("INSERT INTO T (NAME, CODE) VALUES ('b', 'X1')").Code, 0);
  EXPECT_NE(FailureOfSQL("INSERT INTO T (NAME, CODE) VALUES ('a', 'X3')").Code, 0);
  // Only the first insert stored a row, and its ID 1 came from the autoinc column.
  EXPECT_EQ(Rows("T"), (Strings{"1|a|<null>|<null>|X1"}));
}

TEST_F(SQLDDLTest, ColumnOptionsReachTheFieldDefinitions) {
  Exec(
      "CREATE TABLE T (ID AUTOINC(LARGEINT, INCREMENT 5, INITIALVALUE 100), QTY INTEGER DEFAULT 3 MINVALUE 1"
      " MAXVALUE 10, G GUID, PIC BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 9,"
      " PRICE FLOAT(10, 2))");
  auto table = Table("T");
  table->Open();
  const TABSFieldDef& id = *table->FieldDefs.Find("ID");
  EXPECT_EQ(id.AdvancedType(), aftAutoIncLargeInt);
  EXPECT_EQ(id.AutoincIncrement, 5);
  EXPECT_EQ(id.AutoincInitialValue, 100);
  const TABSFieldDef& pic = *table->FieldDefs.Find("PIC");
  EXPECT_EQ(pic.BlobBlockSize, 4096);
  // The test expects ZLIB to be stored as algorithm number 1 and the mode to be kept as given.
  EXPECT_EQ(pic.BlobCompressionAlgorithm, 1);
  EXPECT_EQ(pic.BlobCompressionMode, 9);
  // A GUID holds its text in braces.
  EXPECT_EQ(table->FieldDefs.Find("G")->Size(), 38);
  // FLOAT with a precision and scale still gives the plain aftFloat type.
  EXPECT_EQ(table->FieldDefs.Find("PRICE")->AdvancedType(), aftFloat);
  table->Close();

  Exec(
      "INSERT INTO T (PIC) VALUES ('picture'); INSERT INTO T (QTY, G) VALUES (10, "
      "'{12345678-1234-1234-1234-123456789012}')");
  // With INITIALVALUE 100 and INCREMENT 5, the first row gets 100 + 5 = 105 and the second 110.
  // Row 1 omits QTY and takes DEFAULT 3. Row 2 stores QTY 10, equal to MAXVALUE, so that bound is
  // inclusive.
  EXPECT_EQ(Rows("T"),
            (Strings{"105|3|<null>|picture|<null>", "110|10|{12345678-1234-1234-1234-123456789012}|<null>|<null>"}));
  // The range check.
  EXPECT_NE(FailureOfSQL("INSERT INTO T (QTY) VALUES (11)").Code, 0);
  // 0 is below MINVALUE 1, as 11 above was beyond MAXVALUE 10.
  EXPECT_NE(FailureOfSQL("INSERT INTO T (QTY) VALUES (0)").Code, 0);
}

TEST_F(SQLDDLTest, CreateExistingTable) {
  Exec("CREATE TABLE T (A INTEGER)");
  Exec("INSERT INTO T VALUES (1)");
  const Failure failure = FailureOfSQL("CREATE TABLE T (B INTEGER)");
  EXPECT_EQ(failure.Code, 30247);
  EXPECT_EQ(failure.Text, "Cannot create table. Table 'T' already exists");
  // IF NOT EXISTS makes the statement a no-op here: the old table, its column A and its row all
  // stay.
  Exec("CREATE TABLE IF NOT EXISTS T (B INTEGER)");
  EXPECT_EQ(FieldNames("T"), (Strings{"A"}));
  EXPECT_EQ(Rows("T"), (Strings{"1"}));
}

TEST_F(SQLDDLTest, FailedCreateLeavesNoTable) {
  // The three statements fail at different stages: a duplicate column, a size too large to read, a
  // PRIMARY KEY on a missing column. All are reported under one code, and none may leave a
  // half-made table behind.
  for (const char* sql : {"CREATE TABLE T (A INTEGER, A VARCHAR(5))", "CREATE TABLE T (A CHAR(99999999999999999999))",
                          "CREATE TABLE T (A INTEGER, PRIMARY KEY (B))"}) {
    SCOPED_TRACE(sql);
    const Failure failure = FailureOfSQL(sql);
    EXPECT_EQ(failure.Code, 30248);
    // rfind from position 0 returns 0 only when the text starts with the prefix, so this is a
    // starts-with check.
    EXPECT_EQ(failure.Text.rfind("Error creating table: '", 0), 0u) << failure.Text;
    EXPECT_FALSE(FDatabase->TableExists("T"));
  }
}

TEST_F(SQLDDLTest, DropAndTruncate) {
  // A missing table is no error, with or without IF EXISTS.
  Exec("DROP TABLE MISSING; DROP TABLE IF EXISTS MISSING; TRUNCATE TABLE MISSING");
  CreateFilled();
  // TRUNCATE is accepted without the TABLE keyword too.
  Exec("TRUNCATE T");
  EXPECT_TRUE(Rows("T").empty());
  // The emptied table still takes rows, BLOB included.
  Exec("INSERT INTO T VALUES (4, 'four', 'blob four')");
  EXPECT_EQ(Rows("T"), (Strings{"4|four|blob four"}));
  Exec("DROP TABLE T");
  EXPECT_FALSE(FDatabase->TableExists("T"));
}

TEST_F(SQLDDLTest, AlterKeepsRowsAndBlobs) {
  CreateFilled();
  // NAME already exists, so IF NOT EXISTS skips it and only EXTRA is added; NAME keeps its
  // VARCHAR(20).
  Exec("ALTER TABLE T ADD (EXTRA INTEGER DEFAULT 5, NAME IF NOT EXISTS VARCHAR(99))");
  EXPECT_EQ(FieldNames("T"), (Strings{"ID", "NAME", "DATA", "EXTRA"}));
  // Rows that were there take the new column's default.
  EXPECT_EQ(Rows("T"), (Strings{"1|one|blob one|5", "2|two|blob two|5", "3|<null>|blob three|5"}));
  Exec("INSERT INTO T (ID) VALUES (4)");
  EXPECT_EQ(Rows("T").back(), "4|<null>|<null>|5");

  // Without IF NOT EXISTS the same clash fails, and the native error number appears inside the
  // message.
  const Failure exists = FailureOfSQL("ALTER TABLE T ADD (NAME INTEGER)");
  EXPECT_EQ(exists.Code, 30265);
  EXPECT_EQ(exists.Text, "Error altering table: 'Field by name 'NAME' already exists - Native error: 30351'");

  // Narrowing NAME to VARCHAR(2) cuts the stored text, so 'one' becomes 'on'.
  Exec("ALTER TABLE T MODIFY (ID LARGEINT, NAME VARCHAR(2))");
  EXPECT_EQ(Rows("T").front(), "1|on|blob one|5");
  // DROP takes a comma list of columns without parentheses.
  Exec("ALTER TABLE T DROP EXTRA, DATA");
  EXPECT_EQ(FieldNames("T"), (Strings{"ID", "NAME"}));
  // Three rename forms run in a chain: the column NAME becomes TITLE, then the table goes T to U
  // to V.
  Exec("ALTER TABLE T RENAME COLUMN NAME TO TITLE");
  Exec("ALTER TABLE T RENAME TO U");
  Exec("RENAME TABLE U TO V");
  EXPECT_FALSE(FDatabase->TableExists("T"));
  EXPECT_EQ(FieldNames("V"), (Strings{"ID", "TITLE"}));
  // The rows survive the drops and renames, and the cut texts stay cut.
  EXPECT_EQ(Rows("V"), (Strings{"1|on", "2|tw", "3|<null>", "4|<null>"}));

  // A MODIFY naming a missing column fails and leaves the columns unchanged.
  const Failure missing = FailureOfSQL("ALTER TABLE V MODIFY (NOPE INTEGER)");
  EXPECT_EQ(missing.Text, "Error altering table: 'Field 'NOPE' not found - Native error: 30259'");
  EXPECT_EQ(FieldNames("V"), (Strings{"ID", "TITLE"}));
}

TEST_F(SQLDDLTest, DroppingAColumnDropsItsIndexes) {
  Exec("CREATE TABLE T (ID INTEGER, NAME VARCHAR(10) NOT NULL, PRIMARY KEY (ID), INDEX BY_NAME (NAME))");
  Exec("INSERT INTO T VALUES (1, 'a')");
  Exec("ALTER TABLE T DROP NAME");
  // Dropping NAME removes BY_NAME with it, leaving only the primary key index.
  EXPECT_EQ(IndexNames("T"), (Strings{"C_PK$ID"}));
  Exec("ALTER TABLE T ADD (NAME VARCHAR(10))");
  // The NOT NULL constraint went with the old column.
  Exec("INSERT INTO T (ID) VALUES (2)");
  EXPECT_EQ(Rows("T"), (Strings{"1|<null>", "2|<null>"}));
}

TEST_F(SQLDDLTest, CreateAndDropIndex) {
  CreateFilled();
  // A UNIQUE index over a descending, case-insensitive NAME followed by an ascending ID.
  Exec("CREATE UNIQUE INDEX BY_NAME ON T (NAME DESC NOCASE, ID)");
  auto table = Table("T");
  table->Open();
  const TABSIndexDef* index = table->IndexDefs.Find("BY_NAME");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Unique, 1);
  ASSERT_EQ(index->Columns.size(), 2u);
  EXPECT_EQ(index->Columns[0].Descending, 1);
  EXPECT_EQ(index->Columns[0].CaseInsensitive, 1);
  EXPECT_EQ(index->Columns[1].Descending, 0);
  table->SetIndexName("BY_NAME");
  std::vector<int32_t> ids;
  for (table->First(); !table->Eof(); table->Next()) ids.push_back(table->FieldByName("ID").AsInteger());
  // Read through BY_NAME: 'two' sorts before 'one' in descending order, and row 3, with its NULL
  // NAME, comes last.
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 1, 3}));
  table->Close();
  // ('ONE', 1) duplicates the stored ('one', 1) once NOCASE ignores case, so the unique index
  // refuses it.
  EXPECT_NE(FailureOfSQL("INSERT INTO T VALUES (1, 'ONE', NULL)").Code, 0);

  Exec("DROP INDEX T.BY_NAME");
  EXPECT_TRUE(IndexNames("T").empty());
  // With the index gone, the same row is accepted.
  Exec("INSERT INTO T VALUES (1, 'ONE', NULL)");
  // Unlike DROP TABLE on a missing table, dropping a missing index is an error.
  EXPECT_NE(FailureOfSQL("DROP INDEX T.BY_NAME").Code, 0);
}

TEST_F(SQLDDLTest, TablesInMemoryAndInAnotherFile) {
  Exec("CREATE TABLE MEMORY M (A INTEGER); INSERT INTO MEMORY M VALUES (1)");
  EXPECT_EQ(Rows("M", "MEMORY"), (Strings{"1"}));
  // A MEMORY table is kept apart from the database file's tables.
  EXPECT_FALSE(FDatabase->TableExists("M"));
  Exec("DROP TABLE MEMORY M");
  auto memoryTable = Table("M", "MEMORY");
  EXPECT_FALSE(memoryTable->Exists());

  const std::string other = FDir.File("other.abs");
  {
    TABSDatabase creator;
    creator.SetDatabaseName("OtherCreator");
    creator.SetDatabaseFileName(other);
    creator.CreateDatabase();
  }
  // A quoted file path before the dot puts the table in that file, not in FDatabase.
  Exec("CREATE TABLE '" + other + "'.X (A INTEGER)");
  EXPECT_FALSE(FDatabase->TableExists("X"));
  TABSDatabase reader;
  reader.SetDatabaseName("OtherReader");
  reader.SetDatabaseFileName(other);
  EXPECT_TRUE(reader.TableExists("X"));
  reader.Close();
  Exec("DROP TABLE '" + other + "'.X");
  // The same reader is asked again after the DROP runs through the processor.
  EXPECT_FALSE(reader.TableExists("X"));
}

// Name becomes the test's name through the lambda in INSTANTIATE_TEST_SUITE_P, so it must be
// unique and a valid identifier. Text is compared exactly, position included.
struct ParseCase {
  const char* Name;
  const char* SQL;
  int32_t Code;
  const char* Text;
};

// Columns are 1-based and point at the offending token. In "CREATE TABLE T (A VARCHAR)" the ')'
// stands at column 26. CREATE TABLE and TRUNCATE alone share the message "Blank SQL command" but
// differ in code.
const ParseCase kParseCases[] = {
    {"CreateTableAlone", "CREATE TABLE", 30249, "Blank SQL command"},
    {"NoElementList", "CREATE TABLE T", 30237, "Unexpected end of SQL command found at line 1, column 14"},
    {"SizeMissing", "CREATE TABLE T (A VARCHAR)", 30233, "'(' symbol expected, but ')' found at line 1, column 26"},
    {"SizeNotANumber", "CREATE TABLE T (A CHAR(x))", 30235,
     "Decimal constant expected, but 'x' found at line 1, column 24"},
    {"UnknownType", "CREATE TABLE T (A FOO)", 30232, "Unknown field type 'FOO' at line 1, column 19"},
    {"NotWithoutNull", "CREATE TABLE T (A INTEGER NOT 5)", 2011,
     "'NULL' expected (for NOT NULL), but '5' found at line 1, column 31"},
    {"DefaultTwice", "CREATE TABLE T (A INTEGER DEFAULT 1 DEFAULT 2)", 30299,
     "default value for column 'A' declared twice"},
    {"BadOption", "CREATE TABLE T (A INTEGER FOO)", 30229,
     "')' or ',' symbol expected, but 'FOO' found at line 1, column 27"},
    {"AutoIncOfFloat", "CREATE TABLE T (A AUTOINC(FLOAT))", 30295,
     "Unsupported Autoinc DataType (FLOAT) found at line 1, column 27"},
    {"UniqueWithoutIndex", "CREATE TABLE T (A INTEGER, UNIQUE (A))", 30267,
     "'INDEX' keyword expected, but '(' found at line 1, column 35"},
    {"TextAfterTheEnd", "CREATE TABLE T (A INTEGER) X", 30246, "Unexpected token 'X' found at line 1, column 28"},
    {"BadTableName", "DROP TABLE ,", 30230, "Table name expected, but ',' found at line 1, column 12"},
    {"AlterWhat", "ALTER TABLE T FOO", 30252,
     "ADD, DROP or MODIFY keyword expected, but 'FOO' found at line 1, column 15"},
    {"RenameColumnWithoutTo", "ALTER TABLE T RENAME COLUMN A B", 30352,
     "Token 'TO' expected, but 'B' found at line 1, column 31"},
    {"RenameWithoutTo", "RENAME TABLE A B", 30355, "Token 'TO' expected, but 'B' found at line 1, column 16"},
    {"CreateIndexWithoutOn", "CREATE INDEX I T (A)", 30270,
     "'ON' keyword expected, but 'T' found at line 1, column 16"},
    {"CreateIndexWithoutColumns", "CREATE INDEX I ON T A", 30273,
     "'(' symbol expected, but 'A' found at line 1, column 21"},
    {"DropIndexWithoutDot", "DROP INDEX T I", 30280, "Token '.' expected, but 'I' found at line 1, column 14"},
    {"TruncateAlone", "TRUNCATE", 30490, "Blank SQL command"},
};

// Each case gets a fresh fixture, and no table is created first.
class SQLDDLParseTest : public SQLFixture, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(SQLDDLParseTest, RaisesTheParseError) {
  const Failure failure = FailureOfSQL(GetParam().SQL);
  EXPECT_EQ(failure.Code, GetParam().Code);
  EXPECT_EQ(failure.Text, GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Statements, SQLDDLParseTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.Name; });

}  // namespace
