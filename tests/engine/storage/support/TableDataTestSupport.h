// A small storage kind for the table core tests: a database that numbers its objects from
// 1 and opens tables whose records live in an in-memory record store and whose indexes
// live in two in-memory page stores (one for persistent, one for temporary indexes).
// A fixture opens table "T" (ID INTEGER, NAME STRING(30), CODE INTEGER) for session 0
// and offers record builders, index scans and an integrity check of every B-tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/table/ABSDatabaseData.h"
#include "engine/storage/volatile/ABSMemoryPageManager.h"
#include "engine/storage/volatile/ABSMemoryRecordManager.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/table/ABSTableData.h"

namespace table_test {

class TestTableData : public TABSTableData {
 public:
  TestTableData(TABSDatabaseData& databaseData, std::string tableName)
      : TABSTableData(databaseData, std::move(tableName)) {
    SetPageManagers(FPages, FTemporaryPages);
  }

  void CreateRecordManager() override {
    SetRecordManager(std::make_unique<TABSMemoryRecordManager>(GetRecordBufferSize()));
  }
  void CreateTable() override {
    CreateRecordManager();
    IndexManager().CreateIndexTrees(0);
    CommitChanges(0, false);
  }
  int64_t GetPositionBound(int32_t) override { return RecordManager().RecordCount(); }
  int64_t RecordIDToPosition(const TABSRecordID& recordID) override { return recordID.PageNo; }
  TABSRecordID PositionToRecordID(int64_t position) override { return {int32_t(position), 0}; }
  void SetRecNoPhysical(TABSCursorState& cursor, int64_t recNo) override { cursor.RecordID = {int32_t(recNo), 0}; }
  int64_t GetRecNoPhysical(TABSCursorState& cursor) override { return cursor.RecordID.PageNo; }
  int64_t GetRecordCountForCursor(TABSCursorState&) override { return RecordManager().RecordCount(); }

  // Filling an index fails after this many records (-1: never).
  void ForEachRecord(int32_t sessionID,
                     const std::function<void(const TABSRecordID&, const uint8_t*)>& visit) override {
    int32_t visited = 0;
    TABSTableData::ForEachRecord(sessionID, [&](const TABSRecordID& recordID, const uint8_t* record) {
      if (FailFillAfter >= 0 && visited++ >= FailFillAfter) throw EABSException(20253, "fill failed");
      visit(recordID, record);
    });
  }

  TABSMemoryPageManager& Pages() { return FPages; }
  TABSMemoryPageManager& TemporaryPages() { return FTemporaryPages; }
  // The store's own records, changed behind the indexes' back as another process would.
  TABSMemoryRecordManager& Records() { return static_cast<TABSMemoryRecordManager&>(RecordManager()); }

  int32_t FailFillAfter = -1;

 private:
  TABSMemoryPageManager FPages;
  TABSMemoryPageManager FTemporaryPages;
};

class TestDatabaseData : public TABSDatabaseData {
 public:
  ~TestDatabaseData() override { CloseAllTableData(); }
  int32_t GetNextObjectID() override { return ++FLastObjectID; }
  using TABSDatabaseData::SetMultiUser;

 protected:
  std::unique_ptr<TABSTableData> OpenTableData(TABSCursorState& cursor) override {
    return std::make_unique<TestTableData>(*this, cursor.TableName);
  }

