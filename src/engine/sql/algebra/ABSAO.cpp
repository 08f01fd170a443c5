// The operator base: columns, projection, ORDER BY and DISTINCT settings, conditions,
// and the materialization every operator with inputs goes through when executed.
//
// The fill applies, per input row in the order the stream delivers them: TOP (stop once
// the result holds that many rows), FirstRow (skip rows numbered below it), the own
// condition (NULL counts as false), DISTINCT (skip a row whose key equals that of the
// previous row that got this far; a lookup in the result table's distinct index rejects
// the rest).
// TOP therefore counts distinct rows, and TOP without ORDER BY takes the first rows the
// input delivers. ORDER BY then becomes the result table's current index.
#include "engine/sql/algebra/ABSAO.h"

#include <algorithm>
#include <cstring>

#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAOTempNames.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/sql/expr/ABSExprNodeBoolean.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"

namespace {

// The plain integer type of an auto-increment type: result tables hold the values, they
// do not generate them.
TABSAdvancedFieldType PlainType(TABSAdvancedFieldType type) {
  switch (type) {
    case aftAutoInc:
    case aftAutoIncInteger:
      return aftInteger;
    case aftAutoIncShortInt:
      return aftShortInt;
    case aftAutoIncSmallInt:
      return aftSmallInt;
    case aftAutoIncLargeInt:
      return aftLargeInt;
    case aftAutoIncByte:
      return aftByte;
    case aftAutoIncWord:
      return aftWord;
    case aftAutoIncCardinal:
      return aftCardinal;
    default:
      return type;
  }
}

// Whether two key values count as equal for DISTINCT: NULL equals NULL, text compares
// case-sensitively.
bool SameKeyValue(const TABSVariant& left, const TABSVariant& right) {
  const TABSCompareResult result = left.Compare(right, true);
  return result == cmpEqual || result == cmpBothNull;
}

}  // namespace

TABSAO::TABSAO(TABSDatabase& database, std::unique_ptr<TABSAO> first, std::unique_ptr<TABSAO> second)
    : FFirst(std::move(first)), FSecond(std::move(second)), FDatabase(database) {}

TABSAO::~TABSAO() { ReleaseResult(); }

void TABSAO::ReleaseResult() noexcept {
  for (TTemporaryIndex& index : FTemporaryIndexes) {
    // Temporary indexes belong to the session and are never written to a database file;
    // dropping one on a disk table would rewrite the table's metadata (and fail inside a
    // transaction), so there it is left to the table, which drops it when its data
    // changes. In memory it goes now.
    try {
      TABSLocalCursor* cursor = index.Table->Cursor();
      if (cursor != nullptr && cursor->LocalSession().IsVolatile() && index.Table != FResultTable.get())
        index.Table->DeleteIndex(index.Name);
    } catch (...) {
      // The index goes with its table at the latest.
    }
  }
  FTemporaryIndexes.clear();
  if (!FResultTable) return;
  try {
    // Closing a temporary table drops it; one that is still there goes explicitly.
    FResultTable->Close();
    if (FResultTemporary && FResultTable->Exists()) FResultTable->DeleteTable();
  } catch (...) {
    // Nothing to report while freeing: the temporary database goes with the process.
  }
  FResultTable.reset();
}

// ---- columns ----

void TABSAO::CheckFieldNo(int32_t fieldNo, int32_t code) const {
  if (fieldNo < 0 || fieldNo >= FieldCount())
    throw EABSException(code, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, FieldCount()});
}

const TABSFieldLink& TABSAO::FieldLink(int32_t fieldNo) const {
  CheckFieldNo(fieldNo, 10307);
  return FFieldLinks[static_cast<size_t>(fieldNo)];
}

const std::string& TABSAO::FieldName(int32_t fieldNo) const { return FieldLink(fieldNo).FieldName; }

TABSAdvancedFieldType TABSAO::FieldDataType(int32_t fieldNo) const { return FieldLink(fieldNo).DataType; }

