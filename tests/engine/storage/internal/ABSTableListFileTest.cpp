// The table list: adding, finding, renaming and deleting tables by names in any letter
// case, duplicates refused, order and content kept through commits, listing that picks up
// another process's tables, and a damaged list reported as such.
#include "engine/storage/internal/ABSTableListFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/support/InternalFilesTestSupport.h"
#include "engine/storage/internal/ABSSystemDirectory.h"

namespace {

using internal_test::ExpectEngineError;
using testing_support::TempDir;

// With 512-byte pages and the 472-byte data areas given below, each page keeps 40 bytes outside
// its data area.
constexpr uint16_t kPageSize = 512;

class TableListTest : public ::testing::Test {
 protected:
  // The list's start page is found through the system directory. One open, loaded list on FManager
  // serves every test, and the start page is kept so CommittedNames can reopen the list.
  void SetUp() override {
    internal_test::CreateDatabase(Path(), 8, kPageSize);
    FManager = internal_test::OpenManager(Path());
    TABSSystemDirectory directory(*FManager);
    directory.Open();
    FStartPageNo = directory.FindEntry(kABSDirectoryEntryTableList);
    FList = std::make_unique<TABSTableListFile>(*FManager);
    FList->Open(FStartPageNo);
    FList->Load();
  }

  std::string Path() const { return FDir.File("db.abs"); }
  // Names are collected in the order ListTables reports them, which the tests compare against
  // insertion order and deletions.
  std::vector<std::string> Names(TABSTableListFile& list) {
    std::vector<std::string> names;
    list.ListTables([&](const std::string& name) { names.push_back(name); });
    return names;
  }
  // The list as another process sees it after the commit.
  std::vector<std::string> CommittedNames() {
    // A new manager sees only committed data, and this list is never Load-ed, so ListTables has to
    // read the list from disk itself.
    auto manager = internal_test::OpenManager(Path());
    TABSTableListFile list(*manager);
    list.Open(FStartPageNo);
    return Names(list);
  }

