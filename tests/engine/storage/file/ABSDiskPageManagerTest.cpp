// The disk page manager: the bytes of a new file, opening behind leading data, the
// repair flag, every kind of damaged or foreign file, passwords and page encryption,
// change counters and the freed mark, the lock bytes, the commit bracket, and two real
// processes allocating from and reading one file at the same time.
#include "engine/storage/file/ABSDiskPageManager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/support/ExpectABSError.h"
#include "engine/codec/ABSCrc32.h"
#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using namespace disk_test;
using testing_support::ChildProcess;
using testing_support::HelperPath;
using testing_support::TempDir;

// The single session id that every add, change, commit and rollback in these tests goes through.
constexpr int32_t kSession = 0;
// Page size used by most tests. Page data begins 40 bytes into each page, so a page holds 4056
// bytes of data.
constexpr uint16_t kPageSize = 4096;

// Adds a page of the given text under the session and commits it; returns its number.
int32_t AddTextPage(TABSDiskPageManager& manager, const std::string& text, bool encryptOnWrite = true) {
  // The new page stays pinned by the wrapper until Release, and a commit refuses pinned pages with
  // 20086, as CommitWritesPagesBetweenFileStateOneAndTwo shows.
  TABSPinnedPage page(manager.AddNewPage(kSession, kABSPageTypeTableRecord));
  page->SetEncryptOnWrite(encryptOnWrite);
  // Copies the terminating NUL as well, so TextOf can read the text back as a C string. The text
  // must fit in the page data.
  std::memcpy(page->PageData(), text.c_str(), text.size() + 1);
  const int32_t pageNo = page->PageNo();
  // Takes the page number first and then releases the pin, because the commit below would fail
  // with 20086 while the page is still pinned.
  page.Release();
  manager.CommitSession(kSession);
  return pageNo;
}

// Pins an existing page of any type, overwrites its text and marks it dirty. The inner scope ends
// the pin before the commit writes the page.
void ChangeTextPage(TABSDiskPageManager& manager, int32_t pageNo, const std::string& text) {
  {
    TABSPinnedPage page(manager.GetPage(kSession, pageNo, kABSAnyPageType));
    std::memcpy(page->PageData(), text.c_str(), text.size() + 1);
    page->SetDirty(true);
  }
  manager.CommitSession(kSession);
}

// Relies on the NUL that AddTextPage and ChangeTextPage copy in. A page read past the end is
// zero-filled, so it yields an empty string.
std::string TextOf(const TABSPage& page) { return reinterpret_cast<const char*>(page.PageData()); }

// The text is copied out while the page is still pinned, before the wrapper lets it go.
std::string ReadText(TABSDiskPageManager& manager, int32_t pageNo) {
  TABSPinnedPage page(manager.GetPage(kSession, pageNo, kABSAnyPageType));
  return TextOf(*page);
}

// Each test gets its own TempDir, so every test starts with no database file at Path().
class DiskPageManagerTest : public ::testing::Test {
 protected:
  std::string Path() const { return FDir.File("db.abs"); }
  // File offset of a page: base, then the first-page offset, then pageNo whole pages. If
  // kFirstPageAt is 380, the value FirstPageOffset reports for a new file, then page 2 with base
  // 5000 is at 5000 + 380 + 8192 = 13572.
  int64_t PageAt(int32_t pageNo, int64_t base = 0) const { return base + kFirstPageAt + int64_t(pageNo) * kPageSize; }

  // A closed database file holding one page of text (page 2).
  void MakeDatabaseWithPage(const std::string& text, const TABSPassword& password = {}) {
    // Eight pages per extent. Pages 0 and 1 are the map pages, so the first page added gets number
    // 2, which the assertion below checks.
    auto manager = CreateDatabase(Path(), kPageSize, 8, password);
    ASSERT_EQ(AddTextPage(*manager, text), 2);
  }

  TempDir FDir;
};

// ---- creation --------------------------------------------------------------------------

TEST_F(DiskPageManagerTest, CreateWritesTheFixedRegions) {
  // Page size 8112 with 16 pages per extent. No page has been written yet, so the file holds only
  // the fixed regions.
  auto manager = CreateDatabase(Path(), 8112, 16);
  const std::vector<uint8_t> bytes = ReadAll(Path());
  // 380 bytes = a 76-byte header + a 280-byte encryption block + a 20-byte lock area + the 4-byte
  // object-id counter at 376.
  ASSERT_EQ(bytes.size(), 380u);
  // The 16-byte signature, then the header size (76) at 16, the format version at 18, the page
  // size at 26 and pages per extent at 28.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "VUD0ERAVODERUDOZ");
  EXPECT_EQ(le::LoadI16(&bytes[16]), 76);
  EXPECT_EQ(le::LoadF64(&bytes[18]), 4.87);
  EXPECT_EQ(le::LoadU16(&bytes[26]), 8112);
  EXPECT_EQ(le::LoadU16(&bytes[28]), 16);
  // Three 32-bit header fields, at 30, 34 and 38, start as 0, -1 and 0.
  EXPECT_EQ(le::LoadI32(&bytes[30]), 0);
  EXPECT_EQ(le::LoadI32(&bytes[34]), -1);
  EXPECT_EQ(le::LoadI32(&bytes[38]), 0);
  // Byte 42 is the FileState that ObservedManager samples, and 2 is the value a consistent file
  // carries. Byte 43 is 0 for a plain file and 0xFF for an encrypted one, as the next test checks.
  EXPECT_EQ(bytes[42], 2);
  EXPECT_EQ(bytes[43], 0);
  EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.begin() + 76, [](uint8_t b) { return b == 0; }));
  // Each region records its own size: 280 for the encryption block at 76 and 20 for the lock area
  // at 356. Bad sizes are refused on open (see BadFileCases).
  EXPECT_EQ(le::LoadI16(&bytes[76]), 280);
  EXPECT_EQ(le::LoadI16(&bytes[356]), 20);
  // The object-id counter starts at 0, so the first GetNextObjectID returns 1.
  EXPECT_EQ(le::LoadI32(&bytes[376]), 0);
  EXPECT_EQ(manager->FirstPageOffset(), 380);

  // The manager already has a file open, so a second create is refused with 10461 and the open
  // below with 10462.
  ExpectABSError(10461, [&] { manager->CreateDatabaseFile(Path(), {}, 8, 4096); },
                 ("Error - database file " + Path() + " is in use. - Native error: 10461").c_str());
  // These flags are passed as lvalues to OpenDatabaseFile, which may change them to report how the
  // file was actually opened.
  bool multiUser = true, repair = false, readOnly = false;
  ExpectABSError(10462, [&] { manager->OpenDatabaseFile(Path(), {}, multiUser, false, repair, readOnly); });
}

