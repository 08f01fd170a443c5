// Showing the progress line.
#include "tools/dbtool/ProgressLine.h"

#include <utility>

namespace dbtool {

ProgressLine::ProgressLine(std::FILE* out, int64_t total, TextOf textOf)
    : FOut(out), FTotal(total), FTextOf(std::move(textOf)) {}

// Held back while the run is under a second old or the last show was under 100 ms ago, so even
// thousands of calls a second draw at most ten lines.
void ProgressLine::Update(int64_t done) {
  const Clock::time_point now = Clock::now();
  if (now - FStart < std::chrono::seconds(1) || now - FLastShown < std::chrono::milliseconds(100)) return;
  Show(done);
  FLastShown = now;
}

void ProgressLine::Finish() {
  // A short run that never showed stays silent; otherwise the line is redrawn at the total and
  // ended.
  if (FOut == nullptr || (!FShown && Clock::now() - FStart < std::chrono::seconds(1))) return;
  Show(FTotal);
  std::fputc('\n', FOut);
  std::fflush(FOut);
}

void ProgressLine::Show(int64_t done) {
  if (FOut == nullptr) return;
  std::fprintf(FOut, "\r%s", FTextOf(done).c_str());
  std::fflush(FOut);
  FShown = true;
}

}  // namespace dbtool
