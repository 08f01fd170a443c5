// The lexer's single pass over a script, the token cursor the parsers walk, and the
// parameter list a query hands over before each execution.
//
// The pass runs in a tokenizer object that lives only while the constructor runs: it
// keeps the position, line and column, the open token and statement, the parenthesis
// depth and the places the balance messages point at, and the count of "?" markers over
// the whole script. Each character is looked at once and appended to at most one token,
// so the pass is linear in the length of the text. Parameter values are copied into the
// tokens while they are finished, which is why every binding error is raised before
// any statement runs.
#include "engine/sql/lexer/ABSLexer.h"

#include <array>

#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

TABSSQLParam& TABSSQLParams::AddParam() {
  FItems.push_back(std::make_unique<TABSSQLParam>());
  return *FItems.back();
}

TABSSQLParam* TABSSQLParams::FindParam(std::string_view name) const {
  const std::string wanted = platform::UpperAnsi(name);
  for (const auto& item : FItems) {
    if (platform::UpperAnsi(item->Name()) == wanted) return item.get();
  }
  return nullptr;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that end an open token of any kind and begin the next one.
bool IsTokenBreak(char c) {
  switch (c) {
    case '>': case '<': case '=': case '(': case ')': case ',':
    case '/': case '*': case ':': case '?': case '|':
      return true;
    default:
      return false;
  }
}

// The reserved words are plain ASCII, so they are matched with ASCII upper-casing: a
// locale whose rules map "i" elsewhere (Turkish) must not stop "like" from being LIKE.
// A word longer than the longest reserved word cannot match and is not copied.
TABSReservedWord FindReservedWord(std::string_view text) {
  std::array<char, 32> upper{};
  if (text.empty() || text.size() > upper.size()) return rwNone;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return ABSFindReservedWord(std::string_view(upper.data(), text.size()));
}

struct TABSTextPosition {
  int32_t Line = 0;
  int32_t Column = 0;
};

class TABSTokenizer {
 public:
  TABSTokenizer(std::string_view sql, const TABSSQLParams* params, std::vector<TSQLCommand>& commands)
      : FSQL(sql), FParams(params), FCommands(commands) {}

  void Run() {
    while (FPos < FSQL.size()) {
      const char c = FSQL[FPos];
      if (c == ';') {
        FinishToken();
        CloseStatement();
        FPrevChar = ' ';
        Step();
      } else if (c == '-' && Peek(1) == '-') {
        SkipLineComment();
      } else if (c == '/' && Peek(1) == '*') {
        SkipBlockComment();
      } else if (IsBlank(c)) {
        FinishToken();
        FPrevChar = c;
        Step();
      } else if (FTokenOpen && !StartsNewToken(c)) {
        ContinueToken(c);
        FPrevChar = c;
        Step();
      } else {
        FinishToken();
        StartToken(c);
      }
    }
    FinishToken();
    CloseStatement();
  }

 private:
  char Peek(size_t offset) const {
    return FPos + offset < FSQL.size() ? FSQL[FPos + offset] : '\0';
  }

  // Moves past the current character, counting lines and columns.
  void Step() {
    const char c = FSQL[FPos++];
    if (c == '\n') {
      ++FPlace.Line;
      FPlace.Column = 1;
    } else if (c != '\r') {
      ++FPlace.Column;
    }
  }

  // The line feed goes with the comment; a word before it is continued after it.
  void SkipLineComment() {
    while (FPos < FSQL.size()) {
      const char c = FSQL[FPos];
      Step();
      if (c == '\n') return;
    }
  }

  // An unclosed block comment simply runs to the end of the text.
  void SkipBlockComment() {
    Step();
    Step();
    while (FPos < FSQL.size()) {
      if (FSQL[FPos] == '*' && Peek(1) == '/') {
        Step();
        Step();
        return;
      }
      Step();
    }
  }

  bool StartsNewToken(char c) const {
    if (IsTokenBreak(c)) return true;
    const TABSTokenType kind = FToken.TokenType;
    if (kind == tktDot) return !IsDigit(c);
    if (c == '.') return kind != tktInt;
    if (c == '+' || c == '-') {
      if (kind == tktInt) return FPrevChar != 'E' && FPrevChar != 'e';
      return true;
    }
    return false;
  }

  void ContinueToken(char c) {
    if (FToken.TokenType == tktDot) {
      // Only a digit gets here: ".5" is a number.
      FToken.TokenType = tktInt;
    } else if (FToken.TokenType == tktInt) {
      if (!IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '+' && c != '-') {
        throw EABSException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                            {std::string_view(&FSQL[FPos], 1), FPlace.Line, FPlace.Column});
      }
    }
    FToken.Text += c;
  }

  void StartToken(char c) {
    if (!FStatementOpen) {
      FCommands.emplace_back();
      FStatementOpen = true;
      FDepth = 0;
    }
    FToken = TToken();
    FToken.LineNum = FPlace.Line;
    FToken.ColumnNum = FPlace.Column;
    FTokenOpen = true;
    FBackticked = false;
    FPrevChar = c;

    switch (c) {
      case '\'':
      case '"':
        ReadDelimited(tktQuotedString, c);
        return;
      case '[':
        ReadDelimited(tktBracketedString, ']');
        return;
      case '`':
        FBackticked = true;
        ReadDelimited(tktString, '`');
        return;
      case '(':
        ++FDepth;
        FLastLeft = FPlace;
        TakeSingle(tktLeftParenthesis);
        return;
      case ')':
        --FDepth;
        FLastRight = FPlace;
        TakeSingle(tktRightParenthesis);
        return;
      case ',':
        TakeSingle(tktComma);
        return;
      case '-':
      case '+':
      case '*':
      case '/':
      case '=':
        TakeSingle(tktString);
        return;
      case '|':
        TakeOperator(Peek(1) == '|');
        return;
      case '<':
        TakeOperator(Peek(1) == '=' || Peek(1) == '>');
        return;
      case '>':
        TakeOperator(Peek(1) == '=');
        return;
      default:
        break;
    }
    FToken.TokenType = c == '.' ? tktDot : IsDigit(c) ? tktInt : tktString;
    FToken.Text += c;
    Step();
  }

  // A one-character token that is complete as soon as it is seen.
  void TakeSingle(TABSTokenType kind) {
    FToken.TokenType = kind;
    FToken.Text += FSQL[FPos];
    Step();
    FinishToken();
  }

  // Comparison and concatenation operators end at once, with their second character
  // when they form a pair; a lone "<" left open would swallow the operand in "a<b".
  void TakeOperator(bool pair) {
    FToken.TokenType = tktString;
    FToken.Text += FSQL[FPos];
    Step();
    if (pair) {
      FPrevChar = FSQL[FPos];
      FToken.Text += FSQL[FPos];
      Step();
    }
    FinishToken();
  }

  // Reads a quoted, bracketed or backticked token up to its closing delimiter. Without
  // one the token stays open to the end of the text, and closing the statement reports
  // it once the parentheses have been checked.
  void ReadDelimited(TABSTokenType kind, char closing) {
    FToken.TokenType = kind;
    FQuoteStart = FPlace;
    const bool escapes = closing == '`';
    Step();
    while (FPos < FSQL.size()) {
      const char c = FSQL[FPos];
      if (c == closing) {
        if (Peek(1) != closing) {
          Step();
          FPrevChar = c;
          FinishToken();
          return;
        }
        Step();
      } else if (escapes && c == '\\') {
        Step();
        if (FPos >= FSQL.size()) break;
      }
      FToken.Text += FSQL[FPos];
      Step();
    }
    FQuoteOpen = true;
  }

  void FinishToken() {
    if (!FTokenOpen) return;
    FTokenOpen = false;
    switch (FToken.TokenType) {
      case tktInt:
        if (FToken.Text.find_first_of(".Ee") != std::string::npos) FToken.TokenType = tktFloat;
        break;
      case tktString:
        if (FBackticked) {
          // A backticked word names something even when it is spelt like a keyword
          // or a parameter marker: it matches no keyword test, and the expression
          // parser takes it as a field name.
          if (FindReservedWord(FToken.Text) != rwNone) FToken.TokenType = tktReservedWord;
        } else if (!FToken.Text.empty() && (FToken.Text[0] == ':' || FToken.Text[0] == '?')) {
          BindParameter();
        } else {
          const TABSReservedWord word = FindReservedWord(FToken.Text);
          if (word != rwNone) {
            FToken.TokenType = tktReservedWord;
            FToken.ReservedWord = word;
          }
        }
        break;
      default:
        break;
    }
    FCommands.back().Tokens.push_back(std::move(FToken));
  }

  void BindParameter() {
    const TABSSQLParam* param = nullptr;
    if (FToken.Text[0] == ':') {
      FToken.Text.erase(0, 1);
      if (FParams) param = FParams->FindParam(FToken.Text);
    } else {
      const int32_t index = FQuestionMarks++;
      FToken.Text = "Param" + std::to_string(index + 1);
      if (FParams && index < FParams->Count()) param = &FParams->Items(index);
    }
    if (!param) throw EABSException(30358, "Value for parameter '%s' not found", {FToken.Text});
    if (param->DataType() == bftUnknown) {
      throw EABSException(20271, "Parameter \"%s\" is of an unknown data type", {param->Name()});
    }
    FToken.TokenType = tktParameter;
    FToken.ParamValue = std::make_shared<TABSVariant>(static_cast<const TABSVariant&>(*param));
  }

  // Parentheses are tested before an open quote, so that "SELECT ('a" names the "(".
  void CloseStatement() {
    if (!FStatementOpen) return;
    FStatementOpen = false;
    if (FDepth > 0) {
      throw EABSException(30059, "Missing symbol ')' at line %d, column %d", {FLastLeft.Line, FLastLeft.Column});
    }
    if (FDepth < 0) {
      throw EABSException(30060, "Unexpected symbol ')' found at line %d, column %d",
                          {FLastRight.Line, FLastRight.Column});
    }
    if (FQuoteOpen) {
      throw EABSException(30061, "Unterminated string at line %d, column %d", {FQuoteStart.Line, FQuoteStart.Column});
    }
  }

  std::string_view FSQL;
  const TABSSQLParams* FParams;
  std::vector<TSQLCommand>& FCommands;

  size_t FPos = 0;
  TABSTextPosition FPlace{1, 1};
  char FPrevChar = ' ';

  TToken FToken;
  bool FTokenOpen = false;
  bool FBackticked = false;
  bool FQuoteOpen = false;
  TABSTextPosition FQuoteStart;

  bool FStatementOpen = false;
  int32_t FDepth = 0;
  TABSTextPosition FLastLeft;
  TABSTextPosition FLastRight;

  int32_t FQuestionMarks = 0;
};

