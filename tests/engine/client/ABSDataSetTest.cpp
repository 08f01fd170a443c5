// The dataset behaviour, driven through table datasets on the in-memory database and on
// database files (single- and multi-user): navigation from both ends and past them,
// record numbers, bookmarks, record counts under a filter, Locate with its options,
// ranges, conditions, editing with the cursor's outcomes raised as EABSEngineError, field
// values and NULLs, BLOB fields as streams, calculated fields, and one dataset used by
// several threads in turn.
#include "engine/client/ABSDataSet.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ABSDatabaseTestSupport.h"
#include "DataSetTestSupport.h"
#include "engine/client/ABSTable.h"
#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/sql/expr/ABSExpression.h"
#include "support/RaisedCode.h"

namespace {

using dataset_test::DataSetFixture;
using dataset_test::Ids;
using dataset_test::IntValue;
using database_test::MessageOf;

// Parameterised on the store (see 1142), so each test runs on the in-memory database, on a file,
// and on a multi-user file. Going by the expectations, CreateFilled(n) gives rows with ID 1..n and
// NAME "rowN". Ids collects one field's values, walking forward or backward.
class DataSetTest : public DataSetFixture {};

// Ids walks to the end, so Eof is already set here. Field names are matched without regard to
// case.
TEST_P(DataSetTest, NavigatesBothWaysAndStopsAtTheEnds) {
  auto table = CreateFilled(5);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Past the end the last row stays current.
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->FieldByName("id").AsInteger(), 5);
  // A backward walk ends with Bof set and the first row current.
  EXPECT_EQ(Ids(*table, false), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);

  table->First();
  // MoveBy returns the rows actually moved. From row 3, MoveBy(10) moves only 2 rows, to row 5,
  // and sets Eof. MoveBy(-10) from row 5 moves -4 and sets Bof.
  EXPECT_EQ(table->MoveBy(2), 2);
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "row3");
  EXPECT_EQ(table->RecNo(), 3);
  EXPECT_EQ(table->MoveBy(10), 2);
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->MoveBy(-10), -4);
  EXPECT_TRUE(table->Bof());
  EXPECT_EQ(table->RecordCount(), 5);

  table->SetRecNo(4);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);
  const TABSBookmark four = table->GetBookmark();
  // BY_NAME_DESC orders by NAME descending, "row5" first, which reverses the ID order. A bookmark
  // taken under the natural order still finds row 4 after the index changes back.
  table->SetIndexName("BY_NAME_DESC");
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(Ids(*table, false), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  table->SetIndexName("");
  table->GotoBookmark(four);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);
  table->Next();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 5);

  // A closed dataset reports 0 records and RecNo -1.
  table->Close();
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->RecNo(), -1);
}

// An empty table is at both ends at once. MoveBy moves 0 rows, and fields read as NULL or as empty
// text.
TEST_P(DataSetTest, EmptyTableIsAtBothEnds) {
  auto table = CreateFilled(0);
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->Bof());
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->MoveBy(3), 0);
  EXPECT_TRUE(table->FieldByName("ID").IsNull());
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "");
  EXPECT_EQ(table->RecordCount(), 0);
}

