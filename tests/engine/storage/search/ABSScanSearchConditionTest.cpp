// Scan search conditions and their array: copies own their keys, links are kept in both
// directions and dropped with a condition, expressions are asked for index conditions
// once, the range marks reach the expressions, and satisfied expressions can be taken
// out and put back with the range indexes following their conditions.
#include "engine/storage/search/ABSScanSearchCondition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/storage/support/ExpectABSError.h"

namespace {

// An expression that derives one equality on every index and is answered when all of
// its parts are.
class TFakeExpression : public TABSScanExpression {
 public:
  // FParts is how many part ids each derived condition links. IsAnsweredByIndex needs that many
  // parts answered.
  explicit TFakeExpression(int32_t parts = 1) : FParts(parts) {}
  // A record counts as true when its first byte is nonzero. A null record counts as false.
  bool IsTrueForRecord(const uint8_t* record) override { return record != nullptr && record[0] != 0; }
  // Derives one equality per index with a 4-byte key. Each condition links back to the
  // expression's own condition and to FParts part ids. The method counts its calls and records the
  // session it was given.
  void DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                             const TABSIndexDefs& indexDefs, const TABSFieldDefs&, int32_t sessionID) override {
    ++Derived;
    LastSession = sessionID;
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
      TABSScanSearchCondition condition;
      condition.IndexID = indexDefs.Items(i).ObjectID;
      condition.ConditionType = sctEqual;
      condition.KeyColumnCount = 1;
      condition.AllocateKeyBuffer(4);
      condition.LinkedConditions.push_back(&link);
      // Parts are named by the addresses of FPartIDs entries.
      for (int32_t part = 0; part < FParts; ++part) condition.LinkedNodes.push_back(&FPartIDs[part]);
      conditions.AddCondition(condition);
    }
  }
  // Adds or subtracts the number of parts passed, so marking and then clearing the same parts
  // returns the count to where it was.
  void SetPartsAnswered(const std::vector<const void*>& parts, bool answered) override {
    const int32_t count = static_cast<int32_t>(parts.size());
    Answered += answered ? count : -count;
  }
  bool IsAnsweredByIndex() const override { return Answered >= FParts; }

  int32_t Derived = 0;
  int32_t LastSession = -1;
  int32_t Answered = 0;

 private:
  int32_t FParts;
  int32_t FPartIDs[4] = {};
};

// ShareKeyBuffer makes the original point at shared. Copy construction allocates its own buffer
// with the same bytes, so later changes to shared do not reach it. Assignment copies the key the
// same way and carries IndexID along.
TEST(ScanSearchCondition, CopyOwnsItsKey) {
  uint8_t shared[4] = {1, 2, 3, 4};
  TABSScanSearchCondition original;
  original.IndexID = 7;
  original.ShareKeyBuffer(shared, 4);
  EXPECT_TRUE(original.SharedBuffer);
  TABSScanSearchCondition copy(original);
  EXPECT_FALSE(copy.SharedBuffer);
  ASSERT_NE(copy.KeyBuffer, shared);
  EXPECT_EQ(std::memcmp(copy.KeyBuffer, shared, 4), 0);
  shared[0] = 9;
  EXPECT_EQ(copy.KeyBuffer[0], 1);
  TABSScanSearchCondition assigned;
  assigned = copy;
  copy.KeyBuffer[1] = 8;
  EXPECT_EQ(assigned.KeyBuffer[1], 2);
  EXPECT_EQ(assigned.IndexID, 7);
}

TEST(ScanSearchConditionArray, AddAndDeleteKeepLinksInStep) {
  TFakeExpression expression;
  TABSScanSearchConditionArray conditions;
  // AddExpression returns the expression's own item. Adding an index condition that links to it
  // makes link point back at the stored element, not at the local index. Deleting item 1 removes
  // that back link again.
  TABSScanSearchCondition& link = conditions.AddExpression(expression);
  TABSScanSearchCondition index;
  index.IndexID = 3;
  index.LinkedConditions.push_back(&link);
  TABSScanSearchCondition& added = conditions.AddCondition(index);
  ASSERT_EQ(link.LinkedConditions.size(), 1u);
  EXPECT_EQ(link.LinkedConditions[0], &added);
  conditions.Delete(1);
  EXPECT_TRUE(link.LinkedConditions.empty());
  EXPECT_EQ(conditions.Count(), 1);

  // A default condition has IndexID -1 and is refused with 10388. Delete out of range, including
  // -1, throws 10413.
  ExpectABSError(10388, [&] { conditions.AddCondition(TABSScanSearchCondition()); },
                 "Invalid scan condition - indexID = -1, count = 1 - Native error: 10388");
  ExpectABSError(10413, [&] { conditions.Delete(1); },
                 "Invalid item number - ItemNo = 1, ItemCount = 1 - Native error: 10413");
  ExpectABSError(10413, [&] { conditions.Delete(-1); });
}

