// The field manager: default values in a new record, auto-increment values (generated,
// given explicitly, limited, cycling, remembered per session), the counters' stored form,
// conversion between record buffer and stored record, record comparison and the BLOB
// block size check.
#include "engine/storage/table/ABSBaseFieldManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/storage/support/DefinitionStreams.h"
#include "support/RaisedCode.h"

namespace {

using definition_test::BytesOf;
using definition_test::Fill;

// Fixture that builds a table's field list one field at a time. Ready then lays it out, and
// FRecord is a single record buffer reused by every helper.
class FieldManagerTest : public ::testing::Test {
 protected:
  // AddNew has already added the field when Count() is read, so the first field gets ObjectID 41,
  // the second 42, and so on.
  TABSFieldDef& AddField(const char* name, TABSAdvancedFieldType type, int32_t size = 0) {
    TABSFieldDef& field = FManager.FieldDefs().AddNew();
    field.Name = name;
    field.ObjectID = 40 + FManager.FieldDefs().Count();
    field.SetFieldType(type, size);
    return field;
  }
  // Lays the fields out, resets the counters and prepares a new record.
  void Ready() {
    // Offsets must be calculated before RecordSize() and MemoryOffset() are read below.
    // ResetCounters sets each counter to its field's initial value, e.g. 7 for a field with
    // AutoincInitialValue 7.
    FManager.CalculateOffsets();
    FManager.ResetCounters();
    // The buffer is zero-filled before PrepareRecordForInsert marks the fields; fields without
    // defaults come out NULL.
    FRecord.assign(size_t(FManager.FieldDefs().RecordSize()), 0);
    PrepareRecordForInsert(FManager.FieldDefs(), FRecord.data());
  }
  // Points at the field's bytes inside FRecord at its calculated MemoryOffset; valid only after
  // Ready.
  uint8_t* Field(int32_t fieldNo) { return FRecord.data() + FManager.FieldDefs().Items(fieldNo).MemoryOffset(); }
  // Inserts a record whose auto-increment field 0 is NULL or holds `value`: the value it ends up with.
  int64_t Insert(const int32_t* value = nullptr) {
    // The record is prepared again on every call, so field 0 is NULL again unless a value is
    // passed.
    PrepareRecordForInsert(FManager.FieldDefs(), FRecord.data());
    if (value) SetFieldData(0, FManager.FieldDefs(), value, FRecord.data());
    // Assigns auto-increment values for FSession; after this field 0 must never be NULL, whichever
    // path was taken.
    FManager.AssignAutoincValues(FSession, FRecord.data());
    EXPECT_FALSE(IsFieldNull(FRecord.data(), 0));
    // Read as a signed 4-byte little-endian value, so field 0 must be a 4-byte auto-increment
    // field.
    return le::LoadI32(Field(0));
  }

  TABSBaseFieldManager FManager;
  TABSBaseSession FSession{0};
  std::vector<uint8_t> FRecord;
};

// Six fields, one per default rule. Only N (no default) and B (a BLOB whose default is not
// applied) are expected to stay NULL. A default longer than its field is cut to fit, and the
// integer default is stored as a float.
TEST_F(FieldManagerTest, NewRecordIsNullExceptWhereDefaultsApply) {
  AddField("S", aftString, 10).DefaultValue.SetAsString("abc");
  AddField("N", aftInteger);
  TABSVariant& converted = AddField("F", aftFloat).DefaultValue;
  // Clear(bftInteger) makes the default an integer, so ApplyDefaults has to convert it to F's
  // float type.
  converted.Clear(bftInteger);  // converted to the field's type when applied
  converted.SetAsInteger(3);
  AddField("B", aftBlob).DefaultValue.SetData("not a reference", 16, true, bftBlob);
  AddField("T", aftString, 2).DefaultValue.SetAsString("long");
  AddField("W", aftWideString, 2).DefaultValue.SetAsWideString(u"long");
  Ready();
  FManager.ApplyDefaults(FRecord.data());
  // Indexed by field number: S, N, F, B, T, W.
  const bool nulls[] = {false, true, false, true, false, false};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(IsFieldNull(FRecord.data(), i), nulls[i]) << i;
  EXPECT_STREQ(reinterpret_cast<const char*>(Field(0)), "abc");
  EXPECT_EQ(le::LoadF64(Field(2)), 3.0);
  // T has size 2, so "long" becomes "lo" followed by its terminator; three bytes are compared so
  // the terminator is checked too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Field(4)), 3), std::string("lo\0", 3));
  // The same cut as for T, counted in UTF-16 code units instead of bytes.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(Field(5)), 3), std::u16string(u"lo\0", 3));
  // B's in-memory part is 10 bytes (see the offsets worked out in
  // StoredRecordKeepsTheBlobReferencesStoredPart), and ApplyDefaults leaves all of them zero.
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Field(3)[i], 0) << i;
}

