// The command line of dozo-sql:
//   dozo-sql FILE [--password TEXT] [--multi-user] [--create] [-c SQL]... [--param NAME=VALUE]...
// Options may stand before or after FILE and take their value as the next argument or
// after "=" (--password=x, -c=..., --param=NAME=VALUE). Anything else (no file, two
// files, an unknown option, a missing value, a --param without "=" or without a name) is
// a usage error, which the shell answers with exit status 2.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sqlshell {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ShellOptions {
  std::string File;
  std::string Password;
  bool MultiUser = false;
  // Create the file when it does not exist.
  bool Create = false;
  // The -c texts in order; none: the interactive shell.
  std::vector<std::string> Commands;
  // --param values by name, in order.
  std::vector<std::pair<std::string, std::string>> Params;
  bool Help = false;
};

extern const char* const kUsage;

// `args` without the program name.
ShellOptions ParseShellOptions(const std::vector<std::string>& args);

}  // namespace sqlshell
