// DELETE FROM [MEMORY] [database "."] table [[AS] alias] [PASSWORD 'password'] [WHERE
// condition]. The statement reads itself as a SELECT: its token list is rewritten in
// place to "select * FROM ..." and parsed by an inner SELECT block, which, run with a
// live result, is the table itself filtered by WHERE. The matching rows are then deleted
// under the table's commit lock in one unit of work, through the filtered table itself
// when its search result is kept as a record bitmap, otherwise through a second,
// unfiltered component on the same table.
#pragma once

#include <memory>

#include "engine/sql/processor/ABSSQLCommand.h"

class TABSSQLSelect;

class TABSSQLDelete : public TABSSQLCommand {
 public:
  TABSSQLDelete(TABSSQLProcessor& processor, TABSLexer& lexer);
  ~TABSSQLDelete() override;

  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;

  TABSSQLSelect* Select() const { return FSelect.get(); }

 private:
  void DeleteRows();

  std::unique_ptr<TABSSQLSelect> FSelect;
};