// The cases show the filter rules. String comparisons are case-sensitive unless foCaseInsensitive
// is set. A trailing '*' matches as a prefix unless foNoPartialCompare is set. RecordCount counts
// only the rows the filter shows.
TEST_P(DataSetTest, FilterLimitsRowsAndRecordCount) {
  auto table = CreateFilled(6);
  struct Case {
    const char* Filter;
    TFilterOptions Options;
    std::vector<int32_t> Expected;
  };
  const Case cases[] = {
      {"ID > 3", 0, {4, 5, 6}},
      {"ID >= 2 AND ID <= 3", 0, {2, 3}},
      {"NAME = 'ROW2'", 0, {}},
      {"NAME = 'ROW2'", foCaseInsensitive, {2}},
      {"NAME = 'row*'", 0, {1, 2, 3, 4, 5, 6}},
      {"NAME = 'row*'", foNoPartialCompare, {}},
      {"ID > 99", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Filter) + " options " + std::to_string(c.Options));
    // Filtering is switched off first, so the new text and options take effect together when it is
    // switched on again.
    table->SetFiltered(false);
    table->SetFilter(c.Filter);
    table->SetFilterOptions(c.Options);
    table->SetFiltered(true);
    EXPECT_EQ(table->RecordCount(), int64_t(c.Expected.size()));
    EXPECT_EQ(Ids(*table), c.Expected);
    std::vector<int32_t> backward(c.Expected.rbegin(), c.Expected.rend());
    EXPECT_EQ(Ids(*table, false), backward);
  }
  // A row posted that the filter hides is not shown.
  table->SetFiltered(false);
  table->SetFilter("ID > 3");
  table->SetFiltered(true);
  // The row with ID 0 is stored but hidden by "ID > 3". The unfiltered count of 7 proves the post
  // went through.
  table->Insert();
  table->FieldByName("ID").SetAsInteger(0);
  table->Post();
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{4, 5, 6}));
  table->SetFiltered(false);
  EXPECT_EQ(table->RecordCount(), 7);

  // An unparsable filter leaves the dataset as it was.
  table->SetFilter("ID >");
  // A filter that fails to parse is reported when filtering is switched on, and Filtered stays
  // false.
  EXPECT_THROW(table->SetFiltered(true), EABSException);
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(table->RecordCount(), 7);
  table->SetFilter("ID > 5");
  table->SetFiltered(true);
  // While the dataset is filtered, SetFilter parses at once. A failure keeps the old text and the
  // old rows.
  EXPECT_THROW(table->SetFilter("ID > 5 6"), EABSException);
  EXPECT_EQ(table->Filter(), "ID > 5");
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{6}));
}

// OnFilterRecord filters on its own when Filtered is set, with no filter text; here it keeps the
// even IDs.
TEST_P(DataSetTest, FilterRecordEventAndFindWithoutFiltering) {
  auto table = CreateFilled(6);
  table->OnFilterRecord = [](TABSDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("ID").AsInteger() % 2 == 0;
  };
  table->SetFiltered(true);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{2, 4, 6}));
  table->OnFilterRecord = nullptr;
  table->SetFiltered(false);

  // FindFirst, FindNext and FindLast search with the filter text while Filtered is off. A FindNext
  // that finds nothing returns false and leaves the row where it was.
  table->SetFilter("ID > 2 AND ID < 6");
  ASSERT_TRUE(table->FindFirst());
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  ASSERT_TRUE(table->FindNext());
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 4);
  ASSERT_TRUE(table->FindLast());
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 5);
  EXPECT_FALSE(table->FindNext());
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 5);
  // The dataset itself is not filtered.
  EXPECT_EQ(table->RecordCount(), 6);
}

// The rows are appended in the order 1, 2, 3. Locate is exact and case-sensitive by default;
// loPartialKey turns the value into a prefix. Each search starts from Last, so a miss must leave
// ID 3 current.
TEST_P(DataSetTest, LocateWithCaseAndPartialOptions) {
  auto table = CreateFilled(0);
  for (auto [id, name] : {std::pair{1, "alphabet"}, {2, "Alpha"}, {3, "Beta"}}) {
    table->Append();
    table->FieldByName("ID").SetAsInteger(id);
    table->FieldByName("NAME").SetAsString(name);
    table->Post();
  }
  struct Case {
    const char* Value;
    TLocateOptions Options;
    int32_t Expected;  // -1: not found
  };
  const Case cases[] = {
      {"Alpha", 0, 2},
      {"alpha", 0, -1},
      {"alpha", loCaseInsensitive, 2},
      {"alphab", 0, -1},
      {"alphab", loPartialKey, 1},
      {"ALPHAB", loPartialKey | loCaseInsensitive, 1},
      {"BE", loPartialKey, -1},
      {"BE", loPartialKey | loCaseInsensitive, 3},
      {"Gamma", loPartialKey | loCaseInsensitive, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Value) + " options " + std::to_string(c.Options));
    table->Last();
    TABSVariant value(bftString);
    value.SetAsString(c.Value);
    EXPECT_EQ(table->Locate("NAME", value, c.Options), c.Expected >= 0);
    // Not found: the row stays the one before the search.
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), c.Expected >= 0 ? c.Expected : 3);
  }

  // Several fields at once, within the filter.
  TABSVariant values[2];
  // Several fields are named with ';', one value each. The search respects the filter, and on a
  // closed dataset it raises 10271.
  values[0].SetAsInteger(1);
  values[1].SetAsString("alphabet");
  EXPECT_TRUE(table->Locate("ID;NAME", values));
  table->SetFilter("ID <> 1");
  table->SetFiltered(true);
  EXPECT_FALSE(table->Locate("ID;NAME", values));
  table->Close();
  EXPECT_EQ(CodeOf([&] { table->Locate("ID;NAME", values); }), 10271);
}

