// The expression grammar. Precedence, lowest first: OR (a left-leaning chain of
// two-operand nodes), AND (one node over all its operands), NOT, the truth test
// (IS [NOT] TRUE / FALSE / UNKNOWN), a parenthesised condition, the predicates. A
// predicate's left value is parsed once and the token after it decides which predicate it
// is, which is what trying the predicates in turn from the same token amounts to.
//
// Value expressions: a numeric expression (an n-ary sum of terms, each a left-leaning
// chain of "*" and "/" over factors), else a string expression (an n-ary concatenation),
// else TRUE / FALSE / NULL. Long sums and concatenations are loops, not recursion.
#include "engine/sql/expr/ABSExprParser.h"

#include <charconv>
#include <cstdlib>

#include "engine/sql/expr/ABSExprNodeArithmetic.h"
#include "engine/sql/expr/ABSExprNodeBoolean.h"
#include "engine/sql/expr/ABSExprNodeComparison.h"
#include "engine/sql/expr/ABSExprNodeConst.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/sql/functions/ABSFunctionParser.h"
#include "engine/types/ABSExcept.h"

namespace {

// Rules whose failures are remembered per position.
constexpr int32_t kRuleCondition = 0;
// A failure key is position * 4 + rule, so it stays unique for each position and each of up to
// four rules.
constexpr int32_t kRuleValue = 1;

// A plain token made only of operator characters is an operator, never a name.
bool IsOperatorText(std::string_view text) {
  // An empty token counts as operator text, so it is never taken as a name.
  if (text.empty()) return true;
  for (char c : text)
    if (std::string_view("<>=+-*/|!").find(c) == std::string_view::npos) return false;
  return true;
}

bool IsNameToken(const TToken& token) {
  switch (token.TokenType) {
    // A plain token is a name unless it is made only of operator characters: "a1" is a name, "<="
    // is not.
    case tktString: return !IsOperatorText(token.Text);
    case tktBracketedString: return true;
    // A backticked reserved word stands for no particular word and may name a field.
    case tktReservedWord: return token.ReservedWord == rwNone;
    default: return false;
  }
}

uint8_t ComparisonOperator(const TToken& token) {
  if (token.TokenType != tktString) return doNone;
  const std::string& text = token.Text;
  if (text == "=") return doEQ;
  if (text == "<>") return doNE;
  if (text == ">") return doGT;
  if (text == "<") return doLT;
  if (text == ">=") return doGE;
  if (text == "<=") return doLE;
  return doNone;
}

TABSVariant LogicalValue(bool value) {
  TABSVariant result(bftLogical);
  result.SetAsLogical(value);
  return result;
}

}  // namespace

TABSExprParser::TABSExprParser(TABSLexer& lexer, const TABSExprParseOptions& options)
    : FLexer(lexer), FOptions(options) {
  // Loads the current token from the lexer's position, so parsing begins where the lexer stands.
  Restore(FLexer.GetTokenPosition());
}

void TABSExprParser::Next() {
  // The place is saved first, because a failed read leaves an empty token with no useful position.
  const int32_t line = FToken.LineNum;
  const int32_t column = FToken.ColumnNum;
  if (!FLexer.GetNextToken(FToken)) {
    // Past the end the token keeps the last real token's place for the messages.
    FToken = TToken();
    FToken.LineNum = line;
    FToken.ColumnNum = column;
  }
}

TToken TABSExprParser::LookAhead() const {
  TToken token;
  // Past the end an empty token is returned.
  if (!FLexer.LookAheadToken(token)) token = TToken();
  return token;
}

void TABSExprParser::Restore(int32_t position) {
  // When the position holds no token (past the end), the lexer still moves there, and the current
  // token becomes an empty one placed at the current command's last token so that end-of-command
  // messages point there.
  if (FLexer.SetTokenPosition(position, FToken)) return;
  FLexer.SetTokenPosition(position);
  FToken = TToken();
  const int32_t command = FLexer.CurrentCommandIndex();
  if (command >= 0 && command < FLexer.CommandCount() && !FLexer.Command(command).Tokens.empty()) {
    const TToken& last = FLexer.Command(command).Tokens.back();
    FToken.LineNum = last.LineNum;
    FToken.ColumnNum = last.ColumnNum;
  }
}

