// INSERT INTO table [(columns)] VALUES (values) and INSERT INTO table [(columns)] SELECT
// .... A VALUES list appends one record through a table component on the table; a query
// runs first, its result is copied into a temporary table, and that copy's rows are
// appended under the table's commit lock in one unit of work, so that a failing row
// leaves the table as it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/processor/ABSSQLCommand.h"
#include "engine/sql/processor/ABSSQLTableTarget.h"

class TABSExpression;
class TABSField;
class TABSSQLSubqueryRunner;
class TABSSQLUnion;
class TABSTable;

class TABSSQLInsert : public TABSSQLCommand {
 public:
  TABSSQLInsert(TABSSQLProcessor& processor, TABSLexer& lexer);
  ~TABSSQLInsert() override;

  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;

  const TABSSQLTableName& TableName() const { return FTable; }
  const std::vector<std::string>& FieldNames() const { return FFieldNames; }
  int32_t ValueCount() const { return static_cast<int32_t>(FValues.size()); }

 private:
  void ParseValues();
  void ParseSelect();
  void ExecuteValues();
  void ExecuteSelect();
  // The field the i-th value goes to: the i-th named column, or the table's i-th field.
  TABSField& TargetField(TABSTable& table, int32_t i) const;

  TABSSQLTableName FTable;
  std::vector<std::string> FFieldNames;
  bool FFieldListGiven = false;
  std::vector<std::unique_ptr<TABSExpression>> FValues;
  // Compiles the subqueries among the values.
  std::unique_ptr<TABSSQLSubqueryRunner> FRunner;
  // Where the VALUES keyword (or the query) starts, for the count error.
  int32_t FValuesLine = 0;
  int32_t FValuesColumn = 0;
  std::unique_ptr<TABSSQLUnion> FSelect;
};
