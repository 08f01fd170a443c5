// The token steps every statement parses with. Each step advances one token and checks
// it; the errors name the token that was found (its text, line and column), or, past the
// end of the statement, the position of the last real token.
#include "engine/sql/processor/ABSSQLCommand.h"

#include <algorithm>

#include "engine/sql/expr/ABSExpression.h"
#include "engine/sql/processor/ABSSQLProcessor.h"
#include "engine/sql/processor/ABSSQLTableTarget.h"
#include "engine/types/ABSExcept.h"

// The constructor reads the lexer's current token into FToken, so a new command already stands on
// its statement's first token before Parse advances from it.
TABSSQLCommand::TABSSQLCommand(TABSSQLProcessor& processor, TABSLexer& lexer) : FProcessor(processor), FLexer(lexer) {
  FLexer.GetCurrentToken(FToken);
}

TABSSQLCommand::~TABSSQLCommand() = default;

// The command keeps no database of its own; every use goes through the processor.
TABSDatabase& TABSSQLCommand::Database() const { return FProcessor.Database(); }

bool TABSSQLCommand::NextToken() {
  // Past the end the lexer keeps the last real token's position in the token it fills.
  return FLexer.GetNextToken(FToken);
}

// The line and column are saved before re-reading. Past the end the token is cleared and keeps
// them, unless the lexer position is above zero and the statement has tokens; then it takes the
// position of the token just before the lexer position.
void TABSSQLCommand::SyncToken() {
  const int32_t line = FToken.LineNum;
  const int32_t column = FToken.ColumnNum;
  if (!FLexer.GetCurrentToken(FToken)) {
    // Past the end: keep pointing at the last token read.
    FToken.Text.clear();
    FToken.LineNum = line;
    FToken.ColumnNum = column;
    const int32_t position = FLexer.GetTokenPosition();
    const TSQLCommand& command = FLexer.Command(FLexer.CurrentCommandIndex());
    if (position > 0 && command.TokenCount() > 0) {
      // The position is clamped to the token count before stepping back one. With 5 tokens and
      // position 7 the index is min(7, 5) - 1 = 4, the last token; with position 3 it is 2, the
      // token read before.
      const TToken& last = command.Tokens[static_cast<size_t>(std::min(position, command.TokenCount()) - 1)];
      FToken.LineNum = last.LineNum;
      FToken.ColumnNum = last.ColumnNum;
    }
  }
}

// Only tokens of the listed kinds compare by text. Operators such as "=" therefore match only as
// tktString tokens, and a quoted or reserved-word token never matches, whatever its text.
bool TABSSQLCommand::IsSymbol(std::string_view text) const {
  switch (FToken.TokenType) {
    case tktString:
    case tktLeftParenthesis:
    case tktRightParenthesis:
    case tktComma:
    case tktDot:
      return FToken.Text == text;
    default:
      return false;
  }
}

// Reserved words are not names here. Callers that accept them (ExpectName with allowReserved,
// ParseTableName) test tktReservedWord themselves.
bool TABSSQLCommand::IsName() const {
  return FToken.TokenType == tktString || FToken.TokenType == tktQuotedString || FToken.TokenType == tktBracketedString;
}

void TABSSQLCommand::ExpectKinds(std::initializer_list<TABSTokenType> kinds, std::string_view what, int32_t code,
                                 int32_t endCode) {
  // Each step moves first and checks second, so an error reports the offending token rather than
  // the one before it. Past the end, the message uses the position NextToken left in the token.
  if (!NextToken()) RaiseUnexpectedEnd(endCode);
  if (std::find(kinds.begin(), kinds.end(), FToken.TokenType) == kinds.end()) RaiseExpected(what, code);
}

void TABSSQLCommand::ExpectName(std::string_view what, int32_t code, bool allowReserved, int32_t endCode) {
  if (!NextToken()) RaiseUnexpectedEnd(endCode);
  if (IsName()) return;
  if (allowReserved && FToken.TokenType == tktReservedWord) return;
  RaiseExpected(what, code);
}