TEST_F(DiskPageManagerTest, CreateRefusesGeometriesWithoutDataOrExtent) {
  TABSDiskPageManager manager;
  // A page size of 40 leaves no room for data after the 40-byte page header, and 0 pages per
  // extent leaves nothing to grow by. Both fail with 20237, and neither leaves the manager open.
  ExpectABSError(20237, [&] { manager.CreateDatabaseFile(Path(), {}, 8, 40); });
  ExpectABSError(20237, [&] { manager.CreateDatabaseFile(Path(), {}, 0, 4096); });
  EXPECT_FALSE(manager.Opened());
}

TEST_F(DiskPageManagerTest, EncryptedCreateStoresACheckBlockTheRightPasswordOpens) {
  const TABSPassword password{"secret", 3};
  auto manager = CreateDatabase(Path(), kPageSize, 8, password);
  const std::vector<uint8_t> bytes = ReadAll(Path());
  // 0xFF in byte 43 marks the file as encrypted.
  EXPECT_EQ(bytes[43], 0xFF);
  // The cipher id sits two bytes into the encryption block, right after the block's own size
  // field.
  EXPECT_EQ(bytes[76 + 2], 3);
  // A 256-byte check block at 80 to 335 decrypts with the password, and its CRC is stored at 336.
  // An open compares the two to tell a wrong password apart without reading any page.
  std::vector<uint8_t> check(bytes.begin() + 80, bytes.begin() + 80 + 256);
  ASSERT_TRUE(DecryptBuffer(3, check.data(), check.size(), "secret"));
  EXPECT_EQ(ABSCrc32(check.data(), check.size()), le::LoadU32(&bytes[76 + 260]));
}

// ---- finding the database ------------------------------------------------------------

class LeadingDataTest : public DiskPageManagerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LeadingDataTest, OpensAtTheSignatureBehindLeadingData) {
  // Builds a normal file first and then puts lead bytes in front of it, so the signature begins at
  // offset lead.
  MakeDatabaseWithPage("behind other data");
  const int32_t lead = GetParam();
  std::vector<uint8_t> bytes(static_cast<size_t>(lead));
  // A cycle of lowercase letters, so the leading bytes never contain the signature.
  for (int32_t i = 0; i < lead; ++i) bytes[size_t(i)] = uint8_t('a' + i % 26);
  const std::vector<uint8_t> database = ReadAll(Path());
  bytes.insert(bytes.end(), database.begin(), database.end());
  WriteAll(Path(), bytes);

  auto opened = OpenDatabase(Path());
  TABSDiskPageManager& manager = *opened.Manager;
  // All offsets are taken relative to the signature's position, so the first page moves by lead as
  // well.
  EXPECT_EQ(manager.BaseOffset(), lead);
  EXPECT_EQ(manager.FirstPageOffset(), lead + 380);
  EXPECT_FALSE(opened.RepairNeeded);
  EXPECT_EQ(ReadText(manager, 2), "behind other data");
  // Writes land behind the leading data, which stays as it was.
  const int32_t added = AddTextPage(manager, "second");
  manager.CloseDatabaseFile();
  const std::vector<uint8_t> after = ReadAll(Path());
  // The leading bytes are compared byte for byte with what was prepended: no write lands in front
  // of the base.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + lead, after.begin()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[size_t(PageAt(added, lead) + 40)])), "second");
  EXPECT_EQ(LoadI32At(after, lead + kHighestUsedPageAt), 3);
}

// 9983 = 10000 - 17: the first position whose size field no longer fits the first
// window; it must still be found in the second.
INSTANTIATE_TEST_SUITE_P(Offsets, LeadingDataTest, ::testing::Values(0, 1, 5000, 9982, 9983, 9984, 10000, 25011));

TEST_F(DiskPageManagerTest, ASignatureWithAnotherHeaderSizeIsNotTheDatabase) {
  MakeDatabaseWithPage("real");
  std::vector<uint8_t> bytes(500, 'x');
  // A lone signature at 100 followed by a header size of 77. The search must pass over it and find
  // the real database at 500.
  std::memcpy(bytes.data() + 100, "VUD0ERAVODERUDOZ", 16);
  le::StoreI16(bytes.data() + 116, 77);
  const std::vector<uint8_t> database = ReadAll(Path());
  bytes.insert(bytes.end(), database.begin(), database.end());
  WriteAll(Path(), bytes);
  auto opened = OpenDatabase(Path());
  EXPECT_EQ(opened.Manager->BaseOffset(), 500);
  EXPECT_EQ(ReadText(*opened.Manager, 2), "real");
}

TEST_F(DiskPageManagerTest, AFileWithoutTheSignatureIsOfAnotherFormat) {
  // 30000 bytes with no signature. The error message quotes the first 16 bytes as the signature it
  // found.
  WriteAll(Path(), std::vector<uint8_t>(30000, 'A'));
  TABSDiskPageManager manager;
  bool multiUser = true, repair = false, readOnly = false;
  ExpectABSError(10470, [&] { manager.OpenDatabaseFile(Path(), {}, multiUser, false, repair, readOnly); },
                 "Invalid file format. Found signature: 'AAAAAAAAAAAAAAAA', expected: 'VUD0ERAVODERUDOZ'"
                 " - Native error: 10470");
  EXPECT_FALSE(manager.Opened());
}

// FileState and version to patch into the header, and whether the open should then report
// RepairNeeded.
struct RepairCase {
  uint8_t FileState;
  double Version;
  bool Repair;
};

class RepairFlagTest : public DiskPageManagerTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(RepairFlagTest, OpenReportsFilesLeftMidCommitOrOfTheOldFormat) {
  MakeDatabaseWithPage("content");
  // The FileState byte and the 8-byte version at 18 are patched in place. The page content is
  // untouched, so it must still read back whichever way the flag goes.
  PatchU8(Path(), kFileStateAt, GetParam().FileState);
  uint8_t version[8];
  le::StoreF64(version, GetParam().Version);
  Patch(Path(), 18, version, sizeof version);
  auto opened = OpenDatabase(Path());
  EXPECT_EQ(opened.RepairNeeded, GetParam().Repair);
  EXPECT_EQ(ReadText(*opened.Manager, 2), "content");
}

