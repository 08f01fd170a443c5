// The syntax of the function library: every call, CASE, COALESCE, CAST, the aggregates,
// the date constants, the system values and the subqueries, parsed at the current token
// of the expression parser into the nodes of this folder. A construct is recognised by
// its first word (or by "(" followed by SELECT for a subquery); from then on anything
// missing is a parse error naming the token found and its line and column.
#include "engine/sql/functions/ABSFunctionParser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/expr/ABSExprNodeArithmetic.h"
#include "engine/sql/expr/ABSExprNodeConst.h"
#include "engine/sql/expr/ABSExprParser.h"
#include "engine/sql/functions/ABSExprNodeAggregated.h"
#include "engine/sql/functions/ABSExprNodeBlob.h"
#include "engine/sql/functions/ABSExprNodeCase.h"
#include "engine/sql/functions/ABSExprNodeCast.h"
#include "engine/sql/functions/ABSExprNodeDateFunction.h"
#include "engine/sql/functions/ABSExprNodeStringFunction.h"
#include "engine/sql/functions/ABSExprNodeSubquery.h"
#include "engine/sql/functions/ABSExprNodeSystem.h"
#include "engine/types/ABSExcept.h"

namespace {

using TNode = std::unique_ptr<TABSExprNode>;

// The error codes of the raise sites, by construct.
namespace code {
// UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH
constexpr int32_t kOneArgOpen = 30086, kOneArgArgument = 30085, kOneArgClose = 30089;
// POS, POSITION
constexpr int32_t kPosOpen = 30090, kPosSub = 30094, kPosSeparator = 30091, kPosText = 30099, kPosClose = 30093;
// SUBSTRING
constexpr int32_t kSubstringOpen = 30095, kSubstringText = 30101, kSubstringSeparator = 30097,
                  kSubstringStart = 30102, kSubstringCount = 30107, kSubstringClose = 30098;
// TODATE
constexpr int32_t kToDateOpen = 30100, kToDateArgument = 20262, kToDateComma = 30103, kToDateFormat = 30096,
                  kToDateClose = 30104;
// TOSTRING
constexpr int32_t kToStringOpen = 30105, kToStringArgument = 20265, kToStringSeparator = 30106,
                  kToStringFormat = 30109, kToStringClose = 30108;
// EXTRACT
constexpr int32_t kExtractOpen = 20261, kExtractPart = 20263, kExtractFrom = 20264, kExtractArgument = 20268,
                  kExtractClose = 20266;
// ABS ... SQRT (and the aggregates' argument)
constexpr int32_t kNumericOpen = 20275, kNumericArgument = 20281, kPowerComma = 20267, kPowerSecond = 30079,
                  kNumericClose = 20277;
// COALESCE
constexpr int32_t kCoalesceOpen = 20278, kCoalesceMissing = 20276, kCoalesceClose = 20279;
// COUNT, SUM, AVG, MIN, MAX
constexpr int32_t kAggregateOpen = 20280, kAggregateClose = 20282;
// CAST
constexpr int32_t kCastOpen = 30073, kCastArgument = 30081, kCastAs = 30074, kCastUnknownType = 30466,
                  kCastNotCastable = 30077, kCastSize = 30075, kCastSizeClose = 30076, kCastClose = 30078;
// CASE
constexpr int32_t kCaseInput = 30467, kCaseSimpleWhen = 30469, kCaseNoWhen = 30476, kCaseSearchCondition = 30474,
                  kCaseSearchedThen = 30468, kCaseSimpleThen = 30470, kCaseResult = 30472, kCaseSimpleElse = 30471,
                  kCaseSearchedElse = 30477, kCaseSimpleEnd = 30473, kCaseSearchedEnd = 30475;
// LASTAUTOINC
constexpr int32_t kAutoIncOpen = 30458, kAutoIncTable = 30460, kAutoIncComma = 30462, kAutoIncField = 30464,
                  kAutoIncClose = 30465;
// MIMETOBIN
constexpr int32_t kMimeOpen = 30478, kMimeMissing = 30092, kMimeNotString = 30480, kMimeClose = 30479;
// DATE, TIME, TIMESTAMP constants
constexpr int32_t kDateQuote = 20283, kDateForm = 20284, kTimeQuote = 20285, kTimeForm = 20286,
                  kTimeStampQuote = 30481, kTimeStampForm = 20288;
}  // namespace code

// ---- small parsing steps ----

[[noreturn]] void RaiseArgumentExpected(const TABSExprParser& parser, std::string_view function, int32_t errorCode) {
  // The line and column are those of the current token, which is where the missing argument should
  // have begun.
  throw EABSException(errorCode, "Argument expected for function '%s' at line %d, column %d",
                      {function, parser.Token().LineNum, parser.Token().ColumnNum});
}

// A value expression that must be there.
TNode RequireValue(TABSExprParser& parser, std::string_view function, int32_t errorCode) {
  // ParseValueExpression answers null when no value starts at the current token; that becomes the
  // function's own error code instead of a generic one.
  auto value = parser.ParseValueExpression();
  if (!value) RaiseArgumentExpected(parser, function, errorCode);
  return value;
}

void ExpectOpen(TABSExprParser& parser, int32_t errorCode) {
  parser.ExpectKind(tktLeftParenthesis, "(", errorCode);
}

void ExpectClose(TABSExprParser& parser, int32_t errorCode) {
  parser.ExpectKind(tktRightParenthesis, ")", errorCode);
}

// A token that can name a table or a field: a plain, quoted or bracketed name, or a
// reserved word (names of tables may be reserved words).
bool IsName(const TToken& token) {
  // Reserved words are accepted too, so a table or field that shares its name with a keyword can
  // still be named.
  return token.TokenType == tktString || token.TokenType == tktQuotedString ||
         token.TokenType == tktBracketedString || token.TokenType == tktReservedWord;
}

// Only ASCII a to z are raised; other bytes pass unchanged, so the function names in messages and
// the CAST type lookup work on ASCII text.
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The quoted format of TODATE and TOSTRING.
std::string RequireFormat(TABSExprParser& parser, int32_t errorCode) {
  // Only a quoted literal is taken: the format is fixed into the node when it is built, so an
  // expression that yields a format is rejected.
  if (!parser.IsKind(tktQuotedString))
    throw EABSException(errorCode, "Const DateFormat string expected, but '%s' found at line %d, column %d",
                        {parser.Token().Text, parser.Token().LineNum, parser.Token().ColumnNum});
  std::string format = parser.Token().Text;
  parser.Next();
  return format;
}

// ---- subqueries ----

bool IsSetOperatorWord(const TToken& token) {
  // ORDER is counted with the set operators so that "(SELECT ...) ORDER BY ..." inside outer
  // parentheses stays part of one query expression.
  return TABSLexer::IsReservedWord(token, rwUNION) || TABSLexer::IsReservedWord(token, rwEXCEPT) ||
         TABSLexer::IsReservedWord(token, rwMINUS) || TABSLexer::IsReservedWord(token, rwINTERSECT) ||
         TABSLexer::IsReservedWord(token, rwORDER);
}

// The index of the ")" matching the "(" at `open`, or -1.
int32_t MatchingParenthesis(const std::vector<TToken>& tokens, int32_t open) {
  // Depth counts from the "(" at `open`, so the ")" that brings it back to zero is the match;
  // unbalanced tokens give -1.
  int32_t depth = 0;
  for (int32_t i = open; i < static_cast<int32_t>(tokens.size()); ++i) {
    if (tokens[static_cast<size_t>(i)].TokenType == tktLeftParenthesis) ++depth;
    if (tokens[static_cast<size_t>(i)].TokenType == tktRightParenthesis && --depth == 0) return i;
  }
  return -1;
}

// Whether the "(" at the current token opens a subquery: a query expression (SELECT, or
// parenthesised query expressions joined by set operators) that fills the parentheses
// entirely, possibly inside further parentheses that hold nothing else. `close` is the
// matching ")". "((SELECT a FROM t) + 1)" is no subquery at its first "(" (only at its
// second), so that the value rule can take it.
bool FindSubquery(const TABSExprParser& parser, int32_t& close) {
  // Only the token list is read; the parser is never moved, so a false answer leaves the position
  // where it was.
  if (!parser.IsKind(tktLeftParenthesis)) return false;
  const TABSLexer& lexer = parser.Lexer();
  // Without a current command there are no tokens to scan, so nothing is a subquery.
  if (lexer.CurrentCommandIndex() < 0 || lexer.CurrentCommandIndex() >= lexer.CommandCount()) return false;
  const std::vector<TToken>& tokens = lexer.Command(lexer.CurrentCommandIndex()).Tokens;
  const int32_t count = static_cast<int32_t>(tokens.size());
  // Skips the run of "(" to find whether the first other token is SELECT.
  const int32_t open = parser.Position();
  int32_t select = open;
  while (select < count && tokens[static_cast<size_t>(select)].TokenType == tktLeftParenthesis) ++select;
  if (select >= count || !TABSLexer::IsReservedWord(tokens[static_cast<size_t>(select)], rwSELECT)) return false;
  // select - 1 is the innermost "(", the one directly before SELECT.
  close = MatchingParenthesis(tokens, select - 1);
  // Walk outwards: each enclosing "(" belongs to the subquery when its group holds only
  // the inner group, or the inner group followed by a set operation or ORDER BY.
  for (int32_t level = select - 2; level >= open && close >= 0; --level) {
    // A group closing at the very end of the tokens cannot be followed by the enclosing ")", so
    // the outer "(" holds more than the query.
    if (close + 1 >= count) return false;
    const TToken& after = tokens[static_cast<size_t>(close + 1)];
    if (after.TokenType == tktRightParenthesis)
      close = close + 1;
    else if (IsSetOperatorWord(after))
      close = MatchingParenthesis(tokens, level);
    else
      return false;
  }
  // close is -1 when a MatchingParenthesis call found no match.
  return close >= 0;
}

TNode ParseSubqueryAt(TABSExprParser& parser) {
  int32_t close = -1;
  if (!FindSubquery(parser, close)) return nullptr;
  // The range runs from just after the outermost "(" up to, not including, the matching ")", so
  // inner parentheses belong to the subquery's tokens.
  const int32_t start = parser.Position() + 1;
  auto node = parser.MakeNode<TABSExprNodeSubquery>(parser.Lexer(), start, close, parser.Query());
  // The subquery's tokens are jumped over, not parsed; the runner bound later compiles them from
  // the stored range.
  parser.Restore(close + 1);
  return node;
}

// ---- the constructs ----

TNode ParseOneArgumentStringFunction(TABSExprParser& parser, uint8_t op) {
  // The name is taken before Next, since Token() then moves on; it is used only in error messages.
  const std::string name = UpperAscii(parser.Token().Text);
  parser.Next();
  ExpectOpen(parser, code::kOneArgOpen);
  auto node = parser.MakeNode<TABSExprNodeStringFunction>(op);
  node->AddChild(RequireValue(parser, name, code::kOneArgArgument));
  ExpectClose(parser, code::kOneArgClose);
  return node;
}

TNode ParsePosition(TABSExprParser& parser) {
  // POSITION requires IN between its arguments, while POS accepts IN or a comma.
  const bool position = parser.IsWord(rwPOSITION);
  const std::string name = position ? "POSITION" : "POS";
  parser.Next();
  ExpectOpen(parser, code::kPosOpen);
  auto node = parser.MakeNode<TABSExprNodeStringFunction>(doPOS);
  node->AddChild(RequireValue(parser, name, code::kPosSub));
  // IN is tried first; for POSITION its absence raises at once, for POS a comma may stand in its
  // place.
  if (!parser.SkipWord(rwIN) && (position || !parser.SkipKind(tktComma)))
    parser.RaiseTokenExpected(code::kPosSeparator, position ? "IN" : ",");
  node->AddChild(RequireValue(parser, name, code::kPosText));
  ExpectClose(parser, code::kPosClose);
  return node;
}

TNode ParseSubstring(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kSubstringOpen);
  auto node = parser.MakeNode<TABSExprNodeStringFunction>(doSUBSTRING);
  node->AddChild(RequireValue(parser, "SUBSTRING", code::kSubstringText));
  // Two forms: FROM start [FOR count] or , start [, count]; each form continues only with its own
  // separator, and the count is optional in both.
  if (parser.SkipWord(rwFROM)) {
    node->AddChild(RequireValue(parser, "SUBSTRING", code::kSubstringStart));
    if (parser.SkipWord(rwFOR)) node->AddChild(RequireValue(parser, "SUBSTRING", code::kSubstringCount));
  } else if (parser.SkipKind(tktComma)) {
    node->AddChild(RequireValue(parser, "SUBSTRING", code::kSubstringStart));
    if (parser.SkipKind(tktComma)) node->AddChild(RequireValue(parser, "SUBSTRING", code::kSubstringCount));
  } else {
    // The message names FROM although a comma is accepted as well.
    parser.RaiseTokenExpected(code::kSubstringSeparator, "FROM");
  }
  ExpectClose(parser, code::kSubstringClose);
  return node;
}

