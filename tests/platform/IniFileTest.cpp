// INI files: the reading rules (spacing, case, repeats, comments, broken headers, line
// ends), writes that change only their own lines, names a file cannot hold, loading of
// missing, unreadable and oversized files, saving by replacement, and the user's
// configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/IniFile.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace {

using platform::IniFile;
using testing_support::TempDir;
using testing_support::WriteText;
using testing_support::ReadText;

// Builds an IniFile from text in memory, with no file on disk.
IniFile Parsed(const std::string& text) {
  IniFile file;
  file.SetText(text);
  return file;
}

// Sets or removes an environment variable for one test and puts the old state back.
class ScopedEnvironment {
 public:
  // A null value unsets the variable, and the previous value, if any, is kept for the destructor.
  ScopedEnvironment(const char* name, const char* value) : FName(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) FOld = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the value saved by the constructor, or unsets the variable if it had none.
  ~ScopedEnvironment() {
    if (FOld) {
      ::setenv(FName, FOld->c_str(), 1);
    } else {
      ::unsetenv(FName);
    }
  }
  // A copy would restore the variable twice, so copying is not allowed.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object. String literals do.
  const char* FName;
  std::optional<std::string> FOld;
};

struct ReadCase {
  const char* Name;
  const char* Text;
  const char* Section;
  const char* Key;
  // std::nullopt means Read must report no value at all, which is different from an empty value.
  std::optional<std::string> Expected;
};

// In KeyUnderBrokenHeaderIsNotThePrevious, "[Files" has no ']' and so is not a header, yet it
// still ends View: the key below it belongs to no section. In KeyInRepeatedSection, a second
// [View] adds to the first.
const ReadCase kReadCases[] = {
    {"PlainKey", "[View]\nMaxItems=20\n", "View", "MaxItems", "20"},
    {"BlanksAroundEverything", "  [  View  ]  \n\t MaxItems \t=\t 20  \n", "View", "MaxItems", "20"},
    {"NamesIgnoreCase", "[VIEW]\nmaxitems=20\n", "view", "MAXITEMS", "20"},
    {"ValueKeepsItsCase", "[View]\nName=MiXed\n", "View", "Name", "MiXed"},
    {"MissingKey", "[View]\nOther=1\n", "View", "MaxItems", std::nullopt},
    {"MissingSection", "[Files]\nMaxItems=1\n", "View", "MaxItems", std::nullopt},
    {"KeyOfAnotherSection", "[Files]\nMaxItems=1\n[View]\n", "View", "MaxItems", std::nullopt},
    {"EmptyValue", "[View]\nMaxItems=\n", "View", "MaxItems", ""},
    {"ValueWithEqualsAndSemicolon", "[F]\nExpression=a=b;c\n", "F", "Expression", "a=b;c"},
    {"FirstOfRepeatedKeys", "[View]\nMaxItems=1\nMaxItems=2\n", "View", "MaxItems", "1"},
    {"KeyInRepeatedSection", "[View]\nA=1\n[Files]\n[View]\nMaxItems=2\n", "View", "MaxItems", "2"},
    {"CommentIsNoKey", "[View]\n;MaxItems=1\n#MaxItems=2\n", "View", "MaxItems", std::nullopt},
    {"KeyBeforeAnySection", "MaxItems=1\n[View]\n", "View", "MaxItems", std::nullopt},
    {"KeyUnderBrokenHeaderIsNotThePrevious", "[View]\n[Files\nMaxItems=1\n", "View", "MaxItems", std::nullopt},
    {"TextAfterHeader", "[View] ; the view\nMaxItems=3\n", "View", "MaxItems", "3"},
    {"JunkLinesIgnored", "garbage\n[View]\n\x01\x02\xff\nno equals here\n=novalue\nMaxItems=4\n", "View", "MaxItems",
     "4"},
    {"CarriageReturnLineEnds", "[View]\r\nMaxItems=5\r\n", "View", "MaxItems", "5"},
    {"NoFinalLineEnd", "[View]\nMaxItems=6", "View", "MaxItems", "6"},
    {"ByteOrderMark", "\xEF\xBB\xBF[View]\nMaxItems=7\n", "View", "MaxItems", "7"},
    {"BackslashesInNames", "[System\\Key]\nValue=x\n", "system\\key", "value", "x"},
};

class IniFileReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniFileReading, FindsTheValueByTheRules) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(Parsed(c.Text).Read(c.Section, c.Key), c.Expected);
}

// The test name comes from the row's Name field.
INSTANTIATE_TEST_SUITE_P(Cases, IniFileReading, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

TEST(IniFileReading, DefaultsAndSections) {
  // "[Broken" has no closing bracket, so SectionExists does not find a Broken section.
  const IniFile file = Parsed("[View]\nMaxItems=1\n[Broken\n");
  EXPECT_EQ(file.ReadString("View", "MaxItems", "9"), "1");
  EXPECT_EQ(file.ReadString("View", "Missing", "9"), "9");
  EXPECT_TRUE(file.SectionExists("view"));
  EXPECT_FALSE(file.SectionExists("Broken"));
  EXPECT_FALSE(file.SectionExists("Files"));
}

TEST(IniFileWriting, ChangesOnlyItsOwnLines) {
  IniFile file = Parsed(
      "; written by hand\n"
      "Stray=before any section\n"
      "\n"
      "[View]\n"
      "  maxitems =  20   \n"
      "Colour=blue\n"
      "; end of view\n"
      "\n"
      "[Unknown]\n"
      "Keep=me\n"
      "junk line\n");
  // The existing line keeps its key spelling and the spaces before the value. Only the value
  // changes, and the trailing blanks go with the old value.
  file.WriteString("View", "MaxItems", "500");
  // A new key in an existing section goes after that section's last key line, above the trailing
  // comment and blank line.
  file.WriteString("View", "Sort", "Recipient");
  // A missing section is added at the end, after a blank line.
  file.WriteString("Filter", "Scope", "Sender,Recipient");
  file.WriteString("Filter", "Expression", "");
  EXPECT_EQ(file.Text(),
            "; written by hand\n"
            "Stray=before any section\n"
            "\n"
            "[View]\n"
            "  maxitems =  500\n"
            "Colour=blue\n"
            "Sort=Recipient\n"
            "; end of view\n"
            "\n"
            "[Unknown]\n"
            "Keep=me\n"
            "junk line\n"
            "\n"
            "[Filter]\n"
            "Scope=Sender,Recipient\n"
            "Expression=\n");
  EXPECT_EQ(file.Read("View", "MaxItems"), "500");
  EXPECT_EQ(file.Read("Filter", "Expression"), "");
}

TEST(IniFileWriting, KeepsLineEndsAndByteOrderMark) {
  IniFile file = Parsed("\xEF\xBB\xBF[View]\r\nMaxItems=1\r\n");
  // New lines take the file's own CRLF ends, and the byte order mark stays in front.
  file.WriteString("View", "MaxItems", "2");
  file.WriteString("Files", "LastFile", "/a");
  EXPECT_EQ(file.Text(), "\xEF\xBB\xBF[View]\r\nMaxItems=2\r\n\r\n[Files]\r\nLastFile=/a\r\n");
}

TEST(IniFileWriting, KeysUnderABrokenHeaderAreNotOverwritten) {
  IniFile file = Parsed("[View\nMaxItems=1\n");
  // Because the header is broken, a new [View] is appended rather than the orphaned key being
  // rewritten.
  file.WriteString("View", "MaxItems", "2");
  EXPECT_EQ(file.Text(), "[View\nMaxItems=1\n\n[View]\nMaxItems=2\n");
}

TEST(IniFileWriting, AValueCannotBreakIntoOtherLines) {
  IniFile file;
  // Each line-break character becomes a space, so "\n" gives one space and "\r\n" gives two. That
  // yields "/tmp/x [View]  MaxItems=1" and no new section.
  file.WriteString("Files", "LastFile", "/tmp/x\n[View]\r\nMaxItems=1");
  file.WriteString("View", "Other", "1");
  EXPECT_EQ(file.Read("View", "MaxItems"), std::nullopt);
  EXPECT_EQ(file.Read("Files", "LastFile"), "/tmp/x [View]  MaxItems=1");
  EXPECT_EQ(Parsed(file.Text()).Read("Files", "LastFile"), "/tmp/x [View]  MaxItems=1");
}

TEST(IniFileWriting, RefusesNamesAFileCannotHold) {
  const struct {
    const char* Section;
    const char* Key;
  } cases[] = {{"", "Key"},  {"A]B", "Key"}, {"A\nB", "Key"}, {" A", "Key"}, {"A", ""},  {"A", "K=V"},
               {"A", "[K]"}, {"A", ";K"},    {"A", "#K"},     {"A", "K\nL"}, {"A", " K"}};
  // Rejected names include empty ones, names with ']', '=' or line breaks, keys starting with '[',
  // ';' or '#', and names with leading blanks. A refused write leaves the text empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Section) + " / " + c.Key);
    IniFile file;
    EXPECT_THROW(file.WriteString(c.Section, c.Key, "v"), std::invalid_argument);
    EXPECT_EQ(file.Text(), "");
  }
}

