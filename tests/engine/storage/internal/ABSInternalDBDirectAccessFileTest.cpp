// Direct-access internal files: sizes and positions as the chain maps them, transfers
// across page borders straight in the file, byte locks seen by another handle, pages that
// stay plain in an encrypted database, the closed-file and bounds errors, and damaged
// chains (wrong type, loops, too short) found when the file is opened.
#include "engine/storage/internal/ABSInternalDBDirectAccessFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"
#include "engine/storage/file/ABSPageTypes.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

constexpr uint16_t kPageSize = 512;
// Each page keeps its first 40 bytes for the page header, so a 512-byte page carries 472 file
// bytes. The header fields patched below sit at offsets 4, 8 and 10 of that header.
constexpr int32_t kDataSize = kPageSize - 40;
constexpr uint16_t kFileType = kABSPageTypeTableLocks;

class DirectFileTest : public ::testing::Test {
 protected:
  // Every test gets a new database in its own temporary directory. FPassword is read here, so a
  // subclass that wants encryption must set it before calling this.
  void SetUp() override { internal_test::CreateDatabase(Path(), 8, kPageSize, 8, FPassword); }

  std::string Path() const { return FDir.File("db.abs"); }
  // Each call returns a separate manager over the same database file, which is how the lock test
  // gets two independent handles.
  std::unique_ptr<TABSDiskPageManager> Open() { return internal_test::OpenManager(Path(), true, FPassword); }

  // A committed file of `size` bytes: its start page.
  int32_t CreateFile(int32_t size) {
    // The manager is declared before the file object, so the file object is destroyed first and
    // never outlives the manager it refers to.
    auto manager = Open();
    TABSInternalDBDirectAccessFile file(*manager, kFileType);
    file.Create(size);
    manager->CommitSession(kABSSystemSessionID);
    return file.StartPageNo();
  }

  TempDir FDir;
  TABSPassword FPassword;
};

TEST_F(DirectFileTest, SizesFollowTheChain) {
  const int32_t small = CreateFile(20);
  const int32_t large = CreateFile(3 * kDataSize);
  auto manager = Open();

  TABSInternalDBDirectAccessFile one(*manager, kFileType);
  // The first page also carries a 10-byte file header ahead of the content, so file positions
  // start 10 bytes into its data area.
  one.Open(small);
  EXPECT_EQ(one.GetSize(), 20);
  EXPECT_EQ(one.StoredSize(), 20);
  // One page holds 472 - 10 = 462 usable bytes. The longer chain below reports only its stored
  // size as usable, not its full capacity.
  EXPECT_EQ(one.UsableSize(), kDataSize - 10) << "a one-page file is usable up to its capacity";
  EXPECT_EQ(one.PageNumbers().size(), 1u);

  TABSInternalDBDirectAccessFile three(*manager, kFileType);
  three.Open(large);
  EXPECT_EQ(three.GetSize(), 3 * kDataSize);
  EXPECT_EQ(three.UsableSize(), 3 * kDataSize);
  // 1416 bytes plus the 10-byte header come to 1426, which is more than three pages of 472 hold,
  // hence a fourth page.
  EXPECT_EQ(three.PageNumbers().size(), 4u);
  EXPECT_EQ(three.PageNumbers().front(), large);
}

TEST_F(DirectFileTest, TransfersCrossPageBordersAndStopAtTheEnds) {
  const int32_t size = 3 * kDataSize;
  const int32_t startPageNo = CreateFile(size);
  std::vector<uint8_t> pattern(static_cast<size_t>(size));
  // uint8_t wraps after 255, so the pattern repeats every 256 bytes and any byte moved by less
  // than that is caught.
  std::iota(pattern.begin(), pattern.end(), uint8_t(1));
  {
    // No session is committed before this manager goes away, yet the fresh manager below must read
    // the pattern back, so direct writes reach the database file itself.
    auto manager = Open();
    TABSInternalDBDirectAccessFile file(*manager, kFileType);
    file.Open(startPageNo);
    EXPECT_EQ(file.DirectWriteBuffer(pattern.data(), size, 0), size);
  }
  auto manager = Open();
  TABSInternalDBDirectAccessFile file(*manager, kFileType);
  file.Open(startPageNo);
  std::vector<uint8_t> back(static_cast<size_t>(size));
  EXPECT_EQ(file.DirectReadBuffer(back.data(), size, 0), size);
  EXPECT_EQ(back, pattern);

  // A read across the first border, and one that asks for more than the file holds.
  std::vector<uint8_t> part(40);
  // Position 442 plus the 10-byte header is byte 452 of the first page, so 20 bytes come from
  // there and 20 from the second page.
  EXPECT_EQ(file.DirectReadBuffer(part.data(), 40, kDataSize - 30), 40);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), pattern.begin() + (kDataSize - 30)));
  // Only 15 bytes remain after size - 15, so the read is cut short and returns 15 instead of
  // failing.
  EXPECT_EQ(file.DirectReadBuffer(part.data(), 40, size - 15), 15);

  const uint8_t bytes[4] = {};
  // A write that runs past the end is refused outright rather than cut short as a read is.
  ExpectEngineError(20158, [&] { file.DirectWriteBuffer(bytes, 4, size - 3); },
                    "Cannot write after end of file. FileSize=" + std::to_string(size) +
                        ". Position=" + std::to_string(size - 3) + ", Count=4");
  ExpectEngineError(20159, [&] { file.DirectReadBuffer(part.data(), 1, size + 1); },
                    "Seek position bigger then file size. FileSize=" + std::to_string(size) +
                        ". Position=" + std::to_string(size + 1));
  // Lock positions must lie in 0 to size - 1: both -1 and size give the bounds error.
  ExpectEngineError(20159, [&] { file.LockByte(-1); });
  ExpectEngineError(20159, [&] { file.IsByteLocked(size); });
}

