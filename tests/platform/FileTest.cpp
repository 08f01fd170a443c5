// Files with Windows semantics: data round trips, errors with their system texts, the
// read-only attribute, share modes between handles and between processes, byte locks
// (same handle, other handle, other process, killed process) and temporary files.
#include "platform/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using platform::AccessMode;
using platform::File;
using platform::ShareMode;
using testing_support::ChildProcess;
using testing_support::HelperPath;
using testing_support::TempDir;

// Reads up to count bytes at pos and then shrinks the buffer to the count ReadAt reports. A short
// read at the end of the file therefore gives a shorter string rather than one padded with zeros.
// A failed read is recorded as a non-fatal failure with the system text.
std::string Bytes(File& file, int64_t pos, size_t count) {
  std::string data(count, '\0');
  size_t done = 0;
  EXPECT_TRUE(file.ReadAt(data.data(), count, pos, done)) << platform::ErrorMessage(file.Error());
  data.resize(done);
  return data;
}

// Writes the whole string at pos. The ASSERTs return only from this helper, so the calling test
// carries on after a failure. A partial write, where done is less than the size, also counts as a
// failure.
void Put(File& file, int64_t pos, const std::string& data) {
  size_t done = 0;
  ASSERT_TRUE(file.WriteAt(data.data(), data.size(), pos, done)) << platform::ErrorMessage(file.Error());
  ASSERT_EQ(done, data.size());
}

// size starts at -1, so a failing GetSize that leaves it unset shows up as an impossible size in
// the caller's comparison.
int64_t SizeOf(File& file) {
  int64_t size = -1;
  EXPECT_TRUE(file.GetSize(size));
  return size;
}

// Creates or truncates the file with an exclusive handle and writes the content. The handle is a
// local that ends on return, and the tests rely on that: right after this call they open the file
// again, exclusive opens included.
void MakeFile(const std::string& path, const std::string& content = "0123456789") {
  File file;
  ASSERT_TRUE(file.Create(path, AccessMode::ReadWrite, ShareMode::Exclusive));
  Put(file, 0, content);
}

// A lock held elsewhere may be reported as either EAGAIN or EACCES, so both count as a conflict.
bool IsLockConflict(int error) { return error == EAGAIN || error == EACCES; }

// ---------------------------------------------------------------- data and errors

class FileDataTest : public ::testing::Test {
 protected:
  TempDir FDir;
  // Members are initialised in declaration order, so FDir must stay above FPath, whose initialiser
  // asks FDir for a path. Each test gets a fresh folder.
  std::string FPath = FDir.File("data.bin");
};

TEST_F(FileDataTest, WritesReadsAndResizes) {
  File file;
  ASSERT_TRUE(file.Create(FPath, AccessMode::ReadWrite, ShareMode::Exclusive));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Path(), FPath);
  EXPECT_EQ(SizeOf(file), 0);

  Put(file, 0, "hello");
  // Writing at 100 past a 5-byte end makes the size 100 + 5 = 105, with 95 bytes between the two
  // words.
  Put(file, 100, "world");
  EXPECT_EQ(SizeOf(file), 105);
  const std::string all = Bytes(file, 0, 105);
  EXPECT_EQ(all.substr(0, 5), "hello");
  EXPECT_EQ(all.substr(5, 95), std::string(95, '\0'));  // the gap reads as zeros
  EXPECT_EQ(all.substr(100), "world");
  // Only 105 - 102 = 3 bytes remain from position 102.
  EXPECT_EQ(Bytes(file, 102, 10), "rld");  // short read at the end
  EXPECT_EQ(Bytes(file, 500, 10), "");     // past the end: nothing, no error

  ASSERT_TRUE(file.SetSize(3));
  EXPECT_EQ(SizeOf(file), 3);
  EXPECT_EQ(Bytes(file, 0, 10), "hel");
  // Growing back to 8 pads with zeros and does not bring back the "lo" that SetSize(3) cut off.
  ASSERT_TRUE(file.SetSize(8));
  EXPECT_EQ(Bytes(file, 0, 10), std::string("hel\0\0\0\0\0", 8));
  EXPECT_TRUE(file.Flush());
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());

  // A new handle opened after Close sees what the first one wrote.
  File again;
  ASSERT_TRUE(again.Open(FPath, AccessMode::Read, ShareMode::ReadWrite));
  EXPECT_EQ(Bytes(again, 0, 3), "hel");
}

