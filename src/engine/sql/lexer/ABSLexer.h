// The SQL lexer: turns the text of a script into statements and tokens before anything
// is parsed. It splits the script at ";" into statements, cuts each into tokens,
// recognises reserved words and binds every parameter marker to a copy of its value at
// once, so that the statement and expression parsers only walk a ready-made token list.
//
// A lexer is built anew for every execution of a query, over the query's text and the
// parameter list the SQL processor owns (not owned here); every lexical error is raised
// from the constructor, before any statement runs: 30059 / 30060 unbalanced parentheses,
// 30061 an unterminated quoted token, 30062 a number followed by a character that may
// not continue it, 30358 a named parameter with no value (and a "?" with no parameter
// left, named as its token is: "Param" and its number), 20271 a parameter without a
// data type.
//
// Lines and columns are 1-based; every character counts one column except a carriage
// return, and a line feed starts the next line at column 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/lexer/ABSReservedWords.h"
#include "engine/types/ABSVariant.h"

enum TABSTokenType : uint8_t {
  tktNone = 0,               // no token left
  tktString = 1,             // a name, an operator, any other unquoted word, text in backticks
  tktQuotedString = 2,       // text in single or double quotes
  tktBracketedString = 3,    // text in square brackets
  tktInt = 4,                // a number without "." and "E"
  tktFloat = 5,              // a number with "." or "E"
  tktReservedWord = 6,       // a word of the reserved-word table
  tktParameter = 7,          // ":name" or "?"
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11
};

// One token. Copies share the bound parameter value, which the lexer owns.
struct TToken {
  TABSTokenType TokenType = tktNone;
  // The reserved word's number; rwNone for every other token, and for a backticked
  // reserved word (which stands for no particular word and may name a field).
  uint16_t ReservedWord = rwNone;
  // Quoted and bracketed: the text between the delimiters with doubled delimiters
  // reduced; a named parameter: the name without ":"; a positional one: "Param" and its
  // 1-based number; otherwise the characters as written.
  std::string Text;
  // A parameter token's own copy of the bound value; null for other tokens.
  std::shared_ptr<TABSVariant> ParamValue;
  int32_t LineNum = 0;
  int32_t ColumnNum = 0;
};

// One statement: its tokens and the parse cursor over them.
struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t CurrentToken = 0;
  int32_t TokenCount() const { return static_cast<int32_t>(Tokens.size()); }
};

// A named parameter value of a query.
class TABSSQLParam : public TABSVariant {
 public:
  using TABSVariant::TABSVariant;
  using TABSVariant::operator=;
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

 private:
  std::string FName;
};

// The ordered, owning list of parameters handed from a query to the lexer.
class TABSSQLParams {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TABSSQLParam& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }
  // Appends an empty parameter and returns it.
  TABSSQLParam& AddParam();
  void Clear() { FItems.clear(); }
  // The first parameter whose name equals `name` once both are upper-cased with the
  // locale's rules; null when there is none.
  TABSSQLParam* FindParam(std::string_view name) const;

 private:
  std::vector<std::unique_ptr<TABSSQLParam>> FItems;
};

class TABSLexer {
 public:
  // Tokenizes the whole text (lexical errors are raised here); every statement's
  // cursor stands at its first token and no statement is current yet. `params` may be
  // null (dataset filters); it must outlive the lexer.
  TABSLexer(std::string_view sql, const TABSSQLParams* params);
  TABSLexer(const TABSLexer&) = delete;
  TABSLexer& operator=(const TABSLexer&) = delete;

  int32_t CommandCount() const { return static_cast<int32_t>(FCommands.size()); }
  int32_t CurrentCommandIndex() const { return FCurrentCommand; }
  const TSQLCommand& Command(int32_t index) const { return FCommands.at(static_cast<size_t>(index)); }

  // Moves to the next statement; false when there is none.
  bool NextCommand();
  // Copies the current token of the current statement; false (and tktNone) past the end.
  bool GetCurrentToken(TToken& token) const;
  // Advances by one and copies that token. Past the end: false, the kind tktNone and an
  // empty text, but the line and column left as they were, so that messages about an
  // unexpected end point at the last real token.
  bool GetNextToken(TToken& token);
  // Copies the token after the current one without moving.
  bool LookAheadToken(TToken& token) const;
  // The index of the current token, and back to a saved one (backtracking); the setter
  // answers whether the index lies below the token count, and its second form also
  // copies the token found there.
  int32_t GetTokenPosition() const;
  bool SetTokenPosition(int32_t position);
  bool SetTokenPosition(int32_t position, TToken& token);

  // Builds a synthetic statement: AddCommand appends an empty statement and makes it
  // current; AddToken appends a copy of `token` to it and makes that the current token.
  void AddCommand();
  void AddToken(const TToken& token);
  // Rewrites the current statement in place (DELETE reads itself as a SELECT):
  // InsertToken puts a copy of `token` before the token at `position` (at most the token
  // count) and makes it the current token; ReplaceToken overwrites the token at
  // `position`. Both answer false, changing nothing, for a position outside the statement.
  bool InsertToken(int32_t position, const TToken& token);
  bool ReplaceToken(int32_t position, const TToken& token);

  // True when `token` is a reserved word and is the word `word`, or any reserved word
  // when `word` is rwNone.
  static bool IsReservedWord(const TToken& token, uint16_t word);

 private:
  void Tokenize();
  TSQLCommand* Current();
  const TSQLCommand* Current() const;

  std::string FSQL;
  const TABSSQLParams* FParams;
  std::vector<TSQLCommand> FCommands;
  int32_t FCurrentCommand = -1;
};
