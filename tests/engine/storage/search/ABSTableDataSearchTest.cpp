// Record search on a table of 3000 records (ID, A = ID mod 60, B = ID div 300, NAME
// alternating "KEY<n>" / "Key<n>"), with a unique key on ID, an index on (A, B) and a
// case-insensitive index on NAME, kept in a database file and, for the tests that do not
// count pages, also in memory. Expressions are small stand-ins for the SQL layer's:
// a comparison of a field with a constant that offers an index condition on indexes whose
// first column is the field, a conjunction, a prefix range over (A, B), and a predicate
// that offers none (as LIKE does).
//
// Access paths are proven by the pages the table's page manager hands out (cache hits
// included) and by how often an expression is evaluated (also where a key filter of an
// expression spares the records of the entries it rejects); results are checked against
// the records an unconditioned cursor reads in the same order, filtered in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/disk/ABSDiskTableData.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/search/ABSScanSearchCondition.h"
#include "engine/storage/support/DiskTableTestSupport.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/storage/support/TableDataTestSupport.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "platform/Locale.h"
#include "support/TempDir.h"

namespace {

using disk_table_test::TestDatabase;

// Field numbers in the order SetUp adds the fields (ID, A, B, NAME); GetFieldData, SetFieldData
// and the expressions all address fields by these numbers.
constexpr int32_t kID = 0;
constexpr int32_t kA = 1;
constexpr int32_t kB = 2;
constexpr int32_t kName = 3;
// With 3000 records, each A value (0..59) has 50 records, each B value (0..9) has 300, and each
// (A, B) pair has 5; the counts the tests expect follow from this.
constexpr int32_t kRecords = 3000;

// The values of one record, as the tests reason about them.
struct Values {
  int32_t ID = 0;
  int32_t A = 0;
  int32_t B = 0;
  std::string Name;
};

// Decodes the four fields of a record buffer. Name is assigned only when GetFieldData reports data
// for NAME, so otherwise it stays empty; the 32-byte buffer is wider than the 20 characters NAME
// is defined with in SetUp.
Values ValuesOf(const TABSFieldDefs& fields, const uint8_t* record) {
  Values values;
  GetFieldData(kID, fields, &values.ID, record);
  GetFieldData(kA, fields, &values.A, record);
  GetFieldData(kB, fields, &values.B, record);
  char name[32] = {};
  if (GetFieldData(kName, fields, name, record)) values.Name = name;
  return values;
}

// The record SetUp inserts for an ID. For example, 2705 gives A = 5, B = 9 and NAME "Key1352" (odd
// ID, 2705 / 2 = 1352); 14 gives A = 14, B = 0 and "KEY7".
Values RowValues(int32_t id) {
  return {id, id % 60, id / 300, std::string(id % 2 ? "Key" : "KEY") + std::to_string(id / 2)};
}

// Turns a three-way order (negative, zero, positive) into the truth of a condition type;
// ictGreaterOrEqual, like any type not listed, falls to the default of order >= 0.
bool Compare(int32_t type, int32_t order) {
  switch (type) {
    case ictEqual:
      return order == 0;
    case ictLess:
      return order < 0;
    case ictGreater:
      return order > 0;
    case ictLessOrEqual:
      return order <= 0;
    default:
      return order >= 0;
  }
}

// What the stand-ins share: evaluation counting and the "answered" bookkeeping of parts.
class TStandIn : public TABSScanExpression {
 public:
  // Keeps a count per part, not a flag: each mark adds one and each unmark subtracts one, and
  // Answered holds only while the count is positive, so a part marked by two conditions stays
  // answered until both are withdrawn.
  void SetPartsAnswered(const std::vector<const void*>& parts, bool answered) override {
    for (const void* part : parts) FAnswered[part] += answered ? 1 : -1;
  }
  // Raised by each subclass's IsTrueForRecord; the tests read it to tell whether a path evaluated
  // records, and some reset it between phases.
  int32_t Evaluations = 0;

 protected:
  bool Answered(const void* part) const {
    auto found = FAnswered.find(part);
    return found != FAnswered.end() && found->second > 0;
  }
  // Adds an index condition on `indexDef` over `columns` columns, the key values written
  // by `write`, answering `part`.
  static void AddKeyCondition(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                              const TABSIndexDef& indexDef, const TABSFieldDefs& fieldDefs, int32_t type,
                              int32_t columns, const std::function<void(uint8_t*)>& write, const void* part) {
    // The key is a full record buffer, prepared as for an insert, with the key values written at
    // their record positions by write; KeyColumnCount says how many leading index columns take
    // part. LinkedNodes carries part, which the engine passes back through SetPartsAnswered, and
    // LinkedConditions ties the condition to link.
    TABSScanSearchCondition condition;
    condition.AllocateKeyBuffer(fieldDefs.RecordSize());
    PrepareRecordForInsert(fieldDefs, condition.KeyBuffer);
    write(condition.KeyBuffer);
    condition.ConditionType = uint8_t(type);
    condition.KeyColumnCount = columns;
    condition.IndexID = indexDef.ObjectID;
    condition.LinkedNodes = {part};
    condition.LinkedConditions = {&link};
    conditions.AddCondition(condition);
  }

 private:
  std::map<const void*, int32_t> FAnswered;
};

// field <op> constant, for integer or text fields; offers a condition on every index
// whose first column is the field (text: only when the index's case option matches).
class TFieldCompare : public TStandIn {
 public:
  TFieldCompare(const TABSFieldDefs& fields, int32_t fieldNo, int32_t type, int32_t value)
      : FFields(fields), FFieldNo(fieldNo), FType(type), FInteger(value) {}
  TFieldCompare(const TABSFieldDefs& fields, int32_t fieldNo, int32_t type, std::string value, bool caseInsensitive)
      : FFields(fields), FFieldNo(fieldNo), FType(type), FText(std::move(value)), FIsText(true),
        FCaseInsensitive(caseInsensitive) {}

