// UPDATE [MEMORY] table [[AS] alias] [PASSWORD 'password'] SET column = value {, column =
// value} [WHERE condition]. The SET values are parsed on the statement's own tokens; the
// rows to change are found by an inner SELECT built on a lexer of its own ("select *
// from" the table reference and the WHERE tokens), run with a live result. Each matching
// row is then changed through a second component on the same table, under the table's
// commit lock and in one unit of work: the values are evaluated on the record being
// edited, one by one, each right before it is stored, so a value that reads a column set
// by an earlier item sees the new value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/processor/ABSSQLCommand.h"
#include "engine/sql/processor/ABSSQLTableTarget.h"

class TABSExpression;
class TABSSQLSelect;
class TABSSQLSubqueryRunner;

// One item of SET.
struct TABSSQLSetItem {
  std::string FieldName;
  std::unique_ptr<TABSExpression> Value;
};

class TABSSQLUpdate : public TABSSQLCommand {
 public:
  TABSSQLUpdate(TABSSQLProcessor& processor, TABSLexer& lexer);
  ~TABSSQLUpdate() override;

  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;

  const TABSSQLTableName& TableName() const { return FTable; }
  const std::vector<TABSSQLSetItem>& SetItems() const { return FSetItems; }

 private:
  void ParseSetItem();
  // The inner SELECT over the table reference (tokens [tableStart, tableEnd) of the
  // statement) and the WHERE tokens from whereStart (-1: none).
  void BuildSelect(int32_t tableStart, int32_t tableEnd, int32_t whereStart);
  void UpdateRows();

  TABSSQLTableName FTable;
  std::vector<TABSSQLSetItem> FSetItems;
  std::unique_ptr<TABSSQLSubqueryRunner> FRunner;
  // The inner SELECT's own lexer, which it reads while it lives.
  std::unique_ptr<TABSLexer> FSelectLexer;
  std::unique_ptr<TABSSQLSelect> FSelect;
};
