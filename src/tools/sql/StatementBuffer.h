// The lines an interactive user types, gathered into statements: a statement ends at a
// ";" that stands outside quoted texts ('...', "...", [...], `...`) and comments (-- to
// the end of the line, /* ... */), so one line may hold several statements and one
// statement may run over several lines. What follows the last ";" waits for more lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sqlshell {

class StatementBuffer {
 public:
  // Adds a line (without its line end) and answers the statements it completed, each
  // without its ";" and surrounding blanks; empty statements (";;") are left out.
  std::vector<std::string> AddLine(std::string_view line);
  // Whether a statement has begun and not ended (the prompt shows it).
  bool Pending() const;
  void Clear();

 private:
  // Where a scan of FText stopped: inside a quote or block comment the next line goes on.
  enum class Scan : char { Plain, Quote, LineComment, BlockComment };

  std::string FText;
  // FText before this offset has been scanned, in this state.
  size_t FScanned = 0;
  Scan FState = Scan::Plain;
  char FClosing = 0;
};

}  // namespace sqlshell
