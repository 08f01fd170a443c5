// The change log of the service simulator: one text line per whitelist change, written
// and flushed to the file as soon as the change is committed, so that a checker can
// rebuild what the database must hold even when the writer was killed a moment later.
//
// Each change is announced before it starts ("try" line) and confirmed after its commit
// (the plain line), both with the pair, the last hit as the engine stores it (day number
// and millisecond of the day) and the monotonic clock in nanoseconds: the announcement
// carries the moment the change began, the confirmation also the moment its commit had
// returned. A "try" line without its confirmation is a change that may or may not have
// reached the file (the writer died meanwhile); an announced update may be confirmed as
// an insert (the pair had gone meanwhile). The clock is the system-wide monotonic
// one, so the lines of several processes can be ordered against each other wherever
// their intervals do not overlap.
//
//   try insert <sender> <recipient> <date> <time> <begin>
//   insert <sender> <recipient> <date> <time> <begin> <end>
//
// The browser side of the soak test writes the same forms with "delete" and date and time 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/types/ABSDateTime.h"

namespace servicesim {

enum class ChangeKind { Insert, Update, Delete };

struct LoggedChange {
  ChangeKind Kind = ChangeKind::Insert;
  std::string Sender;
  std::string Recipient;
  TABSDateTime LastHit;
  int64_t BeginNs = 0;
  // Set for a confirmed change; unset for an announcement that was never confirmed.
  std::optional<int64_t> EndNs;
};

const char* ChangeKindName(ChangeKind kind);

// The system-wide monotonic clock in nanoseconds, the time base of every log.
int64_t MonotonicNs();

// Appends lines to a log file (created when missing); each line is flushed to the
// operating system before the call returns. Throws std::runtime_error when the file
// cannot be opened or written.
class ChangeLogWriter {
 public:
  explicit ChangeLogWriter(const std::string& path);
  ~ChangeLogWriter();
  ChangeLogWriter(const ChangeLogWriter&) = delete;
  ChangeLogWriter& operator=(const ChangeLogWriter&) = delete;

  void Announce(const LoggedChange& change);
  void Confirm(const LoggedChange& change);

 private:
  void Write(const std::string& line);

  std::string FPath;
  std::FILE* FFile = nullptr;
};

// Reads a log: the confirmed changes, and the announcements that no confirmation of the
// same change followed, in file order. A torn last line (the writer killed while
// writing) is ignored; any other malformed line throws std::runtime_error naming it.
std::vector<LoggedChange> ReadChangeLog(const std::string& path);

using WhitelistKey = std::pair<std::string, std::string>;
using WhitelistContents = std::map<WhitelistKey, TABSDateTime>;

// Applies the confirmed changes in order to `contents` (unconfirmed ones are skipped).
void ReplayChanges(const std::vector<LoggedChange>& changes, WhitelistContents& contents);

}  // namespace servicesim
