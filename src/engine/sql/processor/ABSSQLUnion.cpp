// Query expressions: the grammar of set operators over SELECT blocks, and the tree that
// combines the blocks' trees.
#include "engine/sql/processor/ABSSQLUnion.h"

#include "engine/sql/algebra/ABSAO.h"
#include "engine/sql/algebra/ABSAOUnion.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/sql/processor/ABSSQLSelect.h"
#include "engine/types/ABSExcept.h"

// Defined here rather than in the header because TABSSQLSelect is only forward-declared there, and
// the unique_ptr members need the complete type wherever they are destroyed.
TABSQueryExprNode::TABSQueryExprNode() = default;
TABSQueryExprNode::~TABSQueryExprNode() = default;

// A top-level statement is not nested, so Parse requires the expression to reach the end of the
// statement.
TABSSQLUnion::TABSSQLUnion(TABSSQLProcessor& processor, TABSLexer& lexer) : TABSSQLUnion(processor, lexer, false) {}

TABSSQLUnion::TABSSQLUnion(TABSSQLProcessor& processor, TABSLexer& lexer, bool nested)
    : TABSSQLCursorCommand(processor, lexer), FNested(nested) {}

TABSSQLUnion::~TABSSQLUnion() = default;

TABSSQLSelect* TABSSQLUnion::SingleSelect() const {
  return FExpression && FExpression->Kind == qekSelect ? FExpression->Select.get() : nullptr;
}

template <class TVisit>
void TABSSQLUnion::ForEachSelect(TVisit visit) const {
  if (!FExpression) return;
  std::vector<TABSQueryExprNode*> pending{FExpression.get()};
  while (!pending.empty()) {
    TABSQueryExprNode* node = pending.back();
    pending.pop_back();
    if (node->Select) visit(*node->Select);
    if (node->Left) pending.push_back(node->Left.get());
    if (node->Right) pending.push_back(node->Right.get());
  }
}

// The same scope and flag go to every block, so a reference to an outer query in any block raises
// the one flag.
void TABSSQLUnion::SetOuterScope(const TABSSQLOuterScope* scope, bool* correlated) {
  FOuterScope = scope;
  FCorrelated = correlated;
  ForEachSelect([&](TABSSQLSelect& select) { select.SetOuterScope(scope, correlated); });
}

void TABSSQLUnion::PrepareExecution() {
  ForEachSelect([](TABSSQLSelect& select) { select.RunUncorrelatedSubqueries(); });
}

// ---------------------------------------------------------------------------------------
// Parsing

void TABSSQLUnion::Parse() {
  // For a nested expression, tokens may remain after it; its owner reads the closing ")".
  FExpression = ParseQueryExpression();
  if (!FNested && !AtEnd())
    throw EABSException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {Token().Text, Token().LineNum, Token().ColumnNum});
  // Empty unless an ORDER BY followed a parenthesised last term.
  FOrderBy = FExpression->OrderBy;
  // INTO is refused in any block once the root is a set operator.
  CheckInto(*FExpression, FExpression->Kind != qekSelect);
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseQueryExpression() {
  // The loop groups left to right: A UNION B EXCEPT C becomes Except(Union(A, B), C). MINUS takes
  // the qekExcept kind.
  std::unique_ptr<TABSQueryExprNode> left = ParseTerm();
  while (IsWord(rwUNION) || IsWord(rwEXCEPT) || IsWord(rwMINUS)) {
    // The operators of one expression make a chain of nodes as deep as nesting.
    CheckNesting(++FTermCount);
    auto node = std::make_unique<TABSQueryExprNode>();
    node->Kind = IsWord(rwUNION) ? qekUnion : qekExcept;
    NextToken();
    ParseSetOptions(*node);
    node->Left = std::move(left);
    node->Right = ParseTerm();
    left = std::move(node);
  }
  // The blocks read their own ORDER BY; only after a parenthesised last term is one left
  // for the whole expression.
  if (IsWord(rwORDER) && EndsParenthesised(*left)) ParseOrderBy(left->OrderBy);
  return left;
}

// Each operand of UNION or EXCEPT comes from here, which is why INTERSECT binds tighter: A UNION B
// INTERSECT C becomes Union(A, Intersect(B, C)).
std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParseTerm() {
  std::unique_ptr<TABSQueryExprNode> left = ParsePrimary();
  while (IsWord(rwINTERSECT)) {
    CheckNesting(++FTermCount);
    auto node = std::make_unique<TABSQueryExprNode>();
    node->Kind = qekIntersect;
    NextToken();
    ParseSetOptions(*node);
    node->Left = std::move(left);
    node->Right = ParsePrimary();
    left = std::move(node);
  }
  return left;
}

