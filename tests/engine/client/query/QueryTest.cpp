// The query dataset: parameters taken from the SQL text (markers in quotes, brackets and
// comments skipped, values kept for names that stay), parameter values, preparing and
// its errors, a failed Open leaving the query closed and unprepared, and queries run
// over a table on the in-memory database and on database files: parameters bound at each
// run, rows affected, a result that stays as it was while the base table changes, and
// closing the database closing the query.
#include "engine/client/query/ABSQuery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/client/ABSDatabaseTestSupport.h"
#include "engine/client/DataSetTestSupport.h"
#include "support/RaisedCode.h"

namespace {

using dataset_test::DataSetFixture;
using dataset_test::Ids;
using database_test::MessageOf;

// ---- Parameter markers ----

struct MarkerCase {
  const char* Name;
  const char* SQL;
  std::vector<std::string> Params;
};

class QueryParamMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(QueryParamMarkers, AreFoundOutsideQuotesAndComments) {
  // Equality of the whole vector checks order and count as well as names, so a marker found twice
  // or out of order fails the case.
  EXPECT_EQ(TABSParams::ParamNames(GetParam().SQL), GetParam().Params);
}

// In NameEnds each of ( , ) . ; + - * / | < > = ends a name, so ":c.d" gives only "c" and "d" is
// never a marker. In LoneAndDoubledColons a colon before a space or at the end gives nothing,
// while "::x" still yields "x".
const MarkerCase kMarkerCases[] = {
    {"Plain", "SELECT * FROM T WHERE A = :A AND B=:b", {"A", "b"}},
    {"InSingleAndDoubleQuotes", "WHERE A = ':x' AND B = \":y\" AND C = :z", {"z"}},
    {"ProtectedColonInDoubleQuotes", "SELECT \":\" || :p FROM T", {"p"}},
    {"DoubledQuotesStayInside", "SELECT 'it''s :no' || \"a\"\":no\" || :yes", {"yes"}},
    {"Brackets", "SELECT [a:b], `c:d` FROM T WHERE :e = 1", {"e"}},
    {"Comments", "SELECT -- :c\n :d /* :e\n :f */ FROM T", {"d"}},
    {"RepeatedIgnoringCase", "WHERE :Sender = A OR :SENDER = B OR :sender = C", {"Sender"}},
    {"NameEnds",
     "VALUES(:a,:b):c.d :e;:f+1-:g*:h/:i|:j<:k>:l=:m",
     {"a", "b", "c", "e", "f", "g", "h", "i", "j", "k", "l", "m"}},
    {"LoneAndDoubledColons", "SELECT a : b, ::x, c:", {"x"}},
    {"UnclosedQuoteRunsToTheEnd", "SELECT 'abc :x", {}},
    {"UnclosedCommentRunsToTheEnd", "SELECT 1 /* :x", {}},
    {"NonAsciiName", "WHERE A = :d\xe9j\xe0", {"d\xe9j\xe0"}},
};

// The generator turns each case's Name into the test name, so every Name must stay unique and made
// of letters only.
INSTANTIATE_TEST_SUITE_P(Texts, QueryParamMarkers, ::testing::ValuesIn(kMarkerCases),
                         [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.Name); });

// ---- The parameter list of a query ----

