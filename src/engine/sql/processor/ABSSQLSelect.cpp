// The SELECT block: parsing clause by clause, and building the block's operator tree.
#include "engine/sql/processor/ABSSQLSelect.h"

#include <algorithm>
#include <charconv>

#include "engine/sql/algebra/ABSAOJoin.h"
#include "engine/sql/algebra/ABSAOTable.h"
#include "engine/sql/algebra/ABSAOTableExpr.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/sql/expr/ABSExprNodeBoolean.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/sql/expr/ABSExprParser.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/sql/processor/ABSSQLUnion.h"
#include "engine/types/ABSExcept.h"

namespace {

// A pseudonym or alias written without AS: an unquoted or bracketed name.
bool IsBareAlias(const TToken& token) {
  // Bracketed names are always accepted; a plain string only when IsWordText accepts its text, so
  // in `price total` the word total becomes the item's alias without AS.
  return token.TokenType == tktBracketedString ||
         (token.TokenType == tktString && TABSSQLCursorCommand::IsWordText(token.Text));
}

}  // namespace

TABSTableReference::TABSTableReference() = default;
TABSTableReference::~TABSTableReference() = default;

// FRunner shares the processor and lexer; it collects the subqueries of this block's expressions
// as they are attached, prepares them while building and runs them.
TABSSQLSelect::TABSSQLSelect(TABSSQLProcessor& processor, TABSLexer& lexer)
    : TABSSQLCursorCommand(processor, lexer), FRunner(processor, lexer) {}

TABSSQLSelect::~TABSSQLSelect() = default;

void TABSSQLSelect::SetNesting(int32_t nesting) {
  TABSSQLCursorCommand::SetNesting(nesting);
  // Subqueries sit one level below their block, e.g. a block at nesting 2 gives its subqueries
  // nesting 3.
  FRunner.SetNesting(nesting + 1);
}

void TABSSQLSelect::SetOuterScope(const TABSSQLOuterScope* scope, bool* correlated) {
  // Derived tables see the same enclosing queries (not this block's FROM); they get them
  // when the tree is built.
  FOuterScope = scope;
  FCorrelated = correlated;
}

// ---------------------------------------------------------------------------------------
// Parsing

TToken TABSSQLSelect::PeekToken(int32_t offset) const {
  const TSQLCommand& command = Lexer().Command(Lexer().CurrentCommandIndex());
  const int32_t index = Lexer().GetTokenPosition() + offset;
  // Outside the statement a default token is returned, so checks on its TokenType or Text simply
  // fail; offset 1 is the token after the current one.
  if (index < 0 || index >= command.TokenCount()) return TToken();
  return command.Tokens[static_cast<size_t>(index)];
}

void TABSSQLSelect::AttachExpression(TABSExpression& expression) {
  // The processor binds LASTAUTOINC first; the runner is then attached only when there is a tree
  // to search for subqueries.
  Processor().BindExpression(expression);
  if (expression.Root() != nullptr) FRunner.Attach(*expression.Root());
}

void TABSSQLSelect::Parse() {
  // A missing SELECT at the end of the statement and a wrong token there get different error
  // codes.
  if (!IsWord(rwSELECT)) {
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    RaiseExpected("SQL token", 30156);
  }
  NextToken();
  // ALL is accepted and ignored; only DISTINCT changes the result, through FDistinct.
  if (IsWord(rwALL)) {
    NextToken();
  } else if (IsWord(rwDISTINCT)) {
    FDistinct = true;
    NextToken();
  }
  if (IsWord(rwTOP)) ParseTop();
  ParseSelectList();
  if (IsWord(rwINTO)) ParseInto();
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  // The clauses must come in this order, and FROM is required even after INTO.
  if (!IsWord(rwFROM)) RaiseTokenExpected("FROM", 30184);
  NextToken();
  ParseFrom();
  if (IsWord(rwWHERE)) {
    NextToken();
    // true lets WHERE name select-list pseudonyms; ParseCondition swaps them for copies of the
    // items unless the list is `*`.
    FWhere = ParseCondition(true);
  }
  if (IsWord(rwGROUP)) ParseGroupBy();
  if (IsWord(rwHAVING)) {
    NextToken();
    FHaving = ParseCondition(true);
  }
  // Tokens after ORDER BY are not read here; they stay for the caller, e.g. a surrounding union or
  // parenthesis.
  if (IsWord(rwORDER)) ParseOrderBy(FOrderBy);
}

