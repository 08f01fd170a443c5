// Subqueries with a stand-in runner: where the parser finds a subquery's tokens (behind any
// number of parentheses, but not a parenthesised value that merely contains one), the
// value, EXISTS, IN and quantified forms with their row-count rules, running once or per
// evaluation, and the IN cache of an uncorrelated subquery.
#include "engine/sql/functions/ABSExprNodeSubquery.h"

#include <gtest/gtest.h>

#include <vector>

#include "FunctionTestSupport.h"

namespace {

// The rows a stand-in subquery yields: one vector of values per row.
class TStandInSubquery : public TABSSubqueryResult {
 public:
  // The rows are copied in at construction and never change, so every execution yields the same
  // rows.
  TStandInSubquery(int32_t fieldCount, std::vector<std::vector<TABSVariant>> rows, bool correlated)
      : FFieldCount(fieldCount), FRows(std::move(rows)), FCorrelated(correlated) {}

  // The tests at 569 and 582 show the consequence of this flag: false lets the node execute once
  // and remember results, while true makes it execute at each evaluation.
  bool RefersToOuterColumns() const override { return FCorrelated; }
  // Execution only counts calls, letting tests see how often the node re-runs the subquery.
  void Execute() override { ++Executions; }
  int32_t FieldCount() const override { return FFieldCount; }
  // Every field reports as aftInteger with size 0; a value subquery takes its type from this.
  TABSAdvancedFieldType FieldDataType(int32_t) const override { return aftInteger; }
  int32_t FieldDataSize(int32_t) const override { return 0; }
  int64_t RowCount() override { return static_cast<int64_t>(FRows.size()); }
  // Each call to First counts as one walk, a fresh scan of the rows. The tests compare walks to
  // see whether the node rescanned or reused an answer. It returns false for zero rows.
  bool First() override {
    ++Walks;
    FRow = 0;
    return !FRows.empty();
  }
  bool Next() override { return ++FRow < FRows.size(); }
  // at() throws std::out_of_range for a row or field number outside the stored rows.
  const TABSVariant& FieldValue(int32_t fieldNo) override { return FRows.at(FRow).at(static_cast<size_t>(fieldNo)); }

  int32_t Executions = 0;
  int32_t Walks = 0;

 private:
  int32_t FFieldCount;
  std::vector<std::vector<TABSVariant>> FRows;
  bool FCorrelated;
  size_t FRow = 0;
};

// Compiles every subquery into the same stand-in and remembers the token range it was given.
class TStandInRunner : public TABSSubqueryRunner {
 public:
  // The compiled text is the tokens from startPosition up to, but not including, endPosition,
  // joined by single blanks. endPosition must be the closing parenthesis. For "x IN ((SELECT a
  // FROM t))" that gives "( SELECT a FROM t )". Each call builds a new object from a copy of the
  // current Rows, so changing Rows later affects only later compiles.
  std::unique_ptr<TABSSubqueryResult> CompileSubquery(TABSLexer& lexer, int32_t startPosition,
                                                      int32_t endPosition) override {
    const auto& tokens = lexer.Command(lexer.CurrentCommandIndex()).Tokens;
    std::string text;
    for (int32_t i = startPosition; i < endPosition; ++i) text += (i > startPosition ? " " : "") + tokens[i].Text;
    Compiled.push_back(text);
    EXPECT_EQ(tokens.at(static_cast<size_t>(endPosition)).TokenType, tktRightParenthesis);
    auto result = std::make_unique<TStandInSubquery>(FieldCount, Rows, Correlated);
    // Last is non-owning: the returned pointer's owner keeps the object alive, and Last always
    // refers to the most recent compile.
    Last = result.get();
    return result;
  }

