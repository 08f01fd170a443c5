// The stored form of a table's definitions (field list, index list, constraint list, one
// after the other): a hand-written metadata image is read field by field and written back
// byte for byte; every truncation and a table of damaged images fail with the engine's
// error and the code of the field that could not be taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/codec/ABSMemoryStream.h"
#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/types/ABSExcept.h"
#include "engine/storage/support/DefinitionStreams.h"
#include "support/RaisedCode.h"

namespace {

using definition_test::BytesOf;
using definition_test::Fill;

// Table T: NAME STRING(20) DEFAULT 'abc', CREATED DATETIME, ID AUTOINC (increment 5,
// initial 100, min 10, max 1000, cycled), DATA BLOB (zlib, mode 6, blocks of 65536);
// index PK_IDX (ID, NAME DESC NO_CASE length 12) primary, index UQ_NAME (NAME NO_CASE)
// unique; constraints C_PK$ID$NAME, C_Unique$NAME, NN (CREATED NOT NULL), CK (ID >= 1).
const std::vector<uint8_t> kGolden = {
    // ---- field list ----
    0x04, 0x00, 0x00, 0x00,                          // 0: 4 fields
    0x04, 'N', 'A', 'M', 'E',                        // 4: name
    0x01, 0x00, 0x00, 0x00,                          // 9: ObjectID 1
    0x03,                                            // 13: BaseType STRING
    0x02,                                            // 14: AdvancedType STRING
    0x14, 0x00, 0x00, 0x00,                          // 15: Size 20
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 19: AutoincIncrement 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 27: AutoincInitialValue 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 35: AutoincMinValue 0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,  // 43: AutoincMaxValue INT64_MAX
    0x00,                                            // 51: AutoincCycled
    0x03, 0x00,                                      // 52: default: STRING, not NULL
    0x04, 0x00, 0x00, 0x00,                          // 54: size 4
    'a', 'b', 'c', 0x00,                             // 58: "abc"
    0x07, 'C', 'R', 'E', 'A', 'T', 'E', 'D',         // 62: name
    0x02, 0x00, 0x00, 0x00,                          // 70: ObjectID 2
    0x11,                                            // 74: BaseType DATETIME
    0x1B,                                            // 75: AdvancedType DATETIME
    0x00, 0x00, 0x00, 0x00,                          // 76: Size 0
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 80: increment 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 88: initial 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 96: min 0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,  // 104: max INT64_MAX
    0x00,                                            // 112: not cycled
    0x11, 0xFF,                                      // 113: default NULL DATETIME
    0x02, 'I', 'D',                                  // 115: name
    0x03, 0x00, 0x00, 0x00,                          // 118: ObjectID 3
    0x07,                                            // 122: BaseType INTEGER
    0x0C,                                            // 123: AdvancedType AUTOINC
    0x00, 0x00, 0x00, 0x00,                          // 124: Size 0
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 128: increment 5
    0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 136: initial 100
    0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 144: min 10
    0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 152: max 1000
    0x01,                                            // 160: cycled
    0x07, 0xFF,                                      // 161: default NULL INTEGER
    0x04, 'D', 'A', 'T', 'A',                        // 163: name
    0x04, 0x00, 0x00, 0x00,                          // 168: ObjectID 4
    0x12,                                            // 172: BaseType BLOB
    0x1F,                                            // 173: AdvancedType BLOB
    0x00, 0x00, 0x00, 0x00,                          // 174: Size 0
    0x01,                                            // 178: BlobCompressionAlgorithm zlib
    0x06,                                            // 179: BlobCompressionMode 6
    0x00, 0x00, 0x01, 0x00,                          // 180: BlobBlockSize 65536
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 184: increment 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 192: initial 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 200: min 0
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,  // 208: max INT64_MAX
    0x00,                                            // 216: not cycled
    0x12, 0xFF,                                      // 217: default NULL BLOB
    // ---- index list ----
    0x02, 0x00, 0x00, 0x00,                     // 219: 2 indexes
    0x06, 'P', 'K', '_', 'I', 'D', 'X',         // 223: name
    0x0A, 0x00, 0x00, 0x00,                     // 230: ObjectID 10
    0x00,                                       // 234: Kind
    0x01,                                       // 235: Unique
    0x01,                                       // 236: Primary
    0x02, 0x00, 0x00, 0x00,                     // 237: 2 columns
    0x07, 0x00, 0x00, 0x00,                     // 241: RootPageNo 7
    0x02, 'I', 'D', 0x00, 0x00,                 // 245: ID ascending, case-sensitive
    0x14, 0x00, 0x00, 0x00,                     // 250: length 20
    0x04, 'N', 'A', 'M', 'E', 0x01, 0x01,       // 254: NAME descending, no case
    0x0C, 0x00, 0x00, 0x00,                     // 261: length 12
    0x07, 'U', 'Q', '_', 'N', 'A', 'M', 'E',    // 265: name
    0x0B, 0x00, 0x00, 0x00,                     // 273: ObjectID 11
    0x00, 0x01, 0x00,                           // 277: Kind, Unique, not Primary
    0x01, 0x00, 0x00, 0x00,                     // 280: 1 column
    0xFF, 0xFF, 0xFF, 0xFF,                     // 284: no B-tree yet
    0x04, 'N', 'A', 'M', 'E', 0x00, 0x01,       // 288: NAME ascending, no case
    0x14, 0x00, 0x00, 0x00,                     // 295: length 20
    // ---- constraint list ----
    0x04, 0x00, 0x00, 0x00,                                   // 299: 4 constraints
    0x00,                                                     // 303: PRIMARY KEY
    0x0C, 'C', '_', 'P', 'K', '$', 'I', 'D', '$', 'N', 'A', 'M', 'E',  // 304: name
    0x14, 0x00, 0x00, 0x00,                                   // 317: ObjectID 20
    0xFF, 0xFF, 0xFF, 0xFF,                                   // 321: schema -1
    0x63, 0x00, 0x00, 0x00,                                   // 325: table 99
    0x0A, 0x00, 0x00, 0x00,                                   // 329: index 10
    0x01, 0x00, 0x00, 0x00, 0x00,                             // 333: schema name ""
    0x02, 0x00, 0x00, 0x00, 0x01, 'T',                        // 338: table name
    0x07, 0x00, 0x00, 0x00, 0x06, 'P', 'K', '_', 'I', 'D', 'X',  // 344: index name
    0x02, 0x00, 0x00, 0x00,                                   // 355: 2 columns
    0x03, 0x00, 0x00, 0x00,                                   // 359: field 3
    0x03, 0x00, 0x00, 0x00, 0x02, 'I', 'D',                   // 363: its name
    0x01, 0x00, 0x00, 0x00,                                   // 370: field 1
    0x05, 0x00, 0x00, 0x00, 0x04, 'N', 'A', 'M', 'E',         // 374: its name
    0x02,                                                     // 383: UNIQUE
    0x0D, 'C', '_', 'U', 'n', 'i', 'q', 'u', 'e', '$', 'N', 'A', 'M', 'E',  // 384: name
    0x15, 0x00, 0x00, 0x00,                                   // 398: ObjectID 21
    0xFF, 0xFF, 0xFF, 0xFF, 0x63, 0x00, 0x00, 0x00,           // 402: schema -1, table 99
    0x0B, 0x00, 0x00, 0x00,                                   // 410: index 11
    0x01, 0x00, 0x00, 0x00, 0x00,                             // 414: schema name ""
    0x02, 0x00, 0x00, 0x00, 0x01, 'T',                        // 419: table name
    0x08, 0x00, 0x00, 0x00, 0x07, 'U', 'Q', '_', 'N', 'A', 'M', 'E',  // 425: index name
    0x01, 0x00, 0x00, 0x00,                                   // 437: 1 column
    0x01, 0x00, 0x00, 0x00,                                   // 441: field 1
    0x05, 0x00, 0x00, 0x00, 0x04, 'N', 'A', 'M', 'E',         // 445: its name
    0x03,                                                     // 454: NOT NULL
    0x02, 'N', 'N',                                           // 455: name
    0x16, 0x00, 0x00, 0x00,                                   // 458: ObjectID 22
    0xFF, 0xFF, 0xFF, 0xFF, 0x63, 0x00, 0x00, 0x00,           // 462: schema -1, table 99
    0x02, 0x00, 0x00, 0x00,                                   // 470: field 2
    0x01, 0x00,                                               // 474: schema name ""
    0x02, 0x01, 'T',                                          // 476: table name
    0x08, 0x07, 'C', 'R', 'E', 'A', 'T', 'E', 'D',            // 479: field name
    0x04,                                                     // 488: CHECK
    0x02, 'C', 'K',                                           // 489: name
    0x17, 0x00, 0x00, 0x00,                                   // 492: ObjectID 23
    0xFF, 0xFF, 0xFF, 0xFF, 0x63, 0x00, 0x00, 0x00,           // 496: schema -1, table 99
    0x03, 0x00, 0x00, 0x00,                                   // 504: field 3
    0x01, 0x00,                                               // 508: schema name ""
    0x02, 0x01, 'T',                                          // 510: table name
    0x03, 0x02, 'I', 'D',                                     // 513: field name
    0x07, 0x00, 0x04, 0x00, 0x00, 0x00,                       // 517: MinValue INTEGER, 4 bytes
    0x01, 0x00, 0x00, 0x00,                                   // 523: 1
    0x07, 0xFF,                                               // 527: MaxValue NULL
};                                                            // 529 bytes

// Loads and saves the three lists in the image's order: fields, then indexes, then constraints.
// Each list reads its own count and entries from the shared stream position, so changing the order
// would misread the image.
struct TDefinitions {
  TABSFieldDefs Fields;
  TABSIndexDefs Indexes;
  TABSConstraintDefs Constraints;