TEST(IniFileLoading, MissingFileReadsAsEmpty) {
  TempDir dir;
  IniFile file = Parsed("[Old]\nA=1\n");
  // A missing file loads as success. The earlier text is replaced by an empty one, and Error is 0.
  ASSERT_TRUE(file.Load(dir.File("none.ini")));
  EXPECT_EQ(file.Text(), "");
  EXPECT_EQ(file.Error(), 0);
}

TEST(IniFileLoading, RoundTripsTheFileByteForByte) {
  TempDir dir;
  // CRLF ends, the spaces around the key and value, and the junk line must all come back unchanged
  // after a load and save.
  const std::string text = "; c\r\n[A]\r\n k = v \r\njunk\r\n";
  WriteText(dir.File("a.ini"), text);
  IniFile file;
  ASSERT_TRUE(file.Load(dir.File("a.ini")));
  EXPECT_EQ(file.Read("A", "K"), "v");
  ASSERT_TRUE(file.Save(dir.File("b.ini")));
  EXPECT_EQ(ReadText(dir.File("b.ini")), text);
}

TEST(IniFileLoading, UnreadableFilesFailWithTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.ini"));
  ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
  WriteText(dir.File("huge.ini"), "[A]\n");
  // One byte over kMaxFileSize is enough to be refused.
  std::filesystem::resize_file(dir.File("huge.ini"), IniFile::kMaxFileSize + 1);
  const struct {
    const char* Name;
    int Error;
  } cases[] = {{"folder.ini", EISDIR}, {"fifo.ini", EINVAL}, {"huge.ini", EFBIG}, {"file.ini/below", ENOTDIR}};
  // file.ini must exist as a regular file for "file.ini/below" to give ENOTDIR.
  WriteText(dir.File("file.ini"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    IniFile file = Parsed("[Old]\nA=1\n");
    EXPECT_FALSE(file.Load(dir.File(c.Name)));
    EXPECT_EQ(file.Error(), c.Error);
    // A failed load also clears the earlier text.
    EXPECT_EQ(file.Text(), "");
  }
}

TEST(IniFileSaving, ReplacesTheOldFileInsteadOfRewritingIt) {
  TempDir dir;
  const std::string path = dir.File("s.ini");
  WriteText(path, "[A]\nK=old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // A reader that has the old file open keeps reading it whole: the new text went to
  // another file, so at no moment did the name lead to a half-written one.
  std::ifstream reader(path, std::ios::binary);
  IniFile file;
  ASSERT_TRUE(file.Load(path));
  file.WriteString("A", "K", "new");
  ASSERT_TRUE(file.Save(path));
  std::ostringstream seen;
  seen << reader.rdbuf();
  EXPECT_EQ(seen.str(), "[A]\nK=old\n");
  EXPECT_EQ(ReadText(path), "[A]\nK=new\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The replacement keeps the old file's permission bits, 0640 here.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(IniFileSaving, NewFileIsTheOwnersOnly) {
  TempDir dir;
  IniFile file;
  file.WriteString("A", "K", "v");
  ASSERT_TRUE(file.Save(dir.File("new.ini")));
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("new.ini").c_str(), &info), 0);
  // A newly created file gets mode 0600, readable and writable only by its owner.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadText(dir.File("new.ini")), "[A]\nK=v\n");
}

TEST(IniFileSaving, FollowsLinksToTheRealFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  WriteText(dir.File("real/s.ini"), "[A]\nK=old\n");
  // The link is relative and the dangling one points to a file that does not exist yet. Saving
  // writes through each link to its target and keeps the link itself.
  std::filesystem::create_symlink("real/s.ini", dir.File("link.ini"));
  std::filesystem::create_symlink(dir.File("real/later.ini"), dir.File("dangling.ini"));
  for (const char* name : {"link.ini", "dangling.ini"}) {
    SCOPED_TRACE(name);
    IniFile file;
    ASSERT_TRUE(file.Load(dir.File(name)));
    file.WriteString("A", "K", "new");
    ASSERT_TRUE(file.Save(dir.File(name)));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(name)));
    EXPECT_EQ(ReadText(dir.File(name)), "[A]\nK=new\n");
  }
  EXPECT_EQ(ReadText(dir.File("real/s.ini")), "[A]\nK=new\n");
  EXPECT_EQ(ReadText(dir.File("real/later.ini")), "[A]\nK=new\n");

  // The link points at itself, so the save fails with ELOOP.
  std::filesystem::create_symlink("loop.ini", dir.File("loop.ini"));
  IniFile file;
  EXPECT_FALSE(file.Save(dir.File("loop.ini")));
  EXPECT_EQ(file.Error(), ELOOP);
}

