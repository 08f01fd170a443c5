// Comparisons: every operator with and without strict NULLs, the language's NULL edge
// cases through parsed conditions, case and prefix options, the wide-constant narrowing
// of Prepare, join equalities, and which comparisons offer themselves for which index
// column, what conditions they add, and which of them a record of an index range skips.
#include "engine/sql/expr/ABSExprNodeComparison.h"

#include <gtest/gtest.h>

#include "ExprTestSupport.h"
#include "engine/sql/expr/ABSExprNodeBoolean.h"
#include "engine/storage/search/ABSScanSearchCondition.h"
#include "engine/storage/table/ABSIndexDef.h"

namespace {

// Each operator is evaluated on six operand pairs in both modes, and the result is never NULL. In
// strict mode any NULL operand gives false, even for <>. In loose mode NULL acts as a value below
// every other and equal to itself: for NULL vs 2, <, <= and <> hold; for 2 vs NULL, >, >= and <>
// hold; for NULL vs NULL, =, >= and <= hold.
TEST(ExprNodeComparison, OperatorsWithAndWithoutStrictNulls) {
  // Outcomes in the order: less, equal, greater, left NULL, right NULL, both NULL.
  struct TCase {
    uint8_t Op;
    // Indexed by outcome k, the same index as operands; Strict is checked when the node is built
    // strict, Loose otherwise.
    bool Strict[6];
    bool Loose[6];
  };
  const TCase cases[] = {
      {doEQ, {false, true, false, false, false, false}, {false, true, false, false, false, true}},
      {doNE, {true, false, true, false, false, false}, {true, false, true, true, true, false}},
      {doGT, {false, false, true, false, false, false}, {false, false, true, false, true, false}},
      {doLT, {true, false, false, false, false, false}, {true, false, false, true, false, false}},
      {doGE, {false, true, true, false, false, false}, {false, true, true, false, true, true}},
      {doLE, {true, true, false, false, false, false}, {true, true, false, true, false, true}},
  };
  // Used as the NULL operand in outcomes 3 to 5; it carries the integer type of the other
  // operands.
  const TABSVariant null(bftInteger);
  // Pairs follow the outcome order with 2 as the reference value, so pair 0 (1, 2) is the less
  // case and pair 2 (3, 2) the greater case.
  const std::pair<TABSVariant, TABSVariant> operands[6] = {
      {IntValue(1), IntValue(2)}, {IntValue(2), IntValue(2)}, {IntValue(3), IntValue(2)},
      {null, IntValue(2)},        {IntValue(2), null},        {null, null}};
  for (const auto& c : cases) {
    for (int k = 0; k < 6; ++k) {
      for (bool strict : {true, false}) {
        SCOPED_TRACE(std::string(ExprOperatorText(c.Op)) + " outcome " + std::to_string(k) +
                     (strict ? " strict" : " loose"));
        // The last argument selects strict NULL handling; each node owns fresh constants, so no
        // case shares state with another.
        TABSExprNodeComparison node(c.Op, std::make_unique<TABSExprNodeConst>(operands[k].first),
                                    std::make_unique<TABSExprNodeConst>(operands[k].second), strict);
        const TABSVariant& result = node.GetValue();
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(result.AsLogical(), strict ? c.Strict[k] : c.Loose[k]);
      }
    }
  }
}

struct TRow {
  TStandInAO AO;
  // Members initialize in declaration order, so AO is built before these AddColumn calls run, and
  // the returned column numbers are the ones later given to Set.
  int32_t Name = AO.AddColumn("name", aftString, 20);
  int32_t Qty = AO.AddColumn("qty", aftInteger);
  // Writes one row into the operator, parses text as a condition, then binds and prepares before
  // evaluating; Prepare comes after binding because it narrows constants by the bound field's
  // type.
  bool Eval(std::string_view text, const TABSVariant& name, const TABSVariant& qty,
            const TABSSQLParams* params = nullptr) {
    AO.Set(Name, name);
    AO.Set(Qty, qty);
    TTestCondition condition(text, params);
    condition.Expression.BindToOperators(&AO, nullptr, nullptr);
    condition.Expression.Prepare();
    return condition.Expression.IsTrue();
  }
};

TEST(ExprNodeComparison, NullEdgeCasesOfTheLanguage) {
  // A single text parameter named p holding "Jo"; Clear fixes its type as text before the value is
  // set.
  TABSSQLParams params;
  TABSSQLParam& p = params.AddParam();
  p.SetName("p");
  p.Clear(bftString);
  p.SetAsString("Jo");
  TRow row;
  // An untyped NULL, written into whichever column a case needs.
  const TABSVariant null;
  // A text parameter makes the comparison loose: NULL names are not equal, but differ.
  EXPECT_FALSE(row.Eval("name = :p", null, IntValue(1), &params));
  EXPECT_TRUE(row.Eval("name <> :p", null, IntValue(1), &params));
  EXPECT_TRUE(row.Eval("name = :p", TextValue("Jo"), IntValue(1), &params));
  // Numbers compare strictly: neither = nor <> holds for NULL.
  EXPECT_FALSE(row.Eval("qty = 5", TextValue("a"), null));
  EXPECT_FALSE(row.Eval("qty <> 5", TextValue("a"), null));
  EXPECT_TRUE(row.Eval("qty <> 5", TextValue("a"), IntValue(4)));
  // name = NULL finds the NULL names; name = '' is IS NULL.
  EXPECT_TRUE(row.Eval("name = NULL", null, IntValue(1)));
  EXPECT_FALSE(row.Eval("name = NULL", TextValue("a"), IntValue(1)));
  // The empty literal matches a NULL name, so here '' and NULL select the same rows; the next line
  // shows that a non-empty name differs from ''.
  EXPECT_TRUE(row.Eval("name = ''", null, IntValue(1)));
  EXPECT_TRUE(row.Eval("name <> ''", TextValue("a"), IntValue(1)));
  // Comparisons are case-sensitive in SQL.
  EXPECT_FALSE(row.Eval("name = 'JO'", TextValue("Jo"), IntValue(1)));
  // Texts are ordered by character, so 'a' sorts before 'b'.
  EXPECT_TRUE(row.Eval("name < 'b'", TextValue("a"), IntValue(1)));
}

TEST(ExprNodeComparison, CaseAndPrefixFlags) {
  // Builds a loose equality of two text constants with the given options; with prefix matching the
  // right side only has to start the left, e.g. "Jo" against "John" holds, and with case folding
  // "JO" does too.
  auto compare = [](const char* left, const char* right, bool caseInsensitive, bool prefix) {
    TABSExprNodeComparison node(doEQ, std::make_unique<TABSExprNodeConst>(TextValue(left)),
                                std::make_unique<TABSExprNodeConst>(TextValue(right)), false);
    node.SetCaseInsensitive(caseInsensitive);
    node.SetPartialCompare(prefix);
    return node.GetValue().AsLogical();
  };
  EXPECT_FALSE(compare("John", "JO", false, true));
  EXPECT_TRUE(compare("John", "JO", true, true));
  EXPECT_TRUE(compare("John", "Jo", false, true));
  // Without prefix matching the whole text must match, so "Jo" no longer equals "John".
  EXPECT_FALSE(compare("John", "Jo", false, false));
  EXPECT_TRUE(compare("JOHN", "john", true, false));
}

// A wide constant compared with a single-byte text, char or GUID field becomes a single-byte
// string during Prepare and keeps the text "abc"; a wide string field leaves it wide.
TEST(ExprNodeComparison, PrepareNarrowsWideConstantsForSingleByteFields) {
  for (TABSAdvancedFieldType type : {aftString, aftChar, aftGuid, aftWideString}) {
    SCOPED_TRACE(static_cast<int>(type));
    TStandInAO ao;
    ao.AddColumn("x", type, 40);
    auto field = std::make_unique<TABSExprNodeField>("", "x");
    auto constant = std::make_unique<TABSExprNodeConst>(WideValue(u"abc"));
    // A raw pointer taken before ownership moves into the node, so the constant can be inspected
    // after Prepare; it stays valid while node lives.
    TABSExprNodeConst* constantNode = constant.get();
    TABSExprNodeComparison node(doEQ, std::move(field), std::move(constant), false);
    // Binding supplies the field type that Prepare reads, so it has to come first.
    node.BindToOperators(&ao, nullptr, nullptr);
    node.Prepare();
    EXPECT_EQ(constantNode->Value().DataType(), type == aftWideString ? bftWideString : bftString);
    EXPECT_EQ(constantNode->Value().AsString(), "abc");
  }
}

TEST(ExprNodeComparison, JoinEquality) {
  TStandInAO first;
  first.AddColumn("id", aftInteger, 0, "A");
  first.AddColumn("name", aftString, 10, "A");
  TStandInAO second;
  second.AddColumn("id", aftInteger, 0, "B");
  second.AddColumn("ref", aftInteger, 0, "B");
  // Asks whether the condition equates a field of first with a field of second; each call parses
  // its text afresh.
  auto isJoin = [&](const char* text) {
    TTestCondition condition(text);
    return condition.Expression.IsJoinEquality(&first, &second);
  };
  EXPECT_TRUE(isJoin("A.id = B.id"));
  // Operand order does not matter: ref belongs to B and name to A, and unqualified names are found
  // by searching both operators.
  EXPECT_TRUE(isJoin("ref = name"));
  EXPECT_FALSE(isJoin("A.id = A.name"));
  EXPECT_FALSE(isJoin("A.id < B.id"));
  EXPECT_FALSE(isJoin("A.id = 1"));
  // Unqualified id exists in both operators, so resolution throws an ambiguity error instead of
  // answering false.
  ExpectEngineError(10405, "Ambiguous field reference to 'id'", [&] { isJoin("id = ref"); });
}

// ---- index conditions ----

class ExprIndexConditions : public ::testing::Test {
 protected:
  // NAME and CODE are texts of 30 and 4 characters; CODE's length decides below whether a longer
  // constant can use its index.
  ExprIndexConditions() {
    Cursor.AddField("ID", aftInteger);
    Cursor.AddField("NAME", aftString, 30);
    Cursor.AddField("CODE", aftString, 4);
  }

