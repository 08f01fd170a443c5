// Subquery nodes: compiling on first use, running once or per evaluation, and the answers
// to the predicates over the rows.
#include "engine/sql/functions/ABSExprNodeSubquery.h"

#include "engine/sql/expr/ABSExprNodeComparison.h"
#include "engine/types/ABSExcept.h"

// Only the lexer and the token range are stored; the subquery is compiled on first use through the
// runner.
TABSExprNodeSubquery::TABSExprNodeSubquery(TABSLexer& lexer, int32_t startPosition, int32_t endPosition,
                                           TABSSQLProcessor* query)
    : TABSExprNode(doNone), FLexer(lexer), FStartPosition(startPosition), FEndPosition(endPosition), FQuery(query) {}

// Compiles once and reuses the result. The runner must have been set, for example by
// ABSBindSubqueryRunner, before the first call, or error 20137 is raised. A runner that returns
// nothing raises 20138.
TABSSubqueryResult& TABSExprNodeSubquery::Compiled() {
  if (!FSubquery) {
    if (!FRunner) throw EABSException(20137, "Nil pointer occured");
    FSubquery = FRunner->CompileSubquery(FLexer, FStartPosition, FEndPosition);
    if (!FSubquery) throw EABSException(20138, "Nil pointer occured");
  }
  return *FSubquery;
}

TABSSubqueryResult& TABSExprNodeSubquery::Rows() {
  TABSSubqueryResult& rows = Compiled();
  // A subquery that refers to outer columns is run again on every call, because its rows depend on
  // the current outer row. Any other subquery is run only once.
  if (!FExecuted || rows.RefersToOuterColumns()) {
    rows.Execute();
    FExecuted = true;
  }
  return rows;
}

void TABSExprNodeSubquery::CheckOneColumn(TABSSubqueryResult& rows) const {
  if (rows.FieldCount() != 1)
    throw EABSException(20246, "Subquery must have only one result field, but subquery's FieldCount=%d",
                        {rows.FieldCount()});
}

TABSAdvancedFieldType TABSExprNodeSubquery::GetDataType() {
  TABSSubqueryResult& rows = Compiled();
  CheckOneColumn(rows);
  return rows.FieldDataType(0);
}

int32_t TABSExprNodeSubquery::GetDataSize() {
  TABSSubqueryResult& rows = Compiled();
  CheckOneColumn(rows);
  return rows.FieldDataSize(0);
}

TABSVariant& TABSExprNodeSubquery::GetValue() {
  if (FValueKnown) return FResult;
  TABSSubqueryResult& rows = Rows();
  CheckOneColumn(rows);
  // Exactly one row is required: zero rows raise 20249 and a second row raises 20247.
  if (!rows.First()) throw EABSException(20249, "Subquery must have one row, but it contains 0 rows");
  // The value is copied: the walk below moves off the row it belongs to.
  FResult.Assign(rows.FieldValue(0), true);
  if (rows.Next()) throw EABSException(20247, "Subquery must have only one row");
  // An uncorrelated subquery's value stays what it is for the rest of the statement.
  FValueKnown = !rows.RefersToOuterColumns();
  return FResult;
}

// EXISTS only asks for a first row; the number of columns is not checked.
TABSTruth TABSExprNodeSubquery::SubqueryExists() { return Rows().First() ? tvTrue : tvFalse; }

TABSTruth TABSExprNodeSubquery::SubqueryContains(const TABSVariant& value) {
  // Compiled rather than Rows is used here, so correlation is known without running the subquery.
  // A cache hit then skips execution altogether.
  TABSSubqueryResult& compiled = Compiled();
  CheckOneColumn(compiled);
  const bool cacheable = !compiled.RefersToOuterColumns();
  // The cache holds only the last probe, and it needs an equal value of the same type. Repeated
  // probes of one value, as in consecutive outer rows, skip the scan.
  if (cacheable && FHasProbe && FLastProbe.DataType() == value.DataType() &&
      FLastProbe.Compare(value, true) == cmpEqual)
    return FLastAnswer;
  TABSSubqueryResult& rows = Rows();
  TABSTruth answer = tvFalse;
  for (bool more = rows.First(); more; more = rows.Next()) {
    const TABSVariant& item = rows.FieldValue(0);
    // NULL items never match, so the answer is TRUE or FALSE and never unknown.
    if (!item.IsNull() && value.Compare(item, true, false, true) == cmpEqual) {
      answer = tvTrue;
      break;
    }
  }
  if (cacheable) {
    FLastProbe.Assign(value, true);
    FLastAnswer = answer;
    FHasProbe = true;
  }
  return answer;
}

TABSTruth TABSExprNodeSubquery::SubqueryCompare(uint8_t op, uint8_t quantifier, const TABSVariant& left,
                                                bool strictNulls) {
  TABSSubqueryResult& rows = Rows();
  CheckOneColumn(rows);
  bool any = false;
  for (bool more = rows.First(); more; more = rows.Next()) {
    const TABSCompareResult order = left.Compare(rows.FieldValue(0), strictNulls, false, CaseInsensitive());
    const bool holds = ComparisonHolds(op, order, strictNulls);
    // ALL stops at the first row that fails and ANY or SOME at the first row that holds, so the
    // scan may end early.
    if (quantifier == qtAll && !holds) return tvFalse;
    if (quantifier != qtAll && holds) return tvTrue;
    any = true;
  }
  // ALL: every row held (FALSE when there was none); ANY / SOME: no row held.
  return quantifier == qtAll && any ? tvTrue : tvFalse;
}

// Walks the whole tree depth first, giving every subquery node the runner.
void ABSBindSubqueryRunner(TABSExprNode& root, TABSSubqueryRunner& runner) {
  if (auto* subquery = dynamic_cast<TABSExprNodeSubquery*>(&root)) subquery->SetRunner(&runner);
  for (int32_t i = 0; i < root.ChildCount(); ++i) ABSBindSubqueryRunner(root.Child(i), runner);
}
