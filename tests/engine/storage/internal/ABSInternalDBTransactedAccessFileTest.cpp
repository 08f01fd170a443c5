// Transacted internal files: content of every size round-trips plain and compressed
// (compressed files give back exactly their data size), the chain grows and shrinks with
// the content (pages cut off are freed), changes follow commit and rollback, and damaged
// headers, links and compressed bytes end in the engine's errors instead of crashes,
// endless walks or huge allocations.
#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/codec/ABSCompression.h"
#include "engine/storage/file/ABSPageTypes.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

constexpr uint16_t kPageSize = 1024;
// A 1024-byte page keeps 40 bytes for its header, leaving 984 for the file.
constexpr int32_t kDataSize = kPageSize - 40;
constexpr uint16_t kFileType = kABSPageTypeTableMetaData;

// A given seed always gives the same bytes, so the writer and the checker agree. A size of zero or
// less yields an empty vector.
std::vector<uint8_t> Content(int32_t size, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
  // Runs of repeated bytes mixed with noise: compressible, yet not trivially.
  uint32_t state = seed;
  for (size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // In every 21 bytes, the first 7 come from the high byte of a linear congruential generator
    // and the next 14 from a counter that steps every 13 bytes.
    bytes[i] = (i / 7) % 3 == 0 ? uint8_t(state >> 24) : uint8_t(i / 13);
  }
  return bytes;
}

class TransactedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { internal_test::CreateDatabase(Path(), 8, kPageSize); }

  std::string Path() const { return FDir.File("db.abs"); }
  std::unique_ptr<TABSDiskPageManager> Open() { return internal_test::OpenManager(Path()); }

  // Writes a new file with the content under the system session and commits: its start page.
  int32_t WriteNew(const std::vector<uint8_t>& content, uint8_t algorithm = kABSCompressionNone) {
    // The manager lives only for this call, so later reads open a fresh one and see what the
    // commit put on disk.
    auto manager = Open();
    TABSInternalDBTransactedAccessFile file(*manager, kFileType);
    file.Create(kABSSystemSessionID);
    file.WriteFile(kABSSystemSessionID, content.data(), 1, algorithm, int32_t(content.size()));
    manager->CommitSession(kABSSystemSessionID);
    return file.StartPageNo();
  }

  // Reads under session 0 through a new manager, so it sees only what is on disk.
  std::vector<uint8_t> ReadAll(int32_t startPageNo) {
    auto manager = Open();
    TABSInternalDBTransactedAccessFile file(*manager, kFileType);
    file.Open(startPageNo);
    return file.ReadAll(0);
  }

  // The chain's page numbers as the page headers on disk link them.
  std::vector<int32_t> Chain(int32_t startPageNo) {
    std::vector<int32_t> pages;
    // It reads the next-page number at header offset 10. The walk stops at a negative link or
    // after 1000 pages, so a looped chain cannot hang the helper.
    for (int32_t pageNo = startPageNo; pageNo >= 0 && pages.size() < 1000;) {
      pages.push_back(pageNo);
      const std::string link = internal_test::ReadBytes(Path(), internal_test::PageOffset(pageNo, kPageSize, 10), 4);
      pageNo = le::LoadI32(link.data());
    }
    return pages;
  }

  // Freed at commit: the page carries the freed mark, or the file was cut before it.
  bool PageFreed(int32_t pageNo) {
    const int64_t at = internal_test::PageOffset(pageNo, kPageSize, 4);
    // A commit may truncate the database file, so a page whose header lies beyond the end counts
    // as freed.
    if (at >= int64_t(std::filesystem::file_size(Path()))) return true;
    return le::LoadI32(internal_test::ReadBytes(Path(), at, 4).data()) == kABSPageFreedMark;
  }

  TempDir FDir;
};

struct RoundTripCase {
  uint8_t Algorithm;
  int32_t Size;
};

class TransactedFileRoundTrip : public TransactedFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(TransactedFileRoundTrip, ReadsBackExactlyTheDataWritten) {
  const RoundTripCase param = GetParam();
  const std::vector<uint8_t> content = Content(param.Size);
  const int32_t startPageNo = WriteNew(content, param.Algorithm);

