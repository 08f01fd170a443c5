// Temporary and in-memory record stores beside an in-memory SQLite table holding the same
// rows, one million of them, shaped like whitelist entries.
//
// Engine: a 216-byte record (null flags, sender and recipient of 101 characters each, an
// 8-byte date-time, padding) appended to a temporary record store (all in memory, as
// with the default share of memory on this machine, and with the share lowered to 16 MB
// so that most records go through the block buffer into the spill file) and to an
// in-memory record store; then every record read forward into a record buffer.
// The same rows also go through the table data of the TEMP and MEMORY databases, as the
// query engine fills a result table: each row becomes a record buffer of the table
// DOZO (sender and recipient STRING(100), last hit DATETIME) and is posted with
// InsertRecord (database lock, record store, index keys, commit), then the table is read
// back in full; one temporary table also keeps the unique index over all three columns
// that a SELECT DISTINCT result declares.
// SQLite: an in-memory database, the same rows inserted in one transaction through one
// prepared statement, then one full scan reading all three columns; for the DISTINCT
// shape the table has a unique index over the three columns.
// Each figure is per record; a run of the insert benchmarks builds the whole table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/volatile/ABSMemoryRecordManager.h"
#include "engine/storage/volatile/ABSMemoryTableData.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/volatile/ABSTemporaryRecordManager.h"
#include "engine/storage/volatile/ABSTemporaryTableData.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr int64_t kRecords = 1000000;
constexpr int32_t kRecordSize = 216;
constexpr int32_t kTextSize = 101;
constexpr int32_t kSenderAt = 1;
constexpr int32_t kRecipientAt = kSenderAt + kTextSize;
constexpr int32_t kLastHitAt = kRecipientAt + kTextSize;
constexpr uint64_t kSpillingShare = 16u << 20;
constexpr int32_t kSession = 0;

struct Row {
  std::string Sender;
  std::string Recipient;
  int64_t LastHit;
};

Row RowOf(int64_t i) {
  char sender[64];
  char recipient[64];
  std::snprintf(sender, sizeof sender, "sender%07lld@mail%03lld.example.com", static_cast<long long>(i),
                static_cast<long long>(i % 997));
  std::snprintf(recipient, sizeof recipient, "user%05lld@example.org", static_cast<long long>(i % 50000));
  return {sender, recipient, 45000 * 86400000LL + i * 1000};
}

// The rows prepared once, so that the runs time only the stores.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> made;
    made.reserve(kRecords);
    for (int64_t i = 0; i < kRecords; ++i) made.push_back(RowOf(i));
    return made;
  }();
  return rows;
}

const std::vector<uint8_t>& EngineRecords() {
  static const std::vector<uint8_t> records = [] {
    std::vector<uint8_t> made(static_cast<size_t>(kRecords) * kRecordSize, 0);
    for (int64_t i = 0; i < kRecords; ++i) {
      uint8_t* record = made.data() + i * kRecordSize;
      const Row& row = Rows()[static_cast<size_t>(i)];
      std::memcpy(record + kSenderAt, row.Sender.data(), row.Sender.size());
      std::memcpy(record + kRecipientAt, row.Recipient.data(), row.Recipient.size());
      le::StoreI64(record + kLastHitAt, row.LastHit);
    }
    return made;
  }();
  return records;
}

// ---- engine --------------------------------------------------------------------------

enum StoreKind : int64_t { kTemporary = 0, kTemporarySpilling = 1, kMemory = 2 };

std::unique_ptr<TABSBaseRecordManager> MakeStore(int64_t kind) {
  switch (kind) {
    case kTemporary:
      return std::make_unique<TABSTemporaryRecordManager>(kRecordSize);
    case kTemporarySpilling:
      return std::make_unique<TABSTemporaryRecordManager>(kRecordSize, TABSTemporaryRecordManager::kDefaultGrowth,
                                                          TABSTemporaryRecordManager::kDefaultBlockSize, false,
                                                          kSpillingShare);
    default:
      return std::make_unique<TABSMemoryRecordManager>(kRecordSize);
  }
}

