// The whitelist as a disk table beside SQLite keeping the same rows in a file: one
// million generated sender/recipient pairs with their last hit.
//
// Engine: table DOZO (DOZO_SENDER_EMAIL and DOZO_RECIPIENT_EMAIL STRING(100),
// DOZO_LASTHIT DATETIME, primary key over sender and recipient) in a database file with
// 4096-byte pages and the default page cache, opened by one single-user session. Rows
// are posted the way the engine cursor posts them (record buffer filled field by field,
// the primary key constraint checked, the table data's insert), all inside one
// transaction that the database then commits. Reads go through the table data as the
// cursor reads: physical order through the record store, primary key order through the
// index with the cursor's position cache, point lookups as one index descent followed by
// the record; every row read has both addresses and the last hit copied out of the
// record buffer.
// SQLite: a rowid table with PRIMARY KEY(sender, recipient), i.e. the rows in rowid
// order plus a separate key index pointing at them, as our records sit in record pages
// beside a primary index of record IDs (a WITHOUT ROWID table would keep the rows inside
// the key tree instead). The file lies in the same folder; page size, page cache,
// journal mode and synchronous setting are SQLite's defaults; the last hit is an
// INTEGER of milliseconds. Rows are inserted through one prepared statement in one
// transaction, read with SELECT in rowid order, ORDER BY the key, and by key.
//
// The create runs build a fresh file each; the read runs share files built once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/disk/ABSDiskTableData.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/File.h"
#include "tools/dbtool/WhitelistGenerator.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr int32_t kLookups = 10000;
constexpr int32_t kAddressSize = 100;
constexpr uint64_t kSeed = 20240611;

std::string BenchPath(const std::string& name) {
  return platform::TemporaryFolder() + "/bench-whitelist-" + std::to_string(::getpid()) + "-" + name;
}

// The last hit as milliseconds, SQLite's form of it.
int64_t Milliseconds(const TABSDateTime& value) { return int64_t(value.Date) * kABSMSecsPerDay + value.Time; }

// The rows, generated once so that the runs time only the stores.
const std::vector<dbtool::WhitelistRow>& Rows() {
  static const std::vector<dbtool::WhitelistRow> rows = [] {
    const dbtool::WhitelistGenerator generator(kSeed, kAddressSize, false);
    std::vector<dbtool::WhitelistRow> made;
    made.reserve(kRows);
    for (int64_t i = 0; i < kRows; ++i) made.push_back(generator.Row(i));
    return made;
  }();
  return rows;
}

// The rows the point lookups ask for, in asking order.
const std::vector<int64_t>& LookupRows() {
  static const std::vector<int64_t> picks = [] {
    std::mt19937_64 random(kSeed);
    std::vector<int64_t> made(kLookups);
    for (int64_t& pick : made) pick = int64_t(random() % uint64_t(kRows));
    return made;
  }();
  return picks;
}

// What a reader sums over the rows it reads, so that engine and SQLite can be compared
// and nothing read is optimised away.
struct Digest {
  int64_t Rows = 0;
  int64_t Sum = 0;

  void Add(const char* sender, const char* recipient, int64_t lastHit) {
    ++Rows;
    Sum += lastHit + int64_t(std::strlen(sender)) * 7 + int64_t(std::strlen(recipient)) * 13 + sender[0] + recipient[0];
  }
};

// The digest of the given rows, as a correct reader of them must come out with.
Digest Expected(const std::vector<int64_t>* picks) {
  Digest digest;
  const std::vector<dbtool::WhitelistRow>& rows = Rows();
  auto add = [&digest](const dbtool::WhitelistRow& row) {
    digest.Add(row.Sender.c_str(), row.Recipient.c_str(), Milliseconds(row.LastHit));
  };
  if (picks == nullptr) {
    for (const dbtool::WhitelistRow& row : rows) add(row);
  } else {
    for (const int64_t i : *picks) add(rows[size_t(i)]);
  }
  return digest;
}

const Digest& AllRowsDigest() {
  static const Digest digest = Expected(nullptr);
  return digest;
}

const Digest& LookupDigest() {
  static const Digest digest = Expected(&LookupRows());
  return digest;
}

// ---- engine --------------------------------------------------------------------------

constexpr int32_t kSender = 0;
constexpr int32_t kRecipient = 1;
constexpr int32_t kLastHit = 2;
constexpr int32_t kTextBuffer = kAddressSize + 1;