  bool IsTrueForRecord(const uint8_t* record) override {
    ++Evaluations;
    // A NULL field fails every comparison, whatever the condition type.
    if (IsFieldNull(record, FFieldNo)) return false;
    const Values values = ValuesOf(FFields, record);
    if (!FIsText) {
      // Integer comparisons read ID, A, or otherwise B; the result of the three-way comparison
      // goes through Compare.
      const int32_t value = FFieldNo == kID ? values.ID : (FFieldNo == kA ? values.A : values.B);
      return Compare(FType, value < FInteger ? -1 : (value > FInteger ? 1 : 0));
    }
    std::string left = values.Name;
    std::string right = FText;
    // Both sides are upper-cased, so "Key7" (ID 15) and "KEY7" (ID 14) compare equal only in this
    // mode.
    if (FCaseInsensitive) {
      left = platform::UpperAnsi(left);
      right = platform::UpperAnsi(right);
    }
    return Compare(FType, left.compare(right));
  }
  void DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                             const TABSIndexDefs& indexDefs, const TABSFieldDefs& fieldDefs, int32_t) override {
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
      const TABSIndexDef& indexDef = indexDefs.Items(i);
      const TABSIndexColumn& column = indexDef.Columns[0];
      // Only an index's first column is matched, with names compared case-insensitively. Of
      // SetUp's indexes, a condition on A therefore reaches IX_AB and one on ID reaches PK_ID,
      // while one on B reaches none, because B is only the second column of IX_AB and must be
      // evaluated on records.
      if (platform::UpperAnsi(column.Name) != platform::UpperAnsi(fieldDefs.Items(FFieldNo).Name)) continue;
      // A text condition whose case option differs from the column's derives nothing, so a
      // case-sensitive comparison on NAME cannot use IX_NAME and is evaluated on every record.
      if (FIsText && (column.CaseInsensitive != 0) != FCaseInsensitive) continue;
      // The part is this object, the same pointer that IsAnsweredByIndex asks about, so a mark on
      // any condition derived here answers the whole comparison.
      AddKeyCondition(conditions, link, indexDef, fieldDefs, FType, 1, [&](uint8_t* key) { Write(fieldDefs, key); },
                      this);
    }
  }
  bool IsAnsweredByIndex() const override { return Answered(this); }

  // Writes the constant into a key buffer laid out as a record: text as a C string, integers
  // through the address of FInteger.
  void Write(const TABSFieldDefs& fieldDefs, uint8_t* key) const {
    if (FIsText) {
      SetFieldData(FFieldNo, fieldDefs, FText.c_str(), key);
    } else {
      SetFieldData(FFieldNo, fieldDefs, &FInteger, key);
    }
  }

 private:
  // Held by reference: the field definitions must outlive the expression.
  const TABSFieldDefs& FFields;
  int32_t FFieldNo;
  int32_t FType;
  int32_t FInteger = 0;
  std::string FText;
  bool FIsText = false;
  bool FCaseInsensitive = false;
};

// left AND right.
class TAnd : public TStandIn {
 public:
  TAnd(TABSScanExpression& left, TABSScanExpression& right) : FLeft(left), FRight(right) {}
  bool IsTrueForRecord(const uint8_t* record) override {
    ++Evaluations;
    // Short-circuits, so the right side is evaluated only on records the left accepts. The
    // children count their own evaluations apart from this one.
    return FLeft.IsTrueForRecord(record) && FRight.IsTrueForRecord(record);
  }
  void DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                             const TABSIndexDefs& indexDefs, const TABSFieldDefs& fieldDefs,
                             int32_t sessionID) override {
    // The conditions of both children are linked to the same link, which lets the engine combine
    // bounds on one column, as the contradictory pairs of ContradictoryConditionsReadNoPage show.
    FLeft.DeriveIndexConditions(conditions, link, indexDefs, fieldDefs, sessionID);
    FRight.DeriveIndexConditions(conditions, link, indexDefs, fieldDefs, sessionID);
  }
  // Marks are forwarded to both children; each counts only the part pointers it recognises.
  void SetPartsAnswered(const std::vector<const void*>& parts, bool answered) override {
    FLeft.SetPartsAnswered(parts, answered);
    FRight.SetPartsAnswered(parts, answered);
  }
  // The conjunction counts as answered only if each side is, so one unanswered side keeps the
  // record evaluation.
  bool IsAnsweredByIndex() const override { return FLeft.IsAnsweredByIndex() && FRight.IsAnsweredByIndex(); }

 private:
  TABSScanExpression& FLeft;
  TABSScanExpression& FRight;
};

// A = a AND B <op> b, offering both the one-column equality and the two-column bound on
// an index over (A, B): the two conditions of different widths must fold into one range.
class TPrefixRange : public TStandIn {
 public:
  TPrefixRange(const TABSFieldDefs& fields, int32_t a, int32_t type, int32_t b)
      : FFields(fields), FA(a), FType(type), FB(b) {}
  bool IsTrueForRecord(const uint8_t* record) override {
    ++Evaluations;
    const Values values = ValuesOf(FFields, record);
    // The B comparison is turned into a three-way order for Compare, as in TFieldCompare.
    return values.A == FA && Compare(FType, values.B < FB ? -1 : (values.B > FB ? 1 : 0));
  }
  void DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                             const TABSIndexDefs& indexDefs, const TABSFieldDefs& fieldDefs, int32_t) override {
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
      const TABSIndexDef& indexDef = indexDefs.Items(i);
      // Column names are compared exactly here, unlike in TFieldCompare, and only indexes with at
      // least two columns whose first two are A and B qualify.
      if (indexDef.Columns.size() < 2 || indexDef.Columns[0].Name != "A" || indexDef.Columns[1].Name != "B") continue;
      // Both conditions share this layout; the one-column condition reads only A from it.
      const auto write = [&](uint8_t* key) {
        SetFieldData(kA, fieldDefs, &FA, key);
        SetFieldData(kB, fieldDefs, &FB, key);
      };
      // With a = 7, type ictLess and b = 3, the two conditions are A = 7 and (A, B) < (7, 3);
      // together they leave the records with A = 7 and B in 0..2, which is 15 records. FA and FB
      // serve as the distinct part identities.
      AddKeyCondition(conditions, link, indexDef, fieldDefs, ictEqual, 1, write, &FA);
      AddKeyCondition(conditions, link, indexDef, fieldDefs, FType, 2, write, &FB);
    }
  }
  // The expression counts as answered only when the index has answered both the equality (&FA) and
  // the bound (&FB).
  bool IsAnsweredByIndex() const override { return Answered(&FA) && Answered(&FB); }

 private:
  const TABSFieldDefs& FFields;
  int32_t FA;
  int32_t FType;
  int32_t FB;
};

// A condition no index can answer (as LIKE).
class TPredicate : public TStandIn {
 public:
  TPredicate(const TABSFieldDefs& fields, std::function<bool(const Values&)> test)
      : FFields(fields), FTest(std::move(test)) {}
  bool IsTrueForRecord(const uint8_t* record) override {
    ++Evaluations;
    return FTest(ValuesOf(FFields, record));
  }
  // Derives no condition, so whatever path is chosen, the predicate is evaluated on each record
  // that path reaches.
  void DeriveIndexConditions(TABSScanSearchConditionArray&, TABSScanSearchCondition&, const TABSIndexDefs&,
                             const TABSFieldDefs&, int32_t) override {}
  bool IsAnsweredByIndex() const override { return false; }

 private:
  const TABSFieldDefs& FFields;
  std::function<bool(const Values&)> FTest;
};

// A predicate on A that gives scans over an index with column A a key filter rejecting
// every entry whose A differs from `a` (or is NULL), as a LIKE of a key column rejects
// the keys that settle it; the predicate may ask more of the records it lets through.
class TKeyFiltered : public TPredicate {
 public:
  // The stored test is A == a AND more, so records that pass the key filter are still checked on A
  // by the predicate; more need not test A.
  TKeyFiltered(const TABSFieldDefs& fields, int32_t a, std::function<bool(const Values&)> more)
      : TPredicate(fields, [a, more](const Values& v) { return v.A == a && more(v); }), FA(a) {}
  // A filter is made only when the scanned index's key has field A, at that column's offset within
  // the key; otherwise the result is nullptr, no entry is rejected and Rejected stays 0.
  std::unique_ptr<TABSIndexKeyFilter> CreateIndexKeyFilter(const TABSRecordKeyRef& keyRef) override {
    for (const TABSKeyColumnRef& column : keyRef.Columns())
      if (column.FieldNo == kA) return std::make_unique<TFilter>(column.NodeOffset, FA, Rejected);
    return nullptr;
  }
  // Shared by reference with every filter created, so it accumulates over all scans and is never
  // reset by the class.
  int32_t Rejected = 0;

