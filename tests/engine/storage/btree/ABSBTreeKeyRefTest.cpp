// Key descriptions: the layout of stored and full keys, NULL and descending order, and
// truncated text columns (ANSI and UTF-16) whose ties are settled by the records' full
// values only where the stored prefix cannot tell, and only when asked to.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/storage/btree/ABSBTreeKeyRef.h"
#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "engine/storage/support/ExpectABSError.h"

namespace {

constexpr int32_t kSession = 0;

// Records of one text field (ANSI or UTF-16, 20 characters) behind one null byte.
class TextRecords : public TABSIndexRecordSource {
 public:
  explicit TextRecords(bool wide) : FWide(wide) {}
  int32_t FieldSize() const { return FWide ? 21 * 2 : 21; }
  int32_t RecordBufferSize() const override { return 1 + FieldSize(); }
  bool ReadRecord(int32_t, const TABSRecordID& recordID, uint8_t* buffer) override {
    ++Reads;
    auto it = FRecords.find(recordID.PageNo);
    if (it == FRecords.end()) return false;
    std::copy(it->second.begin(), it->second.end(), buffer);
    return true;
  }
  void ForEachRecord(int32_t, const std::function<void(const TABSRecordID&, const uint8_t*)>&) override {}

  // Record `n` holding `text` (NULL when empty).
  const std::vector<uint8_t>& Put(int32_t n, const std::string& text) {
    std::vector<uint8_t> record(size_t(RecordBufferSize()), 0);
    if (text.empty()) record[0] = 1;
    for (size_t i = 0; i < text.size(); ++i) {
      if (FWide) {
        le::StoreU16(record.data() + 1 + 2 * i, uint16_t(uint8_t(text[i])));
      } else {
        record[1 + i] = uint8_t(text[i]);
      }
    }
    return FRecords[n] = record;
  }

  TABSIndexKeyColumn Column(int32_t length, bool descending = false) const {
    TABSIndexKeyColumn column;
    column.RecordOffset = 1;
    column.FieldNo = 0;
    column.DataSize = FieldSize();
    column.DataType = FWide ? bftWideString : bftString;
    column.Length = length;
    column.Descending = descending;
    return column;
  }

  int32_t Reads = 0;

 private:
  bool FWide;
  std::map<int32_t, std::vector<uint8_t>> FRecords;
};

struct KeyPair {
  std::vector<uint8_t> First;
  std::vector<uint8_t> Second;
};

class KeyRefTest : public ::testing::TestWithParam<bool> {
 protected:
  KeyPair Keys(const TABSRecordKeyRef& keyRef, const std::string& a, const std::string& b) {
    KeyPair keys{std::vector<uint8_t>(size_t(keyRef.NodeKeySize())),
                 std::vector<uint8_t>(size_t(keyRef.NodeKeySize()))};
    keyRef.BuildNodeKey(FRecords.Put(1, a).data(), keys.First.data());
    keyRef.BuildNodeKey(FRecords.Put(2, b).data(), keys.Second.data());
    return keys;
  }

  // The first key against the second, as a leaf search compares them (the first key's
  // record known by its buffer, the second's by its record ID), or as a node search does.
  int32_t Compare(const TABSRecordKeyRef& keyRef, const std::string& a, const std::string& b, bool resolve,
                  bool* tie = nullptr) {
    const KeyPair keys = Keys(keyRef, a, b);
    std::vector<uint8_t> record1(size_t(FRecords.RecordBufferSize()));
    FRecords.ReadRecord(kSession, {1, 0}, record1.data());
    const TABSRecordID second{2, 0};
    const TABSKeyCompareContext context{kSession, -1, record1.data(), tie};
    return keyRef.CompareNodeKeys(keys.First.data(), keys.Second.data(), nullptr, &second, context, resolve);
  }

