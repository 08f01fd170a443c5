// Pruning old whitelist entries: the unit with a fixed "now" at the boundary (an entry
// exactly at the cutoff stays, one a millisecond older goes, NULL stays), the dry run
// counting the same entries without changing a byte; batches beside the helper that plays
// the mail filter service, which touches and adds rows between batches; and dozo-dbtool
// prune as a program beside the service, with the exit statuses of engine failures (1)
// and wrong command lines (2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/sql/functions/ABSExprNodeDateFunction.h"
#include "engine/types/ABSDateTime.h"
#include "support/ChildProcess.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "tools/dbtool/Prune.h"
#include "tools/dbtool/WhitelistDatabase.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;

constexpr int64_t kDay = kABSMSecsPerDay;

TABSDateTime At(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0, int32_t second = 0,
                int32_t millisecond = 0) {
  TABSDateTime value;
  EXPECT_TRUE(TryEncodeDayNumber(year, month, day, value.Date));
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, millisecond, value.Time));
  return value;
}

// `value` moved by a number of milliseconds, across midnight when it comes to that.
TABSDateTime Shift(const TABSDateTime& value, int64_t milliseconds) {
  const int64_t total = int64_t{value.Date} * kDay + value.Time + milliseconds;
  return TABSDateTime{int32_t(total / kDay), int32_t(total % kDay)};
}

std::string Sender(const std::string& name) { return name + "@mail.org"; }
// The addresses the service helper writes.
std::string ServiceSender(int32_t n) { return "s" + std::to_string(n) + "@mail.org"; }

struct Entry {
  std::string Sender;
  // No value: NULL.
  std::optional<TABSDateTime> LastHit;
};

std::string ToolPath() {
  // The tests live in <build>/tests/bin, the tool in <build>/src/tools.
  return (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / "dozo-dbtool").string();
}

// The helper that plays the mail filter service, with the file open beside us.
class Service {
 public:
  explicit Service(const std::string& file) : FProcess(testing_support::HelperPath("WhitelistService"), {}) {
    EXPECT_EQ(Ask("open " + file + " multi"), "opened");
  }
  ~Service() { FProcess.WriteLine("exit"); }

  std::string Ask(const std::string& command) {
    std::string line;
    if (!FProcess.WriteLine(command) || !FProcess.ReadLine(line)) return "<no answer to " + command + ">";
    return line;
  }

 private:
  testing_support::ChildProcess FProcess;
};

class PruneTest : public ::testing::Test {
 protected:
  std::string Db() const { return FDir.File("dozo.abs"); }

  void MakeWhitelist(const std::vector<Entry>& entries) {
    dbtool::CreateWhitelistOptions options;
    options.Database.File = Db();
    dbtool::CreateWhitelist(options, nullptr);
    TABSDatabase database;
    Connect(database);
    TABSQuery insert;
    insert.SetDatabaseName("Setup");
    for (const Entry& entry : entries) {
      insert.SetSQLText(entry.LastHit ? "INSERT INTO DOZO VALUES (:Sender, 'rcpt@here.net', :LastHit)"
                                      : "INSERT INTO DOZO VALUES (:Sender, 'rcpt@here.net', NULL)");
      insert.Params().ParamByName("Sender").SetAsString(entry.Sender);
      if (entry.LastHit) insert.Params().ParamByName("LastHit").SetAsDateTime(*entry.LastHit);
      insert.ExecSQL();
    }
  }

  // The senders left, sorted.
  std::vector<std::string> Senders() {
    TABSDatabase database;
    Connect(database);
    TABSQuery select;
    select.SetDatabaseName("Setup");
    select.SetSQLText("SELECT DOZO_SENDER_EMAIL FROM DOZO ORDER BY DOZO_SENDER_EMAIL");
    select.Open();
    std::vector<std::string> senders;
    for (select.First(); !select.Eof(); select.Next()) {
      senders.push_back(select.FieldByName("DOZO_SENDER_EMAIL").AsString());
    }
    return senders;
  }

  testing_support::ProgramResult Run(const std::vector<std::string>& args) {
    return testing_support::RunProgram(ToolPath(), args, FDir);
  }

  TempDir FDir;

 private:
  void Connect(TABSDatabase& database) {
    database.SetDatabaseName("Setup");
    database.SetDatabaseFileName(Db());
    database.SetSilentMode(true);
    database.SetMultiUser(true);
    database.Open();
  }
};

struct BoundaryCase {
  const char* Name;
  TABSDateTime Now;
  int64_t Days;
  TABSDateTime Cutoff;
};

// Failures name the case, not its bytes.
void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.Name; }

class PruneBoundaryTest : public PruneTest, public ::testing::WithParamInterface<BoundaryCase> {};