TEST(QueryParams, FollowTheTextAndKeepValuesOfNamesThatStay) {
  // With ParamCheck left as constructed, each SetSQLText below rebuilds the parameter list from
  // the markers in the text.
  TABSQuery query;
  query.SetSQLText("SELECT * FROM T WHERE A = :A AND B = :B");
  ASSERT_EQ(query.Params().Count(), 2);
  // The lookup ignores case: "a" finds the parameter written ":A" in the text.
  query.Params().ParamByName("a").SetAsString("first");
  TABSParam* const b = query.Params().FindParam("B");
  ASSERT_NE(b, nullptr);
  // A parameter that was never given a value is unbound and has no type.
  EXPECT_FALSE(b->Bound());
  EXPECT_EQ(b->DataType(), ftUnknown);

  // The same text changes nothing: the very parameter objects stay.
  query.SetSQLText("SELECT * FROM T WHERE A = :A AND B = :B");
  // Comparing pointers shows the same object was kept, not rebuilt with the old value copied in.
  EXPECT_EQ(query.Params().FindParam("B"), b);
  EXPECT_EQ(query.Params().ParamByName("A").AsString(), "first");

  // The CRLF splits the text into two lines. ":a" matches the old "A" regardless of case, so it
  // keeps its value, type and bound state but takes the new spelling. ":C" is new and starts
  // unbound.
  query.SetSQLText("SELECT * FROM T\r\nWHERE C = :C AND A = :a");
  EXPECT_EQ(query.SQL(), (std::vector<std::string>{"SELECT * FROM T", "WHERE C = :C AND A = :a"}));
  ASSERT_EQ(query.Params().Count(), 2);
  EXPECT_EQ(query.Params().Items(0).Name(), "C");
  EXPECT_EQ(query.Params().Items(1).Name(), "a");
  EXPECT_EQ(query.Params().Items(1).AsString(), "first");
  EXPECT_EQ(query.Params().Items(1).DataType(), ftString);
  EXPECT_TRUE(query.Params().Items(1).Bound());
  EXPECT_FALSE(query.Params().Items(0).Bound());

  // "B" left the text, so it leaves the list: FindParam answers null, while ParamByName raises
  // with the name in the message.
  EXPECT_EQ(query.Params().FindParam("B"), nullptr);
  EXPECT_EQ(MessageOf([&] { query.Params().ParamByName("B"); }), "Parameter 'B' not found");
}

TEST(QueryParams, AreLeftAloneWithoutParamCheck) {
  TABSQuery query;
  // With ParamCheck off, SetSQLText never touches the list. The parameter made by hand survives a
  // later text that has two markers.
  query.SetParamCheck(false);
  query.SetSQLText("SELECT * FROM T WHERE A = :A");
  EXPECT_EQ(query.Params().Count(), 0);
  query.Params().CreateParam(ftInteger, "A").SetAsInteger(3);
  query.SetSQLText("SELECT * FROM T WHERE A = :A AND B = :B");
  ASSERT_EQ(query.Params().Count(), 1);
  EXPECT_EQ(query.Params().Items(0).AsInteger(), 3);
}

TEST(QueryParams, HoldTypedValues) {
  TABSParams params;
  // ParseSQL fills a list that belongs to no query, one parameter per marker.
  params.ParseSQL(":S :I :L :F :B :D :N");
  params.ParamByName("S").SetAsString("text");
  params.ParamByName("I").SetAsInteger(-7);
  params.ParamByName("L").SetAsLargeInt(int64_t{1} << 40);
  params.ParamByName("F").SetAsFloat(2.5);
  params.ParamByName("B").SetAsBoolean(true);
  params.ParamByName("D").SetAsDateTime(TABSDateTime{739000, 3600000});
  params.ParamByName("N").SetAsInteger(5);
  // Clear after SetAsInteger keeps the integer type, as the checks on "N" below show.
  params.ParamByName("N").Clear();

  // Value() reports its type in the bft enumeration, separate from the ft type that DataType()
  // gives.
  EXPECT_EQ(params.ParamByName("S").Value().DataType(), bftString);
  EXPECT_EQ(params.ParamByName("I").AsInteger(), -7);
  // An integer value also reads back as text.
  EXPECT_EQ(params.ParamByName("I").AsString(), "-7");
  EXPECT_EQ(params.ParamByName("L").AsLargeInt(), int64_t{1} << 40);
  EXPECT_EQ(params.ParamByName("F").AsFloat(), 2.5);
  EXPECT_TRUE(params.ParamByName("B").AsBoolean());
  EXPECT_EQ(params.ParamByName("D").AsDateTime(), (TABSDateTime{739000, 3600000}));
  EXPECT_EQ(params.ParamByName("D").DataType(), ftDateTime);
  // A cleared parameter is a NULL of its type, and reads as nothing.
  const TABSParam& cleared = params.ParamByName("N");
  EXPECT_TRUE(cleared.IsNull());
  EXPECT_TRUE(cleared.Bound());
  EXPECT_EQ(cleared.DataType(), ftInteger);
  EXPECT_EQ(cleared.AsString(), "");
  EXPECT_EQ(cleared.AsInteger(), 0);
}

// ---- Preparing and running, without and with a table ----

class QueryTest : public DataSetFixture {
 protected:
  // The database name is set before the text. Each test owns its query through the unique_ptr, so
  // the query is destroyed when the test ends.
  std::unique_ptr<TABSQuery> NewQuery(const std::string& sql) {
    auto query = std::make_unique<TABSQuery>();
    query->SetDatabaseName(DatabaseName());
    query->SetSQLText(sql);
    return query;
  }
};

