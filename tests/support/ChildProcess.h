// A helper program started by a multi-process test, talked to through its standard input
// and output one line at a time. Tests use it to hold locks or files open in a second
// process, tell it what to do next, and end it politely (a line, closed input) or not
// (a signal). Whatever is still running when the object goes is killed and reaped, so a
// failed assertion never leaves a helper behind.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts program (a path) with args; throws std::runtime_error when it cannot.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Start(const std::string& program, const std::vector<std::string>& args);

  // The next line of the child's output without its line end. False at end of output, or
  // when no full line arrives within timeoutMs (a guard against a hung child, not a timing
  // measure).
  bool ReadLine(std::string& line, int timeoutMs = 30000);
  // Sends text plus a line end; false when the child no longer reads its input.
  bool WriteLine(const std::string& line);
  // Closes the child's input: it reads end of file.
  void CloseInput();

  void Kill(int signal = SIGKILL);
  // Waits for the child to end: its exit code, or minus the number of the signal that
  // ended it. -1 when there is no child to wait for.
  int Wait();
  bool Running() const noexcept { return FPid > 0; }
  pid_t Pid() const noexcept { return FPid; }

 private:
  pid_t FPid = -1;
  int FInput = -1;   // our end of the child's standard input
  int FOutput = -1;  // our end of the child's standard output
  std::string FPending;
};

}  // namespace testing_support
