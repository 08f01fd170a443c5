// The lexer seen from the parsers: the statements and token streams a script turns into
// (kinds, reserved-word numbers, texts and exact places), the lexical and binding errors
// with their places, the values parameter markers carry, the token cursor, and the
// parameter list's lookup by name.
#include "engine/sql/lexer/ABSLexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/types/ABSExcept.h"

namespace {

// Indexes the table by the kind's enum value, so its twelve entries must follow the enum from
// tktNone to tktDot; any kind beyond tktDot prints "?".
const char* KindName(TABSTokenType kind) {
  static const char* const kNames[] = {"None",  "String",    "Quoted",   "Bracketed", "Int",   "Float",
                                       "Reserved", "Parameter", "LeftParen", "RightParen", "Comma", "Dot"};
  return kind <= tktDot ? kNames[kind] : "?";
}

// One token as a line of text, "Kind text @line:column"; reserved words add the word
// their number stands for ("Reserved#SELECT", or "Reserved#-" for none in particular).
std::string Describe(const TToken& token) {
  std::string out = KindName(token.TokenType);
  if (token.TokenType == tktReservedWord) {
    out += '#';
    // Numbers at or past kABSReservedWordCount print "-", as the backticked `select` does: it is a
    // reserved word with no particular number.
    out += token.ReservedWord < kABSReservedWordCount ? std::string(ABSReservedWords[token.ReservedWord]) : "-";
  } else if (token.ReservedWord != rwNone) {
    out += "#unexpected";
  }
  // The text sits between single spaces, so an empty text gives two spaces in a row, as in "None
  // @2:8".
  out += ' ' + token.Text + " @" + std::to_string(token.LineNum) + ':' + std::to_string(token.ColumnNum);
  return out;
}

using TStatements = std::vector<std::vector<std::string>>;

// Reads Command(i).Tokens directly, one inner vector per statement, so describing the streams
// moves no cursor.
TStatements DescribeAll(const TABSLexer& lexer) {
  TStatements out;
  for (int32_t i = 0; i < lexer.CommandCount(); ++i) {
    std::vector<std::string> tokens;
    for (const TToken& token : lexer.Command(i).Tokens) tokens.push_back(Describe(token));
    out.push_back(std::move(tokens));
  }
  return out;
}

// The list a query would hand over: two texts, a number, a typed NULL and one
// parameter without a data type, in this order (positional markers take them so).
class TestParams {
 public:
  // Order counts: positional markers take parameters by index across the whole script, so the
  // first ? gets Sender and the fifth reaches Untyped, which is why "?;?;?;?;?" raises 20271.
  TestParams() {
    AddString("Sender", "a@example.com");
    AddString("Recipient", "b@example.com");
    TABSSQLParam& count = FParams.AddParam();
    count.SetName("Count");
    count.Clear(bftInteger);
    count.SetAsInteger(7);
    TABSSQLParam& nothing = FParams.AddParam();
    nothing.SetName("Nothing");
    // Given a type by Clear but no value, it binds as an INTEGER NULL.
    nothing.Clear(bftInteger);
    // Only named: its data type stays bftUnknown, as a new parameter's does, and any marker that
    // reaches it raises 20271.
    FParams.AddParam().SetName("Untyped");
  }
  TABSSQLParams& List() { return FParams; }

 private:
  void AddString(const char* name, const char* value) {
    TABSSQLParam& param = FParams.AddParam();
    param.SetName(name);
    param.Clear(bftString);
    param.SetAsString(value);
  }
  TABSSQLParams FParams;
};

// ---- Token streams ---------------------------------------------------------------------------

struct StreamCase {
  const char* name;
  std::string sql;
  // One vector of token descriptions per statement; empty when the script holds only blanks,
  // comments and semicolons.
  TStatements expected;
};

// Found by argument-dependent lookup, so gtest prints a failing case by its name instead of
// dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ABSLexerStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ABSLexerStream, Tokenizes) {
  TestParams params;
  // All lexing happens in the constructor: the script is split into statements and tokens and each
  // marker is bound to its value before any cursor call.
  TABSLexer lexer(GetParam().sql, &params.List());
  EXPECT_EQ(DescribeAll(lexer), GetParam().expected);
  // After lexing no statement is current and each statement's cursor sits at its first token,
  // until NextCommand moves on.
  EXPECT_EQ(lexer.CurrentCommandIndex(), -1);
  for (int32_t i = 0; i < lexer.CommandCount(); ++i) EXPECT_EQ(lexer.Command(i).CurrentToken, 0);
}

