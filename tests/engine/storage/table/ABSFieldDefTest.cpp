// Field definitions: the sizes that follow from a declared type, the types and sizes that
// are refused, the defaults of a new field, and the record layout of a field list.
#include "engine/storage/table/ABSFieldDef.h"

#include <gtest/gtest.h>

#include "engine/storage/support/DefinitionStreams.h"
#include "support/RaisedCode.h"

namespace {

// Each row gives the declared advanced type and size, and the base type and in-memory and stored
// widths that SetFieldType must derive from them.
struct TTypeCase {
  TABSAdvancedFieldType AdvancedType;
  int32_t Size;
  TABSBaseFieldType BaseType;
  int32_t MemorySize;
  int32_t StorageSize;
};

class FieldTypeTest : public ::testing::TestWithParam<TTypeCase> {};

// Besides the widths, SetFieldType leaves DefaultValue as a null value of the field's base type,
// and this is checked for every row.
TEST_P(FieldTypeTest, SizesFollowTheType) {
  TABSFieldDef field;
  field.SetFieldType(GetParam().AdvancedType, GetParam().Size);
  EXPECT_EQ(field.BaseType(), GetParam().BaseType);
  EXPECT_EQ(field.MemorySize(), GetParam().MemorySize);
  EXPECT_EQ(field.StorageSize(), GetParam().StorageSize);
  EXPECT_TRUE(field.DefaultValue.IsNull());
  EXPECT_EQ(field.DefaultValue.DataType(), GetParam().BaseType);
}

// Text sizes count characters and add a terminator. A string of 20 takes 21 bytes, a wide string
// of 10 takes (10 + 1) * 2 = 22, and a GUID of 38 becomes bftChar of 39. Fixed types are given
// size 0. Blob and wide memo take 10 bytes in memory but 6 in storage.
INSTANTIATE_TEST_SUITE_P(Types, FieldTypeTest,
                         ::testing::Values(TTypeCase{aftString, 20, bftString, 21, 21},
                                           TTypeCase{aftWideString, 10, bftWideString, 22, 22},
                                           TTypeCase{aftGuid, 38, bftChar, 39, 39},
                                           TTypeCase{aftAutoIncShortInt, 0, bftShortInt, 1, 1},
                                           TTypeCase{aftCardinal, 0, bftCardinal, 4, 4},
                                           TTypeCase{aftExtended, 0, bftExtended, 10, 10},
                                           TTypeCase{aftTimeStamp, 0, bftDateTime, 8, 8},
                                           TTypeCase{aftBytes, 16, bftBytes, 16, 16},
                                           TTypeCase{aftBlob, 0, bftBlob, 10, 6},
                                           TTypeCase{aftWideMemo, 0, bftWideMemo, 10, 6}));

// Each of these four calls raises 30007: the unknown type, a value past the known types (37), a
// negative string size, and a wide-string size one over kABSMaxFieldSize.
TEST(FieldDefTest, UnsupportedTypesAndSizesAreRefused) {
  TABSFieldDef field;
  EXPECT_EQ(CodeOf([&] { field.SetFieldType(aftUnknown); }), 30007);
  EXPECT_EQ(CodeOf([&] { field.SetFieldType(TABSAdvancedFieldType(37)); }), 30007);
  EXPECT_EQ(CodeOf([&] { field.SetFieldType(aftString, -1); }), 30007);
  EXPECT_EQ(CodeOf([&] { field.SetFieldType(aftWideString, kABSMaxFieldSize + 1); }), 30007);
  try {
    field.SetFieldType(aftUnknown);
  } catch (const EABSException& e) {
    // The message names the refused type by its text. The CodeOf line above already showed that
    // this call raises.
    EXPECT_EQ(e.Message(), "Unsupported data type 'Unknown' - Native error: 30007");
  }
  // Fixed-size types ignore the size.
  field.SetFieldType(aftInteger, -7);
  // The integer keeps its 4 bytes even with size -7, where a string with size -1 was refused.
  EXPECT_EQ(field.MemorySize(), 4);
}

TEST(FieldDefTest, NewFieldHasTheDocumentedDefaults) {
  TABSFieldDef field;
  EXPECT_EQ(field.ObjectID, -1);
  EXPECT_EQ(field.BlobBlockSize, 102400);
  EXPECT_EQ(field.BlobCompressionAlgorithm, 0);
  EXPECT_EQ(field.AutoincIncrement, 1);
  EXPECT_EQ(field.AutoincInitialValue, 0);
  EXPECT_EQ(field.AutoincMinValue, 0);
  // The autoincrement upper bound starts at the largest int64 value.
  EXPECT_EQ(field.AutoincMaxValue, INT64_MAX);
  EXPECT_EQ(field.AutoincCycled, 0);
}

// A default given before the type is changed again survives a change of size within the same type.
// The memory size follows the new size: 10 + 1 = 11.
TEST(FieldDefTest, ChangingTheTypeKeepsAGivenDefault) {
  TABSFieldDef field;
  field.SetFieldType(aftString, 5);
  field.DefaultValue.SetAsString("x");
  field.SetFieldType(aftString, 10);
  EXPECT_EQ(field.MemorySize(), 11);
  EXPECT_EQ(field.DefaultValue.AsString(), "x");
}

// Every type gets size 3. There is one null byte for four fields. SmallInt takes 2 bytes at offset
// 1. Memo takes 10 bytes in memory and 6 in storage, starting at 3. The string of 3 takes 4 bytes,
// at 13 in memory and 9 in storage. LargeInt takes 8 bytes, at 17 and 13. That gives 17 + 8 = 25
// in memory and 13 + 8 = 21 in storage.
TEST(FieldDefsTest, LayoutPutsTheNullBitsFirstAndTheFieldsInOrder) {
  TABSFieldDefs fields;
  for (TABSAdvancedFieldType type : {aftSmallInt, aftMemo, aftString, aftLargeInt}) {
    fields.AddNew().SetFieldType(type, 3);
  }
  fields.CalculateOffsets();
  EXPECT_EQ(fields.NullBytes(), 1);
  const int32_t memory[] = {1, 3, 13, 17};
  const int32_t storage[] = {1, 3, 9, 13};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fields.Items(i).MemoryOffset(), memory[i]) << i;
    EXPECT_EQ(fields.Items(i).StorageOffset(), storage[i]) << i;
  }
  EXPECT_EQ(fields.RecordSize(), 25);
  EXPECT_EQ(fields.StoredRecordSize(), 21);
}