  TempDir FDir;
  std::unique_ptr<TABSDiskPageManager> FManager;
  std::unique_ptr<TABSTableListFile> FList;
  int32_t FStartPageNo = -1;
};

TEST_F(TableListTest, TablesAreAddedFoundRenamedAndDeletedIgnoringCase) {
  FList->AddTable("Customers", 11, 101, 102, 103);
  FList->AddTable("orders", 12, 201, 202, 203);
  FList->AddTable("Lines", 13, 301, 302, 303);

  int32_t id = 0, metadata = 0, mostUpdated = 0, locks = 0;
  // FindTable's out-parameter form fills the id and all three page numbers. The returned entry
  // keeps the name as stored, in the case it was added ("orders").
  FList->FindTable("CUSTOMERS", id, metadata, mostUpdated, locks);
  EXPECT_EQ(id, 11);
  EXPECT_EQ(metadata, 101);
  EXPECT_EQ(mostUpdated, 102);
  EXPECT_EQ(locks, 103);
  EXPECT_EQ(FList->FindTable("Orders").TableName, "orders");

  // Duplicate checks ignore letter case. Each missing-name operation has its own code: 30396 for
  // find, 30397 for delete and 30405 for rename, and the message quotes the name as given.
  // Renaming onto another table's name in any case gives 30395, the same as an add.
  ExpectEngineError(30395, [&] { FList->AddTable("ORDERS", 14, 1, 2, 3); },
                    "Cannot create table. Table 'ORDERS' already exists");
  ExpectEngineError(30396, [&] { FList->FindTable("Missing"); }, "Table 'Missing' not exists.");
  ExpectEngineError(30397, [&] { FList->DeleteTable("Missing"); }, "Table 'Missing' not exists.");
  ExpectEngineError(30405, [&] { FList->RenameTable("Missing", "Other"); }, "Table 'Missing' not exists.");
  ExpectEngineError(30395, [&] { FList->RenameTable("orders", "LINES"); });

  // A table may be renamed to its own name in different letter case. A renamed table keeps its id:
  // "Clients" is still 11.
  FList->RenameTable("orders", "ORDERS");
  FList->RenameTable("customers", "Clients");
  FList->DeleteTable("LINES");
  FManager->CommitSession(kABSSystemSessionID);
  EXPECT_EQ(CommittedNames(), (std::vector<std::string>{"Clients", "ORDERS"}));
  EXPECT_FALSE(FList->TableExists("Customers"));
  EXPECT_EQ(FList->FindTable("clients").TableID, 11);
}

TEST_F(TableListTest, DeletingKeepsTheOrderOfTheOthers) {
  // Table i gets i for its id and all three pages. Deleting "t2" in lower case removes the middle
  // entry, and the other four keep their order.
  for (int i = 0; i < 5; ++i) FList->AddTable("T" + std::to_string(i), i, i, i, i);
  FList->DeleteTable("t2");
  FManager->CommitSession(kABSSystemSessionID);
  EXPECT_EQ(CommittedNames(), (std::vector<std::string>{"T0", "T1", "T3", "T4"}));
}

TEST_F(TableListTest, ManyTablesSpanPagesAndListingReloadsOtherProcessesTables) {
  // 272-byte entries on 472-byte data areas: every entry but a few crosses a page border.
  for (int i = 0; i < 30; ++i) FList->AddTable("Table" + std::to_string(i), 1000 + i, i, i + 1, i + 2);
  FManager->CommitSession(kABSSystemSessionID);

  // A second manager loads the 30 committed tables across the pages and appends one. After its
  // commit, listing through FList, which was loaded before that commit, returns 31 names with the
  // new one last.
  auto other = internal_test::OpenManager(Path());
  TABSTableListFile list(*other);
  list.Open(FStartPageNo);
  list.Load();
  ASSERT_EQ(list.Tables().size(), 30u);
  EXPECT_EQ(list.FindTable("table29").TableID, 1029);
  EXPECT_EQ(list.FindTable("TABLE7").LocksStartPageNo, 9);
  list.AddTable("FromElsewhere", 5000, 1, 2, 3);
  other->CommitSession(kABSSystemSessionID);

  const std::vector<std::string> names = Names(*FList);
  ASSERT_EQ(names.size(), 31u);
  EXPECT_EQ(names.back(), "FromElsewhere");
}

TEST_F(TableListTest, LongNamesAreCutToTheStoredLength) {
  // The 300-character name is stored as its first 255 characters. TableExists still finds the full
  // name. A 256-character name that differs only in case collides with the stored entry and gives
  // 30395.
  const std::string longName(300, 'x');
  FList->AddTable(longName, 1, 2, 3, 4);
  FManager->CommitSession(kABSSystemSessionID);
  EXPECT_EQ(CommittedNames(), std::vector<std::string>{std::string(255, 'x')});
  EXPECT_TRUE(FList->TableExists(longName));
  ExpectEngineError(30395, [&] { FList->AddTable(std::string(256, 'X'), 1, 2, 3, 4); });
}

TEST_F(TableListTest, OpeningTwiceIsRefused) {
  // Opening a list that is already open throws 30393.
  ExpectEngineError(30393, [&] { FList->Open(FStartPageNo); }, "Table list file already opened.");
}

TEST_F(TableListTest, ANewListIsEmptyAndClosed) {
  TABSTableListFile list(*FManager);
  // Create returns the new start page but leaves the list closed. It is opened after the commit
  // and loads as empty.
  const int32_t startPageNo = list.Create();
  EXPECT_FALSE(list.Opened());
  FManager->CommitSession(kABSSystemSessionID);
  list.Open(startPageNo);
  list.Load();
  EXPECT_TRUE(list.Tables().empty());
}

TEST_F(TableListTest, AListThatIsNoWholeNumberOfEntriesIsDamaged) {
  FList->AddTable("A", 1, 2, 3, 4);
  FManager->CommitSession(kABSSystemSessionID);
  FManager.reset();
  // Both sizes at byte 41 are set to 271, one byte short of one 272-byte entry. The data is then
  // no whole number of entries, and Load throws 20189.
  const int64_t sizes = internal_test::PageOffset(FStartPageNo, kPageSize, 41);
  internal_test::PatchI32(Path(), sizes, 271);
  internal_test::PatchI32(Path(), sizes + 4, 271);
  auto manager = internal_test::OpenManager(Path());
  TABSTableListFile list(*manager);
  list.Open(FStartPageNo);
  ExpectEngineError(20189, [&] { list.Load(); });
}

}  // namespace