// SetRange needs a current index. The bounds are inclusive (2..4 gives three rows), and an empty
// end leaves the range open above.
TEST_P(DataSetTest, RangeOnTheCurrentIndex) {
  auto table = CreateFilled(6);
  TABSVariant two, four;
  two.SetAsInteger(2);
  four.SetAsInteger(4);
  EXPECT_THROW(table->SetRange({&two, 1}, {&four, 1}), EDatabaseError);
  table->SetIndexName("BY_ID");
  table->SetRange({&two, 1}, {&four, 1});
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(table->RecordCount(), 3);
  table->SetRange({&four, 1}, {});
  EXPECT_EQ(Ids(*table, false), (std::vector<int32_t>{6, 5, 4}));
  table->CancelRange();
  EXPECT_EQ(table->RecordCount(), 6);
}

// The IDs are appended as 10, 30, 20; BY_ID orders them 10, 20, 30. Without Nearest, a missing 25
// returns false and stays on 10, where First left it. With Nearest, 25 lands on 30 and 5 on 10.
// For 99, FindKey returns false yet stands on 30.
TEST_P(DataSetTest, FindKeyExactAndNearest) {
  auto table = CreateFilled(0);
  for (int32_t id : {10, 30, 20}) {
    table->Append();
    table->FieldByName("ID").SetAsInteger(id);
    table->Post();
  }
  TABSVariant key;
  key.SetAsInteger(20);
  EXPECT_THROW(table->FindKey({&key, 1}), EDatabaseError);
  table->SetIndexName("BY_ID");
  struct Case {
    int32_t Key;
    bool Nearest;
    bool Found;
    int32_t StandsOn;
  };
  const Case cases[] = {{20, false, true, 20}, {25, false, false, 10}, {25, true, true, 30},
                        {5, true, true, 10},   {99, true, false, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Key) + (c.Nearest ? " nearest" : ""));
    table->First();
    key.SetAsInteger(c.Key);
    EXPECT_EQ(table->FindKey({&key, 1}, c.Nearest), c.Found);
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), c.StandsOn);
  }
  // Prior from the row that FindKey(99, true) reached gives 20, so that row is 30 in index order.
  table->FindKey({&key, 1}, true);
  table->Prior();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 20);
}

// The condition is applied together with the filter, and a row must pass both.
// SetCondition(nullptr) removes only the condition.
TEST_P(DataSetTest, ConditionBesideTheFilter) {
  auto table = CreateFilled(6);
  TABSExpression condition;
  condition.ParseFilter(*table->Cursor(), "ID <= 4", false, false);
  table->SetCondition(&condition);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{1, 2, 3, 4}));
  table->SetFilter("ID >= 3");
  table->SetFiltered(true);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(table->RecordCount(), 2);
  table->SetCondition(nullptr);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{3, 4, 5, 6}));
}

// Field numbers run 0..2 for ID, NAME and DATA. Number 3 or -1 raises 10000 on read and 10004 on
// write.
TEST_P(DataSetTest, FieldValuesByNumber) {
  auto table = CreateFilled(1);
  TABSVariant value;
  table->GetFieldValue(1, value);
  EXPECT_EQ(value.AsString(), "row1");
  EXPECT_EQ(CodeOf([&] { table->GetFieldValue(3, value); }), 10000);
  EXPECT_EQ(CodeOf([&] { table->GetFieldValue(-1, value); }), 10000);
  table->Edit();
  TABSVariant data(bftBlob);
  data.SetAsString("blob by number");
  table->SetFieldValue(2, data);
  value.SetAsInteger(77);
  table->SetFieldValue(0, value);
  EXPECT_EQ(CodeOf([&] { table->SetFieldValue(3, value); }), 10004);
  table->Post();
  table->GetFieldValue(2, value);
  EXPECT_EQ(value.AsString(), "blob by number");
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 77);
}

