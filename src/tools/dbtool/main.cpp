// dozo-dbtool: the command-line maintenance tool for database files. It parses the
// command line, runs one command and maps the outcome to the exit status: 0 success,
// 1 the database is unusable, could not be repaired or pruned (the engine's message on
// standard error) or, for check, inconsistent (the findings on standard output), 2 a
// wrong command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "engine/sql/functions/ABSExprNodeDateFunction.h"
#include "engine/types/ABSExcept.h"
#include "tools/common/Utf8.h"
#include "tools/dbtool/Commands.h"
#include "tools/dbtool/CommandLine.h"
#include "tools/dbtool/ConsistencyCheck.h"
#include "tools/dbtool/Prune.h"
#include "tools/dbtool/SampleInstall.h"
#include "tools/dbtool/TableDump.h"
#include "tools/dbtool/WhitelistDatabase.h"

namespace {

constexpr int kExitUnusable = 1;
constexpr int kExitUsage = 2;

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw dbtool::UsageError("no command given");
  if (dbtool::WantsHelp(args) || args[0] == "help") {
    std::fputs(dbtool::kUsage, stdout);
    return 0;
  }
  if (args[0] == "create") {
    dbtool::RunCreate(dbtool::ParseCreate(args));
    return 0;
  }
  if (args[0] == "create-whitelist") {
    dbtool::CreateWhitelist(dbtool::ParseCreateWhitelist(args), stderr);
    return 0;
  }
  if (args[0] == "info") {
    const std::string json = dbtool::DescribeDatabase(dbtool::ParseInfo(args));
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (args[0] == "tables") {
    for (const std::string& name : dbtool::ListTables(dbtool::ParseInfo(args))) {
      std::fputs(tools::AnsiToUtf8(name).c_str(), stdout);
      std::fputc('\n', stdout);
    }
    return 0;
  }
  if (args[0] == "check") {
    const dbtool::CheckReport report = dbtool::CheckDatabase(dbtool::ParseInfo(args));
    std::fputs(dbtool::FormatCheckReport(report).c_str(), stdout);
    return report.Consistent() ? 0 : kExitUnusable;
  }
  if (args[0] == "repair") {
    dbtool::RunRepair(dbtool::ParseInfo(args), stderr);
    return 0;
  }
  if (args[0] == "install-sample") {
    const std::string line = dbtool::InstallSample(dbtool::ParseInstallSample(args), stderr);
    std::fputs((line + "\n").c_str(), stdout);
    return 0;
  }
  if (args[0] == "prune") {
    const dbtool::PruneOptions options = dbtool::ParsePrune(args);
    // The service stamps its last hits with the local clock; the cutoff is taken from it.
    const int64_t count = dbtool::PruneWhitelist(options, ABSLocalNow());
    std::fputs((dbtool::PruneSummary(options, count) + "\n").c_str(), stdout);
    return 0;
  }
  if (args[0] == "dump") {
    dbtool::DumpTable(dbtool::ParseDump(args), stdout);
    return 0;
  }
  throw dbtool::UsageError("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Run(args);
  } catch (const dbtool::UsageError& e) {
    std::fprintf(stderr, "dozo-dbtool: %s\n\n%s", e.what(), dbtool::kUsage);
    return kExitUsage;
  } catch (const Exception& e) {
    // The engine's and the database component's messages as they stand.
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return kExitUnusable;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dozo-dbtool: %s\n", e.what());
    return kExitUnusable;
  }
}
