// Shared by the dataset and table tests: where a test's table datasets find their table
// (the in-memory database, or a database file in a test folder opened single- or
// multi-user through a database component of the default session), a table "DS" (ID
// INTEGER, NAME STRING(30), DATA BLOB, indexes BY_ID and BY_NAME_DESC) made through a
// table dataset, and reading a dataset's IDs from either end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSTable.h"
#include "support/TempDir.h"

namespace dataset_test {

struct StoreKind {
  const char* Name;
  bool InMemory = false;
  bool MultiUser = false;
};

inline const StoreKind kMemoryStore{"MEMORY", true};
inline const StoreKind kFileStore{"FILE"};
inline const StoreKind kMultiUserStore{"MULTIUSER", false, true};

inline std::string StoreName(const ::testing::TestParamInfo<StoreKind>& info) { return info.param.Name; }

inline void DefineFields(TABSTable& table) {
  table.FieldDefs.Clear();
  for (auto [name, type, size] : {std::tuple{"ID", aftInteger, 0}, {"NAME", aftString, 30}, {"DATA", aftBlob, 0}}) {
    TABSFieldDef& field = table.FieldDefs.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
  }
  table.IndexDefs.Clear();
  for (auto [name, column, descending] : {std::tuple{"BY_ID", "ID", false}, {"BY_NAME_DESC", "NAME", true}}) {
    TABSIndexDef& index = table.IndexDefs.AddNew();
    index.Name = name;
    TABSIndexColumn indexColumn;
    indexColumn.Name = column;
    indexColumn.Descending = descending ? 1 : 0;
    index.Columns.push_back(indexColumn);
  }
}

inline TABSVariant IntValue(int32_t value) {
  TABSVariant variant;
  variant.SetAsInteger(value);
  return variant;
}

// The IDs (or another integer field) from the first row forward, or from the last one back.
inline std::vector<int32_t> Ids(TABSDataSet& dataSet, bool forward = true, const char* fieldName = "ID") {
  std::vector<int32_t> ids;
  if (forward) {
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) ids.push_back(dataSet.FieldByName(fieldName).AsInteger());
  } else {
    for (dataSet.Last(); !dataSet.Bof(); dataSet.Prior()) ids.push_back(dataSet.FieldByName(fieldName).AsInteger());
  }
  return ids;
}

class DataSetFixture : public ::testing::TestWithParam<StoreKind> {
 protected:
  static constexpr const char* kDatabaseName = "DataSetTestDB";
  static constexpr const char* kTableName = "DS";

  void SetUp() override {
    if (GetParam().InMemory) return;
    FDatabase = std::make_unique<TABSDatabase>();
    FDatabase->SetDatabaseName(kDatabaseName);
    FDatabase->SetDatabaseFileName(FileName());
    FDatabase->SetMaxConnections(8);
    FDatabase->SetMultiUser(GetParam().MultiUser);
    FDatabase->SetSilentMode(true);
    FDatabase->CreateDatabase();
    FDatabase->Open();
  }

  void TearDown() override {
    // The in-memory database outlives the test: its table goes.
    if (GetParam().InMemory) {
      for (const char* name : {kTableName, "DS2", "DS_RENAMED"}) {
        TABSTable table;
        table.SetDatabaseName(DatabaseName());
        table.SetTableName(name);
        if (table.Exists()) table.DeleteTable();
      }
    }
    FDatabase.reset();
  }

  std::string DatabaseName() const { return GetParam().InMemory ? "MEMORY" : kDatabaseName; }
  std::string FileName() const { return FDir.File("dataset.abs"); }

  std::unique_ptr<TABSTable> NewTable(const std::string& tableName = kTableName) {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName(DatabaseName());
    table->SetTableName(tableName);
    return table;
  }

  // DS with rows ID 1..count, NAME "row<ID>"; opened.
  std::unique_ptr<TABSTable> CreateFilled(int32_t count) {
    auto table = NewTable();
    DefineFields(*table);
    table->CreateTable();
    table->Open();
    for (int32_t id = 1; id <= count; ++id) {
      table->Append();
      table->FieldByName("ID").SetAsInteger(id);
      table->FieldByName("NAME").SetAsString("row" + std::to_string(id));
      table->Post();
    }
    table->First();
    return table;
  }

  testing_support::TempDir FDir;
  std::unique_ptr<TABSDatabase> FDatabase;
};

}  // namespace dataset_test