// Of these cases, only FileState 2 with version 4.87 or 2.99 opens without the repair flag.
// FileStates 1 and 0 set it, and so do versions 2.5 and 1.0.
INSTANTIATE_TEST_SUITE_P(States, RepairFlagTest,
                         ::testing::Values(RepairCase{2, 4.87, false}, RepairCase{1, 4.87, true},
                                           RepairCase{0, 4.87, true}, RepairCase{2, 2.5, true},
                                           RepairCase{2, 2.99, false}, RepairCase{1, 1.0, true}));

// ---- damaged and foreign files -------------------------------------------------------

struct BadFileCase {
  // Case name, used as the test name by the generator at instantiation.
  const char* Name;
  // Changes the file at the given path after a good one-page database has been written there.
  std::function<void(const std::string& path)> Damage;
  // The error code the open must fail with.
  int32_t Code;
};

// Reads the whole file, resizes it and writes it back. The cases only use it to shorten the file.
void Truncate(const std::string& path, size_t size) {
  std::vector<uint8_t> bytes = ReadAll(path);
  bytes.resize(size);
  WriteAll(path, bytes);
}

std::vector<BadFileCase> BadFileCases() {
  // Each helper returns a closure that holds its offset and value by copy, ready to be run later
  // on the path.
  auto i16 = [](int64_t at, int16_t v) { return [=](const std::string& p) { PatchI16(p, at, v); }; };
  auto i32 = [](int64_t at, int32_t v) { return [=](const std::string& p) { PatchI32(p, at, v); }; };
  auto cut = [](size_t size) { return [=](const std::string& p) { Truncate(p, size); }; };
  // Files too short to hold the signature and full 76-byte header (cut at 0, 16 and 75) count as
  // another format, 10470. A readable header with sizes, counts or regions that don't fit each
  // other or the file gives 20237.
  return {
      {"Empty", cut(0), 10470},
      {"SignatureOnly", cut(16), 10470},
      {"HeaderCut", cut(75), 10470},
      {"NoEncryptionBlock", cut(100), 20237},
      {"NoCounter", cut(379), 20237},
      {"PagesMissing", cut(380 + 3 * kPageSize), 20237},
      {"PageSizeZero", i16(26, 0), 20237},
      {"PageSizeBelowHeader", i16(26, 39), 20237},
      {"PageSizeOnlyHeader", i16(26, 40), 20237},
      {"NoPagesPerExtent", i16(28, 0), 20237},
      {"HugeTotalPageCount", i32(kTotalPageCountAt, 0x7FFFFFFF), 20237},
      {"NegativeTotalPageCount", i32(kTotalPageCountAt, -6), 20237},
      {"TotalBeyondFile", i32(kTotalPageCountAt, 7), 20237},
      {"HighestBeyondTotal", i32(kHighestUsedPageAt, 6), 20237},
      {"HighestBelowMinusOne", i32(kHighestUsedPageAt, -2), 20237},
      {"HeaderSizeNot76", i16(16, 77), 20237},
      {"NegativeHeaderSize", i16(16, -300), 20237},
      {"EncryptionBlockSize", i16(76, 100), 20237},
      {"LockAreaSizeZero", i16(356, 0), 20237},
      {"LockAreaSizeNegative", i16(356, -5), 20237},
      {"LockAreaSizeBeyondFile", i16(356, 30000), 20237},
      {"OtherFormat",
       [](const std::string& p) {
         // 5000 bytes of a fixed pattern, each below 251, with another format's magic number in
         // front. No database signature appears anywhere, so the code is 10470.
         std::vector<uint8_t> bytes(5000);
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7919 % 251);
         std::memcpy(bytes.data(), "\x89PNG\r\n\x1a\n", 8);
         WriteAll(p, bytes);
       },
       10470},
  };
}

class BadFileTest : public DiskPageManagerTest, public ::testing::WithParamInterface<BadFileCase> {};

// Each damage must end in its own code, with no half-open state left behind: the manager is not
// opened and has no free space manager.
TEST_P(BadFileTest, IsRefusedWithACodedError) {
  MakeDatabaseWithPage("x");
  GetParam().Damage(Path());
  TABSDiskPageManager manager;
  ShortLockWaits(manager);
  bool multiUser = true, repair = false, readOnly = false;
  ExpectABSError(GetParam().Code, [&] { manager.OpenDatabaseFile(Path(), {}, multiUser, false, repair, readOnly); });
  EXPECT_FALSE(manager.Opened());
  EXPECT_EQ(manager.FreeSpaceManager(), nullptr);
}