TNode ParseToDate(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kToDateOpen);
  // The value is parsed before the node exists because the node's constructor needs the format,
  // which comes after the comma.
  auto value = RequireValue(parser, "TODATE", code::kToDateArgument);
  parser.ExpectKind(tktComma, ",", code::kToDateComma);
  auto node = parser.MakeNode<TABSExprNodeDateFunction>(doTODATE, RequireFormat(parser, code::kToDateFormat));
  node->AddChild(std::move(value));
  ExpectClose(parser, code::kToDateClose);
  return node;
}

TNode ParseToString(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kToStringOpen);
  auto value = RequireValue(parser, "TOSTRING", code::kToStringArgument);
  // TOSTRING takes either FROM or a comma between value and format.
  if (!parser.SkipWord(rwFROM) && !parser.SkipKind(tktComma))
    parser.RaiseTokenExpected(code::kToStringSeparator, "FROM");
  auto node = parser.MakeNode<TABSExprNodeDateFunction>(doTOSTRING, RequireFormat(parser, code::kToStringFormat));
  node->AddChild(std::move(value));
  ExpectClose(parser, code::kToStringClose);
  return node;
}

TNode ParseExtract(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kExtractOpen);
  static constexpr struct {
    uint16_t Word;
    TABSExtractPart Part;
  } kParts[] = {{rwYEAR, epYear},  {rwMONTH, epMonth},   {rwDAY, epDay},
                {rwHOUR, epHour}, {rwMINUTE, epMinute}, {rwSECOND, epSecond}};
  // The current word is matched against the six parts; the first match gives the part stored in
  // the node.
  const auto* part = std::find_if(std::begin(kParts), std::end(kParts),
                                  [&](const auto& candidate) { return parser.IsWord(candidate.Word); });
  if (part == std::end(kParts))
    parser.RaiseTokenExpected(code::kExtractPart, "YEAR, MONTH, DAY, HOUR, MINUTE or SECOND");
  // Consumes the part word, which was only inspected by IsWord.
  parser.Next();
  if (!parser.SkipWord(rwFROM)) parser.RaiseTokenExpected(code::kExtractFrom, "FROM");
  auto node = parser.MakeNode<TABSExprNodeDateFunction>(doEXTRACT, part->Part);
  node->AddChild(RequireValue(parser, "EXTRACT", code::kExtractArgument));
  ExpectClose(parser, code::kExtractClose);
  return node;
}

