// BLOB storage of disk tables on a real database file in a test folder: values on either
// side of the small/large boundary, large values whose page list spills into linked
// pages, small values sharing a page, the ambiguous id 255 read and deleted both ways,
// deletion giving every page back to the file, compressed fields through record
// buffers, and references into damaged or foreign pages, which give the engine's error.
#include "engine/storage/disk/ABSDiskBlobManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/btree/ABSKeyPath.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSLittleEndian.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

// Every call in these tests runs under this one session.
constexpr int32_t kSession = 0;
// Field numbers follow the order in which Create adds the fields: integer, BLOB, then MEMO.
constexpr int32_t kID = 0;
constexpr int32_t kData = 1;
constexpr int32_t kNotes = 2;

// Deterministic test bytes: byte i is (i*131 + seed*17 + i/251) % 253, so with seed 3 byte 0 is
// 51. The same length and seed always give the same vector, which lets a test build the expected
// value again with a second call.
std::vector<uint8_t> Pattern(int64_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 131 + seed * 17 + i / 251) % 253);
  return bytes;
}

// A database with a table's BLOB storage: fields ID, DATA (BLOB) and NOTES (MEMO), the
// BLOB page map and one record page.
class DiskBlobTest : public ::testing::Test {
 public:
  // Every test calls this before any other helper. It builds the field list, creates the file at
  // FPath, makes the BLOB page map's root and one record page, and commits so that a later Reopen
  // finds them all on disk. A nonzero algorithm turns compression on with mode 6 for DATA, while 0
  // leaves both settings at 0.
  void Create(uint16_t pageSize, uint8_t algorithm = 0) {
    FPageSize = pageSize;
    FFields.AddNew().SetFieldType(aftInteger);
    TABSFieldDef& data = FFields.AddNew();
    data.SetFieldType(aftBlob);
    data.BlobCompressionAlgorithm = algorithm;
    data.BlobCompressionMode = algorithm == 0 ? 0 : 6;
    data.BlobBlockSize = 4096;
    FFields.AddNew().SetFieldType(aftMemo);
    // Offsets are calculated only after all three fields exist, so the record layout covers every
    // field.
    for (int32_t i = 0; i < FFields.Count(); ++i) FFields.Items(i).Name = "F" + std::to_string(i);
    FFields.CalculateOffsets();

    FManager = disk_test::CreateDatabase(FPath, pageSize, 8);
    FBlobs = std::make_unique<TABSDiskBlobManager>(*FManager, FFields, false);
    FBlobs->BlobPageIndex().CreateRoot(kSession);
    // The map's root page number is kept so that Reopen and the damaged-file test can hand it to a
    // rebuilt manager.
    FIndexRoot = FBlobs->BlobPageIndex().RootPageNo();
    // Only the page number is kept; tests use it to point references at a page that is not a BLOB
    // page.
    FRecordPageNo = TABSPinnedPage(FManager->AddNewPage(kSession, kABSPageTypeTableRecord))->PageNo();
    Commit();
  }

  void Commit() { FManager->CommitSession(kSession); }

  // A fresh page cache over the file as written.
  void Reopen() {
    // The BLOB manager is closed and destroyed before the page manager it refers to. Both are then
    // rebuilt from the file, so later reads come from disk and not from pages still held in
    // memory.
    FBlobs->Close();
    FBlobs.reset();
    FManager.reset();
    FManager = disk_test::OpenDatabase(FPath, false).Manager;
    FBlobs = std::make_unique<TABSDiskBlobManager>(*FManager, FFields, false, FIndexRoot);
  }

  // Data bytes per page after the header; with 512-byte pages this is 472.
  int32_t DataSize() const { return FPageSize - kABSPageHeaderSize; }

  // Stored bytes written as they are (no compression).
  TABSBlobReference Write(const std::vector<uint8_t>& bytes) {
    TABSCachedBlob value(false);
    value.StoredBytes.WriteBuffer(bytes.data(), int64_t(bytes.size()), 1);
    // Equal stored and uncompressed lengths mark the bytes as stored without compression, which
    // Read checks later.
    value.StoredLength = value.UncompressedSize = int64_t(bytes.size());
    return FBlobs->WriteBlob(kSession, value);
  }

