// Disk tables on real database files in a test folder: a table with text, date-time,
// auto-increment and BLOB fields, a primary key and a unique index is written, changed
// and read back through a fresh database data object; pages of deleted records and BLOB
// values go back to the file; cursors share one table data and exclusive access is
// refused to other cursors and to other users of the file; tables are emptied, renamed
// and deleted; a record too large for a page is refused. Every B-tree of a changed table
// passes its integrity check.
#include "engine/storage/disk/ABSDiskTableData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/btree/ABSKeyPath.h"
#include "engine/storage/support/DiskTableTestSupport.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

using disk_table_test::BlobText;
using disk_table_test::Row;
using disk_table_test::TestCursor;
using disk_table_test::TestDatabase;

// Each test gets a database file of its own in a fresh temporary folder, so page numbers and
// allocation bits start from the same state every time.
class DiskTableDataTest : public ::testing::Test {
 protected:
  // The database data object lives only for this statement; creating the file and dropping the
  // object leaves nothing open, so every test opens the file again through TestDatabase.
  void SetUp() override { TABSDiskDatabaseData(disk_table_test::Settings(Path())).CreateDatabase(); }

  std::string Path() const { return FDir.File("db.abs"); }

  // Pages the file's allocation map has in use, map pages left out.
  std::set<int32_t> UsedPages(TABSDiskDatabaseData& database) {
    // The map is read from the file itself, not from the page cache, so only what has reached the
    // disk counts.
    const std::vector<uint8_t> file = disk_test::ReadAll(Path());
    const int32_t total = disk_test::LoadI32At(file, disk_test::kTotalPageCountAt);
    const TABSDatabaseFreeSpaceManager& freeSpace = *database.DiskPageManager().FreeSpaceManager();
    // Only the allocation map on the first page is read, so the file must not have grown past the
    // pages that map covers.
    EXPECT_LE(total, freeSpace.PagesPerPfsPage());
    std::set<int32_t> used;
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
      // Bit pageNo % 8 of byte pageNo / 8 after the first page's header marks a page as used; page
      // 10, for example, is bit 2 of byte 1.
      const uint8_t bits = file[size_t(disk_test::kFirstPageAt + kABSPageHeaderSize + pageNo / 8)];
      if ((bits >> (pageNo % 8) & 1) && !freeSpace.IsMapPage(pageNo)) used.insert(pageNo);
    }
    return used;
  }

  // A page counts as freed when its change counter holds the freed mark.
  static bool Freed(TABSDiskDatabaseData& database, int32_t pageNo) {
    return database.DiskPageManager().ReadPageCounter(pageNo) == kABSPageFreedMark;
  }

  // Reduces rows to their IDs, so that a test can compare which rows are there and in what order.
  static std::vector<int32_t> Ids(const std::vector<Row>& rows) {
    std::vector<int32_t> ids;
    for (const Row& row : rows) ids.push_back(row.ID);
    return ids;
  }

  testing_support::TempDir FDir;
};

// Rows with BLOB values of every kind: none, small, and larger than a page.
std::string DataOf(int32_t n) {
  // n % 3 picks the BLOB: 0 gives 50 + n bytes, 1 gives 9000 + 7n bytes, and 2 gives none. For
  // example, n = 3 gives 53 bytes, n = 4 gives 9028 and n = 5 gives an empty string, which callers
  // turn into a null BLOB.
  switch (n % 3) {
    case 0:
      return BlobText(n, 50 + size_t(n));
    case 1:
      return BlobText(n, 9000 + size_t(n) * 7);
    default:
      return std::string();
  }
}

