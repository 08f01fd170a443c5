// Shared by the operator tests: a database file in a test folder with tables made from
// a short column list and filled from rows of texts, expressions parsed from SQL text,
// the rows of an operator as texts, and the tables of the temporary database (to see
// that operators leave none behind).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSSession.h"
#include "engine/client/ABSSessionList.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAO.h"
#include "engine/sql/algebra/ABSAOTable.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/lexer/ABSLexer.h"
#include "engine/types/ABSExcept.h"
#include "support/TempDir.h"

namespace ao_test {

struct TColumnDef {
  const char* Name;
  TABSAdvancedFieldType Type;
  int32_t Size = 0;
};

// One row: a text per column, nullopt for NULL.
using TRow = std::vector<std::optional<std::string>>;

// A condition (or, with `value`, a value expression) parsed from SQL text.
inline std::unique_ptr<TABSExpression> Parse(std::string_view text, bool value = false) {
  TABSLexer lexer(text, nullptr);
  lexer.NextCommand();
  auto expression = std::make_unique<TABSExpression>();
  if (value)
    expression->ParseValueExpression(nullptr, lexer);
  else
    expression->ParseCondition(nullptr, lexer);
  return expression;
}

// The current row's output columns, "|"-separated, NULL as "NULL".
inline std::string RowText(TABSAO& ao) {
  std::string text;
  for (int32_t column : ao.OutputColumns()) {
    if (!text.empty()) text += '|';
    const TABSVariant& value = ao.FieldValue(column);
    text += value.IsNull() ? std::string("NULL") : value.AsString();
  }
  return text;
}

// Every row of an executed operator from its first.
inline std::vector<std::string> Rows(TABSAO& ao) {
  std::vector<std::string> rows;
  for (ao.First(); !ao.Eof(); ao.Next()) rows.push_back(RowText(ao));
  return rows;
}

// The names of the temporary database's tables.
inline std::vector<std::string> TemporaryTables() {
  TABSSession& session = SessionList().FindSession("");
  TABSDatabase& temp = session.OpenDatabase("TEMP");
  std::vector<std::string> names;
  temp.GetTableNames(names);
  session.CloseDatabase(temp);
  return names;
}

template <class F>
void ExpectEngineError(int32_t code, std::string_view message, F&& action) {
  try {
    action();
    ADD_FAILURE() << "expected error " << code << ": " << message;
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), code) << e.Message();
    EXPECT_EQ(e.Message().substr(0, message.size()), message) << e.Message();
  }
}

class AOFixture : public ::testing::Test {
 protected:
  static constexpr const char* kDatabaseName = "AOTestDB";

  void SetUp() override {
    FDatabase = std::make_unique<TABSDatabase>();
    FDatabase->SetDatabaseName(kDatabaseName);
    FDatabase->SetDatabaseFileName(FDir.File("ao.abs"));
    FDatabase->SetMaxConnections(8);
    FDatabase->SetMultiUser(MultiUser());
    FDatabase->SetSilentMode(true);
    FDatabase->CreateDatabase();
    FDatabase->Open();
  }

  void TearDown() override { FDatabase.reset(); }

  virtual bool MultiUser() const { return false; }

  // A base-table operator on a table of the test database.
  std::unique_ptr<TABSAOTable> Table(const std::string& name, const std::string& alias = {}) {
    TABSAOTableSource source;
    source.TableName = name;
    source.Alias = alias;
    return std::make_unique<TABSAOTable>(*FDatabase, source);
  }
  // The select list "*".
  static std::vector<TABSSelectListItem> All() { return {{"", "*", true, ""}}; }

  // Creates the table and appends the rows.
  void CreateTable(const std::string& name, const std::vector<TColumnDef>& columns, const std::vector<TRow>& rows,
                   const std::string& databaseName = kDatabaseName) {
    TABSTable table;
    table.SetDatabaseName(databaseName);
    table.SetTableName(name);
    for (const TColumnDef& column : columns) {
      TABSFieldDef& field = table.FieldDefs.AddNew();
      field.Name = column.Name;
      field.SetFieldType(column.Type, column.Size);
    }
    table.CreateTable();
    table.Open();
    for (const TRow& row : rows) {
      table.Append();
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i]) table.Fields(static_cast<int32_t>(i)).SetAsString(*row[i]);
      }
      table.Post();
    }
  }

  // A table X STRING(10) with one row per value.
  void CreateTextTable(const std::string& name, const std::vector<std::string>& values) {
    std::vector<TRow> rows;
    for (const std::string& value : values) rows.push_back({value});
    CreateTable(name, {{"X", aftString, 10}}, rows);
  }

  void CreateIntTable(const std::string& name, const std::vector<int32_t>& values) {
    std::vector<TRow> rows;
    for (int32_t value : values) rows.push_back({std::to_string(value)});
    CreateTable(name, {{"X", aftInteger}}, rows);
  }

  testing_support::TempDir FDir;
  std::unique_ptr<TABSDatabase> FDatabase;
};

}  // namespace ao_test