// Columns count characters from 1 on each line: in "select Date, sqrt(x)" Date starts at 8 and the
// comma at 12, and in LinesAndColumns "\r\n" ends one line while a tab is one column, so b sits at
// 3:2. Places run across the whole script, so the second SELECT in Statements is at column 16. A
// number's characters are not checked for form, so "1.2.3" is one Float, and comments vanish even
// inside a word, so "a--note\nb" lexes as "ab".
const StreamCase kStreamCases[] = {
    {"NothingToLex", "", {}},
    {"OnlyBlanksCommentsAndSemicolons", " \t\r\n;; -- note\n /* block */ ;\n/* open to the end", {}},
    {"WhitelistQuery",
     "SELECT DISTINCT TOP 5 * FROM DOZO WHERE (DOZO_SENDER_EMAIL LIKE :Sender)",
     {{"Reserved#SELECT SELECT @1:1", "Reserved#DISTINCT DISTINCT @1:8", "Reserved#TOP TOP @1:17", "Int 5 @1:21",
       "String * @1:23", "Reserved#FROM FROM @1:25", "String DOZO @1:30", "Reserved#WHERE WHERE @1:35",
       "LeftParen ( @1:41", "String DOZO_SENDER_EMAIL @1:42", "Reserved#LIKE LIKE @1:60",
       "Parameter Sender @1:65", "RightParen ) @1:72"}}},
    {"ReservedWordsKeepTheirCase",
     "select Date, sqrt(x) fRoM t",
     {{"Reserved#SELECT select @1:1", "Reserved#DATE Date @1:8", "Comma , @1:12", "Reserved#SQRT sqrt @1:14",
       "LeftParen ( @1:18", "String x @1:19", "RightParen ) @1:20", "Reserved#FROM fRoM @1:22", "String t @1:27"}}},
    {"MinusAlwaysEndsAWord", "END-EXEC", {{"Reserved#END END @1:1", "String - @1:4", "Reserved#EXEC EXEC @1:5"}}},
    {"DotsBetweenNames", "a.b t.*", {{"String a @1:1", "Dot . @1:2", "String b @1:3", "String t @1:5", "Dot . @1:6",
                                      "String * @1:7"}}},
    {"Numbers",
     "1 1.5 1e-5 1E+5 .5 1.2.3 12",
     {{"Int 1 @1:1", "Float 1.5 @1:3", "Float 1e-5 @1:7", "Float 1E+5 @1:12", "Float .5 @1:17", "Float 1.2.3 @1:20",
       "Int 12 @1:26"}}},
    {"SignsBetweenOperands",
     "1-5 x-1 a+b 2*3/4 a=-1",
     {{"Int 1 @1:1", "String - @1:2", "Int 5 @1:3", "String x @1:5", "String - @1:6", "Int 1 @1:7", "String a @1:9",
       "String + @1:10", "String b @1:11", "Int 2 @1:13", "String * @1:14", "Int 3 @1:15", "String / @1:16",
       "Int 4 @1:17", "String a @1:19", "String = @1:20", "String - @1:21", "Int 1 @1:22"}}},
    {"DotAfterANameStartsANumber", "a.5 .x", {{"String a @1:1", "Float .5 @1:2", "Dot . @1:5", "String x @1:6"}}},
    {"OperatorPairs",
     "a<=b<>c>=d||e !=f!g",
     {{"String a @1:1", "String <= @1:2", "String b @1:4", "String <> @1:5", "String c @1:7", "String >= @1:8",
       "String d @1:10", "String || @1:11", "String e @1:13", "String ! @1:15", "String = @1:16",
       "String f!g @1:17"}}},
    {"SingleComparisonsEndAtOnce",
     "a<b a>1 a|b",
     {{"String a @1:1", "String < @1:2", "String b @1:3", "String a @1:5", "String > @1:6", "Int 1 @1:7",
       "String a @1:9", "String | @1:10", "String b @1:11"}}},
    {"NumbersBeforeBreakingCharacters",
     "f(1,2)>=3",
     {{"String f @1:1", "LeftParen ( @1:2", "Int 1 @1:3", "Comma , @1:4", "Int 2 @1:5", "RightParen ) @1:6",
       "String >= @1:7", "Int 3 @1:9"}}},
    {"QuotedTexts",
     "'It''s' \"say \"\"hi\"\"\" '' 'a;--b/*c'",
     {{"Quoted It's @1:1", "Quoted say \"hi\" @1:9", "Quoted  @1:22", "Quoted a;--b/*c @1:25"}}},
    {"BracketedNames",
     "[Order Date] [a]]b] [select]",
     {{"Bracketed Order Date @1:1", "Bracketed a]b @1:14", "Bracketed select @1:21"}}},
    {"BacktickedNames",
     "`a``b\\`c\\\\d` `select` `:x` `?`",
     {{"String a`b`c\\d @1:1", "Reserved#- select @1:14", "String :x @1:23", "String ? @1:28"}}},
    {"QuoteInsideAWord", "LIKE'a' x", {{"String LIKE'a' @1:1", "String x @1:9"}}},
    {"QuotedTokenEndsAtItsDelimiter", "'a'b", {{"Quoted a @1:1", "String b @1:4"}}},
    {"ControlCharactersBelongToWords", "a\x01" "b", {{"String a\x01" "b @1:1"}}},
    {"LineCommentContinuesAWord", "a--note\nb c", {{"String ab @1:1", "String c @2:3"}}},
    {"BlockCommentContinuesAWord", "a/*x\ny*/b c", {{"String ab @1:1", "String c @2:6"}}},
    {"LinesAndColumns",
     "SELECT\r\n  a,\n\tb\r\n'x\ny' [p\nq] z",
     {{"Reserved#SELECT SELECT @1:1", "String a @2:3", "Comma , @2:4", "String b @3:2", "Quoted x\ny @4:1",
       "Bracketed p\nq @5:4", "String z @6:4"}}},
    {"Statements",
     "DELETE FROM T; SELECT * FROM T;",
     {{"Reserved#DELETE DELETE @1:1", "Reserved#FROM FROM @1:8", "String T @1:13"},
      {"Reserved#SELECT SELECT @1:16", "String * @1:23", "Reserved#FROM FROM @1:25", "String T @1:30"}}},
    {"SemicolonEndsAWord", "a;b", {{"String a @1:1"}, {"String b @1:3"}}},
    {"ParenthesesBalancePerStatementOnly", ")(", {{"RightParen ) @1:1", "LeftParen ( @1:2"}}},
    {"NamedParameters",
     ":sender :RECIPIENT,:Count:Nothing",
     {{"Parameter sender @1:1", "Parameter RECIPIENT @1:9", "Comma , @1:19", "Parameter Count @1:20",
       "Parameter Nothing @1:26"}}},
    {"PositionalParametersCountAcrossStatements",
     "SELECT ?; SELECT ?,?",
     {{"Reserved#SELECT SELECT @1:1", "Parameter Param1 @1:8"},
      {"Reserved#SELECT SELECT @1:11", "Parameter Param2 @1:18", "Comma , @1:19", "Parameter Param3 @1:20"}}},
};

