// BLOB storage of disk tables beside SQLite keeping the same values in a BLOB column.
//
// Engine: values written through the disk BLOB manager and committed, then deleted and
// committed again (so that the file does not grow from run to run: it shrinks after each delete
// and grows again; a second form keeps another value above it, so that the file keeps
// its size), and committed values read back,
// both as stored bytes (ReadBlob) and as the stream a client opens (OpenBlobStream,
// which copies the stored bytes once more into the value it hands out). Sizes: 200 bytes
// (small values sharing pages) and 1 MB (a large value on pages of its own).
// SQLite: INSERT and DELETE of a row with the same BLOB, each in its own transaction,
// and SELECT of the BLOB by rowid, copied out. Both use 8 KB pages; SQLite runs with
// synchronous=OFF and an in-memory journal, as the engine neither syncs nor journals.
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

#include "engine/storage/disk/ABSDiskBlobManager.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "platform/File.h"

namespace {

constexpr int32_t kSession = 0;
constexpr int32_t kField = 0;

std::string BenchPath(const std::string& name) {
  return platform::TemporaryFolder() + "/bench-blobs-" + std::to_string(::getpid()) + "-" + name;
}

std::vector<uint8_t> Value(int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 % 251);
  return bytes;
}

// ---- engine --------------------------------------------------------------------------

struct EngineDatabase {
  std::string Path = BenchPath("engine");
  TABSFieldDefs Fields;
  std::unique_ptr<TABSDiskPageManager> Manager = std::make_unique<TABSDiskPageManager>();
  std::unique_ptr<TABSDiskBlobManager> Blobs;

  EngineDatabase() {
    Fields.AddNew().SetFieldType(aftBlob);
    Fields.Items(0).Name = "DATA";
    Fields.CalculateOffsets();
    Manager->CreateDatabaseFile(Path, {}, 16, 8112);
    Blobs = std::make_unique<TABSDiskBlobManager>(*Manager, Fields, false);
    Blobs->BlobPageIndex().CreateRoot(kSession);
    Manager->CommitSession(kSession);
  }
  ~EngineDatabase() {
    Blobs.reset();
    Manager.reset();
    std::remove(Path.c_str());
  }

  TABSBlobReference Write(const std::vector<uint8_t>& bytes) {
    TABSCachedBlob value(false);
    value.StoredBytes.WriteBuffer(bytes.data(), int64_t(bytes.size()), 1);
    value.StoredLength = value.UncompressedSize = int64_t(bytes.size());
    const TABSBlobReference reference = Blobs->WriteBlob(kSession, value);
    Manager->CommitSession(kSession);
    return reference;
  }
};

void BM_Engine_WriteAndDelete(benchmark::State& state) {
  EngineDatabase db;
  const std::vector<uint8_t> bytes = Value(state.range(0));
  for (auto _ : state) {
    TABSBlobReference reference = db.Write(bytes);
    db.Blobs->DeleteBlob(kSession, reference);
    db.Manager->CommitSession(kSession);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same with a value kept above the one written: the pages freed by the delete stay
// inside the file and are taken again by the next write, as in a database with other
// contents. Beside the plain case it shows what the file's shrink-and-grow-again costs
// (the kernel drops and allocates the file's pages anew each time).
void BM_Engine_WriteAndDeleteBelowOthers(benchmark::State& state) {
  EngineDatabase db;
  const std::vector<uint8_t> bytes = Value(state.range(0));
  TABSBlobReference room = db.Write(bytes);
  db.Write(Value(1 << 16));
  db.Blobs->DeleteBlob(kSession, room);
  db.Manager->CommitSession(kSession);
  for (auto _ : state) {
    TABSBlobReference reference = db.Write(bytes);
    db.Blobs->DeleteBlob(kSession, reference);
    db.Manager->CommitSession(kSession);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Engine_ReadStored(benchmark::State& state) {
  EngineDatabase db;
  const TABSBlobReference reference = db.Write(Value(state.range(0)));
  TABSCachedBlob value(false);
  for (auto _ : state) {
    db.Blobs->ReadBlob(kSession, reference, value);
    benchmark::DoNotOptimize(value.StoredLength);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Engine_ReadThroughStream(benchmark::State& state) {
  EngineDatabase db;
  const TABSBlobReference reference = db.Write(Value(state.range(0)));
  std::vector<uint8_t> record(size_t(db.Fields.RecordSize()));
  TABSDiskBlobManager::SetReference(record.data(), db.Fields.Items(kField), reference);
  std::vector<uint8_t> out(size_t(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<TABSBlobValue> value = db.Blobs->OpenBlobStream(kSession, record.data(), kField);
    value->Stream().ReadBuffer(out.data(), int64_t(out.size()), 1);
    benchmark::DoNotOptimize(out[out.size() / 2]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// ---- SQLite --------------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

struct SqliteDatabase {
  std::string Path = BenchPath("sqlite");
  sqlite3* Db = nullptr;

  SqliteDatabase() {
    std::remove(Path.c_str());
    Check(sqlite3_open(Path.c_str(), &Db), Db);
    Exec("PRAGMA page_size=8192");
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)");
  }
  ~SqliteDatabase() {
    sqlite3_close(Db);
    std::remove(Path.c_str());
  }
  void Exec(const std::string& sql) { Check(sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, nullptr), Db); }

  void Insert(int32_t id, const std::vector<uint8_t>& bytes) {
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(Db, "INSERT INTO t(id, v) VALUES(?, ?)", -1, &insert, nullptr), Db);
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_blob(insert, 2, bytes.data(), int(bytes.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert), Db);
    sqlite3_finalize(insert);
  }
};

void BM_Sqlite_InsertAndDelete(benchmark::State& state) {
  SqliteDatabase db;
  const std::vector<uint8_t> bytes = Value(state.range(0));
  for (auto _ : state) {
    db.Insert(1, bytes);
    db.Exec("DELETE FROM t WHERE id=1");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Sqlite_Select(benchmark::State& state) {
  SqliteDatabase db;
  db.Insert(1, Value(state.range(0)));
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db.Db, "SELECT v FROM t WHERE id=1", -1, &select, nullptr), db.Db);
  std::vector<uint8_t> out(size_t(state.range(0)));
  for (auto _ : state) {
    if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("row missing");
    std::memcpy(out.data(), sqlite3_column_blob(select, 0), out.size());
    benchmark::DoNotOptimize(out[out.size() / 2]);
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Engine_WriteAndDelete)->Arg(200)->Arg(1 << 20);
BENCHMARK(BM_Engine_WriteAndDeleteBelowOthers)->Arg(1 << 20);
BENCHMARK(BM_Sqlite_InsertAndDelete)->Arg(200)->Arg(1 << 20);
BENCHMARK(BM_Engine_ReadStored)->Arg(200)->Arg(1 << 20);
BENCHMARK(BM_Engine_ReadThroughStream)->Arg(200)->Arg(1 << 20);
BENCHMARK(BM_Sqlite_Select)->Arg(200)->Arg(1 << 20);

BENCHMARK_MAIN();