// The database file with table DOZO, one single-user session and a cursor of it open on
// the table.
class EngineWhitelist {
 public:
  // create: a fresh file with an empty table; otherwise the file is opened.
  EngineWhitelist(const std::string& path, bool create) : FData(Settings(path)) {
    if (create) {
      std::remove(path.c_str());
      TABSDiskDatabaseData(Settings(path)).CreateDatabase();
    }
    // A bulk load has the new file to itself, as SQLite's write transaction has its file.
    FData.AddSession(FSession, TABSDiskSessionRequest{.Exclusive = create});
    FCursor.Session = &FSession;
    FCursor.TableName = "DOZO";
    FTable = &static_cast<TABSDiskTableData&>(FData.GetTableData(FCursor));
    if (create) Define();
    FTable->AddCursor(FCursor);
    FPrimaryIndexID = FTable->IndexManager().IndexDefs().Items(0).ObjectID;
  }
  ~EngineWhitelist() {
    try {
      FTable->RemoveCursor(FCursor);
      FData.RemoveSession(FSession);
    } catch (const EABSException&) {
      // The file goes anyway.
    }
  }
  EngineWhitelist(const EngineWhitelist&) = delete;
  EngineWhitelist& operator=(const EngineWhitelist&) = delete;

  // Every row posted as the cursor posts a new record, in one transaction.
  void Fill() {
    const TABSFieldDefs& fields = Fields();
    TABSRecordBuffer record(FTable->GetRecordBufferSize());
    uint8_t lastHit[8];
    FCursor.InTransaction = true;
    FCursor.RecordBuffer = record.Data();
    for (const dbtool::WhitelistRow& row : Rows()) {
      PrepareRecordForInsert(fields, record.Data());
      SetFieldData(kSender, fields, row.Sender.c_str(), record.Data());
      SetFieldData(kRecipient, fields, row.Recipient.c_str(), record.Data());
      le::StoreI32(lastHit, row.LastHit.Date);
      le::StoreI32(lastHit + 4, row.LastHit.Time);
      SetFieldData(kLastHit, fields, lastHit, record.Data());
      auto lock = FTable->LockGuard();
      FTable->FieldManager().AssignAutoincValues(FSession, record.Data());
      FTable->ConstraintManager().CheckConstraints(FCursor.SessionID(), record.Data(), true, FCursor.RecordID, true);
      if (!FTable->InsertRecord(FCursor)) throw std::runtime_error("insert refused");
    }
    FCursor.RecordBuffer = nullptr;
    FCursor.InTransaction = false;
    FData.Commit(FCursor.SessionID());
  }

  // Every record in physical order.
  Digest ReadPhysical() {
    TABSRecordBuffer record(FTable->GetRecordBufferSize());
    TABSNavigationInfo navigation;
    navigation.Direction = TABSNavigationDirection::Forward;
    navigation.FromFirst = true;
    navigation.RecordBuffer = record.Data();
    Digest digest;
    for (;;) {
      FTable->GetRecord(FCursor, navigation);
      if (navigation.Status != TABSNavigationStatus::Found) return digest;
      Take(record.Data(), digest);
      navigation.FromFirst = false;
    }
  }

  // Every record in primary key order, stepped as the cursor steps through an index.
  Digest ReadInKeyOrder() {
    TABSRecordBuffer record(FTable->GetRecordBufferSize());
    TABSIndexPositionCache positionCache;
    TABSIndexRecordRequest request;
    request.Mode = grmNext;
    request.IndexID = FPrimaryIndexID;
    request.RecordBuffer = record.Data();
    request.IsBOF = true;
    Digest digest;
    for (;;) {
      {
        auto lock = FTable->LockGuard();
        const int32_t version = FTable->RecordManager().ChangeCount();
        FTable->IndexManager().GetRecordThroughIndex(FCursor.SessionID(), request, version, &positionCache);
      }
      if (request.Result != grOK) return digest;
      Take(record.Data(), digest);
      request.IsBOF = false;
    }
  }

  // The rows of LookupRows() found by their primary key.
  Digest LookUp() {
    const TABSFieldDefs& fields = Fields();
    TABSRecordBuffer key(FTable->GetRecordBufferSize());
    TABSRecordBuffer record(FTable->GetRecordBufferSize());
    Digest digest;
    for (const int64_t i : LookupRows()) {
      const dbtool::WhitelistRow& row = Rows()[size_t(i)];
      PrepareRecordForInsert(fields, key.Data());
      SetFieldData(kSender, fields, row.Sender.c_str(), key.Data());
      SetFieldData(kRecipient, fields, row.Recipient.c_str(), key.Data());
      TABSNavigationInfo navigation;
      navigation.Direction = TABSNavigationDirection::Current;
      navigation.RecordBuffer = record.Data();
      {
        auto lock = FTable->LockGuard();
        TABSIndexScanCondition condition{ictEqual, key.Data(), -1};
        if (!FTable->IndexManager().GetIndex(FPrimaryIndexID).FindKey(FCursor.SessionID(), condition,
                                                                        navigation.RecordID)) {
          continue;
        }
      }
      FTable->GetRecord(FCursor, navigation);
      if (navigation.Status == TABSNavigationStatus::Found) Take(record.Data(), digest);
    }
    return digest;
  }

