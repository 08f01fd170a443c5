// The compressed BLOB stream over a memory stream, with small blocks: the stored block
// format, empty and one-block values, appends into a partly filled block, the
// write-only-at-the-end rule, shrinking and growing, seeking, reopening from the
// descriptor, and damaged stored data (checksum, truncated block, truncated header,
// inconsistent headers) with their error codes. Algorithm 0 streams separately.
#include "engine/codec/ABSCompressedBLOBStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "CodecTestSupport.h"
#include "engine/codec/ABSCompression.h"
#include "engine/codec/ABSCrc32.h"
#include "engine/codec/ABSMemoryStream.h"
#include "engine/codec/ABSTemporaryStream.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

using codec_test::CodeOf;
constexpr int32_t kBlock = 64;
constexpr int64_t kStart = 7;  // the value's bytes need not start the stream

// The mt19937 seed fixes the bytes so failures reproduce; tests pass other seeds, such as the
// value's size, where each case needs distinct data.
std::vector<uint8_t> Random(size_t n, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(rng() % 16);  // compressible, but not trivially
  return out;
}

// Each TEST_P runs once per coder in the parameter list, and all streams of a test share FStore,
// so a reopened stream sees exactly the bytes an earlier one left there.
class ABSCompressedBLOBStreamTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  ABSCompressedBLOBStreamTest() {
    // Bytes before the start position belong to someone else and must stay as they are.
    const uint8_t prefix[kStart] = {9, 9, 9, 9, 9, 9, 9};
    // Writing the prefix leaves FStore at kStart bytes, which is where New's empty value begins.
    FStore.Write(prefix, kStart);
  }

  // With the defaults of zero blocks and zero size it describes an empty value at kStart; a stored
  // value is reopened from the stream's own Descriptor() instead.
  TABSCompressedStreamDescriptor Descriptor(int64_t blockCount = 0, int64_t size = 0) const {
    TABSCompressedStreamDescriptor d;
    d.BlockSize = kBlock;
    d.BlockCount = blockCount;
    d.UncompressedSize = size;
    d.StartPosition = kStart;
    d.CompressionAlgorithm = GetParam();
    d.CompressionMode = 6;
    return d;
  }
  // Passing true as the third argument, unlike Reopen, is what lets a descriptor without a block
  // size be accepted, as NewStreamTakesTheDefaultBlockSizeOfItsMode shows.
  std::unique_ptr<TABSCompressedBLOBStream> New() {
    return std::make_unique<TABSCompressedBLOBStream>(FStore, false, true, Descriptor());
  }
  // Opening from the descriptor instead of reusing s makes the new stream rebuild its block list
  // from the headers stored in FStore, so what is checked is what was written.
  std::unique_ptr<TABSCompressedBLOBStream> Reopen(const TABSCompressedBLOBStream& s, bool readOnly = false) {
    return Reopen(s.Descriptor(), readOnly);
  }
  std::unique_ptr<TABSCompressedBLOBStream> Reopen(const TABSCompressedStreamDescriptor& d, bool readOnly = false) {
    return std::make_unique<TABSCompressedBLOBStream>(FStore, readOnly, false, d);
  }
  // The buffer is sized from GetSize and the stream rewound first, so the read covers the whole
  // value and leaves the position at its end; Read is skipped for an empty value.
  static std::vector<uint8_t> ReadAll(TABSCompressedBLOBStream& s) {
    std::vector<uint8_t> out(size_t(s.GetSize()));
    s.SetPosition(0);
    if (!out.empty()) {
      EXPECT_EQ(s.Read(out.data(), int64_t(out.size())), int64_t(out.size()));
    }
    return out;
  }
  // Writes `data` and checks the value as stored by reading it through a new stream.
  void ExpectStored(const TABSCompressedBLOBStream& s, const std::vector<uint8_t>& expected) {
    EXPECT_EQ(s.UncompressedSize(), int64_t(expected.size()));
    // The count is the size divided by kBlock, rounded up: 70 bytes give (70 + 63) / 64 = 2
    // blocks, and 0 bytes give 0.
    EXPECT_EQ(s.BlockCount(), (int64_t(expected.size()) + kBlock - 1) / kBlock);
    // Reopened writable, so the open also passes the checks made only for writing, such as the
    // last header being complete.
    auto again = Reopen(s);
    EXPECT_EQ(again->BlockCount(), s.BlockCount());
    EXPECT_EQ(again->GetSize(), int64_t(expected.size()));
    EXPECT_TRUE(ReadAll(*again) == expected);
    // The byte just before the start position must still be one of the 9s written by the
    // constructor.
    EXPECT_EQ(FStore.Memory()[kStart - 1], 9);
  }
  uint8_t* Stored(int64_t position) { return FStore.Memory() + position; }

  TABSMemoryStream FStore;
};