TEST_F(FileDataTest, PositionsBeyondFourGigabytes) {
  File file;
  ASSERT_TRUE(file.Create(FPath, AccessMode::ReadWrite, ShareMode::Exclusive));
  // 5 << 30 is 5 GiB, and adding 7 gives 5368709127, an offset that does not fit in 32 bits. After
  // the 8-byte write the size is far + 8.
  const int64_t far = (int64_t{5} << 30) + 7;
  Put(file, far, "far away");
  EXPECT_EQ(SizeOf(file), far + 8);
  EXPECT_EQ(Bytes(file, far, 8), "far away");
  ASSERT_TRUE(file.SetSize(far));
  EXPECT_EQ(SizeOf(file), far);
}

TEST_F(FileDataTest, CreateReplacesAnExistingFile) {
  MakeFile(FPath, "old content");
  File file;
  ASSERT_TRUE(file.Create(FPath, AccessMode::ReadWrite, ShareMode::Exclusive));
  EXPECT_EQ(SizeOf(file), 0);
}

TEST_F(FileDataTest, ReadOnlyHandleRefusesChanges) {
  MakeFile(FPath);
  File file;
  ASSERT_TRUE(file.Open(FPath, AccessMode::Read, ShareMode::ReadWrite));
  // done starts at 1 so the check below can see that the failed write set it back to 0.
  size_t done = 1;
  EXPECT_FALSE(file.WriteAt("x", 1, 0, done));
  EXPECT_EQ(file.Error(), EBADF);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(file.SetSize(0));
  EXPECT_EQ(Bytes(file, 0, 10), "0123456789");
}

TEST_F(FileDataTest, MissingFilesFailWithTheSystemError) {
  File file;
  EXPECT_FALSE(file.Open(FPath, AccessMode::Read, ShareMode::ReadWrite));
  EXPECT_EQ(file.Error(), ENOENT);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(platform::ErrorMessage(file.Error()), std::strerror(ENOENT));

  // Create makes no missing parent folders, so it fails with ENOENT.
  EXPECT_FALSE(file.Create(FDir.File("no/such/folder.bin"), AccessMode::ReadWrite, ShareMode::Exclusive));
  EXPECT_EQ(file.Error(), ENOENT);

  // Opening a folder as a file is refused with EISDIR.
  EXPECT_FALSE(file.Open(FDir.Path(), AccessMode::Read, ShareMode::ReadWrite));
  EXPECT_EQ(file.Error(), EISDIR);

  // Calls on a closed handle fail rather than touch some other descriptor.
  size_t done = 0;
  char byte = 0;
  EXPECT_FALSE(file.ReadAt(&byte, 1, 0, done));
  EXPECT_EQ(file.Error(), EBADF);
  EXPECT_FALSE(file.Lock(0, 1));
  EXPECT_EQ(file.Error(), EBADF);
  // Closing a handle that is not open still reports success.
  EXPECT_TRUE(file.Close());

  // Even an error number with no meaning still gets a non-empty text.
  EXPECT_FALSE(platform::ErrorMessage(123456).empty());
}

TEST_F(FileDataTest, ExistenceAndDeletion) {
  EXPECT_FALSE(platform::FileExists(FPath));
  EXPECT_FALSE(platform::FileExists(FDir.Path()));  // a folder is not a file
  MakeFile(FPath);
  EXPECT_TRUE(platform::FileExists(FPath));

  {
    // An open file is not deleted: its users would go on with an orphan.
    File user;
    ASSERT_TRUE(user.Open(FPath, AccessMode::Read, ShareMode::ReadWrite));
    // errno is cleared first, so the check sees the value DeleteFile set and not one left over
    // from earlier calls.
    errno = 0;
    EXPECT_FALSE(platform::DeleteFile(FPath));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(platform::FileExists(FPath));
  }
  // Once the reader's scope has ended, the same delete succeeds.
  EXPECT_TRUE(platform::DeleteFile(FPath));
  EXPECT_FALSE(platform::FileExists(FPath));
  errno = 0;
  EXPECT_FALSE(platform::DeleteFile(FPath));
  EXPECT_EQ(errno, ENOENT);
}