// With initial value 100 and increment 5, the first generated value is 100 + 5 = 105. An explicit
// 200 is above the counter and moves it, explicit 50 and -7 are kept but leave it at 200, and the
// next generated value is 200 + 5 = 205.
TEST_F(FieldManagerTest, AutoincTakesNextValuesAndFollowsLargerExplicitOnes) {
  TABSFieldDef& id = AddField("ID", aftAutoInc);
  id.AutoincInitialValue = 100;
  id.AutoincIncrement = 5;
  Ready();
  EXPECT_EQ(Insert(), 105);
  EXPECT_EQ(FManager.LastSequenceValue(FSession, 0), 105);
  const int32_t larger = 200;
  EXPECT_EQ(Insert(&larger), 200);
  // LastValues() holds the table-wide counter for each field, here raised to the explicit 200.
  EXPECT_EQ(FManager.LastValues()[0], 200);
  EXPECT_EQ(FManager.LastSequenceValue(FSession, 0), 200);
  const int32_t smaller = 50;
  EXPECT_EQ(Insert(&smaller), 50);
  const int32_t negative = -7;  // read with its sign, not as 4294967289
  EXPECT_EQ(Insert(&negative), -7);
  // Read unsigned, -7 would have been larger than 200 and moved the counter; the counter stays
  // 200, which shows it is compared signed.
  EXPECT_EQ(FManager.LastValues()[0], 200);
  EXPECT_EQ(Insert(), 205);
}

// The counter is shared by all sessions, so FSession gets 1 and the other session gets 2. The last
// value, though, is kept per session. A session that never asked for a value gets error 30012.
TEST_F(FieldManagerTest, SequenceValuesAreRememberedPerSession) {
  AddField("ID", aftAutoInc);
  Ready();
  TABSBaseSession other(1);
  EXPECT_EQ(FManager.NextSequenceValue(FSession, 0), 1);
  EXPECT_EQ(FManager.NextSequenceValue(other, 0), 2);
  EXPECT_EQ(FManager.LastSequenceValue(FSession, 0), 1);
  EXPECT_EQ(FManager.LastSequenceValue(other, 0), 2);
  TABSBaseSession fresh(2);
  try {
    FManager.LastSequenceValue(fresh, 0);
    ADD_FAILURE() << "no value expected";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(),
              "No SequenceLastValue in session for sequence 'ID'. Call GetNextVal first - Native error: 30012");
  }
}

// The parameter says whether the field cycles.
class AutoincLimitTest : public FieldManagerTest, public ::testing::WithParamInterface<bool> {};

// With maximum 3 the values run 1, 2, 3. The fourth either wraps (to 0, then 1) or raises 20160
// and leaves the counter at 3.
TEST_P(AutoincLimitTest, FourthValuePastMaximumThree) {
  const bool cycled = GetParam();
  TABSFieldDef& id = AddField("ID", aftAutoInc);
  id.AutoincMaxValue = 3;
  id.AutoincCycled = cycled ? 1 : 0;
  Ready();
  for (int64_t expected = 1; expected <= 3; ++expected) EXPECT_EQ(FManager.GetNextAutoincValue(0), expected);
  if (cycled) {
    // Cycling restarts at 0, not at the first generated value 1.
    EXPECT_EQ(FManager.GetNextAutoincValue(0), 0);
    EXPECT_EQ(FManager.GetNextAutoincValue(0), 1);
  } else {
    try {
      FManager.GetNextAutoincValue(0);
      ADD_FAILURE() << "maximum passed";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.Message(), "Autoinc max value exceeded for field 'ID' - Native error: 20160");
    }
    EXPECT_EQ(FManager.LastValues()[0], 3);
  }
}

// Runs the test with cycling off and on.
INSTANTIATE_TEST_SUITE_P(Cycling, AutoincLimitTest, ::testing::Bool());