  TABSIndexDef& AddIndex(std::initializer_list<const char*> columns, bool descending = false,
                         bool caseInsensitive = false) {
    TABSIndexDef& index = Indexes.AddNew();
    index.Name = "I" + std::to_string(Indexes.Count());
    index.ObjectID = 100 + Indexes.Count();
    for (const char* name : columns) {
      TABSIndexColumn column;
      column.Name = name;
      column.Descending = descending ? 1 : 0;
      column.CaseInsensitive = caseInsensitive ? 1 : 0;
      column.Length = 40;
      index.Columns.push_back(column);
    }
    return index;
  }

  // ParseFilter takes the partial flag before the case flag, the reverse of this helper's
  // parameters.
  std::unique_ptr<TABSExpression> Filter(const char* text, bool caseInsensitive = false, bool partial = false) {
    auto expression = std::make_unique<TABSExpression>();
    expression->ParseFilter(Cursor, text, partial, caseInsensitive);
    return expression;
  }

  TStandInCursor Cursor;
  TABSIndexDefs Indexes;
};

// In these cases =, <, <=, >, >= between the column's field and a value of its type qualify in
// either order, as do IS NULL and IS NOT NULL; <>, IN, BETWEEN, LIKE, NOT, field against field,
// arithmetic on the field and a text against ID do not. A later column needs EarlierEqual and then
// accepts = and IS NULL but not > or IS NOT NULL. The index's case setting must match the
// filter's, the partial filter fails, and a 5-character constant is refused for the 4-character
// CODE.
TEST_F(ExprIndexConditions, WhichNodesQualifyForWhichColumn) {
  TABSIndexDef& byID = AddIndex({"ID"});
  TABSIndexDef& byName = AddIndex({"NAME"});
  // The column is given in lower case and still matches NAME, as the cases below show.
  TABSIndexDef& byNameNoCase = AddIndex({"name"}, false, true);
  TABSIndexDef& byIDName = AddIndex({"ID", "NAME"});
  TABSIndexDef& byCode = AddIndex({"CODE"});
  struct TCase {
    const char* Text;
    const TABSIndexDef* Index;
    // Column is the position in Index being asked about; EarlierEqual is passed as the third
    // argument, and column 1 qualifies only where it is true.
    int32_t Column;
    bool EarlierEqual;
    bool CaseInsensitive;
    bool Partial;
    bool Expected;
  };
  const TCase cases[] = {
      {"ID = 5", &byID, 0, true, false, false, true},
      {"ID > 5", &byID, 0, true, false, false, true},
      {"5 >= ID", &byID, 0, true, false, false, true},
      {"ID <> 5", &byID, 0, true, false, false, false},
      {"ID = 5", &byName, 0, true, false, false, false},
      {"ID IN (5)", &byID, 0, true, false, false, false},
      {"ID BETWEEN 1 AND 5", &byID, 0, true, false, false, false},
      {"NAME LIKE 'a%'", &byName, 0, true, false, false, false},
      {"ID = ID", &byID, 0, true, false, false, false},
      {"ID + 1 = 5", &byID, 0, true, false, false, false},
      {"ID = 'x'", &byID, 0, true, false, false, false},
      {"NAME = 'x'", &byName, 0, true, false, false, true},
      {"NAME = 'x'", &byNameNoCase, 0, true, false, false, false},
      {"NAME = 'x'", &byNameNoCase, 0, true, true, false, true},
      {"NAME = 'x'", &byName, 0, true, true, false, false},
      {"NAME = 'x*'", &byName, 0, true, false, true, false},
      {"CODE = 'abcd'", &byCode, 0, true, false, false, true},
      {"CODE = 'abcde'", &byCode, 0, true, false, false, false},
      {"NAME = 'x'", &byIDName, 1, true, false, false, true},
      {"NAME = 'x'", &byIDName, 1, false, false, false, false},
      {"NAME > 'x'", &byIDName, 1, true, false, false, false},
      {"ID = 5", &byIDName, 1, true, false, false, false},
      {"ID IS NULL", &byID, 0, true, false, false, true},
      {"NAME IS NULL", &byIDName, 1, true, false, false, true},
      {"NAME IS NULL", &byIDName, 1, false, false, false, false},
      {"ID IS NOT NULL", &byID, 0, true, false, false, true},
      {"NAME IS NOT NULL", &byIDName, 1, true, false, false, false},
      {"NOT ID = 5", &byID, 0, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " on " + c.Index->Name + " column " + std::to_string(c.Column));
    auto expression = Filter(c.Text, c.CaseInsensitive, c.Partial);
    EXPECT_EQ(expression->Root()->CanUseIndexColumn(c.Column, c.EarlierEqual, Cursor.SessionID(), *c.Index),
              c.Expected);
  }
}

// A stand-in for UPPER / LOWER of the function library: the comparison only looks at the
// code and the single argument.
class TCaseMapping : public TABSExprNode {
 public:
  explicit TCaseMapping(uint8_t op) : TABSExprNode(op) {}
  // Returns the child's value unchanged, so no case mapping happens; only the index decision is
  // under test.
  TABSVariant& GetValue() override { return Child(0).GetValue(); }
};

// UPPER or LOWER of NAME compared with a constant can use the case-insensitive index on NAME but
// not the case-sensitive one.
TEST_F(ExprIndexConditions, UpperOrLowerOfAFieldServesACaseInsensitiveIndex) {
  TABSIndexDef& byName = AddIndex({"NAME"});
  TABSIndexDef& byNameNoCase = AddIndex({"NAME"}, false, true);
  for (uint8_t op : {doUPPER, doLOWER}) {
    auto mapping = std::make_unique<TCaseMapping>(op);
    mapping->AddChild(std::make_unique<TABSExprNodeField>("", "NAME"));
    TABSExprNodeComparison node(doEQ, std::move(mapping), std::make_unique<TABSExprNodeConst>(TextValue("X")), false);
    // Binding the comparison reaches the field through the mapping node, which was given its child
    // before being moved in.
    node.BindToCursor(Cursor);
    EXPECT_TRUE(node.CanUseIndexColumn(0, true, Cursor.SessionID(), byNameNoCase));
    EXPECT_FALSE(node.CanUseIndexColumn(0, true, Cursor.SessionID(), byName));
  }
}

// A temporary index owned by one session answers only for that session; another session ID, here
// one higher, is refused even for a plain equality.
TEST_F(ExprIndexConditions, TemporaryIndexServesOnlyItsSession) {
  TABSIndexDef& index = AddIndex({"ID"});
  index.Temporary = kABSTemporaryIndex;
  index.OwnerSessionID = Cursor.SessionID();
  auto expression = Filter("ID = 5");
  EXPECT_TRUE(expression->Root()->CanUseIndexColumn(0, true, Cursor.SessionID(), index));
  EXPECT_FALSE(expression->Root()->CanUseIndexColumn(0, true, Cursor.SessionID() + 1, index));
}

// A field marked as an outer reference counts as a value, so outer ID < ID is treated like 5 < ID
// and can bound the ID index although both sides name the same field.
TEST_F(ExprIndexConditions, OuterReferenceIsAValueSide) {
  TABSIndexDef& index = AddIndex({"ID"});
  auto outer = std::make_unique<TABSExprNodeField>("", "ID");
  outer->BindToCursor(Cursor);
  outer->SetOuterReference(true);
  auto field = std::make_unique<TABSExprNodeField>("", "ID");
  field->BindToCursor(Cursor);
  TABSExprNodeComparison node(doLT, std::move(outer), std::move(field), true);
  EXPECT_TRUE(node.CanUseIndexColumn(0, true, Cursor.SessionID(), index));
}

// fieldNo is a cursor field number; the key buffer is laid out like a record, so the field's
// memory offset locates the value, and memcpy reads it with no alignment requirement.
int32_t KeyInteger(const TABSScanSearchCondition& condition, const TABSFieldDefs& fields, int32_t fieldNo) {
  int32_t value = 0;
  std::memcpy(&value, condition.KeyBuffer + fields.Items(fieldNo).MemoryOffset(), sizeof value);
  return value;
}

std::string KeyText(const TABSScanSearchCondition& condition, const TABSFieldDefs& fields, int32_t fieldNo) {
  // Reads the text up to the first zero byte at the field's offset.
  return reinterpret_cast<const char*>(condition.KeyBuffer + fields.Items(fieldNo).MemoryOffset());
}

// Four conjuncts against three indexes: each index gets its own derived conditions, in the order
// the indexes were added. A value on the left is turned around, so 1 < ID becomes greater than 1,
// and a descending index swaps direction: > 1 becomes Less and <= 9 becomes GreaterOrEqual. On the
// two-column index ID = 5 and NAME = 'x' merge into one equality over two key columns, while the
// range bounds use one column.
TEST_F(ExprIndexConditions, DerivedConditionsFollowTheOperatorAndTheDirection) {
  const TABSIndexDef& ascending = AddIndex({"ID"});
  const TABSIndexDef& descending = AddIndex({"ID"}, true);
  const TABSIndexDef& pair = AddIndex({"ID", "NAME"});
  auto expression = Filter("ID = 5 AND 1 < ID AND NAME = 'x' AND ID <= 9");
  TABSScanSearchConditionArray conditions;
  // Item 0 is this link condition for the whole expression; derived conditions follow it from item
  // 1.
  TABSScanSearchCondition& link = conditions.AddExpression(*expression);
  conditions.DeriveIndexConditions(Indexes, Cursor.FieldDefs, Cursor.SessionID());
  struct TExpected {
    int32_t IndexID;
    uint8_t Type;
    int32_t Columns;
    int32_t ID;
  };
  const TExpected expected[] = {
      {ascending.ObjectID, sctEqual, 1, 5},          {ascending.ObjectID, sctGreater, 1, 1},
      {ascending.ObjectID, sctLessOrEqual, 1, 9},    {descending.ObjectID, sctEqual, 1, 5},
      {descending.ObjectID, sctLess, 1, 1},          {descending.ObjectID, sctGreaterOrEqual, 1, 9},
      {pair.ObjectID, sctEqual, 2, 5},               {pair.ObjectID, sctGreater, 1, 1},
      {pair.ObjectID, sctLessOrEqual, 1, 9},
  };
  // One link plus nine derived conditions, three per index.
  ASSERT_EQ(conditions.Count(), 1 + static_cast<int32_t>(std::size(expected)));
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(expected)); ++i) {
    SCOPED_TRACE(i);
    const TABSScanSearchCondition& condition = conditions.Items(i + 1);
    EXPECT_EQ(condition.IndexID, expected[i].IndexID);
    EXPECT_EQ(condition.ConditionType, expected[i].Type);
    EXPECT_EQ(condition.KeyColumnCount, expected[i].Columns);
    EXPECT_EQ(KeyInteger(condition, Cursor.FieldDefs, 0), expected[i].ID);
    EXPECT_FALSE(IsFieldNull(condition.KeyBuffer, 0));
    // Each derived condition points back to the link, and the link in turn lists all nine.
    ASSERT_EQ(condition.LinkedConditions.size(), 1u);
    EXPECT_EQ(condition.LinkedConditions[0], &link);
  }
  // Item 7 is the two-column equality; its NAME slot holds the constant, and it links the two
  // equality nodes it stands for.
  EXPECT_EQ(KeyText(conditions.Items(7), Cursor.FieldDefs, 1), "x");
  EXPECT_EQ(conditions.Items(7).LinkedNodes.size(), 2u);
  EXPECT_EQ(link.LinkedConditions.size(), std::size(expected));
}

