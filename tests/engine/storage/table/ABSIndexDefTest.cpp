// Index definitions: temporary indexes stay out of the stored list (and its count), an
// index read back is persistent, copies keep the in-memory state, and SetItem replaces.
#include "engine/storage/table/ABSIndexDef.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/types/ABSLittleEndian.h"
#include "engine/storage/support/DefinitionStreams.h"
#include "support/RaisedCode.h"

namespace {

// Returns the list's own item, so whatever a caller sets through it, such as OwnerSessionID, lands
// in the list.
TABSIndexDef& AddIndex(TABSIndexDefs& indexes, const char* name, uint8_t temporary) {
  TABSIndexDef& index = indexes.AddNew();
  index.Name = name;
  index.Temporary = temporary;
  index.Columns.push_back({"F", 0, 0, 20});
  return index;
}

// The temporary index in the middle is skipped on save. The count read as a little-endian int32
// from the first four bytes is 2, not 3, and the loader reads back only A and B, in order.
TEST(IndexDefsTest, TemporaryIndexesAreNotWritten) {
  TABSIndexDefs indexes;
  AddIndex(indexes, "A", 0);
  AddIndex(indexes, "TEMPORARY_INDEX_17", kABSTemporaryIndex).OwnerSessionID = 3;
  AddIndex(indexes, "B", 0);
  TABSIndexDefs loaded;
  const std::vector<uint8_t> bytes = definition_test::RoundTrip(indexes, loaded);
  EXPECT_EQ(le::LoadI32(bytes.data()), 2);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Items(0).Name, "A");
  EXPECT_EQ(loaded.Items(1).Name, "B");
}

// Temporary is not restored from the stream: a target whose flag was set beforehand reads back as
// not temporary.
TEST(IndexDefsTest, AnIndexReadBackIsPersistent) {
  TABSIndexDef index;
  index.Name = "I";
  index.Temporary = kABSTemporaryIndex;
  TABSMemoryStream stream;
  index.SaveToStream(stream);
  stream.SetPosition(0);
  TABSIndexDef loaded;
  loaded.Temporary = 1;
  loaded.LoadFromStream(stream);
  EXPECT_FALSE(loaded.IsTemporary());
}

// Unlike a save and load, Assign carries the in-memory members (Temporary, OwnerSessionID,
// Version, RootPageNo) over to the copy.
TEST(IndexDefsTest, AssignKeepsTheInMemoryState) {
  TABSIndexDefs indexes;
  TABSIndexDef& temporary = AddIndex(indexes, "T", kABSTemporaryIndex);
  temporary.OwnerSessionID = 4;
  temporary.Version = 9;
  temporary.RootPageNo = 12;
  TABSIndexDefs copy;
  copy.Assign(indexes);
  EXPECT_EQ(copy.Items(0).Temporary, kABSTemporaryIndex);
  EXPECT_EQ(copy.Items(0).OwnerSessionID, 4);
  EXPECT_EQ(copy.Items(0).Version, 9);
  EXPECT_EQ(copy.Items(0).RootPageNo, 12);
  ASSERT_EQ(copy.Items(0).Columns.size(), 1u);
}

// SetItem swaps the item at an existing position without changing Count. Position 2 equals Count
// and is refused with 10005, and a null item is refused with 30339.
TEST(IndexDefsTest, SetItemReplacesInPlace) {
  TABSIndexDefs indexes;
  AddIndex(indexes, "A", 0);
  AddIndex(indexes, "B", 0);
  auto replacement = std::make_unique<TABSIndexDef>();
  replacement->Name = "C";
  indexes.SetItem(0, std::move(replacement));
  EXPECT_EQ(indexes.Items(0).Name, "C");
  EXPECT_EQ(indexes.Count(), 2);
  EXPECT_EQ(CodeOf([&] { indexes.SetItem(2, std::make_unique<TABSIndexDef>()); }), 10005);
  EXPECT_EQ(CodeOf([&] { indexes.SetItem(0, nullptr); }), 30339);
}

}  // namespace