TNode ParseNumericFunction(TABSExprParser& parser) {
  // The op is the word's offset from rwABS added to doABS, so both runs must list the functions in
  // the same order; the word two after rwABS gives doABS + 2.
  const uint8_t op = static_cast<uint8_t>(doABS + (parser.Token().ReservedWord - rwABS));
  const std::string name = UpperAscii(parser.Token().Text);
  parser.Next();
  ExpectOpen(parser, code::kNumericOpen);
  auto node = parser.MakeNode<TABSExprNodeArithmetic>(op);
  node->AddChild(RequireValue(parser, name, code::kNumericArgument));
  // POWER is the only numeric function with a second argument.
  if (op == doPOWER) {
    if (!parser.SkipKind(tktComma))
      throw EABSException(code::kPowerComma, "comma (\",\") expected but not found at line %d, column %d",
                          {parser.Token().LineNum, parser.Token().ColumnNum});
    node->AddChild(RequireValue(parser, name, code::kPowerSecond));
  }
  ExpectClose(parser, code::kNumericClose);
  return node;
}

TNode ParseCoalesce(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kCoalesceOpen);
  // COALESCE shares the CASE node class, built with true where CASE passes false.
  auto node = parser.MakeNode<TABSExprNodeCase>(true);
  // At least one argument is required; "COALESCE()" raises 20276 at the ")".
  do {
    auto argument = parser.ParseValueExpression();
    if (!argument)
      throw EABSException(code::kCoalesceMissing, "COALESCE arguments are missed at line %d, column %d",
                          {parser.Token().LineNum, parser.Token().ColumnNum});
    node->AddChild(std::move(argument));
  } while (parser.SkipKind(tktComma));
  ExpectClose(parser, code::kCoalesceClose);
  return node;
}