void TABSSQLSelect::ParseTop() {
  // Accepts an integer literal or a non-null integer parameter; a literal that from_chars cannot
  // read to its end, as on overflow, becomes -1, and any negative value raises the given code.
  auto readCount = [this](int32_t code) -> int64_t {
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    int64_t value = -1;
    if (Token().TokenType == tktInt) {
      const std::string& text = Token().Text;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size()) value = -1;
    } else if (Token().TokenType == tktParameter && Token().ParamValue && !Token().ParamValue->IsNull() &&
               IsIntegerBaseType(Token().ParamValue->DataType())) {
      value = Token().ParamValue->AsLargeInt();
    }
    if (value < 0) RaiseExpected("Integer", code);
    NextToken();
    return value;
  };
  NextToken();
  // TOP 10, 5 gives FTopCount 10 and FTopFirstRow 5; without the second number FTopFirstRow keeps
  // its initial value.
  FTopCount = readCount(30158);
  if (Token().TokenType == tktComma) {
    NextToken();
    FTopFirstRow = readCount(30159);
  }
}

void TABSSQLSelect::ParseSelectList() {
  // DELETE hands its statement over as "SELECT * FROM ...", the "*" a token of no kind.
  if (Token().Text == "*" && (Token().TokenType == tktString || Token().TokenType == tktNone)) {
    FAllFields = true;
    TABSSelectListEntry entry;
    entry.Item.AllFields = true;
    entry.IsColumn = true;
    FSelectList.push_back(std::move(entry));
    NextToken();
    return;
  }
  ParseSelectItem(false);
  while (Token().TokenType == tktComma) {
    NextToken();
    ParseSelectItem(true);
  }
}

void TABSSQLSelect::ParseSelectItem(bool afterComma) {
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  TABSSelectListEntry entry;
  // The token range of each item is recorded so that ParseItemCopy can parse the same item again
  // when a pseudonym names it.
  entry.StartPosition = Lexer().GetTokenPosition();
  const TToken dot = PeekToken(1);
  const TToken star = PeekToken(2);
  // `t.*` is recognised from three tokens: a table name, a dot and a `*` string; all three are
  // consumed.
  if (IsTableNameToken(Token()) && dot.TokenType == tktDot && star.TokenType == tktString && star.Text == "*") {
    entry.IsColumn = true;
    entry.Item.AllFields = true;
    entry.Item.TableName = Token().Text;
    NextToken();
    NextToken();
    NextToken();
    entry.EndPosition = Lexer().GetTokenPosition();
    FSelectList.push_back(std::move(entry));
    return;
  }
  TABSExprParser parser(Lexer(), {&Processor(), false, false, true});
  std::unique_ptr<TABSExprNode> root = parser.ParseValueExpression();
  SyncToken();
  if (!root) {
    // The error depends on where the list broke: `SELECT FROM t` reports a missing field list,
    // `SELECT a, FROM t` a missing field name, and other tokens a missing expression.
    if (Token().TokenType == tktReservedWord) {
      if (afterComma) RaiseExpected("Field name", 30163);
      RaiseExpected("Field list", 30164);
    }
    RaiseExpected("Expression", 30160);
  }
  entry.EndPosition = Lexer().GetTokenPosition();
  // A plain field reference is marked as a column with its table and field names; its expression
  // is still kept, which later lets an outer column be demoted to a computed item.
  if (auto* field = dynamic_cast<TABSExprNodeField*>(root.get())) {
    entry.IsColumn = true;
    entry.Item.TableName = field->TableName();
    entry.Item.FieldName = field->FieldName();
  }
  entry.Expression = std::make_unique<TABSExpression>(&Processor());
  entry.Expression->SetRoot(std::move(root));
  AttachExpression(*entry.Expression);
  entry.Item.Pseudonym = ParsePseudonym();
  FSelectList.push_back(std::move(entry));
}

std::string TABSSQLSelect::ParsePseudonym() {
  std::string name;
  // After AS a column-name token is required; without AS only a bare alias is taken, and anything
  // else leaves the name empty without consuming a token.
  if (IsWord(rwAS)) {
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (!IsColumnNameToken(Token())) RaiseExpected("Field pseudonym", 30162);
  } else if (!IsBareAlias(Token())) {
    return name;
  }
  name = Token().Text;
  NextToken();
  return name;
}