  void Load(TABSStream& stream) {
    Fields.LoadFromStream(stream);
    Indexes.LoadFromStream(stream);
    Constraints.LoadFromStream(stream);
  }
  void Save(TABSStream& stream) const {
    Fields.SaveToStream(stream);
    Indexes.SaveToStream(stream);
    Constraints.SaveToStream(stream);
  }
};

// Builds a memory stream from the bytes and loads all three lists from it. Any error propagates to
// the caller, which the truncation and damage tests depend on.
void LoadBytes(TDefinitions& definitions, const std::vector<uint8_t>& bytes) {
  TABSMemoryStream stream;
  Fill(stream, bytes);
  definitions.Load(stream);
}

// Checks one field's identity, types, and in-memory versus stored size and offset. SCOPED_TRACE
// tags each failure with the field name.
void ExpectField(const TABSFieldDef& field, const char* name, int32_t objectID, TABSBaseFieldType baseType,
                 TABSAdvancedFieldType advancedType, int32_t memorySize, int32_t storageSize,
                 int32_t memoryOffset, int32_t storageOffset) {
  SCOPED_TRACE(name);
  EXPECT_EQ(field.Name, name);
  EXPECT_EQ(field.ObjectID, objectID);
  EXPECT_EQ(field.BaseType(), baseType);
  EXPECT_EQ(field.AdvancedType(), advancedType);
  EXPECT_EQ(field.MemorySize(), memorySize);
  EXPECT_EQ(field.StorageSize(), storageSize);
  EXPECT_EQ(field.MemoryOffset(), memoryOffset);
  EXPECT_EQ(field.StorageOffset(), storageOffset);
}

// Checks the header every constraint shares. In this image every constraint belongs to schema -1
// (name "") and table 99 "T", so only the type, name, ID and target vary.
void ExpectConstraintHead(const TABSConstraintDef& constraint, uint8_t type, const char* name, int32_t objectID,
                          int32_t targetObjectID, const char* targetName) {
  SCOPED_TRACE(name);
  EXPECT_EQ(constraint.ConstraintType(), type);
  EXPECT_EQ(constraint.Name, name);
  EXPECT_EQ(constraint.ObjectID, objectID);
  EXPECT_EQ(constraint.SchemaObjectID, -1);
  EXPECT_EQ(constraint.SchemaName, "");
  EXPECT_EQ(constraint.TableObjectID, 99);
  EXPECT_EQ(constraint.TableName, "T");
  EXPECT_EQ(constraint.TargetObjectID, targetObjectID);
  EXPECT_EQ(constraint.TargetName, targetName);
}

TEST(TableDefinitionsTest, GoldenImageIsReadFieldByFieldAndWrittenBackIdentically) {
  // The annotated offsets and every offset in the damage table assume exactly 529 bytes. Adding or
  // removing an entry in kGolden would shift them, and this check catches that first.
  ASSERT_EQ(kGolden.size(), 529u);
  TDefinitions d;
  LoadBytes(d, kGolden);

  ASSERT_EQ(d.Fields.Count(), 4);
  // Offsets follow from the single null byte. NAME starts at 1 and takes 21 bytes (Size 20 plus
  // one), CREATED starts at 22 with 8, ID at 30 with 4, and DATA at 34. DATA takes 10 bytes in
  // memory but 6 in storage.
  ExpectField(d.Fields.Items(0), "NAME", 1, bftString, aftString, 21, 21, 1, 1);
  ExpectField(d.Fields.Items(1), "CREATED", 2, bftDateTime, aftDateTime, 8, 8, 22, 22);
  ExpectField(d.Fields.Items(2), "ID", 3, bftInteger, aftAutoInc, 4, 4, 30, 30);
  ExpectField(d.Fields.Items(3), "DATA", 4, bftBlob, aftBlob, 10, 6, 34, 34);
  EXPECT_EQ(d.Fields.NullBytes(), 1);
  // RecordSize is 34 + 10 = 44 and StoredRecordSize is 34 + 6 = 40; only the BLOB field's size
  // differs between the two.
  EXPECT_EQ(d.Fields.RecordSize(), 44);
  EXPECT_EQ(d.Fields.StoredRecordSize(), 40);
  // Size() is the declared length 20; MemorySize() above is 21.
  EXPECT_EQ(d.Fields.Items(0).Size(), 20);
  EXPECT_EQ(d.Fields.Items(0).DefaultValue.AsString(), "abc");
  EXPECT_TRUE(d.Fields.Items(1).DefaultValue.IsNull());
  EXPECT_EQ(d.Fields.Items(1).DefaultValue.DataType(), bftDateTime);
  const TABSFieldDef& id = d.Fields.Items(2);
  EXPECT_EQ(id.AutoincIncrement, 5);
  EXPECT_EQ(id.AutoincInitialValue, 100);
  EXPECT_EQ(id.AutoincMinValue, 10);
  EXPECT_EQ(id.AutoincMaxValue, 1000);
  EXPECT_EQ(id.AutoincCycled, 1);
  const TABSFieldDef& data = d.Fields.Items(3);
  EXPECT_EQ(data.BlobCompressionAlgorithm, 1);
  EXPECT_EQ(data.BlobCompressionMode, 6);
  EXPECT_EQ(data.BlobBlockSize, 65536);
  // The image stores an autoinc block for every field, so even the BLOB field reads back the
  // default maximum.
  EXPECT_EQ(data.AutoincMaxValue, INT64_MAX);

  ASSERT_EQ(d.Indexes.Count(), 2);
  const TABSIndexDef& pk = d.Indexes.Items(0);
  EXPECT_EQ(pk.Name, "PK_IDX");
  EXPECT_EQ(pk.ObjectID, 10);
  EXPECT_EQ(pk.Unique, 1);
  EXPECT_EQ(pk.Primary, 1);
  // UQ_NAME's RootPageNo reads back as -1, which the image annotates as having no B-tree yet.
  EXPECT_EQ(pk.RootPageNo, 7);
  EXPECT_EQ(pk.Temporary, 0);
  ASSERT_EQ(pk.Columns.size(), 2u);
  EXPECT_EQ(pk.Columns[0].Name, "ID");
  EXPECT_EQ(pk.Columns[0].Descending, 0);
  // The ID key column carries a length of 20 even though the field is an integer; the stored
  // length is kept as read.
  EXPECT_EQ(pk.Columns[0].Length, 20);
  EXPECT_EQ(pk.Columns[1].Name, "NAME");
  EXPECT_EQ(pk.Columns[1].Descending, 1);
  EXPECT_EQ(pk.Columns[1].CaseInsensitive, 1);
  EXPECT_EQ(pk.Columns[1].Length, 12);
  const TABSIndexDef& uq = d.Indexes.Items(1);
  EXPECT_EQ(uq.Name, "UQ_NAME");
  EXPECT_EQ(uq.Unique, 1);
  EXPECT_EQ(uq.Primary, 0);
  EXPECT_EQ(uq.RootPageNo, -1);
  ASSERT_EQ(uq.Columns.size(), 1u);
  EXPECT_EQ(uq.Columns[0].CaseInsensitive, 1);

  ASSERT_EQ(d.Constraints.Count(), 4);
  // dynamic_cast checks that each entry was built as the class matching its type byte. The UNIQUE
  // entry must be a TABSConstraintDefUnique and not a TABSConstraintDefPrimary.
  const auto* primary = dynamic_cast<const TABSConstraintDefPrimary*>(&d.Constraints.Items(0));
  ASSERT_NE(primary, nullptr);
  ExpectConstraintHead(*primary, kABSConstraintPrimaryKey, "C_PK$ID$NAME", 20, 10, "PK_IDX");
  ASSERT_EQ(primary->Columns.size(), 2u);
  EXPECT_EQ(primary->Columns[0].FieldName, "ID");
  EXPECT_EQ(primary->Columns[0].FieldObjectID, 3);
  EXPECT_EQ(primary->Columns[1].FieldName, "NAME");
  EXPECT_EQ(primary->Columns[1].FieldObjectID, 1);
  const TABSConstraintDef& unique = d.Constraints.Items(1);
  EXPECT_EQ(dynamic_cast<const TABSConstraintDefPrimary*>(&unique), nullptr);
  ASSERT_NE(dynamic_cast<const TABSConstraintDefUnique*>(&unique), nullptr);
  ExpectConstraintHead(unique, kABSConstraintUnique, "C_Unique$NAME", 21, 11, "UQ_NAME");
  ASSERT_NE(dynamic_cast<const TABSConstraintDefNotNull*>(&d.Constraints.Items(2)), nullptr);
  // The NOT NULL constraint targets field 2, CREATED, rather than an index.
  ExpectConstraintHead(d.Constraints.Items(2), kABSConstraintNotNull, "NN", 22, 2, "CREATED");
  const auto* check = dynamic_cast<const TABSConstraintDefCheck*>(&d.Constraints.Items(3));
  ASSERT_NE(check, nullptr);
  ExpectConstraintHead(*check, kABSConstraintCheck, "CK", 23, 3, "ID");
  // CHECK bounds: the minimum is integer 1, and the maximum is stored as a typed NULL.
  EXPECT_EQ(check->MinValue.AsInteger(), 1);
  EXPECT_TRUE(check->MaxValue.IsNull());

  // Saving into a fresh stream must reproduce kGolden exactly. This covers the one-byte and
  // four-byte name prefixes, the NULL defaults and the -1 root page.
  TABSMemoryStream written;
  d.Save(written);
  EXPECT_EQ(BytesOf(written), kGolden);
}

// One stray byte follows the image. Load must stop right after the constraint list, leaving
// Position at 529 without reading ahead.
TEST(TableDefinitionsTest, ReadingStopsAtTheEndOfTheConstraintList) {
  std::vector<uint8_t> bytes = kGolden;
  bytes.push_back(0xAB);
  TABSMemoryStream stream;
  Fill(stream, bytes);
  TDefinitions d;
  d.Load(stream);
  EXPECT_EQ(stream.Position(), int64_t(kGolden.size()));
}

// Every prefix shorter than the image, from empty up to 528 bytes, must fail. The message must
// start with "Cannot read from stream."; no partly read image may be accepted.
TEST(TableDefinitionsTest, EveryTruncationIsAShortRead) {
  for (size_t length = 0; length < kGolden.size(); ++length) {
    SCOPED_TRACE(length);
    TDefinitions d;
    try {
      LoadBytes(d, std::vector<uint8_t>(kGolden.begin(), kGolden.begin() + std::ptrdiff_t(length)));
      // Reached only if LoadBytes returned normally. An exception of another type escapes the
      // catch and fails the test on its own.
      ADD_FAILURE() << "a truncated image was accepted";
    } catch (const EABSException& e) {
      EXPECT_EQ(e.Message().rfind("Cannot read from stream.", 0), 0u) << e.Message();
    }
  }
}

// What names the case. Offset indexes into kGolden, Bytes overwrite the image from there, and Code
// is the error code expected from loading.
struct TDamage {
  const char* What;
  size_t Offset;
  std::vector<uint8_t> Bytes;
  int32_t Code;
};

class DamagedDefinitionsTest : public ::testing::TestWithParam<TDamage> {};

TEST_P(DamagedDefinitionsTest, FailsWithTheCodeOfTheDamagedField) {
  std::vector<uint8_t> bytes = kGolden;
  // Overwrites in place without changing the length, so each Offset plus its byte count must stay
  // inside the 529 bytes.
  std::copy(GetParam().Bytes.begin(), GetParam().Bytes.end(), bytes.begin() + std::ptrdiff_t(GetParam().Offset));
  TDefinitions d;
  // CodeOf runs the load and yields the raised code. The expected value identifies which field's
  // check rejected the image, not just that loading failed.
  EXPECT_EQ(CodeOf([&] { LoadBytes(d, bytes); }), GetParam().Code);
}

// Offsets follow kGolden's annotations: 0 field count, 13 to 15 NAME's types and size, 52 and 54
// its default, 219 and 237 the index and column counts, 299 and 303 the constraint count and first
// type, 338 and 476 name prefixes, 355 key columns, 517 and 519 the CHECK minimum.
INSTANTIATE_TEST_SUITE_P(
    Images, DamagedDefinitionsTest,
    ::testing::Values(
        TDamage{"negative field count", 0, {0xFF, 0xFF, 0xFF, 0xFF}, 10159},
        TDamage{"field count past the end", 0, {0xFF, 0xFF, 0xFF, 0x7F}, 10159},
        TDamage{"unknown declared type", 14, {0xC8}, 30007},
        TDamage{"base type that does not belong", 13, {0x07}, 30007},
        TDamage{"negative text size", 15, {0xFB, 0xFF, 0xFF, 0xFF}, 30007},
        TDamage{"huge text size", 15, {0x00, 0x00, 0x00, 0x7F}, 30007},
        TDamage{"default of the wrong width", 52, {0x06}, 10234},
        TDamage{"default type beyond the table", 52, {0x30}, 30050},
        TDamage{"default larger than the stream", 54, {0xFF, 0xFF, 0xFF, 0x7F}, 30306},
        TDamage{"negative index count", 219, {0xFF, 0xFF, 0xFF, 0xFF}, 10166},
        TDamage{"column count past the end", 237, {0x00, 0x00, 0x00, 0x10}, 10251},
        TDamage{"negative column count", 237, {0xFE, 0xFF, 0xFF, 0xFF}, 10251},
        TDamage{"negative constraint count", 299, {0xFF, 0xFF, 0xFF, 0xFF}, 10167},
        TDamage{"constraint type 1", 303, {0x01}, 30316},
        TDamage{"constraint type 9", 303, {0x09}, 30316},
        TDamage{"name size 0", 338, {0x00, 0x00, 0x00, 0x00}, 10359},
        TDamage{"name size past a short string", 338, {0xFF, 0xFF, 0xFF, 0x7F}, 10359},
        TDamage{"name size disagreeing with its length byte", 338, {0x03}, 10360},
        TDamage{"key column count past the end", 355, {0x00, 0x00, 0x00, 0x01}, 30307},
        TDamage{"one-byte name size 0", 476, {0x00}, 10353},
        TDamage{"one-byte name size disagreeing", 476, {0x01}, 10358},
        TDamage{"bound of the wrong width", 519, {0x02}, 10361},
        TDamage{"untyped bound with a value", 517, {0x00}, 10361}),
    [](const ::testing::TestParamInfo<TDamage>& info) {
      // Turns the label into a test name by replacing each non-alphanumeric character with an
      // underscore, as gtest names allow only those. For example, "one-byte name size 0" becomes
      // "one_byte_name_size_0".
      std::string name = info.param.What;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