// The attribute is the absence of write bits, and it holds for every user, root included,
// as the read-only attribute does on Windows.
TEST_F(FileDataTest, ReadOnlyAttribute) {
  MakeFile(FPath);
  EXPECT_FALSE(platform::IsFileReadOnly(FPath));
  // Mode 0444 removes every write bit.
  ASSERT_EQ(::chmod(FPath.c_str(), 0444), 0);
  EXPECT_TRUE(platform::IsFileReadOnly(FPath));

  File file;
  EXPECT_FALSE(file.Open(FPath, AccessMode::ReadWrite, ShareMode::ReadWrite));
  EXPECT_EQ(file.Error(), EACCES);
  // Create does not replace a read-only file. It fails with EACCES, and the read below shows the
  // content is intact.
  EXPECT_FALSE(file.Create(FPath, AccessMode::ReadWrite, ShareMode::Exclusive));
  EXPECT_EQ(file.Error(), EACCES);
  errno = 0;
  EXPECT_FALSE(platform::DeleteFile(FPath));
  EXPECT_EQ(errno, EACCES);

  ASSERT_TRUE(file.Open(FPath, AccessMode::Read, ShareMode::ReadWrite));
  EXPECT_EQ(Bytes(file, 0, 10), "0123456789");  // Create above left it untouched
  ASSERT_TRUE(file.Close());

  // ClearReadOnly restores write access. On a file that does not exist it returns false.
  EXPECT_TRUE(platform::ClearReadOnly(FPath));
  EXPECT_FALSE(platform::IsFileReadOnly(FPath));
  EXPECT_TRUE(file.Open(FPath, AccessMode::ReadWrite, ShareMode::ReadWrite));
  EXPECT_FALSE(platform::ClearReadOnly(FDir.File("missing")));
}

// ---------------------------------------------------------------- share modes

struct ShareCase {
  // One row of the table: how the first open accesses and shares the file, the same for the second
  // open, and whether the second open must succeed.
  AccessMode FirstAccess;
  ShareMode FirstShare;
  AccessMode SecondAccess;
  ShareMode SecondShare;
  bool Allowed;
};

// Short aliases keep the 36 rows below readable. For example, {RW, ShR, R, ShRW, true} passes
// because the first open shares reading, which is all the second asks for, and the second shares
// read-write, which covers the first's writing. {RW, ShR, R, ShR, false} fails because the second
// shares only reading while the first already writes.
constexpr AccessMode R = AccessMode::Read;
constexpr AccessMode RW = AccessMode::ReadWrite;
constexpr ShareMode ShX = ShareMode::Exclusive;
constexpr ShareMode ShR = ShareMode::Read;
constexpr ShareMode ShRW = ShareMode::ReadWrite;

// Windows: the second open succeeds only when the first shares what the second asks for
// and the second shares what the first already has.
const ShareCase kShareCases[] = {
    {R, ShX, R, ShX, false},    {R, ShX, R, ShR, false},    {R, ShX, R, ShRW, false},
    {R, ShX, RW, ShX, false},   {R, ShX, RW, ShR, false},   {R, ShX, RW, ShRW, false},
    {RW, ShX, R, ShX, false},   {RW, ShX, R, ShR, false},   {RW, ShX, R, ShRW, false},
    {RW, ShX, RW, ShX, false},  {RW, ShX, RW, ShR, false},  {RW, ShX, RW, ShRW, false},
    {R, ShR, R, ShX, false},    {R, ShR, R, ShR, true},     {R, ShR, R, ShRW, true},
    {R, ShR, RW, ShX, false},   {R, ShR, RW, ShR, false},   {R, ShR, RW, ShRW, false},
    {RW, ShR, R, ShX, false},   {RW, ShR, R, ShR, false},   {RW, ShR, R, ShRW, true},
    {RW, ShR, RW, ShX, false},  {RW, ShR, RW, ShR, false},  {RW, ShR, RW, ShRW, false},
    {R, ShRW, R, ShX, false},   {R, ShRW, R, ShR, true},    {R, ShRW, R, ShRW, true},
    {R, ShRW, RW, ShX, false},  {R, ShRW, RW, ShR, true},   {R, ShRW, RW, ShRW, true},
    {RW, ShRW, R, ShX, false},  {RW, ShRW, R, ShR, false},  {RW, ShRW, R, ShRW, true},
    {RW, ShRW, RW, ShX, false}, {RW, ShRW, RW, ShR, false}, {RW, ShRW, RW, ShRW, true},
};