TNode ParseAggregate(TABSExprParser& parser) {
  static constexpr struct {
    uint16_t Word;
    uint8_t Op;
  } kAggregates[] = {{rwSUM, doSUM}, {rwAVG, doAVG}, {rwMIN, doMIN}, {rwMAX, doMAX}, {rwCOUNT, doCOUNT}};
  uint8_t op = doNone;
  // The aggregate words are distinct, so at most one entry matches.
  for (const auto& aggregate : kAggregates)
    if (parser.IsWord(aggregate.Word)) op = aggregate.Op;
  const std::string name = UpperAscii(parser.Token().Text);
  parser.Next();
  ExpectOpen(parser, code::kAggregateOpen);
  // Only COUNT checks for "*"; COUNT(*) gets its own op, no child and no DISTINCT.
  if (op == doCOUNT && parser.SkipSymbol("*")) {
    ExpectClose(parser, code::kAggregateClose);
    return parser.MakeNode<TABSExprNodeAggregated>(doCOUNTALL, false);
  }
  // ALL is the default and is only skipped; it is looked for only when DISTINCT is absent.
  const bool distinct = parser.SkipWord(rwDISTINCT);
  if (!distinct) parser.SkipWord(rwALL);
  auto node = parser.MakeNode<TABSExprNodeAggregated>(op, distinct);
  // The aggregates reuse the numeric functions' argument code 20281.
  node->AddChild(RequireValue(parser, name, code::kNumericArgument));
  ExpectClose(parser, code::kAggregateClose);
  return node;
}