TEST_F(DirectFileTest, ClosedFileAndSecondCreateAreRefused) {
  auto manager = Open();
  TABSInternalDBDirectAccessFile file(*manager, kFileType);
  uint8_t byte = 0;
  // None of these calls comes after Open or Create, and each error message must carry the
  // operation's own name.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"GetSize", [&] { file.GetSize(); }},
      {"DirectReadBuffer", [&] { file.DirectReadBuffer(&byte, 1, 0); }},
      {"DirectWriteBuffer", [&] { file.DirectWriteBuffer(&byte, 1, 0); }},
      {"LockFile", [&] { file.LockFile(); }},
      {"UnlockFile", [&] { file.UnlockFile(); }},
      {"LockByte", [&] { file.LockByte(0); }},
      {"UnlockByte", [&] { file.UnlockByte(0); }},
      {"IsByteLocked", [&] { file.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { file.IsRegionLocked(0, 1); }},
  };
  for (const auto& [name, call] : calls) {
    ExpectEngineError(20156, call, "Cannot perform this operation (" + name + ") on closed internal file");
  }
  file.Create(10);
  ExpectEngineError(20157, [&] { file.Create(10); },
                    "Cannot create Internal file. File already exists. StartPageNo=" +
                        std::to_string(file.StartPageNo()));
  // The created file was never committed, so rolling the session back discards it.
  manager->RollbackSession(kABSSystemSessionID);
}

TEST_F(DirectFileTest, ByteLocksAreSeenByAnotherHandleAcrossPages) {
  const int32_t startPageNo = CreateFile(3 * kDataSize);
  auto mine = Open();
  auto theirs = Open();
  TABSInternalDBDirectAccessFile file(*mine, kFileType);
  TABSInternalDBDirectAccessFile other(*theirs, kFileType);
  file.Open(startPageNo);

  // Position 477 plus the 10-byte header is byte 487 of the chain, which is byte 15 of the second
  // page.
  const int32_t inSecondPage = kDataSize + 5;
  ASSERT_TRUE(file.LockByte(inSecondPage));
  ASSERT_TRUE(file.LockFile());
  // The start page's byte 0 is held: opening must not need it.
  other.Open(startPageNo);
  EXPECT_TRUE(other.IsByteLocked(inSecondPage));
  EXPECT_FALSE(other.IsByteLocked(inSecondPage + 1));
  EXPECT_FALSE(other.LockByte(inSecondPage));
  EXPECT_FALSE(other.LockFile());
  // Bytes 10 to 481 include 477, so this region counts as locked. The region 0 to 476 stops just
  // before it and is reported free even while the whole-file lock is held, and a zero-length
  // region is not reported.
  EXPECT_TRUE(other.IsRegionLocked(10, kDataSize));
  EXPECT_FALSE(other.IsRegionLocked(0, inSecondPage));
  EXPECT_FALSE(other.IsRegionLocked(inSecondPage, 0));

  EXPECT_TRUE(file.UnlockByte(inSecondPage));
  EXPECT_TRUE(file.UnlockFile());
  // With both locks released, no byte of the file is reported locked and the other handle can take
  // the file lock.
  EXPECT_FALSE(other.IsRegionLocked(0, 3 * kDataSize));
  EXPECT_TRUE(other.LockFile());
  EXPECT_TRUE(other.UnlockFile());
}

