// Shared by the expression tests: a stand-in relational operator with named, typed
// columns whose current row the test sets, a parse helper that runs the lexer over a
// text, a renderer that writes a tree as text (left operand first), and a check for an
// engine error's code and message start.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expr/ABSRowSource.h"
#include "engine/sql/expr/ABSExprNode.h"
#include "engine/sql/expr/ABSExprNodeComparison.h"
#include "engine/sql/expr/ABSExprNodeConst.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/lexer/ABSLexer.h"
#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/table/ABSCursor.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"

// A row source of named columns; each column may belong to a table (name or alias).
class TStandInAO : public TABSRowSource {
 public:
  struct TColumn {
    std::string Name;
    TABSAdvancedFieldType Type = aftInteger;
    int32_t Size = 0;
    std::string Table;
    TABSVariant Value;
  };

  int32_t AddColumn(std::string name, TABSAdvancedFieldType type, int32_t size = 0, std::string table = "") {
    TColumn column;
    column.Name = std::move(name);
    column.Type = type;
    column.Size = size;
    column.Table = std::move(table);
    column.Value.Clear(AdvancedToBaseType(type));
    FColumns.push_back(std::move(column));
    return static_cast<int32_t>(FColumns.size()) - 1;
  }
  // Sets the current row's value of a column (NULL for a default variant).
  void Set(int32_t column, const TABSVariant& value) {
    TColumn& c = FColumns.at(static_cast<size_t>(column));
    c.Value.Clear(AdvancedToBaseType(c.Type));
    if (!value.IsNull()) c.Value.Assign(value, true);
    if (!value.IsNull() && c.Value.DataType() != AdvancedToBaseType(c.Type))
      c.Value.CastTo(AdvancedToBaseType(c.Type));
  }
  void SetNull(int32_t column) { Set(column, TABSVariant()); }
  std::vector<std::string> TableNames;

  int32_t FieldCount() const override { return static_cast<int32_t>(FColumns.size()); }
  const std::string& FieldName(int32_t fieldNo) const override { return Column(fieldNo).Name; }
  TABSAdvancedFieldType FieldDataType(int32_t fieldNo) const override { return Column(fieldNo).Type; }
  int32_t FieldDataSize(int32_t fieldNo) const override { return Column(fieldNo).Size; }
  bool FieldBelongsTo(int32_t fieldNo, std::string_view tableName) const override {
    return Upper(Column(fieldNo).Table) == Upper(tableName);
  }
  const TABSVariant& FieldValue(int32_t fieldNo) override { return FColumns.at(static_cast<size_t>(fieldNo)).Value; }
  bool HasTableName(std::string_view tableName) const override {
    for (const auto& name : TableNames)
      if (Upper(name) == Upper(tableName)) return true;
    return false;
  }

 private:
  static std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return result;
  }
  const TColumn& Column(int32_t fieldNo) const { return FColumns.at(static_cast<size_t>(fieldNo)); }
  std::vector<TColumn> FColumns;
};

// A cursor without a table: fields defined by the test, one record buffer whose field
// values the test writes, and BLOB values kept in memory. Only what expressions use of a
// cursor works; every table operation fails.
struct TStandInSession {
  TABSBaseSession OwnSession{3};
};

class TStandInCursor : private TStandInSession, public TABSCursor {
 public:
  explicit TStandInCursor(std::string tableName = "T") : TABSCursor(OwnSession, std::move(tableName)) {}

  int32_t AddField(const std::string& name, TABSAdvancedFieldType type, int32_t size = 0) {
    TABSFieldDef& field = FieldDefs.AddNew();
    field.Name = name;
    field.SetFieldType(type, size);
    FieldDefs.CalculateOffsets();
    FRecord.assign(static_cast<size_t>(FieldDefs.RecordSize()), 0);
    PrepareRecordForInsert(FieldDefs, FRecord.data());
    RecordBuffer = FRecord.data();
    FBlobs.resize(static_cast<size_t>(FieldDefs.Count()));
    return FieldDefs.Count() - 1;
  }
  // Writes a value (converted to the field's type; NULL for a NULL variant) into `record`
  // (the cursor's own buffer by default).
  void Set(int32_t fieldNo, const TABSVariant& value, uint8_t* record = nullptr) {
    record = record != nullptr ? record : FRecord.data();
    const TABSFieldDef& field = FieldDefs.Items(fieldNo);
    std::memset(record + field.MemoryOffset(), 0, static_cast<size_t>(field.MemorySize()));
    if (IsBlobBaseType(field.BaseType())) {
      FBlobs[static_cast<size_t>(fieldNo)] = value.IsNull() ? std::string() : value.AsString();
      SetFieldNull(record, fieldNo, value.IsNull());
      return;
    }
    if (value.IsNull()) {
      SetFieldNull(record, fieldNo, true);
      return;
    }
    TABSVariant converted(value);
    converted.CastTo(field.BaseType());
    std::memcpy(record + field.MemoryOffset(), converted.Data(),
                static_cast<size_t>(std::min(converted.DataSize(), field.MemorySize())));
    SetFieldNull(record, fieldNo, false);
  }
  std::vector<uint8_t> NewRecord() const {
    std::vector<uint8_t> record(static_cast<size_t>(FieldDefs.RecordSize()), 0);
    PrepareRecordForInsert(FieldDefs, record.data());
    return record;
  }

