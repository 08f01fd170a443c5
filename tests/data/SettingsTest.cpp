// The settings file: every key's default and reading rule, the written forms and their
// round trip, what a save keeps of a file written by hand or broken, and the failures
// (no file name, a file that cannot be read or written).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/Settings.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteText;
using testing_support::ReadText;

// Fixture for the settings file tests. Each test gets its own TempDir, so files written by one
// test are never seen by another. SettingsReading (194) reuses this fixture, so every parameter
// case also starts with a fresh folder.
class SettingsFile : public ::testing::Test {
 protected:
  // Settings loaded from a file holding text.
  TSettings LoadFrom(const std::string& text) {
    // The file is overwritten before each load, and the load goes into a newly built TSettings.
    // Nothing from an earlier load in the same test can leak into the result.
    WriteText(Path(), text);
    TSettings settings;
    settings.FileName = Path();
    settings.Load();
    return settings;
  }
  // Path always names the same file inside FDir. The tests at 228 and 366 depend on that: they
  // delete the file or put a folder in its place before calling Save or Load.
  std::string Path() const { return FDir.File("rirodavi.ini"); }

  TempDir FDir;
};

// The fields are set to non-default values before Load. The expectations then show that Load,
// finding no file, resets every field to its default rather than keeping what was there. They also
// show that Load does not create the file.
TEST_F(SettingsFile, WithoutAFileEveryDefaultApplies) {
  TSettings settings;
  settings.FileName = FDir.File("none.ini");
  settings.MaxItems = 7;
  settings.LastFile = "stale";
  settings.Filter.MatchOption = kMatchExactly;
  settings.NotSeenDays = 9;
  settings.Load();
  EXPECT_EQ(settings.MainWindow.Left, -1);
  EXPECT_EQ(settings.MainWindow.Top, -1);
  EXPECT_EQ(settings.MainWindow.Width, -1);
  EXPECT_EQ(settings.MainWindow.Height, -1);
  EXPECT_FALSE(settings.MainWindow.Maximized);
  EXPECT_EQ(settings.LastFile, "");
  EXPECT_EQ(settings.MaxItems, 500);
  EXPECT_EQ(settings.NotSeenDays, 30);
  EXPECT_EQ(settings.Filter.Expression, "");
  EXPECT_EQ(settings.Filter.Scope(), kScopeBoth);
  EXPECT_EQ(settings.Filter.MatchOption, kMatchContains);
  EXPECT_FALSE(std::filesystem::exists(settings.FileName));
}

// One row of the key table. Name becomes the test's name (201), Text is the whole file content,
// Field reads the value under test as an int32_t, and Expected is that value after Load.
struct ReadCase {
  const char* Name;
  const char* Text;
  int32_t (*Field)(const TSettings&);
  int32_t Expected;
};

// Each accessor returns its field as int32_t, so a single function-pointer type serves every case.
// Maximized is turned into 1 or 0 for the same reason.
int32_t Left(const TSettings& s) { return s.MainWindow.Left; }
int32_t Top(const TSettings& s) { return s.MainWindow.Top; }
int32_t Width(const TSettings& s) { return s.MainWindow.Width; }
int32_t Height(const TSettings& s) { return s.MainWindow.Height; }
int32_t Maximized(const TSettings& s) { return s.MainWindow.Maximized ? 1 : 0; }
int32_t MaxItems(const TSettings& s) { return s.MaxItems; }
int32_t NotSeenDays(const TSettings& s) { return s.NotSeenDays; }
int32_t Scope(const TSettings& s) { return s.Filter.Scope(); }
int32_t MatchOption(const TSettings& s) { return s.Filter.MatchOption; }

