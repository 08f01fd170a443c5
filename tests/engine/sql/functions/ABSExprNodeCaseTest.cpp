// CASE in both forms and COALESCE through SQL text: which branch is taken (NULLs equal and
// case ignored in the simple form), the common type of the results, and rows that switch
// branches.
#include "engine/sql/functions/ABSExprNodeCase.h"

#include <gtest/gtest.h>

#include "FunctionTestSupport.h"

namespace {

class CaseValue : public TValueCaseTest {};

TEST_P(CaseValue, Evaluates) { Check(); }

// The simple form compares ignoring case and lets NULL match NULL. Results take one common type,
// so 1 beside 2.5 is FLOAT:1, a NULL ELSE takes the text branch's type, and an all-NULL COALESCE
// is INTEGER. CASE binds as one operand, so 1 + 10 * 2 = 21.
const TValueCase kCaseCases[] = {
    {"SimpleMatch", "CASE 2 WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END", "STRING:two"},
    {"SimpleFirstMatchWins", "CASE 1 WHEN 1 THEN 'first' WHEN 1 THEN 'second' END", "STRING:first"},
    {"SimpleElse", "CASE 5 WHEN 1 THEN 'one' ELSE 'many' END", "STRING:many"},
    {"SimpleNoMatchNoElse", "CASE 5 WHEN 1 THEN 'one' END", "STRING:NULL"},
    {"SimpleIgnoresCase", "CASE 'b' WHEN 'B' THEN 'yes' ELSE 'no' END", "STRING:yes"},
    {"SimpleNullsAreEqual", "CASE NULL WHEN NULL THEN 'equal' ELSE 'no' END", "STRING:equal"},
    {"SimpleNullMatchesNoValue", "CASE NULL WHEN 1 THEN 'one' ELSE 'no' END", "STRING:no"},
    {"SearchedFirstTrue", "CASE WHEN 1 > 2 THEN 'a' WHEN 2 > 1 THEN 'b' WHEN 3 > 1 THEN 'c' END", "STRING:b"},
    {"SearchedCompoundCondition", "CASE WHEN 1 = 1 AND NOT 2 = 3 THEN 'yes' END", "STRING:yes"},
    {"SearchedElse", "CASE WHEN 1 = 2 THEN 'a' ELSE 'z' END", "STRING:z"},
    {"SearchedNoMatch", "CASE WHEN 1 = 2 THEN 5 END", "INTEGER:NULL"},
    {"CommonTypeOfResults", "CASE WHEN 1 = 1 THEN 1 ELSE 2.5 END", "FLOAT:1"},
    {"NullElseTakesTextType", "CASE WHEN 1 = 2 THEN 'a' ELSE NULL END", "STRING:NULL"},
    {"NestedCase", "CASE WHEN 1 = 1 THEN CASE 3 WHEN 3 THEN 'in' END END", "STRING:in"},
    {"CaseInArithmetic", "1 + CASE 1 WHEN 1 THEN 10 END * 2", "INTEGER:21"},
    {"CoalesceFirstNonNull", "COALESCE(NULL, NULL, 'x', 'y')", "STRING:x"},
    {"CoalesceFirstArgument", "COALESCE(3, NULL)", "INTEGER:3"},
    {"CoalesceAllNull", "COALESCE(NULL, NULL)", "INTEGER:NULL"},
    {"CoalesceSingle", "COALESCE('a')", "STRING:a"},
    {"CoalesceCommonType", "COALESCE(NULL, 2, 2.5)", "FLOAT:2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CaseValue, ::testing::ValuesIn(kCaseCases), CaseName);

using Case = TFunctionTest;

TEST_F(Case, RowsTakeTheirOwnBranch) {
  TStandInAO ao;
  const int32_t x = ao.AddColumn("x", aftInteger);
  const int32_t s = ao.AddColumn("s", aftString, 10);
  // Each branch reads s differently, so the rows below walk all three branches and the NULL cases
  // inside them.
  TValueText value("CASE WHEN x IS NULL THEN COALESCE(s, '-') WHEN x > 0 THEN s ELSE UPPER(s) END");
  value.Condition.Expression.BindToOperators(&ao, nullptr, nullptr);
  const struct {
    bool NullX;
    int32_t X;
    const char* S;
    const char* Expected;
  } rows[] = {{false, 1, "ab", "STRING:ab"},
              {false, -1, "ab", "STRING:AB"},
              {true, 0, nullptr, "STRING:-"},
              {true, 0, "cd", "STRING:cd"},
              {false, 0, nullptr, "STRING:NULL"}};
  // With x at 0 and s NULL, the ELSE branch applies UPPER to NULL and yields NULL. With x NULL,
  // COALESCE supplies '-'.
  for (const auto& row : rows) {
    if (row.NullX)
      ao.SetNull(x);
    else
      ao.Set(x, IntValue(row.X));
    if (row.S)
      ao.Set(s, TextValue(row.S));
    else
      ao.SetNull(s);
    EXPECT_EQ(Show(value.Root().GetValue()), row.Expected) << row.X << " " << (row.S ? row.S : "NULL");
  }
  // The result type and size come from s, a string of 10, which every branch returns.
  EXPECT_EQ(value.Root().GetDataType(), aftString);
  EXPECT_EQ(value.Root().GetDataSize(), 10);
}

// A BLOB result beside an integer has no common type, and asking for the type raises 30284.
TEST_F(Case, IncompatibleResultsHaveNoType) {
  ExpectEngineError(30284, "Cannot determine expression type",
                    [] { TValueText("CASE WHEN 1 = 1 THEN MIMETOBIN('TQ==') ELSE 1 END").Root().GetDataType(); });
}

}  // namespace
