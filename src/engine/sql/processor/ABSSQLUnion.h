// A query expression: SELECT blocks combined by UNION, EXCEPT (or MINUS) and INTERSECT,
// with ALL and CORRESPONDING [BY (...)], parenthesised as the text nests, then an
// optional ORDER BY of the whole. This is the statement a top-level SELECT or "(" is
// parsed as; a derived table in FROM and a subquery inside an expression are parsed as
// one too. INTERSECT binds tighter than UNION and EXCEPT; equal operators group to the
// left.
//
// Every block reads its own ORDER BY, so an ORDER BY after the last block orders that
// block only; the expression's own ORDER BY is read only after a parenthesised last
// term. The tree: each block's tree, combined by set-operation operators as the
// expression nests, the expression's ORDER BY on the root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/processor/ABSSQLCursorCommand.h"
#include "engine/sql/processor/ABSSQLSubquery.h"

class TABSSQLSelect;

// Kinds of query expression nodes.
enum TABSQueryExprKind : uint8_t { qekSelect = 0, qekUnion = 1, qekExcept = 2, qekIntersect = 3 };

class TABSQueryExprNode {
 public:
  TABSQueryExprNode();
  ~TABSQueryExprNode();
  TABSQueryExprNode(const TABSQueryExprNode&) = delete;
  TABSQueryExprNode& operator=(const TABSQueryExprNode&) = delete;

  uint8_t Kind = qekSelect;
  // Kind qekSelect.
  std::unique_ptr<TABSSQLSelect> Select;
  // The other kinds.
  std::unique_ptr<TABSQueryExprNode> Left;
  std::unique_ptr<TABSQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::vector<std::string> CorrespondingColumns;
  // Written in parentheses; a parenthesised expression may carry its own ORDER BY.
  bool Parenthesised = false;
  std::vector<TABSSortSpecification> OrderBy;
};

class TABSSQLUnion : public TABSSQLCursorCommand {
 public:
  // The lexer's current token is SELECT or "(".
  TABSSQLUnion(TABSSQLProcessor& processor, TABSLexer& lexer);
  // `nested`: a derived table or a parenthesised expression inside a statement, which
  // ends before the ")" that closes it instead of at the end of the statement.
  TABSSQLUnion(TABSSQLProcessor& processor, TABSLexer& lexer, bool nested);
  ~TABSSQLUnion() override;

  void Parse() override;
  void BuildAlgebraTree(bool requestLive) override;
  bool CanBeLive() const override;

  // The enclosing queries a subquery reads, and the flag raised when it does.
  void SetOuterScope(const TABSSQLOuterScope* scope, bool* correlated);

  const TABSQueryExprNode& Expression() const { return *FExpression; }
  // The only block of an expression without set operators, else null.
  TABSSQLSelect* SingleSelect() const;

 protected:
  void PrepareExecution() override;

 private:
  std::unique_ptr<TABSQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TABSQueryExprNode> ParseTerm();
  std::unique_ptr<TABSQueryExprNode> ParsePrimary();
  // [ALL] [CORRESPONDING [BY "(" column {"," column} ")"]] after a set operator.
  void ParseSetOptions(TABSQueryExprNode& node);
  // Whether the last block of the expression was written in parentheses.
  static bool EndsParenthesised(const TABSQueryExprNode& node);
  void CheckInto(const TABSQueryExprNode& node, bool combined);
  std::unique_ptr<TABSAO> BuildNode(TABSQueryExprNode& node, bool requestLive);
  // Calls `visit` for every block of the expression.
  template <class TVisit>
  void ForEachSelect(TVisit visit) const;

  bool FNested = false;
  // Set operators read so far, bounded like the nesting.
  int32_t FTermCount = 0;
  std::unique_ptr<TABSQueryExprNode> FExpression;
  const TABSSQLOuterScope* FOuterScope = nullptr;
  bool* FCorrelated = nullptr;
};
