// Per pair: the candidates for its last change, then the file's rows of the pair against
// the outcomes of those candidates.
#include "soak/SoakCheck.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace soak {

namespace {

// The tail of a report warning about a page that is marked used but not referred to.
// JudgeCheckReport tolerates such a line only when processes were killed.
constexpr std::string_view kUnreferencedPage = " is marked used, but nothing refers to it";

using servicesim::ChangeKind;
using servicesim::LoggedChange;
using servicesim::WhitelistKey;

// The state a change leaves the pair in: its last hit, or nothing for a delete.
using PairState = std::optional<std::pair<int32_t, int32_t>>;

PairState Outcome(const LoggedChange& change) {
  if (change.Kind == ChangeKind::Delete) return std::nullopt;
  return std::make_pair(change.LastHit.Date, change.LastHit.Time);
}

std::string Describe(const PairState& state) {
  if (!state) return "absent";
  return "last hit " + std::to_string(state->first) + " " + std::to_string(state->second);
}

// A change without EndNs was never confirmed, so it is prefixed "unconfirmed" and its end is shown
// as "?". A delete prints no outcome.
std::string DescribeChange(const LoggedChange& change) {
  return std::string(change.EndNs ? "" : "unconfirmed ") + servicesim::ChangeKindName(change.Kind) + " [" +
         std::to_string(change.BeginNs) + ", " + (change.EndNs ? std::to_string(*change.EndNs) : "?") + "]" +
         (change.Kind == ChangeKind::Delete ? "" : " " + Describe(Outcome(change)));
}

// The states the pair may be in after these changes (the order of the log lines).
std::set<PairState> PossibleStates(const std::vector<const LoggedChange*>& changes) {
  // latestBegin is the latest begin time among confirmed changes. Example: with confirmed A
  // [10,20] and B [30,40], latestBegin is 30, and A ended at 20, before that, so only B's outcome
  // remains. If B were [15,40], the two overlap, both stay, and there are two possible states.
  // Unconfirmed changes are always kept.
  int64_t latestBegin = std::numeric_limits<int64_t>::min();
  bool anyConfirmed = false;
  for (const LoggedChange* change : changes) {
    if (!change->EndNs) continue;
    anyConfirmed = true;
    latestBegin = std::max(latestBegin, change->BeginNs);
  }
  std::set<PairState> states;
  // Without a confirmed change the pair may never have been written at all.
  if (!anyConfirmed) states.insert(std::nullopt);
  for (const LoggedChange* change : changes) {
    // A confirmed change that some confirmed change began after it ended is not the last.
    if (change->EndNs && *change->EndNs < latestBegin) continue;
    states.insert(Outcome(*change));
  }
  return states;
}

}  // namespace

// Changes are grouped by sender and recipient. Each change without EndNs counts as unconfirmed.
CheckOutcome CheckWhitelist(const std::vector<LoggedChange>& changes, const std::vector<FileRow>& rows) {
  CheckOutcome outcome;
  outcome.RowsInFile = static_cast<int64_t>(rows.size());
  std::map<WhitelistKey, std::vector<const LoggedChange*>> byPair;
  for (const LoggedChange& change : changes) {
    byPair[{change.Sender, change.Recipient}].push_back(&change);
    if (!change.EndNs) ++outcome.Unconfirmed;
  }
  std::map<WhitelistKey, std::vector<PairState>> inFile;
  for (const FileRow& row : rows) {
    inFile[{row.Sender, row.Recipient}].push_back(std::make_pair(row.LastHit.Date, row.LastHit.Time));
    // try_emplace leaves an existing change list untouched, so a pair found only in the file gets
    // an empty list and is reported below.
    byPair.try_emplace({row.Sender, row.Recipient});
  }
  for (const auto& [key, pairChanges] : byPair) {
    ++outcome.PairsChecked;
    const std::string name = "'" + key.first + "' / '" + key.second + "'";
    const auto found = inFile.find(key);
    // Duplicate rows for a pair are reported on their own, before any state comparison.
    if (found != inFile.end() && found->second.size() > 1) {
      outcome.Problems.push_back(name + ": " + std::to_string(found->second.size()) + " rows in the file");
      continue;
    }
    if (pairChanges.empty()) {
      outcome.Problems.push_back(name + ": in the file, but no process wrote it");
      continue;
    }
    // A pair missing from the file is compared as nullopt, the same state a delete leaves.
    const PairState actual = found == inFile.end() ? PairState() : found->second.front();
    const std::set<PairState> possible = PossibleStates(pairChanges);
    // Ambiguous counts pairs whose final state the log cannot pin down, even when the file matches
    // one of the possible states.
    if (possible.size() > 1) ++outcome.Ambiguous;
    if (possible.count(actual) != 0) continue;
    std::string problem = name + ": " + Describe(actual) + " in the file; its changes:";
    for (const LoggedChange* change : pairChanges) problem += " " + DescribeChange(*change) + ";";
    outcome.Problems.push_back(problem);
  }
  return outcome;
}

// Lines starting with OK pass. A page warning counts as left by a kill only when kills > 0;
// otherwise it, like any other non-empty line, can become Problem, and the first such line does.
// Even without a problem line, the last non-empty line must start with OK, so a cut-off report
// fails, and an empty one fails as "no report".
CheckReportVerdict JudgeCheckReport(const std::string& report, int32_t kills) {
  CheckReportVerdict verdict;
  std::string lastLine;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    // When the last line has no newline, end equals the size and start goes one past it, which
    // ends the loop.
    start = end + 1;
    if (line.empty()) continue;
    lastLine = line;
    if (line.rfind("OK", 0) == 0) continue;
    const std::string_view text(line);
    const bool leftByKill = text.starts_with("warning: page ") && text.ends_with(kUnreferencedPage);
    if (leftByKill && kills > 0) {
      ++verdict.PagesLeftByKills;
    } else if (verdict.Problem.empty()) {
      verdict.Problem = line;
    }
  }
  if (verdict.Problem.empty() && lastLine.rfind("OK", 0) != 0) {
    verdict.Problem = lastLine.empty() ? "no report" : lastLine;
  }
  verdict.Clean = verdict.Problem.empty();
  return verdict;
}

}  // namespace soak