TNode ParseCast(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kCastOpen);
  auto value = RequireValue(parser, "CAST", code::kCastArgument);
  // A comma is accepted in place of AS.
  if (!parser.SkipWord(rwAS) && !parser.SkipKind(tktComma)) parser.RaiseTokenExpected(code::kCastAs, "AS");
  const TToken& typeToken = parser.Token();
  const TSQLFieldType* type = nullptr;
  // Only a plain or reserved word can name the type; it is looked up in upper case, and any other
  // token leaves type null.
  if (typeToken.TokenType == tktString || typeToken.TokenType == tktReservedWord)
    type = FindSQLFieldType(UpperAscii(typeToken.Text));
  if (!type) throw EABSException(code::kCastUnknownType, "Unsupported data type '%s'", {typeToken.Text});
  if (!ABSIsCastableType(type->AdvancedType))
    throw EABSException(code::kCastNotCastable, "Cannot convert an expression to specified type: '%s'",
                        {typeToken.Text});
  parser.Next();
  int32_t size = 0;
  // Optional size in parentheses: CAST(x AS VARCHAR(20)) gives size 20, and without parentheses
  // size stays 0.
  if (parser.SkipKind(tktLeftParenthesis)) {
    const TToken& sizeToken = parser.Token();
    int64_t value64 = 0;
    // The checks short-circuit so stoll only sees an integer token of at most 10 characters, which
    // cannot overflow int64; "3000000000" passes the length test but fails the bound, "0" fails
    // the sign test, and both raise 30075.
    const bool valid = sizeToken.TokenType == tktInt && !sizeToken.Text.empty() && sizeToken.Text.size() <= 10 &&
                       (value64 = std::stoll(sizeToken.Text)) > 0 && value64 <= 0x7fffffff;
    if (!valid) parser.RaiseTokenExpected(code::kCastSize, "size");
    size = static_cast<int32_t>(value64);
    parser.Next();
    ExpectClose(parser, code::kCastSizeClose);
  }
  auto node = parser.MakeNode<TABSExprNodeCast>(type->AdvancedType, size);
  node->AddChild(std::move(value));
  ExpectClose(parser, code::kCastClose);
  return node;
}

