// BLOB values of temporary and in-memory tables: values assigned to records come back
// byte for byte whatever their compression, an empty value is a NULL field, and a
// record that names a position or header the store cannot hold gives the engine's error.
#include "engine/storage/volatile/ABSTemporaryBlobStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/codec/ABSCompression.h"
#include "engine/storage/volatile/ABSMemoryTableData.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/RaisedCode.h"
#include "engine/storage/support/VolatileTableTestSupport.h"

namespace {

class BlobStoreTest : public volatile_test::VolatileTableTest<TABSMemoryDatabaseData, TABSMemoryTableData> {
 protected:
  static std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 131 + seed) % 251);
    return bytes;
  }

  // Assigns the bytes as the DATA value of the record.
  void AssignData(std::vector<uint8_t>& record, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<TABSBlobValue> value = FTable->OpenBlobStream(record.data(), kData);
    value->Stream().WriteBuffer(bytes.data(), int64_t(bytes.size()), 1);
    FTable->CreateBlobStream(record.data(), kData, *value);
  }

  std::vector<uint8_t> ReadData(const uint8_t* record) {
    std::unique_ptr<TABSBlobValue> value = FTable->OpenBlobStream(record, kData);
    std::vector<uint8_t> bytes(size_t(value->UncompressedSize()));
    value->Stream().ReadBuffer(bytes.data(), int64_t(bytes.size()), 1);
    return bytes;
  }

  int64_t PositionIn(const std::vector<uint8_t>& record) const {
    return le::LoadI64(record.data() + Fields().Items(kData).MemoryOffset());
  }

  // A record whose DATA field names `position`.
  std::vector<uint8_t> RecordNaming(int64_t position) const {
    std::vector<uint8_t> record = Record(0);
    le::StoreI64(record.data() + Fields().Items(kData).MemoryOffset(), position);
    SetFieldNull(record.data(), kData, false);
    return record;
  }
};

class BlobRoundTripTest : public BlobStoreTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(BlobRoundTripTest, ValuesComeBackByteForByte) {
  FBlobAlgorithm = GetParam();
  TABSMemoryTableData& table = OpenTable();
  const std::vector<size_t> sizes = {10, 0, 250000, 4097};
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::vector<uint8_t> record = Record(int32_t(i));
    const int64_t storeSize = table.BlobStore().Size();
    AssignData(record, Bytes(sizes[i], uint8_t(i)));
    EXPECT_EQ(IsFieldNull(record.data(), kData), sizes[i] == 0) << i;
    EXPECT_EQ(table.BlobStore().Size() > storeSize, sizes[i] > 0) << i;
    if (sizes[i] > 0) {
      EXPECT_EQ(PositionIn(record), storeSize) << i;
    }
    Insert(record);
  }

  // Read back starting in the middle.
  std::vector<std::vector<uint8_t>> records;
  table.ForEachRecord(0, [&](const TABSRecordID&, const uint8_t* record) {
    records.emplace_back(record, record + table.GetRecordBufferSize());
  });
  ASSERT_EQ(records.size(), sizes.size());
  for (size_t i : {2u, 0u, 3u, 1u}) EXPECT_EQ(ReadData(records[i].data()), Bytes(sizes[i], uint8_t(i))) << i;

  // Emptying the table drops its BLOB values.
  table.EmptyTable(FCursor.State);
  EXPECT_EQ(table.BlobStore().Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Compression, BlobRoundTripTest, ::testing::Values(kABSCompressionNone, kABSCompressionZlib),
                         [](const auto& info) { return info.param == kABSCompressionNone ? "None" : "Zlib"; });

// A 20-byte entry header as the store writes it.
std::vector<uint8_t> Header(int32_t blockCount, int64_t uncompressedSize, int64_t storedSize) {
  std::vector<uint8_t> header(TABSTemporaryBlobStore::kHeaderSize);
  le::StoreI32(header.data(), blockCount);
  le::StoreI64(header.data() + 4, uncompressedSize);
  le::StoreI64(header.data() + 12, storedSize);
  return header;
}

TEST_F(BlobStoreTest, PositionsAndHeadersTheStoreCannotHoldGiveEngineErrors) {
  TABSMemoryTableData& table = OpenTable();
  // A stored value whose bytes carry forged headers: the store keeps plain values as they
  // are, so a record naming a position inside it reads a header of the test's making.
  struct ForgedCase {
    const char* Name;
    std::vector<uint8_t> Header;
    int32_t Code;
  };
  const std::vector<ForgedCase> forged = {
      {"stored size beyond the stream", Header(0, 5, int64_t{1} << 40), 10117},
      {"negative block count", Header(-1, 5, 5), 10117},
      {"empty value", Header(0, 0, 5), 10117},
      {"negative stored size", Header(0, 5, -5), 10117},
      {"plain value longer than its stored bytes", Header(0, 50, 10), 10081},
  };
  std::vector<uint8_t> content;
  for (const ForgedCase& item : forged) content.insert(content.end(), item.Header.begin(), item.Header.end());
  content.resize(content.size() + 64, 0x5A);
  std::vector<uint8_t> carrier = Record(1);
  AssignData(carrier, content);
  const int64_t contentAt = PositionIn(carrier) + TABSTemporaryBlobStore::kHeaderSize;
  for (size_t i = 0; i < forged.size(); ++i) {
    const std::vector<uint8_t> record = RecordNaming(contentAt + int64_t(i) * TABSTemporaryBlobStore::kHeaderSize);
    EXPECT_EQ(CodeOf([&] { table.OpenBlobStream(record.data(), kData); }), forged[i].Code) << forged[i].Name;
  }

  const int64_t size = table.BlobStore().Size();
  struct PositionCase {
    const char* Name;
    int64_t Position;
    int32_t Code;
  };
  for (const PositionCase& item : {PositionCase{"negative", -1, 10103}, PositionCase{"past the end", size + 1, 10103},
                                   PositionCase{"header cut short", size - 10, 10130}}) {
    const std::vector<uint8_t> record = RecordNaming(item.Position);
    EXPECT_EQ(CodeOf([&] { table.OpenBlobStream(record.data(), kData); }), item.Code) << item.Name;
  }

  // The carrier itself is still sound.
  EXPECT_EQ(ReadData(carrier.data()), content);
  EXPECT_EQ(CodeOf([&] { table.OpenBlobStream(carrier.data(), kName); }), 10110);
  EXPECT_EQ(CodeOf([&] { table.OpenBlobStream(nullptr, kData); }), 10134);
  std::unique_ptr<TABSBlobValue> value = table.OpenBlobStream(Record(2).data(), kData);
  EXPECT_EQ(CodeOf([&] { table.CreateBlobStream(carrier.data(), 7, *value); }), 10006);
}

}  // namespace