  std::vector<uint8_t> Read(const TABSBlobReference& reference) {
    TABSCachedBlob value(false);
    FBlobs->ReadBlob(kSession, reference, value);
    // Values written through Write are never compressed, so the two lengths must agree.
    EXPECT_EQ(value.StoredLength, value.UncompressedSize);
    std::vector<uint8_t> bytes(size_t(value.StoredLength));
    // Rewinding makes reading start at the first byte, whatever position ReadBlob left the stream
    // at.
    value.StoredBytes.SetPosition(0);
    value.StoredBytes.ReadBuffer(bytes.data(), int64_t(bytes.size()), 1);
    return bytes;
  }

  void Delete(TABSBlobReference reference) { FBlobs->DeleteBlob(kSession, reference); }

  // Small-value pages have an entry in the BLOB page map and large-value pages do not, so tests
  // use this to tell which kind a reference landed on.
  bool InBlobPageIndex(int32_t pageNo) {
    TABSKeyPath path;
    return FBlobs->BlobPageIndex().FindPage(kSession, pageNo, path);
  }

  // Follows the large value's first page to collect its data pages and the pages of its page list.
  TABSLargeBlobPages::TLayout LargeLayout(const TABSBlobReference& reference) {
    return TABSLargeBlobPages(*FManager).Load(kSession, reference.PageNo);
  }

  // Pages the file's allocation map has in use, map pages left out.
  std::vector<int32_t> UsedPages() {
    // Reads the bytes on disk rather than the page cache, so callers commit before asking.
    const std::vector<uint8_t> file = disk_test::ReadAll(FPath);
    const int32_t total = disk_test::LoadI32At(file, disk_test::kTotalPageCountAt);
    // Only the first map page is decoded below, so the file must not hold more pages than that one
    // map page covers.
    EXPECT_LE(total, FManager->FreeSpaceManager()->PagesPerPfsPage());
    std::vector<int32_t> used;
    for (int32_t pageNo = 0; pageNo < total; ++pageNo) {
      // Page n's bit is bit n%8 of byte n/8 in the first page's data area; for example, page 10 is
      // bit 2 of byte 1.
      const uint8_t bits = file[size_t(disk_test::kFirstPageAt + kABSPageHeaderSize + pageNo / 8)];
      if ((bits >> (pageNo % 8) & 1) && !FManager->FreeSpaceManager()->IsMapPage(pageNo)) used.push_back(pageNo);
    }
    return used;
  }

  // File offset of a byte in a page's data area. With 512-byte pages, page 3 at data offset 0 is
  // kFirstPageAt + 1536 + the header size.
  int64_t PageAt(int32_t pageNo, int32_t dataOffset) const {
    return disk_test::kFirstPageAt + int64_t(pageNo) * FPageSize + kABSPageHeaderSize + dataOffset;
  }

  testing_support::TempDir FDir;
  std::string FPath = FDir.File("blobs.abs");
  uint16_t FPageSize = 0;
  TABSFieldDefs FFields;
  std::unique_ptr<TABSDiskPageManager> FManager;
  std::unique_ptr<TABSDiskBlobManager> FBlobs;
  // Stays -1 until Create has made the map's root.
  int32_t FIndexRoot = -1;
  int32_t FRecordPageNo = -1;
};

// ---- Sizes ----

struct TSizeCase {
  const char* Name;
  int32_t DataAreas;  // the stored length is DataAreas x D + Delta
  int32_t Delta;
  // True when the value is expected on a shared small-value page that is listed in the BLOB page
  // map.
  bool Small;
  // Large values: pages the page list takes, and whether it starts behind the data.
  int32_t ListPages;
  bool ListBehindData;
};

class BlobSizeTest : public DiskBlobTest, public ::testing::WithParamInterface<TSizeCase> {};

