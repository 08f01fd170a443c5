// The run's processes are started through ChildProcess; stopping, continuing and killing
// them are plain signals, and waitid with WNOWAIT looks at a child's state without
// taking its exit status away from ChildProcess::Wait.
#include "soak/SoakRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/storage/file/ABSDatabaseHeader.h"
#include "soak/SoakCheck.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tools/dbtool/WhitelistGenerator.h"
#include "tools/servicesim/ChangeLog.h"
#include "tools/servicesim/ServiceSimulator.h"

namespace soak {

namespace {

using testing_support::ChildProcess;

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;
// AllChanges regenerates the same number of rows to know what the file started with.
constexpr int32_t kInitialRows = 1000;
constexpr int32_t kSimulatorRate = 100;
// Guards against a hung process, not timing measures: a process under a loaded machine
// may wait out the engine's lock retries (90 s) before it answers.
constexpr int kStartTimeoutMs = 300000;
// Also the time allowed for each output line of a tool and for a process to answer SIGTERM.
constexpr int kStopTimeoutMs = 300000;
// How many problems the summary lists one by one.
constexpr size_t kProblemsShown = 20;

// Built with the tests: <build>/tests/bin holds the helpers, <build>/src/tools the tools.
std::string ToolPath(const std::string& name) { return std::string(DOZO_TEST_BIN_DIR) + "/../../src/tools/" + name; }

// Runs a tool to its end: its exit status and standard output.
std::pair<int, std::string> RunTool(const std::string& tool, const std::vector<std::string>& args) {
  // Output is read line by line until ReadLine gives up (end of output, or no line within
  // kStopTimeoutMs); only then is the exit status collected.
  ChildProcess process(ToolPath(tool), args);
  std::string output;
  for (std::string line; process.ReadLine(line, kStopTimeoutMs);) output += line + "\n";
  return {process.Wait(), output};
}

// WNOHANG returns at once, and the zero-initialised si_pid stays 0 while the child is still
// running. WNOWAIT leaves the exit status in place, so Healthy can still collect it with Wait.
bool HasExited(const ChildProcess& process) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(process.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

// Waits until the child has stopped (or ended), so that it cannot touch the file meanwhile.
void WaitStopped(const ChildProcess& process) {
  // Blocks until the child stops or ends; the call is repeated only when a signal interrupted it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(process.Pid()), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
}

// Reads the main header straight from disk without the engine, so it works while no process has
// the file open; a file shorter than the header throws.
uint8_t FileState(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  uint8_t bytes[kABSMainHeaderSize] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  if (!in) throw std::runtime_error("cannot read the header of " + file);
  TABSDatabaseHeader header;
  header.Load(bytes);
  return header.FileState;
}

// Splits nanoseconds into whole seconds and the rest, e.g. 100 ms gives 0 s and 100000000 ns; a
// sleep cut short by a signal simply ends early.
void Pause(int64_t nanoseconds) {
  struct timespec pause {};
  pause.tv_sec = static_cast<time_t>(nanoseconds / kNsPerSecond);
  pause.tv_nsec = static_cast<long>(nanoseconds % kNsPerSecond);
  ::nanosleep(&pause, nullptr);
}

// One process of the run with the way to start it again.
struct Role {
  std::string Name;
  std::string Program;
  std::vector<std::string> Args;
  // Whether the program answers a line once the file is open (the simulator).
  bool SaysOpened = false;
  // The same object is started again for each restart of the role.
  ChildProcess Process;
  // Start mixes this count into the seed before raising it, and the summary prints it.
  int32_t Starts = 0;
  // The last lines of the runs that ended cleanly.
  std::vector<std::string> Figures;
};

class SoakRun {
 public:
  explicit SoakRun(const SoakOptions& options) : FOptions(options), FRandom(options.Seed) {}
  int Run();

 private:
  void CreateWhitelist();
  void Start(Role& role);
  void StartAll();
  void Kill();
  void StopAll();
  bool Healthy();
  std::vector<FileRow> ReadFile();
  std::vector<servicesim::LoggedChange> AllChanges();
  void Fail(const std::string& why) { FFailures.push_back(why); }

  SoakOptions FOptions;
  std::mt19937_64 FRandom;
  testing_support::TempDir FDir;
  // FDir is declared before this member and so is initialised first, which puts the file inside
  // the temporary folder.
  std::string FFile = FDir.File("dozo.abs");
  std::string FSimulatorLog = FDir.File("simulator.log");
  std::string FBrowserLog = FDir.File("browser.log");
  std::vector<std::unique_ptr<Role>> FRoles;
  // Monotonic time at which the run ends; Start derives the simulator's --seconds from it.
  int64_t FEndNs = 0;
  int32_t FKills = 0;
  // Counts simulator opens whose line reported a repair.
  int32_t FRepairs = 0;
  std::vector<std::string> FFailures;
};

void SoakRun::CreateWhitelist() {
  // The seed and size match those AllChanges gives WhitelistGenerator, so the expected initial
  // rows are exactly the ones written.
  const auto [status, output] =
      RunTool("dozo-dbtool", {"create-whitelist", FFile, "--rows", std::to_string(kInitialRows), "--seed",
                              std::to_string(servicesim::kAddressSeed), "--size",
                              std::to_string(servicesim::kAddressSize), "--page-size", "8112", "--pages-per-extent",
                              "16", "--max-connections", "100"});
  if (status != 0) throw std::runtime_error("dozo-dbtool create-whitelist failed: " + output);
}

void SoakRun::Start(Role& role) {
  std::vector<std::string> args = role.Args;
  // Each run of a process makes other choices.
  const std::string seed = std::to_string(FOptions.Seed * 1000 + static_cast<uint64_t>(role.Starts));
  if (role.SaysOpened) {
    const int64_t left = (FEndNs - servicesim::MonotonicNs()) / kNsPerSecond;
    // The simulator gets an hour beyond the run's end, so that StopAll's SIGTERM, not its own time
    // limit, ends it.
    args.insert(args.end(), {"--seed", seed, "--seconds", std::to_string(left + 3600)});
  } else {
    // The helpers take FILE SEED [LOG], so the seed goes right after the file.
    args.insert(args.begin() + 1, seed);
  }
  role.Process.Start(role.Program, args);
  ++role.Starts;
  if (!role.SaysOpened) return;
  std::string line;
  // Start blocks here until the simulator has the file open, so any role started after it finds
  // the file already repaired.
  if (!role.Process.ReadLine(line, kStartTimeoutMs) || line.rfind("opened ", 0) != 0) {
    throw std::runtime_error(role.Name + " could not open the file (its message is above)");
  }
  if (line.find("after repair") != std::string::npos) ++FRepairs;
}

// FRoles lists the simulator first, and its Start waits for the 'opened' line before the next role
// is started.
void SoakRun::StartAll() {
  // The simulator first and alone: it repairs a file that needs it.
  for (auto& role : FRoles) Start(*role);
}

void SoakRun::Kill() {
  // Roles 0 and 1 are the simulator and the browser side, so only these two are ever killed.
  Role& victim = *FRoles[FRandom() % 2];
  for (auto& role : FRoles) {
    if (role.get() != &victim) role->Process.Kill(SIGSTOP);
  }
  for (auto& role : FRoles) {
    // SIGSTOP takes effect asynchronously; waiting here ensures no other process is writing while
    // the victim dies and the header is read.
    if (role.get() != &victim) WaitStopped(role->Process);
  }
  victim.Process.Kill(SIGKILL);
  // The victim's status is collected so its Process can be started again.
  victim.Process.Wait();
  ++FKills;
  // A consistent state means the kill hit no commit, so the others may go on beside the restarted
  // victim.
  if (FileState(FFile) == kABSFileStateConsistent) {
    for (auto& role : FRoles) {
      if (role.get() != &victim) role->Process.Kill(SIGCONT);
    }
    Start(victim);
    return;
  }
  std::printf("  kill %d: %s left the file inside a commit; all stopped for the repair\n", FKills,
              victim.Name.c_str());
  for (auto& role : FRoles) {
    // The victim was already collected; the stopped processes are still ended by SIGKILL.
    if (!role->Process.Running()) continue;
    role->Process.Kill(SIGKILL);
    role->Process.Wait();
  }
  // Everything restarts, the simulator first, and it repairs the file when it opens it.
  StartAll();
}

// A process that ended before StopAll is a failure, since none is meant to end without SIGTERM;
// only the first one found is reported.
bool SoakRun::Healthy() {
  for (auto& role : FRoles) {
    if (!HasExited(role->Process)) continue;
    Fail(role->Name + " ended by itself with status " + std::to_string(role->Process.Wait()));
    return false;
  }
  return true;
}

void SoakRun::StopAll() {
  // SIGTERM goes to every process first, so they wind down together instead of one after another.
  for (auto& role : FRoles) role->Process.Kill(SIGTERM);
  for (auto& role : FRoles) {
    std::string line;
    // The answer is the process's last line of figures; a process silent for kStopTimeoutMs is
    // killed instead.
    const bool answered = role->Process.ReadLine(line, kStopTimeoutMs);
    if (answered) role->Figures.push_back(line);
    if (!answered) role->Process.Kill(SIGKILL);
    const int status = role->Process.Wait();
    if (!answered || status != 0) Fail(role->Name + " did not end cleanly (status " + std::to_string(status) + ")");
  }
}

std::vector<FileRow> SoakRun::ReadFile() {
  // The database and the query are joined by the name 'Soak'.
  TABSDatabase database;
  database.SetDatabaseName("Soak");
  database.SetDatabaseFileName(FFile);
  database.SetSilentMode(true);
  database.Open();
  std::vector<FileRow> rows;
  {
    // The query lives in its own block, so it is destroyed before database.Close().
    TABSQuery query;
    query.SetDatabaseName("Soak");
    query.SetSQLText("SELECT * FROM DOZO");
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      rows.push_back(FileRow{query.FieldByName("DOZO_SENDER_EMAIL").AsString(),
                             query.FieldByName("DOZO_RECIPIENT_EMAIL").AsString(),
                             query.FieldByName("DOZO_LASTHIT").AsDateTime()});
    }
  }
  database.Close();
  return rows;
}

std::vector<servicesim::LoggedChange> SoakRun::AllChanges() {
  // The rows the file was made with: written and committed before anything else began.
  std::vector<servicesim::LoggedChange> changes;
  // Same seed and size as CreateWhitelist gave dozo-dbtool, so Row(i) reproduces the file's
  // initial rows.
  const dbtool::WhitelistGenerator generator(servicesim::kAddressSeed, servicesim::kAddressSize, false);
  for (int32_t i = 0; i < kInitialRows; ++i) {
    const dbtool::WhitelistRow row = generator.Row(i);
    servicesim::LoggedChange change;
    change.Sender = row.Sender;
    change.Recipient = row.Recipient;
    change.LastHit = row.LastHit;
    // Both ends are the lowest int64, so every logged change begins after these ended.
    change.BeginNs = std::numeric_limits<int64_t>::min();
    change.EndNs = std::numeric_limits<int64_t>::min();
    changes.push_back(std::move(change));
  }
  for (const std::string& log : {FSimulatorLog, FBrowserLog}) {
    std::vector<servicesim::LoggedChange> logged = servicesim::ReadChangeLog(log);
    changes.insert(changes.end(), logged.begin(), logged.end());
  }
  return changes;
}

// Counts only the changes with an end time, i.e. those confirmed after their commit returned.
int64_t Confirmed(const std::vector<servicesim::LoggedChange>& changes) {
  int64_t count = 0;
  for (const servicesim::LoggedChange& change : changes) count += change.EndNs.has_value() ? 1 : 0;
  return count;
}

int SoakRun::Run() {
  std::printf("soak: %d s, seed %llu, kills %s, file %s\n", FOptions.Seconds,
              static_cast<unsigned long long>(FOptions.Seed), FOptions.Kills ? "on" : "off", FFile.c_str());
  std::fflush(stdout);
  CreateWhitelist();
  // The logs exist from the start, also when a process never gets to write one.
  for (const std::string& log : {FSimulatorLog, FBrowserLog}) std::ofstream(log, std::ios::app);

  // The order of adding matters: Kill chooses between indices 0 and 1, and the summary reads
  // FRoles[0] and FRoles[1].
  auto add = [&](std::string name, std::string program, std::vector<std::string> args, bool saysOpened) {
    auto role = std::make_unique<Role>();
    role->Name = std::move(name);
    role->Program = std::move(program);
    role->Args = std::move(args);
    role->SaysOpened = saysOpened;
    FRoles.push_back(std::move(role));
  };
  // The simulator and the browser side come first: the kills choose between them.
  add("the simulator", ToolPath("dozo-service-sim"),
      {FFile, "--rate", std::to_string(kSimulatorRate), "--log", FSimulatorLog}, true);
  add("the browser side", testing_support::HelperPath("SoakBrowser"), {FFile, FBrowserLog}, false);
  add("reader 1", testing_support::HelperPath("SoakReader"), {FFile}, false);
  add("reader 2", testing_support::HelperPath("SoakReader"), {FFile}, false);

  const int64_t startNs = servicesim::MonotonicNs();
  // Seconds is widened before the multiplication, so a long run cannot overflow int32.
  FEndNs = startNs + int64_t{FOptions.Seconds} * kNsPerSecond;
  // The next kill comes 1000 to 3999 ms from now.
  auto nextKill = [&] { return servicesim::MonotonicNs() + static_cast<int64_t>(1000 + FRandom() % 3000) * kNsPerMs; };
  try {
    StartAll();
    int64_t killAt = nextKill();
    // Checks every 100 ms; Healthy ends the loop at the first process that ended by itself.
    while (servicesim::MonotonicNs() < FEndNs && Healthy()) {
      Pause(100 * kNsPerMs);
      // No kill after the end time, so StopAll meets every process running.
      if (FOptions.Kills && servicesim::MonotonicNs() >= killAt && servicesim::MonotonicNs() < FEndNs) {
        Kill();
        killAt = nextKill();
      }
    }
    StopAll();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  const double seconds = static_cast<double>(servicesim::MonotonicNs() - startNs) / kNsPerSecond;

  // The check runs after every process has ended, so it sees the file at rest.
  const auto [checkStatus, checkReport] = RunTool("dozo-dbtool", {"check", FFile});
  const CheckReportVerdict checkVerdict = JudgeCheckReport(checkReport, FKills);
  // A non-zero exit fails the run even when the report was judged clean, and then Problem may be
  // empty.
  if (checkStatus != 0 || !checkVerdict.Clean) Fail("dozo-dbtool check: " + checkVerdict.Problem);

  CheckOutcome outcome;
  std::vector<servicesim::LoggedChange> simulatorChanges;
  std::vector<servicesim::LoggedChange> browserChanges;
  // If reading throws, outcome stays at zero and only the recorded failure reports the error.
  try {
    simulatorChanges = servicesim::ReadChangeLog(FSimulatorLog);
    browserChanges = servicesim::ReadChangeLog(FBrowserLog);
    outcome = CheckWhitelist(AllChanges(), ReadFile());
  } catch (const std::exception& e) {
    Fail(std::string("reading the file or the logs: ") + e.what());
  }

  // Only confirmed changes are counted, and the rate divides them by the whole elapsed time of the
  // run.
  std::printf("simulator: %lld changes committed (%.1f/s), started %d times\n",
              static_cast<long long>(Confirmed(simulatorChanges)),
              static_cast<double>(Confirmed(simulatorChanges)) / seconds, FRoles[0]->Starts);
  std::printf("browser side: %lld rows deleted (%.1f/s), started %d times\n",
              static_cast<long long>(Confirmed(browserChanges)),
              static_cast<double>(Confirmed(browserChanges)) / seconds, FRoles[1]->Starts);
  for (const auto& role : FRoles) {
    for (const std::string& figures : role->Figures) {
      std::printf("  %s, last run: %s\n", role->Name.c_str(), figures.c_str());
    }
  }
  std::printf("kills survived: %d (%d left a commit half-written and were repaired on the next open)\n", FKills,
              FRepairs);
  std::printf("check: %s", checkReport.c_str());
  std::printf("pages left used by writers killed before their commit: %lld\n",
              static_cast<long long>(checkVerdict.PagesLeftByKills));
  std::printf("pairs checked: %lld (%lld rows in the file, %lld with more than one possible outcome, %lld "
              "unconfirmed changes)\n",
              static_cast<long long>(outcome.PairsChecked), static_cast<long long>(outcome.RowsInFile),
              static_cast<long long>(outcome.Ambiguous), static_cast<long long>(outcome.Unconfirmed));
  // At most kProblemsShown problems are printed; the rest are only counted.
  for (size_t i = 0; i < outcome.Problems.size() && i < kProblemsShown; ++i) {
    std::printf("  wrong: %s\n", outcome.Problems[i].c_str());
  }
  if (outcome.Problems.size() > kProblemsShown) {
    std::printf("  ... and %zu more wrong pairs\n", outcome.Problems.size() - kProblemsShown);
  }
  if (!outcome.Problems.empty()) Fail(std::to_string(outcome.Problems.size()) + " pairs wrong in the file");
  for (const std::string& failure : FFailures) std::printf("FAILED: %s\n", failure.c_str());
  if (FFailures.empty()) std::printf("PASSED\n");
  return FFailures.empty() ? 0 : 1;
}

}  // namespace

int RunSoak(const SoakOptions& options) { return SoakRun(options).Run(); }

}  // namespace soak