  auto manager = Open();
  TABSInternalDBTransactedAccessFile file(*manager, kFileType);
  file.Open(startPageNo);
  // Sentinel starting values show that GetSize really set every output.
  int32_t storedSize = -1;
  int32_t dataSize = -1;
  uint8_t algorithm = 99;
  file.GetSize(0, storedSize, algorithm, dataSize);
  EXPECT_EQ(dataSize, param.Size);
  // Empty content is stored uncompressed, whatever algorithm was asked for.
  EXPECT_EQ(algorithm, param.Size == 0 ? kABSCompressionNone : param.Algorithm);
  // Only plain content has a stored size equal to its data size; a compressed size depends on the
  // coder.
  if (param.Algorithm == kABSCompressionNone) {
    EXPECT_EQ(storedSize, param.Size);
  }
  EXPECT_EQ(file.GetDataSize(0), param.Size);

  EXPECT_EQ(file.ReadAll(0), content);
  // One extra byte preset to 0xEE catches a read that writes past dataSize.
  std::vector<uint8_t> exact(content.size() + 1, 0xEE);
  file.ReadFile(0, exact.data(), dataSize);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), exact.begin()));
  EXPECT_EQ(exact.back(), 0xEE) << "wrote past the data size";
  if (param.Size > 3) {
    std::vector<uint8_t> prefix(3);
    file.ReadFile(0, prefix.data(), 3);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), content.begin()));
  }
  // The page count derived from the stored size must match the links on disk, so no spare page is
  // left on the chain.
  EXPECT_EQ(int32_t(Chain(startPageNo).size()), ABSInternalFilePageCount(storedSize, kDataSize));
}

// With the 10-byte header, 974 bytes exactly fill one page and 975 need a second. 2957 bytes plus
// the header make 2967, more than 3 * 984, so they need four pages.
INSTANTIATE_TEST_SUITE_P(
    SizesAndAlgorithms, TransactedFileRoundTrip,
    ::testing::Values(RoundTripCase{kABSCompressionNone, 0}, RoundTripCase{kABSCompressionNone, 1},
                      RoundTripCase{kABSCompressionNone, kDataSize - 10},
                      RoundTripCase{kABSCompressionNone, kDataSize - 9},
                      RoundTripCase{kABSCompressionNone, 3 * kDataSize + 5}, RoundTripCase{kABSCompressionZlib, 0},
                      RoundTripCase{kABSCompressionZlib, 17}, RoundTripCase{kABSCompressionZlib, 20000},
                      RoundTripCase{kABSCompressionBzip2, 5000}));

TEST_F(TransactedFileTest, ShrinkingFreesThePagesCutOffAndGrowingLinksNewOnes) {
  // 3936 bytes plus the 10-byte header come to 3946, more than four pages of 984 hold, so the
  // chain has five pages.
  const int32_t startPageNo = WriteNew(Content(4 * kDataSize));
  const std::vector<int32_t> longChain = Chain(startPageNo);
  ASSERT_EQ(longChain.size(), 5u);

  {
    auto manager = Open();
    TABSInternalDBTransactedAccessFile file(*manager, kFileType);
    file.Open(startPageNo);
    const std::vector<uint8_t> small = Content(100, 7);
    // 100 bytes fit in the start page alone, so the commit must free the four pages behind it.
    file.WriteFile(0, small.data(), 0, kABSCompressionNone, 100);
    manager->CommitSession(0);
    EXPECT_EQ(file.ReadAll(0), small);
  }
  EXPECT_EQ(Chain(startPageNo), std::vector<int32_t>{startPageNo});
  for (size_t i = 1; i < longChain.size(); ++i) {
    EXPECT_TRUE(PageFreed(longChain[i])) << "page " << longChain[i] << " still allocated";
  }

  // 1968 bytes plus the header need three pages, so the one-page chain must gain two new links.
  const std::vector<uint8_t> large = Content(2 * kDataSize, 3);
  {
    auto manager = Open();
    TABSInternalDBTransactedAccessFile file(*manager, kFileType);
    file.Open(startPageNo);
    file.WriteFile(0, large.data(), 0, kABSCompressionNone, int32_t(large.size()));
    manager->CommitSession(0);
  }
  EXPECT_EQ(Chain(startPageNo).size(), 3u);
  EXPECT_EQ(ReadAll(startPageNo), large);
}

TEST_F(TransactedFileTest, ChangesBelongToTheSessionUntilCommitAndVanishOnRollback) {
  const std::vector<uint8_t> committed = Content(3000, 1);
  const int32_t startPageNo = WriteNew(committed);
  auto manager = Open();
  TABSInternalDBTransactedAccessFile file(*manager, kFileType);
  file.Open(startPageNo);

  const std::vector<uint8_t> changed = Content(5000, 2);
  // Session 1 sees its own uncommitted 5000 bytes, while session 2 still reads the committed 3000.
  file.WriteFile(1, changed.data(), 0, kABSCompressionNone, int32_t(changed.size()));
  EXPECT_EQ(file.ReadAll(1), changed);
  EXPECT_EQ(file.ReadAll(2), committed) << "another session sees uncommitted pages";
  // After the rollback, session 1 reads the committed content again, and a fresh manager confirms
  // the disk still holds it.
  manager->RollbackSession(1);
  EXPECT_EQ(file.ReadAll(1), committed);
  EXPECT_EQ(ReadAll(startPageNo), committed);
}

