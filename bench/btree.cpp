// Table index speed beside SQLite: building an index of one million keys (inserted in
// random order, then committed), point lookups of random keys and one ordered scan over
// all keys, for integer keys and for 100-character text keys (kept truncated to their
// first 20 bytes in our tree, full length in SQLite's). The yardstick is an index-only
// WITHOUT ROWID table in an in-memory SQLite database, filled in one transaction; our
// tree lives in an in-memory page store with 8112-byte pages whose cache holds every
// page, as SQLite's in-memory database does.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/ABSBTreeRecordIndex.h"
#include "engine/storage/ABSPageManager.h"

namespace {

constexpr int32_t kKeyCount = 1000000;
constexpr int32_t kTextLength = 100;
constexpr int32_t kSession = 0;
constexpr int32_t kLookupBatch = 1000;

// Page images in memory; the shared cache is large enough for every page.
class MemoryPageManager : public TABSPageManager {
 public:
  MemoryPageManager() : TABSPageManager(8112, kABSPageHeaderSize) { SetSharedCapacity(1 << 24); }

  void AllocatePage(TABSPage& page) override {
    page.SetPageNo(int32_t(FImages.size()));
    FImages.emplace_back();
    page.AllocBuffer();
  }
  void FreePage(int32_t) override {}
  bool ReadPage(TABSPage& page) override {
    if (!page.PageBuffer()) page.AllocBuffer();
    const auto& image = FImages.at(size_t(page.PageNo()));
    if (image.empty()) return false;
    std::memcpy(page.PageBuffer(), image.data(), image.size());
    return true;
  }
  void WritePage(TABSPage& page) override {
    FImages.at(size_t(page.PageNo())).assign(page.PageBuffer(), page.PageBuffer() + PageSize());
  }

 private:
  std::vector<std::vector<uint8_t>> FImages;
};

// Records of one field (an INTEGER or a STRING(100)) behind one null byte; record i has
// the record ID (i, 0).
class MemoryRecords : public TABSIndexRecordSource {
 public:
  explicit MemoryRecords(int32_t fieldSize) : FRecordSize(1 + fieldSize) {}
  int32_t RecordBufferSize() const override { return FRecordSize; }
  bool ReadRecord(int32_t, const TABSRecordID& recordID, uint8_t* buffer) override {
    if (recordID.PageNo < 0 || size_t(recordID.PageNo) * FRecordSize >= FData.size()) return false;
    std::memcpy(buffer, Record(recordID.PageNo), size_t(FRecordSize));
    return true;
  }
  void ForEachRecord(int32_t, const std::function<void(const TABSRecordID&, const uint8_t*)>&) override {}

  uint8_t* Add() {
    FData.resize(FData.size() + size_t(FRecordSize));
    return FData.data() + FData.size() - size_t(FRecordSize);
  }
  const uint8_t* Record(int32_t i) const { return FData.data() + size_t(i) * size_t(FRecordSize); }

 private:
  int32_t FRecordSize;
  std::vector<uint8_t> FData;
};

struct KeySet {
  bool Text = false;
  std::vector<int32_t> Integers;   // in insertion order
  std::vector<std::string> Texts;  // in insertion order
};

const KeySet& Keys(bool text) {
  static std::unique_ptr<KeySet> sets[2];
  if (!sets[text]) {
    auto keys = std::make_unique<KeySet>();
    keys->Text = text;
    std::mt19937 random(12345);
    if (text) {
      static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
      keys->Texts.resize(kKeyCount);
      for (std::string& key : keys->Texts) {
        key.resize(kTextLength);
        for (char& c : key) c = kAlphabet[random() % 36];
      }
    } else {
      keys->Integers.resize(kKeyCount);
      std::iota(keys->Integers.begin(), keys->Integers.end(), 0);
      std::shuffle(keys->Integers.begin(), keys->Integers.end(), random);
    }
    sets[text] = std::move(keys);
  }
  return *sets[text];
}

// ---------------------------------------------------------------------------------------
// Our index

struct EngineIndex {
  explicit EngineIndex(bool text) : Records(text ? kTextLength + 1 : 4), Index(Pages, &Records) {
    TABSIndexInfo info;
    info.Name = "BENCH";
    info.ObjectID = 1;
    TABSIndexKeyColumn column;
    column.RecordOffset = 1;
    column.FieldNo = 0;
    column.DataSize = text ? kTextLength + 1 : 4;
    column.DataType = text ? bftString : bftInteger;
    column.Length = 20;
    info.Columns.push_back(column);
    Index.CreateIndex(kSession, &info, false);
  }

  void Fill(const KeySet& keys) {
    for (int32_t i = 0; i < kKeyCount; ++i) {
      uint8_t* record = Records.Add();
      if (keys.Text) {
        std::memcpy(record + 1, keys.Texts[size_t(i)].data(), kTextLength);
      } else {
        le::StoreI32(record + 1, keys.Integers[size_t(i)]);
      }
      Index.InsertKey({kSession, TABSRecordID{i, 0}, record, nullptr});
    }
    Pages.CommitSession(kSession);
  }