 private:
  class TFilter : public TABSIndexKeyFilter {
   public:
    TFilter(int32_t offset, int32_t a, int32_t& rejected) : FOffset(offset), FA(a), FRejected(rejected) {}
    // Rejects when the byte at the column's offset is nonzero or the int32 that follows differs
    // from FA. The value is copied with memcpy because it may sit at an unaligned address in the
    // key.
    bool Rejects(const uint8_t* key) const override {
      int32_t a = 0;
      std::memcpy(&a, key + FOffset + 1, sizeof a);
      const bool rejects = key[FOffset] != 0 || a != FA;
      FRejected += rejects ? 1 : 0;
      return rejects;
    }

   private:
    int32_t FOffset;
    int32_t FA;
    // Refers to the owning TKeyFiltered's Rejected, so a filter must not outlive that expression.
    int32_t& FRejected;
  };
  int32_t FA;
};

// A cursor of the test session on the table, with its record buffer.
class TCursor {
 public:
  // Registers the state with the table and points its record buffer at this cursor's own buffer,
  // where reads land and from which Current decodes.
  TCursor(TABSBaseSession& session, TABSTableData& table) : Table(table), FRecord(table.GetRecordBufferSize()) {
    State.Session = &session;
    State.TableName = "S";
    State.RecordBuffer = FRecord.Data();
    Table.AddCursor(State);
  }
  // Unregisters the state; copying is deleted so that two objects never register or remove the
  // same state.
  ~TCursor() { Table.RemoveCursor(State); }
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;

  const TABSFieldDefs& Fields() const { return Table.FieldManager().FieldDefs(); }
  Values Current() const { return ValuesOf(Fields(), FRecord.Data()); }
  // Switching the index also moves the cursor back to its start.
  void SetIndex(int32_t indexID) {
    State.CurrentIndexID = indexID;
    First();
  }
  // First and Last only set flags and read nothing; the following Next or Prior starts from that
  // end.
  void First() {
    State.IsBOF = true;
    State.IsEOF = false;
  }
  void Last() {
    State.IsBOF = false;
    State.IsEOF = true;
  }
  int32_t Next() { return Table.GetNextRecord(State, grmNext); }
  int32_t Prior() { return Table.GetNextRecord(State, grmPrior); }

  // The IDs the cursor reads from its start to its end (or backward from the end).
  std::vector<int32_t> ReadAll(bool forward = true) {
    // Repositions first, so each call reads the whole result again, whatever came before.
    forward ? First() : Last();
    std::vector<int32_t> ids;
    // Stops at the first result other than grOK, which is grEOF forward or grBOF backward at the
    // end.
    for (int32_t result; (result = forward ? Next() : Prior()) == grOK;) ids.push_back(Current().ID);
    return ids;
  }

  // Throws when the table refuses the record, so SetUp stops at the first failed insert.
  void Insert(const Values& values) {
    InitRecord(values);
    if (!Table.InsertRecord(State)) throw EABSException(20141, "insert refused");
  }
  // Fills every field from a blank record; the update in CursorOrderTest uses this too, without
  // inserting.
  void InitRecord(const Values& values) {
    PrepareRecordForInsert(Fields(), FRecord.Data());
    SetFieldData(kID, Fields(), &values.ID, FRecord.Data());
    SetFieldData(kA, Fields(), &values.A, FRecord.Data());
    SetFieldData(kB, Fields(), &values.B, FRecord.Data());
    SetFieldData(kName, Fields(), values.Name.c_str(), FRecord.Data());
  }

  // Public so that tests can set state fields such as the filter, RecordID and the flags directly.
  TABSTableData& Table;
  TABSCursorState State;

 private:
  TABSRecordBuffer FRecord;
};

class TableSearchTest : public ::testing::Test {
 protected:
  // A table of a database file, or one whose records live in memory (no full scan
  // competes with an index there).
  virtual bool OnDisk() const { return true; }
  // Session and Data choose between the file database and the in-memory objects by OnDisk; SetUp
  // calls them after construction, so the overrides apply.
  TABSBaseSession& Session() { return OnDisk() ? FDatabase->Session : FMemorySession; }
  TABSDatabaseData& Data() { return OnDisk() ? static_cast<TABSDatabaseData&>(FDatabase->Data) : FMemory; }

  void SetUp() override {
    if (OnDisk()) {
      // The database file is created first and then opened through TestDatabase.
      TABSDiskDatabaseData(disk_table_test::Settings(FDir.File("search.abs"))).CreateDatabase();
      FDatabase = std::make_unique<TestDatabase>(FDir.File("search.abs"), false);
    }
    // A temporary state serves only to name the table "S" to GetTableData.
    TABSCursorState state;
    state.Session = &Session();
    state.TableName = "S";
    FTable = &Data().GetTableData(state);
    TABSFieldDefs fields;
    disk_table_test::AddField(fields, "ID", aftInteger);
    disk_table_test::AddField(fields, "A", aftInteger);
    disk_table_test::AddField(fields, "B", aftInteger);
    disk_table_test::AddField(fields, "NAME", aftString, 20);
    // Field definitions go in before index definitions, and both before CreateTable.
    FTable->SetFieldDefs(fields);
    TABSIndexDefs indexes;
    disk_table_test::AddIndex(indexes, "PK_ID", "ID", true);
    TABSIndexDef& ab = indexes.AddNew();
    ab.Name = "IX_AB";
    ab.Columns = {{"A"}, {"B"}};
    TABSIndexDef& name = indexes.AddNew();
    name.Name = "IX_NAME";
    name.Columns = {{"NAME"}};
    // Only IX_NAME is case-insensitive; PK_ID is the only unique index of SetUp.
    name.Columns[0].CaseInsensitive = 1;
    FTable->SetIndexDefs(indexes);
    FTable->CreateTable();
    Loader = std::make_unique<TCursor>(Session(), *FTable);
    // All 3000 inserts run in one transaction, committed once.
    Loader->State.InTransaction = true;
    for (int32_t id = 0; id < kRecords; ++id) Loader->Insert(RowValues(id));
    Data().Commit(Session().SessionID());
    Loader->State.InTransaction = false;
    // The cursor under test is created after the load, with no filter or index set.
    Cursor = std::make_unique<TCursor>(Session(), *FTable);
  }
  // The cursors are released before the database, because their destructors unregister from a
  // table that the database data holds.
  void TearDown() override {
    Cursor.reset();
    Loader.reset();
    FDatabase.reset();
  }