// Two expressions give links at items 0 and 1, then derived conditions from item 2. IS NULL gives
// an equality on a NULL key for each index; IS NOT NULL gives greater than NULL on the ascending
// index and less than NULL on the descending one, so in ascending key order the non-NULL keys lie
// above the NULL key.
TEST_F(ExprIndexConditions, NullTestsGiveNullKeys) {
  AddIndex({"NAME"});
  AddIndex({"NAME"}, true);
  auto isNull = Filter("NAME IS NULL");
  auto isNotNull = Filter("NAME IS NOT NULL");
  TABSScanSearchConditionArray conditions;
  conditions.AddExpression(*isNull);
  conditions.AddExpression(*isNotNull);
  conditions.DeriveIndexConditions(Indexes, Cursor.FieldDefs, Cursor.SessionID());
  ASSERT_EQ(conditions.Count(), 6);
  const uint8_t types[] = {sctEqual, sctEqual, sctGreater, sctLess};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Items are ordered by expression, then by index: both IS NULL equalities come before the two
    // IS NOT NULL bounds.
    EXPECT_EQ(conditions.Items(i + 2).ConditionType, types[i]);
    // Field 1 of the key is NAME.
    EXPECT_TRUE(IsFieldNull(conditions.Items(i + 2).KeyBuffer, 1));
    EXPECT_EQ(conditions.Items(i + 2).KeyColumnCount, 1);
  }
}

