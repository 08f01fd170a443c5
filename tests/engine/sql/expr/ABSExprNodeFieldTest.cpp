// Field references: resolution against one or two operators (qualified, ambiguous, not
// found), binding to a cursor and reading its record buffer (texts in fixed slots, wide
// texts, NULL bits, BLOBs, another record source), pseudonyms and table membership.
#include "engine/sql/expr/ABSExprNodeField.h"

#include <gtest/gtest.h>

#include "ExprTestSupport.h"

namespace {

// A carries two table names, and id exists in both operators (as id and ID), so an unqualified id
// is ambiguous while ref and name each belong to one operator.
class ExprNodeFieldOperators : public ::testing::Test {
 protected:
  ExprNodeFieldOperators() {
    A.TableNames = {"A", "Alpha"};
    AID = A.AddColumn("id", aftInteger, 0, "A");
    A.AddColumn("name", aftString, 10, "A");
    B.TableNames = {"B"};
    BID = B.AddColumn("ID", aftInteger, 0, "B");
    BRef = B.AddColumn("ref", aftInteger, 0, "B");
  }
  TStandInAO A;
  TStandInAO B;
  int32_t AID;
  int32_t BID;
  int32_t BRef;
};

// Fields are bound once by name and read the operators' current values at each evaluation; Name
// matches column name despite the case. Once name is NULL, Name = 'x' fails and the whole AND is
// false even with equal ids.
TEST_F(ExprNodeFieldOperators, BindsByNameOnceAndReadsTheCurrentRow) {
  TTestCondition condition("A.id = ref AND Name = 'x'");
  condition.Expression.BindToOperators(&A, &B, nullptr);
  A.Set(AID, IntValue(4));
  A.Set(1, TextValue("x"));
  B.Set(BRef, IntValue(4));
  EXPECT_TRUE(condition.Expression.IsTrue());
  B.Set(BRef, IntValue(5));
  EXPECT_FALSE(condition.Expression.IsTrue());
  A.SetNull(1);
  B.Set(BRef, IntValue(4));
  EXPECT_FALSE(condition.Expression.IsTrue());
}

// Each binding failure throws: an id found in both operators is ambiguous, and an unknown name,
// qualifier or column of the named table is not found. An unqualified name is reported with an
// empty qualifier before the dot.
TEST_F(ExprNodeFieldOperators, BindingErrors) {
  struct TCase {
    const char* Text;
    int32_t Code;
    const char* Message;
  };
  const TCase cases[] = {
      {"id = 1", 10404, "Ambiguous field reference to 'id'"},
      {"missing = 1", 30197, "Field '.missing' not found"},
      {"Z.id = 1", 30197, "Field 'Z.id' not found"},
      {"B.name = 1", 30197, "Field 'B.name' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    ExpectEngineError(c.Code, c.Message, [&] {
      TTestCondition condition(c.Text);
      condition.Expression.BindToOperators(&A, &B, nullptr);
    });
  }
  // Qualified references bind whatever the column's case; this passes by not throwing.
  TTestCondition qualified("B.id = 1 AND A.ID = 2");
  qualified.Expression.BindToOperators(&A, &B, nullptr);
}

// ResolveFields returns false instead of throwing when a name is not found, e.g. ref without
// operator B, but an ambiguous name still throws.
TEST_F(ExprNodeFieldOperators, ResolveFieldsAnswersWithoutBinding) {
  EXPECT_TRUE(TTestCondition("ref = 1").Expression.ResolveFields(&A, &B));
  EXPECT_FALSE(TTestCondition("ref = 1").Expression.ResolveFields(&A, nullptr));
  EXPECT_TRUE(TTestCondition("A.id = 1 AND name = 'x'").Expression.ResolveFields(&A, nullptr));
  ExpectEngineError(10404, "Ambiguous field reference to 'id'",
                    [&] { TTestCondition("id = 1").Expression.ResolveFields(&A, &B); });
}

// Table names match regardless of case, as "a" shows; a condition refers only to the listed tables
// when each bound field belongs to one of them.
TEST_F(ExprNodeFieldOperators, RefersOnlyToItsTables) {
  TTestCondition condition("A.id = 1 AND name = 'x'");
  condition.Expression.BindToOperators(&A, &B, nullptr);
  EXPECT_TRUE(condition.Expression.RefersOnlyTo({"a"}));
  EXPECT_FALSE(condition.Expression.RefersOnlyTo({"B"}));
  TTestCondition both("A.id = ref");
  both.Expression.BindToOperators(&A, &B, nullptr);
  EXPECT_FALSE(both.Expression.RefersOnlyTo({"A"}));
  EXPECT_TRUE(both.Expression.RefersOnlyTo({"A", "B"}));
}

// Type and size of a bare field come from the operator column, a string of 10; before binding,
// asking for the type or the value throws.
TEST_F(ExprNodeFieldOperators, TypesAndSizesComeFromTheOperator) {
  TTestCondition name("name", nullptr, true);
  name.Expression.BindToOperators(&A, nullptr, nullptr);
  EXPECT_EQ(name.Expression.GetDataType(), aftString);
  EXPECT_EQ(name.Expression.GetDataSize(), 10);
  TTestCondition unbound("name", nullptr, true);
  ExpectEngineError(30284, "Cannot determine expression type", [&] { unbound.Expression.GetDataType(); });
  ExpectEngineError(30196, "Dataset and AO not assigned", [&] { unbound.Expression.GetValue(); });
}

