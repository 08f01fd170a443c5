// The locale settings and case mapping: the choice of locale from the environment and by
// name, case mapping of UTF-16 and ANSI text, and use from several threads at once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Locale.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using platform::LowerAnsi;
using platform::LowerWide;
using platform::UpperAnsi;
using platform::UpperWide;

// Resets the user locale and the ANSI code page before each test, because several tests switch to
// Turkish or to another code page and these settings outlast a single test.
class Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUserLocale("en_US");
    platform::SetAnsiCodePage(1252);
  }
};

// Names are stored in canonical language_REGION form: a hyphen becomes an underscore, and a
// codeset suffix such as ".UTF-8" or a modifier such as "@euro" is dropped. A refused name throws
// invalid_argument and keeps the previous setting, which is why the last check still sees de_DE.
TEST_F(Locale, NamesAreCanonicalAndUnknownOnesRefused) {
  platform::SetUserLocale("de-DE");
  EXPECT_EQ(platform::UserLocale(), "de_DE");
  platform::SetUserLocale("fr_FR.UTF-8");
  EXPECT_EQ(platform::UserLocale(), "fr_FR");
  platform::SetUserLocale("de_DE@euro");
  EXPECT_EQ(platform::UserLocale(), "de_DE");
  EXPECT_THROW(platform::SetUserLocale("xx_YY"), std::invalid_argument);
  EXPECT_THROW(platform::SetUserLocale("C"), std::invalid_argument);
  EXPECT_THROW(platform::SetUserLocale(""), std::invalid_argument);
  EXPECT_EQ(platform::UserLocale(), "de_DE");
}

