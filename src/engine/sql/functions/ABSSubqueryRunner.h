// What the expression layer needs from the SQL processor to use a subquery: a runner that
// compiles the SELECT whose tokens a subquery node recorded, and the compiled subquery,
// which runs and hands out its rows. The statement layer implements both; the subquery
// node (ABSExprNodeSubquery) only walks rows and reads values through them, so the
// expression layer never depends on statements or relational operators.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

class TABSLexer;

// A compiled subquery and the rows of its last run.
class TABSSubqueryResult {
 public:
  virtual ~TABSSubqueryResult() = default;

  // Whether the subquery reads columns of the outer query: then every evaluation of the
  // node runs it again (Execute), reading the outer values of the current row.
  virtual bool RefersToOuterColumns() const = 0;
  // Runs the subquery (again); the rows below are those of the last run.
  virtual void Execute() = 0;

  // The result's columns (known once compiled).
  virtual int32_t FieldCount() const = 0;
  virtual TABSAdvancedFieldType FieldDataType(int32_t fieldNo) const = 0;
  virtual int32_t FieldDataSize(int32_t fieldNo) const = 0;

  // The rows of the last run: their number, and a walk over them.
  virtual int64_t RowCount() = 0;
  // Moves to the first row / the next row; false when there is none.
  virtual bool First() = 0;
  virtual bool Next() = 0;
  // A column's value in the current row; valid until the walk moves.
  virtual const TABSVariant& FieldValue(int32_t fieldNo) = 0;
};

// Compiles subqueries of one statement.
class TABSSubqueryRunner {
 public:
  virtual ~TABSSubqueryRunner() = default;

  // Compiles the query expression whose tokens run from `startPosition` (the first token
  // after the subquery's opening parenthesis: SELECT, or "(" of a nested query
  // expression) up to, not including, `endPosition` (its closing parenthesis), in the
  // lexer's current statement. Parse errors of the subquery are raised from here.
  virtual std::unique_ptr<TABSSubqueryResult> CompileSubquery(TABSLexer& lexer, int32_t startPosition,
                                                              int32_t endPosition) = 0;
};
