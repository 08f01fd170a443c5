// The key filter of a condition may only reject a record the condition is not true for,
// and must reject where the key's bytes settle it. The filter is held to that on every
// row of a small set (texts with "_", "%", mixed case, non-ASCII letters, empty and NULL
// values, texts longer than the key's kept bytes) under keys that truncate their texts
// and keys that keep them whole; then SELECT through an index that such a filter serves
// must give exactly the rows of the same SELECT on a table without the index.
#include "engine/sql/expr/ABSExprKeyFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "engine/client/ABSDataSet.h"
#include "engine/sql/processor/SQLTestSupport.h"
#include "engine/storage/btree/ABSBTreeKeyRef.h"
#include "platform/Locale.h"

namespace {

// Sender and recipient of one row; null pointers are NULL.
struct Row {
  const char* Sender;
  const char* Recipient;
};

const Row kRows[] = {
    {"ab_cd@x.org", "me@home.net"},
    {"abXcd@x.org", "me@home.net"},
    {"Ab_cd@x.org", "you@home.net"},
    {"AB_CD@X.ORG", "me"},
    {"zz_top@y.com", "me@work.net"},
    {"ab", "me@home.net"},
    {"", "x"},
    {nullptr, "me@home.net"},
    {"ab_cd@x.org", nullptr},
    {"caf\xE9_bar@x.org", "me@home.net"},
    {"CAF\xC9_bar@x.org", "you@home.net"},
    {"a%b", "me"},
    {"abcdefgh", "me"},
    {"abcdefghijklmnop", "me@home.net"},
    {"abcdefghXjklmnop", "me@home.net"},
};

struct FilterCase {
  const char* Name;
  const char* Condition;
  bool CaseInsensitive;
  // Whether the condition has a part the key can judge at all.
  bool HasFilter;
  // Whether the key of some row settles that the condition is false for it.
  bool RejectsSome;
};

const FilterCase kFilterCases[] = {
    {"UnderscoreInside", "S LIKE 'ab_cd@x.org'", false, true, true},
    {"UnderscoreFirst", "S LIKE '_b_cd%'", false, true, true},
    {"UnderscoreLast", "S LIKE 'ab_'", false, true, true},
    {"PercentFirst", "S LIKE '%cd@x.org'", false, true, true},  // only texts the key holds whole
    {"LongerThanTheKeyPrefix", "S LIKE 'abcdefghijklmnop'", false, true, true},
    {"CaseInsensitive", "S LIKE 'AB_CD@x.org'", true, true, true},
    {"CaseInsensitivePrefix", "S LIKE 'caf%'", true, true, true},
    {"NonASCII", "S LIKE 'caf\xE9_%'", false, true, true},
    {"NonASCIIIgnoringCase", "S LIKE 'CAF\xC9%'", true, true, true},
    {"PercentSign", "S LIKE 'a%b'", false, true, true},
    {"EmptyPattern", "S LIKE ''", false, false, false},  // an empty text is NULL: left to the record
    {"SecondKeyColumn", "R LIKE 'me@%'", false, true, true},
    {"Conjunct", "(S LIKE 'ab%') AND (N > 1)", false, true, true},
    {"BothColumnsOr", "(S LIKE 'ab%') OR (R LIKE 'you%')", false, true, true},
    {"OrWithAnOperandTheKeyCannotJudge", "(S LIKE 'ab%') OR (N > 1)", false, false, false},
    {"Negated", "NOT (S LIKE 'ab%')", false, false, false},
    {"NotLike", "S NOT LIKE 'ab%'", false, false, false},
    {"NotAKeyColumn", "U LIKE 'ab%'", false, false, false},
    {"NotALike", "S = 'ab'", false, false, false},
};

// Keys that keep the first eight bytes of each text, or every byte of them.
enum class KeyKind { Truncated, Whole };

class ExprKeyFilterTest : public ::testing::TestWithParam<std::tuple<FilterCase, KeyKind>> {
 protected:
  ExprKeyFilterTest() {
    S = Cursor.AddField("S", aftString, 30);
    R = Cursor.AddField("R", aftString, 30);
    N = Cursor.AddField("N", aftInteger);
    U = Cursor.AddField("U", aftString, 30);
  }