// The rows pin down the reading rules. Section and key names ignore case and surrounding blanks.
// Integers may carry a sign, but hex, trailing text, empty values and values beyond 32 bits fall
// back to the default: -1 for the window, 500 for MaxItems, 30 for NotSeenDays. MaxItems and
// NotSeenDays also refuse zero and negative values. Maximized is true only for "yes" in any case.
// Scope words are case-sensitive and unknown words are dropped; if no known word remains, the
// scope is Both. A missing MatchOption gives Contains, but an empty or unknown one gives
// StartsWith.
const ReadCase kReadCases[] = {
    {"LeftWithOddSpacing", "  [ MainWindow ]\n\t Left  =  12  \n", Left, 12},
    {"TopNegative", "[MainWindow]\nTop=-7\n", Top, -7},
    {"TopZero", "[MainWindow]\nTop=0\n", Top, 0},
    {"WidthNotANumber", "[MainWindow]\nWidth=wide\n", Width, -1},
    {"WidthHex", "[MainWindow]\nWidth=0x10\n", Width, -1},
    {"HeightWithPlus", "[MainWindow]\nHeight=+480\n", Height, 480},
    {"HeightBeyond32Bits", "[MainWindow]\nHeight=99999999999\n", Height, -1},
    {"HeightEmpty", "[MainWindow]\nHeight=\n", Height, -1},
    {"NamesInAnyCase", "[mainwindow]\nLEFT=3\n", Left, 3},
    {"MaximizedYes", "[MainWindow]\nMaximized=Yes\n", Maximized, 1},
    {"MaximizedLowerYes", "[MainWindow]\nMaximized=yes\n", Maximized, 1},
    {"MaximizedUpperYes", "[MainWindow]\nMaximized=YES\n", Maximized, 1},
    {"MaximizedNo", "[MainWindow]\nMaximized=No\n", Maximized, 0},
    {"MaximizedTrue", "[MainWindow]\nMaximized=true\n", Maximized, 0},
    {"MaximizedYesPlease", "[MainWindow]\nMaximized=Yes please\n", Maximized, 0},
    {"MaximizedMissing", "[MainWindow]\nLeft=1\n", Maximized, 0},
    {"MaxItemsPlain", "[View]\nMaxItems=250\n", MaxItems, 250},
    {"MaxItemsOne", "[View]\nMaxItems=1\n", MaxItems, 1},
    {"MaxItemsAbc", "[View]\nMaxItems=abc\n", MaxItems, 500},
    {"MaxItemsMinus5", "[View]\nMaxItems=-5\n", MaxItems, 500},
    {"MaxItemsZero", "[View]\nMaxItems=0\n", MaxItems, 500},
    {"MaxItemsTrailingJunk", "[View]\nMaxItems=12abc\n", MaxItems, 500},
    {"MaxItemsEmpty", "[View]\nMaxItems=\n", MaxItems, 500},
    {"MaxItemsInAnotherSection", "[Other]\nMaxItems=7\n", MaxItems, 500},
    {"NotSeenDaysPlain", "[View]\nNotSeenDays=90\n", NotSeenDays, 90},
    {"NotSeenDaysOne", "[View]\nNotSeenDays=1\n", NotSeenDays, 1},
    {"NotSeenDaysMissing", "[View]\nMaxItems=7\n", NotSeenDays, 30},
    {"NotSeenDaysAbc", "[View]\nNotSeenDays=abc\n", NotSeenDays, 30},
    {"NotSeenDaysZero", "[View]\nNotSeenDays=0\n", NotSeenDays, 30},
    {"NotSeenDaysMinus5", "[View]\nNotSeenDays=-5\n", NotSeenDays, 30},
    {"NotSeenDaysTrailingJunk", "[View]\nNotSeenDays=7d\n", NotSeenDays, 30},
    {"ScopeSender", "[Filter]\nScope=Sender\n", Scope, kScopeSender},
    {"ScopeRecipient", "[Filter]\nScope=Recipient\n", Scope, kScopeRecipient},
    {"ScopeLowerRecipient", "[Filter]\nScope=recipient\n", Scope, kScopeBoth},
    {"ScopeBoth", "[Filter]\nScope=Sender,Recipient\n", Scope, kScopeBoth},
    {"ScopeBothReversed", "[Filter]\nScope=Recipient,Sender\n", Scope, kScopeBoth},
    {"ScopeBlanksAroundWords", "[Filter]\nScope= Recipient , Sender \n", Scope, kScopeBoth},
    {"ScopeUnknownWordIgnored", "[Filter]\nScope=Sender,Cc\n", Scope, kScopeSender},
    {"ScopeOnlyCommas", "[Filter]\nScope=,,\n", Scope, kScopeBoth},
    {"ScopeEmpty", "[Filter]\nScope=\n", Scope, kScopeBoth},
    {"MatchMissing", "[Filter]\nScope=Sender\n", MatchOption, kMatchContains},
    {"MatchContains", "[Filter]\nMatchOption=contains\n", MatchOption, kMatchContains},
    {"MatchExactly", "[Filter]\nMatchOption=EXACTLY\n", MatchOption, kMatchExactly},
    {"MatchStartsWith", "[Filter]\nMatchOption=StartsWith\n", MatchOption, kMatchStartsWith},
    {"MatchLowerEndsWith", "[Filter]\nMatchOption=endswith\n", MatchOption, kMatchEndsWith},
    {"MatchUnknownWord", "[Filter]\nMatchOption=Sometimes\n", MatchOption, kMatchStartsWith},
    {"MatchEmpty", "[Filter]\nMatchOption=\n", MatchOption, kMatchStartsWith},
};

