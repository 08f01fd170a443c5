// Table index speed beside SQLite: building an index of one million keys (inserted in
// random order, then committed), point lookups of random keys and one ordered scan over
// all keys, for distinct integer keys, for 100-character text keys (kept truncated to
// their first 20 bytes in our tree, full length in SQLite's) and for integer keys with
// only ten distinct values (entries of equal keys are ordered by record ID; SQLite gets
// the pair as its key). The yardstick is an index-only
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

#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/file/ABSPageManager.h"

namespace {

// Each kind of key has exactly this many keys, and record i of the engine's records holds key i,
// so the positions 0 to 999,999 name the same key on both sides.
constexpr int32_t kKeyCount = 1000000;
constexpr int32_t kTextLength = 100;
constexpr int32_t kSession = 0;
// The timed iteration runs this many lookups, and the item counts multiply by it, so each reported
// item is one lookup.
constexpr int32_t kLookupBatch = 1000;

// Page images in memory; the shared cache is large enough for every page.
class MemoryPageManager : public TABSPageManager {
 public:
  // The page size here, 8112, matches the page size of the database files used elsewhere.
  MemoryPageManager() : TABSPageManager(8112, kABSPageHeaderSize) { SetSharedCapacity(1 << 24); }

  // A page number is the index of a new, empty image appended to FImages, so numbers run 0, 1, 2
  // and so on; ReadPage of such a page returns false until WritePage has stored it once.
  void AllocatePage(TABSPage& page) override {
    page.SetPageNo(int32_t(FImages.size()));
    FImages.emplace_back();
    page.AllocBuffer();
  }
  // Freed page numbers are never handed out again, and their images stay in FImages.
  void FreePage(int32_t) override {}
  // A page with no buffer gets one before the copy; at() throws std::out_of_range for a page
  // number that AllocatePage never gave out.
  bool ReadPage(TABSPage& page) override {
    if (!page.PageBuffer()) page.AllocBuffer();
    const auto& image = FImages.at(size_t(page.PageNo()));
    if (image.empty()) return false;
    std::memcpy(page.PageBuffer(), image.data(), image.size());
    return true;
  }
  // Replaces the whole image with PageSize() bytes of the buffer, so a later ReadPage returns
  // exactly this content.
  void WritePage(TABSPage& page) override {
    FImages.at(size_t(page.PageNo())).assign(page.PageBuffer(), page.PageBuffer() + PageSize());
  }

 private:
  // Images indexed by page number; an empty vector marks a page that was allocated but never
  // written.
  std::vector<std::vector<uint8_t>> FImages;
};

// Records of one field (an INTEGER or a STRING(100)) behind one null byte; record i has
// the record ID (i, 0).
class MemoryRecords : public TABSIndexRecordSource {
 public:
  // For example, an INTEGER field of 4 bytes gives 5-byte records, and the 101-byte text field
  // gives 102-byte records.
  explicit MemoryRecords(int32_t fieldSize) : FRecordSize(1 + fieldSize) {}
  int32_t RecordBufferSize() const override { return FRecordSize; }
  // The record ID's PageNo serves as the record index, and the slot is ignored; with three 5-byte
  // records (15 bytes), PageNo 3 gives 15 >= 15 and returns false.
  bool ReadRecord(int32_t, const TABSRecordID& recordID, uint8_t* buffer) override {
    if (recordID.PageNo < 0 || size_t(recordID.PageNo) * FRecordSize >= FData.size()) return false;
    std::memcpy(buffer, Record(recordID.PageNo), size_t(FRecordSize));
    return true;
  }
  // Visits no record; the shown code fills the index key by key through InsertKey instead.
  void ForEachRecord(int32_t, const std::function<void(const TABSRecordID&, const uint8_t*)>&) override {}

  // The new record is zero-filled by resize, so the null byte and the text's byte after its 100
  // characters stay 0; the pointer is valid only until the next Add, which may reallocate FData.
  uint8_t* Add() {
    FData.resize(FData.size() + size_t(FRecordSize));
    return FData.data() + FData.size() - size_t(FRecordSize);
  }
  const uint8_t* Record(int32_t i) const { return FData.data() + size_t(i) * size_t(FRecordSize); }