  const TABSFieldDefs& Fields() const { return FTable->FieldManager().FieldDefs(); }
  // Maps an index name to the ObjectID that SetIndex and the search conditions use.
  int32_t IndexID(const std::string& name) const {
    const TABSIndexDefs& defs = FTable->IndexManager().IndexDefs();
    return defs.Items(defs.IndexOf(name)).ObjectID;
  }
  int64_t Pages() const { return FTable->PageManager()->PagesFetched(); }
  // Pages the action fetches.
  int64_t PagesOf(const std::function<void()>& action) const {
    const int64_t before = Pages();
    action();
    return Pages() - before;
  }
  // What the cursor should see: every record an unconditioned cursor reads in the same
  // order, filtered here.
  std::vector<int32_t> Expected(int32_t indexID, const std::function<bool(const Values&)>& passes) {
    // A separate unfiltered cursor on the same index, so its order is the one the filtered cursor
    // should follow; it unregisters when the function returns.
    TCursor plain(Session(), *FTable);
    plain.SetIndex(indexID);
    std::vector<int32_t> ids;
    while (plain.Next() == grOK)
      if (passes(plain.Current())) ids.push_back(plain.Current().ID);
    return ids;
  }

  // FDir holds the database file; FMemory and FMemorySession are always constructed but used only
  // when OnDisk is false.
  testing_support::TempDir FDir;
  std::unique_ptr<TestDatabase> FDatabase;
  table_test::TestDatabaseData FMemory;
  TABSBaseSession FMemorySession{0};
  TABSTableData* FTable = nullptr;
  std::unique_ptr<TCursor> Loader;
  std::unique_ptr<TCursor> Cursor;
};

// The tests that do not count pages, on both kinds of table.
class StorageKindTest : public TableSearchTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The bool parameter picks the file database (true) or the in-memory one (false).
  bool OnDisk() const override { return GetParam(); }
};

TEST_F(TableSearchTest, EqualityOnUniqueKeyReadsOneIndexPathAndOneRecord) {
  // The cost of one descent of the key's tree and of reading one record, measured apart.
  TABSBTreeRecordIndex& primary = FTable->IndexManager().GetIndex(IndexID("PK_ID"));
  TABSRecordBuffer key(FTable->GetRecordBufferSize());
  PrepareRecordForInsert(Fields(), key.Data());
  const int32_t wanted = 1234;
  SetFieldData(kID, Fields(), &wanted, key.Data());
  TABSRecordID recordID;
  // The cost of the descent is measured on the index itself, apart from any cursor logic.
  const int64_t pathPages = PagesOf([&] {
    ASSERT_TRUE(primary.FindKey(Session().SessionID(), {ictEqual, key.Data(), 1}, recordID));
  });
  TABSRecordBuffer record(FTable->GetRecordBufferSize());
  const int64_t recordPages =
      PagesOf([&] { ASSERT_TRUE(FTable->ReadRecord(Session().SessionID(), recordID, record.Data())); });
  // A descent that fetches fewer than two pages would make the comparison below meaningless, so
  // the test stops there.
  ASSERT_GE(pathPages, 2);

  TFieldCompare filter(Fields(), kID, ictEqual, wanted);
  Cursor->State.SetFilterExpressions(&filter, nullptr);
  int32_t result = -1;
  // Exact equality: the cursor's first Next costs one descent plus one record and nothing more, so
  // no scan takes part.
  EXPECT_EQ(PagesOf([&] { result = Cursor->Next(); }), pathPages + recordPages);
  ASSERT_EQ(result, grOK);
  EXPECT_EQ(Cursor->Current().ID, wanted);
  EXPECT_EQ(Cursor->State.RecordID, recordID);
  // Fully answered by the key: never evaluated.
  EXPECT_EQ(filter.Evaluations, 0);
  EXPECT_EQ(Cursor->Next(), grEOF);
  // The backward read also yields only 1234.
  EXPECT_EQ(Cursor->ReadAll(false), std::vector<int32_t>{wanted});
}

TEST_F(TableSearchTest, EqualityOnEveryColumnOfATwoColumnUniqueKeyIsOneLookup) {
  // Neither priced nor scanned as a range (each a descent or two more): one descent, and
  // the record when there is one.
  TABSIndexDefs added;
  TABSIndexDef& definition = added.AddNew();
  definition.Name = "UX_B_ID";
  definition.Unique = 1;
  definition.Columns = {{"B"}, {"ID"}};
  // The index is added to the already loaded table through the cursor's state.
  const int32_t indexID = FTable->AddIndex(definition, Cursor->State);
  TABSBTreeRecordIndex& index = FTable->IndexManager().GetIndex(indexID);
  Cursor->SetIndex(indexID);
  const struct {
    const char* Name;
    int32_t B;
    int32_t ID;
    bool Found;
  } cases[] = {
      {"(9, 2705): present", 9, 2705, true},
      {"(8, 2705): absent", 8, 2705, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The key goes into the cursor's SearchKey, which both the direct FindKey and the table's
    // FindKey read.
    std::vector<uint8_t>& key = Cursor->State.SearchKey;
    key.assign(size_t(FTable->GetRecordBufferSize()), 0);
    PrepareRecordForInsert(Fields(), key.data());
    SetFieldData(kB, Fields(), &c.B, key.data());
    SetFieldData(kID, Fields(), &c.ID, key.data());
    Cursor->State.SearchKeyColumnCount = 2;
    TABSRecordID recordID;
    const int64_t pathPages = PagesOf([&] {
      EXPECT_EQ(index.FindKey(Session().SessionID(), {ictEqual, key.data(), 2}, recordID), c.Found);
    });
    ASSERT_GE(pathPages, 2);
    TABSRecordBuffer record(FTable->GetRecordBufferSize());
    const int64_t recordPages =
        c.Found ? PagesOf([&] { ASSERT_TRUE(FTable->ReadRecord(Session().SessionID(), recordID, record.Data())); })
                : 0;
    Cursor->First();
    bool found = false;
    EXPECT_EQ(PagesOf([&] { found = FTable->FindKey(Cursor->State, ictEqual); }), pathPages + recordPages);
    ASSERT_EQ(found, c.Found);
    if (found) {
      EXPECT_EQ(Cursor->Current().ID, c.ID);
      EXPECT_EQ(Cursor->State.RecordID, recordID);
    }
  }
}

TEST_F(TableSearchTest, ContradictoryConditionsReadNoPage) {
  const struct {
    const char* Name;
    int32_t LeftType, LeftValue, RightType, RightValue;
  } cases[] = {
      {"A = 5 AND A > 7", ictEqual, 5, ictGreater, 7},
      {"A = 5 AND A = 6", ictEqual, 5, ictEqual, 6},
      {"A > 7 AND A < 3", ictGreater, 7, ictLess, 3},
      {"A >= 5 AND A < 5", ictGreaterOrEqual, 5, ictLess, 5},
      {"A < 5 AND A = 5", ictLess, 5, ictEqual, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFieldCompare left(Fields(), kA, c.LeftType, c.LeftValue);
    TFieldCompare right(Fields(), kA, c.RightType, c.RightValue);
    TAnd both(left, right);
    // In both physical order (-1) and IX_AB order the conditions on A derive, since A is IX_AB's
    // first column.
    for (int32_t indexID : {-1, IndexID("IX_AB")}) {
      Cursor->SetIndex(indexID);
      Cursor->State.SetFilterExpressions(&both, nullptr);
      // Next, Prior and the count fetch no page: the contradiction is settled from the derived
      // conditions alone.
      EXPECT_EQ(PagesOf([&] { EXPECT_EQ(Cursor->Next(), grEOF); }), 0);
      Cursor->Last();
      EXPECT_EQ(PagesOf([&] { EXPECT_EQ(Cursor->Prior(), grBOF); }), 0);
      EXPECT_EQ(PagesOf([&] { EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), 0); }), 0);
      EXPECT_EQ(both.Evaluations, 0);
    }
  }
}

