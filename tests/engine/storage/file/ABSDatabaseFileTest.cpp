// The database file handle: state checks naming the operation, the modes it accepts,
// positioned transfers with the caller's error code, and byte locks, including the
// switch to "every lock succeeds" on media that cannot lock.
#include "engine/storage/file/ABSDatabaseFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/support/DiskDatabaseTestSupport.h"
#include "engine/storage/support/ExpectABSError.h"
#include "platform/File.h"
#include "support/TempDir.h"

namespace {

using disk_test::ScriptedLockFile;
using testing_support::TempDir;

// Each test gets its own temporary directory, and Path names the one file in it.
class DatabaseFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return FDir.File("file.abs"); }

  // A file of `size` bytes whose byte i is i mod 251.
  void MakeFile(int32_t size) {
    // Byte i is i mod 251, so a read at offset 500 must return 249; the bytes differ from those at
    // offsets a multiple of 256 away. The code 1 passed to WriteBuffer is the error code it would
    // raise on failure.
    TABSDatabaseFile file;
    file.CreateFile(Path());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) bytes[size_t(i)] = uint8_t(i % 251);
    file.WriteBuffer(bytes.data(), 1, 0, size);
    file.CloseFile();
  }

  TempDir FDir;
};

TEST_F(DatabaseFileTest, OperationsCheckTheOpenedStateAndNameThemselves) {
  TABSDatabaseFile file;
  uint8_t byte = 0;
  // Every call on a never-opened handle must raise 30376, with the operation's own name in the
  // message.
  const std::vector<std::pair<const char*, std::function<void()>>> closedCalls = {
      {"CloseFile", [&] { file.CloseFile(); }},
      {"Seek", [&] { file.Seek(0); }},
      {"SetPosition", [&] { file.SetPosition(0); }},
      {"GetPosition", [&] { file.GetPosition(); }},
      {"SetSize", [&] { file.SetSize(0); }},
      {"GetSize", [&] { file.GetSize(); }},
      {"ReadBuffer", [&] { file.ReadBuffer(&byte, 1, 0, 1); }},
      {"TryReadBuffer", [&] { file.TryReadBuffer(&byte, 0, 1); }},
      {"WriteBuffer", [&] { file.WriteBuffer(&byte, 1, 0, 1); }},
      {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
      {"LockByte", [&] { file.LockByte(1, 0); }},
      {"UnlockByte", [&] { file.UnlockByte(1, 0); }},
      {"IsByteLocked", [&] { file.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { file.IsRegionLocked(1, 0); }},
  };
  for (const auto& [name, call] : closedCalls) {
    const std::string expected =
        std::string("Cannot perform this operation (") + name + ") on a closed file - Native error: 30376";
    ExpectABSError(30376, call, expected.c_str());
  }

  // Once created, the handle is open, so a second create or open reports 30377 instead.
  file.CreateFile(Path());
  ExpectABSError(30377, [&] { file.CreateFile(Path()); },
                 "Cannot perform this operation (CreateFile) on a opened file - Native error: 30377");
  ExpectABSError(30377, [&] { file.OpenFile(Path(), 1, 1); },
                 "Cannot perform this operation (OpenFile) on a opened file - Native error: 30377");
}

TEST_F(DatabaseFileTest, OpenRejectsUnknownModesBlankNamesAndMissingFiles) {
  MakeFile(10);
  TABSDatabaseFile file;
  // An access mode of 2 or a share mode of 3 is refused before the file is touched.
  ExpectABSError(30366, [&] { file.OpenFile(Path(), 2, 0); }, "Unknown Access mode: '2' - Native error: 30366");
  ExpectABSError(30367, [&] { file.OpenFile(Path(), 0, 3); }, "Unknown Share mode: '3' - Native error: 30367");
  ExpectABSError(30374, [&] { file.CreateFile(""); }, "Cannot create file with blank FileName - Native error: 30374");
  // A failed open leaves the handle closed. Creating a file in a folder that does not exist fails
  // with 30361.
  ExpectABSError(30364, [&] { file.OpenFile(FDir.File("missing.abs"), 0, 1); });
  EXPECT_FALSE(file.Opened());
  ExpectABSError(30361, [&] { file.CreateFile(FDir.File("no/such/folder.abs")); });
}

TEST_F(DatabaseFileTest, CreateReplacesAnExistingReadOnlyFile) {
  MakeFile(100);
  // Mode 0444 makes the file read-only, yet CreateFile still replaces it with an empty file opened
  // read-write and exclusive.
  ASSERT_EQ(::chmod(Path().c_str(), 0444), 0);
  TABSDatabaseFile file;
  file.CreateFile(Path());
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(file.AccessMode(), TABSDatabaseFile::kAccessReadWrite);
  EXPECT_EQ(file.ShareMode(), TABSDatabaseFile::kShareExclusive);
  // Shared with nobody: a second open fails while the created handle is open.
  TABSDatabaseFile other;
  ExpectABSError(30364, [&] { other.OpenFile(Path(), 0, 1); });
}

TEST_F(DatabaseFileTest, TransfersAreExactOrFailWithTheCallersCode) {
  MakeFile(1000);
  TABSDatabaseFile file;
  file.OpenFile(Path(), TABSDatabaseFile::kAccessReadWrite, TABSDatabaseFile::kShareReadWrite);
  uint8_t bytes[8] = {};
  // ReadBuffer takes the buffer, the error code to raise, the position and the count. The position
  // then moves to 500 + 8 = 508.
  file.ReadBuffer(bytes, 4711, 500, 8);
  EXPECT_EQ(bytes[0], uint8_t(500 % 251));
  EXPECT_EQ(file.GetPosition(), 508);

  // Past the end: the caller's code, and the message says where.
  try {
    // Only 4 of the 8 bytes exist at 996 in a 1000-byte file, so the read fails.
    file.ReadBuffer(bytes, 4711, 996, 8);
    ADD_FAILURE() << "short read accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 4711);
    EXPECT_NE(e.Message().find("Cannot Read from file: '" + Path() + "' Position = 996, Count = 8"), std::string::npos)
        << e.Message();
  }
  // TryReadBuffer reports a short read as false instead of raising it. 992 + 8 ends exactly at
  // 1000, so that read succeeds.
  EXPECT_FALSE(file.TryReadBuffer(bytes, 996, 8));
  EXPECT_TRUE(file.TryReadBuffer(bytes, 992, 8));

  const uint8_t data[3] = {7, 8, 9};
  // Writing 3 bytes at 2000 extends the 1000-byte file to 2003.
  file.WriteBuffer(data, 4712, 2000, 3);
  EXPECT_EQ(file.GetSize(), 2003);
  // A negative position makes a write fail with the caller's code and SetPosition raise 30372, but
  // it only makes Seek return false. Seek also accepts a position far past the end.
  ExpectABSError(4713, [&] { file.WriteBuffer(data, 4713, -1, 3); });
  ExpectABSError(30372, [&] { file.SetPosition(-5); });
  EXPECT_FALSE(file.Seek(-1));
  EXPECT_TRUE(file.Seek(123456));
  EXPECT_EQ(file.GetPosition(), 123456);

  // SetSize truncates; a negative size raises 30370.
  file.SetSize(10);
  EXPECT_EQ(file.GetSize(), 10);
  ExpectABSError(30370, [&] { file.SetSize(-1); });
  file.FlushFileBuffers();
  file.CloseFile();

  // A read-only handle cannot write: the caller's code again.
  file.OpenFile(Path(), TABSDatabaseFile::kAccessRead, TABSDatabaseFile::kShareReadWrite);
  ExpectABSError(4714, [&] { file.WriteBuffer(data, 4714, 0, 3); });
}

TEST_F(DatabaseFileTest, ByteLocksConflictAcrossHandlesAndTestLocksAreReleased) {
  MakeFile(100);
  TABSDatabaseFile first;
  TABSDatabaseFile second;
  first.OpenFile(Path(), 1, 1);
  second.OpenFile(Path(), 1, 1);

  // The arguments are a count and an offset. IsRegionLocked(10, 35) covers bytes 35 to 44, which
  // include the locked byte 40; (5, 41) covers 41 to 45 and misses it.
  EXPECT_TRUE(first.LockByte(1, 40));
  // Like LockFile: the holder itself cannot take the byte a second time.
  EXPECT_FALSE(first.LockByte(1, 40));
  EXPECT_FALSE(second.LockByte(1, 40));
  EXPECT_TRUE(second.IsByteLocked(40));
  EXPECT_TRUE(second.IsRegionLocked(10, 35));
  EXPECT_FALSE(second.IsRegionLocked(5, 41));

  // Testing a free byte must not leave it locked.
  EXPECT_FALSE(second.IsByteLocked(41));
  EXPECT_TRUE(first.LockByte(1, 41));

  EXPECT_TRUE(first.UnlockByte(1, 40));
  // The second unlock fails because byte 40 is no longer held.
  EXPECT_FALSE(first.UnlockByte(1, 40));
  EXPECT_FALSE(second.IsByteLocked(40));
  EXPECT_FALSE(first.LocksUnsupported());
}

// FirstUnsupported names the call that meets the first unsupported-lock error: either a lock or an
// unlock.
struct SwitchCase {
  const char* Name;
  bool (*FirstUnsupported)(TABSDatabaseFile& file);
};

class LocksUnsupportedTest : public DatabaseFileTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(LocksUnsupportedTest, FromTheFirstUnsupportedErrorOnFailedLocksReportSuccess) {
  MakeFile(100);
  ScriptedLockFile file;
  file.OpenFile(Path(), 1, 1);

  // An ordinary conflict is a conflict.
  file.NextError = EAGAIN;
  EXPECT_FALSE(file.LockByte(1, 0));
  EXPECT_FALSE(file.UnlockByte(1, 0));
  EXPECT_TRUE(file.IsByteLocked(0));
  EXPECT_FALSE(file.LocksUnsupported());

  // The test relies on the platform classing ENOLCK as "locks unsupported".
  ASSERT_TRUE(platform::IsLockUnsupportedError(ENOLCK));
  file.NextError = ENOLCK;
  EXPECT_TRUE(GetParam().FirstUnsupported(file));
  EXPECT_TRUE(file.LocksUnsupported());

  // From now on even a conflict reports success, for locks, unlocks and lock tests.
  file.NextError = EAGAIN;
  EXPECT_TRUE(file.LockByte(1, 0));
  EXPECT_TRUE(file.UnlockByte(1, 0));
  EXPECT_FALSE(file.IsByteLocked(0));
  EXPECT_FALSE(file.IsRegionLocked(4, 0));

  // Reopening starts over: the next file may be on another medium.
  file.CloseFile();
  file.OpenFile(Path(), 1, 1);
  EXPECT_FALSE(file.LocksUnsupported());
  EXPECT_FALSE(file.LockByte(1, 0));
}

// The name generator uses each case's Name, so the two instances read as Lock and Unlock.
INSTANTIATE_TEST_SUITE_P(
    FirstFailure, LocksUnsupportedTest,
    ::testing::Values(SwitchCase{"Lock", [](TABSDatabaseFile& f) { return f.LockByte(1, 7); }},
                      SwitchCase{"Unlock", [](TABSDatabaseFile& f) { return f.UnlockByte(1, 3); }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
