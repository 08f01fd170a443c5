// The browser's own statements beside SQLite on the one-million-row whitelist, each run
// through the SQL processor as the whitelist operations run them (text, parameters,
// execution, every row of the result read):
// - the view query "SELECT DISTINCT TOP 501 * FROM DOZO" (SQLite: SELECT DISTINCT ...
//   LIMIT 501), bare and with the filter of each match option (contains, exactly,
//   starts with, ends with) on the sender, the recipient and both, the pattern being a
//   part of one row's address as the user would type it;
// - SELECT COUNT(*) FROM DOZO;
// - DELETE of 500 rows by sender and recipient, one statement per row with parameters
//   (each iteration deletes the next 500 rows of a shuffled order, on both sides).
// Both sides must return the same number of rows, which the run checks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/client/ABSDataSet.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "support/WhitelistPair.h"

namespace {

using namespace bench_whitelist;

constexpr int32_t kViewRows = 501;
constexpr int32_t kDeletesPerIteration = 500;

enum Scope { kNoFilter, kSender, kRecipient, kBoth };
enum Match { kContains, kExactly, kStartsWith, kEndsWith };

const char* const kScopeNames[] = {"", "Sender", "Recipient", "Both"};
const char* const kMatchNames[] = {"Contains", "Exactly", "StartsWith", "EndsWith"};

// The text typed into the filter, taken from one row's recipient when only the recipient
// is searched and from its sender otherwise: for "exactly" a whole address, otherwise a
// part of one that selects some rows but not all.
std::string Typed(Scope scope, Match match) {
  const dbtool::WhitelistRow row = Generator().Row(Rows() / 3);
  const std::string& address = scope == kRecipient ? row.Recipient : row.Sender;
  const size_t at = address.find('@');
  switch (match) {
    case kExactly:
      return address;
    case kStartsWith:
      return address.substr(0, 3);
    case kEndsWith:
      return address.substr(at == std::string::npos ? 0 : at);
    case kContains:
      break;
  }
  return address.substr(at == std::string::npos ? 0 : at + 1, 4);
}

std::string Pattern(Scope scope, Match match) {
  const std::string typed = Typed(scope, match);
  const bool before = match == kContains || match == kEndsWith;
  const bool after = match == kContains || match == kStartsWith;
  return (before ? "%" : "") + typed + (after ? "%" : "");
}

std::string EngineView(Scope scope) {
  std::string sql = "SELECT DISTINCT TOP " + std::to_string(kViewRows) + " * FROM DOZO";
  if (scope == kSender) sql += " WHERE (DOZO_SENDER_EMAIL LIKE :Sender)";
  if (scope == kRecipient) sql += " WHERE (DOZO_RECIPIENT_EMAIL LIKE :Recipient)";
  if (scope == kBoth) sql += " WHERE (DOZO_SENDER_EMAIL LIKE :Sender) OR (DOZO_RECIPIENT_EMAIL LIKE :Recipient)";
  return sql;
}

std::string SQLiteView(Scope scope) {
  std::string sql = "SELECT DISTINCT * FROM DOZO";
  if (scope == kSender) sql += " WHERE sender LIKE ?1";
  if (scope == kRecipient) sql += " WHERE recipient LIKE ?1";
  if (scope == kBoth) sql += " WHERE sender LIKE ?1 OR recipient LIKE ?1";
  return sql + " LIMIT " + std::to_string(kViewRows);
}

// ---- engine ----

TABSSQLParam& Param(TABSSQLProcessor& processor, const char* name) {
  if (TABSSQLParam* found = processor.Params().FindParam(name)) return *found;
  TABSSQLParam& made = processor.Params().AddParam();
  made.SetName(name);
  return made;
}

// Runs the text and reads every field of every row; answers the rows.
int64_t EngineRun(TABSSQLProcessor& processor) {
  TABSDataSet* result = processor.ExecuteSQL();
  if (result == nullptr) return processor.RowsAffected();
  int64_t rows = 0;
  TABSVariant value;
  for (result->First(); !result->Eof(); result->Next()) {
    for (int32_t i = 0; i < result->FieldCount(); ++i) result->GetFieldValue(i, value);
    ++rows;
  }
  return rows;
}

int64_t EngineSelect(const std::string& sql, const std::string& pattern) {
  TABSLocalSQLProcessor processor(Engine().Database());
  processor.SetSQL(sql);
  Param(processor, "Sender").SetAsString(pattern);
  Param(processor, "Recipient").SetAsString(pattern);
  return EngineRun(processor);
}

// ---- SQLite ----

int64_t SQLiteSelect(const std::string& sql, const std::string& pattern) {
  sqlite3* db = SQLite().Db();
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr), db);
  if (sqlite3_bind_parameter_count(select) > 0) sqlite3_bind_text(select, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
  int64_t rows = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(select); ++i) benchmark::DoNotOptimize(sqlite3_column_text(select, i));
    ++rows;
  }
  sqlite3_finalize(select);
  return rows;
}

// ---- deletes ----

