// Opening the shell's database and running texts through its query.
#include "tools/sql/ShellDatabase.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/Locale.h"
#include "tools/common/Utf8.h"
#include "tools/sql/ShellOptions.h"

namespace sqlshell {

ShellDatabase::ShellDatabase(const ShellOptions& options) {
  // A name of its own, so that two shells in one process (tests) never meet.
  char name[64];
  std::snprintf(name, sizeof name, "dozo-sql-%p", static_cast<const void*>(this));
  FDatabase.SetDatabaseName(name);
  FDatabase.SetDatabaseFileName(options.File);
  FDatabase.SetPassword(options.Password);
  FDatabase.SetMultiUser(options.MultiUser);
  FDatabase.SetExclusive(!options.MultiUser);
  FDatabase.SetSilentMode(true);
  std::error_code error;
  if (options.Create && !std::filesystem::exists(options.File, error)) FDatabase.CreateDatabase();
  FDatabase.Open();
  FQuery.SetDatabaseName(name);
}

ShellDatabase::~ShellDatabase() {
  try {
    FQuery.Close();
    FDatabase.Close();
  } catch (...) {
    // Closing at exit cannot report; the engine's own destructors release what is left.
  }
}

TABSQuery* ShellDatabase::Run(std::string_view text, const std::vector<std::pair<std::string, std::string>>& params) {
  FQuery.Close();
  // The user types UTF-8; the engine keeps its texts in its code page.
  FQuery.SetSQLText(tools::Utf8ToAnsi(text));
  for (const auto& [name, value] : params) {
    if (TABSParam* param = FQuery.Params().FindParam(name)) param->SetAsString(tools::Utf8ToAnsi(value));
  }
  return FQuery.Execute() ? &FQuery : nullptr;
}

std::vector<std::string> ShellDatabase::TableNames() {
  std::vector<std::string> names;
  FDatabase.GetTableNames(names);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::UpperAnsi(a) < platform::UpperAnsi(b);
  });
  return names;
}

}  // namespace sqlshell