int32_t TABSAO::FieldDataSize(int32_t fieldNo) const { return FieldLink(fieldNo).DataSize; }

bool TABSAO::FieldBelongsTo(int32_t fieldNo, std::string_view tableName) const {
  if (!FAlias.empty() && SameName(FAlias, tableName)) return true;
  const TABSFieldLink& link = FieldLink(fieldNo);
  return std::any_of(link.TableNames.begin(), link.TableNames.end(),
                     [&](const std::string& name) { return SameName(name, tableName); });
}

bool TABSAO::HasTableName(std::string_view tableName) const {
  if (!FAlias.empty() && SameName(FAlias, tableName)) return true;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (FieldBelongsTo(i, tableName)) return true;
  }
  return false;
}

const TABSVariant& TABSAO::FieldValue(int32_t fieldNo) {
  CheckFieldNo(fieldNo, 10306);
  if (!FTableMode) return StreamFieldValue(fieldNo);
  const TABSFieldLink& link = FFieldLinks[static_cast<size_t>(fieldNo)];
  if (link.ResultFieldNo < 0) {
    // A computed column of a live table is evaluated on its current row.
    if (link.Expression != nullptr) return link.Expression->GetValue();
    throw EABSException(10309, "Invalid field link: table name = %s, FieldNo = %d",
                        {FResultTable ? FResultTable->TableName() : std::string(), fieldNo});
  }
  if (FValues.size() < FFieldLinks.size()) FValues.resize(FFieldLinks.size());
  TABSVariant& value = FValues[static_cast<size_t>(fieldNo)];
  ReadResultField(link.ResultFieldNo, value);
  return value;
}

void TABSAO::ReadResultField(int32_t resultFieldNo, TABSVariant& value) {
  TABSLocalCursor* cursor = FResultTable->Cursor();
  const uint8_t* record = FResultTable->ActiveRecord();
  if (cursor == nullptr || record == nullptr || resultFieldNo >= cursor->FieldDefs.Count()) {
    FResultTable->GetFieldValue(resultFieldNo, value);
    return;
  }
  const TABSFieldDef& def = cursor->FieldDefs.Items(resultFieldNo);
  const TABSBaseFieldType type = def.BaseType();
  if (IsBlobBaseType(type)) {
    // BLOB values live outside the record.
    FResultTable->GetFieldValue(resultFieldNo, value);
    return;
  }
  if (IsFieldNull(record, resultFieldNo)) {
    value.Clear(type);
    return;
  }
  // The value shares the record's bytes, as a field reference of an expression does, so
  // reading a row allocates nothing; it stays valid until the operator moves.
  const uint8_t* data = record + def.MemoryOffset();
  int32_t size = def.MemorySize();
  if (IsAnsiStringBaseType(type)) {
    size = std::min(static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(size))) + 1,
                    size);
  } else if (IsWideStringBaseType(type)) {
    const int32_t maxChars = size / 2;
    int32_t chars = 0;
    while (chars < maxChars && (data[2 * chars] != 0 || data[2 * chars + 1] != 0)) ++chars;
    size = std::min(chars + 1, maxChars) * 2;
  }
  value.SetData(data, size, false, type);
}

const TABSVariant& TABSAO::StreamFieldValue(int32_t fieldNo) {
  const TABSFieldLink& link = FFieldLinks[static_cast<size_t>(fieldNo)];
  if (link.Expression != nullptr) return link.Expression->GetValue();
  if (link.SourceOperator != nullptr) return link.SourceOperator->FieldValue(link.SourceFieldNo);
  throw EABSException(10309, "Invalid field link: table name = %s, FieldNo = %d",
                      {link.TableNames.empty() ? std::string() : link.TableNames.front(), fieldNo});
}

void TABSAO::SetAlias(std::string_view alias) { FAlias = std::string(alias); }