// Names each instantiation after its case, for example Damage/BadFileTest.PagesMissing.
INSTANTIATE_TEST_SUITE_P(Damage, BadFileTest, ::testing::ValuesIn(BadFileCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- encryption ----------------------------------------------------------------------

class PasswordTest : public DiskPageManagerTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(PasswordTest, WrongPasswordIsRefusedBeforeAnyPageIsRead) {
  // Cipher ids 0, 3, 4 and 6, from the instantiation below.
  const uint8_t cipherId = GetParam();
  MakeDatabaseWithPage("confidential", TABSPassword{"right", cipherId});
  // Spoil every byte of the page data: a check that read the page would report a
  // checksum error (30446) instead of the password error.
  std::vector<uint8_t> bytes = ReadAll(Path());
  // XORs every data byte of page 2, from just after its 40-byte header up to the start of page 3.
  // The header, with its stored checksum, is left as it was.
  for (int64_t i = PageAt(2) + 40; i < PageAt(3); ++i) bytes[size_t(i)] ^= 0x5A;
  const std::vector<uint8_t> original = ReadAll(Path());
  WriteAll(Path(), bytes);

  // A different word, an empty password, a case change and a trailing space must all fail the
  // check block with 30445.
  for (const char* wrong : {"wrong", "", "Right", "right "}) {
    TABSDiskPageManager manager;
    bool multiUser = true, repair = false, readOnly = false;
    ExpectABSError(30445,
                   [&] { manager.OpenDatabaseFile(Path(), TABSPassword{wrong, cipherId}, multiUser, false, repair, readOnly); },
                   "Cannot open database because incorrect password - Native error: 30445");
    EXPECT_FALSE(manager.Opened());
  }

  // The right password opens; the spoilt page fails its checksum on read.
  {
    // Asks for cipher 7, yet Password() reports the file's cipher id: the cipher stored in the
    // file wins over the one passed in.
    auto opened = OpenDatabase(Path(), true, false, TABSPassword{"right", 7});
    EXPECT_EQ(opened.Manager->Password().CipherId, cipherId);
    // The password passes the check block, but the spoilt data no longer matches the page's
    // checksum once decrypted.
    ExpectABSError(30446, [&] { ReadText(*opened.Manager, 2); },
                   "Decrypt page error. Check CRC failed. PageNo: 2 - Native error: 30446");
  }
  // With the original bytes back, the same password reads the page normally.
  WriteAll(Path(), original);
  auto opened = OpenDatabase(Path(), true, false, TABSPassword{"right", 7});
  EXPECT_EQ(ReadText(*opened.Manager, 2), "confidential");
}

INSTANTIATE_TEST_SUITE_P(Ciphers, PasswordTest, ::testing::Values(uint8_t(0), uint8_t(3), uint8_t(4), uint8_t(6)));

TEST_F(DiskPageManagerTest, MapPagesAndDirectAccessPagesStayPlainOnDisk) {
  auto manager = CreateDatabase(Path(), kPageSize, 8, TABSPassword{"key", 0});
  // Two pages with identical text, both encrypted, and one page below written with encryption
  // switched off.
  const int32_t secret = AddTextPage(*manager, "enciphered text");
  const int32_t twin = AddTextPage(*manager, "enciphered text");
  const int32_t plain = AddTextPage(*manager, "plain text", false);
  const std::vector<uint8_t> bytes = ReadAll(Path());

  // Readable without the key: map pages, and pages written with encryption off.
  EXPECT_EQ(le::LoadU16(&bytes[size_t(PageAt(0) + 8)]), kABSPageTypePFS);
  // The page-type field at 8 names page 0 as PFS. Its first data byte 0x1F has bits 0 to 4 set,
  // for the two map pages plus the three pages added above.
  EXPECT_EQ(bytes[size_t(PageAt(0) + 40)], 0x1F);  // pages 0 to 4
  EXPECT_EQ(le::LoadU16(&bytes[size_t(PageAt(1) + 8)]), kABSPageTypeEAM);
  EXPECT_EQ(bytes[size_t(PageAt(1) + 40)], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[size_t(PageAt(plain) + 40)])), "plain text");

  const uint8_t* data = &bytes[size_t(PageAt(secret) + 40)];
  EXPECT_NE(std::memcmp(data, "enciphered text", 15), 0);
  // Header stays plain: cipher id and the checksum of the plain data.
  std::vector<uint8_t> plainData(kPageSize - 40, 0);
  std::memcpy(plainData.data(), "enciphered text", 16);
  EXPECT_EQ(le::LoadU32(&bytes[size_t(PageAt(secret) + 14)]), ABSCrc32(plainData.data(), plainData.size()));
  // Byte 20 of the page header holds the cipher id, 0 here.
  EXPECT_EQ(bytes[size_t(PageAt(secret) + 20)], 0);
  // Every buffer starts from the same initial vector.
  EXPECT_EQ(std::memcmp(data, &bytes[size_t(PageAt(twin) + 40)], kPageSize - 40), 0);
  // The cached copy is plain again after the write.
  EXPECT_EQ(ReadText(*manager, secret), "enciphered text");
}

// ---- change counters -----------------------------------------------------------------

struct CounterCase {
  int32_t Before;
  int32_t After;
};

class ChangeCounterTest : public DiskPageManagerTest, public ::testing::WithParamInterface<CounterCase> {};

// Sets the counter to Before and forces a write. The counter read back from disk shows what the
// write advanced it to.
TEST_P(ChangeCounterTest, EveryWriteAdvancesTheCounterAndItNeverReachesTheFreedMark) {
  auto manager = CreateDatabase(Path(), kPageSize, 8);
  const int32_t pageNo = AddTextPage(*manager, "counted");
  {
    TABSPinnedPage page(manager->GetPage(kSession, pageNo, kABSAnyPageType));
    page->SetPageChangeCount(GetParam().Before);
    page->SetDirty(true);
  }
  manager->CommitSession(kSession);
  EXPECT_EQ(manager->ReadPageCounter(pageNo), GetParam().After);
}

// 0 gives 1 and 0x7FFFFFFB gives 0x7FFFFFFC. 0x7FFFFFFC, 0x7FFFFFFD, 0x7FFFFFFE and a negative
// value all give 0, so a stored counter stays within 0 to 0x7FFFFFFC.
INSTANTIATE_TEST_SUITE_P(Values, ChangeCounterTest,
                         ::testing::Values(CounterCase{0, 1}, CounterCase{0x7FFFFFFB, 0x7FFFFFFC},
                                           CounterCase{0x7FFFFFFC, 0}, CounterCase{0x7FFFFFFD, 0},
                                           CounterCase{0x7FFFFFFE, 0}, CounterCase{-7, 0}));

TEST_F(DiskPageManagerTest, APageCarryingTheFreedMarkIsNeverWritten) {
  auto manager = CreateDatabase(Path(), kPageSize, 8);
  const int32_t pageNo = AddTextPage(*manager, "keep me");
  const std::vector<uint8_t> before = ReadAll(Path());
  // A page built outside the cache, with its own buffer, carrying the freed mark as its counter.
  TABSPage page(*manager);
  page.SetPageNo(pageNo);
  page.AllocBuffer();
  page.SetPageChangeCount(kABSPageFreedMark);
  ExpectABSError(20239, [&] { manager->WritePage(page); },
                 ("Cannot write freed page. PageNo=" + std::to_string(pageNo) + " - Native error: 20239").c_str());
  // The refused write left every byte of the file unchanged.
  EXPECT_EQ(ReadAll(Path()), before);

  // A read past the end gives the mark too, and so does the on-disk counter query.
  TABSPage beyond(*manager);
  // Page 1000 lies past the end of the file. ReadPage returns false and leaves a blank page
  // carrying the freed mark.
  beyond.SetPageNo(1000);
  EXPECT_FALSE(manager->ReadPage(beyond));
  EXPECT_EQ(beyond.PageChangeCount(), kABSPageFreedMark);
  EXPECT_EQ(beyond.Signature(), kABSPageSignature) << "a blank page, not what the failed read left";
  EXPECT_EQ(std::count(beyond.PageData(), beyond.PageData() + beyond.PageDataSize(), 0), beyond.PageDataSize());
  // The on-disk counter query gives the same mark for a page past the end.
  EXPECT_EQ(manager->ReadPageCounter(1000), kABSPageFreedMark);
}

// ---- two managers on one file (as two processes) -------------------------------------