TEST(ScanSearchConditionArray, DeriveAsksEachExpressionOnce) {
  TFakeExpression first;
  TFakeExpression second;
  TABSIndexDefs indexes;
  for (int32_t id : {11, 12}) {
    TABSIndexDef& index = indexes.AddNew();
    index.Name = "I" + std::to_string(id);
    index.ObjectID = id;
  }
  TABSFieldDefs fields;
  TABSScanSearchConditionArray conditions;
  conditions.AddExpression(first);
  conditions.AddExpression(second);
  // Two expressions on two indexes give 2 + 4 = 6 items. The expressions sit at 0 and 1, the first
  // one's conditions at 2 and 3 (ids 11 and 12), the second one's at 4 and 5. Each expression is
  // asked once, and item 0 links back to its two conditions.
  conditions.DeriveIndexConditions(indexes, fields, 5);
  EXPECT_EQ(first.Derived, 1);
  EXPECT_EQ(second.Derived, 1);
  EXPECT_EQ(first.LastSession, 5);
  ASSERT_EQ(conditions.Count(), 6);
  EXPECT_EQ(conditions.Items(2).IndexID, 11);
  EXPECT_EQ(conditions.Items(5).IndexID, 12);
  EXPECT_EQ(conditions.Items(0).LinkedConditions.size(), 2u);
}

TEST(ScanSearchConditionArray, RangeMarksAndDropSatisfied) {
  TFakeExpression answered(1);
  TFakeExpression twoParts(2);
  TABSIndexDefs indexes;
  TABSIndexDef& index = indexes.AddNew();
  index.Name = "I";
  index.ObjectID = 4;
  TABSFieldDefs fields;
  TABSScanSearchConditionArray conditions;
  conditions.AddExpression(answered);  // 0
  conditions.AddExpression(twoParts);  // 1
  conditions.DeriveIndexConditions(indexes, fields, 0);  // 2 from answered, 3 from twoParts
  // Range conditions 2 and 3 mark their parts answered. That is one part for the first expression
  // and two for the second, which satisfies both. ClearRangeFor undoes the marks, and -1 means no
  // second condition, so only the one-part expression is satisfied.
  conditions.SetRangeFor(2, 3);
  EXPECT_TRUE(conditions.Items(0).SatisfiedByIndex);
  EXPECT_TRUE(conditions.Items(1).SatisfiedByIndex);
  conditions.ClearRangeFor(2, 3);
  EXPECT_FALSE(conditions.Items(0).SatisfiedByIndex);
  conditions.SetRangeFor(2, -1);
  EXPECT_TRUE(conditions.Items(0).SatisfiedByIndex);
  EXPECT_FALSE(conditions.Items(1).SatisfiedByIndex);
  int32_t i = 2;
  int32_t j = 3;
  // DropSatisfied takes out item 0, the satisfied expression, and returns it. i and j shift down
  // by one to follow their conditions, from 2 and 3 to 1 and 2. RestoreDropped brings the count
  // back to 4.
  auto dropped = conditions.DropSatisfied(i, j);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0]->Expression, &answered);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 2);
  EXPECT_EQ(conditions.Items(i).IndexID, 4);
  conditions.RestoreDropped(std::move(dropped));
  EXPECT_EQ(conditions.Count(), 4);

  // SetRangeFor refuses 9, which is past the count. It also refuses 0 with 10382 although 0 is in
  // range, since item 0 is an expression's own item.
  ExpectABSError(10382, [&] { conditions.SetRangeFor(9, -1); },
                 "Invalid condition number = 9, count = 4 - Native error: 10382");
  ExpectABSError(10382, [&] { conditions.SetRangeFor(0, -1); });
}

}  // namespace