// Post in browse state raises 10030, and setting a field without Edit raises 10111.
TEST_P(DataSetTest, EditInsertCancelAndDelete) {
  auto table = CreateFilled(3);
  EXPECT_EQ(CodeOf([&] { table->Post(); }), 10030);
  EXPECT_EQ(CodeOf([&] { table->FieldByName("NAME").SetAsString("x"); }), 10111);

  table->SetRecNo(2);
  table->Edit();
  EXPECT_EQ(table->State(), dsEdit);
  table->FieldByName("NAME").SetAsString("changed");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "row2");

  table->Edit();
  table->FieldByName("NAME").Clear();
  table->Post();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_TRUE(table->FieldByName("NAME").IsNull());
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);

  // The text "10" is converted to an integer. A 40-character NAME is cut to the field's 30
  // characters.
  table->Insert();
  table->FieldByName("ID").SetAsString("10");
  table->FieldByName("NAME").SetAsString(std::string(40, 'x'));
  table->Post();
  EXPECT_EQ(table->FieldByName("ID").AsLargeInt(), 10);
  // A text longer than the field is cut to it.
  EXPECT_EQ(table->FieldByName("NAME").AsString(), std::string(30, 'x'));
  EXPECT_EQ(table->RecordCount(), 4);

  table->Insert();
  table->FieldByName("ID").SetAsInteger(11);
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 4);
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 10);

  // The inserted row 10 sits last in natural order. Deleting the first row makes the next one
  // current; deleting the last makes its predecessor current.
  table->First();
  table->Delete();
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
  table->Last();
  table->Delete();
  // The deleted row was the last: its predecessor is current.
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{2, 3}));

  // Leaving an edit by moving posts it.
  table->First();
  table->Edit();
  table->FieldByName("NAME").SetAsString("posted");
  table->Next();
  table->First();
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "posted");
}

// Seven fields with seven types; S is never set. An unknown name makes FieldByName throw, while
// FindField returns nullptr. Fields(7) is one past the last index and raises 10000.
TEST_P(DataSetTest, FieldValuesOfManyTypes) {
  auto table = NewTable("DS2");
  struct Column {
    const char* Name;
    TABSAdvancedFieldType Type;
    int32_t Size;
  };
  const Column columns[] = {{"I", aftInteger, 0},  {"L", aftLargeInt, 0}, {"F", aftFloat, 0},
                            {"B", aftLogical, 0},  {"D", aftDateTime, 0}, {"W", aftWideString, 10},
                            {"S", aftString, 10}};
  for (const Column& column : columns) {
    TABSFieldDef& field = table->FieldDefs.AddNew();
    field.Name = column.Name;
    field.SetFieldType(column.Type, column.Size);
  }
  table->CreateTable();
  table->Open();
  table->Insert();
  table->FieldByName("I").SetAsInteger(-7);
  table->FieldByName("L").SetAsLargeInt(int64_t(1) << 40);
  table->FieldByName("F").SetAsFloat(2.5);
  table->FieldByName("B").SetAsBoolean(true);
  table->FieldByName("D").SetAsDateTime({738000, 3600000});
  table->FieldByName("W").SetAsString("wide");
  table->Post();
  table->First();
  EXPECT_EQ(table->FieldByName("I").AsInteger(), -7);
  EXPECT_EQ(table->FieldByName("I").AsString(), "-7");
  EXPECT_EQ(table->FieldByName("L").AsLargeInt(), int64_t(1) << 40);
  EXPECT_DOUBLE_EQ(table->FieldByName("F").AsFloat(), 2.5);
  EXPECT_TRUE(table->FieldByName("B").AsBoolean());
  EXPECT_EQ(table->FieldByName("D").AsDateTime(), (TABSDateTime{738000, 3600000}));
  EXPECT_EQ(table->FieldByName("W").AsString(), "wide");
  // NULLs read as the type's zero.
  EXPECT_TRUE(table->FieldByName("S").IsNull());
  EXPECT_EQ(table->FieldByName("S").AsInteger(), 0);
  EXPECT_EQ(table->FieldByName("S").AsDateTime(), TABSDateTime());
  EXPECT_FALSE(table->FieldByName("S").AsBoolean());
  EXPECT_THROW(table->FieldByName("NOPE"), EDatabaseError);
  EXPECT_EQ(table->FindField("nope"), nullptr);
  EXPECT_EQ(CodeOf([&] { table->Fields(7); }), 10000);
}

