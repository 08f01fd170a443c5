// The command line of dozo-service-sim: the whitelist file, the pace and length of the
// run, the seed of its choices and the change log. Parsing checks only what it is given
// (known options, one file, whole decimal numbers in range); anything else is a
// UsageError, which the program answers with its usage line and exit status 2.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace servicesim {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SimOptions {
  std::string File;
  // Changes per second, 1..100000.
  int32_t Rate = 20;
  // Length of the run, 1..31536000 seconds.
  int32_t Seconds = 10;
  uint64_t Seed = 1;
  // Empty: no log.
  std::string LogFile;
};

inline constexpr int64_t kMaxRate = 100000;
inline constexpr int64_t kMaxSeconds = 31536000;

extern const char* const kSimUsage;

SimOptions ParseSimOptions(const std::vector<std::string>& args);

}  // namespace servicesim