// The first scope writes and closes everything. The second TestDatabase then sees only what was
// written to the file.
TEST_F(DiskTableDataTest, RowsWrittenChangedAndDeletedReadBackThroughAFreshDatabaseObject) {
  std::map<int32_t, Row> expected;
  {
    TestDatabase database(Path(), false);
    disk_table_test::CreateTable(database);
    TestCursor cursor(database);
    std::map<int32_t, TABSRecordID> recordIDs;
    for (int32_t n = 1; n <= 30; ++n) {
      // Names out of insertion order, so that the unique index has an order of its own.
      const std::string name = "N" + std::to_string((n * 7) % 31);
      const std::string data = DataOf(n);
      const TABSRecordID recordID =
          cursor.Insert(name, 1000 * n, data.empty() ? std::nullopt : std::optional<std::string>(data));
      recordIDs[n] = recordID;
      expected[n] = {n, name, 1000 * n, data.empty() ? std::nullopt : std::optional<std::string>(data)};
    }
    // Row 4 goes from a 9028-byte BLOB to one of 12000 bytes. Rows 5 and 20 go from no BLOB to 30
    // bytes, and row 6 goes from 56 bytes to 30.
    for (int32_t n : {4, 5, 6, 20}) {
      const std::string data = BlobText(-n, n == 4 ? 12000 : 30);
      ASSERT_TRUE(cursor.Update(recordIDs[n], "U" + std::to_string(n), data));
      expected[n].Name = "U" + std::to_string(n);
      expected[n].Data = data;
    }
    // The first and the last inserted rows are among those deleted.
    for (int32_t n : {1, 2, 3, 17, 30}) {
      ASSERT_TRUE(cursor.Delete(recordIDs[n]));
      expected.erase(n);
    }
    EXPECT_FALSE(cursor.Delete(recordIDs[1])) << "a deleted record is gone";
    cursor.Table.CheckIntegrity(0);
  }

  TestDatabase database(Path(), false);
  EXPECT_FALSE(database.Result.NeedsRepair);
  TestCursor cursor(database);
  std::vector<Row> rows = cursor.ReadAll();
  std::vector<Row> wanted;
  for (const auto& [id, row] : expected) wanted.push_back(row);
  // Rows are sorted by ID because the test checks only their content, not the order in which the
  // store hands them out.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ID < b.ID; });
  EXPECT_EQ(rows, wanted);
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), int64_t(expected.size()));

  // The unique index hands the rows out by name.
  std::vector<std::string> names;
  for (const TABSRecordID& recordID : cursor.IdsInIndex("UQ_NAME")) {
    names.push_back(cursor.ToRow(cursor.ReadRecord(recordID)).Name);
  }
  std::vector<std::string> sortedNames;
  for (const Row& row : wanted) sortedNames.push_back(row.Name);
  std::sort(sortedNames.begin(), sortedNames.end());
  EXPECT_EQ(names, sortedNames);
  EXPECT_EQ(cursor.IdsInIndex("PK_ID").size(), expected.size());

  // The counter continues where the first object left it, whatever was deleted.
  cursor.Insert("NEW", 1, std::nullopt);
  // Thirty values were handed out before, so the next one is 31 even though row 30 is gone.
  EXPECT_EQ(cursor.ToRow(cursor.ReadRecord(cursor.State.RecordID)).ID, 31);
  EXPECT_EQ(cursor.Table.GetLastSequenceValue(0, disk_table_test::kID), 31);
  // N8 belongs to row 10 (7 × 10 = 70, and 70 mod 31 = 8), which was neither updated nor deleted,
  // so this insert is a duplicate.
  EXPECT_EQ(CodeOf([&] { cursor.Insert("N8", 1, std::nullopt); }), 30320) << "the unique index is enforced";
  cursor.Table.CheckIntegrity(0);
}

TEST_F(DiskTableDataTest, DeletingTheLastRecordOfAPageFreesThePageAtCommit) {
  TestDatabase database(Path(), false);
  // Records of about a thousand bytes: three to a page of 4096.
  disk_table_test::CreateTable(database, "T", 1000);
  TestCursor cursor(database);
  ASSERT_EQ(cursor.Table.Records().RecordsPerPage(), 3);
  std::vector<TABSRecordID> recordIDs;
  for (int32_t n = 0; n < 4; ++n) recordIDs.push_back(cursor.Insert("R" + std::to_string(n), n, std::nullopt));
  // Three records fill the first page, so the fourth starts another.
  const int32_t lonelyPage = recordIDs[3].PageNo;
  ASSERT_NE(lonelyPage, recordIDs[0].PageNo);

  // Inside a transaction the page stays until the session commits.
  cursor.State.InTransaction = true;
  ASSERT_TRUE(cursor.Delete(recordIDs[3]));
  TABSKeyPath path;
  // The record page index drops the page at once, even though the page itself is not freed yet.
  EXPECT_FALSE(cursor.Table.Records().RecordPageIndex().FindPage(0, lonelyPage, path));
  EXPECT_FALSE(Freed(database.Data, lonelyPage));
  cursor.State.InTransaction = false;
  database.Data.Commit(0);
  EXPECT_TRUE(Freed(database.Data, lonelyPage));
  // A position is pageNo × 3 + slot, so the bound ends after the last page still in use. If the
  // first page were 5, the bound would be 18.
  EXPECT_EQ(cursor.Table.GetPositionBound(0), int64_t(recordIDs[0].PageNo + 1) * 3);
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), 3);
  cursor.Table.CheckIntegrity(0);
}