void TABSAO::CollectBaseTables(std::vector<TABSAOTable*>& tables) {
  if (FFirst) FFirst->CollectBaseTables(tables);
  if (FSecond) FSecond->CollectBaseTables(tables);
}

std::vector<int32_t> TABSAO::OutputColumns() const {
  if (!FProjection.empty()) return FProjection;
  std::vector<int32_t> columns;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (!FFieldLinks[static_cast<size_t>(i)].Hidden) columns.push_back(i);
  }
  return columns;
}

void TABSAO::AddInputColumns(TABSAO& input) {
  for (int32_t column : input.OutputColumns()) {
    const TABSFieldLink& source = input.FieldLink(column);
    TABSFieldLink link;
    link.FieldName = source.OutputName();
    link.DataType = source.DataType;
    link.DataSize = source.DataSize;
    link.TableNames = source.TableNames;
    if (!input.Alias().empty()) link.TableNames.push_back(input.Alias());
    link.SourceOperator = &input;
    link.SourceFieldNo = column;
    AddFieldLink(std::move(link));
  }
}

TABSExpression* TABSAO::KeepExpression(std::unique_ptr<TABSExpression> expression) {
  FExpressions.push_back(std::move(expression));
  return FExpressions.back().get();
}

std::string TABSAO::AddComputedColumn(std::string_view name, std::unique_ptr<TABSExpression> expression) {
  if (!expression) throw EABSException(10308, "Nil pointer occured");
  std::string columnName(name);
  while (columnName.empty() || (name.empty() && FindField(columnName, {}) >= 0)) {
    columnName = NewTemporaryName(kABSExpressionColumnPrefix);
  }
  // Bound now so that the column's type is known.
  BindComputedExpression(*expression);
  TABSFieldLink link;
  link.FieldName = columnName;
  link.DataType = expression->GetDataType();
  link.DataSize = expression->GetDataSize();
  link.Expression = KeepExpression(std::move(expression));
  AddFieldLink(std::move(link));
  return columnName;
}

void TABSAO::BindComputedExpression(TABSExpression& expression) {
  // An operator without inputs evaluates the expression on its own current row.
  if (FFirst)
    expression.BindToOperators(FFirst.get(), FSecond.get(), nullptr);
  else
    expression.BindToOperators(this, nullptr, nullptr);
}

std::vector<int32_t> TABSAO::ResolveField(std::string_view fieldName, std::string_view tableName,
                                          bool allowMany) const {
  std::vector<int32_t> found;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TABSFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (!SameName(link.FieldName, fieldName) && !(!link.DisplayName.empty() && SameName(link.DisplayName, fieldName)))
      continue;
    if (!tableName.empty() && !FieldBelongsTo(i, tableName)) continue;
    found.push_back(i);
  }
  if (found.size() > 1 && !allowMany) {
    // A column projected twice is still one column.
    const bool sameSource =
        std::all_of(found.begin(), found.end(), [&](int32_t no) { return SameSource(no, found.front()); });
    if (!sameSource) {
      const std::string name =
          tableName.empty() ? std::string(fieldName) : std::string(tableName) + "." + std::string(fieldName);
      throw EABSException(10404, "Ambiguous field reference to '%s'", {name});
    }
    found.erase(found.begin() + 1, found.end());
  }
  return found;
}

bool TABSAO::SameSource(int32_t a, int32_t b) const {
  if (a == b) return true;
  const TABSFieldLink& left = FieldLink(a);
  const TABSFieldLink& right = FieldLink(b);
  if (left.Expression != nullptr || right.Expression != nullptr) return left.Expression == right.Expression;
  if (left.SourceOperator != nullptr || right.SourceOperator != nullptr) {
    return left.SourceOperator == right.SourceOperator &&
           left.SourceOperator->SameSource(left.SourceFieldNo, right.SourceFieldNo);
  }
  return left.ResultFieldNo == right.ResultFieldNo;
}

