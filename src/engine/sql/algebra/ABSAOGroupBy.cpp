// Grouping over an input read in group-column order. Each input row is copied before
// it is accumulated, and the next row is then compared with the copy: when it belongs to
// another group (or the input ends), the copy still holds the group's last row, on which
// the select list and HAVING are evaluated.
#include "engine/sql/algebra/ABSAOGroupBy.h"

#include <algorithm>

#include "engine/client/ABSTable.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/functions/ABSExprNodeAggregated.h"
#include "engine/types/ABSExcept.h"

// The input's output columns with the values of one row kept.
class TABSAOGroupBy::TRowCopy : public TABSRowSource {
 public:
  explicit TRowCopy(TABSAO& input) : FInput(input), FColumns(input.OutputColumns()), FValues(FColumns.size()) {}

  int32_t FieldCount() const override { return static_cast<int32_t>(FColumns.size()); }
  const std::string& FieldName(int32_t fieldNo) const override {
    return FInput.FieldLink(InputColumn(fieldNo)).OutputName();
  }
  TABSAdvancedFieldType FieldDataType(int32_t fieldNo) const override {
    return FInput.FieldDataType(InputColumn(fieldNo));
  }
  int32_t FieldDataSize(int32_t fieldNo) const override { return FInput.FieldDataSize(InputColumn(fieldNo)); }
  bool FieldBelongsTo(int32_t fieldNo, std::string_view tableName) const override {
    return FInput.FieldBelongsTo(InputColumn(fieldNo), tableName);
  }
  const TABSVariant& FieldValue(int32_t fieldNo) override { return FValues.at(static_cast<size_t>(fieldNo)); }
  bool HasTableName(std::string_view tableName) const override { return FInput.HasTableName(tableName); }

  int32_t InputColumn(int32_t fieldNo) const { return FColumns.at(static_cast<size_t>(fieldNo)); }
  // Copies the input's current row.
  void Load() {
    for (size_t i = 0; i < FColumns.size(); ++i) FValues[i].Assign(FInput.FieldValue(FColumns[i]));
  }
  // An empty group sees NULLs.
  void Clear() {
    for (TABSVariant& value : FValues) value.SetNull();
  }

 private:
  TABSAO& FInput;
  std::vector<int32_t> FColumns;
  std::vector<TABSVariant> FValues;
};

namespace {

// Whether every field reference outside the aggregates of the subtree reads one of the
// columns.
bool FieldsAmong(TABSExprNode& node, const TABSRowSource* row, const std::vector<int32_t>& columns) {
  if (dynamic_cast<TABSExprNodeAggregated*>(&node) != nullptr) return true;
  if (auto* field = dynamic_cast<TABSExprNodeField*>(&node)) {
    if (field->IsOuterReference() || field->BoundOperator() != row) return true;
    return std::find(columns.begin(), columns.end(), field->FieldNo()) != columns.end();
  }
  for (int32_t i = 0; i < node.ChildCount(); ++i) {
    if (!FieldsAmong(node.Child(i), row, columns)) return false;
  }
  return true;
}

}  // namespace

