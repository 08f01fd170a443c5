// Conditions evaluated once per row, beside SQLite counting the rows of an in-memory
// table that pass the same WHERE clause: one million whitelist sender addresses, each
// condition over every row.
//
// Engine: the condition is parsed once and bound to a one-column row source whose value
// points at the address bytes of the current row (as an operator's record does), then
// evaluated for every row and the TRUE ones counted. SQLite: SELECT count(*) FROM t
// WHERE <condition> over a table t(x TEXT) in an in-memory database, prepared once;
// LIKE is made case-sensitive (PRAGMA case_sensitive_like=ON), as the engine's LIKE is in
// SQL statements. Both must find the same count, which the run checks.
//
// The case names carry the condition; compare BM_Engine/<case> with BM_SQLite/<case>.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expr/ABSRowSource.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/lexer/ABSLexer.h"
#include "tools/dbtool/WhitelistGenerator.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr int32_t kAddressSize = 100;
constexpr uint64_t kSeed = 20240611;

const std::vector<std::string>& Addresses() {
  static const std::vector<std::string> addresses = [] {
    const dbtool::WhitelistGenerator generator(kSeed, kAddressSize, true);
    std::vector<std::string> made;
    made.reserve(kRows);
    for (int64_t i = 0; i < kRows; ++i) made.push_back(generator.Row(i).Sender);
    return made;
  }();
  return addresses;
}

struct Case {
  const char* Name;
  std::string Condition;
};

// A needle from the middle of one address, so that some rows match and most do not.
std::string Needle() {
  const std::string& address = Addresses()[kRows / 2];
  const size_t at = address.find('@');
  return address.substr(at == std::string::npos ? 0 : at + 1, 5);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::string lowerNeedle = Needle();
    for (char& c : lowerNeedle) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return std::vector<Case>{
        {"LikeContains", "x LIKE '%" + Needle() + "%'"},
        {"LowerLikeContains", "LOWER(x) LIKE '%" + lowerNeedle + "%'"},
        {"Equals", "x = '" + Addresses()[kRows / 3] + "'"},
    };
  }();
  return cases;
}

// The current row's address as the only column X of table T.
class AddressRow : public TABSRowSource {
 public:
  void MoveTo(const std::string& address) {
    FValue.SetData(address.data(), int32_t(address.size()), false, bftString);
  }
  int32_t FieldCount() const override { return 1; }
  const std::string& FieldName(int32_t) const override { return FName; }
  TABSAdvancedFieldType FieldDataType(int32_t) const override { return aftString; }
  int32_t FieldDataSize(int32_t) const override { return kAddressSize; }
  bool FieldBelongsTo(int32_t, std::string_view tableName) const override { return HasTableName(tableName); }
  const TABSVariant& FieldValue(int32_t) override { return FValue; }
  bool HasTableName(std::string_view tableName) const override { return tableName == "T" || tableName == "t"; }

 private:
  std::string FName = "X";
  TABSVariant FValue{bftString};
};

int64_t EngineCount(const Case& c) {
  AddressRow row;
  TABSLexer lexer(c.Condition, nullptr);
  lexer.NextCommand();
  TABSExpression expression;
  expression.ParseCondition(nullptr, lexer);
  expression.BindToOperators(&row, nullptr, nullptr);
  expression.Prepare();
  int64_t count = 0;
  for (const std::string& address : Addresses()) {
    row.MoveTo(address);
    count += expression.IsTrue() ? 1 : 0;
  }
  return count;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3* SQLiteTable() {
  static sqlite3* db = [] {
    sqlite3* made = nullptr;
    Check(sqlite3_open(":memory:", &made), made);
    Check(sqlite3_exec(made, "PRAGMA case_sensitive_like=ON; CREATE TABLE t(x TEXT); BEGIN", nullptr, nullptr, nullptr),
          made);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(made, "INSERT INTO t VALUES (?)", -1, &insert, nullptr), made);
    for (const std::string& address : Addresses()) {
      sqlite3_bind_text(insert, 1, address.data(), int(address.size()), SQLITE_STATIC);
      Check(sqlite3_step(insert), made);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(made, "COMMIT", nullptr, nullptr, nullptr), made);
    return made;
  }();
  return db;
}

int64_t SQLiteCount(const Case& c) {
  sqlite3* db = SQLiteTable();
  sqlite3_stmt* select = nullptr;
  const std::string sql = "SELECT count(*) FROM t WHERE " + c.Condition;
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), db);
  Check(sqlite3_step(select), db);
  const int64_t count = sqlite3_column_int64(select, 0);
  sqlite3_finalize(select);
  return count;
}

void Run(benchmark::State& state, int64_t (*count)(const Case&)) {
  const Case& c = Cases()[size_t(state.range(0))];
  state.SetLabel(c.Name);
  const int64_t expected = SQLiteCount(c);
  if (expected == 0 || expected == kRows) state.SkipWithError("the condition must split the rows");
  for (auto _ : state) {
    const int64_t found = count(c);
    if (found != expected) state.SkipWithError("counts differ from SQLite's");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Engine(benchmark::State& state) { Run(state, EngineCount); }
void BM_SQLite(benchmark::State& state) { Run(state, SQLiteCount); }

}  // namespace

BENCHMARK(BM_Engine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
