// A disk table's most-updated file: the counters written and read back as stored, and
// contents that are not the counters of the table's fields plus the two numbers refused
// as damaged table header data.
#include "engine/storage/disk/ABSTableMostUpdatedFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/codec/ABSCompression.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

// Session number passed to every file call; the whole fixture works in this one session.
constexpr int32_t kSession = 0;

class TableMostUpdatedFileTest : public ::testing::Test {
 protected:
  // FDir, FManager and FFile are built in declaration order, and that order is needed: the
  // database path comes from FDir, and FFile is built on *FManager. The table has three fields: an
  // auto-increment, a 10-character string and a large integer, named F1 to F3.
  TableMostUpdatedFileTest() : FManager(disk_test::CreateDatabase(FDir.File("db.abs"), 4096, 8)), FFile(*FManager) {
    for (const TABSAdvancedFieldType type : {aftAutoInc, aftString, aftLargeInt}) {
      TABSFieldDef& field = FFields.FieldDefs().AddNew();
      field.Name = "F" + std::to_string(FFields.FieldDefs().Count());
      field.SetFieldType(type, type == aftString ? 10 : 0);
    }
    // Offsets are computed and the counters zeroed before the file is created.
    FFields.CalculateOffsets();
    FFields.ResetCounters();
    FFile.Create(kSession);
  }

  testing_support::TempDir FDir;
  std::unique_ptr<TABSDiskPageManager> FManager;
  TABSBaseFieldManager FFields;
  TABSTableMostUpdatedFile FFile;
};

TEST_F(TableMostUpdatedFileTest, CountersAreReadBackAsWritten) {
  // Two calls raise field 0's last value to 2; the string and large-integer counters stay 0.
  FFields.GetNextAutoincValue(0);
  FFields.GetNextAutoincValue(0);
  FFile.Write(kSession, FFields, -7, 123456);
  FManager->CommitSession(kSession);
  // 36 bytes: a 4-byte counter count, three 8-byte counters, then the change counter and record
  // count in 4 bytes each.
  EXPECT_EQ(FFile.GetDataSize(kSession), 4 + 3 * 8 + 8);
  const TABSTableCounters counters = FFile.Read(kSession, 3);
  EXPECT_EQ(counters.LastValues, (std::vector<int64_t>{2, 0, 0}));
  EXPECT_EQ(counters.ChangeCounter, -7);
  EXPECT_EQ(counters.RecordCount, 123456);
  // 2^31 does not fit the signed 32-bit record count, so Write refuses it with the same code that
  // Read uses for damaged data.
  EXPECT_EQ(CodeOf([&] { FFile.Write(kSession, FFields, 0, int64_t{1} << 31); }), 20164);
}

TEST_F(TableMostUpdatedFileTest, ContentsOtherThanTheTablesCountersAreRefused) {
  struct Case {
    const char* Name;
    std::vector<int32_t> Words;  // the content as 32-bit words
  };
  // Layout in words: the count, two words per counter, the change counter, the record count. A
  // well-formed content for three fields is therefore 9 words.
  const Case cases[] = {
      {"empty", {}},
      {"a counter count other than the field count", {2, 0, 0, 0, 0, 0, 0}},
      {"the two numbers missing", {3, 0, 0, 0, 0, 0, 0}},
      {"bytes left over", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a negative record count", {3, 0, 0, 0, 0, 0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> content(c.Words.size() * 4);
    for (size_t i = 0; i < c.Words.size(); ++i) le::StoreI32(&content[i * 4], c.Words[i]);
    // Raw bytes are stored uncompressed through WriteFile, bypassing the checks in Write.
    FFile.WriteFile(kSession, content.data(), 0, kABSCompressionNone, int32_t(content.size()));
    EXPECT_EQ(CodeOf([&] { FFile.Read(kSession, 3); }), 20164);
  }
}

}  // namespace