  TextRecords FRecords{GetParam()};
};

TEST_P(KeyRefTest, LayoutOfTruncatedAndWholeColumns) {
  const std::vector<TABSIndexKeyColumn> columns = {FRecords.Column(7), FRecords.Column(0)};
  const TABSRecordKeyRef keyRef(&columns, &FRecords);
  const int32_t prefix = GetParam() ? 6 : 7;  // UTF-16 keeps whole characters
  const auto& refs = keyRef.Columns();
  EXPECT_EQ(refs[0].NodeLength, prefix + 3);
  EXPECT_EQ(refs[0].TruncExtra, 2);
  EXPECT_EQ(refs[1].NodeOffset, prefix + 3);
  EXPECT_EQ(refs[1].NodeLength, FRecords.FieldSize() + 1);
  EXPECT_EQ(refs[1].TruncExtra, 0);
  EXPECT_EQ(keyRef.NodeKeySize(), prefix + 3 + FRecords.FieldSize() + 1);
  EXPECT_EQ(keyRef.FullKeySize(), 2 * (FRecords.FieldSize() + 1));
  std::vector<uint8_t> key(size_t(keyRef.NodeKeySize()), 0xEE);
  keyRef.BuildNodeKey(FRecords.Put(1, "abcdefghijklmno").data(), key.data());
  EXPECT_EQ(key[0], 0);
  EXPECT_EQ(key[size_t(1 + prefix)], 0);
  EXPECT_EQ(key[size_t(2 + prefix)], 0);
}

TEST_P(KeyRefTest, NullFirstAndDescending) {
  const std::vector<TABSIndexKeyColumn> ascending = {FRecords.Column(0)};
  const TABSRecordKeyRef up(&ascending, &FRecords);
  EXPECT_EQ(Compare(up, "", "a", true), -1);
  EXPECT_EQ(Compare(up, "", "", true), 0);
  EXPECT_EQ(Compare(up, "b", "a", true), 1);
  const std::vector<TABSIndexKeyColumn> descending = {FRecords.Column(0, true)};
  const TABSRecordKeyRef down(&descending, &FRecords);
  EXPECT_EQ(Compare(down, "b", "a", true), -1);
  EXPECT_EQ(Compare(down, "", "a", true), 1);
}

TEST_P(KeyRefTest, TruncatedTiesAreSettledByTheRecords) {
  // Eight characters kept.
  const std::vector<TABSIndexKeyColumn> columns = {FRecords.Column(GetParam() ? 16 : 8)};
  const TABSRecordKeyRef keyRef(&columns, &FRecords);
  // Prefixes that differ need no record.
  EXPECT_EQ(Compare(keyRef, "abcdef01zz", "abcdef02aa", true), -1);
  // Short values are whole in the key.
  EXPECT_EQ(Compare(keyRef, "abc", "abc", true), 0);
  EXPECT_EQ(FRecords.Reads, 2) << "only the reads of the test's own first records";
  // Equal full-length prefixes: the full values decide.
  EXPECT_EQ(Compare(keyRef, "abcdefghZZ", "abcdefghAA", true), 1);
  EXPECT_EQ(Compare(keyRef, "abcdefgh", "abcdefghA", true), -1);
  EXPECT_EQ(Compare(keyRef, "abcdefghSAME", "abcdefghSAME", true), 0);
  // Without resolution the tie is reported, not settled.
  bool tie = false;
  EXPECT_EQ(Compare(keyRef, "abcdefghZZ", "abcdefghAA", false, &tie), 0);
  EXPECT_TRUE(tie);
  tie = false;
  Compare(keyRef, "abc", "abc", false, &tie);
  EXPECT_FALSE(tie);
}

TEST_P(KeyRefTest, RecordThatCannotBeReadFails) {
  const std::vector<TABSIndexKeyColumn> columns = {FRecords.Column(GetParam() ? 16 : 8)};
  const TABSRecordKeyRef keyRef(&columns, &FRecords);
  const KeyPair keys = Keys(keyRef, "abcdefghZZ", "abcdefghAA");
  const TABSRecordID missing{99, 0};
  const TABSKeyCompareContext context{kSession, -1, nullptr, nullptr};
  const TABSRecordID first{1, 0};
  ExpectABSError(
      20170, [&] { keyRef.CompareNodeKeys(keys.First.data(), keys.Second.data(), &first, &missing, context, true); });
}

INSTANTIATE_TEST_SUITE_P(Text, KeyRefTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Wide" : "Ansi"); });

TEST(PageKeyRefTest, ComparesSignedPageNumbers) {
  const TABSPageKeyRef keyRef;
  EXPECT_EQ(keyRef.NodeKeySize(), 4);
  EXPECT_EQ(keyRef.RefSize(), 2);
  uint8_t a[4];
  uint8_t b[4];
  le::StoreI32(a, -1);
  le::StoreI32(b, 5);
  EXPECT_EQ(keyRef.CompareFullKeys(a, b, -1), -1);
  EXPECT_EQ(keyRef.CompareFullKeys(b, a, -1), 1);
  EXPECT_EQ(keyRef.CompareFullKeys(b, b, -1), 0);
}

}  // namespace