TEST_P(BlobSizeTest, StoredWhereItsSizeSaysAndGivenBackWhole) {
  Create(512);
  const TSizeCase& c = GetParam();
  // The pages in use after Create form the baseline that deleting the value must restore.
  const std::vector<int32_t> before = UsedPages();
  // For example, LargestSmall is 472 - 25 = 447 bytes and SmallestLarge is 448 bytes, so 447 is
  // the longest value kept on a shared page.
  const std::vector<uint8_t> bytes = Pattern(int64_t(c.DataAreas) * DataSize() + c.Delta, 3);
  const TABSBlobReference reference = Write(bytes);
  Commit();
  // Reading after Reopen proves the value came back from the file and not from cached pages.
  Reopen();
  EXPECT_EQ(Read(reference), bytes);

  EXPECT_EQ(InBlobPageIndex(reference.PageNo), c.Small);
  if (c.Small) {
    EXPECT_NE(reference.BlobID, kABSLargeBlobID);
  } else {
    EXPECT_EQ(reference.BlobID, kABSLargeBlobID);
    const TABSLargeBlobPages::TLayout layout = LargeLayout(reference);
    const std::vector<int32_t>& data = layout.DataPages;
    const std::vector<int32_t>& list = layout.ListPages;
    EXPECT_EQ(int64_t(data.size()), TABSLargeBlobPages(*FManager).DataPagesFor(int64_t(bytes.size())));
    ASSERT_EQ(int32_t(list.size()), c.ListPages);
    // Traced with 440 bytes on the first data page and 472 on each later one, with 4-byte entries.
    // SmallestLarge (448) leaves 8 bytes on page two, so its 2-entry list starts behind the data.
    // FillsTwoPages (912) fills both pages exactly, so the list needs its own page. 909 bytes
    // leaves 3 bytes, which is too few for an entry. 908 bytes leaves 4 bytes, so one entry starts
    // there and the rest spill onto a second page. ManyPages (141607) has 301 data pages and 39
    // bytes on the last one, so 108 entries fit behind the data and 118 + 75 more need two further
    // pages.
    EXPECT_EQ(list.front() == data.back(), c.ListBehindData);
  }

  // Deleting must give back the data pages and the list pages alike.
  Delete(reference);
  Commit();
  EXPECT_EQ(UsedPages(), before);
  EXPECT_FALSE(InBlobPageIndex(reference.PageNo));
}

// With 512-byte pages D is 472: a large value's first page holds 440 stored bytes, the
// others 472, and a list page 118 entries.
INSTANTIATE_TEST_SUITE_P(Sizes, BlobSizeTest,
                         ::testing::Values(TSizeCase{"OneByte", 0, 1, true, 0, false},
                                           TSizeCase{"LargestSmall", 1, -25, true, 0, false},
                                           TSizeCase{"SmallestLarge", 1, -24, false, 1, true},
                                           TSizeCase{"FillsTwoPages", 2, -32, false, 1, false},
                                           TSizeCase{"LeavesTooLittleForAnEntry", 2, -35, false, 1, false},
                                           TSizeCase{"LeavesOneEntry", 2, -36, false, 2, true},
                                           TSizeCase{"ManyPages", 300, 7, false, 3, true}),
                         [](const ::testing::TestParamInfo<TSizeCase>& info) { return info.param.Name; });

// ---- Small values sharing a page ----