// Produces the words the LockHolder helper takes on its command line, which are also the pieces of
// test names. Every access other than RW maps to "r".
std::string AccessArg(AccessMode access) { return access == RW ? "rw" : "r"; }
std::string ShareArg(ShareMode share) { return share == ShRW ? "rw" : share == ShR ? "r" : "x"; }

// Each parameter pairs a table row with a flag saying whether the first open lives in another
// process.
class FileShareTest : public ::testing::TestWithParam<std::tuple<ShareCase, bool>> {
 protected:
  TempDir FDir;
  std::string FPath = FDir.File("shared.bin");
};

TEST_P(FileShareTest, SecondOpenFollowsBothShareModes) {
  const auto& [c, firstInOtherProcess] = GetParam();
  MakeFile(FPath);

  File first;
  std::optional<ChildProcess> child;
  if (firstInOtherProcess) {
    // The helper opens the file with the first open's modes and prints "opened". Waiting for that
    // line ensures its open is in place before the second one is tried.
    child.emplace(HelperPath("LockHolder"), std::vector<std::string>{FPath, AccessArg(c.FirstAccess), ShareArg(c.FirstShare)});
    std::string line;
    ASSERT_TRUE(child->ReadLine(line));
    ASSERT_EQ(line, "opened");
  } else {
    ASSERT_TRUE(first.Open(FPath, c.FirstAccess, c.FirstShare));
  }

  File second;
  EXPECT_EQ(second.Open(FPath, c.SecondAccess, c.SecondShare), c.Allowed);
  if (!c.Allowed) {
    // A share refusal is EBUSY, and it must not be classed as unsupported locking, or callers
    // would treat a share conflict as a medium without locks.
    EXPECT_EQ(second.Error(), EBUSY);
    EXPECT_FALSE(platform::IsLockUnsupportedError(second.Error()));
  }
  // Close runs even when the second open failed, since closing an unopened handle succeeds.
  ASSERT_TRUE(second.Close());

  // Once the first open is gone, nothing stands in the way.
  if (child) {
    // "exit" makes the helper close its file and end, and Wait must report exit status 0.
    ASSERT_TRUE(child->WriteLine("exit"));
    EXPECT_EQ(child->Wait(), 0);
  } else {
    ASSERT_TRUE(first.Close());
  }
  EXPECT_TRUE(second.Open(FPath, c.SecondAccess, c.SecondShare)) << platform::ErrorMessage(second.Error());
}

// Builds a name such as "rw_r_then_r_rw_OtherProcess". The 36 rows differ in their four modes, so
// each name is unique.
std::string ShareCaseName(const ::testing::TestParamInfo<FileShareTest::ParamType>& info) {
  const auto& [c, other] = info.param;
  return AccessArg(c.FirstAccess) + "_" + ShareArg(c.FirstShare) + "_then_" + AccessArg(c.SecondAccess) + "_" +
         ShareArg(c.SecondShare) + (other ? "_OtherProcess" : "_SameProcess");
}

// Combine crosses the 36 rows with both process flags, which gives 72 cases.
INSTANTIATE_TEST_SUITE_P(WindowsTable, FileShareTest,
                         ::testing::Combine(::testing::ValuesIn(kShareCases), ::testing::Bool()), ShareCaseName);

TEST(FileShareModes, CreateLeavesAFileInUseUntouched) {
  TempDir dir;
  const std::string path = dir.File("busy.bin");
  MakeFile(path, "precious");
  File user;
  ASSERT_TRUE(user.Open(path, AccessMode::Read, ShareMode::ReadWrite));
  File creator;
  // The exclusive Create is refused with EBUSY while another handle is open, and it does not
  // truncate the file first: the reader still sees "precious".
  EXPECT_FALSE(creator.Create(path, AccessMode::ReadWrite, ShareMode::Exclusive));
  EXPECT_EQ(creator.Error(), EBUSY);
  EXPECT_EQ(Bytes(user, 0, 100), "precious");
}