bool TABSExprParser::SkipWord(uint16_t word) {
  if (!IsWord(word)) return false;
  Next();
  return true;
}

bool TABSExprParser::SkipSymbol(std::string_view text) {
  if (!IsSymbol(text)) return false;
  Next();
  return true;
}

bool TABSExprParser::SkipKind(TABSTokenType kind) {
  if (!IsKind(kind)) return false;
  Next();
  return true;
}

// ---- errors ----

void TABSExprParser::RaiseUnexpectedEnd(int32_t code) const {
  throw EABSException(code, "Unexpected end of SQL command found at line %d, column %d",
                      {FToken.LineNum, FToken.ColumnNum});
}

void TABSExprParser::RaiseUnexpectedToken(int32_t code) const {
  // At the end the message reports an unexpected end instead of quoting an empty token.
  if (AtEnd()) RaiseUnexpectedEnd(code);
  throw EABSException(code, "Unexpected token '%s' found at line %d, column %d",
                      {FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TABSExprParser::RaiseTokenExpected(int32_t code, std::string_view expected) const {
  throw EABSException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                      {expected, FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TABSExprParser::RaiseBooleanExpected(int32_t code) const {
  throw EABSException(code, "Boolean expression expected, but '%s' found at line %d, column %d",
                      {FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TABSExprParser::RaiseTooComplex() const {
  throw EABSException(kABSExprTooComplexCode,
                      "Expression is too complex (nesting deeper than %d levels) at line %d, column %d",
                      {kABSMaxParseNesting, FToken.LineNum, FToken.ColumnNum});
}

void TABSExprParser::ExpectSymbol(std::string_view text, int32_t code) {
  if (!SkipSymbol(text)) RaiseTokenExpected(code, text);
}

void TABSExprParser::ExpectKind(TABSTokenType kind, std::string_view expected, int32_t code) {
  if (!SkipKind(kind)) RaiseTokenExpected(code, expected);
}

TABSExprParser::TNestingGuard::TNestingGuard(TABSExprParser& parser) : FParser(parser) {
  // The count is restored before raising, since a guard whose constructor throws is never
  // destroyed.
  if (++FParser.FNesting > kABSMaxParseNesting) {
    --FParser.FNesting;
    FParser.RaiseTooComplex();
  }
}

std::unique_ptr<TABSExprNode> TABSExprParser::CheckHeight(std::unique_ptr<TABSExprNode> node) const {
  // Height is checked separately from call nesting. Loops such as OR chains and long AND lists
  // build tall trees without recursing, so the nesting guard alone would not bound them.
  if (node && node->Height() > kABSMaxExprHeight)
    throw EABSException(kABSExprTooHighCode,
                        "Expression is too complex (nesting deeper than %d levels) at line %d, column %d",
                        {kABSMaxExprHeight, FToken.LineNum, FToken.ColumnNum});
  return node;
}

void TABSExprParser::ApplyFlags(TABSExprNode& node) const { node.SetCaseInsensitive(FOptions.CaseInsensitive); }

bool TABSExprParser::FailedBefore(int32_t rule) const {
  // Failures are remembered by position and rule. Trying the same rule again from the same token
  // after backtracking therefore returns null at once instead of parsing the text a second time.
  return FFailures.count(static_cast<int64_t>(Position()) * 4 + rule) != 0;
}

void TABSExprParser::RememberFailure(int32_t rule, int32_t position) {
  FFailures.insert(static_cast<int64_t>(position) * 4 + rule);
}

// ---- conditions ----

std::unique_ptr<TABSExprNode> TABSExprParser::ParseCondition() {
  TNestingGuard guard(*this);
  const int32_t start = Position();
  // A condition already known to fail at this position is not tried again.
  if (FailedBefore(kRuleCondition)) return nullptr;
  auto node = ParseOr();
  if (!node) {
    // The position is put back so the caller can try another rule from the same token.
    Restore(start);
    RememberFailure(kRuleCondition, start);
  }
  return node;
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseOr() {
  auto left = ParseAnd();
  if (!left) return nullptr;
  while (SkipWord(rwOR)) {
    auto right = ParseAnd();
    // Once OR has been read a condition is required. A missing one is an error, not a backtrack.
    if (!right) RaiseBooleanExpected(30070);
    auto node = MakeNode<TABSExprNodeBoolean>(doOR);
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    // Each OR wraps what has been built so far: "a OR b OR c" becomes OR(OR(a, b), c).
    left = CheckHeight(std::move(node));
  }
  return left;
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseAnd() {
  auto first = ParseNot();
  // A single operand is returned as it is. Otherwise one node gathers every operand: "a AND b AND
  // c" becomes AND(a, b, c).
  if (!first || !IsWord(rwAND)) return first;
  auto node = MakeNode<TABSExprNodeBoolean>(doAND);
  node->AddChild(std::move(first));
  while (SkipWord(rwAND)) {
    auto next = ParseNot();
    if (!next) RaiseBooleanExpected(30069);
    node->AddChild(std::move(next));
  }
  return CheckHeight(std::move(node));
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseNot() {
  if (!IsWord(rwNOT)) return ParseTruthTest();
  // NOT recurses, so each NOT costs a nesting level: "NOT NOT a" becomes NOT(NOT(a)).
  TNestingGuard guard(*this);
  const int32_t start = Position();
  Next();
  auto operand = ParseNot();
  // If nothing parses after NOT, the NOT is put back and null is returned, leaving the text to the
  // caller.
  if (!operand) {
    Restore(start);
    return nullptr;
  }
  auto node = MakeNode<TABSExprNodeBoolean>(doNOT);
  node->AddChild(std::move(operand));
  return CheckHeight(std::move(node));
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseTruthTest() {
  auto condition = ParseParenthesisedCondition();
  if (!condition || !IsWord(rwIS)) return condition;
  // "value IS [NOT] NULL" is a predicate and was taken there; what reaches this point
  // after a whole condition must be a truth value.
  Next();
  const bool negated = SkipWord(rwNOT);
  // TRUE keeps the condition, FALSE negates it, and UNKNOWN tests it for NULL; NOT swaps each
  // case. "c IS NOT FALSE" returns c itself, and "c IS NOT TRUE" becomes NOT(c).
  uint8_t wrap = doNone;
  if (SkipWord(rwTRUE))
    wrap = negated ? doNOT : doNone;
  else if (SkipWord(rwFALSE))
    wrap = negated ? doNone : doNOT;
  else if (SkipWord(rwUNKNOWN))
    wrap = negated ? doISNOTNULL : doISNULL;
  else
    RaiseTokenExpected(30067, "TRUE, FALSE or UNKNOWN");
  // No wrapper is needed, so the condition is returned unchanged.
  if (wrap == doNone) return condition;
  auto node = MakeNode<TABSExprNodeBoolean>(wrap);
  node->AddChild(std::move(condition));
  return CheckHeight(std::move(node));
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseParenthesisedCondition() {
  // A parenthesis is first read as holding a whole condition.
  if (IsKind(tktLeftParenthesis)) {
    const int32_t start = Position();
    Next();
    auto condition = ParseCondition();
    // If that fails, or no ")" follows, as in "(a + 1) > 2", the position goes back and the
    // parenthesis is parsed as part of a value by the predicate rule.
    if (condition && SkipKind(tktRightParenthesis)) return condition;
    Restore(start);
  }
  return ParsePredicate();
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParsePredicate() {
  // A bare TRUE or FALSE is a condition by itself: a logical constant.
  if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
    const bool value = IsWord(rwTRUE);
    Next();
    return MakeNode<TABSExprNodeConst>(LogicalValue(value));
  }
  // A parameter is a condition by itself only when its value is logical; any other parameter is
  // parsed as a value.
  if (IsKind(tktParameter) && FToken.ParamValue && FToken.ParamValue->DataType() == bftLogical) {
    auto node = MakeNode<TABSExprNodeConst>(*FToken.ParamValue, true);
    Next();
    return node;
  }
  if (IsWord(rwEXISTS)) {
    Next();
    auto subquery = ABSParseSubquery(*this);
    // EXISTS must be followed by a subquery; otherwise "(" is reported as expected.
    if (!subquery) RaiseTokenExpected(30071, "(");
    auto node = MakeNode<TABSExprNodeBoolean>(doEXISTS);
    node->AddChild(std::move(subquery));
    return node;
  }
  const int32_t start = Position();
  auto left = ParseValueExpression();
  // No value means no predicate here. ParseValueExpression has already restored its own start.
  if (!left) return nullptr;
  auto predicate = ParsePredicateTail(std::move(left));
  // A value with no predicate after it is not a condition, so the value is dropped and the
  // position restored.
  if (!predicate) Restore(start);
  return predicate;
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParsePredicateTail(std::unique_ptr<TABSExprNode> left) {
  // Once the word after the value has named a predicate, nothing else can follow the
  // value, so a missing operand is an error at once.
  auto requireValue = [this]() {
    auto value = ParseValueExpression();
    // The error code tells the end of the command (30063) apart from a wrong token (30064).
    if (!value) RaiseUnexpectedToken(AtEnd() ? 30063 : 30064);
    return value;
  };
  if (const uint8_t op = ComparisonOperator(FToken); op != doNone) {
    Next();
    uint8_t quantifier = qtNone;
    if (IsWord(rwALL))
      quantifier = qtAll;
    else if (IsWord(rwANY) || IsWord(rwSOME))
      quantifier = qtAny;
    if (quantifier != qtNone) {
      Next();
      auto subquery = ABSParseSubquery(*this);
      if (!subquery) RaiseTokenExpected(30071, "(");
      return MakeNode<TABSExprNodeComparison>(op, std::move(left), std::move(subquery), FOptions.StrictNulls,
                                              quantifier);
    }
    return BuildComparison(op, std::move(left), requireValue());
  }
  bool negated = false;
  if (IsWord(rwNOT)) {
    // NOT after a value belongs to this predicate only when LIKE, BETWEEN or IN follows. Otherwise
    // null is returned with the NOT still unread.
    const TToken next = LookAhead();
    if (!TABSLexer::IsReservedWord(next, rwLIKE) && !TABSLexer::IsReservedWord(next, rwBETWEEN) &&
        !TABSLexer::IsReservedWord(next, rwIN))
      return nullptr;
    negated = true;
    Next();
  }
  if (SkipWord(rwLIKE)) {
    auto node = MakeNode<TABSExprNodeBoolean>(negated ? doNOTLIKE : doLIKE);
    node->AddChild(std::move(left));
    node->AddChild(requireValue());
    return CheckHeight(std::move(node));
  }
  // Only IS [NOT] NULL is taken here. For any other word after IS, the IS is put back and no
  // predicate is found.
  if (!negated && IsWord(rwIS)) {
    const int32_t start = Position();
    Next();
    const bool notNull = SkipWord(rwNOT);
    if (!SkipWord(rwNULL)) {
      Restore(start);
      return nullptr;
    }
    auto node = MakeNode<TABSExprNodeBoolean>(notNull ? doISNOTNULL : doISNULL);
    node->AddChild(std::move(left));
    return CheckHeight(std::move(node));
  }
  if (SkipWord(rwBETWEEN)) {
    auto node = MakeNode<TABSExprNodeBoolean>(negated ? doNOTBETWEEN : doBETWEEN);
    node->AddChild(std::move(left));
    node->AddChild(requireValue());
    // BETWEEN's AND is consumed here, so ParseAnd never sees it: "a BETWEEN 1 AND 2 AND b" becomes
    // AND(BETWEEN(a, 1, 2), b).
    if (!SkipWord(rwAND)) RaiseTokenExpected(30067, "AND");
    node->AddChild(requireValue());
    return CheckHeight(std::move(node));
  }
  if (SkipWord(rwIN)) return ParseInTail(std::move(left), negated);
  return nullptr;
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseInTail(std::unique_ptr<TABSExprNode> left, bool negated) {
  // IN needs "(", whether for a subquery or for a list.
  if (!IsKind(tktLeftParenthesis)) RaiseTokenExpected(30071, "(");
  // A subquery is tried first; failing that, the "(" is skipped and a value list follows.
  if (auto subquery = ABSParseSubquery(*this)) {
    auto node = MakeNode<TABSExprNodeBoolean>(negated ? doNOTIN : doIN, true);
    node->AddChild(std::move(left));
    node->AddChild(std::move(subquery));
    return CheckHeight(std::move(node));
  }
  Next();
  auto node = MakeNode<TABSExprNodeBoolean>(negated ? doNOTIN : doIN);
  node->AddChild(std::move(left));
  // The list holds at least one value, and every comma requires another.
  do {
    auto item = ParseValueExpression();
    if (!item) RaiseUnexpectedToken(AtEnd() ? 30063 : 30064);
    node->AddChild(std::move(item));
  } while (SkipKind(tktComma));
  ExpectKind(tktRightParenthesis, ")", 30071);
  return CheckHeight(std::move(node));
}

std::unique_ptr<TABSExprNode> TABSExprParser::BuildComparison(uint8_t op, std::unique_ptr<TABSExprNode> left,
                                                              std::unique_ptr<TABSExprNode> right) {
  auto* leftField = dynamic_cast<TABSExprNodeField*>(left.get());
  auto* rightField = dynamic_cast<TABSExprNodeField*>(right.get());
  // The constant is looked for on the side opposite a field, with a field on the left preferred.
  // With no field on either side, the left operand is checked.
  auto* constant = dynamic_cast<TABSExprNodeConst*>(leftField != nullptr ? right.get() : left.get());
  const bool fieldAndConstant = (leftField != nullptr || rightField != nullptr) && constant != nullptr;
  // A field compared by "=" or "<>" with a text constant that is NULL becomes IS NULL or IS NOT
  // NULL of the field, and the constant is dropped.
  if (fieldAndConstant && (op == doEQ || op == doNE) && constant->Value().IsNull() && constant->Value().IsString()) {
    auto node = MakeNode<TABSExprNodeBoolean>(op == doEQ ? doISNULL : doISNOTNULL);
    node->AddChild(leftField != nullptr ? std::move(left) : std::move(right));
    return CheckHeight(std::move(node));
  }
  // Non-strict NULLs are used only for a field against a constant that is NULL or a text. Every
  // other comparison, field against field included, uses strict NULLs.
  const bool strictNulls = !(fieldAndConstant && (constant->Value().IsNull() || constant->Value().IsString()));
  bool partial = false;
  // With PartialKey, a trailing "*" on a non-NULL text constant turns the comparison into a prefix
  // compare on the rest: "name = 'Sm*'" compares with "Sm". A "*" anywhere else stays an ordinary
  // character.
  if (fieldAndConstant && FOptions.PartialKey && constant->Value().IsString() && !constant->Value().IsNull()) {
    if (constant->Value().IsWideString()) {
      std::u16string text = constant->Value().AsWideString();
      if (!text.empty() && text.back() == u'*') {
        text.pop_back();
        // The shortened value keeps the constant's original type.
        TABSVariant value(constant->Value().DataType());
        value.SetAsWideString(text);
        constant->SetValue(value);
        partial = true;
      }
    } else {
      std::string text = constant->Value().AsString();
      if (!text.empty() && text.back() == '*') {
        text.pop_back();
        TABSVariant value(constant->Value().DataType());
        value.SetAsString(text);
        constant->SetValue(value);
        partial = true;
      }
    }
  }
  if (partial && constant->Value().IsNull() && (op == doEQ || op == doNE)) {
    // A lone "*" is the empty prefix, which every text begins with; as an empty text it
    // would be NULL and match only NULL fields.
    auto node = MakeNode<TABSExprNodeBoolean>(op == doEQ ? doISNOTNULL : doISNULL);
    node->AddChild(leftField != nullptr ? std::move(left) : std::move(right));
    return CheckHeight(std::move(node));
  }
  auto node = MakeNode<TABSExprNodeComparison>(op, std::move(left), std::move(right), strictNulls);
  node->SetPartialCompare(partial);
  return CheckHeight(std::move(node));
}

// ---- values ----

std::unique_ptr<TABSExprNode> TABSExprParser::ParseValueExpression() {
  TNestingGuard guard(*this);
  const int32_t start = Position();
  if (FailedBefore(kRuleValue)) return nullptr;
  // The numeric rule goes first. When it gives up, its factors wait in the stash for the string
  // rule; the words TRUE, FALSE and NULL are tried last.
  if (auto node = ParseNumericExpression()) return node;
  if (auto node = ParseStringExpression()) return node;
  if (IsWord(rwTRUE) || IsWord(rwFALSE) || IsWord(rwNULL)) return ParseConstant();
  Restore(start);
  // The failure is remembered so that the same value is not parsed again from this position.
  RememberFailure(kRuleValue, start);
  return nullptr;
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseNumericExpression() {
  // The factors are collected first and the tree is built only once the whole sum has
  // parsed: when the text turns out to be no numeric expression ("a || b", "a + 'x'"),
  // the factors go to the stash, from which the string rule takes them again at the same
  // positions instead of parsing them a second time (which would double the work at every
  // nesting level).
  struct TFactor {
    int32_t Start;
    int32_t End;
    std::unique_ptr<TABSExprNode> Node;
    uint8_t Op;  // doADD / doNEG before the first factor of a term, doMUL / doDIV inside one
  };
  const int32_t start = Position();
  std::vector<TFactor> factors;
  auto giveUp = [&]() -> std::unique_ptr<TABSExprNode> {
    for (TFactor& factor : factors) Stash(factor.Start, std::move(factor.Node), factor.End);
    Restore(start);
    return nullptr;
  };
  uint8_t op = doADD;
  while (true) {
    const int32_t factorStart = Position();
    auto factor = ParseFactor();
    if (!factor) {
      // With no factor parsed there is nothing to stash or restore.
      if (factors.empty()) return nullptr;
      // A later factor failed, as in "a + 'x'", so everything parsed so far goes to the stash.
      return giveUp();
    }
    // Each factor records its start and end positions, which become its stash key and resume point
    // if the sum is abandoned.
    factors.push_back({factorStart, Position(), std::move(factor), op});
    if (IsSymbol("*") || IsSymbol("/")) {
      op = IsSymbol("*") ? doMUL : doDIV;
    } else if (IsSymbol("+") || IsSymbol("-")) {
      // A "-" between factors is kept as doNEG for the term that follows: "a - b * c" becomes
      // ADD(a, NEG(MUL(b, c))).
      op = IsSymbol("+") ? doADD : doNEG;
    } else {
      break;
    }
    // The operator is consumed only after it has been recognised. A trailing operator with no
    // factor after it makes the whole attempt give up.
    Next();
  }
  // A "||" after the sum means the text is a concatenation, so the factors are stashed for the
  // string rule.
  if (IsSymbol("||")) return giveUp();
  // Terms are left-leaning chains of "*" and "/"; a term after "-" is negated; several
  // terms make one sum.
  std::vector<std::unique_ptr<TABSExprNode>> terms;
  std::unique_ptr<TABSExprNode> term;
  uint8_t termSign = doADD;
  auto closeTerm = [&]() {
    if (termSign == doNEG) {
      auto negation = MakeNode<TABSExprNodeArithmetic>(doNEG);
      negation->AddChild(std::move(term));
      term = CheckHeight(std::move(negation));
    }
    terms.push_back(std::move(term));
  };
  for (TFactor& factor : factors) {
    if (factor.Op == doMUL || factor.Op == doDIV) {
      auto node = MakeNode<TABSExprNodeArithmetic>(factor.Op);
      node->AddChild(std::move(term));
      node->AddChild(std::move(factor.Node));
      term = CheckHeight(std::move(node));
      continue;
    }
    if (term) closeTerm();
    term = std::move(factor.Node);
    termSign = factor.Op;
  }
  closeTerm();
  // A single term is returned as it is; several become one n-ary ADD: "a + b + c" becomes ADD(a,
  // b, c).
  if (terms.size() == 1) return std::move(terms.front());
  auto sum = MakeNode<TABSExprNodeArithmetic>(doADD);
  sum->SetChildren(std::move(terms));
  return CheckHeight(std::move(sum));
}

void TABSExprParser::Stash(int32_t start, std::unique_ptr<TABSExprNode> node, int32_t end) {
  // A later stash at the same start replaces the earlier one.
  FStash[start] = TStashed{std::move(node), end};
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseFactor() {
  TNestingGuard guard(*this);
  // A factor stashed at this position is used once and then removed, and the parser jumps to its
  // recorded end.
  if (auto stashed = FStash.find(Position()); stashed != FStash.end()) {
    std::unique_ptr<TABSExprNode> node = std::move(stashed->second.Node);
    const int32_t end = stashed->second.End;
    FStash.erase(stashed);
    Restore(end);
    return node;
  }
  // Unary signs nest: "--a" becomes NEG(NEG(a)).
  if (IsSymbol("-") || IsSymbol("+")) {
    const int32_t start = Position();
    const bool negative = IsSymbol("-");
    Next();
    auto operand = ParseFactor();
    if (!operand) {
      Restore(start);
      return nullptr;
    }
    // A unary "+" returns its operand unchanged.
    if (!negative) return operand;
    auto node = MakeNode<TABSExprNodeArithmetic>(doNEG);
    node->AddChild(std::move(operand));
    return CheckHeight(std::move(node));
  }
  if (IsKind(tktInt) || IsKind(tktFloat)) return ParseConstant();
  if (IsKind(tktParameter)) {
    // A text parameter is no factor, so that the string rule gets the whole text.
    if (FToken.ParamValue && (FToken.ParamValue->IsString() || FToken.ParamValue->DataType() == bftMemo ||
                              FToken.ParamValue->DataType() == bftWideMemo))
      return nullptr;
    return ParseConstant();
  }
  // A field reference is tried before a function. ParseFieldReference refuses a name followed by
  // "(", leaving that case to the function parser.
  if (auto field = ParseFieldReference()) return field;
  if (auto function = ABSParseFunctionFactor(*this)) return CheckHeight(std::move(function));
  if (IsKind(tktLeftParenthesis)) return ParseParenthesisedValue();
  return nullptr;
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseParenthesisedValue() {
  const int32_t start = Position();
  Next();
  auto value = ParseValueExpression();
  if (!value) {
    Restore(start);
    return nullptr;
  }
  // Inside a parenthesised value, ")" is required after the value; a missing one is an error, not
  // a backtrack.
  ExpectKind(tktRightParenthesis, ")", 30071);
  return value;
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseStringExpression() {
  auto first = ParseStringPart();
  if (!first) return nullptr;
  // "+" also joins strings here, once the numeric rule has given up on the text.
  if (!IsSymbol("||") && !IsSymbol("+")) return first;
  std::vector<std::unique_ptr<TABSExprNode>> parts;
  parts.push_back(std::move(first));
  while (IsSymbol("||") || IsSymbol("+")) {
    const int32_t operatorPosition = Position();
    Next();
    auto part = ParseStringPart();
    // An operator with no part after it is put back, and the concatenation ends just before it.
    if (!part) {
      Restore(operatorPosition);
      break;
    }
    parts.push_back(std::move(part));
  }
  if (parts.size() == 1) return std::move(parts.front());
  return CheckHeight(ABSCreateConcatenation(*this, std::move(parts)));
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseStringPart() {
  // Quoted texts, parameters and NULL go straight to constants. Anything else is parsed as a
  // factor, which may come from the stash.
  if (IsKind(tktQuotedString) || IsKind(tktParameter) || IsWord(rwNULL)) return ParseConstant();
  return ParseFactor();
}

// ---- leaves ----

std::unique_ptr<TABSExprNode> TABSExprParser::ParseConstant() {
  TABSVariant value;
  bool isParameter = false;
  switch (FToken.TokenType) {
    case tktInt: {
      int64_t number = 0;
      const char* begin = FToken.Text.data();
      const char* end = begin + FToken.Text.size();
      const auto [rest, error] = std::from_chars(begin, end, number);
      // An integer token that parses whole and lies strictly between -2147483647 and 2147483647
      // becomes a 32-bit integer; any other becomes a large integer, so 2147483647 itself is
      // stored as large.
      if (error == std::errc() && rest == end) {
        if (number < 2147483647 && number > -2147483647)
          value.SetAsInteger(static_cast<int32_t>(number));
        else
          value.SetAsLargeInt(number);
        break;
      }
      // Too large for 64 bits: the number is kept as a floating-point value.
      [[fallthrough]];
    }
    case tktFloat: {
      double number = 0;
      const char* begin = FToken.Text.data();
      const char* end = begin + FToken.Text.size();
      const auto [rest, error] = std::from_chars(begin, end, number);
      // A token that does not parse whole as a floating-point number is an unexpected token.
      if (error != std::errc() || rest != end) RaiseUnexpectedToken(30064);
      value.SetAsDouble(number);
      break;
    }
    case tktQuotedString:
      value.Clear(bftString);
      value.SetAsString(FToken.Text);
      break;
    case tktParameter:
      isParameter = true;
      if (FToken.ParamValue) {
        value.Assign(*FToken.ParamValue, true);
        // A parameter with no type, or with no value at all, becomes a NULL integer, as does the
        // word NULL below.
        if (value.DataType() == bftUnknown) value.Clear(bftInteger);
      } else {
        value.Clear(bftInteger);
      }
      break;
    case tktReservedWord:
      if (IsWord(rwNULL)) {
        value.Clear(bftInteger);
      } else if (IsWord(rwTRUE) || IsWord(rwFALSE)) {
        value = LogicalValue(IsWord(rwTRUE));
      } else {
        // Other reserved words are not constants; nothing is consumed.
        return nullptr;
      }
      break;
    default:
      return nullptr;
  }
  Next();
  return MakeNode<TABSExprNodeConst>(std::move(value), isParameter);
}

std::unique_ptr<TABSExprNode> TABSExprParser::ParseFieldReference() {
  if (!IsNameToken(FToken)) return nullptr;
  // A name followed directly by "(" is a function call.
  if (LookAhead().TokenType == tktLeftParenthesis) return nullptr;
  std::string first = FToken.Text;
  Next();
  // "name.name" is table.field. A dot not followed by a name is put back, and the first name
  // stands alone as an unqualified field.
  if (IsKind(tktDot)) {
    const int32_t dot = Position();
    Next();
    if (IsNameToken(FToken)) {
      std::string second = FToken.Text;
      Next();
      return MakeNode<TABSExprNodeField>(std::move(first), std::move(second));
    }
    Restore(dot);
  }
  return MakeNode<TABSExprNodeField>(std::string(), std::move(first));
}