// Field 0 is byte-sized and starts at 254, field 1 is 64-bit and two steps from its limit, and
// field 2 is a plain integer with no maximum and increment 0. Field 3 does not exist.
TEST_F(FieldManagerTest, CountersStayWithinTheirTypeAndDoNotOverflow) {
  TABSFieldDef& small = AddField("B", aftAutoIncByte);
  small.AutoincInitialValue = 254;
  TABSFieldDef& large = AddField("L", aftAutoIncLargeInt);
  large.AutoincInitialValue = INT64_MAX - 1;
  large.AutoincIncrement = 5;
  TABSFieldDef& plain = AddField("P", aftInteger);
  plain.AutoincMaxValue = 0;  // no limit, zero increment counts as 1
  plain.AutoincIncrement = 0;
  Ready();
  EXPECT_EQ(FManager.GetNextAutoincValue(0), 255);
  // 255 was the largest value the byte field can hold, so the next one is refused with the same
  // code as a passed maximum.
  EXPECT_EQ(CodeOf([&] { FManager.GetNextAutoincValue(0); }), 20160);
  // Adding 5 to INT64_MAX - 1 would overflow; it is refused rather than wrapped.
  EXPECT_EQ(CodeOf([&] { FManager.GetNextAutoincValue(1); }), 20160);
  // Starting from 0 with increment 0 treated as 1, the first value is 1.
  EXPECT_EQ(FManager.GetNextAutoincValue(2), 1);
  // Field numbers outside the list, and session -1, both raise 30402.
  EXPECT_EQ(CodeOf([&] { FManager.GetNextAutoincValue(3); }), 30402);
  EXPECT_EQ(CodeOf([&] { FManager.LastSequenceValue(FSession, -1); }), 30402);
}

// Counters are saved as a 4-byte little-endian count followed by one 8-byte little-endian value
// per field. Here that is 2, then 8 and 0, which makes 4 + 2 * 8 = 20 bytes.
TEST_F(FieldManagerTest, CountersRoundTripAndDamagedCountersFail) {
  AddField("A", aftAutoInc).AutoincInitialValue = 7;
  AddField("B", aftString, 4);
  Ready();
  // The string field has a counter too, at 0.
  EXPECT_EQ(FManager.LastValues(), (std::vector<int64_t>{7, 0}));
  FManager.GetNextAutoincValue(0);
  TABSMemoryStream stream;
  FManager.SaveCounters(stream);
  const std::vector<uint8_t> bytes = BytesOf(stream);
  // 8 is the initial 7 plus the default step after one GetNextAutoincValue.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The counters are reset first, so the 8 read back below comes from the stream and not from
  // memory.
  FManager.ResetCounters();
  stream.SetPosition(0);
  FManager.LoadCounters(stream);
  EXPECT_EQ(FManager.LastValues(), (std::vector<int64_t>{8, 0}));

  const std::vector<std::pair<std::vector<uint8_t>, int32_t>> damaged = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, 20168},               // negative count
      {{0x00, 0x00, 0x00, 0x10, 1, 2, 3, 4}, 20168},   // count past the end
      {{2, 0}, 20168},                                 // truncated count
  };
  // Each damaged image replaces the stream's contents and must fail with its code.
  for (const auto& [image, code] : damaged) {
    Fill(stream, image);
    EXPECT_EQ(CodeOf([&] { FManager.LoadCounters(stream); }), code);
  }
  // Failed loads leave the counters exactly as they were before.
  EXPECT_EQ(FManager.LastValues(), (std::vector<int64_t>{8, 0}));

  // Fewer counters than fields: the missing ones are reported.
  Fill(stream, {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0});
  FManager.LoadCounters(stream);
  // The image held only one counter, so field 1 has none and asking for its next value raises
  // 30403.
  EXPECT_EQ(CodeOf([&] { FManager.GetNextAutoincValue(1); }), 30403);
  // The loaded 9 is used: the next value is 9 + 1 = 10.
  EXPECT_EQ(FManager.GetNextAutoincValue(0), 10);
}

// The counter reaches 31, but loading the field definitions resets it to the initial 30.
TEST_F(FieldManagerTest, LoadingFieldsResetsTheCounters) {
  AddField("A", aftAutoInc).AutoincInitialValue = 30;
  Ready();
  FManager.GetNextAutoincValue(0);
  TABSMemoryStream stream;
  FManager.SaveFieldDefs(stream);
  stream.SetPosition(0);
  FManager.LoadFieldDefs(stream);
  EXPECT_EQ(FManager.LastValues(), std::vector<int64_t>{30});
  // One leading byte plus the 4-byte auto-increment value.
  EXPECT_EQ(FManager.FieldDefs().RecordSize(), 1 + 4);
}

