// How the service simulator and the soak test's clients end politely: SIGTERM and SIGINT
// stay blocked for the whole process and are taken only while it waits between two
// changes, so that a change under way is never cut short by them.
#pragma once

#include <cstdint>

namespace servicesim {

// Blocks SIGTERM and SIGINT for the calling thread and the threads it starts afterwards.
void BlockStopSignals();
// Waits up to `nanoseconds`; true when a stop signal came meanwhile (or was pending).
bool WaitForStop(int64_t nanoseconds);

}  // namespace servicesim