  int64_t RecordCount() { return FTable->GetRecordCountForCursor(FCursor); }

 private:
  static TABSDiskDatabaseSettings Settings(const std::string& path) {
    TABSDiskDatabaseSettings settings;
    settings.FileName = path;
    return settings;
  }

  static void AddField(TABSFieldDefs& fields, const char* name, TABSAdvancedFieldType type, int32_t size) {
    TABSFieldDef& field = fields.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
  }

  void Define() {
    TABSFieldDefs fields;
    AddField(fields, "DOZO_SENDER_EMAIL", aftString, kAddressSize);
    AddField(fields, "DOZO_RECIPIENT_EMAIL", aftString, kAddressSize);
    AddField(fields, "DOZO_LASTHIT", aftDateTime, 0);
    FTable->SetFieldDefs(fields);
    TABSIndexDefs indexes;
    TABSIndexDef& primary = indexes.AddNew();
    primary.Name = "PK_DOZO";
    primary.Unique = 1;
    primary.Primary = 1;
    auto constraint = std::make_unique<TABSConstraintDefPrimary>();
    constraint->Name = "C_PK$DOZO_SENDER_EMAIL$DOZO_RECIPIENT_EMAIL";
    constraint->TargetName = primary.Name;
    for (int32_t fieldNo : {kSender, kRecipient}) {
      TABSIndexColumn column;
      column.Name = fields.Items(fieldNo).Name;
      primary.Columns.push_back(column);
      constraint->Columns.push_back({column.Name, -1});
    }
    FTable->SetIndexDefs(indexes);
    TABSConstraintDefs constraints;
    constraints.Add(std::move(constraint));
    FTable->SetConstraintDefs(constraints);
    FTable->CreateTable();
  }

  const TABSFieldDefs& Fields() const { return FTable->FieldManager().FieldDefs(); }

  // The three values copied out of the record buffer, as a dataset fetches them.
  void Take(const uint8_t* record, Digest& digest) const {
    const TABSFieldDefs& fields = Fields();
    char sender[kTextBuffer];
    char recipient[kTextBuffer];
    uint8_t lastHit[8];
    GetFieldData(kSender, fields, sender, record);
    GetFieldData(kRecipient, fields, recipient, record);
    GetFieldData(kLastHit, fields, lastHit, record);
    digest.Add(sender, recipient, Milliseconds({le::LoadI32(lastHit), le::LoadI32(lastHit + 4)}));
  }

  TABSDiskDatabaseData FData;
  TABSBaseSession FSession;
  TABSCursorState FCursor;
  TABSDiskTableData* FTable = nullptr;
  int32_t FPrimaryIndexID = -1;
};

// ---- SQLite --------------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

class SqliteWhitelist {
 public:
  SqliteWhitelist(const std::string& path, bool create) {
    if (create) std::remove(path.c_str());
    Check(sqlite3_open(path.c_str(), &FDb), FDb);
    if (create) {
      Exec(
          "CREATE TABLE dozo(sender VARCHAR(100), recipient VARCHAR(100), lasthit INTEGER, "
          "PRIMARY KEY(sender, recipient))");
    }
  }
  ~SqliteWhitelist() { sqlite3_close(FDb); }
  SqliteWhitelist(const SqliteWhitelist&) = delete;
  SqliteWhitelist& operator=(const SqliteWhitelist&) = delete;