// Combines the file fixture with a ReadCase parameter. Each row of kReadCases therefore runs as
// its own test with its own folder.
class SettingsReading : public SettingsFile, public ::testing::WithParamInterface<ReadCase> {};

// Example: "HeightBeyond32Bits" loads "Height=99999999999". That value does not fit in int32_t, so
// Height keeps its default of -1.
TEST_P(SettingsReading, FollowsTheKeysRule) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(c.Field(LoadFrom(c.Text)), c.Expected);
}

// The case's Name is used as the gtest name. Names must therefore be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, SettingsReading, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// Text values are trimmed only at their ends. Inner blanks in the path and the " ;x" after the
// expression survive, which shows that a ';' inside a value does not start a comment.
TEST_F(SettingsFile, ReadsTextsTrimmed) {
  const TSettings settings = LoadFrom(
      "[Files]\nLastFile =  /srv/mail/my data/dozo.abs  \n"
      "[Filter]\nExpression= example.com ;x \n");
  EXPECT_EQ(settings.LastFile, "/srv/mail/my data/dozo.abs");
  EXPECT_EQ(settings.Filter.Expression, "example.com ;x");
}

// Each case covers one written form of Scope, MatchOption and Maximized. The file is removed
// first, so Save builds it from nothing. That yields the fixed layout: the sections MainWindow,
// Files, View and Filter in that order, separated by blank lines.
TEST_F(SettingsFile, WritesEachValueInItsFormAndReadsItBack) {
  const struct {
    uint8_t Scope;
    const char* ScopeText;
    uint8_t Match;
    const char* MatchText;
    bool Maximized;
    const char* MaximizedText;
  } cases[] = {
      {kScopeSender, "Sender", kMatchContains, "Contains", true, "Yes"},
      {kScopeRecipient, "Recipient", kMatchExactly, "Exactly", false, "No"},
      {kScopeBoth, "Sender,Recipient", kMatchStartsWith, "StartsWith", true, "Yes"},
      {kScopeBoth, "Sender,Recipient", kMatchEndsWith, "EndsWith", false, "No"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MatchText);
    std::filesystem::remove(Path());
    TSettings settings;
    settings.FileName = Path();
    // The expected text (Left=10, Top=-20, Width=800, Height=600) shows that the brace order
    // follows the members: Maximized, Height, Left, Width, Top. Reordering the members would
    // silently change these values.
    settings.MainWindow = {c.Maximized, 600, 10, 800, -20};
    settings.LastFile = "/var/lib/dozo/dozo.abs";
    settings.MaxItems = 1234;
    settings.NotSeenDays = 45;
    settings.Filter.Expression = "@example.com";
    settings.Filter.SetScope(c.Scope);
    settings.Filter.MatchOption = c.Match;
    settings.Save();
    EXPECT_EQ(ReadText(Path()), std::string("[MainWindow]\nLeft=10\nTop=-20\nWidth=800\nHeight=600\nMaximized=") +
                                    c.MaximizedText +
                                    "\n\n[Files]\nLastFile=/var/lib/dozo/dozo.abs\n"
                                    "\n[View]\nMaxItems=1234\nNotSeenDays=45\n"
                                    "\n[Filter]\nExpression=@example.com\nScope=" +
                                    c.ScopeText + "\nMatchOption=" + c.MatchText + "\n");

    // A separate TSettings reads the file back, so the round trip cannot pass on values left over
    // in the object that saved it.
    TSettings loaded;
    loaded.FileName = Path();
    loaded.Load();
    EXPECT_EQ(loaded.MainWindow.Maximized, c.Maximized);
    EXPECT_EQ(loaded.MainWindow.Left, 10);
    EXPECT_EQ(loaded.MainWindow.Top, -20);
    EXPECT_EQ(loaded.MainWindow.Width, 800);
    EXPECT_EQ(loaded.MainWindow.Height, 600);
    EXPECT_EQ(loaded.LastFile, "/var/lib/dozo/dozo.abs");
    EXPECT_EQ(loaded.MaxItems, 1234);
    EXPECT_EQ(loaded.NotSeenDays, 45);
    EXPECT_EQ(loaded.Filter.Expression, "@example.com");
    EXPECT_EQ(loaded.Filter.Scope(), c.Scope);
    EXPECT_EQ(loaded.Filter.MatchOption, c.Match);
  }
}