 private:
  int32_t FRecordSize;
  std::vector<uint8_t> FData;
};

// The kinds of keys, the benchmarks' argument.
constexpr int kIntegers = 0;
constexpr int kTexts = 1;
constexpr int kFewIntegers = 2;

// Text selects which vector is filled; the other stays empty.
struct KeySet {
  bool Text = false;
  std::vector<int32_t> Integers;   // in insertion order
  std::vector<std::string> Texts;  // in insertion order
};

// Built once per kind on first use from the fixed seed 12345, so the engine and SQLite receive
// identical keys in identical order; kind must be 0, 1 or 2.
const KeySet& Keys(int kind) {
  static std::unique_ptr<KeySet> sets[3];
  if (!sets[kind]) {
    auto keys = std::make_unique<KeySet>();
    keys->Text = kind == kTexts;
    std::mt19937 random(12345);
    if (kind == kTexts) {
      static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
      keys->Texts.resize(kKeyCount);
      for (std::string& key : keys->Texts) {
        key.resize(kTextLength);
        for (char& c : key) c = kAlphabet[random() % 36];
      }
    } else {
      // A shuffled permutation of 0 to 999,999 gives distinct keys; reduced modulo 10, each of the
      // values 0 to 9 then occurs exactly 100,000 times.
      keys->Integers.resize(kKeyCount);
      std::iota(keys->Integers.begin(), keys->Integers.end(), 0);
      std::shuffle(keys->Integers.begin(), keys->Integers.end(), random);
      if (kind == kFewIntegers) {
        for (int32_t& key : keys->Integers) key %= 10;
      }
    }
    sets[kind] = std::move(keys);
  }
  return *sets[kind];
}

// ---------------------------------------------------------------------------------------
// Our index

struct EngineIndex {
  // Pages and Records are declared before Index, so both are constructed before Index receives
  // them; reordering the fields would hand Index unconstructed members. The text field takes 101
  // bytes, one more than the 100 characters Fill copies.
  explicit EngineIndex(int kind) : Records(kind == kTexts ? kTextLength + 1 : 4), Index(Pages, &Records) {
    const bool text = kind == kTexts;
    TABSIndexInfo info;
    info.Name = "BENCH";
    info.ObjectID = 1;
    TABSIndexKeyColumn column;
    // Offset 1 skips the null byte in front of each key.
    column.RecordOffset = 1;
    column.FieldNo = 0;
    column.DataSize = text ? kTextLength + 1 : 4;
    column.DataType = text ? bftString : bftInteger;
    column.Length = 20;
    info.Columns.push_back(column);
    Index.CreateIndex(kSession, &info, false);
  }

