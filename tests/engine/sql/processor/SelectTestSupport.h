// Shared by the SELECT, query expression and subquery tests: a database file in a test
// folder with small tables made through table components, and statements run through the
// SQL processor with their rows read back as text ("1|a;2|b", NULL written as NULL) or
// their failure read back as message and code.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/types/ABSExcept.h"
#include "support/TempDir.h"

namespace select_test {

// One column of a test table: name, type and size.
struct Column {
  const char* Name;
  TABSAdvancedFieldType Type;
  int32_t Size = 0;
};

// A cell: its text, converted into the field's type; nullopt for NULL.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

// The outcome of a failing statement.
struct Failure {
  std::string Message;
  int32_t Code = 0;
};

// The message without the " - Native error: n" suffix every engine message carries.
inline std::string MessageText(const std::string& message) {
  const std::string::size_type suffix = message.rfind(" - Native error: ");
  return suffix == std::string::npos ? message : message.substr(0, suffix);
}

class SelectFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FDatabase.SetDatabaseName("SelectTestDB");
    FDatabase.SetDatabaseFileName(FDir.File("select.abs"));
    FDatabase.SetMaxConnections(8);
    FDatabase.SetSilentMode(true);
    FDatabase.CreateDatabase();
    FDatabase.Open();
  }

  void TearDown() override {
    // The last result may be an in-memory target table: it closes first.
    FProcessor.reset();
    // In-memory tables outlive the database component.
    for (const std::string& name : FMemoryTables) {
      TABSTable table;
      table.SetInMemory(true);
      table.SetTableName(name);
      if (table.Exists()) table.DeleteTable();
    }
  }

  // Creates the table and appends the rows.
  void MakeTable(const std::string& name, const std::vector<Column>& columns, const std::vector<Row>& rows,
                 bool inMemory = false) {
    TABSTable table;
    if (inMemory) {
      table.SetInMemory(true);
      FMemoryTables.push_back(name);
    } else {
      table.SetDatabaseName(FDatabase.DatabaseName());
    }
    table.SetTableName(name);
    for (const Column& column : columns) {
      TABSFieldDef& field = table.FieldDefs.AddNew();
      field.Name = column.Name;
      field.SetFieldType(column.Type, column.Size);
    }
    table.CreateTable();
    table.Open();
    for (const Row& row : rows) {
      table.Append();
      for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) continue;
        TABSField& field = table.Fields(static_cast<int32_t>(i));
        if (columns[i].Type == aftInteger)
          field.SetAsInteger(std::stoi(*row[i]));
        else
          field.SetAsString(*row[i]);
      }
      table.Post();
    }
    table.Close();
  }

  // The rows of the result as "a|b;c|d".
  static std::string RowsOf(TABSDataSet& result) {
    std::string text;
    for (result.First(); !result.Eof(); result.Next()) {
      if (!text.empty()) text += ';';
      for (int32_t i = 0; i < result.FieldCount(); ++i) {
        if (i > 0) text += '|';
        TABSField& field = result.Fields(i);
        text += field.IsNull() ? std::string("NULL") : field.AsString();
      }
    }
    return text;
  }

  // The column names of the result as "A|B".
  static std::string ColumnsOf(TABSDataSet& result) {
    std::string text;
    for (int32_t i = 0; i < result.FieldCount(); ++i) {
      if (i > 0) text += '|';
      text += result.Fields(i).FieldName();
    }
    return text;
  }

  // Runs the text; the processor stays for the next call so that its result can be read.
  TABSDataSet* Run(const std::string& sql, bool requestLive = false) {
    FProcessor = std::make_unique<TABSSQLProcessor>(FDatabase);
    FProcessor->RequestLive = requestLive;
    FProcessor->LockTimings.ReadTries = 3;
    FProcessor->LockTimings.ReadPauseMs = 1;
    if (FSetParams) FSetParams(FProcessor->Params());
    FProcessor->SetSQL(sql);
    return FProcessor->ExecuteSQL();
  }

  std::string Query(const std::string& sql) {
    TABSDataSet* result = Run(sql);
    if (result == nullptr) return "<no result>";
    return RowsOf(*result);
  }

  std::string Columns(const std::string& sql) {
    TABSDataSet* result = Run(sql);
    if (result == nullptr) return "<no result>";
    return ColumnsOf(*result);
  }

  // The failure of the text; an empty message when it ran.
  Failure FailureOf(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EABSException& e) {
      return {MessageText(e.Message()), e.NativeError()};
    }
    return {};
  }

  // Fills the parameters of every statement run from then on.
  std::function<void(TABSSQLParams&)> FSetParams;
  testing_support::TempDir FDir;
  TABSDatabase FDatabase;
  std::unique_ptr<TABSSQLProcessor> FProcessor;
  std::vector<std::string> FMemoryTables;
};

}  // namespace select_test
