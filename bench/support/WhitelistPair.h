// The one-million-row whitelist of the benchmarks, made once per program on both sides:
// a database file made by the tool's create-whitelist (page size 8112, the primary key
// over sender and recipient) with a database component "BENCH" open on it, and an SQLite
// file with the same rows in a table DOZO(sender, recipient, lasthit) with the same key
// and case-sensitive LIKE. DOZO_BENCH_ROWS sets a smaller table for profiling runs.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSTable.h"
#include "platform/File.h"
#include "tools/dbtool/CommandLine.h"
#include "tools/dbtool/WhitelistDatabase.h"
#include "tools/dbtool/WhitelistGenerator.h"

namespace bench_whitelist {

inline constexpr int64_t kDefaultRows = 1000000;
inline constexpr int32_t kAddressSize = 100;
inline constexpr uint64_t kSeed = 20240611;

inline int64_t Rows() {
  static const int64_t rows = [] {
    const char* text = std::getenv("DOZO_BENCH_ROWS");
    const int64_t value = text != nullptr ? std::atoll(text) : 0;
    return value > 0 ? value : kDefaultRows;
  }();
  return rows;
}

inline std::string BenchPath(const std::string& name) {
  return platform::TemporaryFolder() + "/bench-whitelist-" + std::to_string(::getpid()) + "-" + name;
}

inline const dbtool::WhitelistGenerator& Generator() {
  static const dbtool::WhitelistGenerator generator(kSeed, kAddressSize, false);
  return generator;
}

// ---- engine ----

// The database file, made once, and one database component on it.
class EngineWhitelist {
 public:
  EngineWhitelist() {
    dbtool::CreateWhitelistOptions options;
    options.Database.File = FPath;
    options.Database.PageSize = 8112;
    options.Database.PagesPerExtent = 16;
    options.Rows = Rows();
    options.Seed = kSeed;
    options.AddressSize = kAddressSize;
    std::remove(FPath.c_str());
    dbtool::CreateWhitelist(options, nullptr);
    FDatabase.SetDatabaseName("BENCH");
    FDatabase.SetDatabaseFileName(FPath);
    FDatabase.SetSilentMode(true);
    FDatabase.Open();
  }
  ~EngineWhitelist() {
    FDatabase.Close();
    std::remove(FPath.c_str());
  }

  static constexpr const char* kDatabaseName = "BENCH";

  TABSDatabase& Database() { return FDatabase; }
  const std::string& Path() const { return FPath; }

  std::unique_ptr<TABSTable> OpenTable() {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName("BENCH");
    table->SetTableName(dbtool::kWhitelistTable);
    table->Open();
    return table;
  }

 private:
  std::string FPath = BenchPath("engine.abs");
  TABSDatabase FDatabase;
};

inline EngineWhitelist& Engine() {
  static EngineWhitelist engine;
  return engine;
}

// ---- SQLite ----

inline void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

class SQLiteWhitelist {
 public:
  SQLiteWhitelist() {
    std::remove(FPath.c_str());
    Check(sqlite3_open(FPath.c_str(), &FDb), FDb);
    Check(sqlite3_exec(FDb,
                       "PRAGMA case_sensitive_like=ON; CREATE TABLE DOZO(sender TEXT, recipient TEXT, lasthit INTEGER,"
                       " PRIMARY KEY(sender, recipient)); BEGIN",
                       nullptr, nullptr, nullptr),
          FDb);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(FDb, "INSERT INTO DOZO VALUES (?, ?, ?)", -1, &insert, nullptr), FDb);
    for (int64_t i = 0; i < Rows(); ++i) {
      const dbtool::WhitelistRow row = Generator().Row(i);
      sqlite3_bind_text(insert, 1, row.Sender.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, row.Recipient.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, int64_t(row.LastHit.Date) * kABSMSecsPerDay + row.LastHit.Time);
      Check(sqlite3_step(insert), FDb);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr), FDb);
  }
  ~SQLiteWhitelist() {
    sqlite3_close(FDb);
    std::remove(FPath.c_str());
  }
  sqlite3* Db() const { return FDb; }

 private:
  std::string FPath = BenchPath("sqlite.db");
  sqlite3* FDb = nullptr;
};

inline SQLiteWhitelist& SQLite() {
  static SQLiteWhitelist sqlite;
  return sqlite;
}

}  // namespace bench_whitelist