INSTANTIATE_TEST_SUITE_P(Algorithms, ABSCompressedBLOBStreamTest,
                         ::testing::Values(kABSCompressionZlib, kABSCompressionBzip2, kABSCompressionPpmd),
                         [](const auto& info) {
                           return info.param == kABSCompressionZlib    ? "Zlib"
                                  : info.param == kABSCompressionBzip2 ? "Bzip2"
                                                                       : "Ppmd";
                         });

// Seventy-four bytes make one full block and one of ten, and the stored bytes are then parsed by
// hand.
TEST_P(ABSCompressedBLOBStreamTest, StoredBlockFormat) {
  auto s = New();
  std::vector<uint8_t> data = Random(kBlock + 10);
  ASSERT_EQ(s->Write(data.data(), int64_t(data.size())), int64_t(data.size()));
  ASSERT_EQ(s->BlockCount(), 2);

  // The first header sits at the start position, right after the seven prefix bytes.
  int64_t position = kStart;
  for (int i = 0; i < 2; ++i) {
    const uint8_t* h = Stored(position);
    // Each block starts with a 20-byte little-endian header: compressed size as int32 at 0,
    // uncompressed size as int32 at 4, the ABSCrc32 of the uncompressed bytes at 8, and at 12 an
    // int64 distance to the next header.
    int32_t c = le::LoadI32(h);
    int32_t u = le::LoadI32(h + 4);
    EXPECT_EQ(u, i == 0 ? kBlock : 10);
    EXPECT_EQ(le::LoadU32(h + 8), ABSCrc32(data.data() + i * kBlock, size_t(u)));
    // The distance is the header plus the compressed data, so the headers form a chain walked from
    // the start position; with c = 30 the next header would be 50 bytes on.
    EXPECT_EQ(le::LoadI64(h + 12), 20 + c);
    EXPECT_EQ(s->BlockHeaders()[size_t(i)].Position, position);
    // The data is the plain buffer compression of the block's bytes.
    std::vector<uint8_t> out;
    // DecompressBuffer takes the expected size by reference; here it is exactly the block's
    // uncompressed size.
    int64_t size = u;
    ASSERT_TRUE(DecompressBuffer(GetParam(), h + 20, c, size, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + i * kBlock));
    position += 20 + c;
  }
  // Nothing follows the last block: the store ends where the second block's data ends.
  EXPECT_EQ(FStore.GetSize(), position);
  // CompressedSize counts only the compressed data of the blocks, not their 20-byte headers.
  EXPECT_EQ(s->CompressedSize(),
            int64_t(le::LoadI32(Stored(kStart))) + le::LoadI32(Stored(s->BlockHeaders()[1].Position)));
  // The rate is the percentage saved: had the two blocks compressed to 37 of 74 bytes, it would be
  // 50.
  EXPECT_DOUBLE_EQ(s->CompressionRate(), (1.0 - double(s->CompressedSize()) / double(kBlock + 10)) * 100.0);

  TABSCompressedStreamDescriptor d = s->Descriptor();
  EXPECT_EQ(d.BlockSize, kBlock);
  EXPECT_EQ(d.BlockCount, 2);
  EXPECT_EQ(d.UncompressedSize, kBlock + 10);
  EXPECT_EQ(d.StartPosition, kStart);
  EXPECT_EQ(d.CompressionAlgorithm, GetParam());
  EXPECT_EQ(d.CompressionMode, 6);
}

