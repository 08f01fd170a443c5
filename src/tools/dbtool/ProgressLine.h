// The progress line of the tool's long runs (writing a whitelist, repairing a database):
// "\r" and a text on standard error, shown only once the run has taken more than a
// second and at most ten times a second, so that short runs stay quiet and a terminal is
// not flooded. The caller decides how often it asks; the clock is read on every Update.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace dbtool {

class ProgressLine {
 public:
  // The text shown for an amount done.
  using TextOf = std::function<std::string(int64_t done)>;

  // out nullptr: nothing is shown.
  ProgressLine(std::FILE* out, int64_t total, TextOf textOf);

  void Update(int64_t done);
  // Shows the total and ends the line, when the line was shown or the run was long.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  void Show(int64_t done);

  std::FILE* FOut;
  int64_t FTotal;
  TextOf FTextOf;
  Clock::time_point FStart = Clock::now();
  Clock::time_point FLastShown;
  bool FShown = false;
};

}  // namespace dbtool