int32_t TABSAO::FindField(std::string_view fieldName, std::string_view tableName) const {
  const std::vector<int32_t> found = ResolveField(fieldName, tableName);
  return found.empty() ? -1 : found.front();
}

// ---- settings ----

void TABSAO::SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct) {
  std::vector<int32_t> projection;
  // The names the columns had before this projection renamed any of them.
  std::vector<std::string> natural;
  for (const TABSFieldLink& link : FFieldLinks) natural.push_back(link.OutputName());
  auto project = [&](int32_t column, const std::string& pseudonym) {
    const bool taken = std::find(projection.begin(), projection.end(), column) != projection.end();
    const TABSFieldLink& current = FFieldLinks[static_cast<size_t>(column)];
    if (taken || (!pseudonym.empty() && !current.DisplayName.empty() && current.DisplayName != pseudonym)) {
      // The same column output twice (or under two names) gets a second link, output
      // under the column's name (or the pseudonym); its own name is one no other column
      // has, so that expressions still find the column by its name alone.
      TABSFieldLink copy = current;
      const size_t at = static_cast<size_t>(column);
      copy.DisplayName = !pseudonym.empty() ? pseudonym : at < natural.size() ? natural[at] : current.OutputName();
      for (int32_t counter = 1; counter == 1 || !ResolveField(copy.FieldName, {}, true).empty(); ++counter)
        copy.FieldName = current.FieldName + "_" + std::to_string(counter);
      AddFieldLink(std::move(copy));
      column = FieldCount() - 1;
    } else if (!pseudonym.empty()) {
      FFieldLinks[static_cast<size_t>(column)].DisplayName = pseudonym;
    }
    projection.push_back(column);
  };
  if (items.empty()) throw EABSException(10322, "No fields were specified while setting projection");
  const int32_t columnCount = FieldCount();
  for (const TABSSelectListItem& item : items) {
    if (!item.TableName.empty() && !HasTableName(item.TableName)) {
      throw EABSException(30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                          {item.TableName, FAlias, item.FieldName});
    }
    if (item.AllFields || item.FieldName == "*") {
      bool any = false;
      for (int32_t i = 0; i < columnCount; ++i) {
        if (FFieldLinks[static_cast<size_t>(i)].Hidden) continue;
        if (!item.TableName.empty() && !FieldBelongsTo(i, item.TableName)) continue;
        project(i, std::string());
        any = true;
      }
      if (!any) throw EABSException(10323, "Cannot find field %s", {item.TableName + ".*"});
      continue;
    }
    const int32_t column = FindField(item.FieldName, item.TableName);
    if (column < 0 && item.TableName.empty()) throw EABSException(10305, "Cannot find field %s", {item.FieldName});
    if (column < 0) throw EABSException(10341, "Cannot find field %s in table %s", {item.FieldName, item.TableName});
    project(column, item.Pseudonym);
  }
  FProjection = std::move(projection);
  FDistinct = distinct;
  FDistinctFields.clear();
  FDistinctFieldNames.clear();
  if (distinct) {
    for (int32_t column : FProjection) {
      const TABSFieldLink& link = FFieldLinks[static_cast<size_t>(column)];
      if (link.Hidden) continue;
      FDistinctFields.push_back(column);
      if (!FDistinctFieldNames.empty()) FDistinctFieldNames += ';';
      FDistinctFieldNames += link.OutputName();
    }
    ApplyDistinct();
  }
}

void TABSAO::SetOrderBy(const std::vector<TABSOrderByItem>& items) {
  std::vector<int32_t> columns;
  for (const TABSOrderByItem& item : items) {
    const int32_t column = FindField(item.FieldName, item.TableName);
    if (column < 0) {
      throw EABSException(30195, "Column '%s' from ORDER BY clause not found",
                          {item.TableName.empty() ? item.FieldName : item.TableName + "." + item.FieldName});
    }
    columns.push_back(column);
  }
  FOrderByColumns = std::move(columns);
  FOrderByFields.clear();
  FOrderByDirections.clear();
  FOrderByCaseOptions.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    FOrderByFields.push_back(FFieldLinks[static_cast<size_t>(FOrderByColumns[i])].OutputName());
    FOrderByDirections.emplace_back(items[i].Descending ? "DESC" : "ASC");
    FOrderByCaseOptions.emplace_back(items[i].CaseInsensitive ? "NO_CASE" : "CASE");
  }
  if (FDistinct) ApplyDistinct();
}