TEST_F(DiskPageManagerTest, ASharedFileNoticesPagesCommittedAndFreedElsewhere) {
  // Two managers opened on one file within this process play the part of two processes sharing it.
  CreateDatabase(Path(), kPageSize, 8);
  auto writer = OpenDatabase(Path()).Manager;
  auto reader = OpenDatabase(Path()).Manager;
  const int32_t pageNo = AddTextPage(*writer, "one");
  // The reader now holds page "one" in its cache.
  EXPECT_EQ(ReadText(*reader, pageNo), "one");

  // Changed elsewhere: the different counter makes the reader read it again.
  ChangeTextPage(*writer, pageNo, "two");
  {
    TABSPinnedPage page(reader->GetPage(kSession, pageNo, kABSAnyPageType));
    EXPECT_EQ(TextOf(*page), "two");
    // The writer's commit changed the counter on disk, so the reader read the page again.
    EXPECT_TRUE(page->ReadFromDisk());
  }
  // Unchanged: the cached copy is used as it is.
  {
    TABSPinnedPage page(reader->GetPage(kSession, pageNo, kABSAnyPageType));
    // The counter on disk still matches the cached copy, so no read happens.
    EXPECT_FALSE(page->ReadFromDisk());
  }

  // Freed elsewhere: the cached copy gets the freed mark and can no longer be written.
  writer->MarkPageFree(kSession, pageNo);
  writer->CommitSession(kSession);
  EXPECT_EQ(writer->ReadPageCounter(pageNo), kABSPageFreedMark);
  {
    TABSPinnedPage page(reader->GetPage(kSession, pageNo, kABSAnyPageType));
    EXPECT_EQ(page->PageChangeCount(), kABSPageFreedMark);
    // The reader dirties its stale copy so that its commit tries to write it.
    page->SetDirty(true);
  }
  // The reader's commit is refused with 20239 for the freed page. The rollback discards the dirty
  // copy.
  ExpectABSError(20239, [&] { reader->CommitSession(kSession); });
  reader->RollbackSession(kSession);
  // The failed commit wrote nothing and left the file consistent for the next opener.
  EXPECT_EQ(ReadAll(Path())[kFileStateAt], 2);
}

TEST_F(DiskPageManagerTest, NewPagesOfBothManagersNeverCollide) {
  CreateDatabase(Path(), kPageSize, 8);
  auto first = OpenDatabase(Path()).Manager;
  auto second = OpenDatabase(Path()).Manager;
  std::set<int32_t> pages;
  // Alternates allocations between the two managers. A second insert of the same number returns
  // false and stops the test.
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(pages.insert(AddTextPage(*first, "first " + std::to_string(i))).second);
    ASSERT_TRUE(pages.insert(AddTextPage(*second, "second " + std::to_string(i))).second);
  }
  // Each manager reads the total page count from the shared header, so both report the same value.
  EXPECT_EQ(first->GetTotalPageCount(), second->GetTotalPageCount());
  // The highest page number belongs to the last page added, which the second manager added.
  EXPECT_EQ(ReadText(*first, *pages.rbegin()), "second 59");
}

// ---- commit bracket ------------------------------------------------------------------

// Records the FileState on disk at the moment each page is written.
class ObservedManager : public TABSDiskPageManager {
 public:
  // FileState byte as read from disk just before each page write, in the order of the writes.
  std::vector<uint8_t> StatesDuringWrites;
  void WritePage(TABSPage& page) override {
    uint8_t state = 0;
    // Reads byte 42 past the base straight from the file, bypassing any cached header, and then
    // hands the page on to the real write.
    DatabaseFile().ReadBuffer(&state, 1, BaseOffset() + 42, 1);
    StatesDuringWrites.push_back(state);
    TABSDiskPageManager::WritePage(page);
  }
};

// Each commit raises FileState to 1 while pages are written and sets it back to 2 afterwards. Two
// commits leave the header change count at 2.
TEST_F(DiskPageManagerTest, CommitWritesPagesBetweenFileStateOneAndTwo) {
  ObservedManager manager;
  ShortLockWaits(manager);
  manager.CreateDatabaseFile(Path(), {}, 8, kPageSize);
  AddTextPage(manager, "a");
  AddTextPage(manager, "b");
  EXPECT_EQ(manager.StatesDuringWrites, (std::vector<uint8_t>{1, 1}));
  std::vector<uint8_t> bytes = ReadAll(Path());
  EXPECT_EQ(bytes[kFileStateAt], 2);
  EXPECT_EQ(LoadI32At(bytes, kHeaderChangeCountAt), 2);

  // Nothing to commit: the header is left alone.
  manager.CommitSession(kSession);
  EXPECT_EQ(LoadI32At(ReadAll(Path()), kHeaderChangeCountAt), 2);

  // Refused before anything is written (a new page still pinned): still consistent.
  TABSPinnedPage pinned(manager.AddNewPage(kSession, kABSPageTypeTableRecord));
  ExpectABSError(20086, [&] { manager.CommitSession(kSession); }, "Cannot write used page - Native error: 20086");
  bytes = ReadAll(Path());
  EXPECT_EQ(bytes[kFileStateAt], 2);
  EXPECT_EQ(LoadI32At(bytes, kHeaderChangeCountAt), 2);
  EXPECT_EQ(manager.DatabaseLockCount(), 0);
  // Unpin and roll back so the new page is dropped and the session ends empty.
  pinned.Release();
  manager.RollbackSession(kSession);
}

TEST_F(DiskPageManagerTest, ACommitThatFailsAfterWritingLeavesTheRepairFlag) {
  {
    auto manager = CreateDatabase(Path(), kPageSize, 8);
    const int32_t first = AddTextPage(*manager, "first");
    const int32_t second = AddTextPage(*manager, "second");
    {
      // Both pages are dirtied, but only b carries the freed mark. The commit opens its bracket
      // and then fails with 20239 on b.
      TABSPinnedPage a(manager->GetPage(kSession, first, kABSAnyPageType));
      TABSPinnedPage b(manager->GetPage(kSession, second, kABSAnyPageType));
      a->SetDirty(true);
      b->SetDirty(true);
      b->SetPageChangeCount(kABSPageFreedMark);
    }
    ExpectABSError(20239, [&] { manager->CommitSession(kSession); });
    manager->RollbackSession(kSession);
    // The rollback does not reset FileState. It stays 1, so the next open reports repair.
    EXPECT_EQ(ReadAll(Path())[kFileStateAt], 1);
  }
  EXPECT_TRUE(OpenDatabase(Path()).RepairNeeded);
}