// The rows deleted, in a fixed shuffled order; each side walks it from its own place.
const std::vector<int64_t>& DeleteOrder() {
  static const std::vector<int64_t> order = [] {
    std::vector<int64_t> made(static_cast<size_t>(Rows()));
    for (size_t i = 0; i < made.size(); ++i) made[i] = int64_t(i);
    std::shuffle(made.begin(), made.end(), std::mt19937_64(kSeed));
    return made;
  }();
  return order;
}

int64_t EngineDelete(size_t& next) {
  TABSLocalSQLProcessor processor(Engine().Database());
  processor.SetSQL("DELETE FROM DOZO WHERE (DOZO_SENDER_EMAIL = :Sender) AND (DOZO_RECIPIENT_EMAIL = :Recipient)");
  int64_t deleted = 0;
  for (int32_t i = 0; i < kDeletesPerIteration; ++i) {
    const dbtool::WhitelistRow row = Generator().Row(DeleteOrder()[next++ % DeleteOrder().size()]);
    Param(processor, "Sender").SetAsString(row.Sender);
    Param(processor, "Recipient").SetAsString(row.Recipient);
    deleted += EngineRun(processor);
  }
  return deleted;
}

int64_t SQLiteDelete(size_t& next) {
  sqlite3* db = SQLite().Db();
  sqlite3_stmt* remove = nullptr;
  Check(sqlite3_prepare_v2(db, "DELETE FROM DOZO WHERE sender = ?1 AND recipient = ?2", -1, &remove, nullptr), db);
  int64_t deleted = 0;
  for (int32_t i = 0; i < kDeletesPerIteration; ++i) {
    const dbtool::WhitelistRow row = Generator().Row(DeleteOrder()[next++ % DeleteOrder().size()]);
    sqlite3_bind_text(remove, 1, row.Sender.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(remove, 2, row.Recipient.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(remove), db);
    deleted += sqlite3_changes(db);
    sqlite3_reset(remove);
  }
  sqlite3_finalize(remove);
  return deleted;
}

// ---- runs ----

// Checks the engine's answer against SQLite's once, untimed (this also builds both
// files), then times one side.
template <class TWork>
void Run(benchmark::State& state, int64_t expected, int64_t checked, TWork work) {
  if (checked != expected) state.SkipWithError("the answer differs from SQLite's");
  for (auto _ : state) benchmark::DoNotOptimize(work());
  state.counters["rows"] = double(expected);
}

void View(benchmark::State& state, bool engine) {
  const auto scope = static_cast<Scope>(state.range(0));
  const auto match = static_cast<Match>(state.range(1));
  const std::string pattern = Pattern(scope, match);
  const std::string engineSql = EngineView(scope);
  const std::string sqliteSql = SQLiteView(scope);
  state.SetLabel(scope == kNoFilter ? "no filter" : std::string(kScopeNames[scope]) + " " + kMatchNames[match]);
  const int64_t expected = SQLiteSelect(sqliteSql, pattern);
  Run(state, expected, EngineSelect(engineSql, pattern), [&] {
    return engine ? EngineSelect(engineSql, pattern) : SQLiteSelect(sqliteSql, pattern);
  });
}

void Count(benchmark::State& state, bool engine) {
  const int64_t expected = SQLiteSelect("SELECT COUNT(*) FROM DOZO", {});
  Run(state, expected, EngineSelect("SELECT COUNT(*) FROM DOZO", {}), [&] {
    return engine ? EngineSelect("SELECT COUNT(*) FROM DOZO", {}) : SQLiteSelect("SELECT COUNT(*) FROM DOZO", {});
  });
}

void Delete(benchmark::State& state, bool engine) {
  static size_t engineNext = 0;
  static size_t sqliteNext = 0;
  size_t& next = engine ? engineNext : sqliteNext;
  for (auto _ : state) {
    const int64_t deleted = engine ? EngineDelete(next) : SQLiteDelete(next);
    if (deleted != kDeletesPerIteration) state.SkipWithError("not every row was deleted");
  }
}

void BM_Engine_View(benchmark::State& state) { View(state, true); }
void BM_SQLite_View(benchmark::State& state) { View(state, false); }
void BM_Engine_Count(benchmark::State& state) { Count(state, true); }
void BM_SQLite_Count(benchmark::State& state) { Count(state, false); }
void BM_Engine_Delete500(benchmark::State& state) { Delete(state, true); }
void BM_SQLite_Delete500(benchmark::State& state) { Delete(state, false); }

// The bare view, then every scope with every match option; engine and SQLite side by side.
void ViewCases(benchmark::internal::Benchmark* bench) {
  bench->Args({kNoFilter, kContains});
  for (const Scope scope : {kSender, kRecipient, kBoth})
    for (const Match match : {kContains, kExactly, kStartsWith, kEndsWith}) bench->Args({scope, match});
}

}  // namespace

BENCHMARK(BM_Engine_View)->Apply(ViewCases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_View)->Apply(ViewCases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_Count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Delete500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_Delete500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
