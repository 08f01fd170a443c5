// The statements that produce rows: a SELECT block (TABSSQLSelect) and a query expression
// (TABSSQLUnion). Both parse into a description of the query and, when run, build a tree
// of relational operators (sql/algebra) from it, lock the tree's base tables for reading,
// execute it and hand out the root's table. The run is the same for both and lives here;
// building the tree is each subclass's own.
//
// A caller that wants to change rows through the result (DELETE and UPDATE, a live query)
// asks for a live result: the root then stays the base table itself, filtered by WHERE,
// whenever the query allows it (CanBeLive).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/processor/ABSSQLCommand.h"

class TABSAO;
class TABSTable;

// Queries nested in queries (derived tables, subqueries, parentheses) and the references
// and set operators of one query expression may go this deep; hostile texts beyond it
// fail instead of exhausting the stack.
inline constexpr int32_t kABSMaxQueryNesting = 128;

// One item of ORDER BY: a column by name (optionally qualified) or by its 1-based
// number in the select list.
struct TABSSortSpecification {
  std::string TableName;
  std::string FieldName;
  // The column number as written; 0 when the item names a column.
  int32_t FieldNo = 0;
  bool Descending = false;
};

// SELECT ... INTO: the table the result goes to.
struct TABSSQLIntoClause {
  bool Given = false;
  std::string TableName;
  // Empty: the query's database.
  std::string DatabaseName;
  bool InMemory = false;
  // The rows go straight into the target instead of being copied into it at the end.
  bool Immediate = false;
};

class TABSSQLCursorCommand : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;
  ~TABSSQLCursorCommand() override;

  // Builds the tree, locks its base tables for reading, executes it (the locks go also
  // when that fails), fills an INTO target, and leaves the result before its first row.
  // `readOnly` is false when a live result was asked for and the root is the base table
  // itself, or when there is an INTO target.
  void Execute(bool requestLive, bool& readOnly) override;
  // The root's table: the live base table or the materialized result; null before
  // Execute.
  TABSDataSet* GetResultTable() override;

  // Whether the built tree can be handed out live: its root is a base table with the
  // whole WHERE as its filter.
  virtual bool CanBeLive() const;
  // Builds the operator tree into Root (see the subclasses). `requestLive`: keep a bare
  // base table as the root instead of copying it.
  virtual void BuildAlgebraTree(bool requestLive) = 0;

  TABSAO* Root() const { return FRoot.get(); }
  // Hands the built tree to a caller that combines it into a larger one.
  std::unique_ptr<TABSAO> ReleaseRoot();
  // The root's table component (the live table of a base-table root).
  TABSTable* ResultTableComponent() const;

  const std::vector<TABSSortSpecification>& OrderBy() const { return FOrderBy; }
  const TABSSQLIntoClause& Into() const { return FInto; }

  // How deep the statement lies inside other queries (0 for a statement of its own).
  int32_t Nesting() const { return FNesting; }
  // Raises the nesting error at the current token beyond kABSMaxQueryNesting.
  virtual void SetNesting(int32_t nesting);

  // An unquoted word that can be a name: not an operator such as "=" or "+".
  static bool IsWordText(std::string_view text);

 protected:
  // A column name: a name token, or a backticked reserved word (which stands for no word).
  static bool IsColumnNameToken(const TToken& token);
  // A table name: a column name or any reserved word.
  static bool IsTableNameToken(const TToken& token);
  // "Expression is too complex (nesting deeper than %d levels) at line %d, column %d"
  // at the current token when `level` is beyond kABSMaxQueryNesting.
  void CheckNesting(int32_t level) const;
  // One more level of parentheses inside this statement for its lifetime.
  class TNestingScope {
   public:
    explicit TNestingScope(TABSSQLCursorCommand& command) : FCommand(command) {
      FCommand.CheckNesting(FCommand.FNesting + 1);
      ++FCommand.FNesting;
    }
    ~TNestingScope() { --FCommand.FNesting; }
    TNestingScope(const TNestingScope&) = delete;
    TNestingScope& operator=(const TNestingScope&) = delete;

   private:
    TABSSQLCursorCommand& FCommand;
  };

  // ORDER BY item {"," item}; the current token is ORDER. Leaves the current token after
  // the list.
  void ParseOrderBy(std::vector<TABSSortSpecification>& items);
  // The INTO clause; the current token is INTO. Leaves the current token after it.
  void ParseInto();
  // Hands ORDER BY to `top`: numbers pick the operator's output columns (20243 when out
  // of range), names are looked up by the operator (30195).
  static void ApplyOrderBy(TABSAO& top, const std::vector<TABSSortSpecification>& items);
  // Locks the tree's base tables for reading (the processor's lock timings), executes
  // the tree and gives the locks back, also when the execution fails.
  void ExecuteTree(TABSAO& root);
  // Work that must be done after the tree is built and before it runs (the subqueries
  // that do not depend on the outer row run here).
  virtual void PrepareExecution() {}

 private:
  // INTO from a live root: the target is made with the result's fields and filled.
  void CopyIntoTarget();

 protected:

  std::unique_ptr<TABSAO> FRoot;
  std::vector<TABSSortSpecification> FOrderBy;
  TABSSQLIntoClause FInto;
  int32_t FNesting = 0;
};