TEST_P(ABSCompressedBLOBStreamTest, EmptyValueStoresNoBlock) {
  auto s = New();
  // Writing zero bytes stores no header, so the store keeps only its seven prefix bytes.
  EXPECT_EQ(s->Write("x", 0), 0);
  EXPECT_EQ(s->BlockCount(), 0);
  EXPECT_EQ(FStore.GetSize(), kStart);
  // With nothing stored the rate is 0.0 rather than a ratio of zero sizes.
  EXPECT_EQ(s->CompressionRate(), 0.0);
  uint8_t b;
  EXPECT_EQ(s->Read(&b, 1), 0);
  auto again = Reopen(*s);
  EXPECT_EQ(again->GetSize(), 0);
  EXPECT_EQ(again->Read(&b, 1), 0);
}

TEST_P(ABSCompressedBLOBStreamTest, BlockBoundaries) {
  struct Case {
    int64_t size;
    int64_t blocks;
    int32_t lastBlock;
  };
  // The cases sit on and around block edges: 64 bytes fill one block exactly, 65 spill a single
  // byte into a second, 192 fill three, and 1 byte makes one short block.
  for (const Case& c : {Case{kBlock, 1, kBlock}, Case{kBlock + 1, 2, 1}, Case{3 * kBlock, 3, kBlock}, Case{1, 1, 1}}) {
    // Cutting the store back to the prefix makes every case start from an empty value at kStart.
    FStore.SetSize(kStart);
    auto s = New();
    std::vector<uint8_t> data = Random(size_t(c.size), uint32_t(c.size));
    ASSERT_EQ(s->Write(data.data(), c.size), c.size);
    EXPECT_EQ(s->BlockCount(), c.blocks) << c.size;
    EXPECT_EQ(s->BlockHeaders().back().UncompressedSize, c.lastBlock) << c.size;
    ExpectStored(*s, data);
  }
}

TEST_P(ABSCompressedBLOBStreamTest, AppendingFillsThePartialBlockFirst) {
  auto s = New();
  std::vector<uint8_t> data = Random(4 * kBlock + 5);
  // Forty bytes leave the only block partly filled.
  ASSERT_EQ(s->Write(data.data(), 40), 40);
  ASSERT_EQ(s->BlockCount(), 1);
  // 40 + 30: the first block is rewritten in place, one new block takes the excess.
  ASSERT_EQ(s->Write(data.data() + 40, 30), 30);
  ASSERT_EQ(s->BlockCount(), 2);
  // The rewritten first block keeps its position at kStart; only its header and data change.
  EXPECT_EQ(s->BlockHeaders()[0].Position, kStart);
  EXPECT_EQ(s->BlockHeaders()[0].UncompressedSize, kBlock);
  // 70 - 64 = 6 bytes go to the new second block.
  EXPECT_EQ(s->BlockHeaders()[1].UncompressedSize, 70 - kBlock);
  EXPECT_EQ(s->BlockHeaders()[1].Position, kStart + s->BlockHeaders()[0].OffsetToNextHeader);
  ExpectStored(*s, std::vector<uint8_t>(data.begin(), data.begin() + 70));

  // Appending through a reopened stream rewrites the stored partial block too.
  auto again = Reopen(*s);
  // A reopened stream starts at position 0, and writes are taken only at the end of the value, so
  // it must seek to the end first.
  again->Seek(0, TABSSeekOrigin::End);
  ASSERT_EQ(again->Write(data.data() + 70, int64_t(data.size()) - 70), int64_t(data.size()) - 70);
  // 261 bytes give four full blocks and one of 5, that is (261 + 63) / 64 = 5.
  EXPECT_EQ(again->BlockCount(), 5);
  ExpectStored(*again, data);
}