  void CreateTable() override { Fail(); }
  void DeleteTable() override { Fail(); }
  void EmptyTable() override { Fail(); }
  void RenameTable(std::string_view) override { Fail(); }
  void LoadDefinitions() override {}
  void OpenTable() override { Fail(); }
  void CloseTable() override {}
  void LockTableData() override {}
  void UnlockTableData() override {}
  bool LockTable(uint8_t, uint32_t, int32_t) override { return true; }
  void UnlockTable(uint8_t) override {}
  void RenameField(std::string_view, std::string_view) override { Fail(); }
  void GetIndexDefs(TABSIndexDefs&) override {}
  void AddIndex(const TABSIndexDef&) override { Fail(); }
  void DeleteIndex(std::string_view) override { Fail(); }
  void DeleteAllIndexes() override { Fail(); }
  std::string FindOrCreateIndex(const std::vector<std::string>&, const std::vector<std::string>&,
                                const std::vector<std::string>&, bool&) override {
    Fail();
    return {};
  }
  void InitRecord(uint8_t*, bool) override {}
  void FreeRecordBuffer(TABSRecordBuffer&) override {}
  int64_t GetRecordCount() override { return 1; }
  int32_t GetRecord(TABSGetRecordMode) override { return 0; }
  void SetRecNo(int64_t) override {}
  int64_t GetRecNo() override { return 1; }
  void First() override {}
  void Last() override {}
  int32_t BeginInsert() override { return 0; }
  int32_t BeginEdit() override { return 0; }
  int32_t CancelEdit() override { return 0; }
  int32_t PostRecord() override { return 0; }
  int32_t DeleteRecord() override { return 0; }
  TABSStream& OpenBlob(int32_t fieldNo, TABSBlobOpenMode) override {
    FBlobStream = std::make_unique<TABSMemoryStream>();
    const std::string& data = FBlobs.at(static_cast<size_t>(fieldNo));
    FBlobStream->Write(data.data(), static_cast<int64_t>(data.size()));
    FBlobStream->SetPosition(0);
    ++OpenBlobs;
    return *FBlobStream;
  }
  void CloseBlob(int32_t) override { --OpenBlobs; }
  void FreeBlobs(bool) override {}
  int64_t GetLastAutoincValue(int32_t) override { return 0; }
  void BeginWork() override {}
  void CommitWork() override {}
  void RollbackWork() override {}

  int32_t OpenBlobs = 0;

 private:
  [[noreturn]] static void Fail() { throw EABSException(30196, "Dataset and AO not assigned", {}); }
  std::vector<uint8_t> FRecord;
  std::vector<std::string> FBlobs;
  std::unique_ptr<TABSMemoryStream> FBlobStream;
};

inline TABSVariant IntValue(int32_t value) {
  TABSVariant result(bftInteger);
  result.SetAsInteger(value);
  return result;
}

inline TABSVariant TextValue(std::string_view text) {
  TABSVariant result(bftString);
  result.SetAsString(text);
  return result;
}

inline TABSVariant WideValue(std::u16string_view text) {
  TABSVariant result(bftWideString);
  result.SetAsWideString(text);
  return result;
}

inline TABSVariant LogicalValue(bool value) {
  TABSVariant result(bftLogical);
  result.SetAsLogical(value);
  return result;
}

// A lexer over one statement, positioned on its first token.
struct TParsedText {
  explicit TParsedText(std::string_view text, const TABSSQLParams* params = nullptr) : Lexer(text, params) {
    Lexer.NextCommand();
  }
  TABSLexer Lexer;
};

// The condition as an expression (lexer kept alive with it for parameter values).
struct TTestCondition {
  explicit TTestCondition(std::string_view text, const TABSSQLParams* params = nullptr, bool value = false)
      : Text(text, params) {
    if (value)
      Expression.ParseValueExpression(nullptr, Text.Lexer);
    else
      Expression.ParseCondition(nullptr, Text.Lexer);
  }
  TParsedText Text;
  TABSExpression Expression;
};

// "name", "t.name", constants as their text ('x' for texts, NULL), and every other node as
// its operator text (or code) with its operands in source order.
inline std::string RenderNode(TABSExprNode& node) {
  if (auto* field = dynamic_cast<TABSExprNodeField*>(&node)) return field->QualifiedName();
  if (auto* constant = dynamic_cast<TABSExprNodeConst*>(&node)) {
    const TABSVariant& value = constant->Value();
    if (value.IsNull()) return value.IsString() ? "NULL'" : "NULL";
    if (value.DataType() == bftLogical) return value.AsLogical() ? "TRUE" : "FALSE";
    if (value.IsString()) return "'" + value.AsString() + "'";
    return value.AsString();
  }
  std::string name(node.OperatorText());
  if (name == "unknown") name = "op" + std::to_string(node.Operator());
  auto* comparison = dynamic_cast<TABSExprNodeComparison*>(&node);
  if (comparison != nullptr && comparison->PartialCompare()) name += "prefix";
  std::string result = name + "(";
  const int32_t count = node.ChildCount();
  for (int32_t i = 0; i < count; ++i) {
    // Comparisons keep the right operand first.
    const int32_t child = comparison != nullptr ? count - 1 - i : i;
    if (i > 0) result += ",";
    result += RenderNode(node.Child(child));
  }
  return result + ")";
}

// Runs `action`, which must raise an engine error with `code` whose message starts with
// `message` (the engine appends the native error to every message).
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
