// The database dozo-sql works on and the query it runs texts through. The database is a
// component of the default session, opened single-user (exclusive) unless multi-user is
// asked for, silent (the shell asks nothing), created first when asked for and missing.
// Each text runs through the one query: when the text's last statement returns rows the
// query is left open on them for the caller to print, and is closed by the next run.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"

namespace sqlshell {

struct ShellOptions;

class ShellDatabase {
 public:
  // Opens (or creates) the file; the engine's errors pass.
  explicit ShellDatabase(const ShellOptions& options);
  ~ShellDatabase();
  ShellDatabase(const ShellDatabase&) = delete;
  ShellDatabase& operator=(const ShellDatabase&) = delete;

  // Runs `text` with the parameters bound (as text; names the text does not use are left
  // out). Answers the query open on the rows of the last statement, or nullptr when it
  // returns none.
  TABSQuery* Run(std::string_view text, const std::vector<std::pair<std::string, std::string>>& params);
  // Rows changed by the last run.
  int64_t RowsAffected() const { return FQuery.RowsAffected(); }
  TABSDatabase& Database() { return FDatabase; }
  // The table names, sorted ignoring case.
  std::vector<std::string> TableNames();

 private:
  TABSDatabase FDatabase;
  TABSQuery FQuery;
};

}  // namespace sqlshell