TEST_F(DiskBlobTest, SmallValuesShareAPageUntilTheLastOneLeaves) {
  Create(1024);
  const std::vector<int32_t> before = UsedPages();
  std::vector<std::vector<uint8_t>> values = {Pattern(100, 1), Pattern(250, 2), Pattern(40, 3)};
  std::vector<TABSBlobReference> references;
  for (const auto& value : values) references.push_back(Write(value));
  const int32_t pageNo = references[0].PageNo;
  for (const TABSBlobReference& reference : references) EXPECT_EQ(reference.PageNo, pageNo);
  // The page's recorded amount is one header per value plus the 100 + 250 + 40 = 390 data bytes.
  EXPECT_EQ(FBlobs->BlobPageIndex().GetAmount(kSession, pageNo), 3 * TABSBlobHeader::kSize + 390);
  Commit();
  Reopen();

  // Removing the middle value must leave its neighbours on the page readable.
  Delete(references[1]);
  EXPECT_EQ(Read(references[0]), values[0]);
  EXPECT_EQ(Read(references[2]), values[2]);
  // A deleted id is reported with the engine's error, both when read and when deleted a second
  // time.
  EXPECT_EQ(CodeOf([&] { Read(references[1]); }), 20162);
  EXPECT_EQ(CodeOf([&] { Delete(references[1]); }), 20171);
  // Only the two remaining headers and 100 + 40 = 140 bytes are still counted.
  EXPECT_EQ(FBlobs->BlobPageIndex().GetAmount(kSession, pageNo), 2 * TABSBlobHeader::kSize + 140);

  // The room left behind is used again.
  const std::vector<uint8_t> fourth = Pattern(300, 4);
  // The 300 bytes fit into the room the 250-byte value freed, so the page is reused.
  const TABSBlobReference added = Write(fourth);
  EXPECT_EQ(added.PageNo, pageNo);
  Commit();
  Reopen();
  EXPECT_EQ(Read(added), fourth);

  // The page leaves the map only once its last value is gone.
  for (const TABSBlobReference& reference : {references[0], references[2], added}) Delete(reference);
  EXPECT_FALSE(InBlobPageIndex(pageNo));
  Commit();
  EXPECT_EQ(UsedPages(), before);
}

// ---- The ambiguous id ----

class AmbiguousIdTest : public DiskBlobTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AmbiguousIdTest, SmallValueWithId255IsFoundWhicheverWayThePageLooks) {
  // The page is large enough for all 256 values below to share it.
  Create(8192);
  // A first value whose bytes make the page's start read like a large value's header and
  // locator: stored length 8 << 16, 65 data pages, page list at page 0.
  const bool looksLarge = GetParam();
  const std::vector<uint8_t> first = looksLarge ? std::vector<uint8_t>{0, 0, 0, 0, 65, 0, 0, 0} : Pattern(8, 9);
  std::vector<TABSBlobReference> references = {Write(first)};
  // Value i holds the single byte i, so the last of these 255 values is checked to carry id 255 on
  // the first value's page.
  for (int32_t i = 1; i <= 255; ++i) references.push_back(Write({uint8_t(i)}));
  const TABSBlobReference ambiguous = references.back();
  ASSERT_EQ(ambiguous.BlobID, 255);
  ASSERT_EQ(ambiguous.PageNo, references.front().PageNo);
  // Whether the page start looks like a large value depends only on the first value's bytes.
  EXPECT_EQ(TABSLargeBlobPages(*FManager).LooksLarge(kSession, ambiguous.PageNo), looksLarge);
  Commit();
  Reopen();

  // The id-255 value must be read and deleted correctly in both runs, however the page start
  // looks.
  EXPECT_EQ(Read(ambiguous), std::vector<uint8_t>{255});
  Delete(ambiguous);
  Commit();
  EXPECT_EQ(CodeOf([&] { Read(ambiguous); }), 20162);
  // Deleting the ambiguous value must not disturb the values written before it.
  EXPECT_EQ(Read(references[0]), first);
  EXPECT_EQ(Read(references[254]), std::vector<uint8_t>{254});
}

// Runs the test once with a page start that looks like a large value and once with one that does
// not.
INSTANTIATE_TEST_SUITE_P(PageStart, AmbiguousIdTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "LooksLarge" : "LooksSmall";
});

TEST_F(DiskBlobTest, LargeValueIsReadThroughEitherFormOfItsReference) {
  Create(512);
  const std::vector<uint8_t> bytes = Pattern(5000, 5);
  const TABSBlobReference reference = Write(bytes);
  EXPECT_EQ(reference.BlobID, kABSLargeBlobID);
  EXPECT_TRUE(TABSLargeBlobPages(*FManager).LooksLarge(kSession, reference.PageNo));
  Commit();
  Reopen();
  EXPECT_EQ(Read(reference), bytes);
  // Reading with id 0xFFFF on the same page gives the same bytes as the reference WriteBlob
  // returned.
  EXPECT_EQ(Read({reference.PageNo, 0xFFFF}), bytes);
}

// ---- Damaged and foreign references ----

struct TCorruptCase {
  const char* Name;
  // Damages the file (closed at that point) and returns the reference to try.
  TABSBlobReference (*Prepare)(DiskBlobTest& test, const TABSBlobReference& small, const TABSBlobReference& large);
  int32_t ReadCode;
  int32_t DeleteCode;  // 0: nothing to delete
};