TEST_F(DiskTableDataTest, RecordNumbersAndPositionsFollowThePages) {
  TestDatabase database(Path(), true);
  disk_table_test::CreateTable(database, "T", 1000);
  TestCursor cursor(database);
  std::vector<TABSRecordID> recordIDs;
  for (int32_t n = 0; n < 8; ++n) recordIDs.push_back(cursor.Insert("R" + std::to_string(n), n, std::nullopt));
  ASSERT_TRUE(cursor.Delete(recordIDs[1]));
  recordIDs.erase(recordIDs.begin() + 1);
  // Record numbers count only live records. After the delete, record number 1 is the third insert.
  for (int64_t recNo = 0; recNo < int64_t(recordIDs.size()); ++recNo) {
    cursor.Table.SetRecNoPhysical(cursor.State, recNo);
    EXPECT_EQ(cursor.State.RecordID, recordIDs[size_t(recNo)]);
    EXPECT_EQ(cursor.Table.GetRecNoPhysical(cursor.State), recNo);
    const int64_t position = cursor.Table.RecordIDToPosition(recordIDs[size_t(recNo)]);
    EXPECT_EQ(cursor.Table.PositionToRecordID(position), recordIDs[size_t(recNo)]);
    EXPECT_LT(position, cursor.Table.GetPositionBound(0));
  }
  // A record number equal to the count puts the cursor at EOF, and -1 puts it at BOF.
  cursor.Table.SetRecNoPhysical(cursor.State, int64_t(recordIDs.size()));
  EXPECT_TRUE(cursor.State.IsEOF);
  cursor.Table.SetRecNoPhysical(cursor.State, -1);
  EXPECT_TRUE(cursor.State.IsBOF);
  // The first three inserts share the first page, so slot 1 of that page is the record deleted
  // above.
  cursor.State.RecordID = recordIDs[0];
  cursor.State.RecordID.SlotNo = 1;
  EXPECT_EQ(CodeOf([&] { cursor.Table.GetRecNoPhysical(cursor.State); }), 20148) << "the deleted slot";

  // Navigation ends on both sides with the statuses of the record store.
  TABSNavigationInfo navigation;
  navigation.Direction = TABSNavigationDirection::Backward;
  navigation.RecordID = recordIDs.front();
  cursor.Table.GetRecord(cursor.State, navigation, true);
  EXPECT_EQ(navigation.Status, TABSNavigationStatus::BeforeFirst);
  navigation.Direction = TABSNavigationDirection::Forward;
  navigation.RecordID = recordIDs.back();
  cursor.Table.GetRecord(cursor.State, navigation);
  EXPECT_EQ(navigation.Status, TABSNavigationStatus::AfterLast);
}

TEST_F(DiskTableDataTest, DeletingRecordsDeletesTheirBlobValues) {
  TestDatabase database(Path(), false);
  disk_table_test::CreateTable(database);
  TestCursor cursor(database);
  // The baseline is taken after the table exists, so it already holds the table's own pages.
  const std::set<int32_t> before = UsedPages(database.Data);
  const TABSRecordID large = cursor.Insert("LARGE", 1, BlobText(1, 20000));
  const TABSRecordID small = cursor.Insert("SMALL", 2, BlobText(2, 100));
  const TABSRecordID none = cursor.Insert("NONE", 3, std::nullopt);
  // The 20000-byte BLOB spreads over several pages besides the record page.
  EXPECT_GT(UsedPages(database.Data).size(), before.size() + 5);
  for (const TABSRecordID& recordID : {large, small, none}) ASSERT_TRUE(cursor.Delete(recordID));
  // UsedPages reads the file, so the freed BLOB pages and the record page must already be marked
  // free on disk.
  EXPECT_EQ(UsedPages(database.Data), before) << "the BLOB pages and the record page are free again";
  EXPECT_EQ(cursor.Table.Blobs().CachedBlobCount(), 0);
  cursor.Table.CheckIntegrity(0);
}

