// The soak's verdict on a pair, case by case: what a file may hold after changes whose
// order the logs fix (intervals apart), leave open (intervals overlapping) or do not
// know at all (announced, never confirmed), and the faults it must always name: a row
// twice, a row nobody wrote, a lost row, a stale last hit, a row that should be gone.
#include "soak/SoakCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using servicesim::ChangeKind;
using servicesim::LoggedChange;

// Marks a change whose end the log never recorded: Change then leaves EndNs unset, as for a
// process killed between announcing a change and confirming it.
constexpr int64_t kUnconfirmed = -1;

// Every case uses the same single pair, and only the second field of the last hit varies, so a
// file row's hit shows which change wrote it. begin and end are the change's interval on the
// monotonic clock.
LoggedChange Change(ChangeKind kind, int32_t hit, int64_t begin, int64_t end) {
  LoggedChange change;
  change.Kind = kind;
  change.Sender = "s@a.org";
  change.Recipient = "r@b.org";
  change.LastHit = TABSDateTime{739000, hit};
  change.BeginNs = begin;
  if (end != kUnconfirmed) change.EndNs = end;
  return change;
}

// A row the file started with: an insert whose interval sits at the lowest int64, so every other
// change in a case begins after it ended and follows it for certain.
LoggedChange Initial(int32_t hit) {
  return Change(ChangeKind::Insert, hit, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min());
}

std::vector<soak::FileRow> Rows(std::vector<int32_t> hits) {
  std::vector<soak::FileRow> rows;
  for (int32_t hit : hits) rows.push_back({"s@a.org", "r@b.org", TABSDateTime{739000, hit}});
  return rows;
}

// Right means the check reports no problem for the file; Ambiguous means the logs leave the pair
// between several candidate outcomes.
struct PairCase {
  const char* Name;
  std::vector<LoggedChange> Changes;
  std::vector<int32_t> FileHits;
  bool Right;
  bool Ambiguous;
};

TEST(SoakCheckTest, JudgesAPairByTheChangesTheLogsCanOrder) {
  const ChangeKind insert = ChangeKind::Insert, update = ChangeKind::Update, remove = ChangeKind::Delete;
  // Worked case: the update [10,30] and the delete [20,40] overlap, so either may be last, and the
  // file may be empty or hold hit 2. Hit 1 is wrong because the update began after the initial
  // insert ended. Likewise the unconfirmed delete beginning at 30 is a candidate beside the update
  // [10,20], yet it does not make the initial hit 1 acceptable.
  const std::vector<PairCase> cases = {
      {"an untouched initial row is kept", {Initial(1)}, {1}, true, false},
      {"an untouched initial row lost", {Initial(1)}, {}, false, false},
      {"an update after the insert wins", {Change(insert, 1, 10, 20), Change(update, 2, 30, 40)}, {2}, true, false},
      {"a stale last hit", {Change(insert, 1, 10, 20), Change(update, 2, 30, 40)}, {1}, false, false},
      {"deleted and gone", {Initial(1), Change(remove, 0, 10, 20)}, {}, true, false},
      {"deleted but still there", {Initial(1), Change(remove, 0, 10, 20)}, {1}, false, false},
      {"deleted, then inserted again", {Change(remove, 0, 10, 20), Change(insert, 3, 25, 30)}, {3}, true, false},
      {"inserted again, but missing", {Change(remove, 0, 10, 20), Change(insert, 3, 25, 30)}, {}, false, false},
      {"delete overlapping an update: gone", {Initial(1), Change(update, 2, 10, 30), Change(remove, 0, 20, 40)},
       {}, true, true},
      {"delete overlapping an update: updated", {Initial(1), Change(update, 2, 10, 30), Change(remove, 0, 20, 40)},
       {2}, true, true},
      {"delete overlapping an update: not the old hit", {Initial(1), Change(update, 2, 10, 30),
       Change(remove, 0, 20, 40)}, {1}, false, true},
      {"an unconfirmed insert may be there", {Change(insert, 5, 10, kUnconfirmed)}, {5}, true, true},
      {"an unconfirmed insert may be missing", {Change(insert, 5, 10, kUnconfirmed)}, {}, true, true},
      {"an unconfirmed insert with another hit", {Change(insert, 5, 10, kUnconfirmed)}, {6}, false, true},
      {"an unconfirmed delete does not hide a lost row", {Initial(1), Change(update, 2, 10, 20),
       Change(remove, 0, 30, kUnconfirmed)}, {1}, false, true},
      {"a row twice", {Initial(1)}, {1, 1}, false, false},
      {"a row nobody wrote", {}, {1}, false, false},
  };
  for (const PairCase& pairCase : cases) {
    SCOPED_TRACE(pairCase.Name);
    const soak::CheckOutcome outcome = soak::CheckWhitelist(pairCase.Changes, Rows(pairCase.FileHits));
    // Each case has exactly one pair, including the one whose row appears only in the file and the
    // one whose row appears twice.
    EXPECT_EQ(outcome.PairsChecked, 1);
    EXPECT_EQ(outcome.Problems.empty(), pairCase.Right);
    EXPECT_EQ(outcome.Ambiguous, pairCase.Ambiguous ? 1 : 0);
  }
}

}  // namespace

// Leaked-page warnings are counted with kills even when the report has no final OK (the no-verdict
// case counts 1); without any kill the same warning makes the file unclean and is not counted.
TEST(SoakCheckTest, TheMaintenanceCheckMayOnlyReportPagesThatKilledWritersLeftBehind) {
  const std::string leaked = "warning: page 57 (Unknown Page) is marked used, but nothing refers to it\n";
  const std::string ok = "OK: 1 table, 1521 records, 2 B-trees, 66 of 70 pages in use";
  struct TCase {
    const char* Name;
    std::string Report;
    int32_t Kills;
    bool Clean;
    int64_t PagesLeft;
  };
  const TCase cases[] = {
      {"clean", ok + "\n", 0, true, 0},
      {"pages left by kills", leaked + leaked + ok + " (2 warnings)\n", 3, true, 2},
      {"a leaked page without any kill", leaked + ok + " (1 warning)\n", 0, false, 0},
      {"another warning", "warning: table 'DOZO': index 1 holds 3 keys too many\n" + ok + "\n", 3, false, 0},
      {"an error", "error: page 9 is marked used above the highest used page 8\n" + ok + "\n", 3, false, 0},
      {"no verdict", leaked, 3, false, 1},
      {"nothing at all", "", 3, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const soak::CheckReportVerdict verdict = soak::JudgeCheckReport(c.Report, c.Kills);
    EXPECT_EQ(verdict.Clean, c.Clean);
    EXPECT_EQ(verdict.PagesLeftByKills, c.PagesLeft);
    // A verdict carries a problem text exactly when it is not clean.
    EXPECT_EQ(verdict.Problem.empty(), c.Clean);
  }
}