TEST_F(FieldManagerTest, StoredRecordKeepsTheBlobReferencesStoredPart) {
  AddField("I", aftInteger);
  AddField("M", aftMemo);
  AddField("S", aftString, 3);
  Ready();
  const TABSFieldDefs& fields = FManager.FieldDefs();
  // Every memory byte gets a distinct value, 0xA0 plus its offset, so each one's position in the
  // stored form can be traced.
  for (int32_t i = 0; i < fields.RecordSize(); ++i) FRecord[size_t(i)] = uint8_t(0xA0 + i);
  std::vector<uint8_t> stored(size_t(fields.StoredRecordSize()));
  FManager.MemoryToStorage(FRecord.data(), stored.data());
  EXPECT_EQ(stored.size(), 1u + 4 + 6 + 4);
  EXPECT_EQ(std::memcmp(stored.data(), FRecord.data(), 11), 0);
  // Memory byte 15 (S's first) moves to stored offset 11, just after M's 6 stored bytes.
  EXPECT_EQ(stored[11], 0xA0 + 15);
  // 0xEE marks bytes the conversion back does not write.
  std::vector<uint8_t> back(size_t(fields.RecordSize()), 0xEE);
  FManager.StorageToMemory(stored.data(), back.data());
  EXPECT_EQ(std::memcmp(back.data(), FRecord.data(), 11), 0);
  // The 4 memory-only bytes of M (11..14) come back as zero, not as the 0xEE filler.
  for (int32_t i = 11; i < 15; ++i) EXPECT_EQ(back[size_t(i)], 0) << i;
  EXPECT_EQ(std::memcmp(back.data() + 15, FRecord.data() + 15, 4), 0);
}

// Two records are equal only if their null flags and field values match. Bytes after a string's
// terminator and bytes of a NULL field are ignored. Integers and UTF-16 text are compared in full,
// not up to a zero byte.
TEST_F(FieldManagerTest, RecordsEqualComparesValuesNotLeftovers) {
  AddField("I", aftInteger);
  AddField("S", aftString, 5);
  AddField("W", aftWideString, 3);
  AddField("N", aftLargeInt);
  Ready();
  // Builds a record with I, S and W set and N left NULL.
  auto record = [&](int32_t integer, const char* text, const char16_t* wide) {
    std::vector<uint8_t> r(FRecord.size(), 0);
    PrepareRecordForInsert(FManager.FieldDefs(), r.data());
    SetFieldData(0, FManager.FieldDefs(), &integer, r.data());
    SetFieldData(1, FManager.FieldDefs(), text, r.data());
    SetFieldData(2, FManager.FieldDefs(), wide, r.data());
    return r;
  };
  std::vector<uint8_t> a = record(256, "ab", u"AB");
  std::vector<uint8_t> b = a;
  EXPECT_TRUE(FManager.RecordsEqual(a.data(), b.data()));
  // Bytes behind a text's terminator and in a NULL field do not count.
  b[size_t(FManager.FieldDefs().Items(1).MemoryOffset() + 4)] = 'z';
  // N is NULL in both records, so its bytes do not count.
  b[size_t(FManager.FieldDefs().Items(3).MemoryOffset())] = 9;
  EXPECT_TRUE(FManager.RecordsEqual(a.data(), b.data()));
  // An integer differing after a zero byte, a UTF-16 text in its second character, a null bit.
  EXPECT_FALSE(FManager.RecordsEqual(a.data(), record(512, "ab", u"AB").data()));
  EXPECT_FALSE(FManager.RecordsEqual(a.data(), record(256, "ab", u"AC").data()));
  EXPECT_FALSE(FManager.RecordsEqual(a.data(), record(256, "ac", u"AB").data()));
  b = a;
  SetFieldNull(b.data(), 0, true);
  EXPECT_FALSE(FManager.RecordsEqual(a.data(), b.data()));
}

// Without any BLOB field the check returns false; with a graphic field it returns true. A memo
// whose block size is 0 is refused with 10421 and names the field.
TEST_F(FieldManagerTest, BlobBlockSizesAreChecked) {
  AddField("I", aftInteger);
  Ready();
  EXPECT_FALSE(FManager.CheckBlobBlockSizes());
  AddField("G", aftGraphic);
  EXPECT_TRUE(FManager.CheckBlobBlockSizes());
  AddField("M", aftMemo).BlobBlockSize = 0;
  try {
    FManager.CheckBlobBlockSizes();
    ADD_FAILURE() << "block size 0 accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), "BLOB block size should be > 0 for field M - Native error: 10421");
  }
}

}  // namespace
