// The expression grammar: tree shapes for precedence and the parser's rewriting rules,
// parse errors with their exact texts and places, and the bounds that keep deep or long
// texts from exhausting the stack or the clock.
#include "engine/sql/expr/ABSExprParser.h"

#include <gtest/gtest.h>

#include "ExprTestSupport.h"
#include "engine/sql/expr/ABSExprNodeBoolean.h"

namespace {

// Name becomes the test's name suffix, Text is the parsed input and Tree is the expected
// RenderNode output, which lists operands in source order.
struct TShapeCase {
  const char* Name;
  const char* Text;
  const char* Tree;
};

class ExprParserShape : public ::testing::TestWithParam<TShapeCase> {};

// Beyond the tree, the lexer must have no current token left, which proves the parser consumed the
// whole text rather than stopping early on a valid prefix.
TEST_P(ExprParserShape, BuildsTree) {
  TTestCondition condition(GetParam().Text);
  EXPECT_EQ(RenderNode(*condition.Expression.Root()), GetParam().Tree);
  // The whole text was taken.
  TToken token;
  // GetCurrentToken returns false at the end of the text; when it returns true, the leftover
  // token's text is printed with the failure.
  EXPECT_FALSE(condition.Text.Lexer.GetCurrentToken(token)) << token.Text;
}

// Worked rules from the cases below. "a - b - c > 0" becomes one + node with negated b and c. IS
// TRUE and IS NOT FALSE return the condition unchanged, IS FALSE and IS NOT TRUE wrap it in NOT,
// and IS UNKNOWN becomes IS NULL. Comparing with '' on either side becomes IS NULL or IS NOT NULL,
// while the NULL word stays a comparison. + with a text operand turns into ||, but two fields stay
// a sum. BETWEEN takes the first AND as its own, so one AND node is left.
const TShapeCase kShapeCases[] = {
    {"AndBindsTighterThanOr", "a = 1 OR b = 2 AND c = 3", "OR(=(a,1),AND(=(b,2),=(c,3)))"},
    {"NotBindsTighterThanAnd", "NOT a = 1 AND b = 2", "AND(NOT(=(a,1)),=(b,2))"},
    {"OrChainLeansLeft", "a = 1 OR b = 2 OR c = 3", "OR(OR(=(a,1),=(b,2)),=(c,3))"},
    {"AndIsOneNode", "a = 1 AND b = 2 AND c = 3", "AND(=(a,1),=(b,2),=(c,3))"},
    {"NestedAndIsFlattened", "a = 1 AND (b = 2 AND c = 3)", "AND(=(a,1),=(b,2),=(c,3))"},
    {"DeepAndIsFlattenedInOrder", "(a = 1 AND (b = 2 AND (c = 3 AND d = 4))) AND e = 5",
     "AND(=(a,1),=(b,2),=(c,3),=(d,4),=(e,5))"},
    {"AndUnderOrStaysNested", "(a = 1 OR b = 2) AND c = 3", "AND(OR(=(a,1),=(b,2)),=(c,3))"},
    {"ParenthesisedOrUnderAnd", "a = 1 AND (b = 2 OR c = 3)", "AND(=(a,1),OR(=(b,2),=(c,3)))"},
    {"DoubleNot", "NOT NOT a = 1", "NOT(NOT(=(a,1)))"},
    {"ProductBeforeSum", "2 + 3 * 4 = x", "=(+(2,*(3,4)),x)"},
    {"MinusIsNegatedTerm", "a - b - c > 0", ">(+(a,-(b),-(c)),0)"},
    {"SignedFactor", "- 2 * 3 = x", "=(*(-(2),3),x)"},
    {"ProductLeansLeft", "a * b / c = 1", "=(/(*(a,b),c),1)"},
    {"ParenthesisedValue", "(a + 1) * 2 = 4", "=(*(+(a,1),2),4)"},
    {"NegativeConstant", "x = -5", "=(x,-(5))"},
    {"DecimalConstant", "1.5 < x", "<(1.5,x)"},
    {"Like", "x LIKE 'ab%'", "LIKE(x,'ab%')"},
    {"NotLike", "x NOT LIKE 'a_'", "NOT LIKE(x,'a_')"},
    {"IsNull", "x IS NULL", "IS NULL(x)"},
    {"IsNotNull", "x IS NOT NULL", "IS NOT NULL(x)"},
    {"BetweenTakesItsAnd", "x BETWEEN 1 AND 5 AND y = 2", "AND(op13(x,1,5),=(y,2))"},
    {"NotBetween", "x NOT BETWEEN 'a' AND 'b'", "op14(x,'a','b')"},
    {"InList", "x IN (1, 2, 3)", "op10(x,1,2,3)"},
    {"NotInList", "x NOT IN ('a')", "op11(x,'a')"},
    {"IsTrueKeepsCondition", "a = 1 IS TRUE", "=(a,1)"},
    {"IsNotFalseKeepsCondition", "a = 1 IS NOT FALSE", "=(a,1)"},
    {"IsFalseNegates", "(a = 1) IS FALSE", "NOT(=(a,1))"},
    {"IsNotTrueNegates", "a = 1 IS NOT TRUE", "NOT(=(a,1))"},
    {"IsUnknown", "a = 1 IS UNKNOWN", "IS NULL(=(a,1))"},
    {"IsNotUnknown", "a = 1 IS NOT UNKNOWN", "IS NOT NULL(=(a,1))"},
    {"TrueConstant", "TRUE", "TRUE"},
    {"TrueAsValue", "x = TRUE", "=(x,TRUE)"},
    {"QualifiedAndBracketedNames", "T.a = [b c]", "=(T.a,b c)"},
    {"BacktickedReservedWordIsName", "`select` = 1", "=(select,1)"},
    {"EmptyTextEqualsIsNull", "name = ''", "IS NULL(name)"},
    {"EmptyTextDiffersIsNotNull", "'' <> name", "IS NOT NULL(name)"},
    {"NullWordStaysComparison", "name = NULL", "=(name,NULL)"},
    {"Concatenation", "a || 'x' = 'ax'", "=(||(a,'x'),'ax')"},
    {"TextPlusIsConcatenation", "'a' + 'b' = c", "=(||('a','b'),c)"},
    {"FieldPlusTextIsConcatenation", "a + 'b' = c", "=(||(a,'b'),c)"},
    {"FieldPlusFieldIsSum", "a + b = c", "=(+(a,b),c)"},
    {"ParenthesisedCondition", "((a = 1))", "=(a,1)"},
    {"ParenthesisedValueInComparison", "((a)) = 1", "=(a,1)"},
};

// gtest requires these names to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, ExprParserShape, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A comparison loses strict NULL handling when one side is a text constant or the NULL word;
// numeric constants and field-to-field comparisons keep it.
TEST(ExprParser, StrictNullsFollowsTheOperands) {
  struct TCase {
    const char* Text;
    bool Strict;
  };
  const TCase cases[] = {{"name = 'x'", false}, {"'x' <> name", false}, {"name = NULL", false},
                         {"qty = 5", true},     {"a = b", true},        {"1 = 2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TTestCondition condition(c.Text);
    // The ASSERT leaves the whole test on a non-comparison root, so the later cases are then not
    // checked.
    auto* comparison = dynamic_cast<TABSExprNodeComparison*>(condition.Expression.Root());
    ASSERT_NE(comparison, nullptr);
    EXPECT_EQ(comparison->StrictNulls(), c.Strict);
  }
}

// Parameter values are folded in at parse time as constants of the parameter's type: the text
// gives 'Jo', the integer 7 stays inside the product, and the logical one stands alone as a TRUE
// conjunct.
TEST(ExprParser, ParametersBecomeTypedConstants) {
  TABSSQLParams params;
  TABSSQLParam& text = params.AddParam();
  text.SetName("p");
  text.Clear(bftString);
  text.SetAsString("Jo");
  TABSSQLParam& number = params.AddParam();
  number.SetName("n");
  number.Clear(bftInteger);
  number.SetAsInteger(7);
  TABSSQLParam& flag = params.AddParam();
  flag.SetName("f");
  flag.Clear(bftLogical);
  flag.SetAsLogical(true);
  // The lexer inside TTestCondition holds the parameter list and lives as long as the expression.
  TTestCondition condition("name = :p AND qty = :n * 2 AND :f", &params);
  EXPECT_EQ(RenderNode(*condition.Expression.Root()), "AND(=(name,'Jo'),=(qty,*(7,2)),TRUE)");
  // The reference cast throws std::bad_cast if the first conjunct is not a comparison.
  auto& first = dynamic_cast<TABSExprNodeComparison&>(condition.Expression.Root()->Child(0));
  // A text parameter relaxes strict NULLs just as a text literal does, and the folded constant
  // still reports that it came from a parameter.
  EXPECT_FALSE(first.StrictNulls());
  auto* constant = dynamic_cast<TABSExprNodeConst*>(&first.Right());
  ASSERT_NE(constant, nullptr);
  EXPECT_TRUE(constant->IsParameter());
}

// Only values below 2147483647 stay bftInteger: 2147483646 does, while the int32 maximum itself
// already becomes bftLargeInt. A decimal point or an exponent gives bftFloat, and a lone NULL is
// typed as an integer.
TEST(ExprParser, IntegerConstantsNarrowBelowTheInt32Limit) {
  struct TCase {
    const char* Text;
    TABSBaseFieldType Type;
  };
  const TCase cases[] = {{"2147483646", bftInteger}, {"2147483647", bftLargeInt}, {"9000000000", bftLargeInt},
                         {"1.25", bftFloat},         {"1e3", bftFloat},           {"NULL", bftInteger}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The third argument makes TTestCondition parse a value expression instead of a condition.
    TTestCondition value(c.Text, nullptr, true);
    EXPECT_EQ(value.Expression.GetValue().DataType(), c.Type);
  }
}

// ParseCondition stops at the first token that cannot continue the condition and leaves it
// current, so a caller can go on with ORDER BY.
TEST(ExprParser, LeavesTheLexerAfterTheCondition) {
  TParsedText text("a = 1 ORDER BY a");
  TABSExpression expression;
  expression.ParseCondition(nullptr, text.Lexer);
  TToken token;
  ASSERT_TRUE(text.Lexer.GetCurrentToken(token));
  EXPECT_TRUE(TABSLexer::IsReservedWord(token, rwORDER));
}

// Code is matched against the exception's native error, and Message only against the start of its
// message.
struct TErrorCase {
  const char* Name;
  const char* Text;
  int32_t Code;
  const char* Message;
};

class ExprParserError : public ::testing::TestWithParam<TErrorCase> {};

// Constructing TTestCondition runs the parse, which must throw; the object is never used.
TEST_P(ExprParserError, RaisesAtTheToken) {
  ExpectEngineError(GetParam().Code, GetParam().Message, [&] { TTestCondition condition(GetParam().Text); });
}

// Columns count from 1 and name the offending token's start. At the end of the text, the found
// text is empty and the place is the last token read: in "a = 1 OR" that is column 7, where OR
// begins. Line numbers follow the newlines in the text.
const TErrorCase kErrorCases[] = {
    {"NothingParses", "x", 30066, "Boolean expression expected, but 'x' found at line 1, column 1"},
    {"OrWithoutCondition", "a = 1 OR", 30070, "Boolean expression expected, but '' found at line 1, column 7"},
    {"AndWithoutCondition", "a = 1 AND b", 30069, "Boolean expression expected, but 'b' found at line 1, column 11"},
    {"AndOnLaterLine", "a = 1\n AND\n  ,", 30069, "Boolean expression expected, but ',' found at line 3, column 3"},
    {"BadTruthValue", "a = 1 IS MAYBE", 30067,
     "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 10"},
    {"MissingClosingParenthesis", "x = (a + 1 b)", 30071, "Token ')' expected, but 'b' found at line 1, column 12"},
    {"ComparisonAtEnd", "a =", 30063, "Unexpected end of SQL command found at line 1, column 3"},
    {"ComparisonWithoutValue", "a = ,", 30064, "Unexpected token ',' found at line 1, column 5"},
    {"LikeWithoutPattern", "a LIKE AND", 30064, "Unexpected token 'AND' found at line 1, column 8"},
    {"InWithoutList", "x IN 1", 30071, "Token '(' expected, but '1' found at line 1, column 6"},
    {"InListUnclosed", "x IN (1, 2 3)", 30071, "Token ')' expected, but '3' found at line 1, column 12"},
    {"BetweenWithoutAnd", "x BETWEEN 1 OR 2", 30067, "Token 'AND' expected, but 'OR' found at line 1, column 13"},
};

INSTANTIATE_TEST_SUITE_P(Errors, ExprParserError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// After a complete parse the lexer is at the end. A second parse of either kind reports the last
// token, "1" at column 5, with a code that differs between ParseCondition and
// ParseValueExpression.
TEST(ExprParser, EndOfStatementErrors) {
  TParsedText text("a = 1");
  TABSExpression expression;
  expression.ParseCondition(nullptr, text.Lexer);
  ExpectEngineError(30118, "Unexpected end of SQL command found at line 1, column 5",
                    [&] { expression.ParseCondition(nullptr, text.Lexer); });
  ExpectEngineError(30136, "Unexpected end of SQL command found at line 1, column 5",
                    [&] { expression.ParseValueExpression(nullptr, text.Lexer); });
}

// A count of zero or less yields an empty string.
std::string Repeat(std::string_view part, int32_t count) {
  std::string result;
  for (int32_t i = 0; i < count; ++i) result += part;
  return result;
}

// Nesting through parentheses, NOT or unary minus at 300 levels hits the complexity bound. 1500
// chained * or OR operators instead exceed the height bound. Both errors share the message start.
TEST(ExprParser, DeepNestingEndsWithAnEngineError) {
  struct TCase {
    std::string Text;
    int32_t Code;
  };
  const TCase tooDeep[] = {
      {Repeat("(", 300) + "a = 1" + Repeat(")", 300), kABSExprTooComplexCode},
      {Repeat("NOT ", 300) + "a = 1", kABSExprTooComplexCode},
      {"x = " + Repeat("- ", 300) + "1", kABSExprTooComplexCode},
      {"x = " + Repeat("(", 300) + "1" + Repeat(")", 300), kABSExprTooComplexCode},
      {"x = 1" + Repeat(" * 1", 1500), kABSExprTooHighCode},
      {"a = 1" + Repeat(" OR a = 1", 1500), kABSExprTooHighCode},
  };
  for (const auto& c : tooDeep) {
    SCOPED_TRACE(c.Text.substr(0, 40));
    // The check stops before the limit's value, so the bound itself is not fixed by this test.
    ExpectEngineError(c.Code, "Expression is too complex (nesting deeper than", [&] { TTestCondition condition(c.Text); });
  }
  // Calls of the function library recurse through the same bounded rules.
  for (const char* call : {"UPPER(", "COALESCE(", "ABS(", "CAST("}) {
    SCOPED_TRACE(call);
    // Only the exception type is checked; 2000 nested calls must end in an engine error rather
    // than run out of stack.
    EXPECT_THROW(TTestCondition condition("x = " + Repeat(call, 2000) + "x" + Repeat(")", 2000)), EABSException);
  }
  // Sixty levels stay inside the bound, and redundant parentheses vanish from the tree.
  TTestCondition moderate(Repeat("(", 60) + "a = 1" + Repeat(")", 60));
  EXPECT_EQ(RenderNode(*moderate.Expression.Root()), "=(a,1)");
}

TEST(ExprParser, FailingDeepTextsDoNotBacktrackExponentially) {
  // Every level fails the same way; remembered failures keep this to one pass per level.
  ExpectEngineError(30071, "Token ')' expected, but '+' found at line 1, column 123", [] {
    // The 120 parentheses fill columns 1 to 120 and '1' sits at 121, so the '+' that cannot be
    // closed is at column 123.
    TTestCondition condition(Repeat("(", 120) + "1 +" + Repeat(")", 120));
  });
  ExpectEngineError(30066, "Boolean expression expected", [] {
    TTestCondition condition(Repeat("(", 120) + "x" + Repeat(")", 120));
  });
}

TEST(ExprParser, AbandonedAlternativesDoNotDoubleTheWork) {
  // Each level is first read as a numeric expression, which "||" then refutes; the string
  // rule must reuse the level's factor, or forty levels would take hours.
  TTestCondition nested("x = " + Repeat("(", 40) + "x" + Repeat(" || 'a')", 40));
  auto& comparison = dynamic_cast<TABSExprNodeComparison&>(*nested.Expression.Root());
  EXPECT_EQ(comparison.Right().Height(), 41);
  // A text operand turns each + into ||, so this builds the same shape through the sum rule.
  TTestCondition sums("x = " + Repeat("(", 40) + "x" + Repeat(" + 'a')", 40));
  TStandInAO ao;
  // The column is wide enough (50) for "b" plus forty 'a's.
  ao.Set(ao.AddColumn("x", aftString, 50), TextValue("b"));
  // Both expressions are bound to the row before any value is read; GetValue depends on the bound
  // field.
  sums.Expression.BindToOperators(&ao, nullptr, nullptr);
  nested.Expression.BindToOperators(&ao, nullptr, nullptr);
  const TABSVariant& value = comparison.Right().GetValue();
  EXPECT_EQ(value.AsString(), "b" + std::string(40, 'a'));
  auto& sumComparison = dynamic_cast<TABSExprNodeComparison&>(*sums.Expression.Root());
  EXPECT_EQ(sumComparison.Right().GetValue().AsString(), "b" + std::string(40, 'a'));
}

// 100000 terms form one + node with that many constant children, so the comparison's height is
// just 3. Setting x to 100000 makes the sum equal and the condition true.
TEST(ExprParser, LongSumsAndConjunctionsAreFlat) {
  constexpr int32_t kTerms = 100000;
  TTestCondition sum("x = 1" + Repeat(" + 1", kTerms - 1));
  auto& comparison = dynamic_cast<TABSExprNodeComparison&>(*sum.Expression.Root());
  EXPECT_EQ(comparison.Right().ChildCount(), kTerms);
  EXPECT_EQ(comparison.Height(), 3);
  TStandInAO ao;
  ao.Set(ao.AddColumn("x", aftInteger), IntValue(kTerms));
  sum.Expression.BindToOperators(&ao, nullptr, nullptr);
  EXPECT_TRUE(sum.Expression.IsTrue());

  // The parenthesised conjuncts are flattened into a single AND node of 20001 children.
  TTestCondition conjunction("x = 1" + Repeat(" AND (x = 1)", 20000));
  EXPECT_EQ(conjunction.Expression.Root()->ChildCount(), 20001);
  TTestCondition concatenation("x = 'a'" + Repeat(" || 'a'", 20000));
  // Child(0) of a comparison is its right operand, here the || node with 20001 children.
  EXPECT_EQ(concatenation.Expression.Root()->Child(0).ChildCount(), 20001);
}

// Dividing two integers keeps an integer, so 7 / 2 gives 3. Subtraction runs left to right (10 - 2
// - 3 = 5), and || turns the number 5 into text.
TEST(ExprParser, ValueExpressionsEvaluate) {
  struct TCase {
    const char* Text;
    const char* Value;
  };
  const TCase cases[] = {{"2 + 3 * 4", "14"}, {"- 2 * 3", "-6"},   {"'a' + 'b'", "ab"},
                         {"'a' || 'b'", "ab"}, {"(1 + 2) * 3", "9"}, {"10 - 2 - 3", "5"},
                         {"7 / 2", "3"},       {"'n' || 5", "n5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TTestCondition value(c.Text, nullptr, true);
    EXPECT_EQ(value.Expression.GetValue().AsString(), c.Value);
  }
}

}  // namespace