void Fill(TABSBaseRecordManager& store) {
  const uint8_t* records = EngineRecords().data();
  TABSRecordID id;
  for (int64_t i = 0; i < kRecords; ++i) {
    if (!store.InsertRecord(kSession, records + i * kRecordSize, id)) throw std::runtime_error("insert refused");
  }
}

// range(0): the store kind.
void BM_Engine_Insert(benchmark::State& state) {
  EngineRecords();
  for (auto _ : state) {
    std::unique_ptr<TABSBaseRecordManager> store = MakeStore(state.range(0));
    Fill(*store);
    benchmark::DoNotOptimize(store->RecordCount());
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Engine_Scan(benchmark::State& state) {
  std::unique_ptr<TABSBaseRecordManager> store = MakeStore(state.range(0));
  Fill(*store);
  std::vector<uint8_t> buffer(kRecordSize);
  for (auto _ : state) {
    TABSNavigationInfo navigation;
    navigation.Direction = TABSNavigationDirection::Forward;
    navigation.FromFirst = true;
    navigation.RecordBuffer = buffer.data();
    int64_t seen = 0;
    int64_t sum = 0;
    for (store->GetRecord(kSession, navigation); navigation.Status == TABSNavigationStatus::Found;
         store->GetRecord(kSession, navigation)) {
      navigation.FromFirst = false;
      sum += le::LoadI64(buffer.data() + kLastHitAt) + buffer[kSenderAt];
      ++seen;
    }
    if (seen != kRecords) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- engine table data ---------------------------------------------------------------

enum TableKind : int64_t { kTemporaryTable = 0, kTemporaryTableSpilling = 1, kMemoryTable = 2, kDistinctTable = 3 };

// The table DOZO of one database, with a cursor of session 0 open on it.
class EngineTable {
 public:
  static constexpr int32_t kSender = 0;
  static constexpr int32_t kRecipient = 1;
  static constexpr int32_t kLastHit = 2;

  explicit EngineTable(int64_t kind) : FSession(kSession) {
    if (kind == kMemoryTable) {
      FDatabase = std::make_unique<TABSMemoryDatabaseData>();
    } else {
      FDatabase = std::make_unique<TABSTemporaryDatabaseData>(
          kind == kTemporaryTableSpilling ? std::optional<uint64_t>(kSpillingShare) : std::nullopt);
    }
    FCursor.Session = &FSession;
    FCursor.TableName = "DOZO";
    FTable = &FDatabase->GetTableData(FCursor);
    TABSFieldDefs fields;
    AddField(fields, "DOZO_SENDER_EMAIL", aftString, 100);
    AddField(fields, "DOZO_RECIPIENT_EMAIL", aftString, 100);
    AddField(fields, "DOZO_LASTHIT", aftDateTime, 0);
    FTable->SetFieldDefs(fields);
    if (kind == kDistinctTable) {
      TABSIndexDefs indexes;
      TABSIndexDef& distinct = indexes.AddNew();
      distinct.Name = "TEMPORARY_INDEX_1";
      distinct.Unique = 1;
      for (int32_t fieldNo = 0; fieldNo < fields.Count(); ++fieldNo) {
        TABSIndexColumn column;
        column.Name = fields.Items(fieldNo).Name;
        distinct.Columns.push_back(column);
      }
      FTable->SetIndexDefs(indexes);
    }
    FTable->CreateTable();
    FTable->AddCursor(FCursor);
  }
  ~EngineTable() { FTable->RemoveCursor(FCursor); }

  // Every row as a record buffer of the table, posted one after the other.
  void Fill() {
    const TABSFieldDefs& fields = FTable->FieldManager().FieldDefs();
    TABSRecordBuffer record(FTable->GetRecordBufferSize());
    FCursor.RecordBuffer = record.Data();
    for (const Row& row : Rows()) {
      PrepareRecordForInsert(fields, record.Data());
      SetFieldData(kSender, fields, row.Sender.c_str(), record.Data());
      SetFieldData(kRecipient, fields, row.Recipient.c_str(), record.Data());
      SetFieldData(kLastHit, fields, &row.LastHit, record.Data());
      if (!FTable->InsertRecord(FCursor)) throw std::runtime_error("insert refused");
    }
    FCursor.RecordBuffer = nullptr;
  }

  TABSTableData& Table() { return *FTable; }

 private:
  static void AddField(TABSFieldDefs& fields, const char* name, TABSAdvancedFieldType type, int32_t size) {
    TABSFieldDef& field = fields.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
  }

  std::unique_ptr<TABSVolatileDatabaseData> FDatabase;
  TABSBaseSession FSession;
  TABSCursorState FCursor;
  TABSTableData* FTable = nullptr;
};

// range(0): the table kind.
void BM_TableData_Insert(benchmark::State& state) {
  Rows();
  for (auto _ : state) {
    auto table = std::make_unique<EngineTable>(state.range(0));
    table->Fill();
    benchmark::DoNotOptimize(table->Table().RecordManager().RecordCount());
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_TableData_Scan(benchmark::State& state) {
  EngineTable table(state.range(0));
  table.Fill();
  const TABSFieldDefs& fields = table.Table().FieldManager().FieldDefs();
  const int32_t senderAt = fields.Items(EngineTable::kSender).MemoryOffset();
  const int32_t recipientAt = fields.Items(EngineTable::kRecipient).MemoryOffset();
  for (auto _ : state) {
    int64_t seen = 0;
    int64_t sum = 0;
    table.Table().ForEachRecord(kSession, [&](const TABSRecordID&, const uint8_t* record) {
      int64_t lastHit = 0;
      GetFieldData(EngineTable::kLastHit, fields, &lastHit, record);
      sum += lastHit + record[senderAt] + record[recipientAt];
      ++seen;
    });
    if (seen != kRecords) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- SQLite --------------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

struct SqliteTable {
  sqlite3* Db = nullptr;

  // distinct: with the unique index a SELECT DISTINCT result keeps.
  explicit SqliteTable(bool distinct = false) {
    Check(sqlite3_open(":memory:", &Db), Db);
    Exec("CREATE TABLE dozo(sender TEXT, recipient TEXT, lasthit INTEGER)");
    if (distinct) Exec("CREATE UNIQUE INDEX dozo_distinct ON dozo(sender, recipient, lasthit)");
  }
  ~SqliteTable() { sqlite3_close(Db); }
  void Exec(const char* sql) { Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr), Db); }

  void Fill() {
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO dozo VALUES(?, ?, ?)", -1, &insert, nullptr), Db);
    for (const Row& row : Rows()) {
      sqlite3_bind_text(insert, 1, row.Sender.data(), static_cast<int>(row.Sender.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.Recipient.data(), static_cast<int>(row.Recipient.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, row.LastHit);
      Check(sqlite3_step(insert), Db);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
};

// range(0): 1 with the unique index over all columns.
void BM_Sqlite_Insert(benchmark::State& state) {
  Rows();
  for (auto _ : state) {
    auto table = std::make_unique<SqliteTable>(state.range(0) != 0);
    table->Fill();
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Sqlite_Scan(benchmark::State& state) {
  SqliteTable table;
  table.Fill();
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(table.Db, "SELECT sender, recipient, lasthit FROM dozo", -1, &select, nullptr), table.Db);
  for (auto _ : state) {
    int64_t seen = 0;
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int64(select, 2) + sqlite3_column_text(select, 0)[0] + sqlite3_column_bytes(select, 1);
      ++seen;
    }
    sqlite3_reset(select);
    if (seen != kRecords) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_Engine_Insert)->Arg(kTemporary)->Arg(kTemporarySpilling)->Arg(kMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableData_Insert)
    ->Arg(kTemporaryTable)
    ->Arg(kTemporaryTableSpilling)
    ->Arg(kMemoryTable)
    ->Arg(kDistinctTable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Scan)->Arg(kTemporary)->Arg(kTemporarySpilling)->Arg(kMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableData_Scan)
    ->Arg(kTemporaryTable)
    ->Arg(kTemporaryTableSpilling)
    ->Arg(kMemoryTable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Scan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