// What a token reads as past the end: no kind and no text, but the place of the token
// it replaces, so that a message about a missing token points at the last real one.
void MarkEnd(TToken& token) {
  token.TokenType = tktNone;
  token.ReservedWord = rwNone;
  token.Text.clear();
  token.ParamValue.reset();
}

bool CopyTokenAt(const TSQLCommand* command, int32_t index, TToken& token) {
  if (!command || index < 0 || index >= command->TokenCount()) {
    MarkEnd(token);
    return false;
  }
  token = command->Tokens[static_cast<size_t>(index)];
  return true;
}

}  // namespace

TABSLexer::TABSLexer(std::string_view sql, const TABSSQLParams* params) : FSQL(sql), FParams(params) {
  Tokenize();
  for (auto& command : FCommands) command.CurrentToken = 0;
  FCurrentCommand = -1;
}

void TABSLexer::Tokenize() {
  FCommands.clear();
  TABSTokenizer(FSQL, FParams, FCommands).Run();
}

TSQLCommand* TABSLexer::Current() {
  if (FCurrentCommand < 0 || FCurrentCommand >= CommandCount()) return nullptr;
  return &FCommands[static_cast<size_t>(FCurrentCommand)];
}

const TSQLCommand* TABSLexer::Current() const {
  if (FCurrentCommand < 0 || FCurrentCommand >= CommandCount()) return nullptr;
  return &FCommands[static_cast<size_t>(FCurrentCommand)];
}

