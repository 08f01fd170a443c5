// One change per transaction: announce it in the log, run it, commit, confirm it in the
// log. A lock timeout rolls the transaction back and tries the same change again after a
// short random pause, so that two processes waiting for each other do not meet again in
// step.
#include "tools/servicesim/ServiceSimulator.h"

#include <time.h>

#include <algorithm>
#include <string>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "engine/types/ABSExcept.h"

namespace servicesim {

namespace {

constexpr const char* kDatabaseName = "ServiceSim";
constexpr const char* kKeyCondition = "(DOZO_SENDER_EMAIL = :Sender) AND (DOZO_RECIPIENT_EMAIL = :Recipient)";
// Out of 100 mails, this many remove their pair instead.
constexpr uint64_t kDeletePercent = 5;
// A change that still meets locks after this many attempts ends the run.
constexpr int32_t kMaxAttempts = 200;
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::unique_ptr<TABSQuery> MakeQuery(const std::string& sql) {
  auto query = std::make_unique<TABSQuery>();
  query->SetDatabaseName(kDatabaseName);
  query->SetSQLText(sql);
  return query;
}

}  // namespace

bool IsLockTimeout(const EABSException& e) {
  const std::string& message = e.Message();
  return message.find("is locked") != std::string::npos || message.rfind("Cannot set table lock", 0) == 0 ||
         message.rfind("Cannot lock record", 0) == 0 ||
         message.find("Locks of modified tables failed") != std::string::npos;
}

ServiceSimulator::ServiceSimulator(SimOptions options)
    : FOptions(std::move(options)), FGenerator(kAddressSeed, kAddressSize, false), FRandom(FOptions.Seed) {
  if (!FOptions.LogFile.empty()) FLog = std::make_unique<ChangeLogWriter>(FOptions.LogFile);
}

ServiceSimulator::~ServiceSimulator() {
  // The queries go before the database they stand on.
  FUpdate.reset();
  FInsert.reset();
  FDelete.reset();
  FDatabase.reset();
}

void ServiceSimulator::Open() {
  FDatabase = std::make_unique<TABSDatabase>();
  FDatabase->SetDatabaseName(kDatabaseName);
  FDatabase->SetDatabaseFileName(FOptions.File);
  FDatabase->SetSilentMode(true);
  FDatabase->SetMultiUser(true);
  FDatabase->SetExclusive(false);
  FDatabase->OnNeedRepair = [this](TABSDatabase&, bool& DoRepair) {
    DoRepair = true;
    FRepaired = true;
  };
  FDatabase->Open();
  FUpdate = MakeQuery(std::string("UPDATE DOZO SET DOZO_LASTHIT = :Hit WHERE ") + kKeyCondition);
  FInsert = MakeQuery("INSERT INTO DOZO (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL, DOZO_LASTHIT) "
                      "VALUES (:Sender, :Recipient, :Hit)");
  FDelete = MakeQuery(std::string("DELETE FROM DOZO WHERE ") + kKeyCondition);
}

TABSDateTime ServiceSimulator::NextLastHit() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  FLastHitMs = std::max(FLastHitMs + 1, static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / kNsPerMs);
  int32_t epochDay = 0;
  TryEncodeDayNumber(1970, 1, 1, epochDay);
  return TABSDateTime{static_cast<int32_t>(epochDay + FLastHitMs / kABSMSecsPerDay),
                      static_cast<int32_t>(FLastHitMs % kABSMSecsPerDay)};
}

int64_t ServiceSimulator::Execute(TABSQuery& query, const LoggedChange& change) {
  TABSParams& params = query.Params();
  params.ParamByName("Sender").SetAsString(change.Sender);
  params.ParamByName("Recipient").SetAsString(change.Recipient);
  if (TABSParam* hit = params.FindParam("Hit")) hit->SetAsDateTime(change.LastHit);
  query.ExecSQL();
  return query.RowsAffected();
}

bool ServiceSimulator::Committed(const std::function<void()>& change, SimStatistics& statistics) {
  for (int32_t attempt = 1;; ++attempt) {
    try {
      FDatabase->StartTransaction();
      change();
      FDatabase->Commit();
      return true;
    } catch (const EABSException& e) {
      if (FDatabase->InTransaction()) {
        try {
          FDatabase->Rollback();
        } catch (const EABSException&) {
          // The failure that brought us here is the one to report.
        }
      }
      if (!IsLockTimeout(e) || attempt == kMaxAttempts) throw;
    }
    ++statistics.LockRetries;
    const int64_t pause = static_cast<int64_t>(10 + FRandom() % 40) * kNsPerMs;
    if ((*FWait)(pause)) return false;
  }
}

void ServiceSimulator::PlayOne(SimStatistics& statistics) {
  const dbtool::WhitelistRow row = FGenerator.Row(static_cast<int64_t>(FRandom() % kPairPool));
  const bool remove = FRandom() % 100 < kDeletePercent;
  LoggedChange change;
  change.Kind = remove ? ChangeKind::Delete : ChangeKind::Update;
  change.Sender = AsciiLower(row.Sender);
  change.Recipient = AsciiLower(row.Recipient);
  if (!remove) change.LastHit = NextLastHit();
  change.BeginNs = MonotonicNs();
  if (FLog) FLog->Announce(change);
  const bool done = Committed(
      [&] {
        if (remove) {
          Execute(*FDelete, change);
          return;
        }
        // A pair seen again gets its last hit; a pair unknown so far (or removed
        // meanwhile) is added.
        change.Kind = Execute(*FUpdate, change) > 0 ? ChangeKind::Update : ChangeKind::Insert;
        if (change.Kind == ChangeKind::Insert) Execute(*FInsert, change);
      },
      statistics);
  if (!done) return;
  change.EndNs = MonotonicNs();
  if (FLog) FLog->Confirm(change);
  switch (change.Kind) {
    case ChangeKind::Insert:
      ++statistics.Inserts;
      break;
    case ChangeKind::Update:
      ++statistics.Updates;
      break;
    case ChangeKind::Delete:
      ++statistics.Deletes;
      break;
  }
}

SimStatistics ServiceSimulator::Run(const TWait& wait) {
  FWait = &wait;
  SimStatistics statistics;
  const int64_t start = MonotonicNs();
  const int64_t end = start + int64_t{FOptions.Seconds} * kNsPerSecond;
  const int64_t interval = kNsPerSecond / FOptions.Rate;
  int64_t next = start;
  bool stop = false;
  while (!stop) {
    const int64_t now = MonotonicNs();
    if (now >= end) break;
    if (next > now) {
      stop = wait(std::min(next, end) - now);
      continue;
    }
    PlayOne(statistics);
    // Behind the pace (a long lock wait), the mails missed meanwhile are not made up.
    next = std::max(next + interval, MonotonicNs() - interval);
    stop = wait(0);
  }
  statistics.Seconds = static_cast<double>(MonotonicNs() - start) / kNsPerSecond;
  FWait = nullptr;
  return statistics;
}

}  // namespace servicesim