// Names each instance after its row's name field.
INSTANTIATE_TEST_SUITE_P(Cases, ABSLexerStream, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// ---- Errors ----------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::string sql;
  int32_t code;
  // The message without the " - Native error: N" suffix, which the test appends.
  std::string message;
};

// Prints a failing case by its name, as for StreamCase.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ABSLexerError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ABSLexerError, Raises) {
  TestParams params;
  const ErrorCase& c = GetParam();
  try {
    // Errors come from the constructor; if none does, the failure reports how many statements the
    // script gave.
    TABSLexer lexer(c.sql, &params.List());
    ADD_FAILURE() << "no error, " << lexer.CommandCount() << " statements";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), c.code);
    EXPECT_EQ(e.Message(), c.message + " - Native error: " + std::to_string(c.code));
  }
}

// An unclosed '(' is reported when its statement ends, at the last '(' seen (column 2 for "((1)"),
// and it wins over an unclosed quote after it, as in "SELECT ('abc". An unclosed quote runs to the
// end of the script, semicolons and lines included, and is placed at its opening character.
// Unknown names are quoted as the marker spells them, while 20271 quotes the list's own spelling:
// ":untyped" reports "Untyped".
const ErrorCase kErrorCases[] = {
    {"LetterInNumber", "12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
    {"LetterAfterExponent", "SELECT\n  1e5x", 30062, "Invalid numeric symbol 'x' at line 2, column 6"},
    {"QuoteAfterNumber", "1'a'", 30062, "Invalid numeric symbol ''' at line 1, column 2"},
    {"BracketAfterNumber", "1[a]", 30062, "Invalid numeric symbol '[' at line 1, column 2"},
    {"MissingRightParenthesis", "SELECT (1", 30059, "Missing symbol ')' at line 1, column 8"},
    {"MissingPointsAtTheLastLeft", "((1)\n", 30059, "Missing symbol ')' at line 1, column 2"},
    {"UnexpectedRightParenthesis", "SELECT 1)", 30060, "Unexpected symbol ')' found at line 1, column 9"},
    {"BalanceIsCheckedAtTheStatementEnd", "SELECT 1;\nSELECT (2;\nSELECT 3", 30059,
     "Missing symbol ')' at line 2, column 8"},
    {"UnterminatedQuote", "SELECT 'abc", 30061, "Unterminated string at line 1, column 8"},
    {"UnterminatedQuoteSwallowsSemicolons", "SELECT 'a;b;\nc", 30061, "Unterminated string at line 1, column 8"},
    {"UnterminatedBracket", "SELECT\n [Order", 30061, "Unterminated string at line 2, column 2"},
    {"UnterminatedBacktick", "`ab``", 30061, "Unterminated string at line 1, column 1"},
    {"BackslashAtTheEnd", "`ab\\", 30061, "Unterminated string at line 1, column 1"},
    {"ParenthesesBeforeOpenQuote", "SELECT ('abc", 30059, "Missing symbol ')' at line 1, column 8"},
    {"UnknownNamedParameter", "x = :nope", 30358, "Value for parameter 'nope' not found"},
    {"EmptyParameterName", "x = :", 30358, "Value for parameter '' not found"},
    {"ParameterWithoutDataType", "x = :untyped", 20271, "Parameter \"Untyped\" is of an unknown data type"},
    {"PositionalWithoutDataType", "?;?;?;?;?", 20271, "Parameter \"Untyped\" is of an unknown data type"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ABSLexerError, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(ABSLexer, PositionalMarkersBeyondTheListAreNamedByTheirNumber) {
  TABSSQLParams params;
  for (const char* name : {"A", "B"}) {
    TABSSQLParam& param = params.AddParam();
    param.SetName(name);
    param.Clear(bftInteger);
  }
  // Two markers for two parameters bind without error, as INTEGER NULLs.
  EXPECT_NO_THROW(TABSLexer("? ?", &params));
  try {
    // The third marker, counted across statements, finds no parameter; it is named Param3 by its
    // 1-based place and raises 30358.
    TABSLexer lexer("?; (?, ?)", &params);
    ADD_FAILURE() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30358);
    EXPECT_EQ(e.Message(), "Value for parameter 'Param3' not found - Native error: 30358");
  }
}

TEST(ABSLexer, WithoutAParameterListEveryMarkerIsMissing) {
  // Inside quotes ':' and '?' are plain text, so a script without a list lexes as long as it holds
  // no marker.
  EXPECT_NO_THROW(TABSLexer("SELECT a FROM t WHERE b = 'x:y?'", nullptr));
  // Outside quotes both kinds of marker raise 30358 when no list is given.
  for (const char* sql : {"SELECT :a", "SELECT ?"}) {
    SCOPED_TRACE(sql);
    try {
      TABSLexer lexer(sql, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30358);
    }
  }
}

// ---- Parameter values ------------------------------------------------------------------------

TEST(ABSLexer, MarkersCarryTheirOwnCopyOfTheValueAtLexTime) {
  TestParams params;
  // Markers stand at token indexes 1, 3, 5, 7 and 9, between SELECT and the commas; ":sender" and
  // ":SENDER" both find Sender because lookup ignores case.
  TABSLexer lexer("SELECT :sender, :SENDER, ?, :count, :nothing", &params.List());
  const auto& tokens = lexer.Command(0).Tokens;
  ASSERT_EQ(tokens.size(), 10u);
  const TToken& first = tokens[1];
  const TToken& second = tokens[3];
  ASSERT_TRUE(first.ParamValue && second.ParamValue);
  // Two markers of one parameter get separate value objects.
  EXPECT_NE(first.ParamValue.get(), second.ParamValue.get());
  EXPECT_EQ(first.ParamValue->DataType(), bftString);
  EXPECT_EQ(first.ParamValue->AsString(), "a@example.com");
  EXPECT_EQ(second.ParamValue->AsString(), "a@example.com");
  EXPECT_EQ(tokens[5].ParamValue->AsString(), "a@example.com");  // the first "?" takes the first parameter
  EXPECT_EQ(tokens[7].ParamValue->AsInteger(), 7);
  EXPECT_EQ(tokens[9].ParamValue->DataType(), bftInteger);
  EXPECT_TRUE(tokens[9].ParamValue->IsNull());

  // Neither a later change of the parameter nor of another marker reaches a bound value.
  params.List().Items(0).SetAsString("changed@example.com");
  // Writes through the first marker's own value; together with the list change above, this must
  // leave the second marker's value as it was lexed.
  first.ParamValue->SetAsString("other@example.com");
  EXPECT_EQ(second.ParamValue->AsString(), "a@example.com");

  // Only parameter tokens carry a value; every other token's pointer is empty.
  for (const TToken& token : tokens) {
    if (token.TokenType != tktParameter) {
      EXPECT_FALSE(token.ParamValue) << Describe(token);
    }
  }
}

TEST(ABSLexer, TokenCopiesShareTheBoundValue) {
  TestParams params;
  TABSLexer lexer("SELECT :Count", &params.List());
  // NextCommand makes statement 0 current; without it the cursor calls below find no token.
  ASSERT_TRUE(lexer.NextCommand());
  TToken a, b;
  ASSERT_TRUE(lexer.GetNextToken(a));
  // GetNextToken moved from SELECT onto the marker and GetCurrentToken returns it again; both
  // copies and the stored token share one value object, so copying a token does not clone its
  // value.
  ASSERT_TRUE(lexer.GetCurrentToken(b));
  ASSERT_TRUE(a.ParamValue);
  EXPECT_EQ(a.ParamValue.get(), b.ParamValue.get());
  EXPECT_EQ(a.ParamValue.get(), lexer.Command(0).Tokens[1].ParamValue.get());
}

// ---- The cursor ------------------------------------------------------------------------------

TEST(ABSLexer, CursorWalksStatementsAndTokens) {
  TABSLexer lexer("SELECT a\n  FROM t; DELETE", nullptr);
  TToken token;
  // Before NextCommand no statement is current, and the failed call leaves the token as tktNone.
  EXPECT_FALSE(lexer.GetCurrentToken(token)) << "no statement is current before NextCommand";
  EXPECT_EQ(token.TokenType, tktNone);

  ASSERT_TRUE(lexer.NextCommand());
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(Describe(token), "Reserved#SELECT SELECT @1:1");
  // LookAheadToken reads the next token without moving the cursor, which stays at 0.
  ASSERT_TRUE(lexer.LookAheadToken(token));
  EXPECT_EQ(Describe(token), "String a @1:8");
  EXPECT_EQ(lexer.GetTokenPosition(), 0);

  ASSERT_TRUE(lexer.GetNextToken(token));
  // Two steps from SELECT: first a, then FROM, which the newline and two spaces place at 2:3.
  ASSERT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(Describe(token), "Reserved#FROM FROM @2:3");
  // Index 2, FROM's place among the statement's four tokens.
  const int32_t saved = lexer.GetTokenPosition();
  ASSERT_TRUE(lexer.GetNextToken(token));
  EXPECT_EQ(Describe(token), "String t @2:8");
  // From the last token there is nothing ahead, and the token is reset to tktNone.
  EXPECT_FALSE(lexer.LookAheadToken(token));
  EXPECT_EQ(token.TokenType, tktNone);

  // Past the end the token keeps the place of the last real one.
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  // Stepping past the end fails and yields a None token with an empty text at t's place, 2:8.
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_EQ(Describe(token), "None  @2:8");
  EXPECT_EQ(token.ReservedWord, rwNone);
  EXPECT_FALSE(lexer.GetNextToken(token));
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  // Failed steps do not move the cursor further: it stays at 4, the token count, where no token is
  // current.
  EXPECT_EQ(lexer.GetTokenPosition(), 4) << "the cursor stops just past the last token";

  // Moving back returns the token at the new place through the second argument.
  EXPECT_TRUE(lexer.SetTokenPosition(saved, token));
  EXPECT_EQ(Describe(token), "Reserved#FROM FROM @2:3");
  // Positions 0 to 3 are accepted; 4, -1 and 5 are refused.
  EXPECT_FALSE(lexer.SetTokenPosition(4)) << "past the last token";
  EXPECT_FALSE(lexer.SetTokenPosition(-1));
  EXPECT_FALSE(lexer.SetTokenPosition(5));
  // The form without a token only moves the cursor, as the read after it shows.
  EXPECT_TRUE(lexer.SetTokenPosition(1));
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, "a");

  // The second statement starts at its own first token; DELETE is at 2:11 because the line it
  // shares with "FROM t" counts on from there.
  ASSERT_TRUE(lexer.NextCommand());
  EXPECT_EQ(lexer.CurrentCommandIndex(), 1);
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(Describe(token), "Reserved#DELETE DELETE @2:11");
  // Past the last statement NextCommand keeps failing, and afterwards neither reading nor stepping
  // finds a token.
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.NextCommand());
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_FALSE(lexer.GetNextToken(token));
}

