// The base of every SQL statement: it stands on one statement of the processor's lexer,
// reads that statement's tokens with the expectation steps every statement shares (each
// failure names the offending token's text, line and column in one of the house forms),
// and runs. Statements that produce rows (TABSSQLCursorCommand) hand their result table
// to the processor; the others only count the rows they changed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/sql/lexer/ABSLexer.h"

class TABSDataSet;
class TABSDatabase;
class TABSExpression;
class TABSSQLProcessor;
struct TABSSQLTableName;

class TABSSQLCommand {
 public:
  // The lexer's current statement is this statement's; its cursor stands on the first
  // token. Parsing is a separate step (Parse), run by the processor right after.
  TABSSQLCommand(TABSSQLProcessor& processor, TABSLexer& lexer);
  virtual ~TABSSQLCommand();
  TABSSQLCommand(const TABSSQLCommand&) = delete;
  TABSSQLCommand& operator=(const TABSSQLCommand&) = delete;

  // Reads the statement's tokens; raises the parse errors.
  virtual void Parse() = 0;
  // Runs the statement. `requestLive`: the caller wants a changeable result; `readOnly`
  // is set by statements with a result.
  virtual void Execute(bool requestLive, bool& readOnly) = 0;
  // The open result table, its cursor before the first row; null for statements without
  // a result.
  virtual TABSDataSet* GetResultTable() { return nullptr; }

  int64_t RowsAffected() const { return FRowsAffected; }
  TABSSQLProcessor& Processor() const { return FProcessor; }
  TABSLexer& Lexer() const { return FLexer; }
  // The processor's database.
  TABSDatabase& Database() const;

 protected:
  // ---- tokens ----
  // The current token (tktNone past the end; its line and column then are the last
  // real token's).
  const TToken& Token() const { return FToken; }
  bool AtEnd() const { return FToken.TokenType == tktNone; }
  // Advances one token; false past the end.
  bool NextToken();
  // Re-reads the current token after the lexer's position was moved by someone else (an
  // expression parse).
  void SyncToken();
  bool IsWord(uint16_t word) const { return TABSLexer::IsReservedWord(FToken, word); }
  bool IsSymbol(std::string_view text) const;
  // A name token: tktString, tktQuotedString or tktBracketedString.
  bool IsName() const;

  // ---- expectation steps: advance one token and check it ----
  // Past the end: "Unexpected end of SQL command found at line %d, column %d" with
  // `endCode` (30161 when the caller has no code of its own).
  // A token of another kind: "%s expected, but '%s' found at line %d, column %d" with
  // `what` (for example "Table name") and `code`.
  void ExpectKinds(std::initializer_list<TABSTokenType> kinds, std::string_view what, int32_t code,
                   int32_t endCode = 30161);
  // A table, column or alias name; with `allowReserved` a reserved word is accepted too.
  void ExpectName(std::string_view what, int32_t code, bool allowReserved = false, int32_t endCode = 30161);
  // The reserved word `word` (written `text` in the message): "Token '%s' expected, but
  // '%s' found at line %d, column %d".
  void ExpectWord(uint16_t word, std::string_view text, int32_t code, int32_t endCode = 30161);
  // A plain symbol such as "=" or a parenthesis or comma token, by its text.
  void ExpectSymbol(std::string_view text, int32_t code, int32_t endCode = 30161);

  // ---- table names ----
  // [MEMORY] [database "."] table, its first token read next: `nameCode` for a bad
  // first name, `secondNameCode` for a bad name after the dot, `endCode` past the end.
  void ParseTableName(TABSSQLTableName& name, int32_t nameCode, int32_t secondNameCode, int32_t endCode);
  // [PASSWORD 'password'] (`code` for a password that is not a quoted string).
  void ParsePassword(TABSSQLTableName& name, int32_t code, int32_t endCode);

  // ---- expressions ----
  // A value expression, or a condition, that starts at the next token (past the end:
  // "Unexpected end of SQL command" with `endCode`); afterwards the current token is the
  // expression's last one. The expression is bound to the processor (BindExpression).
  void ParseNextValue(TABSExpression& expression, int32_t endCode);
  void ParseNextCondition(TABSExpression& expression, int32_t endCode);

  // ---- errors at the current token ----
  [[noreturn]] void RaiseUnexpectedEnd(int32_t code) const;
  [[noreturn]] void RaiseUnexpectedToken(int32_t code) const;
  [[noreturn]] void RaiseTokenExpected(std::string_view expected, int32_t code) const;
  // "<what> expected, but '%s' found at line %d, column %d".
  [[noreturn]] void RaiseExpected(std::string_view what, int32_t code) const;

  int64_t FRowsAffected = 0;
  // The statement's target table is in the in-memory database.
  bool FInMemory = false;

 private:
  TABSSQLProcessor& FProcessor;
  TABSLexer& FLexer;
  TToken FToken;
};
