// Shared by the disk table tests and their helper process: a database data object of a
// test file with one connected session, a cursor that opens a table for it and closes it
// again, and table "T" with the fields ID (AUTOINC), NAME (STRING(20)), STAMP (DATETIME)
// and DATA (BLOB), a primary key on ID and a unique index on NAME. Records are written
// and read the way the engine cursor does it: auto-increment values assigned after the
// counters were re-read, constraints checked, then the table data's record operations;
// the BLOB value of a row is read under the same read lock as the row itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/disk/ABSDiskTableData.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"

namespace disk_table_test {

constexpr int32_t kID = 0;
constexpr int32_t kName = 1;
constexpr int32_t kStamp = 2;
constexpr int32_t kData = 3;
constexpr int32_t kNameSize = 20;

inline TABSDiskDatabaseSettings Settings(const std::string& path, uint16_t pageSize = 4096,
                                         int32_t maxConnections = 8) {
  TABSDiskDatabaseSettings settings;
  settings.FileName = path;
  settings.PageSize = pageSize;
  settings.PageCountInExtent = 8;
  settings.MaxConnections = maxConnections;
  return settings;
}

// Lock waits for tests: a lock in the way is reported within milliseconds, while a
// reader still outwaits the other process's short record changes.
inline TABSDiskTableLockTimings TestTimings() {
  TABSDiskTableLockTimings timings;
  timings.OpenPause = 2;
  timings.OpenTries = 3;
  timings.ReadPause = 4;
  timings.ReadTries = 2500;
  timings.CommitPause = 4;
  timings.CommitTries = 2500;
  return timings;
}

inline void AddField(TABSFieldDefs& fields, const std::string& name, TABSAdvancedFieldType type, int32_t size = 0) {
  TABSFieldDef& field = fields.AddNew();
  field.Name = name;
  field.SetFieldType(type, size);
  if (IsBlobBaseType(field.BaseType())) field.BlobBlockSize = 4096;
}

inline void AddIndex(TABSIndexDefs& indexes, const std::string& name, const std::string& column, bool primary) {
  TABSIndexDef& index = indexes.AddNew();
  index.Name = name;
  index.Unique = 1;
  index.Primary = primary ? 1 : 0;
  TABSIndexColumn indexColumn;
  indexColumn.Name = column;
  index.Columns.push_back(indexColumn);
}

// The fields and indexes of table T.
inline void DefineTable(TABSTableData& table, int32_t nameSize = kNameSize) {
  TABSFieldDefs fields;
  AddField(fields, "ID", aftAutoInc);
  AddField(fields, "NAME", aftString, nameSize);
  AddField(fields, "STAMP", aftDateTime);
  AddField(fields, "DATA", aftBlob);
  table.SetFieldDefs(fields);
  TABSIndexDefs indexes;
  AddIndex(indexes, "PK_ID", "ID", true);
  AddIndex(indexes, "UQ_NAME", "NAME", false);
  table.SetIndexDefs(indexes);
  TABSConstraintDefs constraints;
  for (const auto& [type, index, column] : {std::tuple{kABSConstraintPrimaryKey, "PK_ID", "ID"},
                                            std::tuple{kABSConstraintUnique, "UQ_NAME", "NAME"}}) {
    auto& constraint = static_cast<TABSConstraintDefUnique&>(constraints.AddNew(type));
    constraint.Name = std::string("C_") + index;
    constraint.TargetName = index;
    constraint.Columns.push_back({column, -1});
  }
  table.SetConstraintDefs(constraints);
}

// A database data object of a file with one connected session.
class TestDatabase {
 public:
  TestDatabase(const std::string& path, bool multiUser, bool exclusive = false,
               TABSDiskDatabaseData::TPageManagerFactory factory = {})
      : Data(Settings(path), std::move(factory)) {
    Data.SetLockTimings(TestTimings());
    TABSDiskSessionRequest request;
    request.MultiUser = multiUser;
    request.Exclusive = exclusive;
    Result = Data.AddSession(Session, request);
  }
  ~TestDatabase() {
    try {
      Data.RemoveSession(Session);
    } catch (const EABSException&) {
      // The test has already failed; the file goes with the object.
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  TABSDiskDatabaseData Data;
  TABSBaseSession Session;
  TABSDiskSessionResult Result;
};

// Makes table `name` (see DefineTable) in the database.
inline TABSDiskTableData& CreateTable(TestDatabase& database, const std::string& name = "T",
                                      int32_t nameSize = kNameSize) {
  TABSCursorState state;
  state.Session = &database.Session;
  state.TableName = name;
  auto& table = static_cast<TABSDiskTableData&>(database.Data.GetTableData(state));
  DefineTable(table, nameSize);
  table.CreateTable();
  return table;
}

// One row of table T as the tests see it.
struct Row {
  int32_t ID = 0;
  std::string Name;
  int64_t Stamp = 0;
  std::optional<std::string> Data;

  bool operator==(const Row&) const = default;
};

// A cursor of the database's session on a table, open for its lifetime.
class TestCursor {
 public:
  TestCursor(TestDatabase& database, const std::string& tableName = "T", bool exclusive = false)
      : Table(Open(database, tableName, exclusive)) {}
  ~TestCursor() {
    try {
      Table.RemoveCursor(State);
    } catch (const EABSException&) {
      // The test has already failed.
    }
  }
  TestCursor(const TestCursor&) = delete;
  TestCursor& operator=(const TestCursor&) = delete;

  const TABSFieldDefs& Fields() const { return Table.FieldManager().FieldDefs(); }

  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> record(size_t(Table.GetRecordBufferSize()));
    PrepareRecordForInsert(Fields(), record.data());
    return record;
  }

  void SetBlob(std::vector<uint8_t>& record, const std::string& bytes) {
    TABSBlobValue value(Fields().Items(kData), false);
    value.Stream().WriteBuffer(bytes.data(), int64_t(bytes.size()), 1);
    Table.CreateBlobStream(record.data(), kData, value);
  }

  void SetValues(std::vector<uint8_t>& record, const std::string& name, int64_t stamp,
                 const std::optional<std::string>& data) {
    SetFieldData(kName, Fields(), name.c_str(), record.data());
    SetFieldData(kStamp, Fields(), &stamp, record.data());
    if (data) SetBlob(record, *data);
  }

  // Inserts a row; id nullopt lets the counter give one. The cursor then stands on it.
  TABSRecordID Insert(const std::string& name, int64_t stamp, const std::optional<std::string>& data,
                      std::optional<int32_t> id = std::nullopt) {
    std::vector<uint8_t> record = NewRecord();
    if (id) SetFieldData(kID, Fields(), &*id, record.data());
    SetValues(record, name, stamp, data);
    Table.RefreshCounters(State.SessionID());
    Table.FieldManager().AssignAutoincValues(Session(), record.data());
    Table.ConstraintManager().CheckConstraints(State.SessionID(), record.data(), true, {}, true);
    State.RecordBuffer = record.data();
    const bool inserted = Table.InsertRecord(State);
    State.RecordBuffer = nullptr;
    if (!inserted) throw EABSException(20141, "insert refused");
    return State.RecordID;
  }

  // Rewrites the row at recordID with a new name and, when given, a new BLOB value.
  bool Update(const TABSRecordID& recordID, const std::string& name, const std::optional<std::string>& data) {
    std::vector<uint8_t> record = ReadRecord(recordID);
    SetFieldData(kName, Fields(), name.c_str(), record.data());
    if (data) SetBlob(record, *data);
    State.RecordID = recordID;
    State.RecordBuffer = record.data();
    const bool updated = Table.UpdateRecord(State);
    State.RecordBuffer = nullptr;
    return updated;
  }

  bool Delete(const TABSRecordID& recordID) {
    State.RecordID = recordID;
    return Table.DeleteRecord(State);
  }

  std::vector<uint8_t> ReadRecord(const TABSRecordID& recordID) {
    std::vector<uint8_t> record(size_t(Table.GetRecordBufferSize()));
    TABSNavigationInfo navigation;
    navigation.RecordID = recordID;
    navigation.RecordBuffer = record.data();
    Table.GetRecord(State, navigation);
    if (navigation.Status != TABSNavigationStatus::Found) throw EABSException(20143, "Record not found");
    return record;
  }

  Row ToRow(const std::vector<uint8_t>& record) {
    Row row;
    GetFieldData(kID, Fields(), &row.ID, record.data());
    std::vector<char> name(size_t(Fields().Items(kName).MemorySize()) + 1, '\0');
    if (GetFieldData(kName, Fields(), name.data(), record.data())) row.Name = name.data();
    GetFieldData(kStamp, Fields(), &row.Stamp, record.data());
    if (!IsFieldNull(record.data(), kData)) {
      std::unique_ptr<TABSBlobValue> value = Table.OpenBlobStream(State, record.data(), kData);
      std::string bytes(size_t(value->Stream().GetSize()), '\0');
      value->Stream().ReadBuffer(bytes.data(), int64_t(bytes.size()), 1);
      row.Data = bytes;
    }
    return row;
  }

  // Every row with its record id in physical order (the counters re-read first), each
  // read with its BLOB value under one read lock.
  std::vector<std::pair<TABSRecordID, Row>> ReadAllWithIDs() {
    std::vector<std::pair<TABSRecordID, Row>> rows;
    std::vector<uint8_t> record(size_t(Table.GetRecordBufferSize()));
    TABSNavigationInfo navigation;
    navigation.Direction = TABSNavigationDirection::Forward;
    navigation.FromFirst = true;
    navigation.RecordBuffer = record.data();
    bool refresh = true;
    for (;;) {
      auto lock = Table.LockGuard();
      TABSDiskTableData::TLockScope readLock(Table, State.SessionID(), kABSTableLockRead, 20214);
      Table.GetRecord(State, navigation, refresh);
      if (navigation.Status != TABSNavigationStatus::Found) return rows;
      rows.emplace_back(navigation.RecordID, ToRow(record));
      navigation.FromFirst = false;
      refresh = false;
    }
  }

  std::vector<Row> ReadAll() {
    std::vector<Row> rows;
    for (auto& [recordID, row] : ReadAllWithIDs()) rows.push_back(std::move(row));
    return rows;
  }

  // The record ids in the order of an index.
  std::vector<TABSRecordID> IdsInIndex(const std::string& indexName) {
    auto lock = Table.LockGuard();
    TABSIndexDefs& indexDefs = Table.IndexManager().IndexDefs();
    TABSBTreeRecordIndex& index = Table.IndexManager().GetIndex(indexDefs.Items(indexDefs.IndexOf(indexName)).ObjectID);
    std::vector<TABSRecordID> ids;
    TABSIndexPositionMark mark;
    TABSRecordID recordID;
    for (bool restart = true; index.ScanRange(State.SessionID(), restart, mark, recordID, nullptr, nullptr, true);
         restart = false) {
      ids.push_back(recordID);
    }
    return ids;
  }

  TABSBaseSession& Session() const { return *State.Session; }

  TABSCursorState State;
  TABSDiskTableData& Table;

 private:
  TABSDiskTableData& Open(TestDatabase& database, const std::string& tableName, bool exclusive) {
    State.Session = &database.Session;
    State.TableName = tableName;
    State.Exclusive = exclusive;
    auto& table = static_cast<TABSDiskTableData&>(database.Data.GetTableData(State));
    table.AddCursor(State);
    return table;
  }
};

// The text a writer puts into the DATA field of row `id`: `size` bytes.
inline std::string BlobText(int32_t id, size_t size) {
  std::string text;
  text.reserve(size);
  const std::string unit = "<" + std::to_string(id) + ">";
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

// The BLOB value a writer gives the row keyed `key`: small for most keys, larger than a
// page for every third.
inline std::string RowData(int32_t key) {
  const int32_t magnitude = key < 0 ? -key : key;
  return BlobText(key, magnitude % 3 == 0 ? 9000 : 200 + size_t(magnitude));
}

}  // namespace disk_table_test