  // A key over (S, R) as the index trees lay it out.
  std::vector<TABSIndexKeyColumn> KeyColumns(KeyKind kind) const {
    std::vector<TABSIndexKeyColumn> columns;
    for (const int32_t fieldNo : {S, R}) {
      const TABSFieldDef& field = Cursor.FieldDefs.Items(fieldNo);
      TABSIndexKeyColumn column;
      column.RecordOffset = field.MemoryOffset();
      column.FieldNo = fieldNo;
      column.DataSize = field.MemorySize();
      column.DataType = field.BaseType();
      column.Length = kind == KeyKind::Truncated ? 8 : 0;
      columns.push_back(column);
    }
    return columns;
  }

  std::vector<uint8_t> Record(const Row& row, int32_t n) {
    std::vector<uint8_t> record = Cursor.NewRecord();
    const auto text = [](const char* value) { return value != nullptr ? TextValue(value) : TABSVariant(); };
    Cursor.Set(S, text(row.Sender), record.data());
    Cursor.Set(R, text(row.Recipient), record.data());
    Cursor.Set(N, IntValue(n), record.data());
    Cursor.Set(U, text(row.Sender), record.data());
    return record;
  }

  TStandInCursor Cursor;
  int32_t S = -1;
  int32_t R = -1;
  int32_t N = -1;
  int32_t U = -1;
};

TEST_P(ExprKeyFilterTest, RejectsOnlyRecordsTheConditionIsNotTrueFor) {
  const FilterCase& c = std::get<0>(GetParam());
  const std::vector<TABSIndexKeyColumn> columns = KeyColumns(std::get<1>(GetParam()));
  const TABSRecordKeyRef keyRef(&columns, nullptr);
  ASSERT_TRUE(platform::CollationFastPathActive());
  TABSExpression condition;
  condition.ParseFilter(Cursor, c.Condition, false, c.CaseInsensitive);
  const std::unique_ptr<TABSIndexKeyFilter> filter = condition.CreateIndexKeyFilter(keyRef);
  ASSERT_EQ(filter != nullptr, c.HasFilter);
  if (filter == nullptr) return;
  std::vector<uint8_t> key(size_t(keyRef.NodeKeySize()));
  int32_t rejected = 0;
  for (int32_t n = 0; n < 3; ++n) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.Sender ? row.Sender : "NULL") + " / " + (row.Recipient ? row.Recipient : "NULL") +
                   " / " + std::to_string(n));
      const std::vector<uint8_t> record = Record(row, n);
      keyRef.BuildNodeKey(record.data(), key.data());
      if (!filter->Rejects(key.data())) continue;
      ++rejected;
      EXPECT_FALSE(condition.IsTrueForRecord(record.data()));
    }
  }
  EXPECT_EQ(rejected > 0, c.RejectsSome);
}

INSTANTIATE_TEST_SUITE_P(Conditions, ExprKeyFilterTest,
                         ::testing::Combine(::testing::ValuesIn(kFilterCases),
                                            ::testing::Values(KeyKind::Truncated, KeyKind::Whole)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) == KeyKind::Truncated ? "Truncated" : "Whole");
                         });

// What the key's bytes settle, row by row, for a pattern longer than the kept bytes with
// "_" inside them.
TEST(ExprKeyFilter, SettlesWhatTheKeptBytesShow) {
  TStandInCursor cursor;
  const int32_t s = cursor.AddField("S", aftString, 30);
  const TABSFieldDef& field = cursor.FieldDefs.Items(s);
  const std::vector<TABSIndexKeyColumn> columns{
      {field.MemoryOffset(), s, field.MemorySize(), field.BaseType(), 8, false, false}};
  const TABSRecordKeyRef keyRef(&columns, nullptr);
  TABSExpression condition;
  condition.ParseFilter(cursor, "S LIKE 'ab_defghij%'", false, false);
  const std::unique_ptr<TABSIndexKeyFilter> filter = condition.CreateIndexKeyFilter(keyRef);
  ASSERT_NE(filter, nullptr);
  const struct {
    const char* Value;
    bool Rejected;
  } cases[] = {
      {"abXdefghij", false},   // matches
      {"abXdefghZZ", false},   // fails behind the kept bytes: the record must tell
      {"abXdefgZij", true},    // fails inside them
      {"Abcdefghij", true},    // case counts
      {"ab", true},            // a whole text too short
      {"abcdefg", true},       // one byte short of the kept bytes, so whole
      {nullptr, true},         // NULL
  };
  std::vector<uint8_t> key(size_t(keyRef.NodeKeySize()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "NULL");
    std::vector<uint8_t> record = cursor.NewRecord();
    cursor.Set(s, c.Value != nullptr ? TextValue(c.Value) : TABSVariant(), record.data());
    keyRef.BuildNodeKey(record.data(), key.data());
    EXPECT_EQ(filter->Rejects(key.data()), c.Rejected);
  }
}