TEST(ABSLexer, SyntheticStatements) {
  TABSLexer lexer("SELECT 1", nullptr);
  TToken token;
  token.TokenType = tktString;
  token.Text = "x";
  // AddCommand appends an empty statement and makes it current, at index 1.
  lexer.AddCommand();
  EXPECT_EQ(lexer.CommandCount(), 2);
  EXPECT_EQ(lexer.CurrentCommandIndex(), 1);
  EXPECT_FALSE(lexer.GetCurrentToken(token)) << "a new statement is empty";

  // Set again because the failed GetCurrentToken above can reset the token to tktNone, as failed
  // reads do.
  token.TokenType = tktString;
  token.Text = "x";
  // AddToken appends to the current statement and moves its cursor onto the new token: after x and
  // y the position is 1 and y is current.
  lexer.AddToken(token);
  token.Text = "y";
  lexer.AddToken(token);
  EXPECT_EQ(lexer.GetTokenPosition(), 1);
  ASSERT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(token.Text, "y");
  ASSERT_TRUE(lexer.SetTokenPosition(0, token));
  EXPECT_EQ(token.Text, "x");
  EXPECT_EQ(lexer.Command(0).TokenCount(), 2) << "the lexed statement is untouched";
}

TEST(ABSLexer, IsReservedWord) {
  // Five tokens of the same letters: plain, backticked, bracketed, quoted and a longer word.
  TABSLexer lexer("select `select` [select] 'select' selects", nullptr);
  const auto& tokens = lexer.Command(0).Tokens;
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_TRUE(TABSLexer::IsReservedWord(tokens[0], rwSELECT));
  // rwNone asks for any reserved word, so the plain select matches it as well as rwSELECT.
  EXPECT_TRUE(TABSLexer::IsReservedWord(tokens[0], rwNone));
  EXPECT_FALSE(TABSLexer::IsReservedWord(tokens[0], rwFROM));
  // A backticked word is a reserved word that is no word in particular.
  EXPECT_FALSE(TABSLexer::IsReservedWord(tokens[1], rwSELECT));
  EXPECT_TRUE(TABSLexer::IsReservedWord(tokens[1], rwNone));
  // Bracketed, quoted and longer words are not reserved at all, so even rwNone does not match
  // them.
  for (size_t i = 2; i < tokens.size(); ++i) {
    EXPECT_FALSE(TABSLexer::IsReservedWord(tokens[i], rwNone)) << Describe(tokens[i]);
    EXPECT_FALSE(TABSLexer::IsReservedWord(tokens[i], rwSELECT)) << Describe(tokens[i]);
  }
}

