// The soak test's verdict on the whitelist file: what it holds against what the processes
// logged. Each process logs its changes with the interval of the system-wide monotonic
// clock in which the change began and its commit returned (ChangeLog.h), so the changes
// of one pair are ordered wherever their intervals do not overlap. The order of changes
// whose intervals overlap cannot be known from outside, so the check is the sound weaker
// one: a change that no later-begun change follows for certain may be the pair's last,
// and the file must show the outcome of one of these candidates (present with that last
// hit after an insert or update, absent after a delete). A change that was announced but
// never confirmed (its process was killed meanwhile) may or may not have happened: it is
// always a candidate, and never rules out another one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/servicesim/ChangeLog.h"

namespace soak {

struct FileRow {
  std::string Sender;
  std::string Recipient;
  TABSDateTime LastHit;
};

struct CheckOutcome {
  // Pairs reasoned about: every pair that is in the file or in a log.
  int64_t PairsChecked = 0;
  int64_t RowsInFile = 0;
  // Pairs whose outcome the logs left open between several candidates.
  int64_t Ambiguous = 0;
  // Changes announced and never confirmed.
  int64_t Unconfirmed = 0;
  // One text per pair the file got wrong (rows twice, a lost or stale row, a row that
  // should be gone, a row nobody wrote).
  std::vector<std::string> Problems;
};

// `changes`: the confirmed and unconfirmed changes of every log (and the rows the file
// started with, as confirmed inserts that began and ended before everything else).
CheckOutcome CheckWhitelist(const std::vector<servicesim::LoggedChange>& changes, const std::vector<FileRow>& rows);

// What `dozo-dbtool check` reported on the file at the end. A writer killed between taking
// a page and committing leaves that page marked used with nothing referring to it: the
// file has no journal to give it back, so the space is lost but no row is. Such pages are
// counted and allowed only when kills happened; any other finding, or a report that does
// not end in OK, makes the file unclean.
struct CheckReportVerdict {
  bool Clean = false;
  int64_t PagesLeftByKills = 0;
  // The first finding that makes the file unclean.
  std::string Problem;
};

CheckReportVerdict JudgeCheckReport(const std::string& report, int32_t kills);

}  // namespace soak