TABSAOGroupBy::TABSAOGroupBy(TABSDatabase& database, std::unique_ptr<TABSAO> input,
                             const std::vector<TABSGroupByColumn>& groupBy)
    : TABSAO(database, std::move(input)) {
  if (!FFirst) throw EABSException(10308, "Nil pointer occured");
  AddInputColumns(*FFirst);
  FRow = std::make_unique<TRowCopy>(*FFirst);
  for (size_t i = 0; i < groupBy.size(); ++i) {
    const int32_t column = FindField(groupBy[i].FieldName, groupBy[i].TableName);
    if (column < 0) {
      throw EABSException(20245,
                          "Invalid field for GROUP BY. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                          {groupBy[i].TableName, groupBy[i].FieldName, static_cast<int32_t>(i), 0});
    }
    if (std::find(FGroupColumns.begin(), FGroupColumns.end(), column) == FGroupColumns.end())
      FGroupColumns.push_back(column);
  }
}

TABSAOGroupBy::~TABSAOGroupBy() = default;

bool TABSAOGroupBy::UsesOnlyGroupColumns(TABSExpression& expression) const {
  return expression.Root() == nullptr || FieldsAmong(*expression.Root(), FRow.get(), FGroupColumns);
}

void TABSAOGroupBy::BindComputedExpression(TABSExpression& expression) {
  expression.BindToOperators(FRow.get(), nullptr, nullptr);
}

std::string TABSAOGroupBy::AddComputedColumn(std::string_view name, std::unique_ptr<TABSExpression> expression) {
  if (!expression) throw EABSException(10308, "Nil pointer occured");
  BindComputedExpression(*expression);
  if (!UsesOnlyGroupColumns(*expression)) {
    throw EABSException(
        20269,
        "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly expression is "
        "not aggregate, but it uses fields not included into group fields",
        {std::string(name), std::string(name)});
  }
  TABSExpression& kept = *expression;
  std::string columnName = TABSAO::AddComputedColumn(name, std::move(expression));
  if (kept.IsAggregated()) FAggregated.push_back(&kept);
  return columnName;
}

void TABSAOGroupBy::SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct) {
  TABSAO::SetProjection(items, distinct);
  for (int32_t column : FProjection) {
    const TABSFieldLink& link = FieldLink(column);
    if (link.Expression != nullptr) continue;
    // Copies of a projected column point at the same input column.
    const auto group = std::find_if(FGroupColumns.begin(), FGroupColumns.end(),
                                    [&](int32_t g) { return FieldLink(g).SourceFieldNo == link.SourceFieldNo; });
    if (group != FGroupColumns.end()) continue;
    throw EABSException(10342,
                        "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = %d, "
                        "Found field name = '%s'",
                        {link.TableNames.empty() ? std::string() : link.TableNames.front(), link.FieldName, column,
                         FGroupColumns.empty() ? std::string() : FieldLink(FGroupColumns.front()).FieldName});
  }
}

void TABSAOGroupBy::SetHaving(std::unique_ptr<TABSExpression> having) {
  if (!having) {
    FHaving.reset();
    return;
  }
  try {
    having->BindToOperators(FRow.get(), nullptr, nullptr);
  } catch (const EABSException&) {
    throw EABSException(20244, "Having condition is not applicable");
  }
  if (!UsesOnlyGroupColumns(*having)) throw EABSException(20244, "Having condition is not applicable");
  FHaving = std::move(having);
}

bool TABSAOGroupBy::OfferCondition(std::unique_ptr<TABSExpression>& condition) {
  if (!condition) return true;
  if (FExecuted) return false;
  if (FFirst->OfferCondition(condition)) return true;
  // A condition of a query over the groups (on an aggregate) filters the groups.
  if (!CanResolve(*condition)) return false;
  AddCondition(std::move(condition));
  return true;
}

// ---- execution ----

void TABSAOGroupBy::PrepareInputOrder() {
  if (FGroupColumns.empty() || FFirst->ResultTable() == nullptr) return;
  std::vector<std::string> names;
  for (int32_t column : FGroupColumns) names.push_back(ResultFieldName(*FFirst, FRow->InputColumn(column)));
  ApplyOrderIndex(*FFirst->ResultTable(), names, std::vector<std::string>(names.size(), "ASC"),
                  std::vector<std::string>(names.size(), "CASE"));
}

void TABSAOGroupBy::Execute() {
  if (FExecuted) return;
  FFirst->Execute();
  // Group order, whatever else the base does with ORDER BY, decides how rows group.
  PrepareInputOrder();
  TABSAO::Execute();
}

void TABSAOGroupBy::ResetAggregates() {
  for (TABSExpression* expression : FAggregated) expression->ResetAggregate();
  if (FHaving && FHaving->IsAggregated()) FHaving->ResetAggregate();
}