TEST_P(DataSetTest, BlobFieldsAsStreams) {
  auto table = CreateFilled(2);
  // 300000 bytes of letters in a repeating pattern. For example, i = 4 gives (4*7) % 26 = 2, which
  // is 'c'.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i * 7 % 26);

  table->First();
  table->Edit();
  table->FieldByName("DATA").SetAsString(big);
  table->Post();
  table->Next();
  table->Edit();
  {
    // The stream is destroyed at the end of the block, before Post is called.
    auto stream = table->CreateBlobStream(table->FieldByName("DATA"), TABSBlobOpenMode::Write);
    stream->WriteBuffer("streamed", 8, 10125);
  }
  table->Post();

  table->First();
  EXPECT_EQ(table->FieldByName("DATA").AsString(), big);
  {
    auto stream = table->CreateBlobStream(table->FieldByName("DATA"), TABSBlobOpenMode::Read);
    EXPECT_EQ(stream->GetSize(), int64_t(big.size()));
    // A stream opened for reading refuses Write with 10116.
    EXPECT_EQ(CodeOf([&] { stream->Write("x", 1); }), 10116);
  }
  table->Next();
  EXPECT_EQ(table->FieldByName("DATA").AsString(), "streamed");
  EXPECT_FALSE(table->FieldByName("DATA").IsNull());
  // A write stream needs an edit.
  EXPECT_EQ(CodeOf([&] { table->CreateBlobStream(table->FieldByName("DATA"), TABSBlobOpenMode::Write); }), 10111);

  table->Edit();
  table->FieldByName("DATA").Clear();
  table->Post();
  EXPECT_TRUE(table->FieldByName("DATA").IsNull());
}

// Two datasets work on the same table. Short lock timings make refused locks fail quickly. The
// multi-user branch returns early; the rest covers the single-user stores.
TEST_P(DataSetTest, ChangeByAnotherDatasetIsAnEngineError) {
  auto first = CreateFilled(2);
  auto second = NewTable();
  second->Open();
  TABSCursorLockTimings timings;
  timings.TablePause = 2;
  timings.TableTries = 3;
  timings.RecordPause = 2;
  timings.RecordTries = 3;
  second->Cursor()->SetLockTimings(timings);
  first->Cursor()->SetLockTimings(timings);
  // The engine error of a refused change; the dataset stays in `state`.
  auto expectOutcome = [](TABSDataSet& dataSet, auto action, int32_t code, TDataSetState state) {
    try {
      action();
      ADD_FAILURE() << "the change went through";
    } catch (const EABSEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_EQ(e.ErrorText(), EABSEngineError::TextOf(code, ""));
    }
    EXPECT_EQ(dataSet.State(), state);
  };

  second->Edit();
  if (GetParam().MultiUser) {
    // A multi-user table is locked for the change from its beginning to its post.
    expectOutcome(*first, [&] { first->Edit(); }, crTableLocked, dsBrowse);
    second->FieldByName("NAME").SetAsString("second");
    second->Post();
    first->First();
    EXPECT_EQ(first->FieldByName("NAME").AsString(), "second");
    return;
  }
  // first posts while second is editing. second's Post then raises crUpdateModified and stays in
  // dsEdit. Its Cancel rereads the row and shows "first".
  first->Edit();
  first->FieldByName("NAME").SetAsString("first");
  first->Post();
  second->FieldByName("NAME").SetAsString("second");
  expectOutcome(*second, [&] { second->Post(); }, crUpdateModified, dsEdit);
  second->Cancel();
  EXPECT_EQ(second->FieldByName("NAME").AsString(), "first");

  // The row second is editing is deleted by first, so second's Post raises crUpdateDeleted. After
  // Cancel, second sees one row, ID 2.
  second->Edit();
  first->First();
  first->Delete();
  expectOutcome(*second, [&] { second->Post(); }, crUpdateDeleted, dsEdit);
  second->Cancel();
  EXPECT_EQ(second->RecordCount(), 1);
  EXPECT_EQ(second->FieldByName("ID").AsInteger(), 2);
}

// Opening checks the database name, then the table name, then whether the table exists (10027),
// then the session (20002). A failed open leaves Database() at nullptr. Post and Delete on the
// closed table raise 10029 and 10068.
TEST_P(DataSetTest, OpeningErrors) {
  TABSTable table;
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "DatabaseName property is blank");
  table.SetDatabaseName(DatabaseName());
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Missing TableName property");
  EXPECT_FALSE(table.Active());
  table.SetTableName("NO_SUCH_TABLE");
  EXPECT_EQ(CodeOf([&] { table.Open(); }), 10027);
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.Database(), nullptr);
  table.SetSessionName("NoSuchSession");
  EXPECT_EQ(CodeOf([&] { table.Open(); }), 20002);
  EXPECT_EQ(CodeOf([&] { table.Post(); }), 10029);
  EXPECT_EQ(CodeOf([&] { table.Delete(); }), 10068);
}

