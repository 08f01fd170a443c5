// The owning definition list: lookups by name (any letter case) and ObjectID, reordering,
// copies that refuse duplicate names and leave the list as it was, items of a foreign
// class refused, and the base list that has no item class of its own.
#include "engine/storage/table/ABSMetaObjectDef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/storage/support/DefinitionStreams.h"
#include "support/RaisedCode.h"

namespace {

// Reads names through the base list's Item accessor, so it serves any derived list.
std::vector<std::string> Names(const TABSMetaObjectDefs& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.Item(i).Name);
  return names;
}

class MetaObjectDefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
      TABSFieldDef& field = FFields.AddNew();
      field.Name = name;
      // ObjectIDs follow Count after each AddNew: 101, 102 and 103 for Alpha, Beta and Gamma.
      field.ObjectID = 100 + FFields.Count();
      field.SetFieldType(aftInteger);
    }
  }

  TABSFieldDefs FFields;
};

// Name lookups ignore letter case. A miss gives -1 from IndexOf and nullptr from Find, and the
// ObjectID lookups answer the same way.
TEST_F(MetaObjectDefsTest, LooksUpByNameInAnyCaseAndByObjectID) {
  EXPECT_EQ(FFields.IndexOf("beta"), 1);
  EXPECT_EQ(FFields.IndexOf("GAMMA"), 2);
  EXPECT_EQ(FFields.IndexOf("Delta"), -1);
  EXPECT_EQ(FFields.Find("ALPHA"), &FFields.Items(0));
  EXPECT_EQ(FFields.Find("Delta"), nullptr);
  EXPECT_EQ(FFields.IndexOfObjectID(103), 2);
  EXPECT_EQ(FFields.FindByObjectID(101), &FFields.Items(0));
  EXPECT_EQ(FFields.FindByObjectID(7), nullptr);
}

// Move(0, 2) takes Alpha out and puts it at position 2, shifting the other two left. Insert(1)
// then pushes Gamma and Alpha one place right.
TEST_F(MetaObjectDefsTest, MovesInsertsAndDeletes) {
  FFields.Move(0, 2);
  EXPECT_EQ(Names(FFields), (std::vector<std::string>{"Beta", "Gamma", "Alpha"}));
  auto delta = std::make_unique<TABSFieldDef>();
  delta->Name = "Delta";
  FFields.Insert(1, std::move(delta));
  EXPECT_EQ(Names(FFields), (std::vector<std::string>{"Beta", "Delta", "Gamma", "Alpha"}));
  FFields.Delete(0);
  EXPECT_EQ(Names(FFields), (std::vector<std::string>{"Delta", "Gamma", "Alpha"}));
  FFields.Clear();
  EXPECT_EQ(FFields.Count(), 0);
}

// With three items, Item(3) and Move to 3 point one past the last item, Delete(-1) points before
// the first, and Insert refuses 4. Each raises 10005, and the list keeps its order.
TEST_F(MetaObjectDefsTest, PositionsOutsideTheListFail) {
  EXPECT_EQ(CodeOf([&] { FFields.Item(3); }), 10005);
  EXPECT_EQ(CodeOf([&] { FFields.Delete(-1); }), 10005);
  EXPECT_EQ(CodeOf([&] { FFields.Move(0, 3); }), 10005);
  EXPECT_EQ(CodeOf([&] { FFields.Insert(4, std::make_unique<TABSFieldDef>()); }), 10005);
  EXPECT_EQ(Names(FFields), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

// Assign builds new items rather than sharing them: the addresses differ, and a later rename in
// the source does not reach the copy. The type settings carry over.
TEST_F(MetaObjectDefsTest, AssignMakesIndependentCopies) {
  TABSFieldDefs copy;
  copy.Assign(FFields);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_NE(&copy.Items(0), &FFields.Items(0));
  EXPECT_EQ(copy.Items(2).ObjectID, 103);
  EXPECT_EQ(copy.Items(2).BaseType(), bftInteger);
  FFields.Items(2).Name = "Changed";
  EXPECT_EQ(copy.Items(2).Name, "Gamma");
}

// "BETA" clashes with "Beta" only when case is ignored. The refused Assign leaves target with its
// old "Kept" item rather than a partial copy.
TEST_F(MetaObjectDefsTest, AssignRefusesADuplicateNameAndKeepsTheList) {
  FFields.AddNew().Name = "BETA";
  TABSFieldDefs target;
  target.AddNew().Name = "Kept";
  try {
    target.Assign(FFields);
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10424);
    EXPECT_EQ(e.Message(), "Duplicate field name BETA - Native error: 10424");
  }
  EXPECT_EQ(Names(target), std::vector<std::string>{"Kept"});
}

TEST_F(MetaObjectDefsTest, ItemsOfAnotherClassAreRefused) {
  // Add refuses an item of another definition class, and also a null pointer, with 30339; neither
  // call adds an item.
  EXPECT_EQ(CodeOf([&] { FFields.Add(std::make_unique<TABSIndexDef>()); }), 30339);
  EXPECT_EQ(CodeOf([&] { FFields.Add(nullptr); }), 30339);
  EXPECT_EQ(FFields.Count(), 3);
}

// The base list cannot create items itself, so AddNew raises 30339, naming InternalAddCreated and
// the class in the message.
TEST(MetaObjectDefsBaseTest, HasNoItemClassOfItsOwn) {
  TABSMetaObjectDefs list;
  try {
    list.AddNew();
    ADD_FAILURE() << "AddNew succeeded";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(),
              "The method 'InternalAddCreated' not overrided in class 'TABSMetaObjectDefs' - Native error: 30339");
  }
  // It still holds and streams items of any class.
  auto object = std::make_unique<TABSMetaObjectDef>();
  object->Name = "X";
  object->ObjectID = 5;
  list.Add(std::move(object));
  TABSMemoryStream stream;
  list.SaveToStream(stream);
  // The stream holds a four-byte count of 1, then the name as a length byte of 1 followed by 'X',
  // then ObjectID 5 as four bytes, least significant first.
  EXPECT_EQ(definition_test::BytesOf(stream), (std::vector<uint8_t>{1, 0, 0, 0, 1, 'X', 5, 0, 0, 0}));
}

TEST(MetaObjectDefTest, NamesLongerThanAShortStringAreWrittenCut) {
  TABSIndexDefs indexes;
  indexes.AddNew().Name = std::string(300, 'n');
  TABSIndexDefs loaded;
  definition_test::RoundTrip(indexes, loaded);
  // A 300-character name comes back cut to 255 characters.
  EXPECT_EQ(loaded.Items(0).Name, std::string(255, 'n'));
}

}  // namespace