std::string TABSSQLSelect::ParseAlias() {
  std::string alias;
  // Works like ParsePseudonym but reports its own error code; table references use it.
  if (IsWord(rwAS)) {
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (!IsColumnNameToken(Token())) RaiseExpected("Field pseudonym", 30177);
  } else if (!IsBareAlias(Token())) {
    return alias;
  }
  alias = Token().Text;
  NextToken();
  return alias;
}

void TABSSQLSelect::ParseFrom() {
  // Comma-separated references stay separate entries in FFrom; BuildFrom joins them later using
  // WHERE equalities.
  FFrom.push_back(ParseTableReference());
  while (Token().TokenType == tktComma) {
    NextToken();
    FFrom.push_back(ParseTableReference());
  }
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseTableReference() {
  // Joins fold to the left: `a JOIN b LEFT JOIN c` gives join(join(a, b), c).
  std::unique_ptr<TABSTableReference> left = ParseTablePrimary();
  while (true) {
    // The default is inner, so a bare JOIN is an inner join.
    uint8_t joinType = jtInner;
    bool natural = false;
    if (IsWord(rwCROSS)) {
      joinType = jtCross;
      NextToken();
    } else {
      bool sideGiven = false;
      if (IsWord(rwNATURAL)) {
        natural = true;
        sideGiven = true;
        NextToken();
      }
      if (IsWord(rwINNER) || IsWord(rwLEFT) || IsWord(rwRIGHT) || IsWord(rwFULL)) {
        joinType = IsWord(rwINNER) ? jtInner : IsWord(rwLEFT) ? jtLeft : IsWord(rwRIGHT) ? jtRight : jtFull;
        sideGiven = true;
        NextToken();
      }
      if (IsWord(rwOUTER)) {
        // OUTER alone keeps the rows of the left side.
        if (joinType == jtInner) joinType = jtLeft;
        sideGiven = true;
        NextToken();
      }
      // Without NATURAL, a side word, OUTER or JOIN the chain ends, and the reference parsed so
      // far is returned.
      if (!sideGiven && !IsWord(rwJOIN)) break;
    }
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (!IsWord(rwJOIN)) RaiseTokenExpected("JOIN", 30175);
    NextToken();
    auto join = std::make_unique<TABSTableReference>();
    join->Kind = trkJoin;
    join->JoinType = joinType;
    join->Natural = natural;
    join->Left = std::move(left);
    join->Right = ParseTablePrimary();
    // CROSS and NATURAL joins read no specification; for the others ON or USING is optional, since
    // ParseJoinSpecification returns when neither follows.
    if (joinType != jtCross && !natural) ParseJoinSpecification(*join);
    left = std::move(join);
  }
  return left;
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseTablePrimary() {
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  // Each reference becomes an operator of one chain; a long chain is as deep as nesting.
  CheckNesting(++FReferenceCount);
  if (Token().TokenType != tktLeftParenthesis) return ParseNamedTable();

  // A derived table is parsed by its own union one level deeper; the closing parenthesis is
  // required, the alias optional.
  if (ParenthesisOpensQuery()) {
    NextToken();
    auto derived = std::make_unique<TABSSQLUnion>(Processor(), Lexer(), true);
    derived->SetNesting(Nesting() + 1);
    derived->Parse();
    SyncToken();
    if (Token().TokenType != tktRightParenthesis) {
      if (AtEnd()) RaiseUnexpectedEnd(30161);
      RaiseUnexpectedToken(30168);
    }
    NextToken();
    auto reference = std::make_unique<TABSTableReference>();
    reference->Kind = trkDerived;
    reference->Derived = std::move(derived);
    reference->Alias = ParseAlias();
    return reference;
  }
  NextToken();
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  // After a "(" that opens no query, only a table name or a further parenthesis may follow.
  if (!IsTableNameToken(Token()) && Token().TokenType != tktLeftParenthesis) RaiseExpected("Field name", 30179);
  TNestingScope nesting(*this);
  std::unique_ptr<TABSTableReference> reference = ParseTableReference();
  if (Token().TokenType != tktRightParenthesis) {
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    RaiseUnexpectedToken(30169);
  }
  NextToken();
  const std::string alias = ParseAlias();
  // An alias after the closing parenthesis replaces the inner reference's alias; without one the
  // inner alias stays.
  if (!alias.empty()) reference->Alias = alias;
  return reference;
}

std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseNamedTable() {
  auto reference = std::make_unique<TABSTableReference>();
  reference->Kind = trkTable;
  if (IsWord(rwMEMORY)) {
    reference->InMemory = true;
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
  }
  if (!IsTableNameToken(Token())) RaiseExpected("Table name", reference->InMemory ? 30181 : 30180);
  std::string first = Token().Text;
  NextToken();
  // `sales.orders` gives DatabaseName sales and TableName orders; a single name leaves
  // DatabaseName empty.
  if (Token().TokenType == tktDot) {
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (!IsTableNameToken(Token())) RaiseExpected("Table name", 30182);
    reference->DatabaseName = std::move(first);
    reference->TableName = Token().Text;
    NextToken();
  } else {
    reference->TableName = std::move(first);
  }
  reference->Alias = ParseAlias();
  // PASSWORD comes after the alias and takes a quoted string only.
  if (IsWord(rwPASSWORD)) {
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (Token().TokenType != tktQuotedString)
      throw EABSException(30178,
                          "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
                          "column %d",
                          {Token().Text, Token().LineNum, Token().ColumnNum});
    reference->Password = Token().Text;
    NextToken();
  }
  return reference;
}

bool TABSSQLSelect::ParenthesisOpensQuery() const {
  // "(" opens a query expression or a reference; "((" leaves it to what follows the
  // inner parenthesised part: a set operator or ORDER BY continues a query expression,
  // an alias or a join a reference, and a ")" hands the question one level in.
  const TSQLCommand& command = Lexer().Command(Lexer().CurrentCommandIndex());
  const int32_t count = command.TokenCount();
  auto at = [&](int32_t index) -> const TToken* {
    return index >= 0 && index < count ? &command.Tokens[static_cast<size_t>(index)] : nullptr;
  };
  // E.g. `((SELECT 1) UNION (SELECT 2))`: the inner "(" at open+1 is matched, UNION follows it, so
  // the outer "(" opens a query; for `((t) x)` the alias x gives false.
  int32_t open = Lexer().GetTokenPosition();
  while (true) {
    const TToken* inner = at(open + 1);
    if (inner == nullptr) return false;
    if (TABSLexer::IsReservedWord(*inner, rwSELECT)) return true;
    if (inner->TokenType != tktLeftParenthesis) return false;
    int32_t close = open + 1;
    // The scan starts on the inner "(", so depth first rises to 1; with no matching ")" close
    // reaches count and at() gives null, hence false.
    for (int32_t depth = 0; close < count; ++close) {
      const TABSTokenType type = command.Tokens[static_cast<size_t>(close)].TokenType;
      if (type == tktLeftParenthesis) ++depth;
      if (type == tktRightParenthesis && --depth == 0) break;
    }
    const TToken* after = at(close + 1);
    if (after == nullptr) return false;
    if (TABSLexer::IsReservedWord(*after, rwUNION) || TABSLexer::IsReservedWord(*after, rwEXCEPT) ||
        TABSLexer::IsReservedWord(*after, rwMINUS) || TABSLexer::IsReservedWord(*after, rwINTERSECT) ||
        TABSLexer::IsReservedWord(*after, rwORDER))
      return true;
    if (after->TokenType != tktRightParenthesis) return false;
    // A ")" right after the inner part, as in `(((SELECT 1)))`, moves the question one parenthesis
    // inward.
    open = open + 1;
  }
}

void TABSSQLSelect::ParseJoinSpecification(TABSTableReference& join) {
  if (IsWord(rwON)) {
    NextToken();
    // false: ON conditions do not replace select-list pseudonyms.
    join.OnCondition = ParseCondition(false);
    return;
  }
  if (!IsWord(rwUSING)) return;
  NextToken();
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  if (Token().TokenType != tktLeftParenthesis) RaiseTokenExpected("(", 30167);
  // USING needs parentheses and at least one column; each name is consumed before the comma check.
  do {
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    if (!IsColumnNameToken(Token())) RaiseUnexpectedToken(30170);
    join.UsingColumns.push_back(Token().Text);
    NextToken();
    if (AtEnd()) RaiseUnexpectedEnd(30161);
  } while (Token().TokenType == tktComma);
  if (Token().TokenType != tktRightParenthesis) RaiseUnexpectedToken(30171);
  NextToken();
}

std::unique_ptr<TABSExpression> TABSSQLSelect::ParseCondition(bool withPseudonyms) {
  auto expression = std::make_unique<TABSExpression>(&Processor());
  expression->ParseCondition(&Processor(), Lexer());
  SyncToken();
  // Pseudonyms are replaced before attaching, so subqueries inside the copied items are attached
  // as well.
  if (withPseudonyms && !FAllFields) ReplacePseudonyms(*expression);
  AttachExpression(*expression);
  return expression;
}

void TABSSQLSelect::ParseGroupBy() {
  NextToken();
  if (AtEnd()) RaiseUnexpectedEnd(30161);
  if (!IsWord(rwBY)) RaiseTokenExpected("BY", 30185);
  NextToken();
  while (true) {
    if (AtEnd()) RaiseUnexpectedEnd(30161);
    const TToken first = Token();
    TABSExprParser parser(Lexer(), {&Processor(), false, false, true});
    std::unique_ptr<TABSExprNode> root = parser.ParseValueExpression();
    SyncToken();
    // GROUP BY takes field references only: `GROUP BY a + 1` parses but is refused, quoting the
    // first token a.
    if (!root) RaiseUnexpectedToken(10410);
    auto* field = dynamic_cast<TABSExprNodeField*>(root.get());
    if (field == nullptr)
      throw EABSException(10409, "Field name expected, but expression '%s...' found at line %d, column %d",
                          {first.Text, first.LineNum, first.ColumnNum});
    FGroupBy.push_back({field->TableName(), field->FieldName()});
    if (Token().TokenType != tktComma) break;
    NextToken();
  }
}

const TABSSelectListEntry* TABSSQLSelect::FindPseudonym(std::string_view name) const {
  // Only entries with a pseudonym and an expression can match, so `*` and `t.*` never do; the
  // first match wins.
  for (const TABSSelectListEntry& entry : FSelectList)
    if (!entry.Item.Pseudonym.empty() && entry.Expression && SameName(entry.Item.Pseudonym, name)) return &entry;
  return nullptr;
}

std::unique_ptr<TABSExprNode> TABSSQLSelect::ParseItemCopy(const TABSSelectListEntry& entry) {
  // The copy is a fresh tree, parsed again from the item's tokens; the lexer position is restored
  // whether or not that parse throws.
  const int32_t saved = Lexer().GetTokenPosition();
  Lexer().SetTokenPosition(entry.StartPosition);
  std::unique_ptr<TABSExprNode> copy;
  try {
    TABSExprParser parser(Lexer(), {&Processor(), false, false, true});
    copy = parser.ParseValueExpression();
  } catch (...) {
    Lexer().SetTokenPosition(saved);
    throw;
  }
  Lexer().SetTokenPosition(saved);
  if (!copy) throw EABSException(20139, "Nil pointer occured");
  return copy;
}

void TABSSQLSelect::ReplacePseudonyms(TABSExpression& expression) {
  if (expression.Root() == nullptr) return;
  auto pseudonymOf = [this](TABSExprNode& node) -> const TABSSelectListEntry* {
    auto* field = dynamic_cast<TABSExprNodeField*>(&node);
    // Qualified names are left alone: in `x.d`, d is not taken as a pseudonym.
    if (field == nullptr || !field->TableName().empty()) return nullptr;
    return FindPseudonym(field->FieldName());
  };
  // E.g. `SELECT a*2 AS d ... WHERE d > 5` turns WHERE into `a*2 > 5`; a root that is itself a
  // pseudonym is replaced whole.
  if (const TABSSelectListEntry* entry = pseudonymOf(*expression.Root())) {
    expression.SetRoot(ParseItemCopy(*entry));
    return;
  }
  // A work list instead of recursion: the tree may be as high as the parser allows.
  std::vector<TABSExprNode*> pending{expression.Root()};
  while (!pending.empty()) {
    TABSExprNode* node = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < node->ChildCount(); ++i) {
      if (const TABSSelectListEntry* entry = pseudonymOf(node->Child(i)))
        node->ReplaceChild(i, ParseItemCopy(*entry));
      else
        pending.push_back(&node->Child(i));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Building

struct TABSSQLSelect::TBuildState {
  // The WHERE conjuncts not placed yet (null once taken).
  std::vector<std::unique_ptr<TABSExpression>> Conjuncts;
};

// Live only when the top is a bare base table and no condition had to be tested above it.
bool TABSSQLSelect::CanBeLive() const { return FLiveRoot && !FConditionsLeftAbove; }

void TABSSQLSelect::RunUncorrelatedSubqueries() { FRunner.ExecuteUncorrelated(); }

// Only subqueries that read no outer row are run ahead of execution.
void TABSSQLSelect::PrepareExecution() { RunUncorrelatedSubqueries(); }

std::unique_ptr<TABSAO> TABSSQLSelect::BuildReference(TABSTableReference& reference) {
  TABSDatabase& database = Database();
  switch (reference.Kind) {
    case trkDerived: {
      // A derived table sees the same enclosing queries as this block and is never built live.
      reference.Derived->SetOuterScope(FOuterScope, FCorrelated);
      reference.Derived->BuildAlgebraTree(false);
      std::unique_ptr<TABSAO> root = reference.Derived->ReleaseRoot();
      if (!root) throw EABSException(20138, "Nil pointer occured");
      root->SetAlias(reference.Alias);
      // The derived query's projection stays its own; the block's projection goes to a
      // fresh operator whose columns carry the alias.
      auto wrapper = std::make_unique<TABSAOTableExpr>(database, std::move(root));
      wrapper->SetAlias(reference.Alias);
      return wrapper;
    }
    case trkJoin: {
      // The left side is built before the right side.
      std::unique_ptr<TABSAO> left = BuildReference(*reference.Left);
      std::unique_ptr<TABSAO> right = BuildReference(*reference.Right);
      auto join =
          std::make_unique<TABSAOJoin>(database, std::move(left), std::move(right), reference.JoinType, reference.Natural);
      if (reference.OnCondition) join->SetOnCondition(std::move(reference.OnCondition));
      if (!reference.UsingColumns.empty()) join->SetUsingColumns(reference.UsingColumns);
      if (!reference.Alias.empty()) join->SetAlias(reference.Alias);
      return join;
    }
    default: {
      TABSAOTableSource source;
      source.TableName = reference.TableName;
      source.Alias = reference.Alias;
      source.DatabaseFileName = reference.DatabaseName;
      source.Password = reference.Password;
      // A query on the in-memory database finds its tables there.
      source.InMemory = reference.InMemory || (Processor().InMemory && reference.DatabaseName.empty());
      return std::make_unique<TABSAOTable>(database, source);
    }
  }
}

std::unique_ptr<TABSAO> TABSSQLSelect::BuildFrom(TBuildState& state) {
  // The parser always puts at least one reference in FFrom, so an empty list means nothing was
  // parsed.
  if (FFrom.empty()) throw EABSException(20138, "Nil pointer occured");
  std::unique_ptr<TABSAO> left = BuildReference(*FFrom.front());
  for (size_t i = 1; i < FFrom.size(); ++i) {
    std::unique_ptr<TABSAO> right = BuildReference(*FFrom[i]);
    // Equalities of WHERE between the two sides become the join columns.
    std::vector<TABSJoinField> leftFields;
    std::vector<TABSJoinField> rightFields;
    for (std::unique_ptr<TABSExpression>& conjunct : state.Conjuncts) {
      if (!conjunct || !conjunct->IsJoinEquality(left.get(), right.get())) continue;
      // The casts rely on IsJoinEquality having found two field children; a reference dynamic_cast
      // throws std::bad_cast otherwise.
      auto& first = dynamic_cast<TABSExprNodeField&>(conjunct->Root()->Child(0));
      auto& second = dynamic_cast<TABSExprNodeField&>(conjunct->Root()->Child(1));
      leftFields.push_back({first.TableName(), first.FieldName()});
      rightFields.push_back({second.TableName(), second.FieldName()});
      conjunct.reset();
    }
    auto join = std::make_unique<TABSAOJoin>(Database(), std::move(left), std::move(right),
                                             leftFields.empty() ? ajtCross : ajtInner);
    if (!leftFields.empty()) join->AddJoinFields(leftFields, rightFields);
    left = std::move(join);
  }
  // Taken conjuncts were left as nulls so the loop above could keep iterating; they are removed
  // only here.
  std::erase_if(state.Conjuncts, [](const std::unique_ptr<TABSExpression>& conjunct) { return !conjunct; });
  return left;
}

void TABSSQLSelect::SplitWhere(TBuildState& state) {
  if (!FWhere || FWhere->Root() == nullptr) return;
  std::unique_ptr<TABSExprNode> root = FWhere->ReleaseRoot();
  FWhere.reset();
  std::vector<std::unique_ptr<TABSExprNode>> parts;
  // Only a top-level AND splits: `a AND (b OR c)` gives two conjuncts, `a OR b` a single one.
  if (root->Operator() == doAND && dynamic_cast<TABSExprNodeBoolean*>(root.get()) != nullptr)
    parts = root->ReleaseChildren();
  else
    parts.push_back(std::move(root));
  for (std::unique_ptr<TABSExprNode>& part : parts) {
    auto conjunct = std::make_unique<TABSExpression>(&Processor());
    conjunct->SetRoot(std::move(part));
    state.Conjuncts.push_back(std::move(conjunct));
  }
}

bool TABSSQLSelect::PrepareExpression(TABSExpression* expression, TABSAO& source) {
  if (expression == nullptr || expression->Root() == nullptr) return false;
  // A base table would bind the condition to its cursor by field names, which would take
  // an outer column for a namesake of the inner table; such conditions stay above it.
  const bool outer = ABSBindOuterReferences(*expression->Root(), source, FOuterScope, FCorrelated);
  const bool correlatedSubquery = FRunner.Prepare(*expression->Root());
  return outer || correlatedSubquery;
}

void TABSSQLSelect::BuildAlgebraTree(bool requestLive) {
  TABSDatabase& database = Database();
  FConditionsLeftAbove = false;
  TBuildState state;
  SplitWhere(state);

  // 1. FROM, comma-separated references joined on the WHERE equalities between them.
  std::unique_ptr<TABSAO> top = BuildFrom(state);
  TABSAO& source = *top;
  // The runner receives this member's address, so subqueries resolve outer columns against this
  // block's FROM.
  FScope = TABSSQLOuterScope{&source, FOuterScope, FCorrelated};
  FRunner.SetScope(&FScope);

  // 2. Grouping: GROUP BY, or an aggregate in the select list.
  bool grouping = !FGroupBy.empty();
  // An aggregate in the list also groups: `SELECT COUNT(*) FROM t` makes one group with no GROUP
  // BY.
  for (const TABSSelectListEntry& entry : FSelectList)
    if (!entry.IsColumn && entry.Expression && entry.Expression->IsAggregated()) grouping = true;

  // Columns of enclosing queries and subqueries: a conjunct whose subquery reads the
  // current row of this block's FROM must be tested where that row is current. Items and
  // HAVING of a grouping read the group's row instead, so they wait for the grouping.
  auto prepareItem = [this](TABSSelectListEntry& entry, TABSAO& over) {
    // A column of an enclosing query is a value of the current outer row, computed.
    int32_t firstMatch = -1;
    auto* field = entry.Expression ? dynamic_cast<TABSExprNodeField*>(entry.Expression->Root()) : nullptr;
    // With enclosing queries present, a column that matches nothing in this block's FROM is
    // demoted to a computed item so that it reads the outer row.
    if (entry.IsColumn && field != nullptr && FOuterScope != nullptr && field->CountMatches(over, firstMatch) == 0)
      entry.IsColumn = false;
    if (!entry.IsColumn) PrepareExpression(entry.Expression.get(), over);
  };
  // Without grouping the items and HAVING are prepared against FROM now; with grouping they wait
  // for step 5.
  if (!grouping) {
    for (TABSSelectListEntry& entry : FSelectList) prepareItem(entry, source);
    PrepareExpression(FHaving.get(), source);
  }
  std::vector<std::unique_ptr<TABSExpression>> rowConjuncts;
  for (std::unique_ptr<TABSExpression>& conjunct : state.Conjuncts)
    if (PrepareExpression(conjunct.get(), source)) rowConjuncts.push_back(std::move(conjunct));
  std::erase_if(state.Conjuncts, [](const std::unique_ptr<TABSExpression>& conjunct) { return !conjunct; });

  // 3. Computed items over a bare base table get an operator of their own; with grouping
  // only those GROUP BY names, which the grouping then reads as columns.
  auto isComputed = [](const TABSSelectListEntry& entry) {
    return !entry.IsColumn && entry.Expression && !entry.Expression->IsAggregated();
  };
  auto groupedByPseudonym = [this](const TABSSelectListEntry& entry) {
    if (entry.Item.Pseudonym.empty()) return false;
    return std::any_of(FGroupBy.begin(), FGroupBy.end(), [&](const TABSGroupByColumn& column) {
      return column.TableName.empty() && SameName(column.FieldName, entry.Item.Pseudonym);
    });
  };
  TABSAO* sourceExpr = nullptr;
  if (grouping) {
    for (TABSSelectListEntry& entry : FSelectList) {
      // E.g. `SELECT a+b AS s, COUNT(*) FROM t GROUP BY s`: s becomes a computed column below the
      // grouping, which then groups on it as on a plain column.
      if (!isComputed(entry) || !groupedByPseudonym(entry)) continue;
      if (sourceExpr == nullptr) {
        top = std::make_unique<TABSAOTableExpr>(database, std::move(top));
        sourceExpr = top.get();
      }
      // Computed per input row, below the grouping.
      prepareItem(entry, source);
      entry.Item.FieldName = top->AddComputedColumn(entry.Item.Pseudonym, std::move(entry.Expression));
      entry.Item.TableName.clear();
      entry.IsColumn = true;
    }
  } else if (top->IsBaseTable() && std::any_of(FSelectList.begin(), FSelectList.end(), isComputed)) {
    top = std::make_unique<TABSAOTableExpr>(database, std::move(top));
    sourceExpr = top.get();
  }

  // 4. WHERE: each conjunct to the lowest operator that can test it.
  std::vector<std::unique_ptr<TABSExpression>> leftOver;
  for (std::unique_ptr<TABSExpression>& conjunct : state.Conjuncts)
    if (!top->OfferCondition(conjunct)) leftOver.push_back(std::move(conjunct));
  if (!rowConjuncts.empty()) {
    if (sourceExpr == nullptr) {
      top = std::make_unique<TABSAOTableExpr>(database, std::move(top));
      sourceExpr = top.get();
    }
    for (std::unique_ptr<TABSExpression>& conjunct : rowConjuncts) sourceExpr->AddCondition(std::move(conjunct));
    // Conditions on the operator above FROM keep the result from being live, through CanBeLive.
    FConditionsLeftAbove = true;
  }

  // 5. Grouping on a fresh operator when the top already projects (a derived table).
  if (grouping) {
    if (!top->Projection().empty()) top = std::make_unique<TABSAOTableExpr>(database, std::move(top));
    top = std::make_unique<TABSAOGroupBy>(database, std::move(top), FGroupBy);
    FGroupScope = TABSSQLOuterScope{top.get(), FOuterScope, FCorrelated};
    FRunner.SetScope(&FGroupScope);
    for (TABSSelectListEntry& entry : FSelectList) prepareItem(entry, *top);
    PrepareExpression(FHaving.get(), *top);
  }

  // 6. The projection; computed items become columns of the top.
  std::vector<TABSSelectListItem> items;
  for (TABSSelectListEntry& entry : FSelectList) {
    if (!entry.IsColumn && entry.Expression) {
      // The pseudonym names the column unless a column of that name exists already; the
      // pseudonym is then only the output name.
      const std::string& pseudonym = entry.Item.Pseudonym;
      // A pseudonym that already names a column, as in `SELECT price*2 AS price`, is not used as
      // the column name; an empty name is passed and the pseudonym only names the output.
      const bool nameFree = !pseudonym.empty() && top->ResolveField(pseudonym, {}, true).empty();
      entry.Item.FieldName = top->AddComputedColumn(nameFree ? pseudonym : std::string(), std::move(entry.Expression));
      entry.Item.TableName.clear();
      entry.IsColumn = true;
    }
    items.push_back(entry.Item);
  }
  top->SetProjection(items, FDistinct);

  // 7. HAVING goes to the grouping.
  if (FHaving) {
    auto* groupBy = dynamic_cast<TABSAOGroupBy*>(top.get());
    // HAVING without grouping, e.g. `SELECT a FROM t HAVING a > 1`, is an error.
    if (groupBy == nullptr) throw EABSException(20244, "Having condition is not applicable");
    groupBy->SetHaving(std::move(FHaving));
  }

  // 8. ORDER BY.
  ApplyOrderBy(*top, FOrderBy);

  // 9. What WHERE left is offered once more; a part nobody can test is an error.
  for (std::unique_ptr<TABSExpression>& conjunct : leftOver) {
    // Each left-over conjunct gets a second offer now that projection and ordering are in place.
    if (!top->OfferCondition(conjunct)) throw EABSException(30144, "Search condition is not applicable");
    FConditionsLeftAbove = true;
  }

  // 10. TOP.
  if (FTopCount >= 0)
    top = std::make_unique<TABSAOSQLTopRowCount>(database, std::move(top), FTopCount,
                                                 FTopFirstRow > 0 ? FTopFirstRow : 1);

  // 11. A stand-alone copy of a bare base table unless the caller wants it live; the
  // table's distinct reading has already removed the duplicates.
  if (!requestLive && top->IsBaseTable()) {
    top = std::make_unique<TABSAOTableExpr>(database, std::move(top));
    TABSSelectListItem all;
    all.AllFields = true;
    top->SetProjection({all}, false);
  }
  // Only a build that added no operator above the table, which requires requestLive, leaves a live
  // root.
  FLiveRoot = top->IsBaseTable();
  FRoot = std::move(top);
}