TEST_F(DiskTableDataTest, CursorsShareOneTableDataLoadedFromTheFirstToTheLast) {
  TestDatabase database(Path(), true);
  disk_table_test::CreateTable(database);
  // Dropping the table data left from creating the table makes the first cursor load it afresh.
  database.Data.CloseAllTableData();
  TABSBaseSession second;
  database.Data.AddSession(second, {true, false, false});
  EXPECT_EQ(second.SessionID(), 1);

  auto first = std::make_unique<TestCursor>(database);
  TABSCursorState other;
  other.Session = &second;
  other.TableName = "t";
  // The lowercase name finds the same object the first cursor opened.
  TABSTableData& shared = database.Data.GetTableData(other);
  EXPECT_EQ(&shared, &first->Table) << "names compare ignoring case";
  shared.AddCursor(other);
  first->Insert("A", 1, std::string("a"));
  EXPECT_EQ(shared.GetRecordCountForCursor(other), 1);

  // The first cursor is gone, but the one registered with AddCursor still keeps the stores loaded.
  first.reset();
  EXPECT_TRUE(static_cast<TABSDiskTableData&>(shared).Loaded());
  shared.RemoveCursor(other);
  EXPECT_FALSE(static_cast<TABSDiskTableData&>(shared).Loaded()) << "the last cursor frees the stores";
  database.Data.RemoveSession(second);
}

TEST_F(DiskTableDataTest, ExclusiveAccessIsRefusedWhileOthersHaveTheTable) {
  {
    TestDatabase database(Path(), true);
    disk_table_test::CreateTable(database);
  }
  // Code 0 means that opening the second cursor must raise nothing.
  struct Case {
    const char* Name;
    bool FirstExclusive;
    bool SameObject;
    bool SecondExclusive;
    int32_t Code;
  };
  const Case cases[] = {
      {"another cursor of the process, then exclusive", false, true, true, 20242},
      {"another user shared, then exclusive", false, false, true, 20208},
      {"another user exclusive, then shared", true, false, false, 20209},
      {"another user exclusive, then exclusive", true, false, true, 20208},
      {"two users shared", false, false, false, 0},
  };
  // Each case opens its own database objects, which are destroyed at the end of the pass and give
  // up their hold on the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestDatabase first(Path(), true);
    std::unique_ptr<TestDatabase> second;
    // With SameObject set, the second cursor is opened through the first database object, as
    // another cursor of the same process.
    if (!c.SameObject) second = std::make_unique<TestDatabase>(Path(), true);
    TestCursor holder(first, "T", c.FirstExclusive);
    EXPECT_EQ(CodeOf([&] { TestCursor(c.SameObject ? first : *second, "T", c.SecondExclusive); }), c.Code);
  }
  // Once the holder is gone, exclusive access is granted.
  TestDatabase first(Path(), true);
  TestDatabase second(Path(), true);
  { TestCursor holder(first); }
  TestCursor exclusive(second, "T", true);
  EXPECT_TRUE(exclusive.Table.Exclusive());
}

TEST_F(DiskTableDataTest, EmptyingKeepsTheTableAndStartsItsCountersAgain) {
  TestDatabase database(Path(), true);
  disk_table_test::CreateTable(database);
  // The page set of the empty table. After emptying it and inserting and deleting one row, the
  // file must be back to exactly this set.
  const std::set<int32_t> empty = UsedPages(database.Data);
  TestCursor cursor(database);
  for (int32_t n = 1; n <= 12; ++n) cursor.Insert("E" + std::to_string(n), n, DataOf(n));
  {
    // A cursor of another user blocks the emptying. It closes at the end of this scope, and then
    // the emptying succeeds.
    TestDatabase other(Path(), true);
    TestCursor reader(other);
    EXPECT_EQ(CodeOf([&] { cursor.Table.EmptyTable(cursor.State); }), 20228) << "another user has it open";
  }
  cursor.Table.EmptyTable(cursor.State);
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), 0);
  EXPECT_TRUE(cursor.ReadAll().empty());
  EXPECT_TRUE(cursor.IdsInIndex("UQ_NAME").empty());
  cursor.Table.CheckIntegrity(0);
  cursor.Insert("AGAIN", 1, std::nullopt);
  // Emptying starts the auto-increment counter again at 1.
  EXPECT_EQ(cursor.ReadAll().at(0).ID, 1);
  cursor.Delete(cursor.State.RecordID);
  EXPECT_EQ(UsedPages(database.Data), empty);
}