// A writer killed inside its bracket leaves FileState 1; the commits of the processes
// still attached must keep it, or the next opener would take the half-written file for a
// sound one and never repair it.
TEST_F(DiskPageManagerTest, ACommitAfterAWriterDiedInItsBracketKeepsTheRepairFlag) {
  CreateDatabase(Path(), kPageSize, 8);
  {
    auto survivor = OpenDatabase(Path()).Manager;
    AddTextPage(*survivor, "before");
    // Writes FileState 1 between the survivor's commits, as a writer that died mid-commit would
    // leave it.
    PatchU8(Path(), kFileStateAt, 1);  // the dead writer's open bracket
    AddTextPage(*survivor, "after");
    // The survivor's own commit raised and lowered its bracket, yet left the 1 in place rather
    // than setting 2.
    EXPECT_EQ(ReadAll(Path())[kFileStateAt], 1);
    // A commit refused before writing leaves it so as well.
    TABSPinnedPage pinned(survivor->AddNewPage(kSession, kABSPageTypeTableRecord));
    ExpectABSError(20086, [&] { survivor->CommitSession(kSession); });
    EXPECT_EQ(ReadAll(Path())[kFileStateAt], 1);
    pinned.Release();
    survivor->RollbackSession(kSession);
  }
  EXPECT_TRUE(OpenDatabase(Path()).RepairNeeded);
}

// ---- locks ---------------------------------------------------------------------------