// Save updates a hand-written file in place. Comments, unknown sections and unknown keys stay in
// their order. A known key keeps its line's spacing and key case ("  maxitems   =   42"), though
// Scope's value is rewritten in its standard form. Missing keys are added after the last key line
// of their section, before any trailing comment. Missing sections are appended at the end.
TEST_F(SettingsFile, SaveKeepsWhatItDoesNotKnow) {
  TSettings settings = LoadFrom(
      "; edited by hand, keep this\n"
      "[Colours]\n"
      "Background = #ffffff\n"
      "\n"
      "[View]\n"
      "  maxitems   =   abc\n"
      "Columns=3\n"
      "; below the view keys\n"
      "\n"
      "[Filter]\n"
      "Scope = Sender , Recipient\n"
      "History=a,b\n");
  // "abc" is not a number, so MaxItems loads as 500. Setting it to 42 afterwards proves the saved
  // line comes from the field and not from the old text.
  EXPECT_EQ(settings.MaxItems, 500);
  settings.MaxItems = 42;
  settings.Save();
  EXPECT_EQ(ReadText(Path()),
            "; edited by hand, keep this\n"
            "[Colours]\n"
            "Background = #ffffff\n"
            "\n"
            "[View]\n"
            "  maxitems   =   42\n"
            "Columns=3\n"
            "NotSeenDays=30\n"
            "; below the view keys\n"
            "\n"
            "[Filter]\n"
            "Scope = Sender,Recipient\n"
            "History=a,b\n"
            "Expression=\n"
            "MatchOption=Contains\n"
            "\n"
            "[MainWindow]\n"
            "Left=-1\nTop=-1\nWidth=-1\nHeight=-1\nMaximized=No\n"
            "\n"
            "[Files]\n"
            "LastFile=\n");
}

// "[MainWindow" has no closing bracket, so it is not a header and Left=5 is not read. The lines
// "MaxItems" (no '=') and "=3" are not key lines either. On Save, all of these lines are kept word
// for word. The View keys go right after the "[View]" header because that section has no valid key
// line, and a real [MainWindow] section is appended.
TEST_F(SettingsFile, BrokenFileIsReadByTheRulesAndKeptOnSave) {
  // The length 12 is given explicitly because the literal begins with a NUL byte. Constructing
  // from a plain C string would stop at that byte.
  const std::string junk("\x00\x01\xff\xfe binary\n", 12);
  TSettings settings = LoadFrom(junk +
                                "[MainWindow\n"
                                "Left=5\n"
                                "[View]\n"
                                "MaxItems\n"
                                "=3\n"
                                "[Filter]\n"
                                "MatchOption=Exactly\n");
  EXPECT_EQ(settings.MainWindow.Left, -1);
  EXPECT_EQ(settings.MaxItems, 500);
  EXPECT_EQ(settings.Filter.MatchOption, kMatchExactly);
  settings.Save();
  EXPECT_EQ(ReadText(Path()), junk +
                                  "[MainWindow\n"
                                  "Left=5\n"
                                  "[View]\n"
                                  "MaxItems=500\n"
                                  "NotSeenDays=30\n"
                                  "MaxItems\n"
                                  "=3\n"
                                  "[Filter]\n"
                                  "MatchOption=Exactly\n"
                                  "Expression=\n"
                                  "Scope=Sender,Recipient\n"
                                  "\n"
                                  "[MainWindow]\n"
                                  "Left=-1\nTop=-1\nWidth=-1\nHeight=-1\nMaximized=No\n"
                                  "\n"
                                  "[Files]\n"
                                  "LastFile=\n");
}

