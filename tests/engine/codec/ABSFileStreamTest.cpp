// File streams: create-or-replace with mode 0xFFFF, reopening with the engine's mode
// words (access and sharing), the create and open errors, and anonymous temporary files
// that leave nothing in the temporary folder.
#include "engine/codec/ABSFileStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "engine/types/ABSExcept.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;
using codec_test::CodeOf;
using codec_test::ScopedTmpDir;

TEST(ABSFileStream, CreateReplacesAndReopenReadsBack) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  {
    TABSFileStream s(path, kABSFileCreate);
    std::vector<uint8_t> junk(5000, 0xEE);
    // The last argument is the error code that this checked write reports if it fails. The memory
    // stream test shows ReadBuffer reporting its caller's code in the same way.
    s.WriteBuffer(junk.data(), int64_t(junk.size()), 10097);
  }
  {
    // Creating again replaces the old content.
    TABSFileStream s(path, kABSFileCreate);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.BlockSize(), 102400);
    const char text[] = "hello";
    EXPECT_EQ(s.Seek(10, TABSSeekOrigin::Beginning), 10);
    EXPECT_EQ(s.Write(text, 5), 5);  // a write past the end extends the file
    EXPECT_EQ(s.GetSize(), 15);
    EXPECT_EQ(s.Position(), 15);
    // A negative absolute offset is refused: Seek returns -1 and the position stays at 15.
    EXPECT_EQ(s.Seek(-1, TABSSeekOrigin::Beginning), -1);
    EXPECT_EQ(s.Position(), 15);
  }
  TABSFileStream s(path, kABSFileOpenRead | kABSFileShareDenyNone);
  EXPECT_EQ(s.Mode(), kABSFileOpenRead | kABSFileShareDenyNone);
  EXPECT_EQ(s.FileName(), path);
  std::string back(20, '?');
  // Only 15 bytes exist, so Read returns 15 and not an error; the last five bytes of back keep
  // '?'.
  EXPECT_EQ(s.Read(back.data(), 20), 15);
  EXPECT_EQ(back.substr(0, 15), std::string(10, '\0') + "hello");
  // Seeking -5 from End on a 15-byte file lands at 10.
  EXPECT_EQ(s.Seek(-5, TABSSeekOrigin::End), 10);
  // On a stream opened for reading only, Write reports 0 bytes written instead of throwing.
  EXPECT_EQ(s.Write("x", 1), 0);  // opened for reading only

  TABSFileStream rw(path, kABSFileOpenReadWrite | kABSFileShareDenyNone);
  rw.SetSize(3);
  EXPECT_EQ(rw.GetSize(), 3);
  EXPECT_EQ(rw.Seek(0, TABSSeekOrigin::End), 3);
}

// The open error message names the file and prints the mode word as a number (2 for
// kABSFileOpenReadWrite, as expected); the create error message has no mode.
TEST(ABSFileStream, CreateAndOpenFailuresNameTheFile) {
  TempDir dir;
  const std::string missing = dir.File("missing.bin");
  try {
    TABSFileStream s(missing, kABSFileOpenReadWrite);
    FAIL() << "opened a missing file";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10105);
    EXPECT_EQ(std::string(e.what()), "Cannot open file. FileName = " + missing + ", Mode = 2 - Native error: 10105");
  }
  const std::string inMissingFolder = dir.File("no/such/folder.bin");
  try {
    TABSFileStream s(inMissingFolder, kABSFileCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10104);
    EXPECT_EQ(std::string(e.what()), "Cannot create file. FileName = " + inMissingFolder + " - Native error: 10104");
  }
}

TEST(ABSFileStream, SharingFollowsTheModeWord) {
  TempDir dir;
  const std::string path = dir.File("shared.bin");
  {
    // Created files are not shared while open.
    TABSFileStream created(path, kABSFileCreate);
    // Even a request that denies nothing fails with 10105 while the created stream is open.
    EXPECT_EQ(CodeOf([&] { TABSFileStream other(path, kABSFileOpenRead | kABSFileShareDenyNone); }), 10105);
  }
  // Against this deny-write reader, a second reader is accepted (code 0). A read-write open and an
  // exclusive request are both refused with 10105.
  TABSFileStream reader(path, kABSFileOpenRead | kABSFileShareDenyWrite);
  EXPECT_EQ(CodeOf([&] { TABSFileStream other(path, kABSFileOpenRead | kABSFileShareDenyNone); }), 0);
  EXPECT_EQ(CodeOf([&] { TABSFileStream other(path, kABSFileOpenReadWrite | kABSFileShareDenyNone); }), 10105);
  EXPECT_EQ(CodeOf([&] { TABSFileStream other(path, kABSFileOpenRead | kABSFileShareExclusive); }), 10105);
}

TEST(ABSFileStream, TemporaryFileLeavesNothingBehind) {
  TempDir dir;
  ScopedTmpDir tmp(dir.Path());
  {
    TABSFileStream s("ignored-name", kABSFileCreate, true);
    EXPECT_TRUE(s.IsTemporary());
    EXPECT_EQ(s.FileName().rfind(dir.Path() + "/ABS", 0), 0u) << s.FileName();
    std::vector<uint8_t> data(300000, 0x5A);
    s.WriteBuffer(data.data(), int64_t(data.size()), 10097);
    s.SetPosition(0);
    std::vector<uint8_t> back(data.size());
    s.ReadBuffer(back.data(), int64_t(back.size()), 10086);
    EXPECT_TRUE(back == data);
    EXPECT_FALSE(std::filesystem::exists("ignored-name"));
  }
  // Once the stream is destroyed the folder is empty, so no named file remains.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