TEST_F(TableSearchTest, EqualityOnTheFirstColumnNarrowsARangeOnTheSecond) {
  // The index offers only A = 5; B > 3 is evaluated on the records of that key alone.
  TFieldCompare a(Fields(), kA, ictEqual, 5);
  TFieldCompare b(Fields(), kB, ictGreater, 3);
  TAnd both(a, b);
  const auto passes = [](const Values& v) { return v.A == 5 && v.B > 3; };
  Cursor->State.SetFilterExpressions(&both, nullptr);
  // 30 = 5 records per (5, B) pair × the six B values 4..9.
  const std::vector<int32_t> expected = Expected(-1, passes);
  ASSERT_EQ(expected.size(), 30u);
  EXPECT_EQ(Cursor->ReadAll(), expected);
  // ReadAll evaluated records too; the counter is reset so that only the count is measured.
  both.Evaluations = 0;
  const int64_t pages = PagesOf([&] { EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), 30); });
  // 50 = the records of A = 5, each evaluated once by the conjunction while the count fills the
  // bitmap.
  EXPECT_EQ(both.Evaluations, 50);
  // Reading goes by the bitmap now: nothing is evaluated.
  EXPECT_EQ(Cursor->ReadAll(), expected);
  EXPECT_EQ(both.Evaluations, 50);

  // A scan of the whole table for comparison: the predicate reads every record.
  TPredicate scan(Fields(), passes);
  Cursor->State.SetFilterExpressions(&scan, nullptr);
  const int64_t scanPages = PagesOf([&] { EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), 30); });
  EXPECT_EQ(scan.Evaluations, kRecords);
  // The index path must fetch less than half the pages of the full scan.
  EXPECT_LT(pages * 2, scanPages);
  EXPECT_EQ(Cursor->ReadAll(), expected);
}

TEST_F(TableSearchTest, WideRangesScanTheTableNarrowOnesTheIndex) {
  // Evaluations tell the path: a range the index answers is not evaluated again.
  const struct {
    const char* Name;
    int32_t Type;
    int32_t Value;
    int64_t Count;
    int32_t Evaluations;
  } cases[] = {
      {"A >= 1: nearly every record, a full scan", ictGreaterOrEqual, 1, kRecords - 50, kRecords},
      {"A >= 59: one key in sixty, the index", ictGreaterOrEqual, 59, 50, 0},
      {"A < 2: two keys, the index", ictLess, 2, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFieldCompare range(Fields(), kA, c.Type, c.Value);
    Cursor->State.SetFilterExpressions(&range, nullptr);
    // A >= 1 keeps 59 of the 60 A values (2950 records); A >= 59 keeps one (50 records); A < 2
    // keeps two (100 records).
    EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), c.Count);
    // kRecords evaluations mean each record was read once by a scan; zero means the index answered
    // the range and no record was tested.
    EXPECT_EQ(range.Evaluations, c.Evaluations);
  }
}

struct PrefixCase {
  const char* Name;
  int32_t Type;
  int32_t B;
};

class PrefixRangeTest : public TableSearchTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixRangeTest, OneAndTwoColumnBoundsFoldIntoOneRange) {
  const PrefixCase& c = GetParam();
  TPrefixRange range(Fields(), 7, c.Type, c.B);
  // Compare receives -1, or the bool v.B > c.B converted to 1 or 0.
  const auto passes = [&](const Values& v) { return v.A == 7 && Compare(c.Type, v.B < c.B ? -1 : (v.B > c.B)); };
  for (int32_t indexID : {-1, IndexID("IX_AB")}) {
    SCOPED_TRACE(indexID);
    Cursor->SetIndex(indexID);
    Cursor->State.SetFilterExpressions(&range, nullptr);
    // The expected answer is taken in the order being tested, so physical and index order are each
    // checked against their own sequence.
    const std::vector<int32_t> expected = Expected(indexID, passes);
    EXPECT_EQ(Cursor->ReadAll(), expected);
    std::vector<int32_t> backward = expected;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(Cursor->ReadAll(false), backward);
    EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), int64_t(expected.size()));
  }
  // Every record of the answer comes from the range: the expression is never evaluated.
  EXPECT_EQ(range.Evaluations, 0);
}

