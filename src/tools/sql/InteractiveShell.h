// dozo-sql without -c: reads statements line by line (StatementBuffer) and runs each as
// it is complete, showing a result's rows as a grid followed by the row count and the
// time taken, or for a statement without rows the rows it changed. Lines that start with
// "." outside a statement are the shell's own commands: .tables, .schema [TABLE], .help,
// .quit (also .exit). An error is shown and the shell goes on; a statement left open at
// the end of the input still runs.
//
// Where the lines come from is the caller's: the program reads them with line editing and
// history on a terminal, and plainly otherwise; tests hand them over from a list.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sqlshell {

class ShellDatabase;

// Reads the next line (without its end) after showing `prompt`; false at the end.
using TLineSource = std::function<bool(const char* prompt, std::string& line)>;

inline constexpr const char* kPrompt = "dozo-sql> ";
inline constexpr const char* kContinuationPrompt = "     ...> ";

class InteractiveShell {
 public:
  InteractiveShell(ShellDatabase& database, std::vector<std::pair<std::string, std::string>> params,
                   std::FILE* out, std::FILE* err)
      : FDatabase(database), FParams(std::move(params)), FOut(out), FErr(err) {}

  // Answers the number of statements and commands that failed.
  int Run(const TLineSource& readLine);

 private:
  // False for .quit.
  bool RunCommand(std::string_view line);
  void RunStatement(const std::string& statement);
  void ShowSchema(std::string_view tableName);
  void Error(const std::string& message);

  ShellDatabase& FDatabase;
  std::vector<std::pair<std::string, std::string>> FParams;
  std::FILE* FOut;
  std::FILE* FErr;
  int FFailures = 0;
};

// The CREATE statements that make the table and its indexes as they are now.
std::string TableSchema(ShellDatabase& database, std::string_view tableName);

}  // namespace sqlshell