// Racing exclusive opens: at no moment may two of them be open together.
TEST(FileShareModes, RacingExclusiveOpensNeverOverlap) {
  TempDir dir;
  const std::string path = dir.File("race.bin");
  MakeFile(path);
  // holders counts threads that currently hold the exclusive open. A fetch_add that sees a
  // non-zero value means two opens overlapped.
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> successes{0};
  auto worker = [&] {
    for (int i = 0; i < 200; ++i) {
      File file;
      // A refused open just moves on to the next try. holders falls back before file is destroyed
      // at the end of the iteration, so the counted window lies inside the open.
      if (!file.Open(path, AccessMode::ReadWrite, ShareMode::Exclusive)) continue;
      if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
      successes.fetch_add(1);
      holders.fetch_sub(1);
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  // At least one success proves the test did not pass only because every open failed.
  EXPECT_GT(successes.load(), 0);
}

// ---------------------------------------------------------------- byte locks

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFile(FPath);
    // Both handles read, write and share read-write, so they coexist and any conflict in these
    // tests comes from byte locks alone.
    ASSERT_TRUE(FFirst.Open(FPath, AccessMode::ReadWrite, ShareMode::ReadWrite));
    ASSERT_TRUE(FSecond.Open(FPath, AccessMode::ReadWrite, ShareMode::ReadWrite));
  }

  // A helper process with the file open for reading and writing, optionally locking
  // [pos, pos + count) at once; returns its answer to that lock ("" when none was asked).
  std::string StartHolder(ChildProcess& child, std::vector<std::string> lockArgs = {}) {
    // The helper opens with rw/rw so it coexists with the fixture's handles. lockArgs add a
    // position and an optional count.
    std::vector<std::string> args{FPath, "rw", "rw"};
    args.insert(args.end(), lockArgs.begin(), lockArgs.end());
    child.Start(HelperPath("LockHolder"), args);
    std::string line;
    EXPECT_TRUE(child.ReadLine(line));
    EXPECT_EQ(line, "opened");
    // With no lock asked, the helper prints only "opened", and reading a second line would wait
    // forever.
    if (lockArgs.empty()) return "";
    EXPECT_TRUE(child.ReadLine(line));
    return line;
  }

  // The helper answers each command with exactly one line, so one write followed by one read keeps
  // the two sides in step.
  static std::string Ask(ChildProcess& child, const std::string& command) {
    std::string line;
    EXPECT_TRUE(child.WriteLine(command));
    EXPECT_TRUE(child.ReadLine(line));
    return line;
  }

  // The refusal must be a conflict error, and it must not be mistaken for a medium without lock
  // support.
  void ExpectConflict(File& file, int64_t pos, int64_t count) {
    EXPECT_FALSE(file.Lock(pos, count)) << "byte " << pos << " was free";
    EXPECT_TRUE(IsLockConflict(file.Error())) << platform::ErrorMessage(file.Error());
    EXPECT_FALSE(platform::IsLockUnsupportedError(file.Error()));
  }

  TempDir FDir;
  std::string FPath = FDir.File("locks.bin");
  File FFirst;
  File FSecond;
};

TEST_F(FileLockTest, SameHandleCannotLockAHeldByteAgain) {
  ASSERT_TRUE(FFirst.Lock(5, 1));
  ExpectConflict(FFirst, 5, 1);
  // The range 3 to 6 includes the held byte 5, so the whole request is refused.
  ExpectConflict(FFirst, 3, 4);  // overlaps the held byte
  // Bytes next to a held one are free, even for the same handle.
  EXPECT_TRUE(FFirst.Lock(6, 1));
  EXPECT_TRUE(FFirst.Lock(4, 1));
  ASSERT_TRUE(FFirst.Unlock(5, 1));
  EXPECT_TRUE(FFirst.Lock(5, 1));
  // Its neighbours stayed locked through the unlock of byte 5 in between.
  ExpectConflict(FSecond, 4, 1);
  ExpectConflict(FSecond, 6, 1);
}