  void Exec(const char* sql) { Check(sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), FDb); }

  void Fill() {
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO dozo VALUES(?, ?, ?)");
    for (const dbtool::WhitelistRow& row : Rows()) {
      sqlite3_bind_text(insert, 1, row.Sender.data(), int(row.Sender.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.Recipient.data(), int(row.Recipient.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, Milliseconds(row.LastHit));
      Check(sqlite3_step(insert), FDb);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  Digest ReadAll(const char* sql) {
    sqlite3_stmt* select = Prepare(sql);
    Digest digest;
    while (sqlite3_step(select) == SQLITE_ROW) Take(select, digest);
    sqlite3_finalize(select);
    return digest;
  }

  Digest LookUp() {
    sqlite3_stmt* select = Prepare("SELECT sender, recipient, lasthit FROM dozo WHERE sender = ? AND recipient = ?");
    Digest digest;
    for (const int64_t i : LookupRows()) {
      const dbtool::WhitelistRow& row = Rows()[size_t(i)];
      sqlite3_bind_text(select, 1, row.Sender.data(), int(row.Sender.size()), SQLITE_STATIC);
      sqlite3_bind_text(select, 2, row.Recipient.data(), int(row.Recipient.size()), SQLITE_STATIC);
      if (sqlite3_step(select) == SQLITE_ROW) Take(select, digest);
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return digest;
  }

 private:
  // A text column into a buffer of the column's size, terminated.
  static void CopyText(char* buffer, sqlite3_stmt* select, int column) {
    const unsigned char* text = sqlite3_column_text(select, column);
    const size_t bytes = std::min(size_t(sqlite3_column_bytes(select, column)), size_t(kAddressSize));
    std::memcpy(buffer, text, bytes);
    buffer[bytes] = 0;
  }

  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr), FDb);
    return statement;
  }

  // The three values copied out of the row, as an application keeps them.
  static void Take(sqlite3_stmt* select, Digest& digest) {
    char sender[kTextBuffer];
    char recipient[kTextBuffer];
    CopyText(sender, select, 0);
    CopyText(recipient, select, 1);
    digest.Add(sender, recipient, sqlite3_column_int64(select, 2));
  }

  sqlite3* FDb = nullptr;
};

constexpr const char* kSelectPhysical = "SELECT sender, recipient, lasthit FROM dozo";
constexpr const char* kSelectInKeyOrder = "SELECT sender, recipient, lasthit FROM dozo ORDER BY sender, recipient";

// ---- files shared by the read runs -----------------------------------------------------

template <class TStore>
class SharedFile {
 public:
  explicit SharedFile(const std::string& name) : FPath(BenchPath(name)) {
    TStore(FPath, true).Fill();
    FStore = std::make_unique<TStore>(FPath, false);
  }
  ~SharedFile() {
    FStore.reset();
    std::remove(FPath.c_str());
  }
  TStore& Store() { return *FStore; }

 private:
  std::string FPath;
  std::unique_ptr<TStore> FStore;
};

EngineWhitelist& SharedEngine() {
  static SharedFile<EngineWhitelist> file("engine-shared");
  return file.Store();
}

SqliteWhitelist& SharedSqlite() {
  static SharedFile<SqliteWhitelist> file("sqlite-shared");
  return file.Store();
}

// ---- benchmarks ------------------------------------------------------------------------

void Report(benchmark::State& state, const Digest& digest, const Digest& expected) {
  if (digest.Rows != expected.Rows || digest.Sum != expected.Sum) state.SkipWithError("rows read differ from rows written");
  benchmark::DoNotOptimize(digest.Sum);
}

template <class TStore>
void Create(benchmark::State& state, const char* name) {
  Rows();
  const std::string path = BenchPath(name);
  for (auto _ : state) {
    auto store = std::make_unique<TStore>(path, true);
    store->Fill();
    state.PauseTiming();
    store.reset();
    std::remove(path.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Engine_Create(benchmark::State& state) { Create<EngineWhitelist>(state, "engine-create"); }
void BM_Sqlite_Create(benchmark::State& state) { Create<SqliteWhitelist>(state, "sqlite-create"); }

// Runs `read` against the file built once, checked against what was written.
template <class TRead>
void Read(benchmark::State& state, const Digest& expected, TRead read) {
  for (auto _ : state) Report(state, read(), expected);
  state.SetItemsProcessed(state.iterations() * expected.Rows);
}

void BM_Engine_ReadPhysical(benchmark::State& state) {
  EngineWhitelist& engine = SharedEngine();
  Read(state, AllRowsDigest(), [&engine] { return engine.ReadPhysical(); });
}

void BM_Sqlite_ReadPhysical(benchmark::State& state) {
  SqliteWhitelist& sqlite = SharedSqlite();
  Read(state, AllRowsDigest(), [&sqlite] { return sqlite.ReadAll(kSelectPhysical); });
}

void BM_Engine_ReadInKeyOrder(benchmark::State& state) {
  EngineWhitelist& engine = SharedEngine();
  Read(state, AllRowsDigest(), [&engine] { return engine.ReadInKeyOrder(); });
}

void BM_Sqlite_ReadInKeyOrder(benchmark::State& state) {
  SqliteWhitelist& sqlite = SharedSqlite();
  Read(state, AllRowsDigest(), [&sqlite] { return sqlite.ReadAll(kSelectInKeyOrder); });
}

void BM_Engine_LookUp(benchmark::State& state) {
  EngineWhitelist& engine = SharedEngine();
  Read(state, LookupDigest(), [&engine] { return engine.LookUp(); });
}

void BM_Sqlite_LookUp(benchmark::State& state) {
  SqliteWhitelist& sqlite = SharedSqlite();
  Read(state, LookupDigest(), [&sqlite] { return sqlite.LookUp(); });
}

}  // namespace

BENCHMARK(BM_Engine_Create)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Create)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_ReadPhysical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_ReadPhysical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_ReadInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_ReadInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_LookUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_LookUp)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