 private:
  int32_t FLastObjectID = 0;
};

// One index column: name, descending, case-insensitive.
struct Column {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

inline std::unique_ptr<TABSIndexDef> IndexDef(const std::string& name, const std::vector<Column>& columns,
                                              bool unique = false, bool primary = false) {
  auto indexDef = std::make_unique<TABSIndexDef>();
  TABSIndexDef& def = *indexDef;
  def.Name = name;
  def.Unique = unique ? 1 : 0;
  def.Primary = primary ? 1 : 0;
  for (const Column& column : columns) {
    TABSIndexColumn indexColumn;
    indexColumn.Name = column.Name;
    indexColumn.Descending = column.Descending ? 1 : 0;
    indexColumn.CaseInsensitive = column.CaseInsensitive ? 1 : 0;
    def.Columns.push_back(indexColumn);
  }
  return indexDef;
}

// A cursor of its own session on a table.
struct TestCursor {
  explicit TestCursor(int32_t sessionID, const std::string& tableName = "T") : Session(sessionID) {
    State.Session = &Session;
    State.TableName = tableName;
  }
  TABSBaseSession Session;
  TABSCursorState State;
};

class TableDataTest : public ::testing::Test {
 protected:
  static constexpr int32_t kID = 0;
  static constexpr int32_t kName = 1;
  static constexpr int32_t kCode = 2;

  TableDataTest() : FTable(OpenTable(FCursor)) {}

  TestTableData& OpenTable(TestCursor& cursor) {
    auto& table = static_cast<TestTableData&>(FDatabase.GetTableData(cursor.State));
    TABSFieldDefs fields;
    AddField(fields, "ID", aftInteger);
    AddField(fields, "NAME", aftString, 30);
    AddField(fields, "CODE", aftInteger);
    table.SetFieldDefs(fields);
    table.CreateTable();
    table.AddCursor(cursor.State);
    return table;
  }

  static void AddField(TABSFieldDefs& fields, const std::string& name, TABSAdvancedFieldType type, int32_t size = 0) {
    TABSFieldDef& field = fields.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
  }

  // A record buffer of T; a missing value is NULL.
  std::vector<uint8_t> Row(std::optional<int32_t> id, std::optional<std::string> name = std::nullopt,
                           std::optional<int32_t> code = std::nullopt) const {
    const TABSFieldDefs& fields = FTable.FieldManager().FieldDefs();
    std::vector<uint8_t> record(size_t(FTable.GetRecordBufferSize()));
    PrepareRecordForInsert(fields, record.data());
    if (id) SetFieldData(kID, fields, &*id, record.data());
    if (name) SetFieldData(kName, fields, name->c_str(), record.data());
    if (code) SetFieldData(kCode, fields, &*code, record.data());
    return record;
  }

  // Inserts the record through the table; the cursor then stands on it.
  TABSRecordID Insert(std::vector<uint8_t> record, TestCursor* cursor = nullptr) {
    TABSCursorState& state = (cursor ? *cursor : FCursor).State;
    state.RecordBuffer = record.data();
    EXPECT_TRUE(FTable.InsertRecord(state));
    state.RecordBuffer = nullptr;
    return state.RecordID;
  }

  int32_t IdOf(const uint8_t* record) const {
    int32_t id = 0;
    GetFieldData(kID, FTable.FieldManager().FieldDefs(), &id, record);
    return id;
  }

  // The IDs of the records in the order of the index.
  std::vector<int32_t> IdsInOrder(int32_t indexID, int32_t sessionID = 0) {
    std::vector<int32_t> ids;
    TABSBTreeRecordIndex& index = FTable.IndexManager().GetIndex(indexID);
    TABSIndexPositionMark mark;
    TABSRecordID recordID;
    TABSRecordBuffer record(FTable.GetRecordBufferSize());
    for (bool restart = true; index.ScanRange(sessionID, restart, mark, recordID, nullptr, nullptr, true);
         restart = false) {
      EXPECT_TRUE(FTable.ReadRecord(sessionID, recordID, record.Data()));
      ids.push_back(IdOf(record.Data()));
    }
    return ids;
  }

  // Every B-tree of the table passes its integrity check.
  void CheckIntegrity(int32_t sessionID = 0) {
    const TABSIndexDefs& indexDefs = FTable.IndexManager().IndexDefs();
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
      FTable.IndexManager().GetIndex(indexDefs.Items(i).ObjectID).CheckIntegrity(sessionID);
    }
  }

  TestDatabaseData FDatabase;
  TestCursor FCursor{0};
  TestTableData& FTable;
};

}  // namespace table_test
