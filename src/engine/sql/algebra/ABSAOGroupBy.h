// Grouping: the input is read in group-column order; consecutive rows with equal group
// columns (NULL equal to NULL, text compared case-sensitively) form a group, and each
// group gives one row. Without group columns all rows form one group, which gives one row
// also when the input is empty; with group columns an empty input gives none.
//
// Columns: the input's output columns (a plain column is valid in the projection only
// when it is a group column) followed by the computed columns, aggregates or
// expressions of group columns. Expressions of the select list and HAVING are bound to a
// copy of the input's current row, so that when a group ends (the input having moved to
// the next group's first row) they still see the group's last row; the aggregates among
// them are reset at the start of a group and accumulate every row of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/algebra/ABSAO.h"

class TABSExprNodeAggregated;

// A column of GROUP BY.
struct TABSGroupByColumn {
  std::string TableName;  // may be empty
  std::string FieldName;
};

class TABSAOGroupBy : public TABSAO {
 public:
  // "Invalid field for GROUP BY. Table name = '%s', FieldName = '%s', i = %d,
  // FieldExists = %d" (20245) for a group column the input does not output.
  TABSAOGroupBy(TABSDatabase& database, std::unique_ptr<TABSAO> input, const std::vector<TABSGroupByColumn>& groupBy);
  ~TABSAOGroupBy() override;

  // An aggregate, or an expression of group columns only ("Expression (Name="%s",
  // DisplayName="%s") cannot be used with GROUP BY. ..." (20269) otherwise).
  std::string AddComputedColumn(std::string_view name, std::unique_ptr<TABSExpression> expression) override;
  // Plain columns must be group columns: "Field is not included in GROUP BY list. ..."
  // (10342).
  void SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct) override;
  // HAVING over the groups: aggregates and group columns; "Having condition is not
  // applicable" (20244) when it uses anything else. Also after SetProjection.
  void SetHaving(std::unique_ptr<TABSExpression> having);
  TABSExpression* Having() const { return FHaving.get(); }
  // WHERE conditions filter the input's rows; only a condition the input cannot test (on
  // an aggregate, from a query over this one) stays here and filters the groups.
  bool OfferCondition(std::unique_ptr<TABSExpression>& condition) override;
  bool PassesConditionsDown() const override { return true; }

  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override { return FEof; }
  int64_t StreamRecordCount() override;
  void Execute() override;

 protected:
  const TABSVariant& StreamFieldValue(int32_t fieldNo) override;
  void BindComputedExpression(TABSExpression& expression) override;
  // Reads the input in group-column order.
  void PrepareInputOrder() override;

 private:
  std::vector<TABSExprNodeAggregated*> CountsOnly() const;
  class TRowCopy;
  // Whether the expression uses only group columns outside its aggregates.
  bool UsesOnlyGroupColumns(TABSExpression& expression) const;
  // Reads groups from the input's current row until one passes HAVING; the next group's
  // first row is then current (or the input is at its end). False when none passed.
  bool ReadQualifiedGroup();
  void ReadGroup();
  void ResetAggregates();
  void AccumulateRow();
  bool InputRowInGroup();

  std::unique_ptr<TRowCopy> FRow;
  // Column numbers of the input (and of this operator: the input's columns come first).
  std::vector<int32_t> FGroupColumns;
  std::vector<TABSExpression*> FAggregated;
  // The one group was counted without reading the input.
  bool FCounted = false;
  std::unique_ptr<TABSExpression> FHaving;
  bool FEof = true;
};