// Locks conflict between two handles of one process, which POSIX record locks, owned per process,
// would not do by themselves.
TEST_F(FileLockTest, TwoHandlesOfOneProcessConflict) {
  ASSERT_TRUE(FFirst.Lock(5, 1));
  ExpectConflict(FSecond, 5, 1);
  EXPECT_TRUE(FSecond.Lock(6, 1));
  ExpectConflict(FFirst, 6, 1);
  ASSERT_TRUE(FFirst.Unlock(5, 1));
  EXPECT_TRUE(FSecond.Lock(5, 1));
}

// The held range is [100, 110). Byte 109, [95, 101) and [90, 130) all reach into it. Byte 110 and
// [90, 100) only touch its edges, so they are free.
TEST_F(FileLockTest, RangesConflictWhereverTheyOverlap) {
  ASSERT_TRUE(FFirst.Lock(100, 10));
  ExpectConflict(FSecond, 109, 1);
  ExpectConflict(FSecond, 95, 6);
  ExpectConflict(FSecond, 90, 40);
  EXPECT_TRUE(FSecond.Lock(110, 1));
  EXPECT_TRUE(FSecond.Lock(90, 10));
  // Far past the end of the file, as Windows allows.
  EXPECT_TRUE(FFirst.Lock(int64_t{1} << 40, 1));
  // 1 << 40 is 1099511627776.
  ExpectConflict(FSecond, int64_t{1} << 40, 1);
}

TEST_F(FileLockTest, UnlockNeedsExactlyAHeldRange) {
  ASSERT_TRUE(FFirst.Lock(10, 4));
  // The four unlocks are refused: [10, 12) and [11, 14) are parts of the held range, [10, 15) is
  // larger than it, and [20, 21) was never locked.
  for (auto [pos, count] : {std::pair<int64_t, int64_t>{10, 2}, {11, 3}, {10, 5}, {20, 1}}) {
    EXPECT_FALSE(FFirst.Unlock(pos, count)) << pos << "+" << count;
    EXPECT_FALSE(platform::IsLockUnsupportedError(FFirst.Error()));
  }
  ExpectConflict(FSecond, 12, 1);  // still held after the refused unlocks
  // A handle cannot unlock a range that another handle holds.
  EXPECT_FALSE(FSecond.Unlock(10, 4));  // held, but not by this handle
  EXPECT_TRUE(FFirst.Unlock(10, 4));
  // Once released, the same range cannot be unlocked a second time.
  EXPECT_FALSE(FFirst.Unlock(10, 4));
  EXPECT_TRUE(FSecond.Lock(10, 4));
}

TEST_F(FileLockTest, TestLockIsReleasedAtOnce) {
  // The engine asks "is this byte locked?" by locking and unlocking at once.
  ASSERT_TRUE(FFirst.Lock(7, 1));
  ASSERT_TRUE(FFirst.Unlock(7, 1));
  // After the immediate unlock, another handle can take the byte, and the first handle now
  // conflicts with it.
  EXPECT_TRUE(FSecond.Lock(7, 1));
  ExpectConflict(FFirst, 7, 1);
}

TEST_F(FileLockTest, ClosingAHandleReleasesItsLocks) {
  ASSERT_TRUE(FFirst.Lock(1, 1));
  ASSERT_TRUE(FFirst.Lock(3, 2));
  // Closing gives up every range the handle held, not just the last one.
  ASSERT_TRUE(FFirst.Close());
  EXPECT_TRUE(FSecond.Lock(1, 1));
  EXPECT_TRUE(FSecond.Lock(3, 2));
  // Reopened, the handle starts with no locks of its own.
  ASSERT_TRUE(FFirst.Open(FPath, AccessMode::ReadWrite, ShareMode::ReadWrite));
  ExpectConflict(FFirst, 1, 1);
  {
    // scoped is destroyed at the closing brace, and that releases byte 50 as a Close would.
    File scoped;
    ASSERT_TRUE(scoped.Open(FPath, AccessMode::ReadWrite, ShareMode::ReadWrite));
    ASSERT_TRUE(scoped.Lock(50, 1));
  }
  EXPECT_TRUE(FFirst.Lock(50, 1));
}

