// The whitelist through the client components beside SQLite: one million generated rows
// in a database file (the tool's create-whitelist: page size 8112, the primary key over
// sender and recipient) and the same rows in an SQLite file table with the same key.
//
// - Count: the rows whose sender starts with a prefix (an index range) and whose
//   recipient contains a text (checked on each row of the range). Engine: a TABSTable
//   with that filter, RecordCount. SQLite: SELECT count(*) with the range written as
//   sender >= prefix AND sender < the next prefix, and recipient LIKE '%text%'.
// - Locate: 10,000 (sender, recipient) keys picked at random, each found with
//   TABSTable::Locate on both fields; SQLite selects the row by its key through a
//   prepared statement.
// Both sides must find the same rows, which the run checks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/WhitelistPair.h"

namespace {

using namespace bench_whitelist;

constexpr int32_t kLookups = 10000;

// The prefix and the text of the count: taken from one row, so that both conditions
// select some rows and not all.
struct CountCase {
  std::string Prefix;
  std::string PrefixEnd;
  std::string Contains;
};

const CountCase& Count() {
  static const CountCase c = [] {
    const dbtool::WhitelistRow row = Generator().Row(Rows() / 2);
    CountCase made;
    made.Prefix = row.Sender.substr(0, 2);
    made.PrefixEnd = made.Prefix;
    ++made.PrefixEnd.back();
    const size_t at = row.Recipient.find('@');
    made.Contains = row.Recipient.substr(at == std::string::npos ? 0 : at + 1, 3);
    return made;
  }();
  return c;
}

const std::vector<int64_t>& LookupRows() {
  static const std::vector<int64_t> picks = [] {
    std::mt19937_64 random(kSeed);
    std::vector<int64_t> made(kLookups);
    for (int64_t& pick : made) pick = int64_t(random() % uint64_t(Rows()));
    return made;
  }();
  return picks;
}

int64_t EngineCount() {
  const CountCase& c = Count();
  auto table = Engine().OpenTable();
  table->SetFilter(std::string(dbtool::kSenderField) + " >= '" + c.Prefix + "' AND " + dbtool::kSenderField + " < '" +
                   c.PrefixEnd + "' AND " + dbtool::kRecipientField + " LIKE '%" + c.Contains + "%'");
  table->SetFiltered(true);
  return table->RecordCount();
}

int64_t EngineLocate() {
  auto table = Engine().OpenTable();
  const std::string fields = std::string(dbtool::kSenderField) + ";" + dbtool::kRecipientField;
  std::vector<TABSVariant> key(2, TABSVariant(bftString));
  int64_t found = 0;
  for (const int64_t i : LookupRows()) {
    const dbtool::WhitelistRow row = Generator().Row(i);
    key[0].SetAsString(row.Sender);
    key[1].SetAsString(row.Recipient);
    found += table->Locate(fields, key) ? 1 : 0;
  }
  return found;
}

int64_t SQLiteCount() {
  sqlite3* db = SQLite().Db();
  const CountCase& c = Count();
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM DOZO WHERE sender >= ? AND sender < ? AND recipient LIKE ?", -1,
                           &select, nullptr),
        db);
  const std::string like = "%" + c.Contains + "%";
  sqlite3_bind_text(select, 1, c.Prefix.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(select, 2, c.PrefixEnd.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(select, 3, like.c_str(), -1, SQLITE_TRANSIENT);
  Check(sqlite3_step(select), db);
  const int64_t count = sqlite3_column_int64(select, 0);
  sqlite3_finalize(select);
  return count;
}

int64_t SQLiteLocate() {
  sqlite3* db = SQLite().Db();
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT lasthit FROM DOZO WHERE sender = ? AND recipient = ?", -1, &select, nullptr),
        db);
  int64_t found = 0;
  for (const int64_t i : LookupRows()) {
    const dbtool::WhitelistRow row = Generator().Row(i);
    sqlite3_bind_text(select, 1, row.Sender.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(select, 2, row.Recipient.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(select) == SQLITE_ROW) ++found;
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  return found;
}

// Runs `work` and checks its answer against SQLite's. One untimed run first builds the
// side's database file, which would otherwise be timed as the first iteration.
void Run(benchmark::State& state, int64_t (*work)(), int64_t (*yardstick)()) {
  const int64_t expected = yardstick();
  if (work() != expected) state.SkipWithError("the answer differs from SQLite's");
  for (auto _ : state) {
    const int64_t got = work();
    if (got != expected) state.SkipWithError("the answer differs from SQLite's");
    benchmark::DoNotOptimize(got);
  }
  state.counters["rows"] = double(expected);
}

void BM_Engine_CountPrefixAndContains(benchmark::State& state) { Run(state, EngineCount, SQLiteCount); }
void BM_SQLite_CountPrefixAndContains(benchmark::State& state) { Run(state, SQLiteCount, SQLiteCount); }
void BM_Engine_Locate10000(benchmark::State& state) { Run(state, EngineLocate, SQLiteLocate); }
void BM_SQLite_Locate10000(benchmark::State& state) { Run(state, SQLiteLocate, SQLiteLocate); }

}  // namespace

BENCHMARK(BM_Engine_CountPrefixAndContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_CountPrefixAndContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Locate10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite_Locate10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