// Through SQL: a table keyed on (S, R) and a copy without any index, the same statements
// on both, as the browser's view runs them (DISTINCT with TOP, the pattern a parameter).
class ExprKeyFilterSQLTest : public sql_test::SQLFixture {
 protected:
  std::vector<std::string> Select(const std::string& table, const std::string& condition, const std::string& pattern) {
    FProcessor->SetSQL("SELECT DISTINCT TOP 501 * FROM " + table + " WHERE " + condition);
    TABSSQLParam* param = FProcessor->Params().FindParam("p");
    if (param == nullptr) {
      param = &FProcessor->Params().AddParam();
      param->SetName("p");
    }
    param->SetAsString(pattern);
    TABSDataSet* result = FProcessor->ExecuteSQL();
    std::vector<std::string> rows;
    for (result->First(); !result->Eof(); result->Next()) {
      std::string row;
      for (int32_t i = 0; i < result->FieldCount(); ++i) {
        TABSField& value = result->Fields(i);
        row += (i > 0 ? "|" : "") + (value.IsNull() ? std::string("<null>") : value.AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(ExprKeyFilterSQLTest, GivesTheRowsOfATableWithoutTheIndex) {
  Exec("CREATE TABLE KEYED (S VARCHAR(40), R VARCHAR(40), PRIMARY KEY (S, R))");
  Exec("CREATE TABLE PLAIN (S VARCHAR(40), R VARCHAR(40))");
  const auto literal = [](const char* value) {
    return value != nullptr ? "'" + std::string(value) + "'" : std::string("NULL");
  };
  for (size_t i = 0; i < std::size(kRows); ++i) {
    // Each sender with more recipients, so that DISTINCT and TOP have runs to work on.
    const std::string more[] = {"'o" + std::to_string(i) + "@home.net'", "'z" + std::to_string(i) + "@z'"};
    for (const std::string& recipient : {literal(kRows[i].Recipient), more[0], more[1]}) {
      const std::string values = "(" + literal(kRows[i].Sender) + ", " + recipient + ")";
      Exec("INSERT INTO KEYED VALUES " + values);
      Exec("INSERT INTO PLAIN VALUES " + values);
    }
  }
  const struct {
    const char* Condition;
    const char* Pattern;
  } cases[] = {
      {"S LIKE :p", "ab_cd@x.org"},         {"S LIKE :p", "_b_cd%"},
      {"S LIKE :p", "ab_"},                 {"S LIKE :p", "%cd@x.org"},
      {"S LIKE :p", "abcdefghijklmnop"},    {"S LIKE :p", "abcdefghijklmnopqrstuvwxyz_1234%"},
      {"S LIKE :p", "caf\xE9_%"},           {"S LIKE :p", "a%b"},
      {"S LIKE :p", ""},                    {"S LIKE :p", "%"},
      {"R LIKE :p", "me@%"},                {"(S LIKE :p) OR (R LIKE :p)", "me%"},
      {"(S LIKE :p) AND (R LIKE 'z%')", "ab%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Condition) + " with " + c.Pattern);
    const std::vector<std::string> plain = Select("PLAIN", c.Condition, c.Pattern);
    EXPECT_EQ(Select("KEYED", c.Condition, c.Pattern), plain);
  }
  // "_" takes the "X" of abXcd@x.org too, but not the "A" of Ab_cd@x.org.
  EXPECT_EQ(Select("KEYED", "S LIKE :p", "ab_cd@x.org").size(), 9u);
}

}  // namespace