// A long script is lexed in one pass without recursion: a hundred thousand statements of
// nested parentheses and comments come out whole.
TEST(ABSLexer, LongScripts) {
  std::string sql;
  const int32_t statements = 100000;
  // Each statement lexes to 8 tokens, SELECT ( ( a ) ) FROM t, since both comments vanish; the
  // newline ending each line comment puts statement i, counting from 0, on line i + 1.
  for (int32_t i = 0; i < statements; ++i) sql += "SELECT ((a)) /* c */ FROM t -- x\n;";
  TABSLexer lexer(sql, nullptr);
  ASSERT_EQ(lexer.CommandCount(), statements);
  EXPECT_EQ(lexer.Command(statements - 1).TokenCount(), 8);
  EXPECT_EQ(lexer.Command(statements - 1).Tokens.back().LineNum, statements);
  // 20000 '(' and as many ')' balance, so the script lexes as one statement of 40000 one-character
  // tokens.
  std::string deep(20000, '(');
  deep += std::string(20000, ')');
  EXPECT_EQ(TABSLexer(deep, nullptr).Command(0).TokenCount(), 40000);
}

// ---- The parameter list ----------------------------------------------------------------------

TEST(TABSSQLParams, FindsByNameIgnoringCase) {
  TABSSQLParams params;
  EXPECT_EQ(params.FindParam("x"), nullptr);
  TABSSQLParam& first = params.AddParam();
  first.SetName("Sender");
  TABSSQLParam& second = params.AddParam();
  second.SetName("SENDER");
  TABSSQLParam& accented = params.AddParam();
  accented.SetName("\xE9t\xE9");  // "été" in the 8-bit code page
  EXPECT_EQ(params.Count(), 3);
  // "sender" matches both names when case is ignored, and Sender, added first, is returned.
  EXPECT_EQ(params.FindParam("sender"), &first) << "the first match wins";
  // Case is ignored for the code page's 8-bit letters as well.
  EXPECT_EQ(params.FindParam("\xC9T\xC9"), &accented);
  // A prefix of a name is no match.
  EXPECT_EQ(params.FindParam("Send"), nullptr);
  EXPECT_EQ(params.FindParam(""), nullptr);
  // References from AddParam stay valid as more parameters are added: Items(1) is still the one
  // second refers to.
  EXPECT_EQ(&params.Items(1), &second);
  EXPECT_EQ(params.Items(0).DataType(), bftUnknown) << "a new parameter has no data type";
  // Clear removes every parameter, so a name found before is found no more.
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
  EXPECT_EQ(params.FindParam("sender"), nullptr);
}

}  // namespace