TEST_P(ABSCompressedBLOBStreamTest, WritesInTheMiddleNeedTheSizeSetFirst) {
  auto s = New();
  std::vector<uint8_t> data = Random(3 * kBlock);
  s->Write(data.data(), int64_t(data.size()));
  // The stored length is kept to show that the refused write leaves the store untouched.
  const int64_t stored = FStore.GetSize();
  s->SetPosition(100);
  const std::vector<uint8_t> patch(10, 0xAB);
  // A write before the end is refused by returning 0, not by throwing.
  EXPECT_EQ(s->Write(patch.data(), 10), 0);
  EXPECT_EQ(s->GetSize(), 3 * kBlock);
  EXPECT_EQ(FStore.GetSize(), stored);

  // Cutting the value to 100 bytes makes position 100 its end, so the same write is now an append.
  s->SetSize(100);
  EXPECT_EQ(s->Position(), 100);
  EXPECT_EQ(s->Write(patch.data(), 10), 10);
  std::vector<uint8_t> expected(110, 0xAB);
  std::copy(data.begin(), data.begin() + 100, expected.begin());
  ExpectStored(*s, expected);
}

TEST_P(ABSCompressedBLOBStreamTest, ShrinkAndGrow) {
  auto s = New();
  std::vector<uint8_t> data = Random(4 * kBlock + 20);
  // 276 bytes: four full blocks and one of 20.
  s->Write(data.data(), int64_t(data.size()));

  // Inside a block: that block is stored again shortened and the stream cut behind it.
  s->SetSize(2 * kBlock + 9);
  // Shrinking below the position pulls the position back to the new end, 2 * 64 + 9 = 137.
  EXPECT_EQ(s->Position(), 2 * kBlock + 9);
  // 137 bytes keep two full blocks and a third holding the remaining 9.
  EXPECT_EQ(s->BlockCount(), 3);
  const TABSCompressedStreamBlockHeader last = s->BlockHeaders().back();
  EXPECT_EQ(last.UncompressedSize, 9);
  // The store ends right after the shortened third block, so the bytes of the old fourth and fifth
  // blocks are cut off.
  EXPECT_EQ(FStore.GetSize(), last.Position + last.OffsetToNextHeader);
  std::vector<uint8_t> expected(data.begin(), data.begin() + 2 * kBlock + 9);
  ExpectStored(*s, expected);

  // On a block boundary only the list is cut; the stored bytes behind stay unused.
  const int64_t storedBefore = FStore.GetSize();
  s->SetSize(kBlock);
  EXPECT_EQ(s->BlockCount(), 1);
  // The store is not cut, though the value now ends after the first block.
  EXPECT_EQ(FStore.GetSize(), storedBefore);
  expected.resize(kBlock);
  ExpectStored(*s, expected);

  // Growing appends zeros; the first piece completes the partial block.
  s->SetSize(kBlock - 3);
  // Position 10 lies inside the value, and growing must leave it there.
  s->SetPosition(10);
  // From 61 to 193 bytes: 3 zeros complete the first block, two full zero blocks follow, and one
  // zero byte makes a fourth block.
  s->SetSize(3 * kBlock + 1);
  EXPECT_EQ(s->Position(), 10);
  expected.resize(kBlock - 3);
  expected.resize(3 * kBlock + 1, 0);
  EXPECT_EQ(s->BlockCount(), 4);
  ExpectStored(*s, expected);

  s->SetSize(0);
  EXPECT_EQ(s->BlockCount(), 0);
  EXPECT_EQ(s->CompressionRate(), 0.0);
  ExpectStored(*s, {});
  // After emptying, the value can be written again from its start.
  s->Write(data.data(), 5);
  ExpectStored(*s, std::vector<uint8_t>(data.begin(), data.begin() + 5));
}

