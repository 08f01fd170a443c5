// What the soak test's client processes share: the browser side and the readers open the
// whitelist through the browser's own whitelist operations, run view queries under random
// filters and limits, verify every result they get, and end after the operation under way
// when the soak sends SIGTERM.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "data/DbOperations.h"
#include "data/Filter.h"
#include "tools/servicesim/StopSignals.h"

namespace soak {

// The clients end on SIGTERM between two operations, as the simulator does.
using servicesim::BlockStopSignals;
using servicesim::WaitForStop;

// Opens `operations`, trying again while another process holds the file locked longer
// than the engine waits; false when a stop came meanwhile. Other failures propagate.
bool OpenWhitelist(TDbOperations& operations);

// A filter as a user types one: a fragment of an address (sometimes in capitals), any
// match option, any scope.
TFilter RandomFilter(std::mt19937_64& random);
int32_t RandomLimit(std::mt19937_64& random);

// Checks the view query's open result against what it asked for: at most limit + 1
// rows, no row twice, every row matching the filter (addresses compared in lower case).
// Empty when the result is right, else what is wrong with it.
std::string VerifyViewResult(TDbOperations& operations, const TFilter& filter, int32_t limit);

// The helpers' command line: FILE SEED [LOG]; throws std::invalid_argument otherwise.
struct ClientArguments {
  std::string File;
  uint64_t Seed = 0;
  std::string LogFile;
};
ClientArguments ParseClientArguments(int argc, char** argv);

}  // namespace soak