TEST_F(TransactedFileTest, ClosedFileAndSecondCreateAreRefused) {
  auto manager = Open();
  TABSInternalDBTransactedAccessFile file(*manager, kFileType);
  uint8_t byte = 0;
  int32_t size = 0;
  uint8_t algorithm = 0;
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"SetSize", [&] { file.SetSize(0, 1, 0, 1); }},
      {"GetSize", [&] { file.GetSize(0, size, algorithm, size); }},
      {"ReadFile", [&] { file.ReadFile(0, &byte, 1); }},
      {"WriteFile", [&] { file.WriteFile(0, &byte, 0, 0, 1); }},
  };
  for (const auto& [name, call] : calls) {
    // Each call is refused before Open or Create with code 30389 and carries its own name in the
    // message.
    ExpectEngineError(30389, call, "Cannot perform this operation (" + name + ") on closed internal file");
  }
  file.Create(kABSSystemSessionID);
  const std::string expected =
      "Cannot create Internal file. File already exists. StartPageNo=" + std::to_string(file.StartPageNo());
  ExpectEngineError(30383, [&] { file.Create(kABSSystemSessionID); }, expected);
  // The file was never committed, so the rollback leaves nothing behind.
  manager->RollbackSession(kABSSystemSessionID);
}

TEST_F(TransactedFileTest, AContentTheCoderCannotCompressIsRefusedAndNothingChanges) {
  const std::vector<uint8_t> committed = Content(100);
  const int32_t startPageNo = WriteNew(committed);
  auto manager = Open();
  TABSInternalDBTransactedAccessFile file(*manager, kFileType);
  file.Open(startPageNo);
  const std::vector<uint8_t> content = Content(50);
  // Algorithm value 200 is refused by the coder with 20187.
  ExpectEngineError(20187, [&] { file.WriteFile(0, content.data(), 1, 200, 50); }, "Table file compression error");
  // No dirty page exists for session 0, so the failure came before any page was touched, and the
  // committed content reads back unchanged.
  EXPECT_EQ(manager->DirtyPageCount(0), 0);
  EXPECT_EQ(file.ReadAll(0), committed);
}

TEST_F(TransactedFileTest, ReadingMoreThanTheDataSizeIsRefused) {
  const int32_t startPageNo = WriteNew(Content(5));
  auto manager = Open();
  TABSInternalDBTransactedAccessFile file(*manager, kFileType);
  file.Open(startPageNo);
  std::vector<uint8_t> buffer(6);
  // Unlike a direct-access read, a request for more than the data size is refused rather than cut
  // short.
  ExpectEngineError(30387, [&] { file.ReadFile(0, buffer.data(), 6); },
                    "Cannot Read internal file. FileSize=5. ReadSize=6");
}

// One kind of damage per case: what is patched into the file and the error it must give.
struct DamageCase {
  const char* Name;
  uint8_t Algorithm;
  int32_t Size;
  int32_t ExpectedCode;
  // A plain function pointer: the captureless lambdas below convert to it. It gets the path and
  // the chain as it was before any patch.
  void (*Damage)(const std::string& path, const std::vector<int32_t>& chain);
};

using internal_test::PatchU8;
// Data addresses the area after the 40-byte page header. There the file header puts its length
// byte at 0, the 32-bit sizes at 1 and 5, and the algorithm byte at 9.
int64_t LinkAt(int32_t pageNo) { return internal_test::PageOffset(pageNo, kPageSize, 10); }
int64_t Data(int32_t pageNo, int32_t offset) { return internal_test::PageOffset(pageNo, kPageSize, 40 + offset); }

class TransactedFileDamage : public TransactedFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(TransactedFileDamage, GivesTheEngineError) {
  const DamageCase& param = GetParam();
  const int32_t startPageNo = WriteNew(Content(param.Size), param.Algorithm);
  // The chain is read before the damage, so each case patches the healthy layout.
  param.Damage(Path(), Chain(startPageNo));
  ExpectEngineError(param.ExpectedCode, [&] { ReadAll(startPageNo); });
}