TEST_P(ABSCompressedBLOBStreamTest, SeekAndReadAcrossBlocks) {
  auto s = New();
  std::vector<uint8_t> data = Random(5 * kBlock + 17);
  s->Write(data.data(), int64_t(data.size()));
  // A second, read-only stream over the same store reads what s wrote.
  auto r = Reopen(*s, true);
  struct Case {
    int64_t position, count;
  };
  // The cases cover one byte, a read across the edge of blocks 0 and 1, exactly block 1, a read
  // over five blocks, reads running past the 337-byte end, and an empty read.
  for (const Case& c : {Case{0, 1}, Case{63, 2}, Case{64, 64}, Case{10, 300}, Case{kBlock * 5, 100},
                        Case{int64_t(data.size()) - 1, 5}, Case{100, 0}}) {
    EXPECT_EQ(r->Seek(c.position, TABSSeekOrigin::Beginning), c.position);
    // After a seek the current block is the position divided by kBlock, for example 320 / 64 = 5,
    // the short last block.
    EXPECT_EQ(r->CurrentBlock(), c.position / kBlock);
    std::vector<uint8_t> out(size_t(c.count) + 1, 0xFF);
    // The expected count is what is left after the position, capped at the request: at 320 only
    // 337 - 320 = 17 of 100 bytes come back, and at 336 just 1 of 5.
    int64_t expected = std::clamp<int64_t>(int64_t(data.size()) - c.position, 0, c.count);
    ASSERT_EQ(r->Read(out.data(), c.count), expected) << c.position;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + expected, data.begin() + c.position)) << c.position;
    EXPECT_EQ(r->Position(), c.position + expected);
  }
  // A negative target is clamped to 0.
  EXPECT_EQ(r->Seek(-5, TABSSeekOrigin::Beginning), 0);
  EXPECT_EQ(r->Seek(-10, TABSSeekOrigin::End), int64_t(data.size()) - 10);
  // From 327, four bytes on is 331, six before the end.
  EXPECT_EQ(r->Seek(4, TABSSeekOrigin::Current), int64_t(data.size()) - 6);
  EXPECT_EQ(r->Seek(1000, TABSSeekOrigin::Beginning), 1000);  // beyond the end is allowed
  uint8_t b;
  EXPECT_EQ(r->Read(&b, 1), 0);

  // A write beyond the end first fills the gap with zeros.
  s->Seek(int64_t(data.size()) + 70, TABSSeekOrigin::Beginning);
  // The write at 407 first fills bytes 337 to 406 with zeros, so the value grows to 410 bytes.
  EXPECT_EQ(s->Write("xyz", 3), 3);
  std::vector<uint8_t> expected = data;
  expected.resize(data.size() + 70, 0);
  expected.insert(expected.end(), {'x', 'y', 'z'});
  ExpectStored(*s, expected);
}

TEST_P(ABSCompressedBLOBStreamTest, CopiesInAndOutInWholeBlocks) {
  TABSMemoryStream source;
  std::vector<uint8_t> data = Random(1000);
  source.Write(data.data(), 1000);
  auto s = New();
  EXPECT_EQ(s->BlockSize(), kBlock);
  // 1000 bytes are stored as 15 full blocks and one of 40.
  s->LoadFromStream(source);
  ExpectStored(*s, data);
  TABSMemoryStream back;
  s->SaveToStream(back);
  // SaveToStream writes the whole value back uncompressed.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.Memory()));
}

TEST_P(ABSCompressedBLOBStreamTest, NewStreamTakesTheDefaultBlockSizeOfItsMode) {
  TABSCompressedStreamDescriptor d = Descriptor();
  // A block size of 0 on a new stream means the default for the compression mode.
  d.BlockSize = 0;
  d.CompressionMode = 5;
  TABSCompressedBLOBStream s(FStore, false, true, d);
  EXPECT_EQ(s.BlobBlockSize(), 1048576);
  // An existing value without a block size cannot be laid out.
  EXPECT_EQ(CodeOf([&] { Reopen(d); }), 10419);
}

TEST_P(ABSCompressedBLOBStreamTest, CorruptedChecksum) {
  auto s = New();
  std::vector<uint8_t> data = Random(2 * kBlock + 1);
  s->Write(data.data(), int64_t(data.size()));
  const int64_t second = s->BlockHeaders()[1].Position;
  // Flipping one bit of the second block's stored checksum leaves its data intact, so only the
  // checksum comparison can fail.
  Stored(second + 8)[0] ^= 1;
  auto r = Reopen(*s, true);
  std::vector<uint8_t> out(data.size());
  // Blocks are checked when they are decoded, so reading block 0 succeeds.
  EXPECT_EQ(r->Read(out.data(), kBlock), kBlock);  // the first block is fine
  try {
    r->Read(out.data(), 10);
    FAIL() << "bad checksum accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10089);
    EXPECT_NE(std::string(e.what()).find("Decompress buffer failed. CheckSum = "), std::string::npos);
  }
  // The failed read does not advance the position.
  EXPECT_EQ(r->Position(), kBlock);
}