// Null bytes give one bit per field, rounded up to whole bytes. Eight fields fill one byte, the
// ninth starts a second, and zero fields need none.
TEST(FieldDefsTest, NullBytesGrowWithEveryEighthField) {
  EXPECT_EQ(NullBytesFor(0), 0);
  EXPECT_EQ(NullBytesFor(1), 1);
  EXPECT_EQ(NullBytesFor(8), 1);
  EXPECT_EQ(NullBytesFor(9), 2);
  EXPECT_EQ(NullBytesFor(16), 2);
  EXPECT_EQ(NullBytesFor(17), 3);
}

// Two wide strings of the largest size are each allowed alone, but together they pass the record
// limit, so CalculateOffsets raises 20174. The round trip raises the same code, and loaded stays
// empty.
TEST(FieldDefsTest, ARecordBeyondTheLimitIsRefused) {
  TABSFieldDefs fields;
  for (int i = 0; i < 2; ++i) fields.AddNew().SetFieldType(aftWideString, kABSMaxFieldSize);
  EXPECT_EQ(CodeOf([&] { fields.CalculateOffsets(); }), 20174);
  TABSFieldDefs loaded;
  EXPECT_EQ(CodeOf([&] { definition_test::RoundTrip(fields, loaded); }), 20174);
  EXPECT_EQ(loaded.Count(), 0);
}

TEST(FieldDefsTest, RoundTripKeepsEverySetting) {
  TABSFieldDefs fields;
  TABSFieldDef& memo = fields.AddNew();
  memo.Name = "Notes";
  memo.ObjectID = 12;
  memo.SetFieldType(aftMemo);
  memo.BlobCompressionAlgorithm = 2;
  memo.BlobCompressionMode = 9;
  memo.BlobBlockSize = 4096;
  TABSFieldDef& count = fields.AddNew();
  count.Name = "Count";
  count.SetFieldType(aftAutoIncLargeInt);
  count.AutoincIncrement = -2;
  // Extreme and negative autoincrement values check that the full int64 range, and the sign,
  // survive the stream.
  count.AutoincInitialValue = INT64_MIN;
  count.AutoincMinValue = -5;
  count.AutoincMaxValue = 0;
  count.AutoincCycled = 7;
  count.DefaultValue.SetAsLargeInt(42);
  TABSFieldDefs loaded;
  definition_test::RoundTrip(fields, loaded);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Items(0).Name, "Notes");
  EXPECT_EQ(loaded.Items(0).ObjectID, 12);
  EXPECT_EQ(loaded.Items(0).AdvancedType(), aftMemo);
  EXPECT_EQ(loaded.Items(0).BlobCompressionAlgorithm, 2);
  EXPECT_EQ(loaded.Items(0).BlobCompressionMode, 9);
  EXPECT_EQ(loaded.Items(0).BlobBlockSize, 4096);
  const TABSFieldDef& c = loaded.Items(1);
  EXPECT_EQ(c.AutoincIncrement, -2);
  EXPECT_EQ(c.AutoincInitialValue, INT64_MIN);
  EXPECT_EQ(c.AutoincMinValue, -5);
  EXPECT_EQ(c.AutoincMaxValue, 0);
  EXPECT_EQ(c.AutoincCycled, 7);
  EXPECT_EQ(c.DefaultValue.AsLargeInt(), 42);
  // Offsets are already set after loading without a CalculateOffsets call. The memo sits after the
  // single null byte and takes 10 memory bytes, so the second field starts at 1 + 10.
  EXPECT_EQ(c.MemoryOffset(), 1 + 10);
}

}  // namespace