// Entries around the cutoff: those a millisecond or a day older go, the rest stay. The
// dry run counts the same and leaves the file as it was; a second run finds nothing.
TEST_P(PruneBoundaryTest, RemovesExactlyTheEntriesBeforeTheCutoff) {
  const BoundaryCase& c = GetParam();
  MakeWhitelist({{Sender("at-cutoff"), c.Cutoff},
                 {Sender("day-older"), Shift(c.Cutoff, -kDay)},
                 {Sender("later-by-1ms"), Shift(c.Cutoff, 1)},
                 {Sender("never-hit"), std::nullopt},
                 {Sender("now"), c.Now},
                 {Sender("older-by-1ms"), Shift(c.Cutoff, -1)},
                 {Sender("tomorrow"), Shift(c.Now, kDay)}});
  const std::vector<std::string> kept = {Sender("at-cutoff"), Sender("later-by-1ms"), Sender("never-hit"),
                                         Sender("now"), Sender("tomorrow")};

  dbtool::PruneOptions options{Db(), c.Days, true, ""};
  const std::string before = ReadText(Db());
  EXPECT_EQ(dbtool::PruneWhitelist(options, c.Now), 2);
  EXPECT_EQ(ReadText(Db()), before) << "the dry run changed the file";
  EXPECT_EQ(dbtool::PruneSummary(options, 2), "would remove 2 entries older than " + std::to_string(c.Days) + " days");

  options.DryRun = false;
  EXPECT_EQ(dbtool::PruneWhitelist(options, c.Now), 2);
  EXPECT_EQ(Senders(), kept);
  EXPECT_EQ(dbtool::PruneWhitelist(options, c.Now), 0);
  EXPECT_EQ(dbtool::PruneSummary(options, 0), "removed 0 entries older than " + std::to_string(c.Days) + " days");
}

const BoundaryCase kBoundaryCases[] = {
    {"ThirtyDaysAtNoon", At(2026, 12, 13, 12), 30, At(2026, 11, 13, 12)},
    {"ZeroDaysIsNowToTheMillisecond", At(2026, 12, 13, 8, 15, 30, 250), 0, At(2026, 12, 13, 8, 15, 30, 250)},
    {"MidnightAcrossALeapFebruaryAndTheYear", At(2024, 3, 1), 61, At(2023, 12, 31)},
    {"LastMillisecondOfTheDay", At(2025, 1, 1, 23, 59, 59, 999), 365, At(2024, 1, 2, 23, 59, 59, 999)},
};

INSTANTIATE_TEST_SUITE_P(Cases, PruneBoundaryTest, ::testing::ValuesIn(kBoundaryCases),
                         [](const ::testing::TestParamInfo<BoundaryCase>& info) { return info.param.Name; });

// A cutoff before the first date the engine stores leaves even the oldest entry; the
// largest DAYS is no overflow.
TEST_F(PruneTest, DaysBeyondEveryDateRemoveNothing) {
  MakeWhitelist({{Sender("first-day"), At(1, 1, 1)}, {Sender("second-day"), At(1, 1, 2, 0, 0, 0, 1)}});
  const TABSDateTime now = At(2026, 12, 13, 12);
  for (const int64_t days : {dbtool::kMaxPruneDays, int64_t{now.Date}}) {
    SCOPED_TRACE(days);
    EXPECT_EQ(dbtool::PruneWhitelist({Db(), days, true, ""}, now), 0);
    EXPECT_EQ(dbtool::PruneWhitelist({Db(), days, false, ""}, now), 0);
  }
  // One day back from the second day's first millisecond is past the first day's start.
  EXPECT_EQ(dbtool::PruneWhitelist({Db(), 1, false, ""}, At(1, 1, 2, 0, 0, 0, 1)), 1);
  EXPECT_EQ(Senders(), std::vector<std::string>{Sender("second-day")});
}

// The service has the file open; between batches it touches rows that were due and adds
// new ones. Every batch but the last is full, the touched and new rows stay, and the file
// is consistent afterwards.
TEST_F(PruneTest, BatchesLeaveWhatTheServiceTouchesMeanwhile) {
  constexpr int32_t kOld = 600;
  constexpr int32_t kBatch = 100;
  const TABSDateTime now = ABSLocalNow();
  std::vector<Entry> entries;
  for (int32_t n = 0; n < kOld; ++n) entries.push_back({ServiceSender(n), Shift(now, -10 * kDay)});
  MakeWhitelist(entries);

  Service service(Db());
  std::vector<int64_t> progress;
  std::string touched;
  std::string inserted;
  const int64_t removed = dbtool::PruneWhitelist({Db(), 1, false, ""}, now, kBatch, [&](int64_t removedSoFar) {
    progress.push_back(removedSoFar);
    // The last rows written, still due when the first batch is done.
    if (progress.size() == 1) touched = service.Ask("touch 500 100");
    if (progress.size() == 2) inserted = service.Ask("insert 1000 10");
  });
  EXPECT_EQ(touched, "touched 100");
  EXPECT_EQ(inserted, "inserted 10");
  EXPECT_EQ(removed, kOld - 100);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), removed);
  for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_EQ(progress[i], int64_t(i + 1) * kBatch) << i;

  std::vector<std::string> expected;
  for (int32_t n = 500; n < 600; ++n) expected.push_back(ServiceSender(n));
  for (int32_t n = 1000; n < 1010; ++n) expected.push_back(ServiceSender(n));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Senders(), expected);

  EXPECT_EQ(service.Ask("close"), "closed");
  const testing_support::ProgramResult check = Run({"check", Db()});
  EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
  EXPECT_EQ(check.Out.rfind("OK: 1 table, 110 records", 0), 0u) << check.Out;
}

