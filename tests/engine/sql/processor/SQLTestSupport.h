// Shared by the statement tests: a multi-user database file in a test folder with a
// processor on it, running SQL texts and reading the failures they raise (code and text,
// without the " - Native error" suffix), a second session on the same file, and the rows
// of a table read through a table component.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSSession.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/types/ABSExcept.h"
#include "support/TempDir.h"

namespace sql_test {

struct Failure {
  int32_t Code = 0;
  std::string Text;
};

// The error a call raises: an engine error's code and text without its suffix, or code
// -1 and the message of any other error; code 0 when it raises none.
template <class F>
Failure FailureOf(F&& f) {
  try {
    f();
  } catch (const EABSException& e) {
    std::string text = e.Message();
    const size_t suffix = text.rfind(" - Native error: ");
    if (suffix != std::string::npos) text.resize(suffix);
    return Failure{e.NativeError(), text};
  } catch (const Exception& e) {
    return Failure{-1, e.Message()};
  }
  return Failure{};
}

class SQLFixture : public ::testing::Test {
 protected:
  static constexpr const char* kDatabaseName = "SQLTestDB";

  void SetUp() override {
    FDatabase = OpenDatabase(nullptr, kDatabaseName, true);
    FProcessor = std::make_unique<TABSSQLProcessor>(*FDatabase);
  }

  void TearDown() override {
    FProcessor.reset();
    FDatabase.reset();
  }

  std::string FileName() const { return FDir.File("sql.abs"); }

  // A connected component on the test file (created first when asked).
  std::unique_ptr<TABSDatabase> OpenDatabase(TABSSession* session, const std::string& name, bool create) {
    auto database = std::make_unique<TABSDatabase>(session);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(FileName());
    database->SetMaxConnections(8);
    database->SetMultiUser(true);
    database->SetSilentMode(true);
    if (create) database->CreateDatabase();
    database->Open();
    return database;
  }

  // Runs the text; answers the rows affected.
  int64_t Exec(const std::string& sql) {
    FProcessor->SetSQL(sql);
    FProcessor->ExecuteSQL();
    return FProcessor->RowsAffected();
  }

  Failure FailureOfSQL(const std::string& sql) {
    return FailureOf([&] { Exec(sql); });
  }

  // A table component on a table of the test database (or of `databaseName`).
  std::unique_ptr<TABSTable> Table(const std::string& tableName, const std::string& databaseName = kDatabaseName) {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName(databaseName);
    table->SetTableName(tableName);
    return table;
  }

  // Every row as its field values joined by "|" (NULL as "<null>"), in physical order.
  std::vector<std::string> Rows(const std::string& tableName, const std::string& databaseName = kDatabaseName) {
    auto table = Table(tableName, databaseName);
    table->Open();
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (int32_t i = 0; i < table->FieldCount(); ++i) {
        if (i > 0) row += "|";
        TABSField& field = table->Fields(i);
        row += field.IsNull() ? "<null>" : field.AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> FieldNames(const std::string& tableName) {
    auto table = Table(tableName);
    table->Open();
    std::vector<std::string> names;
    for (int32_t i = 0; i < table->FieldCount(); ++i) names.push_back(table->Fields(i).FieldName());
    return names;
  }

  std::vector<std::string> IndexNames(const std::string& tableName) {
    auto table = Table(tableName);
    table->Open();
    std::vector<std::string> names;
    for (int32_t i = 0; i < table->IndexDefs.Count(); ++i) names.push_back(table->IndexDefs.Items(i).Name);
    return names;
  }

  testing_support::TempDir FDir;
  std::unique_ptr<TABSDatabase> FDatabase;
  std::unique_ptr<TABSSQLProcessor> FProcessor;
};

}  // namespace sql_test