// A lock taken through a read-only handle still shuts out every other handle, writable or
// read-only, and a lock held by another handle likewise shuts out the reader.
TEST_F(FileLockTest, ReadOnlyHandlesLockExclusively) {
  File reader;
  File otherReader;
  ASSERT_TRUE(reader.Open(FPath, AccessMode::Read, ShareMode::ReadWrite));
  ASSERT_TRUE(otherReader.Open(FPath, AccessMode::Read, ShareMode::ReadWrite));
  ASSERT_TRUE(reader.Lock(4, 1));
  ExpectConflict(FFirst, 4, 1);
  ExpectConflict(otherReader, 4, 1);
  ExpectConflict(reader, 4, 1);
  ASSERT_TRUE(FFirst.Lock(8, 1));
  ExpectConflict(reader, 8, 1);
  ASSERT_TRUE(reader.Unlock(4, 1));
  EXPECT_TRUE(otherReader.Lock(4, 1));
  // The writable description the reader locks through claims no write access: an open
  // that refuses writers still gets in, one that refuses readers does not.
  ASSERT_TRUE(FFirst.Close());
  ASSERT_TRUE(FSecond.Close());
  ASSERT_TRUE(otherReader.Close());
  File refusesWriters;
  EXPECT_TRUE(refusesWriters.Open(FPath, AccessMode::Read, ShareMode::Read));
  ASSERT_TRUE(refusesWriters.Close());
  File exclusiveReader;
  // While reader stays open, an exclusive open is refused.
  EXPECT_FALSE(exclusiveReader.Open(FPath, AccessMode::Read, ShareMode::Exclusive));
  ASSERT_TRUE(reader.Close());
  EXPECT_TRUE(exclusiveReader.Open(FPath, AccessMode::Read, ShareMode::Exclusive));
}

TEST_F(FileLockTest, InvalidRangesAreNotMistakenForMissingLockSupport) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  // Each range is refused with ERANGE: a negative position, a zero count, a negative count, and
  // cases such as 1 + max, whose end would overflow int64.
  for (auto [pos, count] : {std::pair<int64_t, int64_t>{-1, 1}, {0, 0}, {0, -1}, {max - 2, 1}, {1, max}}) {
    EXPECT_FALSE(FFirst.Lock(pos, count)) << pos << "+" << count;
    EXPECT_EQ(FFirst.Error(), ERANGE);
    EXPECT_FALSE(platform::IsLockUnsupportedError(FFirst.Error()));
  }
}

TEST_F(FileLockTest, AnotherProcessHoldsAByte) {
  ChildProcess child;
  // The helper locks byte 7 as it starts. It answers "locked", or "busy " followed by an error
  // number.
  ASSERT_EQ(StartHolder(child, {"7"}), "locked");
  ExpectConflict(FFirst, 7, 1);
  EXPECT_TRUE(FFirst.Lock(8, 1));
  // rfind with start 0 tests only whether the answer begins with "busy ".
  EXPECT_EQ(Ask(child, "lock 8 1").rfind("busy ", 0), 0u);
  EXPECT_EQ(Ask(child, "unlock 7 1"), "unlocked");
  EXPECT_TRUE(FFirst.Lock(7, 1));
  EXPECT_EQ(Ask(child, "lock 7 1").rfind("busy ", 0), 0u);
  ASSERT_TRUE(FFirst.Unlock(7, 1));
  EXPECT_EQ(Ask(child, "lock 7 1"), "locked");
  ASSERT_TRUE(child.WriteLine("exit"));
  EXPECT_EQ(child.Wait(), 0);
  // The helper's exit released its lock, so another handle can take byte 7.
  EXPECT_TRUE(FSecond.Lock(7, 1));
}

TEST_F(FileLockTest, AnotherProcessCannotTakeWhatWeHold) {
  ASSERT_TRUE(FFirst.Lock(100, 10));
  ChildProcess child;
  const std::string answer = StartHolder(child, {"105", "1"});
  ASSERT_EQ(answer.rfind("busy ", 0), 0u) << answer;
  // The error number follows the five characters of "busy ".
  EXPECT_TRUE(IsLockConflict(std::atoi(answer.c_str() + 5)));
  EXPECT_EQ(Ask(child, "lock 110 1"), "locked");
  ASSERT_TRUE(FFirst.Unlock(100, 10));
  EXPECT_EQ(Ask(child, "lock 100 10"), "locked");
  ExpectConflict(FFirst, 109, 1);
  child.CloseInput();  // end of input ends the helper, and with it its locks
  EXPECT_EQ(child.Wait(), 0);
  // With the helper gone, all of [100, 111) is free.
  EXPECT_TRUE(FFirst.Lock(100, 11));
}

