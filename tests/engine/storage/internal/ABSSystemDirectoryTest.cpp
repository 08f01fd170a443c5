// The system directory: a new database finds its sessions file and table list through it
// at page 2, entries persist through a commit, a directory that cannot land on page 2 is
// refused, and a damaged directory gives the engine's errors.
#include "engine/storage/internal/ABSSystemDirectory.h"

#include <gtest/gtest.h>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/storage/file/ABSPageTypes.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

// The page size goes to CreateDatabase and is used again by PageOffset to turn page numbers into
// file offsets, so the two must agree.
constexpr uint16_t kPageSize = 1024;

class SystemDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { internal_test::CreateDatabase(Path(), 8, kPageSize); }
  std::string Path() const { return FDir.File("db.abs"); }
  // Reads the 16-bit little-endian page type at byte 8 of a page straight from the file. This
  // checks what was written, independent of the page manager's view.
  uint16_t PageTypeOnDisk(int32_t pageNo) {
    return le::LoadU16(internal_test::ReadBytes(Path(), internal_test::PageOffset(pageNo, kPageSize, 8), 2).data());
  }

  TempDir FDir;
};

TEST_F(SystemDirectoryTest, ANewDatabaseListsItsSessionsFileAndTableList) {
  auto manager = internal_test::OpenManager(Path());
  TABSSystemDirectory directory(*manager);
  // A fresh database lists two entries, the sessions file first and then the table list. FindEntry
  // returns a page number, which is checked through that page's type on disk. An id that is not
  // present gives -1.
  directory.Open();
  ASSERT_EQ(directory.Entries().size(), 2u);
  EXPECT_EQ(directory.Entries()[0].EntryId, kABSDirectoryEntrySessions);
  EXPECT_EQ(directory.Entries()[1].EntryId, kABSDirectoryEntryTableList);
  EXPECT_EQ(PageTypeOnDisk(kABSSystemDirectoryPageNo), kABSPageTypeFileSystemDirectory);
  EXPECT_EQ(PageTypeOnDisk(directory.FindEntry(kABSDirectoryEntrySessions)), kABSPageTypeActiveSessionList);
  EXPECT_EQ(PageTypeOnDisk(directory.FindEntry(kABSDirectoryEntryTableList)), kABSPageTypeTableList);
  EXPECT_EQ(directory.FindEntry(9), -1);
}

TEST_F(SystemDirectoryTest, EntriesPersistThroughACommit) {
  {
    auto manager = internal_test::OpenManager(Path());
    TABSSystemDirectory directory(*manager);
    directory.Open();
    // Adding an id that is already present (the table list) replaces its page number, so the count
    // is 3, not 4. Write and the system-session commit happen before a new manager reopens and
    // reads the entries.
    directory.AddEntry(7, 1234);
    directory.AddEntry(kABSDirectoryEntryTableList, 4321);
    directory.Write();
    manager->CommitSession(kABSSystemSessionID);
  }
  auto manager = internal_test::OpenManager(Path());
  TABSSystemDirectory directory(*manager);
  directory.Open();
  EXPECT_EQ(directory.Entries().size(), 3u) << "an id is kept once";
  EXPECT_EQ(directory.FindEntry(7), 1234);
  EXPECT_EQ(directory.FindEntry(kABSDirectoryEntryTableList), 4321);
}

TEST_F(SystemDirectoryTest, CreatingWherePageTwoIsTakenIsRefused) {
  auto manager = internal_test::OpenManager(Path());
  TABSSystemDirectory directory(*manager);
  // On a created database page 2 is already in use, and the next page Create would get is 5.
  // Create throws 30392 with both page numbers in the message and leaves the directory unopened.
  // The rollback keeps anything from the failed attempt from being committed.
  ExpectEngineError(30392, [&] { directory.Create(); },
                    "Error Creating SystemDirectory. SystemDirectoryPageNo=2. Real PageNo=5.");
  EXPECT_FALSE(directory.Opened());
  manager->RollbackSession(kABSSystemSessionID);
}

TEST_F(SystemDirectoryTest, DamageGivesEngineErrors) {
  // Byte 41 of page 2 starts two 32-bit sizes. Setting both to 7 makes Open fail with
  // decompression error 20189. Writing the table-record type over the page type at byte 8 then
  // changes the failure to 20153.
  const int64_t sizes = internal_test::PageOffset(kABSSystemDirectoryPageNo, kPageSize, 41);
  internal_test::PatchI32(Path(), sizes, 7);
  internal_test::PatchI32(Path(), sizes + 4, 7);
  auto open = [&] {
    auto manager = internal_test::OpenManager(Path());
    TABSSystemDirectory directory(*manager);
    directory.Open();
  };
  ExpectEngineError(20189, open, "Table file decompression error. Probably table is corrupted");
  internal_test::PatchU16(Path(), internal_test::PageOffset(kABSSystemDirectoryPageNo, kPageSize, 8),
                          kABSPageTypeTableRecord);
  ExpectEngineError(20153, open);
}

}  // namespace
