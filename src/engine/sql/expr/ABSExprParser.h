// The expression parser: recursive descent with backtracking over the tokens of one
// statement of the lexer, from conditions (OR, AND, NOT, truth tests, predicates) down to
// value expressions, factors, constants and field references. TABSExpression creates one
// for each parse; the function library (sql/functions) uses the same object to parse the
// arguments of its calls, through the public token and grammar operations below.
//
// Conventions every rule keeps: a rule starts at the current token and, on success,
// leaves the current token on the first token after what it parsed. A rule that does not
// match answers null and leaves the position where it was (it restores what it saved);
// a rule that has recognised its construct and then meets something wrong raises the
// parse error with the offending token's text, line and column. Past the last token the
// current token is tktNone, and its line and column are those of the last real token.
//
// Bounds: every recursive rule passes a nesting guard (kABSMaxParseNesting levels; deeper
// texts fail with 30065), and every node built is checked against kABSMaxExprHeight
// (30068), so no text can exhaust the stack. Failures are remembered per token position
// for value expressions and conditions, and factors parsed by an alternative that was
// then abandoned are kept for the next alternative at the same position, so backtracking
// never parses the same text twice at one level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/sql/expr/ABSExprNode.h"
#include "engine/sql/lexer/ABSLexer.h"

class TABSSQLProcessor;

// Levels of recursion a parse may reach.
inline constexpr int32_t kABSMaxParseNesting = 256;
// The codes of "Expression is too complex (nesting deeper than %d levels) at line %d,
// column %d": recursion deeper than kABSMaxParseNesting, and a tree higher than
// kABSMaxExprHeight.
inline constexpr int32_t kABSExprTooComplexCode = 30065;
inline constexpr int32_t kABSExprTooHighCode = 30068;

// What a parse takes from the expression it builds for.
struct TABSExprParseOptions {
  // The query the expression belongs to (SQL use; subqueries compile through it), or null.
  TABSSQLProcessor* Query = nullptr;
  // Copied into every node.
  bool CaseInsensitive = false;
  // Filters: a string constant ending in "*" compared with a field makes a prefix
  // comparison.
  bool PartialKey = false;
  // Given to quantified comparisons (plain comparisons take theirs from their operands).
  bool StrictNulls = true;
};

class TABSExprParser {
 public:
  TABSExprParser(TABSLexer& lexer, const TABSExprParseOptions& options);
  TABSExprParser(const TABSExprParser&) = delete;
  TABSExprParser& operator=(const TABSExprParser&) = delete;

  TABSLexer& Lexer() const { return FLexer; }
  const TABSExprParseOptions& Options() const { return FOptions; }
  TABSSQLProcessor* Query() const { return FOptions.Query; }

  // ---- tokens ----
  // The current token; tktNone past the end.
  const TToken& Token() const { return FToken; }
  bool AtEnd() const { return FToken.TokenType == tktNone; }
  // Moves to the next token (tktNone past the end).
  void Next();
  // The token after the current one (tktNone when none), without moving.
  TToken LookAhead() const;
  // Save and restore the position for backtracking.
  int32_t Position() const { return FLexer.GetTokenPosition(); }
  void Restore(int32_t position);
  // The current token is the reserved word `word` (any reserved word for rwNone).
  bool IsWord(uint16_t word) const { return TABSLexer::IsReservedWord(FToken, word); }
  // The current token is the plain token `text` (an operator such as "=", "||", "*").
  bool IsSymbol(std::string_view text) const { return FToken.TokenType == tktString && FToken.Text == text; }
  bool IsKind(TABSTokenType kind) const { return FToken.TokenType == kind; }
  // The same tests, moving past the token when it matches.
  bool SkipWord(uint16_t word);
  bool SkipSymbol(std::string_view text);
  bool SkipKind(TABSTokenType kind);

