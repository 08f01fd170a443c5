// Page work of the disk page manager beside SQLite doing the comparable job.
//
// Engine: 4096-byte pages read through the page cache when they are cached (a hit; in a
// shared file that still costs the change-counter check against the file) and when they
// are not (a miss: 4000 pages cycled through a cache of at most 1000), and the commit of
// 100 changed pages inside the FileState bracket.
// SQLite: a table with one 4000-byte row per 4096-byte page, read by rowid from its page
// cache (hit; exclusively held or shared, as the engine's single-user and shared file)
// and with a cache too small to hold them (miss), and a transaction that rewrites 100
// such rows. SQLite runs with synchronous=OFF and an in-memory journal, as
// the engine neither syncs nor journals at commit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "platform/File.h"

namespace {

constexpr uint16_t kPageSize = 4096;
constexpr int32_t kRowBytes = 4000;
constexpr int32_t kHotPages = 256;
constexpr int32_t kColdPages = 4000;
constexpr int32_t kCommitPages = 100;
constexpr int32_t kSession = 0;

std::string BenchPath(const std::string& name) {
  return platform::TemporaryFolder() + "/bench-page-cache-" + std::to_string(::getpid()) + "-" + name;
}

// ---- engine --------------------------------------------------------------------------

struct EngineDatabase {
  std::string Path;
  std::unique_ptr<TABSDiskPageManager> Manager;
  std::vector<int32_t> Pages;

  EngineDatabase(const std::string& name, int32_t pageCount, bool multiUser) : Path(BenchPath(name)) {
    {
      TABSDiskPageManager creator;
      creator.CreateDatabaseFile(Path, {}, 8, kPageSize);
      for (int32_t i = 0; i < pageCount; ++i) {
        TABSPinnedPage page(creator.AddNewPage(kSession, kABSPageTypeTableRecord));
        std::memset(page->PageData(), int(i & 0xFF), page->PageDataSize());
        Pages.push_back(page->PageNo());
        page.Release();
        if ((i + 1) % 100 == 0) creator.CommitSession(kSession);
      }
      creator.CommitSession(kSession);
    }
    Manager = std::make_unique<TABSDiskPageManager>();
    bool shared = multiUser;
    bool repairNeeded = false;
    bool readOnly = false;
    Manager->OpenDatabaseFile(Path, {}, shared, false, repairNeeded, readOnly);
  }
  ~EngineDatabase() {
    Manager.reset();
    std::remove(Path.c_str());
  }
};

void ReadPages(benchmark::State& state, EngineDatabase& db) {
  size_t next = 0;
  for (auto _ : state) {
    TABSPinnedPage page(db.Manager->GetPage(kSession, db.Pages[next], kABSAnyPageType));
    benchmark::DoNotOptimize(page->PageData()[100]);
    next = next + 1 == db.Pages.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// range(0): 1 for a shared (multi-user) file, whose hits check the on-disk counter.
void BM_Engine_ReadHit(benchmark::State& state) {
  EngineDatabase db("hit", kHotPages, state.range(0) != 0);
  for (int32_t pageNo : db.Pages) TABSPinnedPage page(db.Manager->GetPage(kSession, pageNo, kABSAnyPageType));
  ReadPages(state, db);
}

void BM_Engine_ReadMiss(benchmark::State& state) {
  EngineDatabase db("miss", kColdPages, false);
  ReadPages(state, db);
}

void BM_Engine_Commit100DirtyPages(benchmark::State& state) {
  EngineDatabase db("commit", kCommitPages, state.range(0) != 0);
  uint8_t value = 0;
  for (auto _ : state) {
    ++value;
    for (int32_t pageNo : db.Pages) {
      TABSPinnedPage page(db.Manager->GetPage(kSession, pageNo, kABSAnyPageType));
      std::memset(page->PageData(), value, kRowBytes);
      page->SetDirty(true);
    }
    db.Manager->CommitSession(kSession);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCommitPages);
}

// ---- SQLite --------------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

struct SqliteDatabase {
  std::string Path;
  sqlite3* Db = nullptr;

  SqliteDatabase(const std::string& name, int32_t rows, int32_t cachePages) : Path(BenchPath(name)) {
    std::remove(Path.c_str());
    Check(sqlite3_open(Path.c_str(), &Db), Db);
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO t(id, v) VALUES(?, ?)", -1, &insert, nullptr), Db);
    std::vector<uint8_t> row(kRowBytes);
    for (int32_t id = 1; id <= rows; ++id) {
      std::memset(row.data(), id & 0xFF, row.size());
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_blob(insert, 2, row.data(), int(row.size()), SQLITE_STATIC);
      Check(sqlite3_step(insert), Db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    Exec("PRAGMA cache_size=" + std::to_string(cachePages));
  }
  ~SqliteDatabase() {
    sqlite3_close(Db);
    std::remove(Path.c_str());
  }
  void Exec(const std::string& sql) { Check(sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, nullptr), Db); }
};

void ReadRows(benchmark::State& state, SqliteDatabase& db, int32_t rows) {
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db.Db, "SELECT v FROM t WHERE id=?", -1, &select, nullptr), db.Db);
  int32_t id = 1;
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, id);
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("row missing");
    benchmark::DoNotOptimize(static_cast<const uint8_t*>(sqlite3_column_blob(select, 0))[100]);
    sqlite3_reset(select);
    id = id == rows ? 1 : id + 1;
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// range(0) as for the engine: 0 holds the file exclusively (no per-read lock and cache
// validation), 1 is a normal shared file, where every read transaction takes a file lock
// and checks the file's change counter, much like the engine's shared-file hit.
void BM_Sqlite_ReadHit(benchmark::State& state) {
  SqliteDatabase db("sqlite-hit", kHotPages, 2000);
  if (state.range(0) == 0) db.Exec("PRAGMA locking_mode=EXCLUSIVE");
  ReadRows(state, db, kHotPages);
}

void BM_Sqlite_ReadMiss(benchmark::State& state) {
  SqliteDatabase db("sqlite-miss", kColdPages, 100);
  ReadRows(state, db, kColdPages);
}

void BM_Sqlite_Commit100Rows(benchmark::State& state) {
  SqliteDatabase db("sqlite-commit", kCommitPages, 2000);
  sqlite3_stmt* update = nullptr;
  Check(sqlite3_prepare_v2(db.Db, "UPDATE t SET v=? WHERE id=?", -1, &update, nullptr), db.Db);
  std::vector<uint8_t> row(kRowBytes);
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(row.data(), ++value, row.size());
    db.Exec("BEGIN");
    for (int32_t id = 1; id <= kCommitPages; ++id) {
      sqlite3_bind_blob(update, 1, row.data(), int(row.size()), SQLITE_STATIC);
      sqlite3_bind_int(update, 2, id);
      Check(sqlite3_step(update), db.Db);
      sqlite3_reset(update);
    }
    db.Exec("COMMIT");
  }
  sqlite3_finalize(update);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCommitPages);
}

}  // namespace

BENCHMARK(BM_Engine_ReadHit)->Arg(0)->Arg(1);
BENCHMARK(BM_Sqlite_ReadHit)->Arg(0)->Arg(1);
BENCHMARK(BM_Engine_ReadMiss);
BENCHMARK(BM_Sqlite_ReadMiss);
BENCHMARK(BM_Engine_Commit100DirtyPages)->Arg(0)->Arg(1);
BENCHMARK(BM_Sqlite_Commit100Rows);

BENCHMARK_MAIN();