  int32_t FieldCount = 1;
  std::vector<std::vector<TABSVariant>> Rows;
  bool Correlated = false;
  std::vector<std::string> Compiled;
  TStandInSubquery* Last = nullptr;
};

// Builds one single-field row per value, in the given order; an empty list gives no rows.
std::vector<std::vector<TABSVariant>> Column(std::initializer_list<int32_t> values) {
  std::vector<std::vector<TABSVariant>> rows;
  for (int32_t value : values) rows.push_back({IntValue(value)});
  return rows;
}

// A condition or value over a column x, with the runner bound.
struct TSubqueryText {
  // The whole text must be consumed by the parser, since a leftover token means parsing stopped
  // early. Column x is added before binding so the expression can resolve it. The runner is bound
  // last, on the bound tree.
  TSubqueryText(const char* text, TStandInRunner& runner, bool value = false) : Condition(text, nullptr, value) {
    TToken token;
    EXPECT_FALSE(Condition.Text.Lexer.GetCurrentToken(token)) << "left over: " << token.Text;
    X = AO.AddColumn("x", aftInteger);
    Condition.Expression.BindToOperators(&AO, nullptr, nullptr);
    ABSBindSubqueryRunner(*Condition.Expression.Root(), runner);
  }
  // Sets x for the next evaluation, then evaluates the whole expression.
  std::string With(const TABSVariant& x) {
    AO.Set(X, x);
    return Show(Condition.Expression.Root()->GetValue());
  }
  TTestCondition Condition;
  TStandInAO AO;
  int32_t X = 0;
};

using Subquery = TFunctionTest;

// The one pair of parentheses that belongs to IN, EXISTS, a quantifier or a value subquery is
// dropped from the compiled text; any extra pairs stay inside it. A parenthesised expression such
// as "((SELECT a FROM t) + 1)" compiles only the inner SELECT, and an IN list can mix a subquery
// with plain items such as 5.
TEST_F(Subquery, ParserFindsTheTokensBehindAnyParentheses) {
  const struct {
    const char* Text;
    bool Value;
    const char* Tree;
    const char* Compiled;
  } cases[] = {
      {"x IN (SELECT a FROM t)", false, "op10(x,op0())", "SELECT a FROM t"},
      {"x IN ((SELECT a FROM t))", false, "op10(x,op0())", "( SELECT a FROM t )"},
      {"EXISTS (SELECT a FROM t WHERE (b = 1) AND c IN (1, 2))", false, "op12(op0())",
       "SELECT a FROM t WHERE ( b = 1 ) AND c IN ( 1 , 2 )"},
      {"x > ALL (SELECT a FROM t)", false, ">(x,op0())", "SELECT a FROM t"},
      {"x = SOME ((SELECT a FROM t) UNION (SELECT b FROM u))", false, "=(x,op0())",
       "( SELECT a FROM t ) UNION ( SELECT b FROM u )"},
      {"(SELECT a FROM t) + 1", true, "+(op0(),1)", "SELECT a FROM t"},
      {"((SELECT a FROM t)) * 2", true, "*(op0(),2)", "( SELECT a FROM t )"},
      {"((SELECT a FROM t) + 1) * 2", true, "*(+(op0(),1),2)", "SELECT a FROM t"},
      {"x IN ((SELECT a FROM t), 5)", false, "op10(x,op0(),5)", "SELECT a FROM t"},
      {"UPPER((SELECT a FROM t)) || 'x'", true, "||(UPPER(op0()),'x')", "SELECT a FROM t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TStandInRunner runner;
    runner.Rows = Column({1});
    TSubqueryText text(c.Text, runner, c.Value);
    EXPECT_EQ(RenderNode(*text.Condition.Expression.Root()), c.Tree);
    text.With(IntValue(1));
    ASSERT_EQ(runner.Compiled.size(), 1u);
    EXPECT_EQ(runner.Compiled[0], c.Compiled);
  }
}

// Trace: 5 + 1 gives 6 and 5 + 2 gives 7. The single walk shows the value was read once and kept
// while x changed. Zero rows, two rows and two fields each raise their own error: 20249, 20247 and
// 20246.
TEST_F(Subquery, AsValueNeedsOneColumnAndOneRow) {
  TStandInRunner runner;
  runner.Rows = Column({5});
  TSubqueryText one("(SELECT a FROM t) + x", runner, true);
  EXPECT_EQ(one.With(IntValue(1)), "INTEGER:6");
  EXPECT_EQ(one.With(IntValue(2)), "INTEGER:7");
  EXPECT_EQ(runner.Last->Walks, 1);  // the uncorrelated value is read once
  EXPECT_EQ(one.Condition.Expression.GetDataType(), aftInteger);

  runner.Rows = {};
  TSubqueryText none("(SELECT a FROM t)", runner, true);
  ExpectEngineError(20249, "Subquery must have one row, but it contains 0 rows", [&] { none.With(IntValue(1)); });

  runner.Rows = Column({1, 2});
  TSubqueryText two("(SELECT a FROM t)", runner, true);
  ExpectEngineError(20247, "Subquery must have only one row", [&] { two.With(IntValue(1)); });

  runner.FieldCount = 2;
  runner.Rows = {{IntValue(1), IntValue(2)}};
  TSubqueryText wide("(SELECT a, b FROM t)", runner, true);
  ExpectEngineError(20246, "Subquery must have only one result field, but subquery's FieldCount=2",
                    [&] { wide.With(IntValue(1)); });
}

// EXISTS depends only on whether a row exists, not on its values.
TEST_F(Subquery, Exists) {
  TStandInRunner runner;
  runner.Rows = Column({7});
  EXPECT_EQ(TSubqueryText("EXISTS (SELECT a FROM t)", runner).With(IntValue(1)), "LOGICAL:True");
  runner.Rows = {};
  EXPECT_EQ(TSubqueryText("EXISTS (SELECT a FROM t)", runner).With(IntValue(1)), "LOGICAL:False");
  EXPECT_EQ(TSubqueryText("NOT EXISTS (SELECT a FROM t)", runner).With(IntValue(1)), "LOGICAL:True");
}

// A NULL row matches nothing, so probing 3 gives False rather than NULL; a NULL probe gives NULL.
// Text is compared ignoring case, so 'b' finds "B".
TEST_F(Subquery, InLocatesTheValue) {
  TStandInRunner runner;
  runner.Rows = Column({1, 2});
  runner.Rows.push_back({TABSVariant(bftInteger)});  // a NULL row matches nothing
  TSubqueryText in("x IN (SELECT a FROM t)", runner);
  EXPECT_EQ(in.With(IntValue(2)), "LOGICAL:True");
  EXPECT_EQ(in.With(IntValue(3)), "LOGICAL:False");
  EXPECT_EQ(in.With(TABSVariant()), "LOGICAL:NULL");
  TSubqueryText notIn("x NOT IN (SELECT a FROM t)", runner);
  EXPECT_EQ(notIn.With(IntValue(3)), "LOGICAL:True");

  runner.Rows = {{TextValue("B")}};
  TTestCondition text("'b' IN (SELECT a FROM t)");
  ABSBindSubqueryRunner(*text.Expression.Root(), runner);
  EXPECT_TRUE(text.Expression.IsTrue());  // as an IN list compares: ignoring case
}

// Walk trace: probe 2 scans (1 walk). Probe 2 again reuses the answer (still 1). Probe 9 scans
// (2). Probe 2 scans again (3), because only the last probe's answer is kept. The subquery
// executes once throughout.
TEST_F(Subquery, UncorrelatedRunsOnceAndRemembersTheLastProbe) {
  TStandInRunner runner;
  runner.Rows = Column({1, 2, 3});
  TSubqueryText in("x IN (SELECT a FROM t)", runner);
  EXPECT_EQ(in.With(IntValue(2)), "LOGICAL:True");
  EXPECT_EQ(in.With(IntValue(2)), "LOGICAL:True");
  EXPECT_EQ(runner.Last->Walks, 1);  // the second probe of 2 took the remembered answer
  EXPECT_EQ(in.With(IntValue(9)), "LOGICAL:False");
  EXPECT_EQ(in.With(IntValue(2)), "LOGICAL:True");
  EXPECT_EQ(runner.Last->Walks, 3);
  EXPECT_EQ(runner.Last->Executions, 1);
}

// Even with the same x each time, a correlated subquery executes and walks at every evaluation.
// The value form compiles a new object, so Last's counts restart, and it reaches 2 after two
// evaluations.
TEST_F(Subquery, CorrelatedRunsAtEveryEvaluation) {
  TStandInRunner runner;
  runner.Rows = Column({1});
  runner.Correlated = true;
  TSubqueryText in("x IN (SELECT a FROM t WHERE t.b = x)", runner);
  in.With(IntValue(1));
  in.With(IntValue(1));
  in.With(IntValue(1));
  EXPECT_EQ(runner.Last->Executions, 3);
  EXPECT_EQ(runner.Last->Walks, 3);  // no remembered answer for a correlated subquery
  TSubqueryText value("(SELECT a FROM t WHERE t.b = x) + 0", runner, true);
  value.With(IntValue(1));
  value.With(IntValue(1));
  EXPECT_EQ(runner.Last->Executions, 2);
}

// With no rows, both ALL and SOME give False here. 3 >= ALL {3, 3} holds because equality counts.
TEST_F(Subquery, QuantifiedComparisons) {
  const struct {
    const char* Text;
    std::initializer_list<int32_t> Rows;
    int32_t X;
    const char* Expected;
  } cases[] = {
      {"x > ALL (SELECT a FROM t)", {1, 2}, 3, "LOGICAL:True"},
      {"x > ALL (SELECT a FROM t)", {1, 2}, 2, "LOGICAL:False"},
      {"x > ALL (SELECT a FROM t)", {}, 3, "LOGICAL:False"},
      {"x > ANY (SELECT a FROM t)", {1, 5}, 3, "LOGICAL:True"},
      {"x < ANY (SELECT a FROM t)", {1, 2}, 3, "LOGICAL:False"},
      {"x = SOME (SELECT a FROM t)", {1, 2}, 2, "LOGICAL:True"},
      {"x = SOME (SELECT a FROM t)", {}, 2, "LOGICAL:False"},
      {"x <> ALL (SELECT a FROM t)", {1, 2}, 3, "LOGICAL:True"},
      {"x >= ALL (SELECT a FROM t)", {3, 3}, 3, "LOGICAL:True"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " x=" + std::to_string(c.X));
    // A fresh runner per case keeps rows and counters from carrying over.
    TStandInRunner runner;
    runner.Rows = Column(c.Rows);
    TSubqueryText text(c.Text, runner);
    EXPECT_EQ(text.With(IntValue(c.X)), c.Expected);
  }
}

// No runner is ever bound, so evaluation raises 20137.
TEST_F(Subquery, NeedsARunner) {
  TTestCondition text("EXISTS (SELECT a FROM t)");
  ExpectEngineError(20137, "Nil pointer occured", [&] { text.Expression.IsTrue(); });
}

}  // namespace
