// The main loop of the helper programs that multi-process tests start: one command a
// line from standard input, its first word the verb, until "exit" or the end of input.
// An engine error thrown by a command is answered "error <code>" (with the message when
// asked), any other exception "failure <text>", so that the test always gets its line.
#pragma once

#include <exception>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/types/ABSExcept.h"

namespace testing_support {

inline void AnswerLine(const std::string& text) { std::cout << text << std::endl; }

inline void RunCommandLoop(const std::function<void(std::istringstream& command, const std::string& verb)>& run,
                           bool withMessage = false) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream command(line);
    std::string verb;
    command >> verb;
    if (verb == "exit") break;
    try {
      run(command, verb);
    } catch (const EABSException& e) {
      AnswerLine("error " + std::to_string(e.NativeError()) + (withMessage ? " " + e.Message() : std::string()));
    } catch (const std::exception& e) {
      AnswerLine(std::string("failure ") + e.what());
    }
  }
}

}  // namespace testing_support