class CorruptBlobTest : public DiskBlobTest, public ::testing::WithParamInterface<TCorruptCase> {};

TEST_P(CorruptBlobTest, GivesTheEngineErrorAndChangesNothing) {
  Create(512);
  const TABSBlobReference small = Write(Pattern(100, 1));
  const TABSBlobReference large = Write(Pattern(300 * DataSize(), 2));
  Commit();
  // The file is closed before Prepare patches it, so the patch is not overwritten by pages still
  // held in memory.
  FBlobs->Close();
  FBlobs.reset();
  FManager.reset();
  const TCorruptCase& c = GetParam();
  const TABSBlobReference reference = c.Prepare(*this, small, large);
  FManager = disk_test::OpenDatabase(FPath, false).Manager;
  FBlobs = std::make_unique<TABSDiskBlobManager>(*FManager, FFields, false, FIndexRoot);
  // Checks that the patches left the small value's page listed in the BLOB page map.
  ASSERT_TRUE(InBlobPageIndex(small.PageNo));

  EXPECT_EQ(CodeOf([&] { Read(reference); }), c.ReadCode);
  EXPECT_EQ(CodeOf([&] { Delete(reference); }), c.DeleteCode);
  // A refused read or delete must leave nothing for the session to commit.
  EXPECT_FALSE(FManager->HasSessionChanges(kSession));
}

using TRef = TABSBlobReference;

// References that need no damage to the file.
template <int32_t PageNo, uint16_t BlobID>
TRef Fixed(DiskBlobTest&, const TRef&, const TRef&) {
  return {PageNo, BlobID};
}

template <uint16_t BlobID>
TRef OnSmallPage(DiskBlobTest&, const TRef& small, const TRef&) {
  return {small.PageNo, BlobID};
}

template <uint16_t BlobID>
TRef OnLargePage(DiskBlobTest&, const TRef&, const TRef& large) {
  return {large.PageNo, BlobID};
}

// The first page of the large value's page list.
int32_t FirstListPage(DiskBlobTest& test, const TRef& large) {
  // The large value's first page holds, at the locator, the page number where its page list
  // starts.
  const std::vector<uint8_t> file = disk_test::ReadAll(test.FPath);
  return disk_test::LoadI32At(file, test.PageAt(large.PageNo, TABSLargeBlobPages::kLocatorOffset));
}

// Lets the large value's page list name `pageNo` as its data page number `index`.
TRef ListPageAs(DiskBlobTest& test, const TRef& large, int32_t index, int32_t pageNo) {
  const std::vector<uint8_t> file = disk_test::ReadAll(test.FPath);
  // The 16-bit value behind that page number is where the entries begin in the first list page;
  // entry index lies 4*index bytes further on, so index 2 is at listOffset + 8.
  const int32_t listOffset =
      le::LoadU16(&file[size_t(test.PageAt(large.PageNo, TABSLargeBlobPages::kLocatorOffset + 4))]);
  disk_test::PatchI32(test.FPath, test.PageAt(FirstListPage(test, large), listOffset + 4 * index), pageNo);
  return large;
}

TRef LinkFirstListPageTo(DiskBlobTest& test, const TRef& large, int32_t pageNo) {
  const int32_t listPage = FirstListPage(test, large);
  // A target of 0 links the list page to itself and makes a loop, while -1 ends the list early.
  // The next-page offset is shifted by the header size because PageAt adds it back.
  disk_test::PatchI32(test.FPath, test.PageAt(listPage, kABSPageOffsetNextPage - kABSPageHeaderSize),
                      pageNo == 0 ? listPage : pageNo);
  return large;
}

TRef PatchLarge(DiskBlobTest& test, const TRef& large, int32_t dataOffset, int32_t value) {
  disk_test::PatchI32(test.FPath, test.PageAt(large.PageNo, dataOffset), value);
  return large;
}

