/*
 * Runs a program to its end with posix_spawn, with all its standard streams bound to files in the
 * test folder. The input text is written to stdin.txt and opened as standard input, while standard
 * output and error go to stdout.txt and stderr.txt, truncated at each run. After waitpid, the exit
 * status and both files are read back into a ProgramResult.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TextFiles.h"

extern char** environ;

namespace testing_support {

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                         const std::string& input) {
  const std::string inPath = dir.File("stdin.txt");
  const std::string outPath = dir.File("stdout.txt");
  const std::string errPath = dir.File("stderr.txt");
  WriteText(inPath, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramResult result;
  // When the spawn fails, ExitCode stays -1 and both outputs stay empty; the test is marked failed
  // but goes on.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.Out = ReadText(outPath);
  result.Err = ReadText(errPath);
  return result;
}

}  // namespace testing_support