[[noreturn]] void RaiseCaseExpected(const TABSExprParser& parser, int32_t errorCode, std::string_view what) {
  // `what` is put before the message text, so the formatted fields remain the token, line and
  // column.
  throw EABSException(errorCode, std::string(what) + " for CASE function expected, but '%s' found at line %d, column %d",
                      {parser.Token().Text, parser.Token().LineNum, parser.Token().ColumnNum});
}

TNode ParseCase(TABSExprParser& parser) {
  parser.Next();
  auto node = parser.MakeNode<TABSExprNodeCase>(false);
  // A WHEN straight after CASE makes a searched CASE; anything else is read as the input of a
  // simple CASE.
  const bool searched = parser.IsWord(rwWHEN);
  if (!searched) {
    auto input = parser.ParseValueExpression();
    if (!input) RaiseCaseExpected(parser, code::kCaseInput, "Input expression");
    node->SetInput(std::move(input));
    // A simple CASE needs a WHEN right after its input.
    if (!parser.IsWord(rwWHEN)) RaiseCaseExpected(parser, code::kCaseNoWhen, "When Expression");
  }
  while (parser.SkipWord(rwWHEN)) {
    // Searched branches take conditions; simple branches take values set against the input.
    auto when = searched ? parser.ParseCondition() : parser.ParseValueExpression();
    if (!when) {
      // RaiseCaseExpected never returns, so only one of the two raises runs.
      if (searched) RaiseCaseExpected(parser, code::kCaseSearchCondition, "Search Condition");
      RaiseCaseExpected(parser, code::kCaseSimpleWhen, "When Expression");
    }
    if (!parser.SkipWord(rwTHEN))
      parser.RaiseTokenExpected(searched ? code::kCaseSearchedThen : code::kCaseSimpleThen, "THEN");
    auto then = parser.ParseValueExpression();
    if (!then) parser.RaiseTokenExpected(code::kCaseResult, "result expression");
    node->AddWhen(std::move(when), std::move(then));
  }
  // ELSE is optional; without it no else result is set on the node.
  if (parser.SkipWord(rwELSE)) {
    auto elseResult = parser.ParseValueExpression();
    if (!elseResult)
      RaiseCaseExpected(parser, searched ? code::kCaseSearchedElse : code::kCaseSimpleElse,
                        "'Else Result Expression'");
    node->SetElse(std::move(elseResult));
  }
  // Searched and simple CASE report a missing END with different codes.
  if (!parser.SkipWord(rwEND))
    parser.RaiseTokenExpected(searched ? code::kCaseSearchedEnd : code::kCaseSimpleEnd, "END");
  return node;
}

