// SELECT blocks run through the SQL processor against a database file: every clause's
// parse errors with their exact texts and positions, and the results of the clauses and
// their interplay (DISTINCT before TOP, TOP with a first row, ORDER BY by name and number,
// comma joins taken as joins on the WHERE equalities, explicit joins, pseudonyms in WHERE
// and HAVING, grouping, derived tables, SELECT ... INTO, live results).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SelectTestSupport.h"
#include "engine/sql/algebra/ABSAO.h"
#include "engine/sql/lexer/ABSLexer.h"
#include "engine/sql/processor/ABSSQLSelect.h"

namespace {

using select_test::Failure;
using select_test::SelectFixture;

// ---------------------------------------------------------------------------------------
// Parse errors

struct ParseErrorCase {
  // Suffix of the generated test name; must be unique and a valid identifier.
  const char* Name;
  const char* Sql;
  const char* Message;
  int32_t Code;
};

const ParseErrorCase kParseErrors[] = {
    {"TextAfterStatement", "SELECT * FROM T WHERE a = 1 b",
     "End of SQL command expected, but 'b' found at line 1, column 29", 20260},
    {"MisspelledSelect", "SELEC * FROM T", "SQL token expected, but 'SELEC' found at line 1, column 1", 30154},
    {"EmptySelectList", "SELECT FROM T", "Field list expected, but 'FROM' found at line 1, column 8", 30164},
    {"MissingItemAfterComma", "SELECT a, FROM T", "Field name expected, but 'FROM' found at line 1, column 11", 30163},
    {"ItemThatIsNoExpression", "SELECT a, , FROM T", "Expression expected, but ',' found at line 1, column 11", 30160},
    {"BadPseudonym", "SELECT a AS FROM T", "Field pseudonym expected, but 'FROM' found at line 1, column 13", 30162},
    {"OperatorAsPseudonym", "SELECT a AS = FROM T", "Field pseudonym expected, but '=' found at line 1, column 13",
     30162},
    {"MissingFrom", "SELECT * T", "Token 'FROM' expected, but 'T' found at line 1, column 10", 30184},
    {"EndAfterList", "SELECT *", "Unexpected end of SQL command found at line 1, column 8", 30161},
    {"EndAfterFrom", "SELECT * FROM", "Unexpected end of SQL command found at line 1, column 10", 30161},
    {"EndAfterComma", "SELECT * FROM T,", "Unexpected end of SQL command found at line 1, column 16", 30161},
    {"TopWithoutCount", "SELECT TOP x * FROM T", "Integer expected, but 'x' found at line 1, column 12", 30158},
    {"TopWithBadFirstRow", "SELECT TOP 5, x * FROM T", "Integer expected, but 'x' found at line 1, column 15", 30159},
    {"IntoWithoutName", "SELECT * INTO 5 FROM T", "Table name expected, but '5' found at line 1, column 15", 30165},
    {"IntoDatabaseWithoutTable", "SELECT * INTO db., FROM T", "Table name expected, but ',' found at line 1, column 18",
     30166},
    {"FromWithoutTable", "SELECT * FROM 5", "Table name expected, but '5' found at line 1, column 15", 30180},
    {"ParenthesisWithoutReference", "SELECT * FROM (5)", "Field name expected, but '5' found at line 1, column 16",
     30179},
    {"AliasAfterAs", "SELECT * FROM T AS 5", "Field pseudonym expected, but '5' found at line 1, column 20", 30177},
    {"UnquotedPassword", "SELECT * FROM T PASSWORD x",
     "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 26", 30178},
    {"JoinWordWithoutJoin", "SELECT * FROM T LEFT U", "Token 'JOIN' expected, but 'U' found at line 1, column 22",
     30175},
    {"CrossWithoutJoin", "SELECT * FROM T CROSS U", "Token 'JOIN' expected, but 'U' found at line 1, column 23", 30175},
    {"UsingWithoutParenthesis", "SELECT * FROM T JOIN U USING a",
     "Token '(' expected, but 'a' found at line 1, column 30", 30167},
    {"WhereWithoutCondition", "SELECT * FROM T WHERE", "Unexpected end of SQL command found at line 1, column 17",
     30118},
    {"GroupWithoutBy", "SELECT * FROM T GROUP a", "Token 'BY' expected, but 'a' found at line 1, column 23", 30185},
    {"GroupByExpression", "SELECT a FROM T GROUP BY a + 1",
     "Field name expected, but expression 'a...' found at line 1, column 26", 10409},
    {"OrderWithoutBy", "SELECT * FROM T ORDER a", "Token 'BY' expected, but 'a' found at line 1, column 23", 30188},
    {"OrderByOperator", "SELECT * FROM T ORDER BY +", "Sort specification expected, but '+' found at line 1, column 26",
     30190},
    {"OrderBySecondOperator", "SELECT * FROM T ORDER BY a, +",
     "Sort specification expected, but '+' found at line 1, column 29", 30191},
    {"OrderByTableWithoutColumn", "SELECT * FROM T ORDER BY T.,",
     "Field name expected, but ',' found at line 1, column 28", 30187},
    {"OrderByNumberZero", "SELECT * FROM T ORDER BY 0", "Invalid field number in ORDER BY clause: 0", 20243},
    {"SecondLineColumn", "SELECT *\n  FROM T\n WHERE a = 1 (x)",
     "End of SQL command expected, but '(' found at line 3, column 14", 20260},
};

class SQLSelectParseErrorTest : public SelectFixture, public ::testing::WithParamInterface<ParseErrorCase> {};

// T and U both exist with column a, so the failure comes from parsing and not from a missing
// table.
TEST_P(SQLSelectParseErrorTest, NamesTheOffendingToken) {
  MakeTable("T", {{"a", aftInteger}}, {});
  MakeTable("U", {{"a", aftInteger}}, {});
  const Failure failure = FailureOf(GetParam().Sql);
  EXPECT_EQ(failure.Message, GetParam().Message);
  EXPECT_EQ(failure.Code, GetParam().Code);
}

INSTANTIATE_TEST_SUITE_P(Clauses, SQLSelectParseErrorTest, ::testing::ValuesIn(kParseErrors),
                         [](const ::testing::TestParamInfo<ParseErrorCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------------------
// Results

class SQLSelectTest : public SelectFixture {
 protected:
  void SetUp() override {
    SelectFixture::SetUp();
    // Row 4's NAME is NULL; GRP 'a' holds IDs 1, 3 and 5, GRP 'b' holds 2 and 4. The expected
    // results below follow from these rows.
    MakeTable(
        "T", {{"ID", aftInteger}, {"NAME", aftString, 20}, {"GRP", aftString, 5}},
        {{"1", "one", "a"}, {"2", "two", "b"}, {"3", "three", "a"}, {"4", std::nullopt, "b"}, {"5", "five", "a"}});
  }
};

TEST_F(SQLSelectTest, ReadsColumnsAndRowsOfOneTable) {
  // Columns gives the result's field names joined by "|"; Query gives rows joined by ";", fields
  // by "|", NULL as "NULL".
  EXPECT_EQ(Columns("SELECT * FROM T"), "ID|NAME|GRP");
  EXPECT_EQ(Query("SELECT * FROM T WHERE ID < 3"), "1|one|a;2|two|b");
  EXPECT_EQ(Query("SELECT NAME, ID FROM T WHERE ID = 4"), "NULL|4");
  // A table alias works without AS, and x.* expands to that table's columns.
  EXPECT_EQ(Query("SELECT t.ID FROM T t WHERE t.NAME = 'five'"), "5");
  EXPECT_EQ(Query("SELECT x.* FROM T AS x WHERE ID = 2"), "2|two|b");
  // A trailing ";" changes nothing.
  EXPECT_EQ(Query("SELECT ID FROM T WHERE ID > 4;"), "5");
}

TEST_F(SQLSelectTest, EveryStatementOfATextRunsAndTheLastOneAnswers) {
  // The first statement's subquery runs after the lexer has moved on to the second.
  EXPECT_EQ(Query("SELECT ID INTO C1 FROM T WHERE ID IN (SELECT ID FROM T WHERE GRP = 'b'); SELECT * FROM C1"), "2;4");
}

TEST_F(SQLSelectTest, OrdersByNameNumberAndDirection) {
  // NULL sorts before every value: row 4 first, then five, one, three, two.
  EXPECT_EQ(Query("SELECT ID FROM T ORDER BY NAME"), "4;5;1;3;2");
  // Column 2 is GRP: the 'b' rows first, ties broken by ID ascending.
  EXPECT_EQ(Query("SELECT ID, GRP FROM T ORDER BY 2 DESC, ID"), "2|b;4|b;1|a;3|a;5|a");
  EXPECT_EQ(Query("SELECT ID AS k FROM T ORDER BY k DESC"), "5;4;3;2;1");
  EXPECT_EQ(Query("SELECT ID FROM T ORDER BY T.ID DESC"), "5;4;3;2;1");
}

TEST_F(SQLSelectTest, OrderByErrorsNameTheColumn) {
  // T has three items, so 4 is out of range with the same code as ORDER BY 0; an unknown name has
  // its own code 30195.
  const Failure number = FailureOf("SELECT ID, NAME, GRP FROM T ORDER BY 4");
  EXPECT_EQ(number.Message, "Invalid field number in ORDER BY clause: 4");
  EXPECT_EQ(number.Code, 20243);
  const Failure name = FailureOf("SELECT ID FROM T ORDER BY NOSUCH");
  EXPECT_EQ(name.Message, "Column 'NOSUCH' from ORDER BY clause not found");
  EXPECT_EQ(name.Code, 30195);
}

TEST_F(SQLSelectTest, TopCountsDistinctRowsInOrder) {
  MakeTable("L", {{"V", aftString, 5}}, {{"b"}, {"a"}, {"a"}, {"c"}, {"d"}});
  // Duplicates go first and the distinct rows come out sorted, so TOP 3 takes a, b, c rather than
  // the table's first three rows b, a, c.
  EXPECT_EQ(Query("SELECT DISTINCT TOP 3 * FROM L"), "a;b;c");
  MakeTable("N", {{"X", aftInteger}}, {{"1"}, {"5"}, {"3"}});
  EXPECT_EQ(Query("SELECT TOP 2 X FROM N ORDER BY X DESC"), "5;3");
  // The second number is the first row, counted from 1: over 1, 3, 5 it starts at 3.
  EXPECT_EQ(Query("SELECT TOP 2, 2 X FROM N ORDER BY X"), "3;5");
  // A first row of 0 starts at the beginning, and a count above the row total yields every row.
  EXPECT_EQ(Query("SELECT TOP 5, 0 X FROM N ORDER BY X"), "1;3;5");
  EXPECT_EQ(Query("SELECT TOP 0 X FROM N"), "");
}

TEST_F(SQLSelectTest, DistinctOverComputedItemsAndJoins) {
  // GRP || '!' gives a!, b!, a!, b!, a!, which DISTINCT folds to two rows.
  EXPECT_EQ(Query("SELECT DISTINCT GRP || '!' AS G FROM T ORDER BY G"), "a!;b!");
  MakeTable("G", {{"GRP", aftString, 5}}, {{"a"}, {"a"}, {"b"}});
  // G holds 'a' twice, so the join repeats the 'a' rows; DISTINCT folds them.
  EXPECT_EQ(Query("SELECT DISTINCT T.GRP FROM T, G WHERE T.GRP = G.GRP"), "a;b");
  EXPECT_EQ(Query("SELECT DISTINCT TOP 1 G.GRP FROM T JOIN G ON T.GRP = G.GRP ORDER BY G.GRP DESC"), "b");
}

TEST_F(SQLSelectTest, DistinctComparesCaseSensitively) {
  MakeTable("L", {{"V", aftString, 5}}, {{"a"}, {"A"}, {"a"}});
  // Their order is the collation's.
  const std::string rows = Query("SELECT DISTINCT V FROM L");
  // 'a' and 'A' stay apart while the two 'a' fold into one.
  EXPECT_TRUE(rows == "a;A" || rows == "A;a") << rows;
}

TEST_F(SQLSelectTest, CommaJoinTakesWhereEqualitiesAsJoinColumns) {
  MakeTable("G", {{"CODE", aftString, 5}, {"TITLE", aftString, 10}}, {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}});
  // With the equality the rows pair on GRP = CODE: IDs 2 to 5 with beta, alpha, beta, alpha.
  EXPECT_EQ(Query("SELECT T.ID, G.TITLE FROM T, G WHERE T.GRP = G.CODE AND T.ID > 1 ORDER BY T.ID"),
            "2|beta;3|alpha;4|beta;5|alpha");
  // Without an equality the pair is a cross join.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T, G"), "15");
}

TEST_F(SQLSelectTest, ExplicitJoins) {
  MakeTable("G", {{"GRP", aftString, 5}, {"TITLE", aftString, 10}}, {{"a", "alpha"}, {"c", "gamma"}});
  EXPECT_EQ(Query("SELECT T.ID, G.TITLE FROM T INNER JOIN G ON T.GRP = G.GRP ORDER BY T.ID"),
            "1|alpha;3|alpha;5|alpha");
  // G has no 'b', so rows 2 and 4 keep NULL titles.
  EXPECT_EQ(Query("SELECT T.ID, G.TITLE FROM T LEFT OUTER JOIN G ON T.GRP = G.GRP ORDER BY T.ID"),
            "1|alpha;2|NULL;3|alpha;4|NULL;5|alpha");
  // 'c' matches no row of T, so T.ID is NULL.
  EXPECT_EQ(Query("SELECT G.TITLE, T.ID FROM T RIGHT JOIN G USING (GRP) WHERE G.TITLE = 'gamma'"), "gamma|NULL");
  // NATURAL JOIN pairs on the shared GRP column, leaving the 'a' rows.
  EXPECT_EQ(Query("SELECT T.ID FROM T NATURAL JOIN G ORDER BY T.ID DESC"), "5;3;1");
  // 5 times 2 rows.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T CROSS JOIN G"), "10");
  // A parenthesised join takes an alias; of IDs 1, 3, 5 only 1 is below 3.
  EXPECT_EQ(Query("SELECT x.ID FROM (T JOIN G ON T.GRP = G.GRP) x WHERE x.ID < 3"), "1");
}

TEST_F(SQLSelectTest, PseudonymsInWhereStandForTheirItems) {
  EXPECT_EQ(Query("SELECT ID, NAME AS n FROM T WHERE n = 'two'"), "2|two");
  // big is ID * 10, so IDs 4 and 5 pass big > 30.
  EXPECT_EQ(Query("SELECT ID * 10 AS big FROM T WHERE big > 30 ORDER BY big"), "40;50");
  // With "*" nothing is a pseudonym.
  EXPECT_EQ(Query("SELECT * FROM T WHERE ID = 3"), "3|three|a");
}

TEST_F(SQLSelectTest, ComputedItemsGetPseudonymOrGeneratedName) {
  EXPECT_EQ(Columns("SELECT ID + 1 AS NEXT_ID FROM T"), "NEXT_ID");
  const std::string generated = Columns("SELECT ID + 1 FROM T");
  // rfind with position 0 is a starts-with test: the generated name begins with "Expr".
  EXPECT_EQ(generated.rfind("Expr", 0), 0u) << generated;
  // WHERE reads the pseudonym, which here hides the column of the same name.
  EXPECT_EQ(Query("SELECT ID + 1 AS ID FROM T WHERE ID = 2"), "2");
}

TEST_F(SQLSelectTest, GroupingWithHaving) {
  EXPECT_EQ(Query("SELECT GRP, COUNT(*) AS c FROM T GROUP BY GRP"), "a|3;b|2");
  EXPECT_EQ(Query("SELECT GRP, COUNT(*) AS c FROM T GROUP BY GRP HAVING c > 2"), "a|3");
  // After ID > 1, group a sums 3 + 5 = 8 and group b sums 2 + 4 = 6; only 6 is below 7.
  EXPECT_EQ(Query("SELECT GRP, SUM(ID) FROM T WHERE ID > 1 GROUP BY GRP HAVING SUM(ID) < 7"), "b|6");
  EXPECT_EQ(Query("SELECT COUNT(*), MAX(ID) FROM T"), "5|5");
  // Aggregates without GROUP BY give one row even when no row matches, whereas GROUP BY over no
  // rows gives no groups.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE ID > 10"), "0");
  EXPECT_EQ(Query("SELECT GRP FROM T WHERE ID > 10 GROUP BY GRP"), "");
}

TEST_F(SQLSelectTest, GroupByAPseudonymOfAComputedItem) {
  // Integer division: 1 gives 0, 2 and 3 give 1, 4 and 5 give 2.
  EXPECT_EQ(Query("SELECT ID / 2 AS HALF, COUNT(*) AS N FROM T GROUP BY HALF ORDER BY HALF"), "0|1;1|2;2|2");
}

TEST_F(SQLSelectTest, HavingWithoutGroupingIsRefused) {
  const Failure failure = FailureOf("SELECT ID FROM T HAVING ID > 1");
  EXPECT_EQ(failure.Message, "Having condition is not applicable");
  EXPECT_EQ(failure.Code, 20244);
}

TEST_F(SQLSelectTest, ConditionOnNoColumnIsRefused) {
  // An unknown column in WHERE is reported as an inapplicable condition, code 30144.
  const Failure failure = FailureOf("SELECT ID FROM T WHERE NOSUCH = 1");
  EXPECT_EQ(failure.Message, "Search condition is not applicable");
  EXPECT_EQ(failure.Code, 30144);
}

TEST_F(SQLSelectTest, DerivedTables) {
  // IDs 2 to 5 leave the inner query; x < 4 keeps 2 and 3.
  EXPECT_EQ(Query("SELECT d.x FROM (SELECT ID AS x FROM T WHERE ID > 1) d WHERE d.x < 4"), "2;3");
  EXPECT_EQ(Query("SELECT g, n FROM (SELECT GRP AS g, COUNT(*) AS n FROM T GROUP BY GRP) AS s WHERE n > 2"), "a|3");
  // Two distinct groups come out of the derived table.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM (SELECT DISTINCT GRP FROM T) g"), "2");
}

TEST_F(SQLSelectTest, ParenthesisedReferencesAndDerivedTablesAreTold) {
  MakeTable("G", {{"GRP", aftString, 5}, {"TITLE", aftString, 10}}, {{"a", "alpha"}});
  // Parentheses around a table name still read a table; around a SELECT they make a derived table.
  EXPECT_EQ(Query("SELECT ID FROM ((T)) WHERE ID = 2"), "2");
  // IDs 1 and 2 from the first branch and 5 from the second give 3.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM ((SELECT ID FROM T WHERE ID < 3) UNION (SELECT ID FROM T WHERE ID > 4)) u"),
            "3");
  EXPECT_EQ(Query("SELECT x.ID, G.TITLE FROM (((SELECT ID, GRP FROM T) x JOIN G ON x.GRP = G.GRP)) ORDER BY x.ID"),
            "1|alpha;3|alpha;5|alpha");
  // A parenthesised derived table needs no alias.
  EXPECT_EQ(Query("SELECT * FROM ((SELECT ID FROM T WHERE ID = 4))"), "4");
}

TEST_F(SQLSelectTest, HostileNestingFailsCleanly) {
  auto repeat = [](const std::string& text, int32_t count) {
    std::string result;
    for (int32_t i = 0; i < count; ++i) result += text;
    return result;
  };
  const std::string tooDeep = "Expression is too complex (nesting deeper than 128 levels)";
  // Every form nests five levels past kABSMaxQueryNesting and must fail with code 30065 and a
  // message that begins with tooDeep.
  const int32_t depth = kABSMaxQueryNesting + 5;
  const std::string derived = "SELECT * FROM " + repeat("(SELECT * FROM ", depth) + "T" + repeat(") d", depth);
  const std::string subqueries =
      "SELECT ID FROM T WHERE " + repeat("ID IN (SELECT ID FROM T WHERE ", depth) + "ID = 1" + repeat(")", depth);
  const std::string references = "SELECT * FROM " + repeat("(", depth) + "T" + repeat(")", depth);
  // A chain of CROSS JOINs and a chain of UNIONs count as nesting too, as do parentheses around
  // the whole statement.
  const std::string joins = "SELECT * FROM T" + repeat(" CROSS JOIN T", depth);
  const std::string unions = "SELECT ID FROM T" + repeat(" UNION SELECT ID FROM T", depth);
  const std::string parentheses = repeat("(", depth) + "SELECT ID FROM T" + repeat(")", depth);
  for (const std::string& sql : {derived, subqueries, references, joins, unions, parentheses}) {
    // The trace keeps only the first 60 characters of these long texts.
    SCOPED_TRACE(sql.substr(0, 60));
    const Failure failure = FailureOf(sql);
    EXPECT_EQ(failure.Message.substr(0, tooDeep.size()), tooDeep);
    EXPECT_EQ(failure.Code, 30065);
  }
  // Well below the bound every form runs.
  EXPECT_EQ(Query("SELECT * FROM " + repeat("(SELECT ID FROM ", 20) + "T" + repeat(") d", 20) + " WHERE ID = 3"), "3");
  EXPECT_EQ(
      Query("SELECT ID FROM T WHERE " + repeat("ID IN (SELECT ID FROM T WHERE ", 20) + "ID = 1" + repeat(")", 20)),
      "1");
}

TEST_F(SQLSelectTest, OddTextsFailWithAnEngineError) {
  // Texts cut short, empty lists, numbers beyond their type, and an IN subquery of two columns;
  // each must raise an engine error with a nonzero code and a message.
  const char* const texts[] = {
      "SELECT * FROM T JOIN",
      "SELECT * FROM T, (SELECT)",
      "SELECT (SELECT) FROM T",
      "SELECT * FROM T WHERE EXISTS (SELECT * FROM)",
      "SELECT * FROM ()",
      "()",
      "(SELECT * FROM T",
      "SELECT T.* FROM",
      "SELECT * FROM T ORDER BY 99999999999",
      "SELECT TOP 99999999999999999999 * FROM T",
      "SELECT * FROM T UNION ALL CORRESPONDING BY () SELECT * FROM T",
      "SELECT * FROM T JOIN T USING ()",
      "SELECT * FROM T t1 JOIN T t2 ON",
      "SELECT ID FROM T GROUP BY",
      "SELECT ID FROM T GROUP BY ID HAVING",
      "SELECT * INTO MEMORY IMMEDIATE FROM T",
      "SELECT * FROM MEMORY",
      "SELECT * FROM T WHERE ID IN (SELECT ID FROM T WHERE ID IN (SELECT ID, ID FROM T))",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Failure failure = FailureOf(text);
    EXPECT_NE(failure.Code, 0);
    EXPECT_FALSE(failure.Message.empty());
  }
}

TEST_F(SQLSelectTest, SelectIntoCreatesAndFillsTheTarget) {
  // SELECT INTO returns the rows it copied, and COPY1 holds them afterwards.
  EXPECT_EQ(Query("SELECT ID, NAME INTO COPY1 FROM T WHERE ID < 3"), "1|one;2|two");
  EXPECT_EQ(Query("SELECT * FROM COPY1"), "1|one;2|two");
  FMemoryTables.push_back("MEMCOPY");
  Query("SELECT GRP INTO MEMORY MEMCOPY FROM T WHERE ID = 5");
  EXPECT_EQ(Query("SELECT * FROM MEMORY MEMCOPY"), "a");
}

TEST_F(SQLSelectTest, TopCountFromAParameter) {
  // FSetParams fills the processor's parameters before the query runs; here TOP takes N = 2.
  FSetParams = [](TABSSQLParams& params) {
    TABSSQLParam& count = params.AddParam();
    count.SetName("N");
    count.SetAsInteger(2);
  };
  EXPECT_EQ(Query("SELECT TOP :N ID FROM T ORDER BY ID DESC"), "5;4");
}

// The browser's query: the first distinct rows matching a lower-cased pattern in either
// address, ascending by all columns.
TEST_F(SQLSelectTest, WhitelistQueryWithLikeParameters) {
  MakeTable("DOZO", {{"DOZO_SENDER_EMAIL", aftString, 60}, {"DOZO_RECIPIENT_EMAIL", aftString, 60}},
            {{"zed@x.org", "me@home"},
             {"amy@y.org", "me@home"},
             {"bob@x.org", "you@x.org"},
             {"bob@x.org", "you@x.org"},
             {"Carl@X.ORG", "me@home"},
             {"dan@z.org", "me@home"}});
  FSetParams = [](TABSSQLParams& params) {
    for (const char* name : {"Sender", "Recipient"}) {
      TABSSQLParam& param = params.AddParam();
      param.SetName(name);
      param.SetAsString("%x%");
    }
  };
  EXPECT_EQ(Query("SELECT DISTINCT TOP 100 * FROM DOZO WHERE (DOZO_SENDER_EMAIL LIKE :Sender) OR "
                  "(DOZO_RECIPIENT_EMAIL LIKE :Recipient)"),
            "bob@x.org|you@x.org;zed@x.org|me@home");
  // The sender alone matches bob and zed; ascending order puts bob first.
  EXPECT_EQ(Query("SELECT DISTINCT TOP 1 * FROM DOZO WHERE (DOZO_SENDER_EMAIL LIKE :Sender)"), "bob@x.org|you@x.org");
}

TEST_F(SQLSelectTest, TableOfAnotherDatabaseFile) {
  // A second database file with a password and table REMOTE holding 42. The block ends before the
  // query runs, so `other` and `table` no longer exist by then.
  const std::string otherFile = FDir.File("other.abs");
  {
    TABSDatabase other;
    other.SetDatabaseName("OtherDB");
    other.SetDatabaseFileName(otherFile);
    other.SetPassword("secret");
    other.SetSilentMode(true);
    other.CreateDatabase();
    other.Open();
    TABSTable table;
    table.SetDatabaseName("OtherDB");
    table.SetTableName("REMOTE");
    TABSFieldDef& field = table.FieldDefs.AddNew();
    field.Name = "R";
    field.SetFieldType(aftInteger);
    table.CreateTable();
    table.Open();
    table.Append();
    table.Fields(0).SetAsInteger(42);
    table.Post();
  }
  // The quoted file name selects the database, and PASSWORD gives its password.
  EXPECT_EQ(Query("SELECT r.R FROM '" + otherFile + "'.REMOTE r PASSWORD 'secret'"), "42");
}

TEST_F(SQLSelectTest, IntoFromALiveResultCopiesTheTable) {
  // The second argument asks for a live result; SELECT INTO's result is not read-only.
  ASSERT_NE(Run("SELECT * INTO LIVECOPY FROM T WHERE ID > 3", true), nullptr);
  EXPECT_FALSE(FProcessor->ReadOnly());
  EXPECT_EQ(Query("SELECT ID, GRP FROM LIVECOPY"), "4|b;5|a");
  // The target exists now: the copy fails and says why.
  try {
    Run("SELECT * INTO LIVECOPY FROM T", true);
    ADD_FAILURE() << "no failure";
  } catch (const EABSException& e) {
    // The native code is 10403, and the message is the import text followed by the cause after a
    // CRLF.
    EXPECT_EQ(e.NativeError(), 10403);
    EXPECT_EQ(e.Message().rfind("Error importing table. Cannot copy data due to error: ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("\r\n"), std::string::npos);
  }
}

TEST_F(SQLSelectTest, QueryOnTheInMemoryDatabaseFindsItsTablesThere) {
  // The last argument puts MEMT into the in-memory database; the new processor with InMemory set
  // resolves MEMT there.
  MakeTable("MEMT", {{"M", aftInteger}}, {{"7"}}, true);
  FProcessor = std::make_unique<TABSSQLProcessor>(FDatabase);
  FProcessor->InMemory = true;
  FProcessor->SetSQL("SELECT M FROM MEMT");
  TABSDataSet* result = FProcessor->ExecuteSQL();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(RowsOf(*result), "7");
}

TEST_F(SQLSelectTest, LiveResultThroughTheProcessor) {
  ASSERT_NE(Run("SELECT * FROM T WHERE GRP = 'b'", true), nullptr);
  EXPECT_FALSE(FProcessor->ReadOnly());
  // The same query without asking for a live result comes back read-only.
  ASSERT_NE(Run("SELECT * FROM T WHERE GRP = 'b'"), nullptr);
  EXPECT_TRUE(FProcessor->ReadOnly());
  // A copy is never live.
  ASSERT_NE(Run("SELECT TOP 1 * FROM T", true), nullptr);
  EXPECT_TRUE(FProcessor->ReadOnly());
}

// The way DELETE and UPDATE use a block: parsed on their own lexer and run live.
class SQLSelectBlockTest : public SQLSelectTest {
 protected:
  // A fresh processor and a lexer over sql with the processor's parameters; NextCommand moves to
  // the first command before the block parses. The returned reference stays valid until the next
  // Block call or TearDown.
  TABSSQLSelect& Block(const std::string& sql) {
    FProcessor = std::make_unique<TABSSQLProcessor>(FDatabase);
    FLexer = std::make_unique<TABSLexer>(sql, &FProcessor->Params());
    FLexer->NextCommand();
    FBlock = std::make_unique<TABSSQLSelect>(*FProcessor, *FLexer);
    FBlock->Parse();
    return *FBlock;
  }
  // The block is released first and the lexer next, since the block was built on the lexer and the
  // processor; the base teardown runs last.
  void TearDown() override {
    FBlock.reset();
    FLexer.reset();
    SQLSelectTest::TearDown();
  }
  std::unique_ptr<TABSLexer> FLexer;
  std::unique_ptr<TABSSQLSelect> FBlock;
};

TEST_F(SQLSelectBlockTest, LiveBlockIsTheFilteredBaseTable) {
  TABSSQLSelect& block = Block("SELECT * FROM T WHERE GRP = 'b' AND ID > 2");
  bool readOnly = true;
  // A live run clears readOnly, and the result is the base table T filtered to its one row with
  // GRP 'b' and ID above 2.
  block.Execute(true, readOnly);
  EXPECT_FALSE(readOnly);
  EXPECT_TRUE(block.CanBeLive());
  ASSERT_NE(block.Root(), nullptr);
  EXPECT_TRUE(block.Root()->IsBaseTable());
  TABSTable* table = block.ResultTableComponent();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->TableName(), "T");
  EXPECT_EQ(RowsOf(*table), "4|NULL|b");
}

// DELETE turns its statement into SELECT * FROM ... with a "*" token of no kind.
TEST_F(SQLSelectBlockTest, StarTokenOfNoKindIsTheWholeRow) {
  FProcessor = std::make_unique<TABSSQLProcessor>(FDatabase);
  FLexer = std::make_unique<TABSLexer>("DELETE FROM T WHERE ID = 3", &FProcessor->Params());
  FLexer->NextCommand();
  // The copies of the DELETE token keep its position. The DELETE becomes a "*" of no kind with a
  // SELECT put in front, so the command reads "select * FROM T WHERE ID = 3".
  std::vector<TToken> tokens = FLexer->Command(0).Tokens;
  TToken select = tokens[0];
  select.TokenType = tktReservedWord;
  select.ReservedWord = rwSELECT;
  select.Text = "select";
  TToken star = tokens[0];
  star.TokenType = tktNone;
  star.ReservedWord = rwNone;
  star.Text = "*";
  tokens[0] = star;
  tokens.insert(tokens.begin(), select);
  // The edited tokens form a new command, and SetTokenPosition(0) rewinds to its start before
  // parsing.
  FLexer->AddCommand();
  for (const TToken& token : tokens) FLexer->AddToken(token);
  FLexer->SetTokenPosition(0);
  FBlock = std::make_unique<TABSSQLSelect>(*FProcessor, *FLexer);
  FBlock->Parse();
  EXPECT_TRUE(FBlock->AllFields());
  bool readOnly = true;
  FBlock->Execute(true, readOnly);
  ASSERT_TRUE(FBlock->CanBeLive());
  EXPECT_EQ(RowsOf(*FBlock->ResultTableComponent()), "3|three|a");
}

TEST_F(SQLSelectBlockTest, BlockStopsBeforeWhatContinuesNoClause) {
  // Parsing stops at "garbage" without an error and leaves it as the lexer's current token, with
  // one FROM item read.
  TABSSQLSelect& block = Block("SELECT * FROM T WHERE ID = 1 garbage");
  TToken token;
  ASSERT_TRUE(FLexer->GetCurrentToken(token));
  EXPECT_EQ(token.Text, "garbage");
  EXPECT_EQ(block.From().size(), 1u);
}

TEST_F(SQLSelectBlockTest, UncorrelatedSubqueryKeepsTheBlockLive) {
  MakeTable("G", {{"GRP", aftString, 5}}, {{"b"}});
  // The subquery does not refer to T, so the block stays live and keeps the GRP 'b' rows 2 and 4.
  TABSSQLSelect& block = Block("SELECT * FROM T WHERE GRP IN (SELECT GRP FROM G)");
  bool readOnly = true;
  block.Execute(true, readOnly);
  EXPECT_TRUE(block.CanBeLive());
  ASSERT_NE(block.ResultTableComponent(), nullptr);
  EXPECT_EQ(RowsOf(*block.ResultTableComponent()), "2|two|b;4|NULL|b");
}

TEST_F(SQLSelectBlockTest, CorrelatedConditionIsNotLive) {
  MakeTable("G", {{"GRP", aftString, 5}}, {{"a"}});
  // The subquery refers to T.GRP, so the block is not live and its rows come from GetResultTable:
  // the GRP 'a' rows.
  TABSSQLSelect& block = Block("SELECT * FROM T WHERE EXISTS (SELECT * FROM G WHERE G.GRP = T.GRP)");
  bool readOnly = true;
  block.Execute(true, readOnly);
  EXPECT_FALSE(block.CanBeLive());
  EXPECT_EQ(RowsOf(*block.GetResultTable()), "1|one|a;3|three|a;5|five|a");
}

}  // namespace
