// Running dozo-sql: options, database, -c texts or the interactive loop, exit status.
// Interactive lines come through GNU readline on a terminal.
#include "tools/common/Utf8.h"
#include "tools/sql/ShellMain.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "engine/types/ABSExcept.h"
#include "tools/sql/ResultWriter.h"
#include "tools/sql/ShellDatabase.h"
#include "tools/sql/ShellOptions.h"

namespace sqlshell {

namespace {

bool ReadEditedLine(const char* prompt, std::string& line) {
  // readline hands back a malloc'd line, released here with free; null marks the end of input.
  const std::unique_ptr<char, decltype(&std::free)> text(readline(prompt), &std::free);
  if (!text) return false;
  line = text.get();
  // Only lines holding something besides blanks and tabs go into the history.
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(text.get());
  return true;
}

bool ReadPlainLine(const char*, std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  // The prompt is unused; a trailing carriage return from a CRLF file is dropped.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

// Chosen once, by whether standard input is a terminal.
TLineSource StandardInput() { return isatty(STDIN_FILENO) != 0 ? TLineSource(ReadEditedLine) : ReadPlainLine; }

int RunShell(const std::vector<std::string>& args, const TLineSource& readLine, std::FILE* out, std::FILE* err) {
  ShellOptions options;
  try {
    // Parsing comes before the database opens, so a wrong command line gives status 2 without
    // touching the file.
    options = ParseShellOptions(args);
  } catch (const UsageError& e) {
    std::fprintf(err, "dozo-sql: %s\n\n%s", e.what(), kUsage);
    return kExitUsage;
  }
  if (options.Help) {
    std::fputs(kUsage, out);
    return 0;
  }
  try {
    ShellDatabase database(options);
    if (options.Commands.empty()) {
      // The shell's count of failures is not used, so interactive errors leave the status 0.
      InteractiveShell(database, options.Params, out, err).Run(readLine);
      return 0;
    }
    // The texts run in order; an engine error in one throws past the rest and gives status 1.
    for (const std::string& text : options.Commands) {
      if (TABSQuery* result = database.Run(text, options.Params)) {
        WriteCsv(*result, out);
        result->Close();
      }
    }
    std::fflush(out);
    return 0;
  } catch (const Exception& e) {
    // The engine's and the components' messages as they stand, in UTF-8 like the rows.
    std::fflush(out);
    std::fprintf(err, "%s\n", tools::AnsiToUtf8(e.Message()).c_str());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fflush(out);
    std::fprintf(err, "%s\n", e.what());
    return kExitFailure;
  }
}

}  // namespace sqlshell
