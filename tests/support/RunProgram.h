// Running a built program to its end for the tools' tests: its arguments, a text on its
// standard input, and its exit status and both outputs caught in files of a test folder.
#pragma once

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testing_support {

struct ProgramResult {
  // The exit status, or minus the number of the signal that ended the program; -1 when it
  // could not start (the test then fails).
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                         const std::string& input = "");

}  // namespace testing_support