TNode ParseLastAutoInc(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kAutoIncOpen);
  // The table name is kept as the token's text and passed as it is to the node.
  if (!IsName(parser.Token())) parser.RaiseTokenExpected(code::kAutoIncTable, "table name");
  std::string table = parser.Token().Text;
  parser.Next();
  // MEMORY after the table name marks the table as in memory.
  const bool inMemory = parser.SkipWord(rwMEMORY);
  parser.ExpectKind(tktComma, ",", code::kAutoIncComma);
  if (!IsName(parser.Token())) parser.RaiseTokenExpected(code::kAutoIncField, "field name");
  std::string field = parser.Token().Text;
  parser.Next();
  ExpectClose(parser, code::kAutoIncClose);
  return parser.MakeNode<TABSExprNodeSystem>(std::move(table), inMemory, std::move(field));
}

TNode ParseMimeToBin(TABSExprParser& parser) {
  parser.Next();
  ExpectOpen(parser, code::kMimeOpen);
  // The token is copied because ParseValueExpression moves the parser; errors then point at where
  // the argument began.
  const TToken argumentToken = parser.Token();
  auto argument = parser.ParseValueExpression();
  const auto raise = [&](int32_t errorCode) {
    throw EABSException(errorCode, "String argument expected for function '%s', but '%s' found at line %d, column %d",
                        {"MimeToBin()", argumentToken.Text, argumentToken.LineNum, argumentToken.ColumnNum});
  };
  // Both a missing argument and a non-text constant report the same message, with different codes.
  if (!argument) raise(code::kMimeMissing);
  // A constant shows its kind at once; other values are converted to a text per row.
  if (auto* constant = dynamic_cast<TABSExprNodeConst*>(argument.get());
      constant && !constant->Value().IsNull() && !constant->Value().IsString() &&
      constant->Value().DataType() != bftMemo && constant->Value().DataType() != bftWideMemo)
    raise(code::kMimeNotString);
  // Non-constant arguments are accepted here whatever their type.
  auto node = parser.MakeNode<TABSExprNodeBlob>();
  node->AddChild(std::move(argument));
  ExpectClose(parser, code::kMimeClose);
  return node;
}

TNode ParseDateConstant(TABSExprParser& parser, TABSDateConstantKind kind) {
  parser.Next();
  // `token` refers to the current token, so it is read fully before the Next at the end.
  const TToken& token = parser.Token();
  if (!parser.IsKind(tktQuotedString)) {
    // Each kind has its own code and message for a token that is not a quoted string.
    if (kind == dckDate)
      throw EABSException(code::kDateQuote, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d",
                          {token.Text, token.LineNum, token.ColumnNum});
    if (kind == dckTime)
      throw EABSException(code::kTimeQuote, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
                          {token.Text, token.LineNum, token.ColumnNum});
    parser.RaiseTokenExpected(code::kTimeStampQuote, "'YYYY-MM-DD HH:MM:SS'");
  }
  TABSDateTime value;
  // The quoted text is parsed by kind into value.
  if (!ABSReadDateConstant(token.Text, kind, value)) {
    // DATE and TIMESTAMP report the same expected text, but each with its own code.
    if (kind == dckTime) parser.RaiseTokenExpected(code::kTimeForm, "HH:MM:SS");
    parser.RaiseTokenExpected(kind == dckDate ? code::kDateForm : code::kTimeStampForm, "YYYY-MM-DD");
  }
  TABSVariant constant;
  // A DATE constant keeps the date part, a TIME constant the time part, and a TIMESTAMP the whole
  // value.
  if (kind == dckDate)
    constant.SetAsDate(value.Date);
  else if (kind == dckTime)
    constant.SetAsTime(value.Time);
  else
    constant.SetAsDateTime(value);
  // The string is consumed only after the constant is built, because `token` refers to it.
  parser.Next();
  return parser.MakeNode<TABSExprNodeConst>(std::move(constant));
}

}  // namespace