void TABSAO::SetIntoTarget(const TABSIntoTarget& target) { FInto = std::make_unique<TABSIntoTarget>(target); }

// ---- conditions ----

void TABSAO::AddCondition(std::unique_ptr<TABSExpression> condition) {
  if (!condition) return;
  if (!FCondition) {
    FCondition = std::move(condition);
    return;
  }
  std::unique_ptr<TABSExprNode> left = FCondition->ReleaseRoot();
  std::unique_ptr<TABSExprNode> right = condition->ReleaseRoot();
  if (left && left->Operator() == doAND && dynamic_cast<TABSExprNodeBoolean*>(left.get()) != nullptr) {
    left->AddChild(std::move(right));
    FCondition->SetRoot(std::move(left));
    return;
  }
  auto both = std::make_unique<TABSExprNodeBoolean>(doAND);
  both->AddChild(std::move(left));
  both->AddChild(std::move(right));
  FCondition->SetRoot(std::move(both));
}

bool TABSAO::CanResolve(TABSExpression& condition) { return condition.ResolveFields(this, nullptr); }

bool TABSAO::PassesConditionsDown() const { return FTopRowCount < 0 && FFirstRow < 0 && !FDistinct; }

bool TABSAO::OfferCondition(std::unique_ptr<TABSExpression>& condition) {
  if (!condition) return true;
  if (FExecuted) return false;
  if (PassesConditionsDown()) {
    if (FFirst && FFirst->OfferCondition(condition)) return true;
    if (FSecond && FSecond->OfferCondition(condition)) return true;
  }
  if (!CanResolve(*condition)) return false;
  AddCondition(std::move(condition));
  return true;
}

// ---- rows ----

void TABSAO::First() {
  if (FTableMode)
    FResultTable->First();
  else
    StreamFirst();
}

void TABSAO::Next() {
  if (FTableMode)
    FResultTable->Next();
  else
    StreamNext();
}

bool TABSAO::Eof() { return FTableMode ? FResultTable->Eof() : StreamEof(); }

int64_t TABSAO::RecordCount() { return FTableMode ? FResultTable->RecordCount() : StreamRecordCount(); }

// ---- execution ----

std::string TABSAO::SessionName() const { return FDatabase.SessionName(); }

void TABSAO::RememberTemporaryIndex(TABSTable& table, std::string indexName) {
  FTemporaryIndexes.push_back({&table, std::move(indexName)});
}

void TABSAO::ApplyOrderIndex(TABSTable& table, const std::vector<std::string>& fieldNames,
                             const std::vector<std::string>& directions, const std::vector<std::string>& caseOptions) {
  bool created = false;
  std::string indexName = table.FindOrCreateIndex(fieldNames, directions, caseOptions, created);
  if (created) RememberTemporaryIndex(table, indexName);
  table.SetIndexName(indexName);
}

std::string TABSAO::ResultFieldName(const TABSAO& input, int32_t fieldNo) {
  const TABSFieldLink& link = input.FieldLink(fieldNo);
  TABSTable* table = input.ResultTable();
  if (table == nullptr || link.ResultFieldNo < 0 || link.ResultFieldNo >= table->FieldCount()) return {};
  return table->Fields(link.ResultFieldNo).FieldName();
}

void TABSAO::BindExpressions() {
  if (FCondition) FCondition->BindToOperators(this, nullptr, nullptr);
}

