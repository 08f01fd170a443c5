// Record buffers: where the null bits lie for 8 and 9 fields, the record prepared for
// insertion, field values exchanged in the dataset layer's widths, empty texts stored as
// NULL, texts cut to their field, and the field numbers and layouts that are refused.
#include "engine/storage/table/ABSRecordBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/types/ABSExtended.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/RaisedCode.h"

namespace {

// Adds one field per type, all with the same size, then computes offsets again over the whole
// list. A second call therefore lays out the earlier fields too.
void AddFields(TABSFieldDefs& fields, std::initializer_list<TABSAdvancedFieldType> types, int32_t size = 0) {
  for (TABSAdvancedFieldType type : types) fields.AddNew().SetFieldType(type, size);
  fields.CalculateOffsets();
}

class NullBitsTest : public ::testing::TestWithParam<int32_t> {};

// Runs with 8 and 9 one-byte fields, either side of the one-null-byte limit. The record size is 1
// + 8 = 9 or 2 + 9 = 11.
TEST_P(NullBitsTest, OneBitPerFieldLeastSignificantFirst) {
  const int32_t fieldCount = GetParam();
  TABSFieldDefs fields;
  for (int32_t i = 0; i < fieldCount; ++i) fields.AddNew().SetFieldType(aftByte);
  fields.CalculateOffsets();
  EXPECT_EQ(fields.NullBytes(), fieldCount == 8 ? 1 : 2);
  EXPECT_EQ(fields.Items(0).MemoryOffset(), fields.NullBytes());
  EXPECT_EQ(fields.RecordSize(), fields.NullBytes() + fieldCount);

  TABSRecordBuffer record(fields.RecordSize());
  // Preparing for insert marks every field null: all eight bits of byte 0, and with nine fields
  // bit 0 of byte 1. Every data byte after the null bytes is zero.
  PrepareRecordForInsert(fields, record.Data());
  EXPECT_EQ(record.Data()[0], 0xFF);
  if (fieldCount == 9) {
    EXPECT_EQ(record.Data()[1], 0x01);
  }
  for (int32_t i = 0; i < fieldCount; ++i) EXPECT_TRUE(IsFieldNull(record.Data(), i)) << i;
  for (int32_t i = fields.NullBytes(); i < fields.RecordSize(); ++i) EXPECT_EQ(record.Data()[i], 0) << i;

  // Clearing the last field's bit: with 8 fields that is field 7, bit 7 of byte 0, which leaves
  // 0x7F. With 9 fields it is field 8, bit 0 of byte 1, which leaves 0x00. The field just before
  // stays null.
  SetFieldNull(record.Data(), fieldCount - 1, false);
  EXPECT_FALSE(IsFieldNull(record.Data(), fieldCount - 1));
  EXPECT_EQ(record.Data()[(fieldCount - 1) / 8], fieldCount == 8 ? 0x7F : 0x00);
  EXPECT_TRUE(IsFieldNull(record.Data(), fieldCount - 2));
}

INSTANTIATE_TEST_SUITE_P(FieldCounts, NullBitsTest, ::testing::Values(8, 9));

// One field of each kind whose width differs on the dataset side.
class FieldDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Field numbers are 0 ShortInt, 1 Cardinal, 2 Single, 3 Extended, 4 Integer, 5 Blob, 6 String
    // of 3 and 7 WideString of 3. The second AddFields lays out all eight fields.
    AddFields(FFields, {aftShortInt, aftCardinal, aftSingle, aftExtended, aftInteger, aftBlob});
    AddFields(FFields, {aftString, aftWideString}, 3);
    FRecord.resize(size_t(FFields.RecordSize()));
    PrepareRecordForInsert(FFields, FRecord.data());
  }

  // Reads one field into a T and fails the test if GetFieldData reports no value.
  template <class T>
  T Get(int32_t fieldNo) {
    T value{};
    EXPECT_TRUE(GetFieldData(fieldNo, FFields, &value, FRecord.data()));
    return value;
  }
  // Points at the field's raw bytes in the record, so the stored form can be checked directly.
  const uint8_t* Field(int32_t fieldNo) { return FRecord.data() + FFields.Items(fieldNo).MemoryOffset(); }

  TABSFieldDefs FFields;
  std::vector<uint8_t> FRecord;
};

// ShortInt is passed as int16 but stored in one byte. Single and Extended are passed as double but
// stored as a 4-byte float and a 10-byte extended. Cardinal reads back as uint64. Each set also
// clears the field's null bit.
TEST_F(FieldDataTest, ValuesCrossInTheDatasetLayersWidths) {
  const int16_t shortInt = -5;
  const uint32_t cardinal = 4000000000u;
  const double single = 1.5;
  const double extended = 2.25;
  const int32_t integer = -70000;
  SetFieldData(0, FFields, &shortInt, FRecord.data());
  SetFieldData(1, FFields, &cardinal, FRecord.data());
  SetFieldData(2, FFields, &single, FRecord.data());
  SetFieldData(3, FFields, &extended, FRecord.data());
  SetFieldData(4, FFields, &integer, FRecord.data());

  EXPECT_EQ(le::LoadI8(Field(0)), -5);
  EXPECT_EQ(le::LoadF32(Field(2)), 1.5f);
  EXPECT_EQ(LoadExtended(Field(3)), 2.25L);
  EXPECT_EQ(Get<int16_t>(0), -5);
  EXPECT_EQ(Get<uint64_t>(1), 4000000000u);
  EXPECT_EQ(Get<double>(2), 1.5);
  EXPECT_EQ(Get<double>(3), 2.25);
  EXPECT_EQ(Get<int32_t>(4), -70000);
  for (int32_t i = 0; i <= 4; ++i) EXPECT_FALSE(IsFieldNull(FRecord.data(), i)) << i;
}