void TABSSQLCommand::ExpectWord(uint16_t word, std::string_view text, int32_t code, int32_t endCode) {
  if (!NextToken()) RaiseUnexpectedEnd(endCode);
  if (!IsWord(word)) RaiseTokenExpected(text, code);
}

void TABSSQLCommand::ExpectSymbol(std::string_view text, int32_t code, int32_t endCode) {
  if (!NextToken()) RaiseUnexpectedEnd(endCode);
  if (!IsSymbol(text)) RaiseTokenExpected(text, code);
}

// For "MEMORY db.t", MEMORY sets InMemory and "db" becomes TableName. The look-ahead then finds
// the dot, NextToken steps onto it, "db" moves to DatabaseName, and ExpectName reads "t" (reserved
// words allowed) into TableName.
void TABSSQLCommand::ParseTableName(TABSSQLTableName& name, int32_t nameCode, int32_t secondNameCode, int32_t endCode) {
  if (!NextToken()) RaiseUnexpectedEnd(endCode);
  if (IsWord(rwMEMORY)) {
    name.InMemory = true;
    if (!NextToken()) RaiseUnexpectedEnd(endCode);
  }
  if (!IsName() && FToken.TokenType != tktReservedWord) RaiseExpected("Table name", nameCode);
  name.TableName = FToken.Text;
  TToken next;
  // Looking ahead instead of advancing keeps the current token on the name when no dot follows, so
  // the caller reads the next token itself.
  if (FLexer.LookAheadToken(next) && next.TokenType == tktDot) {
    NextToken();
    name.DatabaseName = name.TableName;
    ExpectName("Table name", secondNameCode, true, endCode);
    name.TableName = FToken.Text;
  }
}

void TABSSQLCommand::ParsePassword(TABSSQLTableName& name, int32_t code, int32_t endCode) {
  TToken next;
  // PASSWORD is found by look-ahead, so the current token stays put when it is absent; otherwise
  // the step ends on the quoted password.
  if (!FLexer.LookAheadToken(next) || !TABSLexer::IsReservedWord(next, rwPASSWORD)) return;
  NextToken();
  ExpectKinds({tktQuotedString}, "Quoted password (for PASSWORD \"passwordData\")", code, endCode);
  name.Password = FToken.Text;
}

void TABSSQLCommand::ParseNextValue(TABSExpression& expression, int32_t endCode) {
  if (!NextToken()) RaiseUnexpectedEnd(endCode);
  expression.ParseValueExpression(&FProcessor, FLexer);
  // The parse stops on the first token after the expression; step back onto its last.
  FLexer.SetTokenPosition(FLexer.GetTokenPosition() - 1);
  // The expression parse moved the lexer but not FToken; without this re-read, FToken would still
  // hold the token before the expression.
  SyncToken();
  FProcessor.BindExpression(expression);
}

void TABSSQLCommand::ParseNextCondition(TABSExpression& expression, int32_t endCode) {
  if (!NextToken()) RaiseUnexpectedEnd(endCode);
  expression.ParseCondition(&FProcessor, FLexer);
  FLexer.SetTokenPosition(FLexer.GetTokenPosition() - 1);
  SyncToken();
  FProcessor.BindExpression(expression);
}

void TABSSQLCommand::RaiseUnexpectedEnd(int32_t code) const {
  throw EABSException(code, "Unexpected end of SQL command found at line %d, column %d",
                      {FToken.LineNum, FToken.ColumnNum});
}

void TABSSQLCommand::RaiseUnexpectedToken(int32_t code) const {
  throw EABSException(code, "Unexpected token '%s' found at line %d, column %d",
                      {FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TABSSQLCommand::RaiseTokenExpected(std::string_view expected, int32_t code) const {
  throw EABSException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                      {expected, FToken.Text, FToken.LineNum, FToken.ColumnNum});
}

void TABSSQLCommand::RaiseExpected(std::string_view what, int32_t code) const {
  // `what` is joined into the format itself. For example, "Table name" gives "Table name expected,
  // but '%s' found at line %d, column %d".
  const std::string format = std::string(what) + " expected, but '%s' found at line %d, column %d";
  throw EABSException(code, format, {FToken.Text, FToken.LineNum, FToken.ColumnNum});
}
