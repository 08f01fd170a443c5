// A subquery inside an expression: a parenthesised SELECT standing as a value, after IN,
// after a quantified comparison (ALL, ANY, SOME) or after EXISTS. The parser records where
// the subquery's tokens lie and skips them; the statement layer hands the node a runner
// (ABSSubqueryRunner.h) that compiles them on first use.
//
// - As a value the result must have exactly one column (20246) and one row (20249 for none,
//   20247 for more); the value is that row's.
// - EXISTS: TRUE when the result has a row.
// - IN: TRUE when a value of the only column equals the probed value (strictly, ignoring
//   case, as an IN list compares); FALSE otherwise. An uncorrelated subquery remembers the
//   last value probed and its answer.
// - ANY / SOME: TRUE when some row satisfies the comparison; ALL: TRUE when no row fails
//   it; an empty result gives FALSE for both.
// An uncorrelated subquery runs once and its rows are reused; one that refers to the outer
// query's columns runs again at every evaluation.
#pragma once

#include <memory>

#include "engine/sql/expr/ABSExprNode.h"
#include "engine/sql/functions/ABSSubqueryRunner.h"

class TABSLexer;
class TABSSQLProcessor;

class TABSExprNodeSubquery : public TABSExprNode {
 public:
  // The subquery's tokens lie at [startPosition, endPosition) of the lexer's current
  // statement (see TABSSubqueryRunner::CompileSubquery).
  TABSExprNodeSubquery(TABSLexer& lexer, int32_t startPosition, int32_t endPosition, TABSSQLProcessor* query);

  int32_t StartPosition() const { return FStartPosition; }
  int32_t EndPosition() const { return FEndPosition; }
  TABSSQLProcessor* Query() const { return FQuery; }
  // The runner that compiles the subquery; must be set before the first evaluation.
  void SetRunner(TABSSubqueryRunner* runner) { FRunner = runner; }

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool IsConstant() const override { return false; }
  TABSTruth SubqueryExists() override;
  TABSTruth SubqueryContains(const TABSVariant& value) override;
  TABSTruth SubqueryCompare(uint8_t op, uint8_t quantifier, const TABSVariant& left, bool strictNulls) override;

 private:
  // The compiled subquery (compiled on first use).
  TABSSubqueryResult& Compiled();
  // The rows for this evaluation: run once, or again for a correlated subquery.
  TABSSubqueryResult& Rows();
  // 20246 unless the result has exactly one column.
  void CheckOneColumn(TABSSubqueryResult& rows) const;

  TABSLexer& FLexer;
  int32_t FStartPosition;
  int32_t FEndPosition;
  TABSSQLProcessor* FQuery;
  TABSSubqueryRunner* FRunner = nullptr;
  std::unique_ptr<TABSSubqueryResult> FSubquery;
  bool FExecuted = false;
  bool FValueKnown = false;
  bool FHasProbe = false;
  TABSVariant FLastProbe;
  TABSTruth FLastAnswer = tvFalse;
};

// Hands `runner` to every subquery node of the tree.
void ABSBindSubqueryRunner(TABSExprNode& root, TABSSubqueryRunner& runner);