// Each case is checked on a fresh query. Open and ExecSQL share one expected code, which for
// NoLines differs from Prepare's. Every case must leave the query closed, unprepared and with no
// database.
TEST_P(QueryTest, RefusesTextsWithoutAStatement) {
  struct Case {
    const char* Name;
    std::vector<std::string> Lines;
    int32_t PrepareCode;
    int32_t OpenCode;
  };
  const Case cases[] = {
      {"NoLines", {}, 30142, 20034},
      {"OneCharacter", {"x"}, 30142, 30142},
      {"EmptyLine", {""}, 30142, 30142},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSQuery query;
    query.SetDatabaseName(DatabaseName());
    query.SetSQL(c.Lines);
    EXPECT_EQ(CodeOf([&] { query.Prepare(); }), c.PrepareCode);
    EXPECT_EQ(CodeOf([&] { query.Open(); }), c.OpenCode);
    EXPECT_EQ(CodeOf([&] { query.ExecSQL(); }), c.OpenCode);
    // rfind with start position 0 can only match at index 0, so this checks that the message
    // begins with the text.
    EXPECT_EQ(MessageOf([&] { query.Open(); }).rfind("No SQL statement available", 0), 0u);
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Database(), nullptr);
  }
}

TEST_P(QueryTest, PreparesOnlyWithADatabaseAndUnpreparesWhenTheDatabaseCloses) {
  TABSQuery unnamed;
  unnamed.SetSQLText("SELECT 1");
  // Without a database name, Prepare raises before anything else and the query stays unprepared.
  EXPECT_EQ(MessageOf([&] { unnamed.Prepare(); }), "DatabaseName property is blank");
  EXPECT_FALSE(unnamed.Prepared());

  auto query = NewQuery("SELECT * FROM DS");
  query->Prepare();
  EXPECT_TRUE(query->Prepared());
  ASSERT_NE(query->Database(), nullptr);
  query->Unprepare();
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);

  // The closing step runs only for the file-based stores, not for the in-memory one.
  if (GetParam().InMemory) return;
  query->Prepare();
  FDatabase->Close();
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
}

TEST_P(QueryTest, AFailedOpenLeavesTheQueryClosedAndUnprepared) {
  // CreateFilled(n) builds DS with n rows. The returned dataset is closed at once so that only the
  // query under test holds the table.
  CreateFilled(2)->Close();
  struct Case {
    const char* Name;
    const char* SQL;
    int32_t Code;
  };
  const Case cases[] = {
      {"UnbalancedParenthesis", "SELECT (ID FROM DS", 30059},
      {"ParameterWithoutValue", "SELECT * FROM DS WHERE ID = :ID", 20271},
      {"NoStatementWord", "HELLO WORLD", 30154},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto query = NewQuery(c.SQL);
    TABSDatabase* database = nullptr;
    // Silent mode is switched off only when the fixture holds a database. The check after Open
    // then shows that a failed Open leaves the setting as it was.
    if (FDatabase) {
      FDatabase->SetSilentMode(false);
      database = FDatabase.get();
    }
    EXPECT_EQ(CodeOf([&] { query->Open(); }), c.Code);
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->Prepared());
    EXPECT_EQ(query->Database(), nullptr);
    EXPECT_EQ(query->RecordCount(), 0);
    if (database != nullptr) {
      EXPECT_FALSE(database->SilentMode());
    }
    EXPECT_EQ(CodeOf([&] { query->ExecSQL(); }), c.Code);
    EXPECT_FALSE(query->Prepared());
    // The parameter list survives the failure: one entry for the text containing ":ID", none for
    // the others.
    EXPECT_EQ(query->Params().Count(), std::string(c.SQL).find(':') == std::string::npos ? 0 : 1);
  }
}

