// The command line of dozo-dbtool: which command, on which file, with which settings.
// Parsing only checks what it is given (known options, the positional arguments each
// command needs, whole decimal numbers within each setting's range) and reports anything
// else as a usage error, which the tool answers with exit status 2; whether the file is a
// usable database is for the commands to find.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/dbtool/Prune.h"
#include "tools/dbtool/SampleInstall.h"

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

// Commands that take only a database and its password: info, tables, check, repair.
struct InfoOptions {
  std::string File;
  std::string Password;
};

struct CreateWhitelistOptions {
  // The new database; its password and cipher stay empty.
  CreateOptions Database;
  int64_t Rows = 0;
  uint64_t Seed = 1;
  int32_t AddressSize = 100;
  bool MixedCase = false;
};

struct DumpOptions {
  std::string File;
  std::string Table;
  // Empty: physical order.
  std::string Index;
  std::string Password;
};

// Limits of the settings a new database accepts.
inline constexpr int64_t kMinPageSize = 512;
inline constexpr int64_t kMaxPageSize = 65535;
inline constexpr int64_t kMinPagesPerExtent = 1;
inline constexpr int64_t kMaxPagesPerExtent = 1024;
inline constexpr int64_t kMinConnections = 1;
inline constexpr int64_t kMaxConnections = 65535;
// A table counts its records in 32 bits.
inline constexpr int64_t kMaxWhitelistRows = 2147483647;
// Wider columns than a page can hold are the engine's to refuse.
inline constexpr int64_t kMaxAddressSize = 65535;

extern const char* const kUsage;

// True when any argument asks for help.
bool WantsHelp(const std::vector<std::string>& args);
// The arguments after the command name.
CreateOptions ParseCreate(const std::vector<std::string>& args);
// Also for tables, check and repair, which take the same arguments.
InfoOptions ParseInfo(const std::vector<std::string>& args);
CreateWhitelistOptions ParseCreateWhitelist(const std::vector<std::string>& args);
DumpOptions ParseDump(const std::vector<std::string>& args);
InstallSampleOptions ParseInstallSample(const std::vector<std::string>& args);
// --older-than is required.
PruneOptions ParsePrune(const std::vector<std::string>& args);

}  // namespace dbtool
