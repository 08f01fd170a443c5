// The command line of dozo-dbtool: which command, on which file, with which settings.
// Parsing only checks what it is given (known options, whole decimal numbers within each
// setting's range) and reports anything else as a usage error, which the tool answers
// with exit status 2; whether the file is a usable database is for the commands to find.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbtool {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CreateOptions {
  std::string File;
  uint16_t PageSize = 4096;
  uint16_t PagesPerExtent = 8;
  int32_t MaxConnections = 500;
  std::string Password;
  uint8_t Cipher = 0;
};

struct InfoOptions {
  std::string File;
  std::string Password;
};

// Limits of the settings a new database accepts.
inline constexpr int64_t kMinPageSize = 512;
inline constexpr int64_t kMaxPageSize = 65535;
inline constexpr int64_t kMinPagesPerExtent = 1;
inline constexpr int64_t kMaxPagesPerExtent = 1024;
inline constexpr int64_t kMinConnections = 1;
inline constexpr int64_t kMaxConnections = 65535;

extern const char* const kUsage;

// True when any argument asks for help.
bool WantsHelp(const std::vector<std::string>& args);
// The arguments after the command name.
CreateOptions ParseCreate(const std::vector<std::string>& args);
InfoOptions ParseInfo(const std::vector<std::string>& args);

}  // namespace dbtool
