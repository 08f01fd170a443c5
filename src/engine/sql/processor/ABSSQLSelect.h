// One SELECT block: its parse, clause by clause, and the operator tree built from it.
// A query expression (TABSSQLUnion) holds one or more blocks; DELETE and UPDATE parse a
// block of their own ("SELECT * FROM table WHERE ...") and run it with a live result, so
// that the root is the base table itself with WHERE as its filter.
//
// The tree: the FROM references become base-table operators, derived tables and joins
// (comma-separated references joined on the WHERE equalities between their sides), each
// WHERE conjunct goes to the lowest operator that can test it, then come grouping,
// computed columns, the projection, HAVING, ORDER BY and TOP, and a copy on top unless
// the caller asked for the live table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/algebra/ABSAO.h"
#include "engine/sql/algebra/ABSAOGroupBy.h"
#include "engine/sql/processor/ABSSQLCursorCommand.h"
#include "engine/sql/processor/ABSSQLSubquery.h"

class TABSExpression;
class TABSExprNode;
class TABSSQLUnion;

// One entry of the select list: the item the operators' projection takes (table and
// column name, "*" or "T.*", pseudonym) and what the parse found.
struct TABSSelectListEntry {
  TABSSelectListItem Item;
  // A plain column reference ([table.]column) or "T.*"; otherwise Expression holds the
  // item.
  bool IsColumn = false;
  std::unique_ptr<TABSExpression> Expression;
  // The item's tokens, [StartPosition, EndPosition) of the statement: a pseudonym used
  // in WHERE or HAVING is replaced by a fresh parse of them.
  int32_t StartPosition = 0;
  int32_t EndPosition = 0;
};

// Join types of a joined pair.
enum TABSJoinType : uint8_t { jtCross = 0, jtInner = 1, jtLeft = 2, jtRight = 3, jtFull = 4 };

// Kinds of FROM references.
enum TABSTableReferenceKind : uint8_t { trkTable = 0, trkJoin = 1, trkDerived = 2 };

// One entry of a FROM list.
class TABSTableReference {
 public:
  TABSTableReference();
  ~TABSTableReference();
  TABSTableReference(const TABSTableReference&) = delete;
  TABSTableReference& operator=(const TABSTableReference&) = delete;

  uint8_t Kind = trkTable;
  // A table: [MEMORY] [database "."] table [[AS] alias] [PASSWORD 'password'].
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  std::string Password;
  bool InMemory = false;
  // A joined pair.
  std::unique_ptr<TABSTableReference> Left;
  std::unique_ptr<TABSTableReference> Right;
  uint8_t JoinType = jtCross;
  bool Natural = false;
  std::unique_ptr<TABSExpression> OnCondition;
  std::vector<std::string> UsingColumns;
  // A derived table.
  std::unique_ptr<TABSSQLUnion> Derived;
};

class TABSSQLSelect : public TABSSQLCursorCommand {
 public:
  // The lexer's current token is SELECT.
  TABSSQLSelect(TABSSQLProcessor& processor, TABSLexer& lexer);
  ~TABSSQLSelect() override;

  // Reads the block up to the first token that continues no clause (the end of the
  // statement, a set operator, or the ")" closing a derived table or subquery); the
  // lexer is left on that token.
  void Parse() override;
  void BuildAlgebraTree(bool requestLive) override;
  bool CanBeLive() const override;
  // The block's subqueries lie one level deeper.
  void SetNesting(int32_t nesting) override;

  // The enclosing queries a subquery block reads, and the flag it raises when it does.
  void SetOuterScope(const TABSSQLOuterScope* scope, bool* correlated);
  // Runs the block's subqueries that do not read the current row, once the tree is
  // built and before it runs.
  void RunUncorrelatedSubqueries();