TEST_F(DirectFileTest, DeleteFreesTheChain) {
  const int32_t startPageNo = CreateFile(2 * kDataSize);
  auto manager = Open();
  TABSInternalDBDirectAccessFile file(*manager, kFileType);
  file.Open(startPageNo);
  // The page list is taken before Delete, because Delete leaves the file closed.
  const std::vector<int32_t> pages = file.PageNumbers();
  file.Delete(startPageNo);
  EXPECT_FALSE(file.Opened());
  manager->CommitSession(kABSSystemSessionID);
  // A commit may cut the database file short, so only pages that still lie inside it are checked
  // for the freed mark at header offset 4.
  const int64_t fileSize = int64_t(std::filesystem::file_size(Path()));
  for (int32_t pageNo : pages) {
    const int64_t at = internal_test::PageOffset(pageNo, kPageSize, 4);
    if (at < fileSize) {
      EXPECT_EQ(le::LoadI32(internal_test::ReadBytes(Path(), at, 4).data()), kABSPageFreedMark);
    }
  }
}

class EncryptedDirectFileTest : public DirectFileTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so the database is created with this password.
    FPassword = {"secret", 0};
    DirectFileTest::SetUp();
  }
};

TEST_F(EncryptedDirectFileTest, PagesStayPlainOnDiskWhileTransactedPagesAreEnciphered) {
  const int32_t startPageNo = CreateFile(kDataSize);
  // The header written by the creating commit is readable without the key.
  const std::string header = internal_test::ReadBytes(Path(), internal_test::PageOffset(startPageNo, kPageSize, 40), 5);
  EXPECT_EQ(uint8_t(header[0]), 10);
  EXPECT_EQ(le::LoadI32(header.data() + 1), kDataSize);
  // The system directory's header is not.
  const std::string directory = internal_test::ReadBytes(Path(), internal_test::PageOffset(2, kPageSize, 40), 5);
  // The check fails only when both fields read as a plain header of size 10, so a single
  // coincidental byte does not trip it.
  EXPECT_FALSE(uint8_t(directory[0]) == 10 && le::LoadI32(directory.data() + 1) == 10);

  auto manager = Open();
  TABSInternalDBDirectAccessFile file(*manager, kFileType);
  file.Open(startPageNo);
  const uint8_t bytes[3] = {7, 8, 9};
  // Position 100 lands at page byte 40 + 10 + 100 = 150, and the three bytes must appear there
  // unchanged.
  file.DirectWriteBuffer(bytes, 3, 100);
  EXPECT_EQ(internal_test::ReadBytes(Path(), internal_test::PageOffset(startPageNo, kPageSize, 150), 3),
            std::string("\x07\x08\x09"));
}

TEST_F(DirectFileTest, DamagedChainsAreFoundOnOpen) {
  const int32_t startPageNo = CreateFile(3 * kDataSize);
  std::vector<int32_t> pages;
  {
    auto manager = Open();
    TABSInternalDBDirectAccessFile file(*manager, kFileType);
    file.Open(startPageNo);
    pages = file.PageNumbers();
  }
  // Offset 10 of a page header holds the number of the chain's next page.
  const auto link = [&](size_t index) { return internal_test::PageOffset(pages[index], kPageSize, 10); };
  const auto openFile = [&] {
    auto manager = Open();
    TABSInternalDBDirectAccessFile file(*manager, kFileType);
    file.Open(startPageNo);
  };

  // The type field is at header offset 8. It is restored right after the check, so the link damage
  // below is what Open finds next.
  internal_test::PatchU16(Path(), internal_test::PageOffset(pages[2], kPageSize, 8), kABSPageTypeTableList);
  ExpectEngineError(20155, openFile, "Invalid PageType found: 6 but wanted: 7");
  internal_test::PatchU16(Path(), internal_test::PageOffset(pages[2], kPageSize, 8), kFileType);

  // A link back to the second or first page closes a loop. Open must end with the error instead of
  // walking the chain again.
  internal_test::PatchI32(Path(), link(2), pages[1]);
  ExpectEngineError(20159, openFile);
  internal_test::PatchI32(Path(), link(2), pages[0]);
  ExpectEngineError(20159, openFile);

  // Cutting the chain after two pages also drops the loop. Two pages hold 2 * 472 - 10 = 934
  // bytes, less than the 1416 the header claims, which gives the expected message.
  internal_test::PatchI32(Path(), link(1), -1);
  ExpectEngineError(20159, openFile, "Seek position bigger then file size. FileSize=" +
                                         std::to_string(2 * kDataSize - 10) +
                                         ". Position=" + std::to_string(3 * kDataSize));

  // Data offset 1 of the start page is the header's size field, and a negative size is refused
  // when the file is opened.
  internal_test::PatchI32(Path(), internal_test::PageOffset(startPageNo, kPageSize, 41), -5);
  ExpectEngineError(20159, openFile);

  // A link into the allocation maps finds a page of another type.
  internal_test::PatchI32(Path(), internal_test::PageOffset(startPageNo, kPageSize, 41), 3 * kDataSize);
  // With the size restored, the first link now leads straight to page 0, ahead of the still-cut
  // second link.
  internal_test::PatchI32(Path(), link(0), 0);
  ExpectEngineError(20155, openFile);
}

}  // namespace