// With A = 7 and b = 3: Greater gives 30 records, GreaterOrEqual 35, Less 15, LessOrEqual 20 and
// Equal 5; GreaterThanAll (B > 9) and LessThanAll (B < 0) give none, because B runs 0..9.
INSTANTIATE_TEST_SUITE_P(Bounds, PrefixRangeTest,
                         ::testing::Values(PrefixCase{"Greater", ictGreater, 3},
                                           PrefixCase{"GreaterOrEqual", ictGreaterOrEqual, 3},
                                           PrefixCase{"Less", ictLess, 3}, PrefixCase{"LessOrEqual", ictLessOrEqual, 3},
                                           PrefixCase{"Equal", ictEqual, 3}, PrefixCase{"GreaterThanAll", ictGreater, 9},
                                           PrefixCase{"LessThanAll", ictLess, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(StorageKindTest, TextConditionUsesTheIndexOnlyWithTheMatchingCaseOption) {
  const struct {
    const char* Name;
    bool CaseInsensitive;
    std::vector<int32_t> IDs;
    int32_t Evaluations;
  } cases[] = {
      {"case-insensitive: answered by the index", true, {14, 15}, 0},
      {"case-sensitive: scanned", false, {14}, kRecords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // "KEY7" is the name of ID 14; ID 15 holds "Key7", which only the case-insensitive comparison
    // also matches.
    TFieldCompare name(Fields(), kName, ictEqual, "KEY7", c.CaseInsensitive);
    Cursor->State.SetFilterExpressions(&name, nullptr);
    EXPECT_EQ(Cursor->ReadAll(), c.IDs);
    EXPECT_EQ(name.Evaluations, c.Evaluations);
  }
}

TEST_F(TableSearchTest, ConditionWithoutIndexScansEveryRecordOnce) {
  TPredicate like(Fields(), [](const Values& v) { return v.Name.ends_with("99"); });
  const auto passes = [](const Values& v) { return v.Name.ends_with("99"); };
  for (int32_t indexID : {-1, IndexID("IX_NAME")}) {
    SCOPED_TRACE(indexID);
    like.Evaluations = 0;
    Cursor->SetIndex(indexID);
    Cursor->State.SetFilterExpressions(&like, nullptr);
    const std::vector<int32_t> ids = Cursor->ReadAll();
    EXPECT_EQ(ids, Expected(indexID, passes));
    // 30: the names' numbers id / 2 that end in 99 are 99, 199, …, 1499, fifteen values, each
    // shared by two IDs.
    EXPECT_EQ(ids.size(), 30u);
    // Physical order resumes from the position; any other order scans for the nearest.
    if (indexID < 0) {
      EXPECT_EQ(like.Evaluations, kRecords);
    }
  }
}

TEST_F(TableSearchTest, KeyFilterReadsNoRecordOfARejectedEntry) {
  const auto passes = [](const Values& v) { return v.A == 7 && v.B >= 3; };
  TPredicate plain(Fields(), passes);
  TKeyFiltered keyed(Fields(), 7, [](const Values& v) { return v.B >= 3; });
  Cursor->SetIndex(IndexID("IX_AB"));
  const std::vector<int32_t> expected = Expected(IndexID("IX_AB"), passes);
  // 35 = the seven B values 3..9 × 5 records with A = 7.
  ASSERT_EQ(expected.size(), 35u);
  Cursor->State.SetFilterExpressions(&plain, nullptr);
  std::vector<int32_t> ids;
  const int64_t plainPages = PagesOf([&] { ids = Cursor->ReadAll(); });
  EXPECT_EQ(ids, expected);
  Cursor->State.SetFilterExpressions(&keyed, nullptr);
  const int64_t keyedPages = PagesOf([&] { ids = Cursor->ReadAll(); });
  EXPECT_EQ(ids, expected);
  // Only the 50 records with A = 7 are read and tested; each of the other 2950 entries
  // spares the fetch of its record's page, and the leaves are fetched once each instead
  // of once per entry.
  EXPECT_EQ(keyed.Evaluations, 50);
  EXPECT_EQ(keyed.Rejected, kRecords - 50);
  EXPECT_EQ(plain.Evaluations, kRecords);
  // The plain scan must fetch more than one extra page for each rejected entry, plus more than
  // another 1500 pages, compared with the key-filtered scan.
  EXPECT_GT(plainPages - keyedPages, kRecords - 50 + kRecords / 2);
}

TEST_P(StorageKindTest, FilterThatNoRecordPasses) {
  TPredicate none(Fields(), [](const Values&) { return false; });
  Cursor->State.SetFilterExpressions(&none, nullptr);
  EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), 0);
  EXPECT_EQ(Cursor->Next(), grEOF);
  // -1 when there is no current record.
  EXPECT_EQ(FTable->GetRecNo(Cursor->State), -1);
  Cursor->Last();
  EXPECT_EQ(Cursor->Prior(), grBOF);
  EXPECT_EQ(FTable->GetRecNo(Cursor->State), -1);
  // Positioning by number in an empty result leaves the cursor before the first record.
  FTable->SetRecNo(Cursor->State, 3);
  EXPECT_TRUE(Cursor->State.IsBOF);
}

struct OrderCase {
  bool IndexOrder;
  bool Disk;
};

class CursorOrderTest : public TableSearchTest, public ::testing::WithParamInterface<OrderCase> {
 protected:
  bool OnDisk() const override { return GetParam().Disk; }
  // -1 asks for physical order, the same value SetIndex takes elsewhere.
  int32_t OrderIndex() { return GetParam().IndexOrder ? IndexID("IX_AB") : -1; }

  // Record numbers, positioning by number and reading agree with the expected order.
  void CheckNumbers(const std::vector<int32_t>& expected) {
    // The count comes before reading, so it can also be the call that fills the bitmap.
    ASSERT_EQ(FTable->GetCursorRecordCount(Cursor->State), int64_t(expected.size()));
    ASSERT_EQ(Cursor->ReadAll(), expected);
    Cursor->First();
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(Cursor->Next(), grOK);
      // Record numbers are 1-based and must follow the order that reading yields.
      ASSERT_EQ(FTable->GetRecNo(Cursor->State), int64_t(i) + 1) << "record " << expected[i];
    }
    // Positions at the first, middle and last numbers, then reads the current record there.
    for (size_t i : {size_t(0), expected.size() / 2, expected.size() - 1}) {
      FTable->SetRecNo(Cursor->State, int64_t(i) + 1);
      ASSERT_EQ(Table().GetNextRecord(Cursor->State, grmCurrent), grOK);
      ASSERT_EQ(Cursor->Current().ID, expected[i]);
    }
    // A number past the end lands on the last record.
    FTable->SetRecNo(Cursor->State, int64_t(expected.size()) + 10);
    ASSERT_EQ(Table().GetNextRecord(Cursor->State, grmCurrent), grOK);
    ASSERT_EQ(Cursor->Current().ID, expected.back());
  }
  TABSTableData& Table() { return *FTable; }
};

TEST_P(CursorOrderTest, BitmapAndRecordNumbersFollowChangesThroughTheCursor) {
  TFieldCompare filter(Fields(), kA, ictLess, 3);
  const auto passes = [](const Values& v) { return v.A < 3; };
  Cursor->SetIndex(OrderIndex());
  Cursor->State.SetFilterExpressions(&filter, nullptr);
  CheckNumbers(Expected(OrderIndex(), passes));
  // After CheckNumbers the bitmap is active, and the changes below must keep it current.
  EXPECT_TRUE(Cursor->State.RecordBitmap.Active);

  // Changes through the cursor keep the bitmap current: counting reads no page.
  enum TChange { Insert, Update, Delete };
  const struct {
    TChange Kind;
    Values Row;
  } changes[] = {
      {Insert, {5000, 1, 4, "NEW1"}},  {Insert, {5001, 50, 0, "NEW2"}}, {Insert, {5002, 0, 0, "NEW3"}},
      {Delete, {60, 0, 0, ""}},        {Delete, {5001, 0, 0, ""}},      {Delete, {2941, 1, 9, ""}},
      {Update, {121, 59, 9, "OUT"}},   {Update, {1159, 2, 0, "IN"}},    {Update, {5000, 0, 9, "MOVED"}},
  };
  // Starts at 150 (A in 0..2, 50 each). Traced in order: 151 (5000, A = 1), 151 (5001, A = 50),
  // 152 (5002), 151 (60 has A = 0), 151 (5001), 150 (2941 has A = 1), 149 (121 leaves), 150 (1159,
  // A = 19, enters as A = 2), 150 (5000 stays).
  int64_t expectedCount = FTable->GetCursorRecordCount(Cursor->State);
  for (const auto& change : changes) {
    SCOPED_TRACE(change.Row.ID);
    if (change.Kind == Insert) {
      Cursor->Insert(change.Row);
      expectedCount += passes(change.Row) ? 1 : 0;
    } else {
      // Found by a cursor without the filter; changed through the filtered one.
      TFieldCompare key(Fields(), kID, ictEqual, change.Row.ID);
      // The record is found by an unfiltered cursor; its stored A, not the Row in the table above,
      // decides whether it was counted.
      ASSERT_TRUE(FTable->LocateRecord(Loader->State, key));
      expectedCount -= passes(Loader->Current()) ? 1 : 0;
      // The filtered cursor is placed on that record by copying its RecordID and clearing both
      // flags, so the change goes through the cursor whose bitmap is being watched.
      Cursor->State.RecordID = Loader->State.RecordID;
      Cursor->State.IsBOF = false;
      Cursor->State.IsEOF = false;
      if (change.Kind == Delete) {
        ASSERT_TRUE(FTable->DeleteRecord(Cursor->State));
      } else {
        Cursor->InitRecord(change.Row);
        ASSERT_TRUE(FTable->UpdateRecord(Cursor->State));
        expectedCount += passes(change.Row) ? 1 : 0;
      }
    }
    // After each change the count must match without fetching a page.
    EXPECT_EQ(PagesOf([&] { EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), expectedCount); }), 0);
  }
  CheckNumbers(Expected(OrderIndex(), passes));

  // A change through another cursor leaves the bitmap stale: it is filled again.
  Loader->Insert({5003, 2, 2, "OTHER"});
  EXPECT_TRUE(Cursor->State.RecordBitmap.IsStale());
  CheckNumbers(Expected(OrderIndex(), passes));
}

