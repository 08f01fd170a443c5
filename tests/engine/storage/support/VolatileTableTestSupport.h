// Shared by the tests of temporary and in-memory tables: a fixture that owns one database
// of the kind under test and opens its table "T" (ID INTEGER, NAME STRING(30), DATA
// BLOB) with the indexes a test declares, for a cursor of session 0; record builders;
// the IDs of the records in store order and in the order of an index; and an integrity
// check of every B-tree of the table.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/table/ABSTableData.h"
#include "engine/types/ABSExcept.h"
// After ABSExcept.h, which it uses without including it.
#include "engine/storage/support/TableDataTestSupport.h"

namespace volatile_test {

using table_test::Column;
using table_test::IndexDef;
using table_test::TestCursor;

template <class TDatabase, class TTable>
class VolatileTableTest : public ::testing::Test {
 protected:
  static constexpr int32_t kID = 0;
  static constexpr int32_t kName = 1;
  static constexpr int32_t kData = 2;

  template <class... TArgs>
  explicit VolatileTableTest(TArgs&&... databaseArgs) : FDatabase(std::forward<TArgs>(databaseArgs)...) {}

  // Opens and creates T with these indexes; the fixture's cursor is open on it.
  template <class... TIndexDefs>
  TTable& OpenTable(const TIndexDefs&... indexes) {
    FTable = &dynamic_cast<TTable&>(FDatabase.GetTableData(FCursor.State));
    TABSFieldDefs fields;
    AddField(fields, "ID", aftInteger);
    AddField(fields, "NAME", aftString, 30);
    AddField(fields, "DATA", aftBlob).BlobCompressionAlgorithm = FBlobAlgorithm;
    FTable->SetFieldDefs(fields);
    TABSIndexDefs indexDefs;
    (indexDefs.AddNew().Assign(*indexes), ...);
    FTable->SetIndexDefs(indexDefs);
    FTable->CreateTable();
    FTable->AddCursor(FCursor.State);
    return *FTable;
  }

  static TABSFieldDef& AddField(TABSFieldDefs& fields, const std::string& name, TABSAdvancedFieldType type,
                                int32_t size = 0) {
    TABSFieldDef& field = fields.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
    return field;
  }

  const TABSFieldDefs& Fields() const { return FTable->FieldManager().FieldDefs(); }

  // A record of T with DATA NULL; NAME NULL unless given.
  std::vector<uint8_t> Record(int32_t id, const std::optional<std::string>& name = std::nullopt) const {
    std::vector<uint8_t> record(size_t(FTable->GetRecordBufferSize()));
    PrepareRecordForInsert(Fields(), record.data());
    SetFieldData(kID, Fields(), &id, record.data());
    if (name) SetFieldData(kName, Fields(), name->c_str(), record.data());
    return record;
  }

  // Posts the record as the cursor's buffer through `post` (insert, update); the
  // outcome is the table's answer.
  template <class TPost>
  bool Post(std::vector<uint8_t>& record, TPost post) {
    FCursor.State.RecordBuffer = record.data();
    const bool done = (FTable->*post)(FCursor.State);
    FCursor.State.RecordBuffer = nullptr;
    return done;
  }

  TABSRecordID Insert(std::vector<uint8_t> record) {
    EXPECT_TRUE(Post(record, &TABSTableData::InsertRecord));
    return FCursor.State.RecordID;
  }

  int32_t IdOf(const uint8_t* record) const {
    int32_t id = 0;
    GetFieldData(kID, Fields(), &id, record);
    return id;
  }

  // The IDs in the record store's own order.
  std::vector<int32_t> IdsInStoreOrder() {
    std::vector<int32_t> ids;
    FTable->ForEachRecord(0, [&](const TABSRecordID&, const uint8_t* record) { ids.push_back(IdOf(record)); });
    return ids;
  }

  // The IDs in the order of the index, read as a cursor reads through it.
  std::vector<int32_t> IdsInIndexOrder(int32_t indexID) {
    TABSRecordBuffer record(FTable->GetRecordBufferSize());
    TABSIndexRecordRequest request;
    request.IndexID = indexID;
    request.RecordBuffer = record.Data();
    request.IsBOF = true;
    std::vector<int32_t> ids;
    for (;;) {
      request.Mode = grmNext;
      FTable->IndexManager().GetRecordThroughIndex(0, request, FTable->RecordManager().ChangeCount(), nullptr);
      if (request.Result != grOK) return ids;
      request.IsBOF = false;
      ids.push_back(IdOf(record.Data()));
    }
  }

  int32_t IndexID(const std::string& name) const { return FTable->IndexManager().IndexDefs().Find(name)->ObjectID; }

  // Every index holds exactly the table's records, in a sound B-tree.
  void CheckIndexes() {
    const TABSIndexDefs& indexDefs = FTable->IndexManager().IndexDefs();
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
      const int32_t indexID = indexDefs.Items(i).ObjectID;
      FTable->IndexManager().GetIndex(indexID).CheckIntegrity(0);
      EXPECT_EQ(int64_t(IdsInIndexOrder(indexID).size()), FTable->RecordManager().RecordCount())
          << indexDefs.Items(i).Name;
    }
  }

  TDatabase FDatabase;
  TestCursor FCursor{0};
  // The DATA field's compression algorithm.
  uint8_t FBlobAlgorithm = 0;
  TTable* FTable = nullptr;
};

}  // namespace volatile_test