// Each line break in LastFile is written as a space. The value therefore stays on one line and
// cannot start a section or key of its own, which is why MaxItems reads back as 42.
TEST_F(SettingsFile, AFileNameWithLineBreaksCannotRewriteOtherKeys) {
  TSettings settings;
  settings.FileName = Path();
  settings.MaxItems = 42;
  settings.LastFile = "/tmp/evil\n[View]\nMaxItems=1";
  settings.Save();
  TSettings loaded;
  loaded.FileName = Path();
  loaded.Load();
  EXPECT_EQ(loaded.MaxItems, 42);
  EXPECT_EQ(loaded.LastFile, "/tmp/evil [View] MaxItems=1");
}

// Load and Save both refuse an empty FileName with the same message. MaxItems stays 0, which shows
// that Load checks the name before it applies any default.
TEST_F(SettingsFile, MissingFileNameIsRefused) {
  TSettings settings;
  for (const bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "Save" : "Load");
    try {
      saving ? settings.Save() : settings.Load();
      FAIL() << "no exception";
    } catch (const ESettingsException& e) {
      EXPECT_EQ(e.Message(), "Configuration file specification is missing.");
    }
  }
  EXPECT_EQ(settings.MaxItems, 0);
}

// A folder stands where the file should be, so reading it fails. Save fails with the same "could
// not be read" message, so it reads the existing file before writing. Afterwards the fields are
// unchanged and the folder holds only that directory, with no other file left behind.
TEST_F(SettingsFile, UnreadableFileFailsAndChangesNothing) {
  std::filesystem::create_directory(Path());
  TSettings settings;
  settings.FileName = Path();
  settings.MaxItems = 42;
  settings.MainWindow.Left = 7;
  for (const bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "Save" : "Load");
    try {
      saving ? settings.Save() : settings.Load();
      FAIL() << "no exception";
    } catch (const ESettingsException& e) {
      // rfind(prefix, 0) == 0 checks only that the message starts with the prefix. The error code
      // that follows differs between systems.
      EXPECT_EQ(e.Message().rfind("Configuration file \"" + Path() + "\" could not be read. ErrorCode:", 0), 0u)
          << e.Message();
    }
  }
  EXPECT_EQ(settings.MaxItems, 42);
  EXPECT_EQ(settings.MainWindow.Left, 7);
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.Path()), {}), 1);
}

// The folders config/dozo do not exist yet; Save creates them before writing the file.
TEST_F(SettingsFile, SaveCreatesTheConfigurationFolder) {
  TSettings settings;
  settings.FileName = FDir.File("config/dozo/rirodavi.ini");
  settings.MaxItems = 9;
  settings.Save();
  TSettings loaded;
  loaded.FileName = settings.FileName;
  loaded.Load();
  EXPECT_EQ(loaded.MaxItems, 9);
}

// A regular file named "plain" stands where a folder is needed, so Save must fail. The message
// prefix leaves the final word open. The file "plain" must still be empty afterwards.
TEST_F(SettingsFile, UnwritableFileFails) {
  WriteText(FDir.File("plain"), "");
  TSettings settings;
  settings.FileName = FDir.File("plain/rirodavi.ini");
  try {
    settings.Save();
    FAIL() << "no exception";
  } catch (const ESettingsException& e) {
    EXPECT_EQ(e.Message().rfind("Configuration file \"" + settings.FileName + "\" could not be ", 0), 0u)
        << e.Message();
  }
  EXPECT_EQ(ReadText(FDir.File("plain")), "");
}

// Only the ending of the path is checked, because the user's home folder differs from one machine
// to the next.
TEST(DefaultSettingsFileName, LiesInTheUsersDozoFolder) {
  EXPECT_TRUE(DefaultSettingsFileName().ends_with("/dozo/rirodavi.ini")) << DefaultSettingsFileName();
}

}  // namespace
