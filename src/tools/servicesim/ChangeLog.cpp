// Writing and reading the change log line by line with stdio; fflush after every line
// hands it to the kernel, which keeps it when the process is killed right afterwards.
#include "tools/servicesim/ChangeLog.h"

#include <time.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace servicesim {

namespace {

// Fields are joined with single spaces and ReadChangeLog splits them on whitespace, so a sender or
// recipient holding a space would not read back as written.
std::string Fields(const LoggedChange& change) {
  return std::string(ChangeKindName(change.Kind)) + " " + change.Sender + " " + change.Recipient + " " +
         std::to_string(change.LastHit.Date) + " " + std::to_string(change.LastHit.Time) + " " +
         std::to_string(change.BeginNs);
}

// On no match, `kind` is left untouched and the caller treats the whole line as malformed.
bool ParseKind(const std::string& word, ChangeKind& kind) {
  for (ChangeKind candidate : {ChangeKind::Insert, ChangeKind::Update, ChangeKind::Delete}) {
    if (word == ChangeKindName(candidate)) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

// The kind may differ: an announced update turns into an insert when the pair was gone.
bool SameChange(const LoggedChange& a, const LoggedChange& b) {
  return a.Sender == b.Sender && a.Recipient == b.Recipient && a.BeginNs == b.BeginNs;
}

}  // namespace

const char* ChangeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Insert:
      return "insert";
    case ChangeKind::Update:
      return "update";
    case ChangeKind::Delete:
      return "delete";
  }
  // Reached only for a value outside the enum; ParseKind never accepts "?", so such a line would
  // not read back.
  return "?";
}

int64_t MonotonicNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, tv_sec 5 and tv_nsec 250 give 5000000250.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Mode "a" creates a missing file and puts every write at its end, so earlier lines are kept.
ChangeLogWriter::ChangeLogWriter(const std::string& path) : FPath(path), FFile(std::fopen(path.c_str(), "a")) {
  if (FFile == nullptr) throw std::runtime_error("cannot open the log '" + path + "'");
}

ChangeLogWriter::~ChangeLogWriter() { std::fclose(FFile); }

void ChangeLogWriter::Announce(const LoggedChange& change) { Write("try " + Fields(change)); }

void ChangeLogWriter::Confirm(const LoggedChange& change) {
  // An unset EndNs is written as BeginNs, so every confirmation still carries its six fields.
  Write(Fields(change) + " " + std::to_string(change.EndNs.value_or(change.BeginNs)));
}

void ChangeLogWriter::Write(const std::string& line) {
  // fflush after each line makes a line complete in the kernel once Write returns; a failed fputs
  // or fflush throws rather than losing a line unnoticed.
  if (std::fputs((line + "\n").c_str(), FFile) < 0 || std::fflush(FFile) != 0) {
    throw std::runtime_error("cannot write the log '" + FPath + "'");
  }
}

std::vector<LoggedChange> ReadChangeLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the log '" + path + "'");
  std::vector<LoggedChange> changes;
  // Index in `changes` of each announcement still waiting for its confirmation.
  std::vector<size_t> open;
  std::string line;
  int64_t lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Only the last line can lack its line end: the writer died in the middle of it.
    if (in.eof()) break;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    const bool announcement = word == "try";
    // In a "try" line the kind is the second word.
    if (announcement) fields >> word;
    LoggedChange change;
    int64_t end = 0;
    const bool parsed = ParseKind(word, change.Kind) &&
                        static_cast<bool>(fields >> change.Sender >> change.Recipient >> change.LastHit.Date >>
                                          change.LastHit.Time >> change.BeginNs) &&
                        (announcement || static_cast<bool>(fields >> end));
    std::string rest;
    // Words left over after the expected fields also make the line malformed.
    if (!parsed || (fields >> rest)) {
      throw std::runtime_error("malformed line " + std::to_string(lineNo) + " in the log '" + path + "': " + line);
    }
    if (announcement) {
      open.push_back(changes.size());
      changes.push_back(std::move(change));
      continue;
    }
    change.EndNs = end;
    bool confirmed = false;
    // The oldest open announcement of the same pair and begin time is replaced in place, so the
    // change keeps the announcement's position, and it takes the confirmation's kind and end.
    for (size_t i = 0; i < open.size() && !confirmed; ++i) {
      if (!SameChange(changes[open[i]], change)) continue;
      changes[open[i]] = change;
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      confirmed = true;
    }
    // A confirmation with no open announcement is still kept as a change of its own.
    if (!confirmed) changes.push_back(std::move(change));
  }
  return changes;
}

void ReplayChanges(const std::vector<LoggedChange>& changes, WhitelistContents& contents) {
  for (const LoggedChange& change : changes) {
    if (!change.EndNs) continue;
    WhitelistKey key(change.Sender, change.Recipient);
    if (change.Kind == ChangeKind::Delete) {
      contents.erase(key);
    } else {
      // Inserts and updates both set the last hit; a later change of the same pair overwrites an
      // earlier one.
      contents[std::move(key)] = change.LastHit;
    }
  }
}

}  // namespace servicesim
