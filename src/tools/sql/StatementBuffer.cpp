// A resumable scan over the typed text, so that each line is looked at once.
#include "tools/sql/StatementBuffer.h"

namespace sqlshell {

namespace {

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<std::string> StatementBuffer::AddLine(std::string_view line) {
  // Lines are joined with "\n", so a line comment ends where the next line starts and a quote may
  // span lines.
  if (!FText.empty()) FText += '\n';
  FText.append(line);
  std::vector<std::string> statements;
  size_t start = 0;
  // Scanning resumes where the last call stopped, in FState; start is 0 because FText was cut back
  // to just after the last ";".
  size_t pos = FScanned;
  while (pos < FText.size()) {
    const char c = FText[pos];
    const char next = pos + 1 < FText.size() ? FText[pos + 1] : '\0';
    switch (FState) {
      case Scan::Quote:
        // Inside a backquoted text a backslash skips the character after it.
        if (FClosing == '`' && c == '\\') {
          ++pos;
        } else if (c == FClosing) {
          // A doubled closing character stands for itself.
          if (next == FClosing) {
            ++pos;
          } else {
            FState = Scan::Plain;
          }
        }
        break;
      case Scan::LineComment:
        if (c == '\n') FState = Scan::Plain;
        break;
      case Scan::BlockComment:
        if (c == '*' && next == '/') {
          ++pos;
          FState = Scan::Plain;
        }
        break;
      case Scan::Plain:
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
          FState = Scan::Quote;
          FClosing = c == '[' ? ']' : c;
        } else if (c == '-' && next == '-') {
          FState = Scan::LineComment;
          ++pos;
        } else if (c == '/' && next == '*') {
          FState = Scan::BlockComment;
          ++pos;
        } else if (c == ';') {
          // The statement runs from just after the previous ";" to this one, trimmed; ";;" yields
          // an empty text and is dropped.
          std::string statement = Trimmed(std::string_view(FText).substr(start, pos - start));
          if (!statement.empty()) statements.push_back(std::move(statement));
          start = pos + 1;
        }
        break;
    }
    ++pos;
  }
  // A line comment ends with its line.
  if (FState == Scan::LineComment) FState = Scan::Plain;
  // Completed statements are cut off; the rest waits for the next line.
  FText.erase(0, start);
  FScanned = FText.size();
  // Blank leftover outside any quote or comment is not pending, so the normal prompt comes back.
  if (FState == Scan::Plain && Trimmed(FText).empty()) {
    FText.clear();
    FScanned = 0;
  }
  return statements;
}

bool StatementBuffer::Pending() const { return !FText.empty(); }

void StatementBuffer::Clear() {
  FText.clear();
  FScanned = 0;
  FState = Scan::Plain;
}

}  // namespace sqlshell