// A read-only dataset refuses Delete with 10069 and also refuses Edit. It stays in browse state
// with both rows intact.
TEST_P(DataSetTest, ReadOnlyDatasetRefusesChanges) {
  CreateFilled(2)->Close();
  auto table = NewTable();
  table->SetReadOnly(true);
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_EQ(CodeOf([&] { table->Delete(); }), 10069);
  EXPECT_THROW(table->Edit(), EABSException);
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->RecordCount(), 2);
}

// Each thread is joined before the next one starts, so uses never overlap. A table opened in
// another thread is then read on this one.
TEST_P(DataSetTest, UsedFromThreadsInTurn) {
  auto table = CreateFilled(3);
  std::vector<int32_t> ids;
  std::thread([&] { ids = Ids(*table); }).join();
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  std::thread([&] {
    table->First();
    table->Edit();
    table->FieldByName("NAME").SetAsString("from a thread");
    table->Post();
  }).join();
  table->Close();
  std::thread([&] { table->Open(); }).join();
  EXPECT_EQ(table->FieldByName("NAME").AsString(), "from a thread");
}

TEST_P(DataSetTest, ProjectionShowsChosenFieldsUnderTheirNames) {
  auto table = CreateFilled(3);
  table->Last();
  // The first list names the source fields, the second their new names; an empty name keeps the
  // source name. NAME is renamed to "ID", so the second ID field becomes "ID_1".
  table->SetProjection({"NAME", "ID", "id"}, {"ID", "", "KEY"});
  ASSERT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->Fields(0).FieldName(), "ID");
  EXPECT_EQ(table->Fields(1).FieldName(), "ID_1");
  EXPECT_EQ(table->Fields(2).FieldName(), "KEY");
  // The same row, read through the new names.
  EXPECT_EQ(table->FieldByName("ID_1").AsInteger(), 3);
  EXPECT_EQ(table->FieldByName("ID").AsString(), "row3");
  EXPECT_EQ(table->FieldByName("KEY").AsInteger(), 3);
  EXPECT_EQ(table->FindField("NAME"), nullptr);
  // The three error cases are: one field with no names (10321), no fields (10322), and an unknown
  // field (10323). Each failed call leaves the projection as it was.
  EXPECT_EQ(CodeOf([&] { table->SetProjection({"ID"}, {}); }), 10321);
  EXPECT_EQ(CodeOf([&] { table->SetProjection({}, {}); }), 10322);
  EXPECT_EQ(CodeOf([&] { table->SetProjection({"NOPE"}, {"X"}); }), 10323);
  EXPECT_EQ(table->FieldCount(), 3);
  // Reopening shows every field again.
  table->Close();
  table->Open();
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_NE(table->FindField("NAME"), nullptr);
}

// DOUBLE_ID (twice ID) and LABEL (NAME and "!", left NULL for ID 3), counting the calls.
void AddCalculatedFields(TABSDataSet& dataSet, int32_t& calls) {
  dataSet.AddCalculatedField("DOUBLE_ID", aftInteger);
  dataSet.AddCalculatedField("LABEL", aftString, 20);
  dataSet.OnCalcFields = [&calls](TABSDataSet& ds) {
    ++calls;
    EXPECT_EQ(ds.State(), dsCalcFields);
    // They start out NULL for every record.
    EXPECT_TRUE(ds.FieldByName("DOUBLE_ID").IsNull());
    const int32_t id = ds.FieldByName("ID").AsInteger();
    ds.FieldByName("DOUBLE_ID").SetAsInteger(2 * id);
    if (id != 3) ds.FieldByName("LABEL").SetAsString(ds.FieldByName("NAME").AsString() + "!");
  };
}