TEST_F(DiskTableDataTest, DeletingATableGivesEveryPageBack) {
  TestDatabase database(Path(), true);
  // Taken before the table exists, so deleting the table must give back every page it ever used.
  const std::set<int32_t> before = UsedPages(database.Data);
  TABSDiskTableData& table = disk_table_test::CreateTable(database);
  {
    TestCursor cursor(database);
    for (int32_t n = 1; n <= 20; ++n) cursor.Insert("D" + std::to_string(n), n, DataOf(n));
    // The table's own open cursor makes the delete fail with 20017. The cursor closes with this
    // scope.
    EXPECT_EQ(CodeOf([&] { table.DeleteTable(0, false); }), 20017);
  }
  {
    TestDatabase other(Path(), true);
    TestCursor reader(other);
    EXPECT_EQ(CodeOf([&] { table.DeleteTable(0, false); }), 20208);
  }
  table.DeleteTable(0, false);
  // The table data object is closed after the delete, so that the next lookup does not find it.
  database.Data.CloseTableData(table);
  EXPECT_FALSE(database.Data.TableExists("T"));
  EXPECT_EQ(UsedPages(database.Data), before);
  // A cursor on a table that has been deleted is refused with 30396.
  EXPECT_EQ(CodeOf([&] { TestCursor cursor(database); }), 30396);
}

TEST_F(DiskTableDataTest, RenamingATableKeepsItsRows) {
  TestDatabase database(Path(), true);
  TABSDiskTableData& table = disk_table_test::CreateTable(database);
  {
    TestCursor cursor(database);
    cursor.Insert("KEEP", 5, BlobText(5, 7000));
    // The open cursor of the same database makes the rename fail with 10150.
    EXPECT_EQ(CodeOf([&] { table.RenameTable("U"); }), 10150);
  }
  {
    TestDatabase other(Path(), true);
    TestCursor reader(other);
    EXPECT_EQ(CodeOf([&] { table.RenameTable("U"); }), 20208);
  }
  table.RenameTable("U");
  std::vector<std::string> names;
  database.Data.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"U"});
  TestDatabase other(Path(), true);
  // A fresh database object opens the table under its new name and reads the row back with its
  // 7000-byte BLOB.
  TestCursor reader(other, "U");
  EXPECT_EQ(reader.ReadAll(), (std::vector<Row>{{1, "KEEP", 5, BlobText(5, 7000)}}));
}