  // ---- grammar (null when nothing matches at the current token) ----
  // A search condition: the OR level, with everything below it.
  std::unique_ptr<TABSExprNode> ParseCondition();
  // A value expression: numeric, string, date-time, TRUE / FALSE, NULL, function values.
  std::unique_ptr<TABSExprNode> ParseValueExpression();
  // A numeric expression (sum of terms); refused when "||" follows, so that the string
  // rule can take the text.
  std::unique_ptr<TABSExprNode> ParseNumericExpression();
  // Parts joined by "||" or "+" (one part alone is that part).
  std::unique_ptr<TABSExprNode> ParseStringExpression();
  // A factor: numeric constant, field, function or aggregate, subquery, parenthesised
  // value expression, optionally signed.
  std::unique_ptr<TABSExprNode> ParseFactor();
  // A constant of any kind at the current token (number, quoted string, parameter, NULL,
  // TRUE / FALSE).
  std::unique_ptr<TABSExprNode> ParseConstant();
  // A field reference: name, [name], `name`, or table.field.
  std::unique_ptr<TABSExprNode> ParseFieldReference();

  // ---- building nodes ----
  // Copies the expression's flags into a node built outside the parser's own rules.
  void ApplyFlags(TABSExprNode& node) const;
  // Makes a node with the flags applied.
  template <class TNode, class... TArgs>
  std::unique_ptr<TNode> MakeNode(TArgs&&... args) const {
    auto node = std::make_unique<TNode>(std::forward<TArgs>(args)...);
    ApplyFlags(*node);
    return node;
  }
  // 30068 when the node is higher than kABSMaxExprHeight; answers the node.
  std::unique_ptr<TABSExprNode> CheckHeight(std::unique_ptr<TABSExprNode> node) const;

  // ---- errors at the current token ----
  // "Unexpected end of SQL command found at line %d, column %d".
  [[noreturn]] void RaiseUnexpectedEnd(int32_t code) const;
  // "Unexpected token '%s' found at line %d, column %d" (the end when there is no token:
  // RaiseUnexpectedEnd with the same code).
  [[noreturn]] void RaiseUnexpectedToken(int32_t code) const;
  // "Token '%s' expected, but '%s' found at line %d, column %d".
  [[noreturn]] void RaiseTokenExpected(int32_t code, std::string_view expected) const;
  // "Boolean expression expected, but '%s' found at line %d, column %d".
  [[noreturn]] void RaiseBooleanExpected(int32_t code) const;
  // Skips the plain token / token kind, or raises RaiseTokenExpected with `expected`
  // (at the end of the statement the found text is empty).
  void ExpectSymbol(std::string_view text, int32_t code);
  void ExpectKind(TABSTokenType kind, std::string_view expected, int32_t code);

  // Counts one level of recursion for its lifetime; 30065 beyond kABSMaxParseNesting.
  class TNestingGuard {
   public:
    explicit TNestingGuard(TABSExprParser& parser);
    ~TNestingGuard() { --FParser.FNesting; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

   private:
    TABSExprParser& FParser;
  };

 private:
  [[noreturn]] void RaiseTooComplex() const;
  std::unique_ptr<TABSExprNode> ParseOr();
  std::unique_ptr<TABSExprNode> ParseAnd();
  std::unique_ptr<TABSExprNode> ParseNot();
  std::unique_ptr<TABSExprNode> ParseTruthTest();
  std::unique_ptr<TABSExprNode> ParseParenthesisedCondition();
  std::unique_ptr<TABSExprNode> ParsePredicate();
  std::unique_ptr<TABSExprNode> ParsePredicateTail(std::unique_ptr<TABSExprNode> left);
  std::unique_ptr<TABSExprNode> ParseInTail(std::unique_ptr<TABSExprNode> left, bool negated);
  std::unique_ptr<TABSExprNode> ParseStringPart();
  std::unique_ptr<TABSExprNode> ParseParenthesisedValue();
  std::unique_ptr<TABSExprNode> BuildComparison(uint8_t op, std::unique_ptr<TABSExprNode> left,
                                                std::unique_ptr<TABSExprNode> right);
  // Keeps a factor parsed at `start` (ending before `end`) for the next ParseFactor there.
  void Stash(int32_t start, std::unique_ptr<TABSExprNode> node, int32_t end);
  // The remembered failures: key = position * 4 + rule.
  bool FailedBefore(int32_t rule) const;
  void RememberFailure(int32_t rule, int32_t position);

  TABSLexer& FLexer;
  TABSExprParseOptions FOptions;
  TToken FToken;
  int32_t FNesting = 0;
  std::unordered_set<int64_t> FFailures;
  struct TStashed {
    std::unique_ptr<TABSExprNode> Node;
    int32_t End = 0;
  };
  std::unordered_map<int32_t, TStashed> FStash;
};