TEST_P(ABSCompressedBLOBStreamTest, DamagedBlockData) {
  auto s = New();
  std::vector<uint8_t> data = Random(kBlock);
  s->Write(data.data(), kBlock);
  // Scribble over the compressed bytes: the coder or the checksum must refuse them.
  for (int64_t i = kStart + 20; i < FStore.GetSize(); ++i) Stored(i)[0] = uint8_t(i * 31);
  auto r = Reopen(*s, true);
  std::vector<uint8_t> out(kBlock);
  int32_t code = CodeOf([&] { r->Read(out.data(), kBlock); });
  // Depending on the coder, the scrambled bytes are either rejected while decoding or decoded into
  // wrong bytes that the checksum rejects.
  EXPECT_TRUE(code == 10087 || code == 10089) << code;
}

TEST_P(ABSCompressedBLOBStreamTest, TruncatedBlock) {
  auto s = New();
  std::vector<uint8_t> data = Random(2 * kBlock);
  s->Write(data.data(), int64_t(data.size()));
  TABSCompressedStreamDescriptor d = s->Descriptor();
  FStore.SetSize(FStore.GetSize() - 3);  // the header is whole, its data is not
  // Opening writable still succeeds: the open checks the headers but not that each block's data is
  // complete.
  auto r = Reopen(d);
  EXPECT_EQ(r->BlockCount(), 2);
  std::vector<uint8_t> out(data.size());
  try {
    r->Read(out.data(), int64_t(out.size()));
    FAIL() << "short block accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10146);
    EXPECT_NE(std::string(e.what()).find("Cannot read from stream. Position = "), std::string::npos);
  }
}

TEST_P(ABSCompressedBLOBStreamTest, TruncatedHeader) {
  auto s = New();
  std::vector<uint8_t> data = Random(3 * kBlock);
  s->Write(data.data(), int64_t(data.size()));
  TABSCompressedStreamDescriptor d = s->Descriptor();
  // The store now ends one byte short of a complete second header.
  FStore.SetSize(s->BlockHeaders()[1].Position + 19);

  // Read-only: the blocks found so far are the value.
  auto r = Reopen(d, true);
  // Read-only, the walk stops at the incomplete header and keeps the one complete block.
  EXPECT_EQ(r->BlockCount(), 1);
  EXPECT_EQ(r->GetSize(), kBlock);
  EXPECT_TRUE(ReadAll(*r) == std::vector<uint8_t>(data.begin(), data.begin() + kBlock));

  try {
    Reopen(d);
    FAIL() << "truncated headers accepted for writing";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10082);
    // The message asks for one more byte, exactly what the 20-byte header lacks.
    EXPECT_EQ(std::string(e.what()), "Stream size = " + std::to_string(FStore.GetSize()) +
                                         " too small. Should be at least = " +
                                         std::to_string(FStore.GetSize() + 1) + " - Native error: 10082");
  }
}

