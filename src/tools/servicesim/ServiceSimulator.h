// The service simulator: a whitelist database worked on as the mail filter service works
// on it, for load and multi-process tests. It opens the file in multi-user mode beside
// other programs (repairing first a file that its last writer left in the middle of a
// commit, as the service does when it starts) and, at a steady pace, plays mails: a pair
// of sender and recipient (lower case, from the deterministic whitelist generator) seen
// again gets its last hit set, a new pair is inserted, and now and then a pair is
// removed. Each change is one short transaction, retried while another process holds the
// file or the table locked; every committed change goes to the change log (ChangeLog.h).
//
// The choices follow the seed; the last hits are the wall-clock time, strictly rising.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "tools/dbtool/WhitelistGenerator.h"
#include "tools/servicesim/ChangeLog.h"
#include "tools/servicesim/SimOptions.h"

class EABSException;
class TABSDatabase;
class TABSQuery;

namespace servicesim {

struct SimStatistics {
  int64_t Inserts = 0;
  int64_t Updates = 0;
  int64_t Deletes = 0;
  // Attempts that failed on a lock and ran again.
  int64_t LockRetries = 0;
  double Seconds = 0;
};

// The pairs the simulator plays are the first kPairPool rows of the whitelist generator
// with this seed and column size, which are also what `dozo-dbtool create-whitelist`
// writes with its defaults: a file made that way holds pairs the simulator sees again.
inline constexpr uint64_t kAddressSeed = 1;
inline constexpr int32_t kAddressSize = 100;
inline constexpr int64_t kPairPool = 5000;

// Whether an engine failure is another process holding a lock longer than the engine
// waits (file lock byte, table or record lock, the commit locks of the changed tables):
// worth trying again.
bool IsLockTimeout(const EABSException& e);

class ServiceSimulator {
 public:
  // Sleeps up to the given nanoseconds (0: only looks); true when the run is to stop.
  using TWait = std::function<bool(int64_t nanoseconds)>;

  explicit ServiceSimulator(SimOptions options);
  ~ServiceSimulator();
  ServiceSimulator(const ServiceSimulator&) = delete;
  ServiceSimulator& operator=(const ServiceSimulator&) = delete;

  // The engine's errors propagate (20238 when a needed repair failed).
  void Open();
  // Whether Open repaired the file.
  bool Repaired() const { return FRepaired; }
  // Plays mails at the options' rate until their time is up or `wait` says to stop; the
  // change under way is finished first. The engine's errors other than lock timeouts
  // propagate and end the run.
  SimStatistics Run(const TWait& wait);

 private:
  void PlayOne(SimStatistics& statistics);
  // Runs `change` in a transaction until it commits, rolling back and pausing after each
  // lock timeout; false when `wait` asked to stop meanwhile.
  bool Committed(const std::function<void()>& change, SimStatistics& statistics);
  int64_t Execute(TABSQuery& query, const LoggedChange& change);
  TABSDateTime NextLastHit();

  SimOptions FOptions;
  const TWait* FWait = nullptr;
  dbtool::WhitelistGenerator FGenerator;
  std::mt19937_64 FRandom;
  std::unique_ptr<ChangeLogWriter> FLog;
  std::unique_ptr<TABSDatabase> FDatabase;
  std::unique_ptr<TABSQuery> FUpdate;
  std::unique_ptr<TABSQuery> FInsert;
  std::unique_ptr<TABSQuery> FDelete;
  bool FRepaired = false;
  int64_t FLastHitMs = 0;
};

}  // namespace servicesim
