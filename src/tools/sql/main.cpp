// dozo-sql: the engine's SQL shell. See ShellMain.h for what it does and its exit
// status, ShellOptions.h for its command line.
#include <string>
#include <vector>

#include "tools/sql/ShellMain.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sqlshell::RunShell(args, sqlshell::StandardInput(), stdout, stderr);
}