// The resolver answers only "total", so the qualified T.total keeps its field node, which stays
// unbound, while the unqualified one reads the constant 42 and takes its integer type.
TEST(ExprNodeField, PseudonymsReadTheSelectListExpression) {
  TABSExprNodeConst total(IntValue(42));
  TTestCondition condition("total > 40 AND T.total > 40");
  condition.Expression.ResolvePseudonyms([&](std::string_view name) -> TABSExprNode* {
    return name == "total" ? &total : nullptr;
  });
  // Only the unqualified name is a pseudonym.
  auto& first = dynamic_cast<TABSExprNodeComparison&>(condition.Expression.Root()->Child(0));
  EXPECT_TRUE(first.GetValue().AsLogical());
  EXPECT_EQ(first.Left().GetDataType(), aftInteger);
  auto& second = dynamic_cast<TABSExprNodeComparison&>(condition.Expression.Root()->Child(1));
  EXPECT_FALSE(dynamic_cast<TABSExprNodeField&>(second.Left()).IsBound());
}

class ExprNodeFieldCursor : public ::testing::Test {
 protected:
  // Field numbers are kept for Set; NAME and WNAME have 8-character slots.
  ExprNodeFieldCursor() {
    ID = Cursor.AddField("ID", aftInteger);
    Name = Cursor.AddField("NAME", aftString, 8);
    Wide = Cursor.AddField("WNAME", aftWideString, 8);
    Memo = Cursor.AddField("NOTE", aftMemo);
    When = Cursor.AddField("WHEN", aftDate);
  }
  TStandInCursor Cursor;
  int32_t ID, Name, Wide, Memo, When;
};

TEST_F(ExprNodeFieldCursor, ReadsTheRecordBuffer) {
  TTestCondition condition("ID", nullptr, true);
  condition.Expression.BindToCursor(Cursor);
  Cursor.Set(ID, IntValue(7));
  EXPECT_EQ(condition.Expression.GetValue().AsInteger(), 7);
  // An empty variant stores NULL, which still reports the field's integer type.
  Cursor.Set(ID, TABSVariant());
  EXPECT_TRUE(condition.Expression.GetValue().IsNull());
  EXPECT_EQ(condition.Expression.GetValue().DataType(), bftInteger);

  // A full slot and a short text both end where the text ends.
  TTestCondition name("NAME || '|'", nullptr, true);
  name.Expression.BindToCursor(Cursor);
  Cursor.Set(Name, TextValue("abcdefgh"));
  EXPECT_EQ(name.Expression.GetValue().AsString(), "abcdefgh|");
  Cursor.Set(Name, TextValue("ab"));
  EXPECT_EQ(name.Expression.GetValue().AsString(), "ab|");

  TTestCondition wide("WNAME", nullptr, true);
  wide.Expression.BindToCursor(Cursor);
  Cursor.Set(Wide, WideValue(u"\u00e9t\u00e9"));
  EXPECT_EQ(wide.Expression.GetValue().AsWideString(), u"\u00e9t\u00e9");
  // The length counts characters, three, not bytes.
  EXPECT_EQ(wide.Expression.GetValue().GetStringLength(), 3);
}

// A memo field is read through the cursor for LIKE; OpenBlobs being 0 afterwards shows that each
// blob opened during evaluation was closed again.
TEST_F(ExprNodeFieldCursor, ReadsBlobsThroughTheCursor) {
  TTestCondition condition("NOTE LIKE '%needle%'");
  condition.Expression.BindToCursor(Cursor);
  Cursor.Set(Memo, TextValue("a haystack with a needle in it"));
  EXPECT_TRUE(condition.Expression.IsTrue());
  Cursor.Set(Memo, TextValue("nothing"));
  EXPECT_FALSE(condition.Expression.IsTrue());
  EXPECT_EQ(Cursor.OpenBlobs, 0);
}

// IsTrueForRecord reads the given buffer for that call only; afterwards the cursor's own record,
// with ID 1, is read again. SetRecordSource redirects ordinary evaluation to other until reset: a
// call with a different name and no buffer leaves the redirect in place, and one with an empty
// name restores the cursor's record.
TEST_F(ExprNodeFieldCursor, RecordSourceReplacesTheCursorsBuffer) {
  TABSExpression expression;
  expression.ParseFilter(Cursor, "ID = 3 AND NAME = 'x'", false, false);
  Cursor.Set(ID, IntValue(1));
  std::vector<uint8_t> other = Cursor.NewRecord();
  Cursor.Set(ID, IntValue(3), other.data());
  Cursor.Set(Name, TextValue("x"), other.data());
  EXPECT_FALSE(expression.IsTrue());
  EXPECT_TRUE(expression.IsTrueForRecord(other.data()));
  EXPECT_FALSE(expression.IsTrue());
  expression.SetRecordSource("t", other.data());
  EXPECT_TRUE(expression.IsTrue());
  expression.SetRecordSource("OTHER", nullptr);
  EXPECT_TRUE(expression.IsTrue());
  expression.SetRecordSource("", nullptr);
  EXPECT_FALSE(expression.IsTrue());
}

TEST_F(ExprNodeFieldCursor, UnknownFieldOfACursor) {
  TABSExpression expression;
  // Parsing against a cursor resolves fields at once and reports the bare name, with no qualifier
  // or dot.
  ExpectEngineError(30115, "Field 'nope' not found", [&] { expression.ParseFilter(Cursor, "nope = 1", false, false); });
}

}  // namespace