std::unique_ptr<TABSQueryExprNode> TABSSQLUnion::ParsePrimary() {
  if (IsWord(rwSELECT)) {
    auto node = std::make_unique<TABSQueryExprNode>();
    // The block parses on this command's lexer one level deeper; SyncToken runs after it, before
    // this command reads where the block stopped.
    node->Select = std::make_unique<TABSSQLSelect>(Processor(), Lexer());
    node->Select->SetNesting(Nesting() + 1);
    node->Select->Parse();
    SyncToken();
    return node;
  }
  if (Token().TokenType == tktLeftParenthesis) {
    TNestingScope nesting(*this);
    NextToken();
    std::unique_ptr<TABSQueryExprNode> node = ParseQueryExpression();
    // At the end of the text the error is the unexpected end; otherwise a ")" is expected.
    if (Token().TokenType != tktRightParenthesis) {
      if (AtEnd()) RaiseUnexpectedEnd(30161);
      RaiseTokenExpected(")", 30194);
    }
    NextToken();
    // Marks the node, so EndsParenthesised can see it and an ORDER BY may follow it.
    node->Parenthesised = true;
    return node;
  }
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  RaiseTokenExpected("SELECT", 30194);
}

// For UNION ALL CORRESPONDING BY (a, b): All and Corresponding are set and the columns are {a, b}.
// Each pass reads one column name, then needs a comma or ")".
void TABSSQLUnion::ParseSetOptions(TABSQueryExprNode& node) {
  if (IsWord(rwALL)) {
    node.All = true;
    NextToken();
  }
  if (!IsWord(rwCORRESPONDING)) return;
  node.Corresponding = true;
  NextToken();
  if (!IsWord(rwBY)) return;
  NextToken();
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  if (Token().TokenType != tktLeftParenthesis) RaiseTokenExpected("(", 30193);
  do {
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (!IsColumnNameToken(Token())) RaiseUnexpectedToken(30172);
    node.CorrespondingColumns.push_back(Token().Text);
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
  } while (Token().TokenType == tktComma);
  if (Token().TokenType != tktRightParenthesis) RaiseUnexpectedToken(30173);
  NextToken();
}

// Walks down the right children only, since the last block of a left-grouped chain is on the
// right, and stops at the first parenthesised node or block. A UNION (B UNION C) gives true at the
// root's right child; A UNION B gives false at B.
bool TABSSQLUnion::EndsParenthesised(const TABSQueryExprNode& node) {
  const TABSQueryExprNode* current = &node;
  while (!current->Parenthesised && current->Kind != qekSelect) current = current->Right.get();
  return current->Parenthesised;
}

void TABSSQLUnion::CheckInto(const TABSQueryExprNode& node, bool combined) {
  std::vector<const TABSQueryExprNode*> pending{&node};
  while (!pending.empty()) {
    const TABSQueryExprNode* current = pending.back();
    pending.pop_back();
    // Only a single block with no set operators passes its INTO on to the statement.
    if (current->Select && current->Select->Into().Given) {
      if (combined)
        throw EABSException(20272,
                            "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select "
                            "... union select ...) instead");
      FInto = current->Select->Into();
    }
    if (current->Left) pending.push_back(current->Left.get());
    if (current->Right) pending.push_back(current->Right.get());
  }
}

// ---------------------------------------------------------------------------------------
// Building

bool TABSSQLUnion::CanBeLive() const {
  const TABSSQLSelect* select = SingleSelect();
  // Only an expression of one block can be live; set-operation results cannot.
  return select != nullptr && select->CanBeLive() && TABSSQLCursorCommand::CanBeLive();
}

void TABSSQLUnion::BuildAlgebraTree(bool requestLive) {
  FRoot = BuildNode(*FExpression, requestLive);
}

std::unique_ptr<TABSAO> TABSSQLUnion::BuildNode(TABSQueryExprNode& node, bool requestLive) {
  std::unique_ptr<TABSAO> root;
  if (node.Kind == qekSelect) {
    node.Select->BuildAlgebraTree(requestLive);
    root = node.Select->ReleaseRoot();
  } else {
    // Operands are always built non-live; only a lone block receives requestLive.
    std::unique_ptr<TABSAO> left = BuildNode(*node.Left, false);
    std::unique_ptr<TABSAO> right = BuildNode(*node.Right, false);
    const uint8_t type = node.Kind == qekUnion ? autUnion : node.Kind == qekIntersect ? autIntersect : autExcept;
    root = std::make_unique<TABSAOUnion>(Database(), std::move(left), std::move(right), type, node.All,
                                         node.Corresponding, node.CorrespondingColumns);
    TABSSelectListItem all;
    all.AllFields = true;
    // The set-operation node projects all fields of its combined operands.
    root->SetProjection({all}, false);
  }
  // Applies whichever node carried an ORDER BY, the root or a parenthesised subexpression; the
  // list is empty on other nodes.
  ApplyOrderBy(*root, node.OrderBy);
  return root;
}