  // ---- what the parse found ----
  bool Distinct() const { return FDistinct; }
  int64_t TopCount() const { return FTopCount; }
  int64_t TopFirstRow() const { return FTopFirstRow; }
  bool AllFields() const { return FAllFields; }
  const std::vector<TABSSelectListEntry>& SelectList() const { return FSelectList; }
  const std::vector<std::unique_ptr<TABSTableReference>>& From() const { return FFrom; }
  TABSExpression* Where() const { return FWhere.get(); }
  TABSExpression* Having() const { return FHaving.get(); }
  const std::vector<TABSGroupByColumn>& GroupBy() const { return FGroupBy; }

 protected:
  void PrepareExecution() override;

 private:
  // ---- parsing ----
  void ParseTop();
  void ParseSelectList();
  void ParseSelectItem(bool afterComma);
  // [AS] name after a select item; empty when none.
  std::string ParsePseudonym();
  void ParseFrom();
  std::unique_ptr<TABSTableReference> ParseTableReference();
  std::unique_ptr<TABSTableReference> ParseTablePrimary();
  std::unique_ptr<TABSTableReference> ParseNamedTable();
  // At "(": whether a derived table (a query expression) follows rather than a
  // parenthesised reference.
  bool ParenthesisOpensQuery() const;
  // [[AS] alias] after a reference; empty when none.
  std::string ParseAlias();
  void ParseJoinSpecification(TABSTableReference& join);
  // A condition; WHERE and HAVING read select-list pseudonyms as their items.
  std::unique_ptr<TABSExpression> ParseCondition(bool withPseudonyms);
  void ParseGroupBy();
  // Replaces field references that name a pseudonym of the select list by a fresh parse
  // of that item.
  void ReplacePseudonyms(TABSExpression& expression);
  // The item whose pseudonym is `name`, or null.
  const TABSSelectListEntry* FindPseudonym(std::string_view name) const;
  std::unique_ptr<TABSExprNode> ParseItemCopy(const TABSSelectListEntry& entry);
  // Binds the processor's helpers and this block's subquery runner to an expression.
  void AttachExpression(TABSExpression& expression);
  // Peeks at the token `offset` places after the current one (tktNone past the end).
  TToken PeekToken(int32_t offset) const;

  // ---- building ----
  struct TBuildState;
  // The operator of one FROM reference.
  std::unique_ptr<TABSAO> BuildReference(TABSTableReference& reference);
  // The FROM list as one tree: comma-separated references joined left to right, on the
  // WHERE equalities between the two sides (taken out of the conjuncts) when there are.
  std::unique_ptr<TABSAO> BuildFrom(TBuildState& state);
  // Takes WHERE apart into its top-level conjuncts.
  void SplitWhere(TBuildState& state);
  // Binds the columns of enclosing queries and builds the subqueries of an expression;
  // answers whether the expression reads an enclosing row or has a subquery that reads
  // the current row of `source` (it must then be tested where that row is current).
  bool PrepareExpression(TABSExpression* expression, TABSAO& source);

  bool FDistinct = false;
  int64_t FTopCount = -1;
  int64_t FTopFirstRow = -1;
  bool FAllFields = false;
  std::vector<TABSSelectListEntry> FSelectList;
  std::vector<std::unique_ptr<TABSTableReference>> FFrom;
  std::unique_ptr<TABSExpression> FWhere;
  std::unique_ptr<TABSExpression> FHaving;
  std::vector<TABSGroupByColumn> FGroupBy;

  TABSSQLSubqueryRunner FRunner;
  const TABSSQLOuterScope* FOuterScope = nullptr;
  bool* FCorrelated = nullptr;
  // The scope this block's own subqueries see (its FROM tree first); those of the select
  // list and HAVING of a grouping see the grouping's rows instead.
  TABSSQLOuterScope FScope;
  TABSSQLOuterScope FGroupScope;
  // Tables of the FROM clause so far (joined ones included), bounded like the nesting.
  int32_t FReferenceCount = 0;
  // Part of WHERE could not go to the base table (a live result is then impossible).
  bool FConditionsLeftAbove = false;
  // The built root was the base table itself (the root may since belong to a caller).
  bool FLiveRoot = false;
};