TEST(IniFileSaving, AFailedSaveLeavesEverythingAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.ini"));
  WriteText(dir.File("folder.ini/inside"), "x");
  IniFile file;
  file.WriteString("A", "K", "v");
  // A folder at the target name makes the save fail, and the folder's contents are left as they
  // were.
  EXPECT_FALSE(file.Save(dir.File("folder.ini")));
  EXPECT_NE(file.Error(), 0);
  EXPECT_EQ(ReadText(dir.File("folder.ini/inside")), "x");
  EXPECT_FALSE(file.Save(dir.File("missing/s.ini")));
  EXPECT_EQ(file.Error(), ENOENT);
  // Only the folder that was there before.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// An absolute XDG_CONFIG_HOME wins, and repeated trailing slashes collapse into one. A relative or
// empty XDG_CONFIG_HOME is ignored in favour of HOME/.config.
TEST(UserConfigFolder, FollowsXdgThenHome) {
  const struct {
    const char* Xdg;
    const char* Home;
    const char* Expected;
  } cases[] = {
      {"/xdg/config", "/home/u", "/xdg/config/dozo/"},
      {"/xdg/config//", "/home/u", "/xdg/config/dozo/"},
      {"/", "/home/u", "/dozo/"},
      {"relative/config", "/home/u", "/home/u/.config/dozo/"},
      {"", "/home/u/", "/home/u/.config/dozo/"},
      {nullptr, "/home/u", "/home/u/.config/dozo/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Xdg ? c.Xdg : "(unset)") + " " + c.Home);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.Xdg);
    ScopedEnvironment home("HOME", c.Home);
    EXPECT_EQ(platform::UserConfigFolder("dozo"), c.Expected);
  }
}

TEST(UserConfigFolder, WithoutHomeVariableAsksTheUserDatabase) {
  ScopedEnvironment xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnvironment home("HOME", nullptr);
  // With both variables unset, the folder still starts with '/' and ends in "/.config/dozo/".
  const std::string folder = platform::UserConfigFolder("dozo");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_TRUE(folder.ends_with("/.config/dozo/")) << folder;
}

}  // namespace
