// The whole of dozo-sql as a function of its arguments and files, so that tests can run
// it in-process: parse the command line, open the database, then run the -c texts (rows
// of a text's last statement as CSV on `out`, the first failure's engine message on
// `err` and exit status 1) or the interactive shell (whose failures leave the status 0).
// A wrong command line is status 2 with the usage on `err`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sql/InteractiveShell.h"

namespace sqlshell {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// `args` without the program name; `readLine` feeds the interactive shell.
int RunShell(const std::vector<std::string>& args, const TLineSource& readLine, std::FILE* out, std::FILE* err);

// Lines from standard input: with line editing and history on a terminal, plainly (and
// without prompts) otherwise.
TLineSource StandardInput();

}  // namespace sqlshell