INSTANTIATE_TEST_SUITE_P(
    Damage, TransactedFileDamage,
    ::testing::Values(
        DamageCase{"ChainEndsEarly", kABSCompressionNone, 2 * kDataSize, 30388,
                   [](const std::string& path, const std::vector<int32_t>& chain) { internal_test::PatchI32(path, LinkAt(chain[0]), -1); }},
        DamageCase{"NegativeLink", kABSCompressionNone, 2 * kDataSize, 30388,
                   [](const std::string& path, const std::vector<int32_t>& chain) { internal_test::PatchI32(path, LinkAt(chain[0]), -7); }},
        DamageCase{"LinkLoopsBack", kABSCompressionNone, 3 * kDataSize, 30388,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     internal_test::PatchI32(path, LinkAt(chain[1]), chain[0]);
                   }},
        DamageCase{"LinkToPageOfAnotherType", kABSCompressionNone, 2 * kDataSize, 20153,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     // The link leads to a page of another type, which gives 20153.
                     internal_test::PatchI32(path, LinkAt(chain[0]), kABSSystemDirectoryPageNo);
                   }},
        DamageCase{"LinkToMapPage", kABSCompressionNone, 2 * kDataSize, 30434,
                   [](const std::string& path, const std::vector<int32_t>& chain) { internal_test::PatchI32(path, LinkAt(chain[0]), 1); }},
        DamageCase{"LinkPastTheFile", kABSCompressionNone, 2 * kDataSize, 20153,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     internal_test::PatchI32(path, LinkAt(chain[0]), 1000000);
                   }},
        DamageCase{"HugeStoredSize", kABSCompressionZlib, 3000, 30388,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     internal_test::PatchI32(path, Data(chain[0], 1), 0x7FFFFFF0);
                   }},
        DamageCase{"HugePlainDataSize", kABSCompressionNone, 100, 30388,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     // Plain files have to be patched in both size fields, because for them the
                     // two sizes match.
                     internal_test::PatchI32(path, Data(chain[0], 1), 0x7FFFFFF0);
                     internal_test::PatchI32(path, Data(chain[0], 5), 0x7FFFFFF0);
                   }},
        DamageCase{"NegativeSize", kABSCompressionNone, 100, 20189,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     internal_test::PatchI32(path, Data(chain[0], 5), -1);
                   }},
        DamageCase{"WrongHeaderLength", kABSCompressionNone, 100, 20189,
                   [](const std::string& path, const std::vector<int32_t>& chain) { PatchU8(path, Data(chain[0], 0), 0); }},
        DamageCase{"UnknownAlgorithm", kABSCompressionZlib, 3000, 20189,
                   [](const std::string& path, const std::vector<int32_t>& chain) { PatchU8(path, Data(chain[0], 9), 77); }},
        DamageCase{"GarbledCompressedBytes", kABSCompressionZlib, 3000, 20189,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     for (int32_t at = 12; at < 40; ++at) PatchU8(path, Data(chain[0], at), uint8_t(at * 37));
                   }},
        DamageCase{"DataSizeBeyondTheDecodedBytes", kABSCompressionZlib, 3000, 20189,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     // This is one byte more than the 3000 bytes the stream decodes to.
                     internal_test::PatchI32(path, Data(chain[0], 5), 3001);
                   }},
        DamageCase{"PageTypeChanged", kABSCompressionNone, 100, 20153,
                   [](const std::string& path, const std::vector<int32_t>& chain) {
                     // The start page itself now carries the wrong type.
                     internal_test::PatchU16(path, internal_test::PageOffset(chain[0], kPageSize, 8),
                                             kABSPageTypeTableIndex);
                   }}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.Name); });

TEST_F(TransactedFileTest, DeleteFreesEveryPageOnceEvenWhenTheChainLoops) {
  // 2952 bytes plus the header need four pages.
  const int32_t startPageNo = WriteNew(Content(3 * kDataSize));
  const std::vector<int32_t> chain = Chain(startPageNo);
  ASSERT_EQ(chain.size(), 4u);
  // The last page now links back to the second, so the chain loops. Delete must still free each of
  // the four pages and stop.
  internal_test::PatchI32(Path(), internal_test::PageOffset(chain[3], kPageSize, 10), chain[1]);
  auto manager = Open();
  TABSInternalDBTransactedAccessFile file(*manager, kFileType);
  file.Open(startPageNo);
  file.Delete(0);
  EXPECT_FALSE(file.Opened());
  manager->CommitSession(0);
  for (int32_t pageNo : chain) EXPECT_TRUE(PageFreed(pageNo)) << "page " << pageNo;
}

}  // namespace
