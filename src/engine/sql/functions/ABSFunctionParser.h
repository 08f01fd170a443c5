// The entry points through which the expression parser reaches the function library:
// function calls, CASE and COALESCE, CAST, aggregates, subqueries, the DATE / TIME /
// TIMESTAMP constants and the system values are all recognised here, at the current token
// of the parser that asks. Each hook either builds its node (leaving the parser after
// what it parsed) or answers null with the position unchanged, so that the parser can try
// its next alternative.
//
// The numeric functions share the arithmetic node's class; their evaluation and result
// type are lent to that node by ABSNumericFunctions.cpp through the last two hooks.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/expr/ABSExprNode.h"

class TABSExprParser;
class TABSExprNodeArithmetic;

// A function call, CASE, COALESCE, CAST, an aggregate (COUNT(*) included), a subquery
// used as a value, DATE / TIME / TIMESTAMP constants, CURRENT_DATE and its siblings,
// LASTAUTOINC, ROWNUM or MIMETOBIN at the current token; null (position restored) when
// none.
std::unique_ptr<TABSExprNode> ABSParseFunctionFactor(TABSExprParser& parser);

// A parenthesised subquery "(SELECT ...)" (any number of surrounding parentheses) at the
// current token, for IN, EXISTS and quantified comparisons; null (position restored)
// when the text there is no subquery. The node answers the Subquery* hooks of
// TABSExprNode.
std::unique_ptr<TABSExprNode> ABSParseSubquery(TABSExprParser& parser);

// The concatenation node (code 25) over the parts, which the parser has parsed.
std::unique_ptr<TABSExprNode> ABSCreateConcatenation(TABSExprParser& parser,
                                                     std::vector<std::unique_ptr<TABSExprNode>> parts);

// Evaluates a numeric function (codes 50 to 65) of the arithmetic node into its result.
TABSVariant& ABSEvaluateNumericFunction(TABSExprNodeArithmetic& node);
// The result type of a numeric function of the arithmetic node.
TABSAdvancedFieldType ABSNumericFunctionDataType(TABSExprNodeArithmetic& node);