TEST_P(ABSCompressedBLOBStreamTest, InconsistentHeadersAreRefusedAtOpen) {
  auto s = New();
  std::vector<uint8_t> data = Random(3 * kBlock);
  s->Write(data.data(), int64_t(data.size()));
  const TABSCompressedStreamDescriptor d = s->Descriptor();
  const int64_t second = s->BlockHeaders()[1].Position;
  // A snapshot of the intact store, copied back before each case so damage never builds up across
  // cases.
  const std::vector<uint8_t> original(FStore.Memory(), FStore.Memory() + FStore.GetSize());
  auto restore = [&] { std::copy(original.begin(), original.end(), FStore.Memory()); };

  struct Case {
    int64_t offset;  // inside the second header
    int64_t value;
    bool wide;
    int32_t code;
  };
  // Offsets are into the second header: 12 is the distance to the next header, 0 the compressed
  // size and 4 the uncompressed size, which for a block that is not the last must equal kBlock.
  const Case cases[] = {
      {12, 0, true, 10080},     // distance 0 would read the same header forever
      {12, -40, true, 10080},   // backwards
      {0, -5, false, 10080},    // negative compressed size
      {4, kBlock - 1, false, 10088},  // a short block before the last
      {4, kBlock + 1, false, 10088},  // more than a block
      {4, 0, false, 10088},
  };
  for (const Case& c : cases) {
    restore();
    // The distance field is int64; the two size fields are int32.
    if (c.wide) {
      le::StoreI64(Stored(second + c.offset), c.value);
    } else {
      le::StoreI32(Stored(second + c.offset), int32_t(c.value));
    }
    // Even a read-only open walks and checks every header, so the damage is found before any read.
    EXPECT_EQ(CodeOf([&] { Reopen(d, true); }), c.code) << c.offset << " " << c.value;
  }
  restore();
  // A block count far beyond the stored blocks is bounded by the stored bytes.
  TABSCompressedStreamDescriptor huge = d;
  // The count asks for far more blocks than exist; the open stops where the stored bytes end.
  huge.BlockCount = INT64_MAX;
  auto r = Reopen(huge, true);
  EXPECT_EQ(r->BlockCount(), 3);
  EXPECT_TRUE(ReadAll(*r) == data);
  // A negative count is damage, read-only or not.
  TABSCompressedStreamDescriptor negative = d;
  negative.BlockCount = -1;
  for (const bool readOnly : {true, false}) EXPECT_EQ(CodeOf([&] { Reopen(negative, readOnly); }), 10146);
}

TEST_P(ABSCompressedBLOBStreamTest, StreamsOverATemporaryStream) {
  TABSTemporaryStream store;
  TABSCompressedStreamDescriptor d;
  d.CompressionAlgorithm = GetParam();
  d.CompressionMode = 1;
  // No StartPosition is set, so the descriptor's default is used; 100000 bytes in 4096-byte blocks
  // make 25 blocks, 24 full and one of 1696.
  d.BlockSize = 4096;
  std::vector<uint8_t> data = Random(100000, 11);
  {
    TABSCompressedBLOBStream s(store, false, true, d);
    // Most 1000-byte writes extend a partly filled last block left by earlier writes.
    for (size_t i = 0; i < data.size(); i += 1000) ASSERT_EQ(s.Write(data.data() + i, 1000), 1000);
    // The descriptor is taken while s still exists; the read-only stream below is opened from it.
    d = s.Descriptor();
    // The bytes carry at most four bits each, which leaves room for far more than the 20 percent
    // required.
    EXPECT_GT(s.CompressionRate(), 20.0);
  }
  TABSCompressedBLOBStream s(store, true, false, d);
  std::vector<uint8_t> out(data.size());
  // Reads of 333 bytes do not line up with the blocks; 100000 = 300 * 333 + 100, so the last read
  // is 100 bytes.
  for (size_t i = 0; i < out.size(); i += 333) s.Read(out.data() + i, std::min<int64_t>(333, int64_t(out.size() - i)));
  EXPECT_TRUE(out == data);
}

TEST(ABSCompressedBLOBStream, CoderFailuresCarryTheirCodes) {
  TABSMemoryStream store;
  TABSCompressedStreamDescriptor d;
  d.BlockSize = 64;
  d.CompressionAlgorithm = kABSCompressionPpmd;
  d.CompressionMode = 0;  // PPMd has no mode 0
  TABSCompressedBLOBStream s(store, false, true, d);
  try {
    // The coder runs on write, so the bad mode is found only here.
    s.Write("abc", 3);
    FAIL() << "write with an invalid mode accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10085);
    // The message names the coder id, the mode and the input size of the failed call.
    EXPECT_STREQ(e.what(),
                 "Compress buffer failed. CompAlg = 3, CompMode = 0, InSize = 3, OutSize = 0 - Native error: 10085");
  }
  // The failed write leaves the value empty.
  EXPECT_EQ(s.GetSize(), 0);

  d.CompressionAlgorithm = kABSCompressionBzip2;
  d.CompressionMode = 0;  // bzip2 has no block size 0
  TABSCompressedBLOBStream bad(store, false, true, d);
  EXPECT_EQ(CodeOf([&] { bad.Write("abc", 3); }), 10085);

  // Stored zlib data read back as another algorithm.
  d.CompressionAlgorithm = kABSCompressionZlib;
  d.CompressionMode = 1;
  TABSCompressedBLOBStream good(store, false, true, d);
  good.Write("abcdef", 6);
  // The stored zlib block is reopened with the descriptor's algorithm switched to bzip2.
  d = good.Descriptor();
  d.CompressionAlgorithm = kABSCompressionBzip2;
  TABSCompressedBLOBStream wrong(store, true, false, d);
  char out[6];
  try {
    wrong.Read(out, 6);
    FAIL() << "wrong coder accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10087);
    EXPECT_NE(std::string(e.what()).find("Decompress buffer failed. CompAlg = 2, InSize = "), std::string::npos);
  }
}