TEST_F(DiskPageManagerTest, DatabaseLockIsReentrantAndReleasedOnEveryWayOut) {
  CreateDatabase(Path(), kPageSize, 8);
  auto opened = OpenDatabase(Path());
  TABSDiskPageManager& manager = *opened.Manager;
  // A separate file handle, used to test from outside which bytes of the lock area the manager
  // holds.
  TABSDatabaseFile other;
  other.OpenFile(Path(), 1, 1);
  // Inside the lock area, the database lock is byte 4 and the tables lock is byte 3.
  const int64_t databaseByte = manager.LockAreaOffset() + 4;
  const int64_t tablesByte = manager.LockAreaOffset() + 3;

  // With no lock held, unlock returns false.
  EXPECT_FALSE(manager.UnlockDatabase());
  EXPECT_TRUE(manager.LockDatabase());
  // The lock counts: the byte stays held until the number of unlocks matches the number of locks.
  EXPECT_TRUE(manager.LockDatabase());
  EXPECT_TRUE(other.IsByteLocked(databaseByte));
  EXPECT_TRUE(manager.UnlockDatabase());
  EXPECT_TRUE(other.IsByteLocked(databaseByte));
  EXPECT_TRUE(manager.UnlockDatabase());
  EXPECT_FALSE(other.IsByteLocked(databaseByte));

  try {
    // Each guard takes the database lock and gives it back in its destructor, so unwinding from
    // the throw returns the count to 0.
    TABSDatabaseLockGuard guard(manager, 1);
    TABSDatabaseLockGuard inner(manager, 1);
    EXPECT_EQ(manager.DatabaseLockCount(), 2);
    throw std::runtime_error("inside the locked section");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(manager.DatabaseLockCount(), 0);
  EXPECT_FALSE(other.IsByteLocked(databaseByte));

  // An allocation run holds the byte across its allocations, and lets it go however the
  // run ends.
  try {
    // The run holds the database byte for its whole life. Even after AddNewPage the count is 1, so
    // the allocation adds no hold of its own.
    TABSAllocationRun run(manager);
    EXPECT_TRUE(other.IsByteLocked(databaseByte));
    TABSPinnedPage page(manager.AddNewPage(kSession, kABSPageTypeTableRecord));
    EXPECT_EQ(manager.DatabaseLockCount(), 1);
    throw std::runtime_error("inside the run");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(manager.DatabaseLockCount(), 0);
  EXPECT_FALSE(other.IsByteLocked(databaseByte));
  // Discards the new page that the unwound run left in the session.
  manager.RollbackSession(kSession);

  // The tables byte is separate: holding it leaves the database byte free.
  EXPECT_TRUE(manager.LockTables());
  EXPECT_TRUE(other.IsByteLocked(tablesByte));
  EXPECT_FALSE(other.IsByteLocked(databaseByte));
  EXPECT_TRUE(manager.UnlockTables());
  EXPECT_FALSE(other.IsByteLocked(tablesByte));

  // Page bytes are addressed inside the page.
  EXPECT_TRUE(manager.LockPageByte(3, 17));
  // A page byte lock lands at the page's file offset plus the offset inside the page.
  EXPECT_TRUE(other.IsByteLocked(manager.GetPageOffset(3) + 17));
  // As with LockFile, the holder's own test lock conflicts too.
  EXPECT_TRUE(manager.IsPageRegionLocked(3, 10, 10));
  EXPECT_FALSE(manager.IsPageByteLocked(3, 18));
  EXPECT_TRUE(manager.UnlockPageByte(3, 17));
  EXPECT_FALSE(other.IsByteLocked(manager.GetPageOffset(3) + 17));
}

TEST_F(DiskPageManagerTest, AHeldDatabaseByteMakesEveryLockedOperationFail) {
  CreateDatabase(Path(), kPageSize, 8);
  auto opened = OpenDatabase(Path());
  TABSDiskPageManager& manager = *opened.Manager;
  AddTextPage(manager, "page");
  TABSDatabaseFile other;
  other.OpenFile(Path(), 1, 1);
  // The other handle holds the database byte for the whole section below.
  ASSERT_TRUE(other.LockByte(1, manager.LockAreaOffset() + 4));

  // Each operation that needs the database byte fails with its own code: 20236 for header reads
  // and truncation, 20230 for allocations, 20232 for commits and 20213 for an open.
  ExpectABSError(20236, [&] { manager.GetTotalPageCount(); }, "Database is locked - Native error: 20236");
  ExpectABSError(20230, [&] { manager.AddNewPage(kSession, kABSPageTypeTableRecord); });
  ExpectABSError(20230, [&] { TABSAllocationRun run(manager); }, "Database is locked - Native error: 20230");
  ExpectABSError(20232, [&] { ChangeTextPage(manager, 2, "changed"); });
  // Throws away the change whose commit was refused.
  manager.RollbackSession(kSession);
  ExpectABSError(20236, [&] { manager.TruncateFreeTail(); });
  TABSDiskPageManager late;
  ShortLockWaits(late);
  bool multiUser = true, repair = false, readOnly = false;
  ExpectABSError(20213, [&] { late.OpenDatabaseFile(Path(), {}, multiUser, false, repair, readOnly); });
  EXPECT_FALSE(late.Opened());

  ASSERT_TRUE(other.UnlockByte(1, manager.LockAreaOffset() + 4));
  // With the byte free again, the same manager works. Six pages: the two map pages, the added page
  // and the rest of the file's allocation.
  EXPECT_EQ(manager.GetTotalPageCount(), 6);
  EXPECT_EQ(ReadText(manager, 2), "page");
}

TEST_F(DiskPageManagerTest, OnMediaWithoutLocksEveryLockIsHad) {
  // Every lock attempt fails with "locking unsupported".
  TABSDiskPageManager manager(std::make_unique<ScriptedLockFile>(ENOLCK));
  ShortLockWaits(manager);
  manager.CreateDatabaseFile(Path(), {}, 8, kPageSize);
  EXPECT_EQ(AddTextPage(manager, "unlocked"), 2);
  // The file records that locks are unsupported. After that, every lock request counts as granted
  // and every lock test reports unlocked.
  EXPECT_TRUE(manager.DatabaseFile().LocksUnsupported());
  EXPECT_EQ(manager.GetNextObjectID(), 1);
  EXPECT_TRUE(manager.LockTables());
  EXPECT_FALSE(manager.IsPageByteLocked(2, 0));
  manager.CloseDatabaseFile();

  // A new manager on the same kind of file opens it and reads the page, again without any real
  // locks.
  TABSDiskPageManager reopened(std::make_unique<ScriptedLockFile>(ENOLCK));
  ShortLockWaits(reopened);
  bool multiUser = true, repair = false, readOnly = false;
  reopened.OpenDatabaseFile(Path(), {}, multiUser, false, repair, readOnly);
  EXPECT_EQ(ReadText(reopened, 2), "unlocked");
}

// ---- object ids, read-only files, partial access ---------------------------------------

TEST_F(DiskPageManagerTest, ObjectIdsAreStoredOrOnAReadOnlyFileOffsetAtRandom) {
  {
    auto manager = CreateDatabase(Path(), kPageSize, 8);
    // On a writable file the ids run 1, 2, 3, and the counter at 376 holds the last id handed out
    // once the manager closes.
    EXPECT_EQ(manager->GetNextObjectID(), 1);
    EXPECT_EQ(manager->GetNextObjectID(), 2);
    EXPECT_EQ(manager->GetNextObjectID(), 3);
  }
  EXPECT_EQ(LoadI32At(ReadAll(Path()), 376), 3);

  // Opened read-only. Ids then start past the stored counter, somewhere in 4 to 10003, and the
  // counter is never written.
  auto opened = OpenDatabase(Path(), true, true);
  EXPECT_TRUE(opened.Manager->ReadOnly());
  std::set<int32_t> ids;
  for (int i = 0; i < 20; ++i) {
    const int32_t id = opened.Manager->GetNextObjectID();
    EXPECT_GE(id, 4);
    EXPECT_LT(id, 4 + 10000);
    ids.insert(id);
  }
  // Twenty draws giving more than one distinct value shows the start is random, not fixed.
  EXPECT_GT(ids.size(), 1u);
  EXPECT_EQ(LoadI32At(ReadAll(Path()), 376), 3);

  TABSDatabaseFile other;
  other.OpenFile(Path(), 1, 1);
  // With the counter byte locked from outside, even a read-only id request fails with 30401.
  ASSERT_TRUE(other.LockByte(1, 376));
  ExpectABSError(30401, [&] { opened.Manager->GetNextObjectID(); },
                 "Cannot get NextObjectID. File area is Locked. - Native error: 30401");
}

TEST_F(DiskPageManagerTest, AFileWithoutWritePermissionOpensReadOnlyAndSingleUser) {
  MakeDatabaseWithPage("read me");
  // Read-only for everyone. The open reports ReadOnly and turns multi-user off.
  ASSERT_EQ(::chmod(Path().c_str(), 0444), 0);
  auto opened = OpenDatabase(Path(), true, false);
  EXPECT_TRUE(opened.ReadOnly);
  EXPECT_FALSE(opened.MultiUser);
  EXPECT_TRUE(opened.Manager->ReadOnly());
  EXPECT_EQ(ReadText(*opened.Manager, 2), "read me");
}

TEST_F(DiskPageManagerTest, PagePartsAreBoundedByThePage) {
  auto manager = CreateDatabase(Path(), kPageSize, 8);
  const int32_t pageNo = AddTextPage(*manager, "whole");
  // Writes 4 bytes at offset 4092, ending exactly at the page's end, which is allowed.
  manager->WritePagePart("part", pageNo, 4, kPageSize - 4);
  char part[8] = {};
  // part was zeroed, so after the 4-byte read index 4 still holds a NUL. The 5-byte read below
  // from offset 40 keeps the NUL at index 5.
  manager->ReadPagePart(part, pageNo, 4, kPageSize - 4);
  EXPECT_STREQ(part, "part");
  manager->ReadPagePart(part, pageNo, 5, 40);
  EXPECT_STREQ(part, "whole");

  // 4 bytes at 4093 would end at 4097, past the 4096-byte page. The message quotes that end
  // offset.
  ExpectABSError(10476, [&] { manager->ReadPagePart(part, pageNo, 4, kPageSize - 3); },
                 "Error - invalid page offset = 4097, page size = 4096 - Native error: 10476");
  // 5 bytes at 4092 overruns the page on write, giving 10477.
  ExpectABSError(10477, [&] { manager->WritePagePart(part, pageNo, 5, kPageSize - 4); });
  // A negative offset is refused with the same code as an overrun.
  ExpectABSError(10476, [&] { manager->ReadPagePart(part, pageNo, 4, -8); });
  ExpectABSError(10471, [&] { manager->GetPageOffset(-1); }, "Invalid PageNo = -1 - Native error: 10471");

  manager->WritePageCounter(pageNo, 12345);
  EXPECT_EQ(manager->ReadPageCounter(pageNo), 12345);

  // Map pages are not the cache's business.
  ExpectABSError(30434, [&] { manager->GetPage(kSession, 0, kABSAnyPageType); },
                 "Cannot delete PFS or EAM page. PageNo=0 - Native error: 30434");
  ExpectABSError(30434, [&] { manager->MarkPageFree(kSession, 1); });
  ExpectABSError(30434, [&] { manager->FreePage(0); });

  // Once the file is closed, each operation fails with its own not-opened code.
  manager->CloseDatabaseFile();
  ExpectABSError(10459, [&] { manager->ReadHeader(); }, "Error - database file is not opened. - Native error: 10459");
  ExpectABSError(10460, [&] { manager->WriteHeader(); });
  ExpectABSError(30399, [&] { manager->GetNextObjectID(); });
  ExpectABSError(30436, [&] { manager->ReadPagePart(part, 2, 1, 0); });
  ExpectABSError(30437, [&] { manager->WritePagePart(part, 2, 1, 0); });
}

TEST_F(DiskPageManagerTest, TruncateFreeTailCutsEveryUnusedPageAtTheEnd) {
  auto manager = CreateDatabase(Path(), kPageSize, 8);
  // 12 added pages plus the 2 map pages make 14.
  for (int i = 0; i < 12; ++i) AddTextPage(*manager, "p");
  ASSERT_EQ(manager->GetTotalPageCount(), 14);
  // Frees pages 7 to 13, the whole run at the end of the file.
  for (int32_t pageNo = 13; pageNo >= 7; --pageNo) manager->MarkPageFree(kSession, pageNo);
  manager->CommitSession(kSession);
  ASSERT_EQ(manager->GetTotalPageCount(), 14);  // a tail of 7 < one increment stays
  // Cuts every free page at the end, leaving pages 0 to 6. The file ends exactly where page 7
  // would start, and the next page added reuses number 7.
  manager->TruncateFreeTail();
  EXPECT_EQ(manager->GetTotalPageCount(), 7);
  EXPECT_EQ(int64_t(ReadAll(Path()).size()), PageAt(7));
  EXPECT_EQ(AddTextPage(*manager, "again"), 7);
}

// ---- two real processes --------------------------------------------------------------

class TwoProcessTest : public DiskPageManagerTest {
 protected:
  // Launches the helper on the database path and waits for its "ready" line before sending any
  // command.
  void Start(ChildProcess& child) {
    child.Start(HelperPath("PageAllocHelper"), {Path()});
    std::string line;
    ASSERT_TRUE(child.ReadLine(line));
    ASSERT_EQ(line, "ready");
  }
  // Sends one command line and returns the single reply line.
  std::string Ask(ChildProcess& child, const std::string& command) {
    EXPECT_TRUE(child.WriteLine(command));
    std::string line;
    EXPECT_TRUE(child.ReadLine(line)) << command;
    return line;
  }
  // Collects "page N" lines until "done". Any other line fails the test, and if the helper's
  // output ends first, the check after the loop fails.
  std::vector<int32_t> Allocated(ChildProcess& child) {
    std::vector<int32_t> pages;
    std::string line;
    while (child.ReadLine(line) && line != "done") {
      EXPECT_EQ(line.rfind("page ", 0), 0u) << line;
      if (line.rfind("page ", 0) == 0) pages.push_back(std::stoi(line.substr(5)));
    }
    EXPECT_EQ(line, "done");
    return pages;
  }
  // Asks the helper to stop and expects exit status 0.
  void Quit(ChildProcess& child) {
    child.WriteLine("quit");
    EXPECT_EQ(child.Wait(), 0);
  }
};

TEST_F(TwoProcessTest, AllocatingAtOnceNeverHandsOutAPageTwice) {
  CreateDatabase(Path(), kPageSize, 8);
  ChildProcess first;
  ChildProcess second;
  Start(first);
  Start(second);
  // Both run their loops at the same time; each allocation and commit takes turns on
  // the database lock byte.
  ASSERT_TRUE(first.WriteLine("alloc 150"));
  ASSERT_TRUE(second.WriteLine("alloc 150"));
  const std::vector<int32_t> firstPages = Allocated(first);
  const std::vector<int32_t> secondPages = Allocated(second);
  ASSERT_EQ(firstPages.size(), 150u);
  ASSERT_EQ(secondPages.size(), 150u);
  // Page number to owning process. An emplace that returns false means the page was handed out
  // twice.
  std::map<int32_t, pid_t> owner;
  for (int32_t pageNo : firstPages) ASSERT_TRUE(owner.emplace(pageNo, first.Pid()).second) << pageNo;
  for (int32_t pageNo : secondPages) ASSERT_TRUE(owner.emplace(pageNo, second.Pid()).second) << pageNo;
  Quit(first);
  Quit(second);

  // On disk every page holds the tag of the process that was given it, and the file is
  // consistent.
  auto opened = OpenDatabase(Path());
  EXPECT_FALSE(opened.RepairNeeded);
  TABSDatabaseFreeSpaceManager& fsm = *opened.Manager->FreeSpaceManager();
  // The highest used page is the largest number either process received.
  EXPECT_EQ(fsm.HighestUsedPage(), owner.rbegin()->first);
  for (const auto& [pageNo, pid] : owner) {
    // No allocated number is a map page. Each page's text starts with the owner's pid before ':'.
    // Marking it used again fails with 30425, so the map already counts it as used.
    ASSERT_FALSE(fsm.IsMapPage(pageNo));
    const std::string text = ReadText(*opened.Manager, pageNo);
    ASSERT_EQ(text.substr(0, text.find(':')), std::to_string(pid)) << "page " << pageNo;
    ExpectABSError(30425, [&] { fsm.SetPageUsed(pageNo, true); });
  }
  // 300 = 150 + 150: one header change per allocation commit across the two processes.
  EXPECT_EQ(LoadI32At(ReadAll(Path()), kHeaderChangeCountAt), 300);
}

TEST_F(TwoProcessTest, EachProcessSeesTheOthersCommitsThroughTheChangeCounters) {
  CreateDatabase(Path(), kPageSize, 8);
  ChildProcess writer;
  ChildProcess reader;
  Start(writer);
  Start(reader);
  ASSERT_TRUE(writer.WriteLine("alloc 1"));
  const std::vector<int32_t> pages = Allocated(writer);
  ASSERT_EQ(pages.size(), 1u);
  const std::string p = std::to_string(pages[0]);

  // A new page holds the writer's pid followed by ":0".
  EXPECT_EQ(Ask(reader, "read " + p), "read " + p + " " + std::to_string(writer.Pid()) + ":0");
  EXPECT_EQ(Ask(writer, "write " + p + " changed"), "ok");
  // The writer's commit changed the counter, so the reader sees the new text instead of its cached
  // copy.
  EXPECT_EQ(Ask(reader, "read " + p), "read " + p + " changed");
  // And the other way round: the writer's cached copy is refreshed as well.
  EXPECT_EQ(Ask(reader, "write " + p + " answered"), "ok");
  EXPECT_EQ(Ask(writer, "read " + p), "read " + p + " answered");

  EXPECT_EQ(Ask(writer, "free " + p), "ok");
  // Once freed, the page reads as "freed" in the other process, and that process's write of its
  // stale copy fails with 20239.
  EXPECT_EQ(Ask(reader, "read " + p), "read " + p + " freed");
  EXPECT_EQ(Ask(reader, "write " + p + " stale"), "error 20239");
  Quit(writer);
  Quit(reader);
  // Both helpers exited with their commits complete, so the file needs no repair.
  EXPECT_FALSE(OpenDatabase(Path()).RepairNeeded);
}

}  // namespace
