// Constraint definitions: copies keep each item's class and content, types without a
// class are refused, and the names fit the width of their size prefix.
#include "engine/storage/table/ABSConstraintDef.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/support/DefinitionStreams.h"
#include "support/RaisedCode.h"

namespace {

TEST(ConstraintDefsTest, AssignCreatesEachCopyWithTheClassOfItsType) {
  TABSConstraintDefs constraints;
  // Assign has to rebuild each item as its own constraint class: primary and check items carry
  // members beyond the base (Columns, TableObjectID, MinValue, MaxValue) that are checked on the
  // copy below.
  auto& primary = static_cast<TABSConstraintDefPrimary&>(constraints.AddNew(kABSConstraintPrimaryKey));
  primary.Name = "P";
  primary.TargetName = "PK";
  primary.Columns.push_back({"ID", 3});
  constraints.AddNew(kABSConstraintUnique).Name = "U";
  constraints.AddNew(kABSConstraintNotNull).Name = "N";
  auto& check = static_cast<TABSConstraintDefCheck&>(constraints.AddNew(kABSConstraintCheck));
  check.Name = "C";
  check.TableObjectID = 8;
  check.MinValue.SetAsInteger(1);
  check.MaxValue.SetAsInteger(10);

  TABSConstraintDefs copy;
  copy.Assign(constraints);
  ASSERT_EQ(copy.Count(), 4);
  // dynamic_cast gives nullptr if Assign built an item of another class, so the ASSERT stops the
  // test before the pointer is used.
  const auto* p = dynamic_cast<const TABSConstraintDefPrimary*>(&copy.Items(0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->TargetName, "PK");
  ASSERT_EQ(p->Columns.size(), 1u);
  EXPECT_EQ(p->Columns[0].FieldObjectID, 3);
  EXPECT_EQ(copy.Items(1).ConstraintType(), kABSConstraintUnique);
  EXPECT_NE(dynamic_cast<const TABSConstraintDefNotNull*>(&copy.Items(2)), nullptr);
  const auto* c = dynamic_cast<const TABSConstraintDefCheck*>(&copy.Items(3));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->TableObjectID, 8);
  EXPECT_EQ(c->MinValue.AsInteger(), 1);
  EXPECT_EQ(c->MaxValue.AsInteger(), 10);
}

TEST(ConstraintDefsTest, TypesWithoutAClassAreNotImplemented) {
  TABSConstraintDefs constraints;
  // Types 1, 5 and 255 have no constraint class. AddNew raises 30037 for each of them, while
  // CreateConstraintDef(1) returns nullptr instead of raising.
  for (uint8_t type : {uint8_t(1), uint8_t(5), uint8_t(255)}) {
    EXPECT_EQ(CodeOf([&] { constraints.AddNew(type); }), 30037) << int(type);
  }
  EXPECT_EQ(CreateConstraintDef(1), nullptr);
  // The list has no single item class.
  EXPECT_EQ(CodeOf([&] { constraints.AddNew(); }), 30339);
  // None of the four refused calls leaves an item in the list.
  EXPECT_EQ(constraints.Count(), 0);
}

// Two items with 255-character names go through a save and load, and their names come back
// differently, as the checks below show.
TEST(ConstraintDefsTest, NamesFitTheirSizePrefix) {
  TABSConstraintDefs constraints;
  TABSConstraintDef& notNull = constraints.AddNew(kABSConstraintNotNull);
  notNull.TargetName = std::string(255, 'f');
  auto& unique = static_cast<TABSConstraintDefUnique&>(constraints.AddNew(kABSConstraintUnique));
  unique.TargetName = std::string(255, 'i');
  unique.Columns.push_back({std::string(255, 'c'), 1});
  TABSConstraintDefs loaded;
  definition_test::RoundTrip(constraints, loaded);
  ASSERT_EQ(loaded.Count(), 2);
  // A one-byte size cannot describe a 255-character short string.
  EXPECT_EQ(loaded.Items(0).TargetName, std::string(254, 'f'));
  // The unique constraint's TargetName and its column's FieldName keep all 255 characters; only
  // the not-null item's TargetName loses one.
  EXPECT_EQ(loaded.Items(1).TargetName, std::string(255, 'i'));
  EXPECT_EQ(static_cast<const TABSConstraintDefUnique&>(loaded.Items(1)).Columns[0].FieldName,
            std::string(255, 'c'));
}

}  // namespace