// Algorithm 0: the value's bytes as they are, from the start position on.
TEST(ABSCompressedBLOBStreamPlain, StoresBytesAsTheyAre) {
  TABSMemoryStream store;
  store.Write("head", 4);
  TABSCompressedStreamDescriptor d;
  d.StartPosition = 4;
  TABSCompressedBLOBStream s(store, false, true, d);
  EXPECT_EQ(s.Write("hello world", 11), 11);
  // Four prefix bytes plus eleven value bytes; no block headers are added.
  EXPECT_EQ(store.GetSize(), 15);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(store.Memory()), 15), "headhello world");
  EXPECT_EQ(s.BlockCount(), 0);
  EXPECT_EQ(s.CompressionRate(), 0.0);

  // Unlike compressed streams, plain ones are written in place.
  s.SetPosition(6);
  // The W replaces the w of world, and the position moves one past it.
  EXPECT_EQ(s.Write("W", 1), 1);
  EXPECT_EQ(s.Position(), 7);
  EXPECT_EQ(s.GetSize(), 11);
  s.SetSize(5);
  // Shrinking to 5 cuts the store to 4 + 5 = 9 bytes and moves the position back to the new end.
  EXPECT_EQ(store.GetSize(), 9);
  EXPECT_EQ(s.Position(), 5);
  s.Seek(0, TABSSeekOrigin::Beginning);
  char out[16] = {};
  EXPECT_EQ(s.Read(out, 16), 5);
  EXPECT_STREQ(out, "hello");

  d = s.Descriptor();
  EXPECT_EQ(d.UncompressedSize, 5);
  // Reads stop at the value's end even when the underlying stream holds more.
  store.Seek(0, TABSSeekOrigin::End);
  // The appended tail lies beyond the value's recorded size of 5.
  store.Write("tail", 4);
  TABSCompressedBLOBStream r(store, true, false, d);
  std::fill(std::begin(out), std::end(out), 0);
  EXPECT_EQ(r.Read(out, 16), 5);
  EXPECT_STREQ(out, "hello");
  // Counted from the value's end at 5, not the store's, two back is 3.
  EXPECT_EQ(r.Seek(-2, TABSSeekOrigin::End), 3);
}

TEST(ABSCompressedBLOBStreamPlain, TooShortUnderlyingStream) {
  TABSMemoryStream store;
  // Ten stored bytes, while a start of 4 plus a size of 7 needs 11.
  store.Write("0123456789", 10);
  TABSCompressedStreamDescriptor d;
  d.StartPosition = 4;
  d.UncompressedSize = 7;
  try {
    // A writable open refuses a store shorter than start plus size.
    TABSCompressedBLOBStream s(store, false, false, d);
    FAIL() << "short stream accepted for writing";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10081);
    EXPECT_STREQ(e.what(), "Stream size = 10 too small. Should be at least = 11 - Native error: 10081");
  }
  // Read-only: what is there can be read.
  TABSCompressedBLOBStream r(store, true, false, d);
  char out[8] = {};
  // Read-only, the six bytes from 4 to 9 are what can be read, so 6 of 7 come back.
  EXPECT_EQ(r.Read(out, 7), 6);
  EXPECT_STREQ(out, "456789");

  d.StartPosition = 11;
  // A start position past the end of the 10-byte store is refused even read-only.
  EXPECT_EQ(CodeOf([&] { TABSCompressedBLOBStream s(store, true, false, d); }), 10079);
}

}  // namespace