// Runs the helper with the given environment and returns what it prints: the locale it
// started with.
std::string StartupLocale(const std::vector<std::string>& environment) {
  const std::string path = testing_support::HelperPath("LocaleStartupHelper");
  std::array<int, 2> pipeEnds{};
  if (pipe(pipeEnds.data()) != 0) {
    return "pipe failed";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the write end of the pipe, and the child closes its copy of the
  // read end.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> envp;
  // posix_spawn takes non-const char* entries, so the strings are copied and their buffers are
  // pointed to; copies must stay alive until the spawn call returns.
  std::vector<std::string> copies = environment;
  for (std::string& entry : copies) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::string program = path;
  std::array<char*, 2> argv = {program.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end before reading; otherwise read would never see end of file and
  // the loop would block.
  close(pipeEnds[1]);
  std::string output;
  std::array<char, 256> buffer{};
  ssize_t count = 0;
  // The loop also runs when spawning failed: with no child and no other writer, read returns 0 at
  // once, and the failure is then reported below.
  while ((count = read(pipeEnds[0], buffer.data(), buffer.size())) > 0) {
    output.append(buffer.data(), static_cast<size_t>(count));
  }
  close(pipeEnds[0]);
  if (spawned != 0) {
    return "spawn failed";
  }
  int status = 0;
  // Reaps the child so that no zombie remains; only the child's output is checked, not its exit
  // status.
  waitpid(child, &status, 0);
  return output;
}

// The cases trace the precedence. A non-empty LC_ALL wins over LANG; an empty LC_ALL is skipped,
// and then LC_COLLATE wins. C, POSIX, an unknown name or an empty environment fall back to en_US.
// LC_ALL=POSIX does not fall through to LANG.
TEST_F(Locale, StartupLocaleComesFromTheEnvironment) {
  EXPECT_EQ(StartupLocale({"LC_ALL=de_DE.UTF-8", "LANG=fr_FR.UTF-8"}), "de_DE");
  EXPECT_EQ(StartupLocale({"LC_ALL=", "LC_COLLATE=sv_SE", "LANG=fr_FR.UTF-8"}), "sv_SE");
  EXPECT_EQ(StartupLocale({"LANG=fr_FR.UTF-8"}), "fr_FR");
  EXPECT_EQ(StartupLocale({"LANG=C.UTF-8"}), "en_US");
  EXPECT_EQ(StartupLocale({"LC_ALL=POSIX", "LANG=de_DE"}), "en_US");
  EXPECT_EQ(StartupLocale({"LANG=xx_YY"}), "en_US");
  EXPECT_EQ(StartupLocale({}), "en_US");
}

TEST_F(Locale, WideCaseMapping) {
  EXPECT_EQ(UpperWide(u"abc xyz 09"), u"ABC XYZ 09");
  EXPECT_EQ(LowerWide(u"ABC XYZ 09"), u"abc xyz 09");
  EXPECT_EQ(UpperWide(u"\u00E4\u00F6\u00FC"), u"\u00C4\u00D6\u00DC");
  EXPECT_EQ(LowerWide(u"\u00C4\u00D6\u00DC"), u"\u00E4\u00F6\u00FC");
  EXPECT_EQ(UpperWide(u"stra\u00DFe"), u"STRASSE");
  EXPECT_EQ(LowerWide(u"STRASSE"), u"strasse");
  EXPECT_EQ(LowerWide(u"\u039F\u0394\u039F\u03A3"), u"\u03BF\u03B4\u03BF\u03C2");  // final sigma
  EXPECT_EQ(UpperWide(u""), u"");
  EXPECT_EQ(UpperWide(u"i"), u"I");
  platform::SetUserLocale("tr_TR");
  EXPECT_EQ(UpperWide(u"i"), u"\u0130");
  EXPECT_EQ(LowerWide(u"I"), u"\u0131");
  EXPECT_EQ(UpperWide(u"abc"), u"ABC");
}

// ANSI mapping goes through the current code page. A letter whose case partner is missing from the
// page stays unchanged, and embedded NUL bytes are mapped past because the length comes from the
// std::string.
TEST_F(Locale, AnsiCaseMapping) {
  EXPECT_EQ(UpperAnsi("abc \xE4\xF6\xFC \xFF"), "ABC \xC4\xD6\xDC \x9F");
  EXPECT_EQ(LowerAnsi("ABC \xC4\xD6\xDC \x9F \x8A"), "abc \xE4\xF6\xFC \xFF \x9A");
  EXPECT_EQ(UpperAnsi("stra\xDF" "e"), "STRASSE");
  // The capital of the micro sign is a Greek letter the page lacks: it stays.
  EXPECT_EQ(UpperAnsi("\xB5"), "\xB5");
  EXPECT_EQ(UpperAnsi(std::string("a\0b", 3)), std::string("A\0B", 3));
  // Into a reused buffer: what was there before is replaced, whatever its length.
  std::string out = "a longer text left from before";
  UpperAnsi("stra\xDF" "e", out);
  EXPECT_EQ(out, "STRASSE");
  LowerAnsi("AB", out);
  EXPECT_EQ(out, "ab");
  // Turkish: the dotted capital exists in Windows-1254 but not in Windows-1252.
  platform::SetUserLocale("tr_TR");
  EXPECT_EQ(UpperAnsi("i"), "i");
  platform::SetAnsiCodePage(1254);
  EXPECT_EQ(UpperAnsi("i"), "\xDD");
  EXPECT_EQ(LowerAnsi("I"), "\xFD");
}

// Under code page 932, the second byte of a double-byte character, such as the \x5C in \x83\x5C,
// lies below 0x80 but must be neither case-mapped nor split from its lead byte.
TEST_F(Locale, DoubleByteCaseMappingKeepsTheOtherCharacters) {
  platform::SetAnsiCodePage(932);
  EXPECT_EQ(UpperAnsi("ab\x93\xFA\x83\x5C" "c"), "AB\x93\xFA\x83\x5C" "C");
  EXPECT_EQ(LowerAnsi("AB\x82\x60"), "ab\x82\x81");  // full-width A to full-width a
}

// Readers on several threads while another keeps publishing settings: every answer must
// be the one the locale gives.
TEST_F(Locale, UsableFromSeveralThreads) {
  // The expected answers are computed on this thread before any writer starts. Readers compare
  // against them, and the writer only republishes the same en_US and 1252 settings, so the answers
  // must not change.
  const std::vector<std::string> texts = {"abc", "ABC", "caf\xE9", "cafe", "co-op", "coop", "\xC4pfel", "zebra"};
  std::vector<int> expected;
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      expected.push_back(platform::CompareAnsi(a.c_str(), -1, b.c_str(), -1, false));
    }
  }
  const std::string expectedDate = platform::FormatShortDate({2026, 12, 31});
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int thread = 0; thread < 4; ++thread) {
    // Each reader does 300 rounds, each of 64 comparisons (8 texts by 8), one date format and one
    // upper-case mapping. Mismatches are counted in the atomic rather than asserted on the worker
    // thread.
    readers.emplace_back([&] {
      for (int round = 0; round < 300; ++round) {
        size_t index = 0;
        for (const std::string& a : texts) {
          for (const std::string& b : texts) {
            if (platform::CompareAnsi(a.c_str(), -1, b.c_str(), -1, false) != expected[index++]) {
              ++failures;
            }
          }
        }
        if (platform::FormatShortDate({2026, 12, 31}) != expectedDate || UpperAnsi("\xE4") != "\xC4") {
          ++failures;
        }
      }
    });
  }
  // The writer republishes the settings the fixture already set, so any differing answer comes
  // from a read that overlaps a write.
  std::thread writer([&] {
    while (!stop) {
      platform::SetUserLocale("en_US");
      platform::SetAnsiCodePage(1252);
    }
  });
  for (std::thread& reader : readers) {
    reader.join();
  }
  // stop is set only after every reader has joined, so the writer runs during the whole reading
  // period.
  stop = true;
  writer.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