TEST_P(CursorOrderTest, DeleteMovesToTheNextRecordThatPasses) {
  TFieldCompare filter(Fields(), kB, ictEqual, 4);
  Cursor->SetIndex(OrderIndex());
  Cursor->State.SetFilterExpressions(&filter, nullptr);
  // B = 4 holds IDs 1200..1499; in physical order expected starts 1200, 1201, 1202.
  const std::vector<int32_t> expected = Expected(OrderIndex(), [](const Values& v) { return v.B == 4; });
  Cursor->First();
  ASSERT_EQ(Cursor->Next(), grOK);
  ASSERT_EQ(Cursor->Next(), grOK);
  // Deletes the second record read, expected[1].
  ASSERT_TRUE(FTable->DeleteRecord(Cursor->State));
  // grmCurrent then answers with the next passing record after the deleted one.
  ASSERT_EQ(FTable->GetNextRecord(Cursor->State, grmCurrent), grOK);
  EXPECT_EQ(Cursor->Current().ID, expected[2]);
}

TEST_P(CursorOrderTest, KeyFilterKeepsTheAnswersOfEveryWayOfReading) {
  const auto passes = [](const Values& v) { return v.A == 7 && v.B % 2 == 0; };
  TKeyFiltered filter(Fields(), 7, [](const Values& v) { return v.B % 2 == 0; });
  Cursor->SetIndex(OrderIndex());
  Cursor->State.SetFilterExpressions(&filter, nullptr);
  const std::vector<int32_t> expected = Expected(OrderIndex(), passes);
  // 25 = A = 7 with an even B (0, 2, 4, 6, 8) × 5 records.
  ASSERT_EQ(expected.size(), 25u);
  // Scans first (no bitmap yet), forward and backward, then counts and numbers (which
  // fill the bitmap, in index order by the scan's own steps).
  EXPECT_EQ(Cursor->ReadAll(), expected);
  std::vector<int32_t> backward = expected;
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(Cursor->ReadAll(false), backward);
  // Entries are rejected only when the scan runs over IX_AB, whose key holds A.
  EXPECT_EQ(filter.Rejected > 0, GetParam().IndexOrder);
  CheckNumbers(expected);

  // Distinct reading: of each run of equal A (one run passes), its first passing record.
  TKeyFiltered distinctFilter(Fields(), 7, [](const Values& v) { return v.B >= 5; });
  TCursor distinct(Session(), *FTable);
  distinct.SetIndex(IndexID("IX_AB"));
  distinct.State.SetFilterExpressions(&distinctFilter, nullptr);
  distinct.State.SetDistinctColumnCount(1);
  // Only A = 7 passes; the first record of that run in IX_AB order with B >= 5 has B = 5, which is
  // ID 1507.
  EXPECT_EQ(distinct.ReadAll(), std::vector<int32_t>{1507});
  EXPECT_EQ(distinct.ReadAll(false), std::vector<int32_t>{1507});
  EXPECT_EQ(FTable->GetCursorRecordCount(distinct.State), 1);
}

// Four combinations, named for example "IndexOrderInMemory".
INSTANTIATE_TEST_SUITE_P(Orders, CursorOrderTest,
                         ::testing::Values(OrderCase{false, true}, OrderCase{true, true}, OrderCase{false, false},
                                           OrderCase{true, false}),
                         [](const auto& info) {
                           return std::string(info.param.IndexOrder ? "IndexOrder" : "PhysicalOrder") +
                                  (info.param.Disk ? "OnDisk" : "InMemory");
                         });


TEST_P(StorageKindTest, LocateRecordStandsOnTheFirstMatchOrStaysWhereItWas) {
  TFieldCompare a(Fields(), kA, ictEqual, 7);
  TFieldCompare b(Fields(), kB, ictEqual, 3);
  TAnd both(a, b);
  // A = 7 and B = 3 hold IDs 907, 967, …, 1147; the first in physical order is 907.
  ASSERT_TRUE(FTable->LocateRecord(Cursor->State, both));
  EXPECT_EQ(Cursor->Current().ID, 907);
  EXPECT_FALSE(Cursor->State.IsBOF);
  // The locate condition comes on top of the cursor's filter.
  TPredicate odd(Fields(), [](const Values& v) { return v.ID % 2 == 1; });
  // 907 is odd, so the same record is found under this filter.
  Cursor->State.SetFilterExpressions(&odd, nullptr);
  ASSERT_TRUE(FTable->LocateRecord(Cursor->State, both));
  EXPECT_EQ(Cursor->Current().ID, 907);
  const TABSRecordID position = Cursor->State.RecordID;
  TFieldCompare missing(Fields(), kA, ictEqual, 8);
  TAnd none(missing, b);
  // Every ID with A = 8 is even (60k + 8), so the odd filter leaves no match; the failed locate
  // must not move the cursor.
  EXPECT_FALSE(FTable->LocateRecord(Cursor->State, none));
  EXPECT_EQ(Cursor->State.RecordID, position);
  EXPECT_EQ(Cursor->Current().ID, 907);
}