std::unique_ptr<TABSExprNode> ABSParseFunctionFactor(TABSExprParser& parser) {
  // A "(" that opens no subquery answers null, leaving the parser free to read a parenthesised
  // expression.
  if (parser.IsKind(tktLeftParenthesis)) return ParseSubqueryAt(parser);
  if (!parser.IsKind(tktReservedWord)) return nullptr;
  const uint16_t word = parser.Token().ReservedWord;
  // A range test, so every word between rwABS and rwSQRT must be a numeric function.
  if (word >= rwABS && word <= rwSQRT) return ParseNumericFunction(parser);
  switch (word) {
    case rwUPPER: return ParseOneArgumentStringFunction(parser, doUPPER);
    case rwLOWER: return ParseOneArgumentStringFunction(parser, doLOWER);
    case rwTRIM: return ParseOneArgumentStringFunction(parser, doTRIM);
    case rwLTRIM: return ParseOneArgumentStringFunction(parser, doLTRIM);
    case rwRTRIM: return ParseOneArgumentStringFunction(parser, doRTRIM);
    case rwLENGTH: return ParseOneArgumentStringFunction(parser, doLENGTH);
    case rwPOS:
    case rwPOSITION: return ParsePosition(parser);
    case rwSUBSTRING: return ParseSubstring(parser);
    // Three synonyms build the same current timestamp node.
    case rwCURRENT_TIMESTAMP:
    case rwSYSDATE:
    case rwNOW:
      parser.Next();
      return parser.MakeNode<TABSExprNodeDateFunction>(doCURRENT_TIMESTAMP);
    case rwCURRENT_DATE:
      parser.Next();
      return parser.MakeNode<TABSExprNodeDateFunction>(doCURRENT_DATE);
    case rwCURRENT_TIME:
      parser.Next();
      return parser.MakeNode<TABSExprNodeDateFunction>(doCURRENT_TIME);
    case rwTODATE: return ParseToDate(parser);
    case rwTOSTRING: return ParseToString(parser);
    case rwEXTRACT: return ParseExtract(parser);
    case rwDATE: return ParseDateConstant(parser, dckDate);
    case rwTIME: return ParseDateConstant(parser, dckTime);
    case rwTIMESTAMP: return ParseDateConstant(parser, dckTimeStamp);
    case rwCAST: return ParseCast(parser);
    case rwCASE: return ParseCase(parser);
    case rwCOALESCE: return ParseCoalesce(parser);
    case rwCOUNT:
    case rwSUM:
    case rwAVG:
    case rwMIN:
    case rwMAX: return ParseAggregate(parser);
    case rwLASTAUTOINC: return ParseLastAutoInc(parser);
    case rwROWNUM:
      parser.Next();
      // Each ROWNUM in an expression is a node of its own with its own counter.
      return parser.MakeNode<TABSExprNodeSystem>();
    case rwMIMETOBIN: return ParseMimeToBin(parser);
    default: return nullptr;
  }
}

// The same scan as the subquery path of ABSParseFunctionFactor, without the reserved-word
// dispatch.
std::unique_ptr<TABSExprNode> ABSParseSubquery(TABSExprParser& parser) { return ParseSubqueryAt(parser); }

std::unique_ptr<TABSExprNode> ABSCreateConcatenation(TABSExprParser& parser,
                                                     std::vector<std::unique_ptr<TABSExprNode>> parts) {
  // The parts are added in their given order; an empty list gives a node with no children.
  auto node = parser.MakeNode<TABSExprNodeStringFunction>(doCONCAT);
  for (auto& part : parts) node->AddChild(std::move(part));
  return node;
}
