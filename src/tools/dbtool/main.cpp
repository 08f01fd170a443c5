// dozo-dbtool: the command-line maintenance tool for database files. It parses the
// command line, runs one command and maps the outcome to the exit status: 0 success,
// 1 the database is unusable (the engine's message on standard error), 2 a wrong
// command line.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/types/ABSExcept.h"

namespace {

constexpr const char* kUsage =
    "Usage: dozo-dbtool COMMAND [ARGUMENTS]\n"
    "\n"
    "Maintenance of database files.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fprintf(stderr, "dozo-dbtool: unknown command '%s'\n\n%s", argv[1], kUsage);
  return 2;
}