TEST_P(StorageKindTest, FindKeySearchesTheCursorsIndex) {
  Cursor->State.SearchKey.assign(size_t(FTable->GetRecordBufferSize()), 0);
  PrepareRecordForInsert(Fields(), Cursor->State.SearchKey.data());
  const int32_t a = 5;
  const int32_t b = 9;
  SetFieldData(kA, Fields(), &a, Cursor->State.SearchKey.data());
  SetFieldData(kB, Fields(), &b, Cursor->State.SearchKey.data());
  // Before any SetIndex the cursor has no index to search by key.
  ExpectABSError(20258, [&] { FTable->FindKey(Cursor->State, ictEqual); },
                 "No active index is set for Key search. Set Table.IndexName to the index on search fields. - Native "
                 "error: 20258");
  Cursor->SetIndex(IndexID("IX_AB"));
  const struct {
    const char* Name;
    int32_t Columns;
    int32_t Type;
    bool Found;
    int32_t ID;
  } cases[] = {
      {"A = 5: first of the key", 1, ictEqual, true, 5},
      {"(A, B) = (5, 9)", 2, ictEqual, true, 2705},
      {"(A, B) > (5, 9): first of A = 6", 2, ictGreater, true, 6},
      {"A > 5", 1, ictGreater, true, 6},
      {"A >= 5", 1, ictGreaterOrEqual, true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the beginning, and SearchKeyColumnCount says how many leading columns
    // of the key count.
    Cursor->First();
    Cursor->State.SearchKeyColumnCount = c.Columns;
    ASSERT_EQ(FTable->FindKey(Cursor->State, c.Type), c.Found);
    EXPECT_EQ(Cursor->Current().ID, c.ID);
    EXPECT_FALSE(Cursor->State.IsBOF);
  }
  // A never exceeds 59, so no key is >= 60.
  const int32_t beyond = 60;
  SetFieldData(kA, Fields(), &beyond, Cursor->State.SearchKey.data());
  Cursor->State.SearchKeyColumnCount = 1;
  EXPECT_FALSE(FTable->FindKey(Cursor->State, ictGreaterOrEqual));
}

TEST_P(StorageKindTest, RangeOnTheCursorsIndex) {
  Cursor->SetIndex(IndexID("IX_AB"));
  // Builds a one-column bound on A; Exclusive leaves out the records whose key equals the bound.
  const auto bound = [&](int32_t a, bool exclusive) {
    TABSCursorRangeKey key;
    key.Key.assign(size_t(FTable->GetRecordBufferSize()), 0);
    PrepareRecordForInsert(Fields(), key.Key.data());
    SetFieldData(kA, Fields(), &a, key.Key.data());
    key.KeyColumnCount = 1;
    key.Exclusive = exclusive;
    return key;
  };
  const struct {
    const char* Name;
    int32_t Start;
    bool StartExclusive;
    int32_t End;
    bool EndExclusive;
  } cases[] = {
      {"[5, 5]", 5, false, 5, false},
      {"(5, 8]", 5, true, 8, false},
      {"[5, 8)", 5, false, 8, true},
      {"(5, 6)", 5, true, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case replaces the previous range on the same cursor.
    Cursor->State.SetRange(bound(c.Start, c.StartExclusive), bound(c.End, c.EndExclusive));
    const std::vector<int32_t> expected = Expected(IndexID("IX_AB"), [&](const Values& v) {
      return (c.StartExclusive ? v.A > c.Start : v.A >= c.Start) && (c.EndExclusive ? v.A < c.End : v.A <= c.End);
    });
    EXPECT_EQ(Cursor->ReadAll(), expected);
    EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), int64_t(expected.size()));
  }
}

TEST_P(StorageKindTest, DistinctReadingSeesTheFirstPassingRecordOfEachRun) {
  Cursor->SetIndex(IndexID("IX_AB"));
  TPredicate upper(Fields(), [](const Values& v) { return v.B >= 5; });
  Cursor->State.SetFilterExpressions(&upper, nullptr);
  Cursor->State.SetDistinctColumnCount(1);
  // Of each A, the first record with B >= 5 in index order: ID = A + 1500.
  std::vector<int32_t> expected;
  // The first record with B >= 5 of each A has B = 5, so ID = 1500 + A.
  for (int32_t a = 0; a < 60; ++a) expected.push_back(a + 1500);
  EXPECT_EQ(Cursor->ReadAll(), expected);
  std::vector<int32_t> backward = expected;
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(Cursor->ReadAll(false), backward);
  // The count comes from the bitmap with repeated keys removed; reading then goes by it.
  EXPECT_EQ(FTable->GetCursorRecordCount(Cursor->State), 60);
  EXPECT_EQ(Cursor->ReadAll(), expected);
  // Reading by the bitmap must also give the first passing record of each run, in both directions.
  EXPECT_EQ(Cursor->ReadAll(false), backward);
}

// An expression whose index conditions are malformed: on an index the table does not
// have, or with a key shorter than a record.
class TBadCondition : public TStandIn {
 public:
  TBadCondition(int32_t indexID, int32_t keySize) : FIndexID(indexID), FKeySize(keySize) {}
  bool IsTrueForRecord(const uint8_t*) override { return true; }
  void DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                             const TABSIndexDefs&, const TABSFieldDefs&, int32_t) override {
    TABSScanSearchCondition condition;
    // The key buffer has only the given size and holds no field data; without LinkedNodes no part
    // is ever marked answered.
    condition.AllocateKeyBuffer(FKeySize);
    condition.ConditionType = ictEqual;
    condition.KeyColumnCount = 1;
    condition.IndexID = FIndexID;
    condition.LinkedConditions = {&link};
    conditions.AddCondition(condition);
  }
  bool IsAnsweredByIndex() const override { return false; }

 private:
  int32_t FIndexID;
  int32_t FKeySize;
};

TEST_P(StorageKindTest, MalformedIndexConditionsFailClearly) {
  TBadCondition unknownIndex(987654, FTable->GetRecordBufferSize());
  Cursor->State.SetFilterExpressions(&unknownIndex, nullptr);
  // An index ID the table does not have fails on the first Next with 20058.
  ExpectABSError(20058, [&] { Cursor->Next(); }, "Pointer is nil - Native error: 20058");
  TBadCondition shortKey(IndexID("IX_AB"), 2);
  Cursor->State.SetFilterExpressions(&shortKey, nullptr);
  // A 2-byte key on IX_AB fails with 10388 when counting.
  ExpectABSError(10388, [&] { FTable->GetCursorRecordCount(Cursor->State); });
  Cursor->SetIndex(IndexID("IX_AB"));
  Cursor->State.SetFilterExpressions(nullptr, nullptr);
  // A search key of 3 bytes fails the same way for FindKey.
  Cursor->State.SearchKey.assign(3, 0);
  ExpectABSError(10388, [&] { FTable->FindKey(Cursor->State, ictEqual); });
  Cursor->State.SearchKey.assign(size_t(FTable->GetRecordBufferSize()), 0);
  // With a full-length key, a condition type of 9 still raises 10388.
  ExpectABSError(10388, [&] { FTable->FindKey(Cursor->State, 9); });
}

TEST_P(StorageKindTest, CurrentRecordMustPassTheConditions) {
  TFieldCompare filter(Fields(), kA, ictEqual, 3);
  // With no filter, the first record in physical order is ID 0.
  ASSERT_EQ(Cursor->Next(), grOK);  // ID 0, before the filter is set
  Cursor->State.SetFilterExpressions(&filter, nullptr);
  // ID 0 has A = 0, so the current record no longer passes.
  EXPECT_EQ(FTable->GetNextRecord(Cursor->State, grmCurrent), grNotFound);
  ASSERT_EQ(Cursor->Next(), grOK);
  // ID 3 is the first record with A = 3.
  EXPECT_EQ(Cursor->Current().ID, 3);
  EXPECT_EQ(FTable->GetNextRecord(Cursor->State, grmCurrent), grOK);
  int32_t calls = 0;
  // The callback counts its calls and always returns false, so even ID 3, which passes the filter,
  // is rejected as current.
  Cursor->State.SetFilterCallback([&](const uint8_t*) { return ++calls > 0 && false; });
  EXPECT_EQ(FTable->GetNextRecord(Cursor->State, grmCurrent), grNotFound);
  EXPECT_GT(calls, 0);
}

// Names the two instances "OnDisk" and "InMemory" after the bool.
INSTANTIATE_TEST_SUITE_P(Kinds, StorageKindTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnDisk" : "InMemory"; });

}  // namespace