// Opening already computes the values. The two calculated fields come after the three data fields
// and have FieldNo -1.
TEST_P(DataSetTest, CalculatedFieldsAreComputedForEveryRowRead) {
  CreateFilled(5)->Close();
  auto table = NewTable();
  int32_t calls = 0;
  AddCalculatedFields(*table, calls);
  table->Open();
  EXPECT_GT(calls, 0);
  ASSERT_EQ(table->FieldCount(), 5);
  TABSField& doubleId = table->FieldByName("double_id");
  EXPECT_TRUE(doubleId.Calculated());
  EXPECT_EQ(doubleId.FieldNo(), -1);
  EXPECT_EQ(doubleId.DataType(), aftInteger);
  EXPECT_EQ(table->Fields(4).FieldName(), "LABEL");

  EXPECT_EQ(Ids(*table, true, "DOUBLE_ID"), (std::vector<int32_t>{2, 4, 6, 8, 10}));
  EXPECT_EQ(Ids(*table, false, "DOUBLE_ID"), (std::vector<int32_t>{10, 8, 6, 4, 2}));
  std::vector<std::string> labels;
  // LABEL is left NULL for ID 3, so it reads as "".
  for (table->First(); !table->Eof(); table->Next()) labels.push_back(table->FieldByName("LABEL").AsString());
  EXPECT_EQ(labels, (std::vector<std::string>{"row1!", "row2!", "", "row4!", "row5!"}));

  // Every way of reaching a row computes its values.
  table->SetRecNo(3);
  EXPECT_EQ(doubleId.AsInteger(), 6);
  EXPECT_TRUE(table->FieldByName("LABEL").IsNull());
  ASSERT_TRUE(table->Locate("ID", IntValue(4)));
  EXPECT_EQ(doubleId.AsInteger(), 8);
  EXPECT_EQ(table->FieldByName("LABEL").AsString(), "row4!");
  const TABSBookmark four = table->GetBookmark();
  table->SetIndexName("BY_ID");
  const TABSVariant two = IntValue(2);
  ASSERT_TRUE(table->FindKey(std::span<const TABSVariant>(&two, 1)));
  EXPECT_EQ(doubleId.AsInteger(), 4);
  table->GotoBookmark(four);
  EXPECT_EQ(doubleId.AsInteger(), 8);

  // A filter event sees the calculated values of the record it judges.
  table->OnFilterRecord = [](TABSDataSet& ds, bool& accept) { accept = ds.FieldByName("DOUBLE_ID").AsInteger() > 4; };
  table->SetFiltered(true);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{3, 4, 5}));
  table->SetFiltered(false);
  table->OnFilterRecord = nullptr;
}

TEST_P(DataSetTest, CalculatedFieldsAreSetOnlyInTheirEventAndNeverStored) {
  CreateFilled(3)->Close();
  auto table = NewTable();
  int32_t calls = 0;
  AddCalculatedFields(*table, calls);
  table->Open();
  // Setting a calculated field outside its event is refused, whether browsing or editing.
  const std::string refused = "Calculated field 'DOUBLE_ID' can be set only in OnCalcFields";
  EXPECT_EQ(MessageOf([&] { table->FieldByName("DOUBLE_ID").SetAsInteger(7); }), refused);
  table->Edit();
  EXPECT_EQ(MessageOf([&] { table->FieldByName("DOUBLE_ID").SetAsInteger(7); }), refused);
  // A change of a data field computes them again while editing (AutoCalcFields).
  table->FieldByName("ID").SetAsInteger(10);
  EXPECT_EQ(table->FieldByName("DOUBLE_ID").AsInteger(), 20);
  table->Post();
  // With AutoCalcFields off, a field change during Insert leaves DOUBLE_ID NULL. The Post then
  // computes it: 11 gives 22.
  table->SetAutoCalcFields(false);
  table->Insert();
  table->FieldByName("ID").SetAsInteger(11);
  EXPECT_TRUE(table->FieldByName("DOUBLE_ID").IsNull());
  table->Post();
  EXPECT_EQ(table->FieldByName("DOUBLE_ID").AsInteger(), 22);

  // Moving or changing the dataset from the event fails, and leaves it usable.
  table->OnCalcFields = [](TABSDataSet& ds) { ds.Next(); };
  EXPECT_EQ(MessageOf([&] { table->First(); }), "Cannot move or change a dataset inside OnCalcFields");
  EXPECT_EQ(table->State(), dsBrowse);
  table->OnCalcFields = nullptr;
  table->First();
  EXPECT_TRUE(table->FieldByName("DOUBLE_ID").IsNull());
  table->Close();

  // The table has only its own fields and rows.
  table->ClearCalculatedFields();
  table->Open();
  EXPECT_EQ(table->FieldCount(), 3);
  EXPECT_EQ(table->FieldDefs.Count(), 3);
  EXPECT_EQ(table->FindField("DOUBLE_ID"), nullptr);
  EXPECT_EQ(Ids(*table), (std::vector<int32_t>{10, 2, 3, 11}));
}