void TABSAO::PrepareInputOrder() {
  if (!FFirst || FOrderByColumns.empty() || FFirst->HasOrderBy() || FFirst->ResultTable() == nullptr) return;
  std::vector<std::string> names;
  for (int32_t column : FOrderByColumns) {
    const TABSFieldLink& link = FFieldLinks[static_cast<size_t>(column)];
    if (link.SourceOperator != FFirst.get() || link.Expression != nullptr) return;
    std::string name = ResultFieldName(*FFirst, link.SourceFieldNo);
    if (name.empty()) return;
    names.push_back(std::move(name));
  }
  ApplyOrderIndex(*FFirst->ResultTable(), names, FOrderByDirections, FOrderByCaseOptions);
}

void TABSAO::Execute() {
  if (FExecuted) return;
  if (FFirst) FFirst->Execute();
  if (FSecond) FSecond->Execute();
  BindExpressions();
  // The fill keeps the order in which the input delivers its rows: with TOP that order
  // decides which rows are taken, and an ORDER BY over columns the result does not hold
  // can only be had that way.
  const std::vector<int32_t> output = OutputColumns();
  const bool sortableAfter = std::all_of(FOrderByColumns.begin(), FOrderByColumns.end(), [&](int32_t column) {
    return std::find(output.begin(), output.end(), column) != output.end();
  });
  if (HasOrderBy() && ((FTopRowCount > 0) || !sortableAfter)) PrepareInputOrder();
  Materialize();
  FExecuted = true;
}

void TABSAO::CreateResultTable() {
  const std::vector<int32_t> output = OutputColumns();
  auto table = std::make_unique<TABSTable>();
  table->SetSessionName(SessionName());
  if (FInto) {
    table->SetDatabaseName(FInto->DatabaseName.empty() ? FDatabase.DatabaseName() : FInto->DatabaseName);
    if (FInto->InMemory) table->SetInMemory(true);
    table->SetTableName(FInto->TableName);
  } else {
    // Without temporary files the table is kept in memory.
    if (FDatabase.DisableTempFiles()) table->SetInMemory(true);
    table->SetTemporary(true);
    table->SetTableName(NewTemporaryTableName(SessionName()));
  }
  std::vector<std::string> names;
  for (int32_t column : output) {
    const TABSFieldLink& link = FFieldLinks[static_cast<size_t>(column)];
    if (link.Hidden) {
      throw EABSException(
          10310, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
          {link.TableNames.empty() ? std::string() : link.TableNames.front(), link.FieldName, link.DisplayName,
           column});
    }
    // Field names of a table are unique: a repeated name gets "_1", "_2", ...
    std::string name = link.OutputName();
    for (int32_t counter = 1;
         std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); }); ++counter) {
      name = link.OutputName() + "_" + std::to_string(counter);
    }
    names.push_back(name);
    TABSFieldDef& field = table->FieldDefs.AddNew();
    field.Name = name;
    field.SetFieldType(PlainType(link.DataType), link.DataSize);
  }
  if (FDistinct) {
    // Rejects the duplicates the comparison with the previous row does not see.
    TABSIndexDef& index = table->IndexDefs.AddNew();
    index.Name = NewTemporaryName(kABSTemporaryIndexPrefix);
    index.Unique = 1;
    for (int32_t column : FDistinctFields) {
      const auto at = std::find(output.begin(), output.end(), column);
      if (at == output.end() || IsBlobBaseType(AdvancedToBaseType(FFieldLinks[static_cast<size_t>(column)].DataType)))
        continue;
      TABSIndexColumn indexColumn;
      indexColumn.Name = names[static_cast<size_t>(at - output.begin())];
      index.Columns.push_back(indexColumn);
    }
    if (index.Columns.empty()) table->IndexDefs.Clear();
  }
  FResultTemporary = !FInto;
  table->CreateTable();
  FResultTable = std::move(table);
  FResultTable->Open();
  for (TABSFieldLink& link : FFieldLinks) link.ResultFieldNo = -1;
  for (size_t i = 0; i < output.size(); ++i) FFieldLinks[static_cast<size_t>(output[i])].ResultFieldNo = int32_t(i);
}