  MemoryPageManager Pages;
  MemoryRecords Records;
  TABSBTreeRecordIndex Index;
};

EngineIndex& FilledEngine(bool text) {
  static std::unique_ptr<EngineIndex> indexes[2];
  if (!indexes[text]) {
    indexes[text] = std::make_unique<EngineIndex>(text);
    indexes[text]->Fill(Keys(text));
  }
  return *indexes[text];
}

// ---------------------------------------------------------------------------------------
// SQLite

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

struct SqliteIndex {
  explicit SqliteIndex(bool text) {
    Check(sqlite3_open(":memory:", &Db), Db);
    Check(sqlite3_exec(Db,
                       text ? "CREATE TABLE t(k TEXT PRIMARY KEY, r INTEGER) WITHOUT ROWID"
                            : "CREATE TABLE t(k INTEGER PRIMARY KEY, r INTEGER) WITHOUT ROWID",
                       nullptr, nullptr, nullptr),
          Db);
  }
  ~SqliteIndex() { sqlite3_close(Db); }

  void Fill(const KeySet& keys) {
    Check(sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr), Db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr), Db);
    for (int32_t i = 0; i < kKeyCount; ++i) {
      if (keys.Text) {
        sqlite3_bind_text(insert, 1, keys.Texts[size_t(i)].data(), kTextLength, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(insert, 1, keys.Integers[size_t(i)]);
      }
      sqlite3_bind_int(insert, 2, i);
      Check(sqlite3_step(insert), Db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr), Db);
  }

  sqlite3* Db = nullptr;
};

SqliteIndex& FilledSqlite(bool text) {
  static std::unique_ptr<SqliteIndex> indexes[2];
  if (!indexes[text]) {
    indexes[text] = std::make_unique<SqliteIndex>(text);
    indexes[text]->Fill(Keys(text));
  }
  return *indexes[text];
}

const char* Label(bool text) { return text ? "text100/L20" : "int32"; }

// ---------------------------------------------------------------------------------------
// Benchmarks (argument 0: integer keys, 1: text keys)

void BM_Insert_Engine(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const KeySet& keys = Keys(text);
  for (auto _ : state) {
    EngineIndex index(text);
    index.Fill(keys);
    benchmark::DoNotOptimize(index.Index.RootPageNo());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
  state.SetLabel(Label(text));
}

void BM_Insert_SQLite(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const KeySet& keys = Keys(text);
  for (auto _ : state) {
    SqliteIndex index(text);
    index.Fill(keys);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
  state.SetLabel(Label(text));
}

void BM_Lookup_Engine(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  EngineIndex& index = FilledEngine(text);
  std::mt19937 random(777);
  std::vector<uint8_t> key(size_t(index.Records.RecordBufferSize()));
  int64_t found = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kLookupBatch; ++k) {
      const int32_t i = int32_t(random() % kKeyCount);
      std::memcpy(key.data(), index.Records.Record(i), key.size());
      TABSIndexScanCondition condition{ictEqual, key.data(), -1};
      TABSRecordID recordID;
      found += index.Index.FindKey(kSession, condition, recordID) && recordID.PageNo == i;
    }
  }
  if (found != state.iterations() * kLookupBatch) state.SkipWithError("lookup missed");
  state.SetItemsProcessed(state.iterations() * kLookupBatch);
  state.SetLabel(Label(text));
}

void BM_Lookup_SQLite(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  SqliteIndex& index = FilledSqlite(text);
  const KeySet& keys = Keys(text);
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(index.Db, "SELECT r FROM t WHERE k = ?", -1, &select, nullptr), index.Db);
  std::mt19937 random(777);
  int64_t found = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kLookupBatch; ++k) {
      const int32_t i = int32_t(random() % kKeyCount);
      if (text) {
        sqlite3_bind_text(select, 1, keys.Texts[size_t(i)].data(), kTextLength, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(select, 1, keys.Integers[size_t(i)]);
      }
      found += sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 0) == i;
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  if (found != state.iterations() * kLookupBatch) state.SkipWithError("lookup missed");
  state.SetItemsProcessed(state.iterations() * kLookupBatch);
  state.SetLabel(Label(text));
}

void BM_Scan_Engine(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  EngineIndex& index = FilledEngine(text);
  for (auto _ : state) {
    TABSIndexPositionMark mark;
    TABSRecordID recordID;
    int64_t count = 0;
    bool restart = true;
    while (index.Index.ScanRange(kSession, restart, mark, recordID, nullptr, nullptr, true)) {
      restart = false;
      ++count;
    }
    if (count != kKeyCount) state.SkipWithError("scan missed");
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
  state.SetLabel(Label(text));
}

void BM_Scan_SQLite(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  SqliteIndex& index = FilledSqlite(text);
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(index.Db, "SELECT r FROM t ORDER BY k", -1, &select, nullptr), index.Db);
  for (auto _ : state) {
    int64_t count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(select, 0));
      ++count;
    }
    sqlite3_reset(select);
    if (count != kKeyCount) state.SkipWithError("scan missed");
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * kKeyCount);
  state.SetLabel(Label(text));
}

BENCHMARK(BM_Insert_Engine)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_SQLite)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup_SQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scan_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_SQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