const TCorruptCase kCorruptCases[] = {
    {"PageZero", Fixed<0, 0>, 20162, 0},
    {"NegativePage", Fixed<-7, 3>, 20162, 20171},
    {"BeyondTheFile", Fixed<100000, 0>, 20153, 20153},
    {"BeyondTheFileAmbiguous", Fixed<100000, kABSLargeBlobID>, 20153, 20153},
    {"MapPage", Fixed<1, 0>, 30434, 30434},
    {"RecordPage",
     [](DiskBlobTest& t, const TRef&, const TRef&) {
       return TRef{t.FRecordPageNo, kABSLargeBlobID};
     },
     20153, 20153},
    {"IndexPage",
     [](DiskBlobTest& t, const TRef&, const TRef&) {
       return TRef{t.FIndexRoot, 0};
     },
     20153, 20153},
    {"MissingSmallId", OnSmallPage<9>, 20162, 20171},
    {"SmallPageAsLargeValue", OnSmallPage<0xFFFF>, 20162, 20162},
    {"LargePageAsSmallValue", OnLargePage<0>, 20162, 20162},
    {"SmallLengthPastThePage",
     [](DiskBlobTest& t, const TRef& small, const TRef&) {
       // 1 << 20 is 1048576 bytes, far more than a 512-byte page can hold.
       disk_test::PatchI32(t.FPath, t.PageAt(small.PageNo, 2 + 6), 1 << 20);
       return small;
     },
     20162, 20162},
    {"NegativeSmallBlockCount",
     [](DiskBlobTest& t, const TRef& small, const TRef&) {
       disk_test::PatchI32(t.FPath, t.PageAt(small.PageNo, 2 + 2), -1);
       return small;
     },
     20162, 20162},
    {"NegativeSmallUncompressedSize",
     [](DiskBlobTest& t, const TRef& small, const TRef&) {
       disk_test::PatchI32(t.FPath, t.PageAt(small.PageNo, 2 + 14 + 4), -1);
       return small;
     },
     20162, 20162},
    {"PageListLoopsBack",
     [](DiskBlobTest& t, const TRef&, const TRef& large) { return LinkFirstListPageTo(t, large, 0); }, 20162, 20162},
    {"PageListEndsEarly",
     [](DiskBlobTest& t, const TRef&, const TRef& large) { return LinkFirstListPageTo(t, large, -1); }, 20162, 20162},
    {"PageCountDisagreesWithLength",
     [](DiskBlobTest& t, const TRef&, const TRef& large) {
       // The value written in this test has 300*472 = 141600 bytes and needs 301 data pages, so a
       // count of 1000 cannot match its length.
       return PatchLarge(t, large, TABSLargeBlobPages::kLocatorOffset + 6, 1000);
     },
     20162, 20162},
    {"NegativeStoredLength",
     [](DiskBlobTest& t, const TRef&, const TRef& large) { return PatchLarge(t, large, 10, -1); }, 20162, 20162},
    {"DataPageListedTwice",
     [](DiskBlobTest& t, const TRef&, const TRef& large) { return ListPageAs(t, large, 1, large.PageNo); }, 20162,
     20162},
    {"DataPageIsARecordPage",
     [](DiskBlobTest& t, const TRef&, const TRef& large) { return ListPageAs(t, large, 2, t.FRecordPageNo); }, 20153,
     20153},
    {"DataPageIsASmallValuePage",
     [](DiskBlobTest& t, const TRef& small, const TRef& large) { return ListPageAs(t, large, 2, small.PageNo); }, 20162,
     20162},
};

INSTANTIATE_TEST_SUITE_P(References, CorruptBlobTest, ::testing::ValuesIn(kCorruptCases),
                         [](const ::testing::TestParamInfo<TCorruptCase>& info) { return info.param.Name; });

// ---- Record buffers ----

class BlobRecordTest : public DiskBlobTest {
 public:
  // A buffer of the full record size, prepared for insert, in which the BLOB and MEMO fields carry
  // no stored value yet.
  std::vector<uint8_t> NewRecord() {
    std::vector<uint8_t> record(size_t(FFields.RecordSize()));
    PrepareRecordForInsert(FFields, record.data());
    return record;
  }