  // Keys are inserted in the KeySet's random order, record i carrying key i and record ID (i, 0),
  // and the whole fill is committed once at the end.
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

// Benchmarks call this before their timed loop, so the million inserts of a kind are done once,
// untimed, and shared by the lookup and scan runs.
EngineIndex& FilledEngine(int kind) {
  static std::unique_ptr<EngineIndex> indexes[3];
  if (!indexes[kind]) {
    indexes[kind] = std::make_unique<EngineIndex>(kind);
    indexes[kind]->Fill(Keys(kind));
  }
  return *indexes[kind];
}

// ---------------------------------------------------------------------------------------
// SQLite

void Check(int rc, sqlite3* db) {
  // SQLITE_ROW and SQLITE_DONE count as success because sqlite3_step returns them when it works.
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

struct SqliteIndex {
  explicit SqliteIndex(int kind) {
    // Indexed by kind. The few-integers table keys on (k, r), because k alone would repeat each
    // value 100,000 times and break a primary key.
    static const char* const kCreate[] = {
        "CREATE TABLE t(k INTEGER PRIMARY KEY, r INTEGER) WITHOUT ROWID",
        "CREATE TABLE t(k TEXT PRIMARY KEY, r INTEGER) WITHOUT ROWID",
        "CREATE TABLE t(k INTEGER, r INTEGER, PRIMARY KEY(k, r)) WITHOUT ROWID",
    };
    Check(sqlite3_open(":memory:", &Db), Db);
    Check(sqlite3_exec(Db, kCreate[kind], nullptr, nullptr, nullptr), Db);
  }
  ~SqliteIndex() { sqlite3_close(Db); }

  void Fill(const KeySet& keys) {
    Check(sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr), Db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr), Db);
    for (int32_t i = 0; i < kKeyCount; ++i) {
      if (keys.Text) {
        // SQLITE_STATIC holds because the key strings live in the static KeySet; the length of 100
        // leaves out any terminator.
        sqlite3_bind_text(insert, 1, keys.Texts[size_t(i)].data(), kTextLength, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(insert, 1, keys.Integers[size_t(i)]);
      }
      // r is the key's position, the same number as the engine's record ID PageNo, so lookups can
      // check both sides the same way.
      sqlite3_bind_int(insert, 2, i);
      Check(sqlite3_step(insert), Db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr), Db);
  }

  sqlite3* Db = nullptr;
};

SqliteIndex& FilledSqlite(int kind) {
  static std::unique_ptr<SqliteIndex> indexes[3];
  if (!indexes[kind]) {
    indexes[kind] = std::make_unique<SqliteIndex>(kind);
    indexes[kind]->Fill(Keys(kind));
  }
  return *indexes[kind];
}

const char* Label(int kind) {
  static const char* const kLabels[] = {"int32", "text100/L20", "int32 x10 values"};
  return kLabels[kind];
}

// ---------------------------------------------------------------------------------------
// Benchmarks (the argument is the kind of keys)

void BM_Insert_Engine(benchmark::State& state) {
  // Each iteration builds and fills a fresh index, so the whole million-key build is timed;
  // registration limits this to one iteration.
  const int kind = int(state.range(0));
  const KeySet& keys = Keys(kind);
  for (auto _ : state) {
    EngineIndex index(kind);
    index.Fill(keys);
    benchmark::DoNotOptimize(index.Index.RootPageNo());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
  state.SetLabel(Label(kind));
}

void BM_Insert_SQLite(benchmark::State& state) {
  const int kind = int(state.range(0));
  const KeySet& keys = Keys(kind);
  for (auto _ : state) {
    SqliteIndex index(kind);
    index.Fill(keys);
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
  state.SetLabel(Label(kind));
}

void BM_Lookup_Engine(benchmark::State& state) {
  const int kind = int(state.range(0));
  EngineIndex& index = FilledEngine(kind);
  // The seed 777 is shared with BM_Lookup_SQLite, so both sides look up the same sequence of
  // positions.
  std::mt19937 random(777);
  // In the few-integers case each key matches 100,000 records, so any record found counts;
  // otherwise the record found must be record i itself.
  const bool unique = kind != kFewIntegers;
  std::vector<uint8_t> key(size_t(index.Records.RecordBufferSize()));
  int64_t found = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kLookupBatch; ++k) {
      const int32_t i = int32_t(random() % kKeyCount);
      // The search key is a whole record, null byte included, because the key column is read at
      // RecordOffset 1 of this buffer.
      std::memcpy(key.data(), index.Records.Record(i), key.size());
      TABSIndexScanCondition condition{ictEqual, key.data(), -1};
      TABSRecordID recordID;
      found += index.Index.FindKey(kSession, condition, recordID) && (!unique || recordID.PageNo == i);
    }
  }
  // A single miss across all iterations marks the run as an error instead of reporting its time.
  if (found != state.iterations() * kLookupBatch) state.SkipWithError("lookup missed");
  state.SetItemsProcessed(state.iterations() * kLookupBatch);
  state.SetLabel(Label(kind));
}

void BM_Lookup_SQLite(benchmark::State& state) {
  const int kind = int(state.range(0));
  SqliteIndex& index = FilledSqlite(kind);
  const KeySet& keys = Keys(kind);
  const bool unique = kind != kFewIntegers;
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(index.Db, "SELECT r FROM t WHERE k = ?", -1, &select, nullptr), index.Db);
  std::mt19937 random(777);
  int64_t found = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kLookupBatch; ++k) {
      const int32_t i = int32_t(random() % kKeyCount);
      if (kind == kTexts) {
        sqlite3_bind_text(select, 1, keys.Texts[size_t(i)].data(), kTextLength, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(select, 1, keys.Integers[size_t(i)]);
      }
      // As on the engine side, any returned row satisfies a few-integers lookup; a unique key must
      // return r equal to i.
      found += sqlite3_step(select) == SQLITE_ROW && (!unique || sqlite3_column_int(select, 0) == i);
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  if (found != state.iterations() * kLookupBatch) state.SkipWithError("lookup missed");
  state.SetItemsProcessed(state.iterations() * kLookupBatch);
  state.SetLabel(Label(kind));
}

void BM_Scan_Engine(benchmark::State& state) {
  const int kind = int(state.range(0));
  EngineIndex& index = FilledEngine(kind);
  for (auto _ : state) {
    TABSIndexPositionMark mark;
    TABSRecordID recordID;
    int64_t count = 0;
    bool restart = true;
    // restart is true only on the first call; later calls continue from mark, and with distinct
    // record IDs every one of the million entries is counted, duplicate keys included.
    while (index.Index.ScanRange(kSession, restart, mark, recordID, nullptr, nullptr, true)) {
      restart = false;
      ++count;
    }
    if (count != kKeyCount) state.SkipWithError("scan missed");
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
  state.SetLabel(Label(kind));
}

void BM_Scan_SQLite(benchmark::State& state) {
  const int kind = int(state.range(0));
  SqliteIndex& index = FilledSqlite(kind);
  sqlite3_stmt* select = nullptr;
  // Ordering by (k, r) matches the table's key; the statement is prepared once and reset after
  // each full pass.
  Check(sqlite3_prepare_v2(index.Db, "SELECT r FROM t ORDER BY k, r", -1, &select, nullptr), index.Db);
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
  state.SetLabel(Label(kind));
}

// The insert benchmarks run one iteration each because every iteration builds a million-key index.
BENCHMARK(BM_Insert_Engine)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_SQLite)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_Engine)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup_SQLite)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scan_Engine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_SQLite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
