// TABSExpression's entry points for datasets (filters with the partial-key and case
// options, record location, single comparisons) and its evaluation rules.
#include "engine/sql/expr/ABSExpression.h"

#include <gtest/gtest.h>

#include "ExprTestSupport.h"

namespace {

// The fixture's cursor has an integer ID, a 20-character Name and a date-time Born; the saved
// field numbers address them in Set.
class ExpressionOnCursor : public ::testing::Test {
 protected:
  ExpressionOnCursor() {
    ID = Cursor.AddField("ID", aftInteger);
    Name = Cursor.AddField("Name", aftString, 20);
    Born = Cursor.AddField("Born", aftDateTime);
  }
  // The expression must already be parsed against Cursor. A default TABSVariant writes NULL, and
  // Born is left as it is.
  bool Matches(TABSExpression& expression, const TABSVariant& id, const TABSVariant& name) {
    Cursor.Set(ID, id);
    Cursor.Set(Name, name);
    return expression.IsTrue();
  }
  TStandInCursor Cursor;
  int32_t ID, Name, Born;
};

// The third ParseFilter argument makes a trailing star a prefix match, and the fourth ignores
// case. 'Jo*' then matches Jo and John, but not john or NULL.
TEST_F(ExpressionOnCursor, FilterWithPartialKey) {
  TABSExpression partial;
  partial.ParseFilter(Cursor, "Name = 'Jo*'", true, false);
  EXPECT_TRUE(Matches(partial, IntValue(1), TextValue("Jo")));
  EXPECT_TRUE(Matches(partial, IntValue(1), TextValue("John")));
  EXPECT_FALSE(Matches(partial, IntValue(1), TextValue("Bob")));
  EXPECT_FALSE(Matches(partial, IntValue(1), TextValue("john")));
  EXPECT_FALSE(Matches(partial, IntValue(1), TABSVariant()));
  TABSExpression noCase;
  noCase.ParseFilter(Cursor, "Name = 'jo*'", true, true);
  EXPECT_TRUE(Matches(noCase, IntValue(1), TextValue("JOHN")));
  // A lone star is the empty prefix: every name but NULL begins with it.
  TABSExpression everything;
  everything.ParseFilter(Cursor, "Name = '*'", true, false);
  EXPECT_TRUE(Matches(everything, IntValue(1), TextValue("Bob")));
  EXPECT_FALSE(Matches(everything, IntValue(1), TABSVariant()));
  TABSExpression nothing;
  // Every non-NULL name begins with the empty prefix, so <> rejects all of them.
  nothing.ParseFilter(Cursor, "Name <> '*'", true, false);
  EXPECT_FALSE(Matches(nothing, IntValue(1), TextValue("Bob")));
  // Without the option the star is a character like any other.
  TABSExpression literal;
  literal.ParseFilter(Cursor, "Name = 'Jo*'", false, false);
  EXPECT_FALSE(Matches(literal, IntValue(1), TextValue("John")));
  EXPECT_TRUE(Matches(literal, IntValue(1), TextValue("Jo*")));
}

// Blank or whitespace-only filters are rejected before parsing. A token left over after a complete
// condition is reported at its column (x at 8), and a bare field is not a condition.
TEST_F(ExpressionOnCursor, FilterErrors) {
  TABSExpression expression;
  for (const char* blank : {"", "   ", " \r\n "}) {
    SCOPED_TRACE(blank);
    ExpectEngineError(30119, "Blank SQL command", [&] { expression.ParseFilter(Cursor, blank, false, false); });
  }
  ExpectEngineError(30064, "Unexpected token 'x' found at line 1, column 8",
                    [&] { expression.ParseFilter(Cursor, "ID = 1 x", false, false); });
  ExpectEngineError(30066, "Boolean expression expected, but 'ID' found at line 1, column 1",
                    [&] { expression.ParseFilter(Cursor, "ID", false, false); });
}

// Names split on ';' are paired by index with the keys, each pair becoming an equality joined by
// AND. Text keys are case-sensitive without the ignore-case flag.
TEST_F(ExpressionOnCursor, LocateBuildsOneEqualityPerField) {
  TABSExpression expression;
  // Non-strict NULLs must be set before parsing; the NULL-key case below depends on it.
  expression.SetStrictNulls(false);
  const TABSVariant keys[] = {IntValue(2), TextValue("b")};
  expression.ParseLocate(Cursor, "ID; Name", keys, false, false);
  EXPECT_EQ(RenderNode(*expression.Root()), "AND(=(ID,2),=(Name,'b'))");
  EXPECT_TRUE(Matches(expression, IntValue(2), TextValue("b")));
  EXPECT_FALSE(Matches(expression, IntValue(2), TextValue("B")));
  EXPECT_FALSE(Matches(expression, IntValue(3), TextValue("b")));

  // A NULL key finds a NULL field when comparisons are not strict.
  const TABSVariant nullKey[] = {TABSVariant(bftString)};
  // Parsing again into the same object replaces its previous tree.
  expression.ParseLocate(Cursor, "Name", nullKey, false, false);
  EXPECT_TRUE(Matches(expression, IntValue(1), TABSVariant()));
  EXPECT_FALSE(Matches(expression, IntValue(1), TextValue("a")));

  const TABSVariant partialKey[] = {TextValue("jo")};
  // With the partial and ignore-case flags, the key "jo" acts as a case-insensitive prefix and
  // finds "John".
  expression.ParseLocate(Cursor, "Name", partialKey, true, true);
  EXPECT_TRUE(Matches(expression, IntValue(1), TextValue("John")));
}

// With one name and one key the counts agree, so the second call reaches the field lookup and
// reports the unknown name.
TEST_F(ExpressionOnCursor, LocateCountsMustAgree) {
  TABSExpression expression;
  const TABSVariant keys[] = {IntValue(2)};
  ExpectEngineError(30112, "Count of FieldNames (2) not equal counts of KeyValues (1)",
                    [&] { expression.ParseLocate(Cursor, "ID;Name", keys, false, false); });
  ExpectEngineError(30115, "Field 'Nope' not found",
                    [&] { expression.ParseLocate(Cursor, "Nope", keys, false, false); });
}

// A float key on a date-time field compares as a fractional date-time, so 38000.5 equals the
// stored value. The whole-number key fails until the field holds exactly 38000, because each
// IsTrue reads the cursor's current record.
TEST_F(ExpressionOnCursor, LocateTakesNumbersForDateFieldsAsDateTimes) {
  TABSVariant when(bftDateTime);
  when.SetAsFractionalDateTime(38000.5);
  Cursor.Set(Born, when);
  TABSExpression expression;
  TABSVariant fractional(bftFloat);
  fractional.SetAsDouble(38000.5);
  expression.ParseLocate(Cursor, "Born", std::span<const TABSVariant>(&fractional, 1), false, false);
  EXPECT_TRUE(expression.IsTrue());
  const TABSVariant wholeDays[] = {IntValue(38000)};
  expression.ParseLocate(Cursor, "Born", wholeDays, false, false);
  EXPECT_FALSE(expression.IsTrue());
  when.SetAsFractionalDateTime(38000);
  Cursor.Set(Born, when);
  EXPECT_TRUE(expression.IsTrue());
}

TEST_F(ExpressionOnCursor, SingleComparison) {
  TABSExpression expression;
  expression.SetStrictNulls(false);
  // With strict NULLs off, ID >= 5 is true for 5, false for 4, and false when ID is NULL.
  expression.ParseComparison(Cursor, "ID", IntValue(5), doGE);
  EXPECT_TRUE(Matches(expression, IntValue(5), TABSVariant()));
  EXPECT_FALSE(Matches(expression, IntValue(4), TABSVariant()));
  EXPECT_FALSE(Matches(expression, TABSVariant(), TABSVariant()));
}

TEST(Expression, EvaluationRules) {
  TABSExpression empty;
  // An expression that was never parsed raises the same error from IsTrue and from GetValue.
  ExpectEngineError(30110, "Value is Null", [&] { empty.IsTrue(); });
  ExpectEngineError(30110, "Value is Null", [&] { empty.GetValue(); });

  TStandInAO ao;
  const int32_t x = ao.AddColumn("x", aftInteger);
  TTestCondition condition("x LIKE '2%'");
  condition.Expression.BindToOperators(&ao, nullptr, nullptr);
  ao.SetNull(x);
  // With x NULL, GetValue(true) keeps the NULL result of LIKE, while GetValue(false) folds it to
  // logical false, which is also what IsTrue reports.
  EXPECT_TRUE(condition.Expression.GetValue(true).IsNull());
  const TABSVariant& folded = condition.Expression.GetValue(false);
  ASSERT_FALSE(folded.IsNull());
  EXPECT_FALSE(folded.AsLogical());
  EXPECT_FALSE(condition.Expression.IsTrue());
  // The integer 2 is matched against the pattern '2%' and succeeds; the result type is logical and
  // not aggregated.
  ao.Set(x, IntValue(2));
  EXPECT_TRUE(condition.Expression.IsTrue());
  EXPECT_EQ(condition.Expression.GetDataType(), aftLogical);
  EXPECT_FALSE(condition.Expression.IsAggregated());
}

}  // namespace
