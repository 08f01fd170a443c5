// A cursor's open BLOB field: what each open mode lets the client do with the value, and
// which uses count as a change that the cursor must give back to the record.
#include "engine/storage/table/ABSCursorBlobStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/RaisedCode.h"

namespace {

struct ModeCase {
  const char* Name;
  TABSBlobOpenMode Mode;
  // The size the stream shows when opened on a value of 5 bytes.
  int64_t OpenedSize;
  bool Writable;
};

class CursorBlobStreamTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  CursorBlobStreamTest() { FField.SetFieldType(aftBlob); }

  // A value holding "hello".
  std::unique_ptr<TABSBlobValue> Value() {
    auto value = std::make_unique<TABSBlobValue>(FField, true);
    value->Stream().Write("hello", 5);
    return value;
  }

  TABSFieldDef FField;
  uint8_t FRecord[16] = {};
};

TEST_P(CursorBlobStreamTest, ModeDecidesWhatTheClientMayDo) {
  const ModeCase& c = GetParam();
  TABSCursorBlobStream stream(2, c.Mode, FRecord, Value());
  EXPECT_EQ(stream.FieldNo(), 2);
  EXPECT_EQ(stream.RecordBuffer(), FRecord);
  EXPECT_EQ(stream.GetSize(), c.OpenedSize);
  // Cutting a value to nothing on opening is a change already.
  EXPECT_EQ(stream.Modified(), c.Mode == TABSBlobOpenMode::Write);

  stream.SetPosition(0);
  char read[5] = {};
  EXPECT_EQ(stream.Read(read, 5), c.OpenedSize);
  if (c.OpenedSize == 5) {
    EXPECT_EQ(std::string(read, 5), "hello");
  }

  stream.Seek(0, TABSSeekOrigin::End);
  EXPECT_EQ(CodeOf([&] { stream.Write("!", 1); }), c.Writable ? 0 : 10116);
  EXPECT_EQ(CodeOf([&] { stream.SetSize(1); }), c.Writable ? 0 : 10116);
  EXPECT_EQ(stream.Modified(), c.Writable);
  EXPECT_EQ(stream.Value().Stream().GetSize(), c.Writable ? 1 : 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, CursorBlobStreamTest,
                         ::testing::Values(ModeCase{"Read", TABSBlobOpenMode::Read, 5, false},
                                           ModeCase{"Write", TABSBlobOpenMode::Write, 0, true},
                                           ModeCase{"ReadWrite", TABSBlobOpenMode::ReadWrite, 5, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CursorBlobStreamTest, AValueIsRequired) {
  uint8_t record[4] = {};
  EXPECT_EQ(CodeOf([&] { TABSCursorBlobStream(0, TABSBlobOpenMode::Read, record, nullptr); }), 10119);
}

}  // namespace