void TABSAO::Materialize() {
  try {
    CreateResultTable();
    const std::vector<int32_t> output = OutputColumns();
    TABSTable& table = *FResultTable;
    std::vector<TABSVariant> previousKey(FDistinctFields.size());
    // The distinct index is current during the fill, to look each new key up; the rows
    // are read afterwards in the order they were appended.
    std::vector<size_t> indexKeyFields;
    std::vector<TABSVariant> indexKey;
    if (FDistinct && table.IndexDefs.Count() > 0) {
      const TABSIndexDef& index = table.IndexDefs.Items(0);
      for (const TABSIndexColumn& column : index.Columns) {
        for (size_t k = 0; k < FDistinctFields.size(); ++k) {
          const int32_t fieldNo = FFieldLinks[static_cast<size_t>(FDistinctFields[k])].ResultFieldNo;
          if (SameName(table.Fields(fieldNo).FieldName(), column.Name)) {
            indexKeyFields.push_back(k);
            break;
          }
        }
      }
      indexKey.resize(indexKeyFields.size());
      table.SetIndexName(index.Name);
    }
    int64_t rowNo = 0;
    int64_t appended = 0;
    // Rows TOP has taken, when the condition filters what TOP took.
    int64_t taken = 0;
    for (StreamFirst(); !StreamEof(); StreamNext()) {
      ++rowNo;
      if (FTopRowCount >= 0 && (FConditionAfterTop ? taken : appended) >= FTopRowCount) break;
      if (FFirstRow > 0 && rowNo < FFirstRow) continue;
      ++taken;
      if (FCondition && !FCondition->IsTrue()) continue;
      if (FDistinct) {
        bool same = appended > 0;
        for (size_t k = 0; k < FDistinctFields.size(); ++k) {
          const TABSVariant& value = StreamFieldValue(FDistinctFields[k]);
          if (same && !SameKeyValue(value, previousKey[k])) same = false;
          previousKey[k].Assign(value);
        }
        if (same) continue;
        if (!indexKey.empty()) {
          for (size_t i = 0; i < indexKeyFields.size(); ++i) indexKey[i].Assign(previousKey[indexKeyFields[i]]);
          if (table.FindKey(indexKey)) continue;
        }
      }
      table.Append();
      for (size_t j = 0; j < output.size(); ++j) table.SetFieldValue(int32_t(j), StreamFieldValue(output[j]));
      if (FDistinct) {
        try {
          table.Post();
        } catch (const EABSEngineError&) {
          // The unique index refused a duplicate the lookup did not see.
          table.Cancel();
          continue;
        }
      } else {
        table.Post();
      }
      ++appended;
    }
    // TOP applies to this fill only.
    FTopRowCount = -1;
    if (!indexKey.empty()) table.SetIndexName("");
    if (HasOrderBy()) {
      std::vector<std::string> names;
      for (int32_t column : FOrderByColumns) {
        const int32_t fieldNo = FFieldLinks[static_cast<size_t>(column)].ResultFieldNo;
        if (fieldNo < 0) {
          names.clear();
          break;
        }
        names.push_back(table.Fields(fieldNo).FieldName());
      }
      if (!names.empty()) ApplyOrderIndex(table, names, FOrderByDirections, FOrderByCaseOptions);
    }
    FTableMode = true;
    FValues.assign(FFieldLinks.size(), TABSVariant());
    table.First();
  } catch (...) {
    // A failed fill leaves no temporary table behind, nor a half-filled INTO target.
    if (FInto && FResultTable) {
      try {
        FResultTable->DeleteTable();
      } catch (...) {
        // The fill's failure is the one to report.
      }
    }
    ReleaseResult();
    throw;
  }
}