void TABSAOGroupBy::AccumulateRow() {
  for (TABSExpression* expression : FAggregated) expression->Accumulate();
  if (FHaving && FHaving->IsAggregated()) FHaving->Accumulate();
}

bool TABSAOGroupBy::InputRowInGroup() {
  for (int32_t column : FGroupColumns) {
    const TABSVariant& current = FFirst->FieldValue(FRow->InputColumn(column));
    const TABSVariant& group = FRow->FieldValue(column);
    TABSCompareResult result = cmpEqual;
    try {
      result = current.Compare(group, true);
    } catch (const Exception& e) {
      const std::string& name = FieldLink(column).FieldName;
      throw EABSException(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                          {name, name, std::string(e.what())});
    }
    if (result != cmpEqual && result != cmpBothNull) return false;
  }
  return true;
}

void TABSAOGroupBy::ReadGroup() {
  ResetAggregates();
  FRow->Load();
  AccumulateRow();
  for (FFirst->Next(); !FFirst->Eof() && InputRowInGroup(); FFirst->Next()) {
    FRow->Load();
    AccumulateRow();
  }
}

bool TABSAOGroupBy::ReadQualifiedGroup() {
  while (!FFirst->Eof()) {
    ReadGroup();
    if (!FHaving || FHaving->IsTrue()) return true;
  }
  return false;
}

// COUNT(*) nodes when every aggregate of the operator is a bare COUNT(*); empty otherwise.
std::vector<TABSExprNodeAggregated*> TABSAOGroupBy::CountsOnly() const {
  std::vector<TABSExprNodeAggregated*> counts;
  std::vector<TABSExpression*> aggregated = FAggregated;
  if (FHaving && FHaving->IsAggregated()) aggregated.push_back(FHaving.get());
  for (TABSExpression* expression : aggregated) {
    auto* count = dynamic_cast<TABSExprNodeAggregated*>(expression->Root());
    if (count == nullptr || count->Operator() != doCOUNTALL) return {};
    counts.push_back(count);
  }
  return counts;
}

void TABSAOGroupBy::StreamFirst() {
  // One group of bare COUNT(*)s is the input's row count, which the input answers
  // without handing over its rows (a table, from its counters or its index).
  const std::vector<TABSExprNodeAggregated*> counts =
      FGroupColumns.empty() ? CountsOnly() : std::vector<TABSExprNodeAggregated*>();
  if (!counts.empty()) {
    const int64_t rows = FFirst->RecordCount();
    FRow->Clear();
    ResetAggregates();
    for (TABSExprNodeAggregated* count : counts) count->AccumulateRows(rows);
    FEof = FHaving && !FHaving->IsTrue();
    FCounted = true;
    return;
  }
  FCounted = false;
  FFirst->First();
  if (FFirst->Eof()) {
    // Aggregates alone make one row of an empty input; groups make none.
    FEof = !FGroupColumns.empty();
    if (FEof) return;
    FRow->Clear();
    ResetAggregates();
    if (FHaving && !FHaving->IsTrue()) FEof = true;
    return;
  }
  FEof = !ReadQualifiedGroup();
}

void TABSAOGroupBy::StreamNext() { FEof = FCounted || FFirst->Eof() || !ReadQualifiedGroup(); }

int64_t TABSAOGroupBy::StreamRecordCount() { return FFirst->RecordCount(); }

const TABSVariant& TABSAOGroupBy::StreamFieldValue(int32_t fieldNo) {
  const TABSFieldLink& link = FieldLink(fieldNo);
  if (link.Expression != nullptr) return link.Expression->GetValue();
  // Plain columns come first, in the row copy's order; copies made by the projection
  // point at the same input column.
  for (int32_t i = 0; i < FRow->FieldCount(); ++i) {
    if (FRow->InputColumn(i) == link.SourceFieldNo) return FRow->FieldValue(i);
  }
  return TABSAO::StreamFieldValue(fieldNo);
}
