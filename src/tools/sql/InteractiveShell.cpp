// The interactive loop, the shell's own commands and the schema text of a table.
#include "tools/sql/InteractiveShell.h"

#include <chrono>
#include <exception>
#include <vector>

#include "engine/client/ABSTable.h"
#include "engine/types/ABSExcept.h"
#include "tools/common/Utf8.h"
#include "tools/sql/ResultWriter.h"
#include "tools/sql/ShellDatabase.h"
#include "tools/sql/StatementBuffer.h"

namespace sqlshell {

namespace {

constexpr const char* kHelp =
    "Statements end with \";\" and may run over several lines; a result's rows are shown\n"
    "as a grid. Commands:\n"
    "  .tables          list the tables\n"
    "  .schema [TABLE]  the CREATE statements of a table (or of every table)\n"
    "  .help            this text\n"
    "  .quit            leave the shell (also .exit, or the end of the input)\n";

// Cuts blanks, tabs and line ends from both ends; an all-blank text gives an empty string.
std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Adds an "s" except for exactly one: 1 gives "1 row", 0 gives "0 rows".
std::string Plural(int64_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Elapsed time in seconds with three decimals; 1234 ms gives "1.234 s".
std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

// Joins the columns with ", ", each followed by DESC and/or NOCASE as flagged, e.g. "Name DESC
// NOCASE, Id".
std::string ColumnList(const std::vector<TABSIndexColumn>& columns) {
  std::string text;
  for (const TABSIndexColumn& column : columns) {
    if (!text.empty()) text += ", ";
    text += column.Name;
    if (column.Descending != 0) text += " DESC";
    if (column.CaseInsensitive != 0) text += " NOCASE";
  }
  return text;
}

}  // namespace

// Opens the table read-only under the shell database's name, so an unknown table throws here;
// ShowSchema catches and reports it.
std::string TableSchema(ShellDatabase& database, std::string_view tableName) {
  TABSTable table;
  table.SetDatabaseName(database.Database().DatabaseName());
  table.SetTableName(tableName);
  table.SetReadOnly(true);
  table.Open();
  // The table's items (fields, then a primary key), and the other indexes after it.
  std::vector<std::string> items;
  for (int32_t i = 0; i < table.FieldDefs.Count(); ++i) {
    const TABSFieldDef& field = table.FieldDefs.Items(i);
    std::string item = field.Name + " " + std::string(AdvancedTypeName(field.AdvancedType()));
    // GUID strings are left without a size, while other strings and byte fields get theirs; a
    // string of size 40 reads as its type name followed by "(40)".
    if ((IsStringAdvancedType(field.AdvancedType()) && field.AdvancedType() != aftGuid) ||
        IsBytesAdvancedType(field.AdvancedType())) {
      item += "(" + std::to_string(field.Size()) + ")";
    }
    items.push_back(std::move(item));
  }
  std::string indexes;
  for (int32_t i = 0; i < table.IndexDefs.Count(); ++i) {
    const TABSIndexDef& index = table.IndexDefs.Items(i);
    // Temporary indexes are skipped; a primary key becomes a CONSTRAINT item inside CREATE TABLE,
    // every other index a CREATE INDEX statement after it.
    if (index.IsTemporary()) continue;
    if (index.Primary != 0) {
      items.push_back("CONSTRAINT " + index.Name + " PRIMARY KEY (" + ColumnList(index.Columns) + ")");
      continue;
    }
    indexes += std::string("CREATE ") + (index.Unique != 0 ? "UNIQUE " : "") + "INDEX " + index.Name + " ON " +
               table.TableName() + " (" + ColumnList(index.Columns) + ");\n";
  }
  std::string text = "CREATE TABLE " + table.TableName() + " (\n";
  // Every item but the last ends with a comma.
  for (size_t i = 0; i < items.size(); ++i) text += "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  // The whole text, names included, is turned from the engine's code page into UTF-8 in one step.
  return tools::AnsiToUtf8(text + ");\n" + indexes);
}

int InteractiveShell::Run(const TLineSource& readLine) {
  StatementBuffer buffer;
  std::string line;
  // The continuation prompt shows while the buffer holds an unfinished statement.
  while (readLine(buffer.Pending() ? kContinuationPrompt : kPrompt, line)) {
    // A line starting with "." after blanks is a command only when no statement is pending; inside
    // a statement it goes to the buffer as text.
    if (!buffer.Pending() && Trimmed(line).rfind('.', 0) == 0) {
      // Only .quit or .exit returns false; the buffer is empty then, so no typed text is dropped.
      if (!RunCommand(Trimmed(line))) return FFailures;
      continue;
    }
    // One line may complete several statements; each runs in turn, and a failing one does not keep
    // the later ones from running.
    for (const std::string& statement : buffer.AddLine(line)) RunStatement(statement);
  }
  // The end of the input ends the statement being typed.
  if (buffer.Pending()) {
    for (const std::string& statement : buffer.AddLine(";")) RunStatement(statement);
  }
  return FFailures;
}

bool InteractiveShell::RunCommand(std::string_view line) {
  // The command is the text up to the first blank or tab, the argument the trimmed rest or empty;
  // ".schema   T " gives ".schema" and "T".
  const size_t blank = line.find_first_of(" \t");
  const std::string command(line.substr(0, blank));
  const std::string argument = blank == std::string_view::npos ? std::string() : Trimmed(line.substr(blank));
  if (command == ".quit" || command == ".exit") return false;
  if (command == ".help") {
    std::fputs(kHelp, FOut);
  } else if (command == ".tables") {
    for (const std::string& name : FDatabase.TableNames()) std::fprintf(FOut, "%s\n", tools::AnsiToUtf8(name).c_str());
  } else if (command == ".schema") {
    if (!argument.empty()) {
      ShowSchema(argument);
    } else {
      // Without an argument, one schema per table in TableNames' case-blind order; a table that
      // fails is reported and the next one still shows.
      for (const std::string& name : FDatabase.TableNames()) ShowSchema(name);
    }
  } else {
    // An unknown command counts as a failure, like a failed statement.
    Error("unknown command '" + command + "'; .help lists the commands");
  }
  std::fflush(FOut);
  return true;
}

void InteractiveShell::ShowSchema(std::string_view tableName) {
  try {
    // The name is turned into the engine's code page before the lookup; any error is reported and
    // counted instead of leaving the shell.
    std::fputs(TableSchema(FDatabase, tools::Utf8ToAnsi(tableName)).c_str(), FOut);
  } catch (const std::exception& e) {
    Error(e.what());
  }
}

void InteractiveShell::RunStatement(const std::string& statement) {
  // The time shown covers running the statement and reading all its rows into the grid.
  const auto start = std::chrono::steady_clock::now();
  try {
    TABSQuery* result = FDatabase.Run(statement, FParams);
    if (result != nullptr) {
      int64_t rows = 0;
      // The grid is built in full and the query closed before anything is printed, so a failure
      // while reading rows prints no partial grid.
      const std::string grid = FormatGrid(*result, rows);
      result->Close();
      std::fputs(grid.c_str(), FOut);
      std::fprintf(FOut, "(%s, %s)\n", Plural(rows, "row").c_str(),
                   Seconds(std::chrono::steady_clock::now() - start).c_str());
    } else {
      // With no rows returned, the row count comes from the query's last run.
      std::fprintf(FOut, "OK, %s affected (%s)\n", Plural(FDatabase.RowsAffected(), "row").c_str(),
                   Seconds(std::chrono::steady_clock::now() - start).c_str());
    }
  } catch (const std::exception& e) {
    Error(e.what());
  }
  std::fflush(FOut);
}

void InteractiveShell::Error(const std::string& message) {
  ++FFailures;
  // Flushing the output first keeps an error message after the output that preceded it when both
  // reach one terminal.
  std::fflush(FOut);
  // The engine's messages are in its code page (they may quote the user's text).
  std::fprintf(FErr, "Error: %s\n", tools::AnsiToUtf8(message).c_str());
  std::fflush(FErr);
}

}  // namespace sqlshell