// A blank name, a second DOUBLE_ID and a BLOB type are refused when the field is added. A clash
// with the data field NAME, differing only in case, shows up only at Open, and that open fails. On
// an open dataset, adding a field is refused.
TEST_P(DataSetTest, CalculatedFieldDefinitionErrors) {
  CreateFilled(1)->Close();
  struct Case {
    const char* Name;
    TABSAdvancedFieldType Type;
    const char* Message;
    bool AtOpen;
  };
  const Case cases[] = {
      {" ", aftInteger, "Calculated field name is blank", false},
      {"DOUBLE_ID", aftInteger, "Duplicate field name 'DOUBLE_ID'", false},
      {"NOTES", aftMemo, "Calculated field 'NOTES' cannot be a BLOB field", false},
      {"name", aftString, "Duplicate field name 'name'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto table = NewTable();
    table->AddCalculatedField("DOUBLE_ID", aftInteger);
    EXPECT_EQ(MessageOf([&] { table->AddCalculatedField(c.Name, c.Type, 20); }), c.AtOpen ? "" : c.Message);
    EXPECT_EQ(MessageOf([&] { table->Open(); }), c.AtOpen ? c.Message : "");
    EXPECT_EQ(table->Active(), !c.AtOpen);
    if (table->Active()) {
      EXPECT_EQ(table->FieldCount(), 4);
      EXPECT_EQ(MessageOf([&] { table->AddCalculatedField("MORE", aftInteger); }),
                "Cannot perform this operation on an open dataset");
    }
  }
}

// Runs every DataSetTest on the three stores. StoreName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Stores, DataSetTest,
                         ::testing::Values(dataset_test::kMemoryStore, dataset_test::kFileStore,
                                           dataset_test::kMultiUserStore),
                         dataset_test::StoreName);

// Records of the temporary database cannot be edited: the cursor's outcome is raised.
TEST(DataSetTemporaryTest, EditOfATemporaryTableIsAnEngineError) {
  TABSTable table;
  table.SetDatabaseName("TEMP");
  table.SetTableName("DS_TEMP");
  dataset_test::DefineFields(table);
  table.CreateTable();
  table.Open();
  table.Append();
  table.FieldByName("ID").SetAsInteger(1);
  table.Post();
  table.First();
  // The whole edit is inside the try, and the error must carry crUpdateTemporary. Cancel then
  // restores ID 1, and DeleteTable removes the table.
  try {
    table.Edit();
    table.FieldByName("ID").SetAsInteger(2);
    table.Post();
    FAIL() << "the edit went through";
  } catch (const EABSEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), crUpdateTemporary);
  }
  table.Cancel();
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 1);
  table.DeleteTable();
}

// A change the table refuses (here a duplicate key of a unique index) is raised with the
// table's own message, not only with the outcome's number.
TEST(DataSetOutcomeTest, ARefusedPostCarriesTheTablesMessage) {
  TABSTable table;
  table.SetDatabaseName("MEMORY");
  table.SetTableName("DS_UNIQUE");
  dataset_test::DefineFields(table);
  // The index is made unique and a unique constraint is added on ID. The second Append with ID 7
  // is left unposted so the try block can post it.
  table.IndexDefs.Items(0).Unique = 1;
  auto& unique = static_cast<TABSConstraintDefUnique&>(table.ConstraintDefs.AddNew(kABSConstraintUnique));
  unique.Name = "C_Unique$ID";
  unique.TargetName = "BY_ID";
  unique.Columns.push_back({"ID", -1});
  table.CreateTable();
  table.Open();
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    table.Append();
    table.FieldByName("ID").SetAsInteger(7);
    if (attempt == 0) table.Post();
  }
  try {
    table.Post();
    FAIL() << "the duplicate key went in";
  } catch (const EABSEngineError& e) {
    // The table's message must be non-empty and must appear inside the exception's Message.
    EXPECT_EQ(e.ErrorCode(), -8);
    EXPECT_FALSE(e.ErrorText().empty());
    EXPECT_NE(e.Message().find(e.ErrorText()), std::string::npos);
  }
  table.Cancel();
  table.Close();
  table.DeleteTable();
}

}  // namespace
