// Subqueries inside expressions: the statement layer's side of TABSSubqueryRunner. A
// SELECT block owns one runner for the expressions it parsed; the expression parser
// leaves a node that only knows where the subquery's tokens lie, and the runner turns
// those tokens into a query expression (TABSSQLUnion) on a lexer of its own, so that the
// subquery can be parsed and built again whatever the statement's lexer does meanwhile.
//
// Correlation: a subquery's column that its own FROM does not have is looked up in the
// enclosing queries' FROM trees (the scope chain, innermost first) and bound there as an
// outer reference; such a subquery reads the enclosing row's values and is built and run
// again for every evaluation. An uncorrelated subquery is built and run once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "engine/sql/functions/ABSSubqueryRunner.h"

class TABSAO;
class TABSExprNode;
class TABSLexer;
class TABSRowSource;
class TABSSQLProcessor;
class TABSSQLSubquery;

// One level of the enclosing queries a subquery may read: the FROM tree of that query.
struct TABSSQLOuterScope {
  TABSAO* Source = nullptr;
  const TABSSQLOuterScope* Parent = nullptr;
  // The correlation flag of the subquery whose FROM `Source` is (null at the statement's
  // top level): raised when a query nested deeper reads a level above this one, since
  // that subquery then depends on the outer row as well.
  bool* OwnerCorrelated = nullptr;
};

// Binds every field reference of the tree that `source` lacks to the first level of
// `scope` that has it, as an outer reference (10404 when a level has it more than once).
// A binding raises `correlated` and the flags of the levels passed over. Answers whether
// anything was bound.
bool ABSBindOuterReferences(TABSExprNode& root, TABSRowSource& source, const TABSSQLOuterScope* scope,
                            bool* correlated);

class TABSSQLSubqueryRunner : public TABSSubqueryRunner {
 public:
  // Subqueries of the lexer's current statement.
  TABSSQLSubqueryRunner(TABSSQLProcessor& processor, TABSLexer& lexer);
  ~TABSSQLSubqueryRunner() override;
  TABSSQLSubqueryRunner(const TABSSQLSubqueryRunner&) = delete;
  TABSSQLSubqueryRunner& operator=(const TABSSQLSubqueryRunner&) = delete;

  // Hands this runner to the subquery nodes of the tree and parses their subqueries now,
  // so that their syntax errors stop the statement before anything runs.
  void Attach(TABSExprNode& root);
  // The levels the subqueries see (the owning query's FROM tree first); set before
  // Prepare, alive while the subqueries are.
  void SetScope(const TABSSQLOuterScope* scope) { FScope = scope; }
  // How deep the subqueries lie inside other queries.
  void SetNesting(int32_t nesting) { FNesting = nesting; }
  // Builds the subqueries of the tree in the scope; answers whether one of them reads
  // the enclosing row (then the expression must be evaluated where that row is current).
  bool Prepare(TABSExprNode& root);
  // Runs the uncorrelated subqueries built so far that no node has taken yet, so that
  // they run before the statement's tree and not inside a table's scan.
  void ExecuteUncorrelated();

  std::unique_ptr<TABSSubqueryResult> CompileSubquery(TABSLexer& lexer, int32_t startPosition,
                                                      int32_t endPosition) override;

 private:
  using TKey = std::pair<int32_t, int32_t>;
  std::unique_ptr<TABSSQLSubquery> NewSubquery(TABSLexer& source, int32_t commandIndex, int32_t startPosition,
                                              int32_t endPosition);
  TABSSQLSubquery& Entry(int32_t startPosition, int32_t endPosition);

  TABSSQLProcessor& FProcessor;
  TABSLexer& FLexer;
  int32_t FCommandIndex;
  const TABSSQLOuterScope* FScope = nullptr;
  int32_t FNesting = 1;
  // Parsed (and after Prepare built) subqueries waiting for their node to ask.
  std::map<TKey, std::unique_ptr<TABSSQLSubquery>> FPending;
};