  // The value goes into the manager's cache for this record and field; nothing reaches the file
  // until WriteModifiedBlobs.
  void Assign(std::vector<uint8_t>& record, int32_t fieldNo, const std::vector<uint8_t>& bytes) {
    TABSBlobValue value(FFields.Items(fieldNo), false);
    value.Stream().WriteBuffer(bytes.data(), int64_t(bytes.size()), 1);
    FBlobs->AssignBlob(record.data(), fieldNo, value);
  }

  // Returns a cached value if there is one, otherwise the stored value, read back in full after
  // decompression.
  std::vector<uint8_t> Value(const std::vector<uint8_t>& record, int32_t fieldNo) {
    std::unique_ptr<TABSBlobValue> value = FBlobs->OpenBlobStream(kSession, record.data(), fieldNo);
    std::vector<uint8_t> bytes(size_t(value->UncompressedSize()));
    value->Stream().ReadBuffer(bytes.data(), int64_t(bytes.size()), 1);
    return bytes;
  }

  TABSBlobReference Reference(const std::vector<uint8_t>& record, int32_t fieldNo) {
    return TABSDiskBlobManager::GetReference(record.data(), FFields.Items(fieldNo));
  }
};

class CompressedBlobTest : public BlobRecordTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(CompressedBlobTest, FieldValueComesBackThroughTheRecord) {
  const uint8_t algorithm = GetParam();
  Create(1024, algorithm);
  std::string text;
  while (text.size() < 100000) text += "sender" + std::to_string(text.size() % 977) + "@example.org;";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  std::vector<uint8_t> record = NewRecord();
  Assign(record, kData, bytes);
  // A null old record makes this an insert: cached values are written and their references placed
  // in the record.
  FBlobs->WriteModifiedBlobs(kSession, record.data(), nullptr);
  EXPECT_EQ(FBlobs->CachedBlobCount(), 0);
  EXPECT_TRUE(Reference(record, kData).HasValue());
  Commit();
  Reopen();

  std::unique_ptr<TABSBlobValue> value = FBlobs->OpenBlobStream(kSession, record.data(), kData);
  EXPECT_EQ(value->UncompressedSize(), int64_t(bytes.size()));
  if (algorithm != 0) {
    // One block per started 4096 bytes; for example, exactly 100000 bytes would give 25 blocks.
    EXPECT_EQ(value->BlockCount(), (int64_t(bytes.size()) + 4095) / 4096);
    EXPECT_LT(value->StoredSize(), int64_t(bytes.size()) / 2);
  }
  // The open stream is released before Value opens the field again.
  value.reset();
  EXPECT_EQ(Value(record, kData), bytes);
}

// Algorithm 0 stores the value without compression and the others compress it.
INSTANTIATE_TEST_SUITE_P(Algorithms, CompressedBlobTest, ::testing::Values(0, 1, 2, 3));