// A range built from conditions 1 to j marks the link satisfied only when every conjunct is
// answered by it; NAME LIKE has no index, so its expression stays unsatisfied.
TEST_F(ExprIndexConditions, ExpressionIsSatisfiedOnlyWhenEveryConjunctIsAnswered) {
  AddIndex({"ID"});
  struct TCase {
    const char* Text;
    bool Satisfied;
  };
  const TCase cases[] = {{"ID = 5", true},
                         {"ID IS NOT NULL", true},
                         {"ID = 5 AND NAME LIKE 'a%'", false},
                         {"ID > 1 AND ID < 9", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    auto expression = Filter(c.Text);
    TABSScanSearchConditionArray conditions;
    TABSScanSearchCondition& link = conditions.AddExpression(*expression);
    conditions.DeriveIndexConditions(Indexes, Cursor.FieldDefs, Cursor.SessionID());
    // With one derived condition j is -1, meaning the range is condition 1 alone; ID > 1 AND ID <
    // 9 derives two, giving the range 1 to 2.
    const int32_t j = conditions.Count() > 2 ? 2 : -1;
    conditions.SetRangeFor(1, j);
    EXPECT_EQ(link.SatisfiedByIndex, c.Satisfied);
    int32_t i = 1;
    int32_t jj = j;
    // Dropping removes the satisfied links and returns them; removing link 0, which sits before
    // the range, shifts the range start from 1 to 0.
    auto dropped = conditions.DropSatisfied(i, jj);
    EXPECT_EQ(dropped.size(), c.Satisfied ? 1u : 0u);
    EXPECT_EQ(i, c.Satisfied ? 0 : 1);
    // Restoring puts the dropped links back, and clearing the range resets the satisfied mark.
    conditions.RestoreDropped(std::move(dropped));
    conditions.ClearRangeFor(i, jj);
    EXPECT_FALSE(link.SatisfiedByIndex);
  }
}

// A record of an index range is tested without the conjuncts that the range settles; a
// conjunct whose range reaches NULL keys it rejects is still tested, and once the range
// is no longer in use every conjunct is tested again.
TEST_F(ExprIndexConditions, RangeRecordsSkipOnlyTheConjunctsTheRangeSettles) {
  // The index covers ID only, so only ID conjuncts can be settled. ID < 9 alone reaches the NULL
  // keys, which the strict comparison rejects, so it is still tested and a NULL or 20 fails it.
  // Adding ID > 1 cuts the NULL keys off, so both ID conjuncts are settled and the same records
  // pass on LIKE alone.
  AddIndex({"ID"});
  struct TCase {
    const char* Text;
    int32_t LastCondition;  // the range: conditions 1 .. LastCondition
    bool NullID;
    int32_t ID;
    const char* Name;
    bool InRange;
  };
  // Each record lies outside the range on purpose: a settled conjunct is not evaluated.
  const TCase cases[] = {{"ID > 1 AND NAME LIKE 'a%'", 1, false, 0, "abc", true},
                         {"ID > 1 AND NAME LIKE 'a%'", 1, false, 0, "bcd", false},
                         {"ID < 9 AND NAME LIKE 'a%'", 1, true, 0, "abc", false},
                         {"ID < 9 AND NAME LIKE 'a%'", 1, false, 20, "abc", false},
                         {"ID < 9 AND ID > 1 AND NAME LIKE 'a%'", 2, false, 20, "abc", true},
                         {"ID < 9 AND ID > 1 AND NAME LIKE 'a%'", 2, true, 0, "abc", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + (c.NullID ? std::string("NULL") : std::to_string(c.ID)) + ", " +
                 c.Name);
    auto expression = Filter(c.Text);
    std::vector<uint8_t> record = Cursor.NewRecord();
    Cursor.Set(0, c.NullID ? TABSVariant() : IntValue(c.ID), record.data());
    Cursor.Set(1, TextValue(c.Name), record.data());
    TABSScanSearchConditionArray conditions;
    conditions.AddExpression(*expression);
    conditions.DeriveIndexConditions(Indexes, Cursor.FieldDefs, Cursor.SessionID());
    // One link plus one derived condition for each ID conjunct.
    ASSERT_EQ(conditions.Count(), c.LastCondition + 1);
    // Same convention as above: -1 stands for a range of condition 1 alone.
    const int32_t j = c.LastCondition > 1 ? c.LastCondition : -1;
    conditions.SetRangeFor(1, j);
    EXPECT_EQ(expression->IsTrueForRangeRecord(record.data()), c.InRange);
    // Full evaluation tests every conjunct, and each record fails at least one of them.
    EXPECT_FALSE(expression->IsTrueForRecord(record.data()));
    conditions.ClearRangeFor(1, j);
    // After clearing, range-record evaluation tests every conjunct again and gives the same false
    // answer.
    EXPECT_FALSE(expression->IsTrueForRangeRecord(record.data()));
  }
}

}  // namespace
