// The soak run: a whitelist file in a temporary folder, worked on at once by the service
// simulator (dozo-service-sim), the browser side (SoakBrowser) and two readers
// (SoakReader) for a given time; with kills, the simulator or the browser side is killed
// at random moments and started again. At the end everything is stopped and the file is
// judged: the maintenance tool's check, and every pair against the change logs
// (SoakCheck.h).
//
// A kill can land inside a commit, which the engine writes page by page in place: the
// file is then left half-written (its state byte says so) and must be repaired before
// anybody goes on working on it, which needs the file to itself. So a kill is made with
// the other processes stopped (SIGSTOP); when the victim left the file inside a commit,
// the others are killed too and the simulator, started first and alone, repairs the file
// on opening, as the service does; otherwise the others continue and the victim starts
// again beside them.
#pragma once

#include <cstdint>

namespace soak {

struct SoakOptions {
  int32_t Seconds = 20;
  uint64_t Seed = 1;
  bool Kills = false;
};

// Runs the soak, printing its progress and summary on standard output; 0 when every check
// held, 1 otherwise.
int RunSoak(const SoakOptions& options);

}  // namespace soak