TEST_F(BlobRecordTest, InsertUpdateAndDeleteKeepEveryValueAndFreeTheRest) {
  Create(1024);
  const std::vector<int32_t> before = UsedPages();
  std::vector<uint8_t> first = NewRecord();
  Assign(first, kData, Pattern(5000, 1));
  Assign(first, kNotes, Pattern(100, 2));
  FBlobs->WriteModifiedBlobs(kSession, first.data(), nullptr);
  EXPECT_FALSE(IsFieldNull(first.data(), kData));
  EXPECT_FALSE(IsFieldNull(first.data(), kNotes));

  // A buffer inserted with references copied from the first record leaves its values be
  // and gets values of its own.
  std::vector<uint8_t> second = first;
  Assign(second, kData, Pattern(20, 3));
  FBlobs->WriteModifiedBlobs(kSession, second.data(), nullptr);
  EXPECT_EQ(FBlobs->CachedBlobCount(), 0);
  EXPECT_NE(Reference(second, kNotes).PageNo, 0);
  // The copied NOTES reference was given a stored value of its own, so deleting the first record's
  // value cannot remove it.
  EXPECT_NE(Reference(second, kNotes).BlobID, Reference(first, kNotes).BlobID);
  Commit();
  Reopen();
  EXPECT_EQ(Value(first, kData), Pattern(5000, 1));
  EXPECT_EQ(Value(second, kData), Pattern(20, 3));
  EXPECT_EQ(Value(second, kNotes), Pattern(100, 2));

  // Update: DATA gets a new value, NOTES is cleared; both old values go.
  std::vector<uint8_t> updated = first;
  Assign(updated, kData, Pattern(30, 4));
  SetFieldNull(updated.data(), kNotes, true);
  // Passing the old record lets the values it held and the update replaced or cleared be deleted.
  FBlobs->WriteModifiedBlobs(kSession, updated.data(), first.data());
  // A cleared field's reference holds page -1.
  EXPECT_EQ(Reference(updated, kNotes).PageNo, -1);
  EXPECT_EQ(Value(updated, kData), Pattern(30, 4));
  EXPECT_TRUE(Value(updated, kNotes).empty());
  // The second record's value survives the first record's update.
  EXPECT_EQ(Value(second, kNotes), Pattern(100, 2));

  // An empty value makes the field NULL and takes its stored value away.
  std::vector<uint8_t> emptied = updated;
  Assign(emptied, kData, {});
  EXPECT_TRUE(IsFieldNull(emptied.data(), kData));
  FBlobs->WriteModifiedBlobs(kSession, emptied.data(), updated.data());
  EXPECT_EQ(Reference(emptied, kData).PageNo, -1);
  EXPECT_TRUE(Value(emptied, kData).empty());

  // Only the second record's values are left; deleting them empties the storage.
  FBlobs->DeleteRecordBlobs(kSession, emptied.data());
  FBlobs->DeleteRecordBlobs(kSession, second.data());
  EXPECT_EQ(Reference(second, kData).PageNo, -1);
  Commit();
  // Every page the values used is back in the file's free space.
  EXPECT_EQ(UsedPages(), before);
}

TEST_F(BlobRecordTest, CachedValuesMustBeReleasedBeforeClosing) {
  Create(1024);
  std::vector<uint8_t> record = NewRecord();
  // A new record with no value gives an empty result rather than an error.
  EXPECT_TRUE(Value(record, kData).empty());
  Assign(record, kData, Pattern(50, 1));
  // The cached value is what the field holds until the record is written.
  EXPECT_EQ(Value(record, kData), Pattern(50, 1));
  // The record holds no reference until WriteModifiedBlobs writes the value.
  EXPECT_FALSE(Reference(record, kData).HasValue());
  // Closing is refused while a cached value is still held, and the value stays cached.
  EXPECT_EQ(CodeOf([&] { FBlobs->Close(); }), 20150);
  EXPECT_EQ(FBlobs->CachedBlobCount(), 1);
  // A copy of the buffer whose value was released finds nothing.
  std::vector<uint8_t> copy = record;
  FBlobs->FreeCachedBlob(record.data(), kData);
  // The copy points at the value that was just released, so it finds nothing.
  EXPECT_TRUE(Value(copy, kData).empty());
  // With the cache empty, closing succeeds.
  EXPECT_EQ(CodeOf([&] { FBlobs->Close(); }), 0);
}

TEST_F(BlobRecordTest, FieldsThatCannotHoldAValueAreRefused) {
  Create(1024);
  std::vector<uint8_t> record = NewRecord();
  // The integer field cannot hold a value, and field 3 does not exist because only three fields
  // are defined.
  EXPECT_EQ(CodeOf([&] { FBlobs->OpenBlobStream(kSession, record.data(), kID); }), 20191);
  EXPECT_EQ(CodeOf([&] { FBlobs->OpenBlobStream(kSession, record.data(), 3); }), 20191);
  EXPECT_EQ(CodeOf([&] { FBlobs->OpenBlobStream(kSession, nullptr, kData); }), 20161);
  // A BLOB field with a block size of 0 is refused when opened.
  FFields.Items(kData).BlobBlockSize = 0;
  EXPECT_EQ(CodeOf([&] { FBlobs->OpenBlobStream(kSession, record.data(), kData); }), 20149);

  TABSCachedBlob value(false);
  value.UncompressedSize = -1;
  // A negative uncompressed size is refused before anything is written.
  EXPECT_EQ(CodeOf([&] { FBlobs->WriteBlob(kSession, value); }), 20248);
}

}  // namespace