TEST_F(FileLockTest, AKilledProcessLeavesNoLocks) {
  ChildProcess child;
  // The helper holds bytes 9 to 11, so byte 10 conflicts.
  ASSERT_EQ(StartHolder(child, {"9", "3"}), "locked");
  ExpectConflict(FFirst, 10, 1);
  child.Kill(SIGKILL);
  // Wait reports a death by signal as the negated signal number.
  EXPECT_EQ(child.Wait(), -SIGKILL);
  EXPECT_TRUE(FFirst.Lock(9, 3));
}

TEST(FileLockErrors, OnlyRefusalsOfTheMediumCountAsUnsupported) {
  // Only these errors mean the medium refuses locks. Conflicts, busy files, bad handles, bad
  // ranges, I/O errors and interruptions all stay ordinary failures.
  for (int error : {ENOLCK, EOPNOTSUPP, ENOTSUP, ENOSYS, EINVAL}) {
    EXPECT_TRUE(platform::IsLockUnsupportedError(error)) << error;
  }
  for (int error : {0, EAGAIN, EACCES, EBUSY, EBADF, EPERM, ERANGE, EIO, EINTR, EDEADLK}) {
    EXPECT_FALSE(platform::IsLockUnsupportedError(error)) << error;
  }
}

// ---------------------------------------------------------------- temporary files

class FileTemporaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old TMPDIR is saved so TearDown can put it back. It is then replaced by the test folder
    // with a trailing slash, so the trimming that TemporaryFolder does is exercised.
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) FOldTmpDir = old;
    ::setenv("TMPDIR", (FDir.Path() + "/").c_str(), 1);
  }
  void TearDown() override {
    // An empty FOldTmpDir means TMPDIR was unset before the test, so it is unset again.
    if (FOldTmpDir) ::setenv("TMPDIR", FOldTmpDir->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  bool FolderIsEmpty() const { return std::filesystem::is_empty(FDir.Path()); }

  TempDir FDir;
  std::optional<std::string> FOldTmpDir;
};

TEST_F(FileTemporaryTest, FolderComesFromTheEnvironment) {
  EXPECT_EQ(platform::TemporaryFolder(), FDir.Path());  // without the trailing slash
  ::unsetenv("TMPDIR");
  // When TMPDIR is unset, the folder falls back to /tmp.
  EXPECT_EQ(platform::TemporaryFolder(), "/tmp");
}

TEST_F(FileTemporaryTest, TemporaryFileIsNeverVisibleInTheFolder) {
  File temp;
  File other;
  ASSERT_TRUE(temp.CreateTemporary());
  ASSERT_TRUE(other.CreateTemporary("SORT"));
  // Without an argument the name starts with "ABS". With one, it starts with the given prefix.
  EXPECT_EQ(temp.Path().rfind(FDir.Path() + "/ABS", 0), 0u) << temp.Path();
  EXPECT_EQ(other.Path().rfind(FDir.Path() + "/SORT", 0), 0u) << other.Path();
  EXPECT_NE(temp.Path(), other.Path());
  // Both files are open, yet the folder lists no entry for either.
  EXPECT_TRUE(FolderIsEmpty());

  Put(temp, 0, "spill");
  Put(other, 3, "x");
  EXPECT_EQ(Bytes(temp, 0, 10), "spill");
  EXPECT_EQ(SizeOf(other), 4);
  ASSERT_TRUE(temp.SetSize(2));
  EXPECT_EQ(Bytes(temp, 0, 10), "sp");
  // Locks work on temporary files too.
  EXPECT_TRUE(temp.Lock(0, 1));

  ASSERT_TRUE(temp.Close());
  ASSERT_TRUE(other.Close());
  // Closing leaves nothing behind in the folder.
  EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(FileTemporaryTest, MissingFolderFails) {
  ::setenv("TMPDIR", FDir.File("gone").c_str(), 1);
  File temp;
  // TMPDIR names a folder that does not exist, so creation fails with ENOENT.
  EXPECT_FALSE(temp.CreateTemporary());
  EXPECT_EQ(temp.Error(), ENOENT);
}

}  // namespace