// Field 4 is still null from PrepareRecordForInsert, so the read returns false. The blob, once
// marked not null, returns true, yet neither read writes into the buffer.
TEST_F(FieldDataTest, NullAndBlobFieldsAreNotCopied) {
  uint64_t untouched = 0x1122334455667788u;
  EXPECT_FALSE(GetFieldData(4, FFields, &untouched, FRecord.data()));
  SetFieldNull(FRecord.data(), 5, false);
  EXPECT_TRUE(GetFieldData(5, FFields, &untouched, FRecord.data()));
  EXPECT_EQ(untouched, 0x1122334455667788u);
  // Without a buffer the answer is only whether there is a value.
  EXPECT_TRUE(GetFieldData(5, FFields, nullptr, FRecord.data()));
  const int32_t value = 1;
  SetFieldData(4, FFields, &value, FRecord.data());
  // Passing nullptr as the value sets a field back to null after it held a value.
  SetFieldData(4, FFields, nullptr, FRecord.data());
  EXPECT_TRUE(IsFieldNull(FRecord.data(), 4));
}

// An empty text, narrow or wide, marks the field null instead of storing zero characters. A later
// read then returns false and leaves the caller's "x" in place.
TEST_F(FieldDataTest, EmptyTextIsStoredAsNull) {
  SetFieldData(6, FFields, "ab", FRecord.data());
  EXPECT_FALSE(IsFieldNull(FRecord.data(), 6));
  SetFieldData(6, FFields, "", FRecord.data());
  EXPECT_TRUE(IsFieldNull(FRecord.data(), 6));
  char text[4] = "x";
  EXPECT_FALSE(GetFieldData(6, FFields, text, FRecord.data()));
  EXPECT_STREQ(text, "x");

  SetFieldData(7, FFields, u"w", FRecord.data());
  EXPECT_FALSE(IsFieldNull(FRecord.data(), 7));
  SetFieldData(7, FFields, u"", FRecord.data());
  EXPECT_TRUE(IsFieldNull(FRecord.data(), 7));
}

TEST_F(FieldDataTest, TextsAreCutToTheFieldAndTerminated) {
  // The caller's text is read only up to its terminator.
  const std::string shortText = "ab";
  SetFieldData(6, FFields, shortText.c_str(), FRecord.data());
  char text[4] = {'?', '?', '?', '?'};
  ASSERT_TRUE(GetFieldData(6, FFields, text, FRecord.data()));
  EXPECT_STREQ(text, "ab");
  // A text longer than the field's 3 characters keeps only "abc" and is read back with a
  // terminator, so the read buffer needs 3 + 1 = 4 chars.
  SetFieldData(6, FFields, "abcdef", FRecord.data());
  ASSERT_TRUE(GetFieldData(6, FFields, text, FRecord.data()));
  EXPECT_STREQ(text, "abc");
  // The wide field cuts the same way: "wxyz" keeps "wxy", and the four-char16_t buffer holds the
  // terminator.
  SetFieldData(7, FFields, u"wxyz", FRecord.data());
  char16_t wide[4] = {};
  ASSERT_TRUE(GetFieldData(7, FFields, wide, FRecord.data()));
  EXPECT_EQ(std::u16string(wide), u"wxy");
}

TEST_F(FieldDataTest, FieldNumbersOutsideTheListAndStaleLayoutsFail) {
  int64_t value = 0;
  // With 8 fields, numbers 8 and -1 are outside the list. Reads raise 10000 and writes raise
  // 10004, and the write's message shows the number and the field count.
  EXPECT_EQ(CodeOf([&] { GetFieldData(8, FFields, &value, FRecord.data()); }), 10000);
  EXPECT_EQ(CodeOf([&] { GetFieldData(-1, FFields, &value, FRecord.data()); }), 10000);
  EXPECT_EQ(CodeOf([&] { SetFieldData(8, FFields, &value, FRecord.data()); }), 10004);
  try {
    SetFieldData(9, FFields, &value, FRecord.data());
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), "Invalid field number - FieldNo = 9, FieldCount = 8 - Native error: 10004");
  }
  // The last field grows after the layout was computed: it no longer fits the record.
  FFields.Items(7).SetFieldType(aftWideString, 30);
  // Clearing the null bit makes the read go on to the field's bytes instead of answering that the
  // field is null.
  SetFieldNull(FRecord.data(), 7, false);
  // FRecord was sized from the earlier RecordSize and is not prepared again, so the wider field 7
  // passes its end and the read raises 10002.
  EXPECT_EQ(CodeOf([&] { GetFieldData(7, FFields, &value, FRecord.data()); }), 10002);
}

}  // namespace