// The program against the real clock, beside the service: the dry run leaves every byte,
// the prune prints its line, and the service goes on writing afterwards.
TEST_F(PruneTest, CommandPrunesBesideTheService) {
  const TABSDateTime now = ABSLocalNow();
  std::vector<Entry> entries;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
    entries.push_back({Sender(name), Shift(now, -10 * kDay)});
  }
  for (const char* name : {"recent-1", "recent-2", "recent-3"}) entries.push_back({Sender(name), Shift(now, -kDay)});
  entries.push_back({Sender("never-hit"), std::nullopt});
  MakeWhitelist(entries);
  Service service(Db());
  ASSERT_EQ(service.Ask("insert 0 30"), "inserted 30");

  const std::string before = ReadText(Db());
  const testing_support::ProgramResult dry = Run({"prune", Db(), "--older-than", "5", "--dry-run"});
  EXPECT_EQ(dry.ExitCode, 0) << dry.Err;
  EXPECT_EQ(dry.Out, "would remove 7 entries older than 5 days\n");
  EXPECT_EQ(dry.Err, "");
  EXPECT_EQ(ReadText(Db()), before) << "the dry run changed the file";

  const testing_support::ProgramResult pruned = Run({"prune", Db(), "--older-than=5"});
  EXPECT_EQ(pruned.ExitCode, 0) << pruned.Err;
  EXPECT_EQ(pruned.Out, "removed 7 entries older than 5 days\n");
  EXPECT_EQ(pruned.Err, "");
  EXPECT_EQ(service.Ask("touch 0 30"), "touched 30");
  EXPECT_EQ(service.Ask("close"), "closed");
  EXPECT_EQ(Senders().size(), 34u);
  const testing_support::ProgramResult check = Run({"check", Db()});
  EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
}

// Engine failures: exit status 1, the message on standard error, nothing on standard output.
TEST_F(PruneTest, UnusableFilesExitWithOne) {
  ASSERT_EQ(Run({"create", FDir.File("empty.abs")}).ExitCode, 0);
  ASSERT_EQ(Run({"create", FDir.File("secret.abs"), "--password", "right"}).ExitCode, 0);
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  const Case cases[] = {
      {{"prune", FDir.File("missing.abs"), "--older-than", "1"}, "does not exist"},
      {{"prune", FDir.File("empty.abs"), "--older-than", "1"}, "holds no whitelist table DOZO"},
      {{"prune", FDir.File("empty.abs"), "--older-than", "1", "--dry-run"}, "holds no whitelist table DOZO"},
      {{"prune", FDir.File("secret.abs"), "--older-than", "1", "--password", "wrong"}, "30445"},
      {{"prune", FDir.File("secret.abs"), "--older-than", "1", "--dry-run"}, "30445"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[1] + (c.Args.size() > 4 ? " " + c.Args[4] : ""));
    const testing_support::ProgramResult result = Run(c.Args);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Err.find(c.Message), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(FDir.File("missing.abs")));
}

TEST_F(PruneTest, WrongCommandLinesExitWithTwoAndTouchNothing) {
  MakeWhitelist({{Sender("old"), At(2020, 1, 1)}});
  const std::string before = ReadText(Db());
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  const Case cases[] = {
      {{"prune"}, "prune needs a database FILE"},
      {{"prune", Db()}, "prune needs --older-than DAYS"},
      {{"prune", Db(), "--dry-run"}, "prune needs --older-than DAYS"},
      {{"prune", Db(), "--older-than"}, "option --older-than needs a value"},
      {{"prune", Db(), "--older-than", "-1"}, "option --older-than needs a whole number, not '-1'"},
      {{"prune", Db(), "--older-than", "1.5"}, "option --older-than needs a whole number, not '1.5'"},
      {{"prune", Db(), "--older-than", "30d"}, "option --older-than needs a whole number, not '30d'"},
      {{"prune", Db(), "--older-than="}, "option --older-than needs a whole number, not ''"},
      {{"prune", Db(), "--older-than", "2147483648"},
       "option --older-than must lie between 0 and 2147483647, not 2147483648"},
      {{"prune", Db(), "--older-than", "1", "--dry-run=yes"}, "option --dry-run takes no value"},
      {{"prune", Db(), "--older-than", "1", "--rows", "3"}, "unknown option '--rows' for prune"},
      {{"prune", Db(), "DOZO", "--older-than", "1"}, "unexpected argument 'DOZO'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.Args) line += arg + " ";
    SCOPED_TRACE(line);
    const testing_support::ProgramResult result = Run(c.Args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Err.rfind("dozo-dbtool: " + c.Message + "\n\nUsage: dozo-dbtool", 0), 0u) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_EQ(ReadText(Db()), before);
}

}  // namespace