// From 5 rows, ID > 2 keeps 3, 4 and 5, and NAME <> "row4" drops 4, giving {3, 5}. The parameter
// names are looked up in different case from the text.
TEST_P(QueryTest, BindsTheParameterValuesOfEachRun) {
  CreateFilled(5)->Close();
  auto query = NewQuery("SELECT ID, NAME FROM DS\nWHERE ID > :MinId AND NAME <> :Skip ORDER BY ID");
  ASSERT_EQ(query->Params().Count(), 2);
  TABSParam* const minId = &query->Params().ParamByName("MINID");
  minId->SetAsInteger(2);
  query->Params().ParamByName("skip").SetAsString("row4");
  // Before any run, RowsAffected is -1.
  EXPECT_EQ(query->RowsAffected(), -1);
  query->Open();
  EXPECT_TRUE(query->Active());
  EXPECT_TRUE(query->Prepared());
  EXPECT_EQ(Ids(*query), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(query->RecordCount(), 2);
  EXPECT_EQ(query->FieldCount(), 2);
  // Ids leaves the cursor on the last row, so NAME reads "row5".
  EXPECT_EQ(query->FieldByName("name").AsString(), "row5");
  EXPECT_EQ(MessageOf([&] { query->FieldByName("DATA"); }), "Field 'DATA' not found");
  // While the query is open, Prepare, ExecSQL and changing the database name are all refused.
  EXPECT_EQ(CodeOf([&] { query->Prepare(); }), 30141);
  EXPECT_EQ(MessageOf([&] { query->ExecSQL(); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { query->SetDatabaseName("other"); }), "Cannot perform this operation on an open dataset");

  // A new value, the same list: the next Open binds it.
  query->Close();
  // Close also unprepares the query and empties its rows.
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->RecordCount(), 0);
  // The integer parameter gets a string value. ID > 0 with row 4 skipped gives {1, 2, 3, 5}.
  minId->SetAsString("0");
  query->Open();
  EXPECT_EQ(Ids(*query), (std::vector<int32_t>{1, 2, 3, 5}));
  EXPECT_EQ(query->Params().Count(), 2);
  EXPECT_EQ(&query->Params().ParamByName("MinId"), minId);

  // Setting the text it holds keeps the query open.
  query->SetSQL(query->SQL());
  EXPECT_TRUE(query->Active());
  // Another text closes and unprepares it.
  query->SetSQLText("SELECT ID FROM DS WHERE ID = :MinId");
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
}

// The descending order makes the first row ID 4. MoveBy returns how far it really moved: +2
// reaches ID 2, +5 moves only 1 to ID 1 and sets Eof, and -10 moves only 3 back to the first row
// and sets Bof.
TEST_P(QueryTest, WalksTheResultFromEitherEnd) {
  CreateFilled(4)->Close();
  auto query = NewQuery("SELECT ID FROM DS ORDER BY ID DESC");
  query->Open();
  EXPECT_EQ(query->FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(query->MoveBy(2), 2);
  EXPECT_EQ(query->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(query->MoveBy(5), 1);
  EXPECT_TRUE(query->Eof());
  EXPECT_EQ(query->FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(query->MoveBy(-10), -3);
  EXPECT_TRUE(query->Bof());
  // With false, Ids reads from the last row backward, so the descending result yields ascending
  // ids.
  EXPECT_EQ(Ids(*query, false), (std::vector<int32_t>{1, 2, 3, 4}));

  auto empty = NewQuery("SELECT ID FROM DS WHERE ID > 10");
  empty->Open();
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->RecordCount(), 0);
  // On an empty result, a field reads as an empty string.
  EXPECT_EQ(empty->FieldByName("ID").AsString(), "");
}

// DISTINCT makes the result read-only. The name of the fourth row is kept in before to compare
// after the base table changes.
TEST_P(QueryTest, AStandAloneResultIsReadOnlyAndStaysAsItWas) {
  CreateFilled(6)->Close();
  auto view = NewQuery("SELECT DISTINCT ID, NAME FROM DS");
  view->Open();
  EXPECT_TRUE(view->ReadOnly());
  EXPECT_EQ(view->RecordCount(), 6);
  EXPECT_EQ(view->MoveBy(3), 3);
  const std::string before = view->FieldByName("NAME").AsString();
  EXPECT_EQ(MessageOf([&] { view->Delete(); }).rfind("Dataset is in read only mode", 0), 0u);

  // Rows go from the base table through another query, one per statement as the
  // whitelist's deletion does.
  for (int32_t id : {1, 4, 6}) {
    // A fresh query is made for each id. Each ExecSQL removes one row and leaves its query
    // unprepared.
    auto deletion = NewQuery("DELETE FROM DS WHERE ID = :ID");
    deletion->Params().ParamByName("ID").SetAsInteger(id);
    deletion->ExecSQL();
    EXPECT_EQ(deletion->RowsAffected(), 1);
    EXPECT_FALSE(deletion->Prepared());
  }
  // The open result still shows all six rows, and the cursor still stands on the same fourth row.
  EXPECT_EQ(view->FieldByName("NAME").AsString(), before);
  EXPECT_EQ(view->RecordCount(), 6);
  EXPECT_EQ(Ids(*view), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  view->First();
  EXPECT_EQ(view->MoveBy(3), 3);
  EXPECT_EQ(view->FieldByName("NAME").AsString(), before);

  // Run again, the result shows the table as it is now.
  view->Close();
  view->Open();
  // After reopening, 6 rows minus ids 1, 4 and 6 leaves {2, 3, 5}.
  EXPECT_EQ(Ids(*view), (std::vector<int32_t>{2, 3, 5}));
}

TEST_P(QueryTest, ALiveResultChangesTheBaseTable) {
  CreateFilled(4)->Close();
  auto live = NewQuery("SELECT * FROM DS WHERE ID > 2");
  // RequestLive must be set before Open; once the query is open, changing it raises.
  live->SetRequestLive(true);
  live->Open();
  EXPECT_FALSE(live->ReadOnly());
  EXPECT_EQ(MessageOf([&] { live->SetRequestLive(false); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(Ids(*live), (std::vector<int32_t>{3, 4}));
  live->First();
  // The first row of ID > 2 is ID 3. Posting the edit writes through to DS, which a separate query
  // then reads.
  live->Edit();
  live->FieldByName("NAME").SetAsString("changed");
  live->Post();
  live->Close();

  auto check = NewQuery("SELECT NAME FROM DS WHERE ID = 3");
  check->Open();
  EXPECT_EQ(check->FieldByName("NAME").AsString(), "changed");
  // A result that is not a single table read directly stays read-only.
  check->Close();
  // On a closed query RequestLive can be set, yet an aggregate result still comes back read-only.
  check->SetRequestLive(true);
  check->SetSQLText("SELECT COUNT(*) AS N FROM DS");
  check->Open();
  EXPECT_TRUE(check->ReadOnly());
}

TEST_P(QueryTest, KeepsTheTextOfMemosThroughTheResult) {
  auto query = NewQuery("CREATE TABLE MEMOS (ID INTEGER, M MEMO, W WIDEMEMO, B BLOB)");
  query->ExecSQL();
  // ":Text" appears twice in the statement but is set once through ParamByName. The blob contains
  // a zero byte, so its std::string is built with an explicit length of 3.
  query->SetSQLText("INSERT INTO MEMOS (ID, M, W, B) VALUES (1, :Text, :Text, :Bytes)");
  query->Params().ParamByName("Text").SetAsString("caf\xe9, line\r\nbreak");
  query->Params().ParamByName("Bytes").SetAsBlob(std::string("\0\x01\xff", 3));
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 1);

  // Written as UTF-16 in the wide memo, the text reads back the same through the table
  // and through a query result, which copies it.
  auto table = NewTable("MEMOS");
  table->Open();
  EXPECT_EQ(table->FieldByName("W").AsString(), "caf\xe9, line\r\nbreak");
  std::string stored;
  {
    // The inner scope releases the stream before the table is closed.
    auto stream = table->CreateBlobStream(table->FieldByName("W"), TABSBlobOpenMode::Read);
    stored.resize(size_t(stream->GetSize()));
    stream->Read(stored.data(), int64_t(stored.size()));
  }
  // The 17 bytes of text become 34 stored bytes, each followed by a zero byte: 10 + 14 + 10.
  EXPECT_EQ(stored, std::string("c\0a\0f\0\xe9\0,\0", 10) + std::string(" \0l\0i\0n\0e\0\r\0\n\0", 14) +
                        std::string("b\0r\0e\0a\0k\0", 10));
  table->Close();

  query->SetSQLText("SELECT M, W, B FROM MEMOS WHERE ID = 1");
  query->Open();
  for (const char* field : {"M", "W"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(query->FieldByName(field).AsString(), "caf\xe9, line\r\nbreak");
  }
  EXPECT_EQ(query->FieldByName("B").AsString(), std::string("\0\x01\xff", 3));
  query->Close();
  // Dropping MEMOS leaves the database as the fixture built it.
  table->DeleteTable();
}

// From 5 rows, ID <= 2 deletes 2. The same statement run again finds nothing to delete, so the
// count is 0.
TEST_P(QueryTest, CountsTheRowsItsStatementsChanged) {
  CreateFilled(5)->Close();
  auto query = NewQuery("DELETE FROM DS WHERE ID <= :N");
  query->Params().ParamByName("N").SetAsInteger(2);
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  // Again: nothing is left to delete.
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 0);

  // A text of several statements adds their counts and stands on the last one's rows.
  query->SetSQLText("DELETE FROM DS WHERE ID = 3; DELETE FROM DS WHERE ID > :N;\nSELECT ID FROM DS");
  query->Params().ParamByName("N").SetAsInteger(4);
  EXPECT_TRUE(query->Execute());
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_EQ(Ids(*query), (std::vector<int32_t>{4}));
  query->Close();
  // The count survives Close.
  EXPECT_EQ(query->RowsAffected(), 2);

  // Opening a text without rows runs it, then finds no result.
  query->SetSQLText("DELETE FROM DS");
  // Open runs the DELETE and only then raises because no result exists. Execute on that text
  // returns false and leaves the query inactive.
  EXPECT_EQ(CodeOf([&] { query->Open(); }), 20001);
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Execute());
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
}

// A query's result rows get calculated fields like a table's.
TEST_P(QueryTest, ResultRowsGetCalculatedFields) {
  CreateFilled(3)->Close();
  auto query = NewQuery("SELECT ID, NAME FROM DS WHERE ID > 1");
  // The calculated field is added before Open, so the result has 2 selected fields plus 1.
  // OnCalcFields fills it as "ROW" followed by the ID, for ids 2 and 3.
  query->AddCalculatedField("UPPER_NAME", aftString, 30);
  query->OnCalcFields = [](TABSDataSet& ds) {
    ds.FieldByName("UPPER_NAME").SetAsString("ROW" + std::to_string(ds.FieldByName("ID").AsInteger()));
  };
  query->Open();
  EXPECT_EQ(query->FieldCount(), 3);
  std::vector<std::string> names;
  for (; !query->Eof(); query->Next()) names.push_back(query->FieldByName("UPPER_NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"ROW2", "ROW3"}));
}

TEST_P(QueryTest, TakesUnboundParametersFromItsDataSource) {
  auto master = CreateFilled(3);
  // The master stands on its second row, ID 2. Unbound ":ID" takes that value, while ":Other" is
  // set by hand to "row3".
  master->MoveBy(1);
  auto query = NewQuery("SELECT NAME FROM DS WHERE ID = :ID OR NAME = :Other");
  query->SetDataSource(master.get());
  query->Params().ParamByName("Other").SetAsString("row3");
  query->Open();
  std::vector<std::string> names;
  for (; !query->Eof(); query->Next()) names.push_back(query->FieldByName("NAME").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"row2", "row3"}));
  // The value follows the master's row at the next run.
  query->Close();
  // The master moves to ID 3, and both conditions now match that one row.
  master->Next();
  query->Open();
  EXPECT_EQ(query->RecordCount(), 1);
  // A master destroyed first leaves no link behind.
  master.reset();
  EXPECT_EQ(query->DataSource(), nullptr);
}

TEST_P(QueryTest, ClosingTheDatabaseClosesAnOpenQuery) {
  CreateFilled(3)->Close();
  // The in-memory store has no close to test.
  if (GetParam().InMemory) return;
  auto query = NewQuery("SELECT ID FROM DS WHERE ID > 1");
  auto other = NewQuery("SELECT * FROM DS");
  query->Open();
  // One query is open and the other only prepared; closing the database undoes both.
  other->Prepare();
  FDatabase->Close();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_FALSE(other->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  // After the database reopens, the same query opens again with ID > 1, giving {2, 3}.
  FDatabase->Open();
  query->Open();
  EXPECT_EQ(Ids(*query), (std::vector<int32_t>{2, 3}));
}

// Every QueryTest runs once for each of the three stores, named by StoreName.
INSTANTIATE_TEST_SUITE_P(Stores, QueryTest,
                         ::testing::Values(dataset_test::kMemoryStore, dataset_test::kFileStore,
                                           dataset_test::kMultiUserStore),
                         dataset_test::StoreName);

}  // namespace