bool TABSLexer::NextCommand() {
  if (FCurrentCommand < CommandCount()) ++FCurrentCommand;
  return FCurrentCommand < CommandCount();
}

bool TABSLexer::GetCurrentToken(TToken& token) const {
  const TSQLCommand* command = Current();
  return CopyTokenAt(command, command ? command->CurrentToken : 0, token);
}

bool TABSLexer::GetNextToken(TToken& token) {
  TSQLCommand* command = Current();
  if (command && command->CurrentToken < command->TokenCount()) ++command->CurrentToken;
  return CopyTokenAt(command, command ? command->CurrentToken : 0, token);
}

bool TABSLexer::LookAheadToken(TToken& token) const {
  const TSQLCommand* command = Current();
  return CopyTokenAt(command, command ? command->CurrentToken + 1 : 0, token);
}

int32_t TABSLexer::GetTokenPosition() const {
  const TSQLCommand* command = Current();
  return command ? command->CurrentToken : 0;
}

// A position just past the last token is accepted, since that is where the cursor
// stands after reading to the end, and backtracking must be able to return there.
bool TABSLexer::SetTokenPosition(int32_t position) {
  TSQLCommand* command = Current();
  if (!command || position < 0 || position > command->TokenCount()) return false;
  command->CurrentToken = position;
  return position < command->TokenCount();
}

bool TABSLexer::SetTokenPosition(int32_t position, TToken& token) {
  const bool found = SetTokenPosition(position);
  if (found) {
    CopyTokenAt(Current(), position, token);
  } else {
    MarkEnd(token);
  }
  return found;
}

void TABSLexer::AddCommand() {
  FCommands.emplace_back();
  FCurrentCommand = CommandCount() - 1;
}

void TABSLexer::AddToken(const TToken& token) {
  TSQLCommand* command = Current();
  if (!command) {
    AddCommand();
    command = Current();
  }
  command->Tokens.push_back(token);
  command->CurrentToken = command->TokenCount() - 1;
}

bool TABSLexer::InsertToken(int32_t position, const TToken& token) {
  TSQLCommand* command = Current();
  if (!command || position < 0 || position > command->TokenCount()) return false;
  command->Tokens.insert(command->Tokens.begin() + position, token);
  command->CurrentToken = position;
  return true;
}

bool TABSLexer::ReplaceToken(int32_t position, const TToken& token) {
  TSQLCommand* command = Current();
  if (!command || position < 0 || position >= command->TokenCount()) return false;
  command->Tokens[static_cast<size_t>(position)] = token;
  return true;
}

bool TABSLexer::IsReservedWord(const TToken& token, uint16_t word) {
  return token.TokenType == tktReservedWord && (word == rwNone || token.ReservedWord == word);
}