TEST_F(DiskTableDataTest, StructureChangesReachTheMetadata) {
  {
    TestDatabase database(Path(), false);
    disk_table_test::CreateTable(database);
    TestCursor cursor(database);
    // Names run from S5 down to S1 while stamps run from 1 to 5, so the new STAMP index orders the
    // rows differently from the dropped name index.
    for (int32_t n = 1; n <= 5; ++n) cursor.Insert("S" + std::to_string(6 - n), n, std::nullopt);
    cursor.Table.RenameField("NAME", "TITLE");
    const TABSIndexDefs& indexDefs = cursor.Table.IndexManager().IndexDefs();
    // The index is dropped by its object ID, looked up through its name.
    cursor.Table.DropIndex(indexDefs.Items(indexDefs.IndexOf("UQ_NAME")).ObjectID, cursor.State);
    TABSIndexDefs added;
    disk_table_test::AddIndex(added, "BY_STAMP", "STAMP", false);
    added.Items(0).Unique = 0;
    cursor.Table.AddIndex(added.Items(0), cursor.State);
    cursor.Table.CheckIntegrity(0);
  }
  // Reopening shows that the renamed field and both index changes were saved in the table's
  // metadata.
  TestDatabase database(Path(), false);
  TestCursor cursor(database);
  EXPECT_EQ(cursor.Fields().Items(disk_table_test::kName).Name, "TITLE");
  const TABSIndexDefs& indexDefs = cursor.Table.IndexManager().IndexDefs();
  EXPECT_EQ(indexDefs.IndexOf("UQ_NAME"), -1);
  ASSERT_GE(indexDefs.IndexOf("BY_STAMP"), 0);
  std::vector<int64_t> stamps;
  for (const TABSRecordID& recordID : cursor.IdsInIndex("BY_STAMP")) {
    stamps.push_back(cursor.ToRow(cursor.ReadRecord(recordID)).Stamp);
  }
  EXPECT_EQ(stamps, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  cursor.Table.CheckIntegrity(0);
}

TEST_F(DiskTableDataTest, TablesThatCannotBeCreatedLeaveNoTrace) {
  TestDatabase database(Path(), false);
  const std::set<int32_t> before = UsedPages(database.Data);
  struct Case {
    const char* Name;
    int32_t NameSize;
    bool NoFields;
    int32_t Code;
  };
  const Case cases[] = {
      {"a record larger than a page", 5000, false, 20174},
      {"no fields", disk_table_test::kNameSize, true, 20128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TABSCursorState state;
    state.Session = &database.Session;
    state.TableName = "BAD";
    // The table data for BAD is made here without the table existing in the file. Each case closes
    // it again, so the next case starts afresh.
    auto& table = static_cast<TABSDiskTableData&>(database.Data.GetTableData(state));
    if (c.NoFields) {
      table.SetFieldDefs(TABSFieldDefs());
    } else {
      disk_table_test::DefineTable(table, c.NameSize);
    }
    EXPECT_EQ(CodeOf([&] { table.CreateTable(); }), c.Code);
    // A failed create leaves the stores unloaded.
    EXPECT_FALSE(table.Loaded());
    database.Data.CloseTableData(table);
  }
  EXPECT_FALSE(database.Data.TableExists("BAD"));
  EXPECT_EQ(UsedPages(database.Data), before);
  // CreateDatabase is refused with 20092 while the database is open.
  EXPECT_EQ(CodeOf([&] { database.Data.CreateDatabase(); }), 20092) << "the database is open";
}

TEST_F(DiskTableDataTest, ARecordOfEightThousandBytesFitsAPageOf8112) {
  // A separate file with 8112-byte pages. The page size of Path()'s file is not changed.
  TABSDiskDatabaseData(disk_table_test::Settings(FDir.File("big.abs"), 8112)).CreateDatabase();
  TestDatabase database(FDir.File("big.abs"), false);
  // NAME of 7980 characters makes a stored record of 8000 bytes.
  disk_table_test::CreateTable(database, "T", 7980);
  TestCursor cursor(database);
  ASSERT_EQ(cursor.Table.Records().StoredRecordSize(), 8000);
  EXPECT_EQ(cursor.Table.Records().RecordsPerPage(), 1);
  const TABSRecordID a = cursor.Insert(std::string(7980, 'a'), 1, std::nullopt);
  const TABSRecordID b = cursor.Insert("B", 2, std::nullopt);
  // With one record per page, the second record needs a new page.
  EXPECT_NE(a.PageNo, b.PageNo);
}

TEST_F(DiskTableDataTest, UncommittedChangesOfATransactionStayWithTheirSession) {
  TestDatabase database(Path(), true);
  disk_table_test::CreateTable(database);
  TestCursor cursor(database);
  cursor.Insert("BASE", 1, std::string("base"));
  TestDatabase other(Path(), true);
  TestCursor reader(other);

  cursor.State.InTransaction = true;
  cursor.Insert("TX", 2, BlobText(2, 6000));
  // The other user's reader does not count the uncommitted insert.
  EXPECT_EQ(reader.Table.GetRecordCountForCursor(reader.State), 1) << "not committed yet";
  database.Data.Rollback(0);
  cursor.State.InTransaction = false;
  EXPECT_EQ(cursor.Table.GetRecordCountForCursor(cursor.State), 1);
  EXPECT_EQ(Ids(cursor.ReadAll()), std::vector<int32_t>{1});

  cursor.State.InTransaction = true;
  cursor.Insert("TX", 3, BlobText(3, 6000));
  database.Data.Commit(0, true);
  cursor.State.InTransaction = false;
  EXPECT_EQ(reader.Table.GetRecordCountForCursor(reader.State), 2);
  const std::vector<Row> rows = reader.ReadAll();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Data, BlobText(3, 6000));
  // The rolled-back insert used up value 2, so the committed row gets 3.
  EXPECT_EQ(rows[1].ID, 3) << "a rolled-back value is not given out again";
  cursor.Table.CheckIntegrity(0);
}

}  // namespace
