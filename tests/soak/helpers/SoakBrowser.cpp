// The browser side of the soak test, a helper process: what a user of the browser does
// to the whitelist beside the running service, over and over until SIGTERM: open the
// file, run view queries under random filters and limits (each result verified), mark a
// few rows of a result and delete them (DeleteMarked), close, open again. Every deletion
// goes to the change log of the service simulator's form: announced with its rows before
// DeleteMarked, confirmed after it returned.
//
//   SoakBrowser FILE SEED LOG
//
// Exit status 0 after SIGTERM, with "opens <n> queries <n> deleted <n>" on standard
// output; 1 with the message on standard error for a failure or a wrong result.
#include <cstdio>
#include <exception>
#include <random>
#include <set>
#include <vector>

#include "engine/client/query/ABSQuery.h"
#include "soak/SoakClient.h"
#include "tools/servicesim/ChangeLog.h"
#include "tools/servicesim/ServiceSimulator.h"

namespace {

struct Counts {
  int64_t Opens = 0;
  int64_t Queries = 0;
  int64_t Deleted = 0;
};

// The rows at the marked positions of the open result, as DeleteMarked will delete them.
std::vector<servicesim::LoggedChange> MarkedRows(TABSQuery& result, const std::set<int32_t>& marked) {
  std::vector<servicesim::LoggedChange> rows;
  result.First();
  int32_t at = 0;
  for (int32_t position : marked) {
    result.MoveBy(position - at);
    at = position;
    servicesim::LoggedChange row;
    row.Kind = servicesim::ChangeKind::Delete;
    row.Sender = result.FieldByName(kWhitelistSender).AsString();
    row.Recipient = result.FieldByName(kWhitelistRecipient).AsString();
    rows.push_back(std::move(row));
  }
  return rows;
}

// One query, checked, and now and then a deletion of some of its rows.
void BrowseOnce(TDbOperations& operations, std::mt19937_64& random, servicesim::ChangeLogWriter& log,
                Counts& counts) {
  const TFilter filter = soak::RandomFilter(random);
  const int32_t limit = soak::RandomLimit(random);
  const int64_t found = operations.Query(limit, filter);
  ++counts.Queries;
  const std::string problem = soak::VerifyViewResult(operations, filter, limit);
  if (!problem.empty()) throw std::runtime_error("wrong view result: " + problem);
  if (found == 0 || random() % 2 == 0) return;
  std::set<int32_t> marked;
  const int64_t wanted = 1 + static_cast<int64_t>(random() % 3);
  for (int64_t i = 0; i < wanted; ++i) marked.insert(static_cast<int32_t>(random() % static_cast<uint64_t>(found)));
  std::vector<servicesim::LoggedChange> rows = MarkedRows(operations.Result(), marked);
  TIntegerList list;
  for (int32_t position : marked) list.Add(position);
  const int64_t begin = servicesim::MonotonicNs();
  for (servicesim::LoggedChange& row : rows) {
    row.BeginNs = begin;
    log.Announce(row);
  }
  operations.DeleteMarked(list);
  const int64_t end = servicesim::MonotonicNs();
  for (servicesim::LoggedChange& row : rows) {
    row.EndNs = end;
    log.Confirm(row);
  }
  counts.Deleted += static_cast<int64_t>(rows.size());
}

void Browse(const soak::ClientArguments& arguments) {
  std::mt19937_64 random(arguments.Seed);
  servicesim::ChangeLogWriter log(arguments.LogFile);
  Counts counts;
  bool stop = false;
  while (!stop) {
    TDbOperations operations;
    operations.SetFileName(arguments.File);
    if (!soak::OpenWhitelist(operations)) break;
    ++counts.Opens;
    const int64_t rounds = 2 + static_cast<int64_t>(random() % 5);
    for (int64_t round = 0; round < rounds && !stop; ++round) {
      try {
        BrowseOnce(operations, random, log, counts);
      } catch (const EABSException& e) {
        // Rows announced and not confirmed stay open in the log: they may be gone or not.
        if (!servicesim::IsLockTimeout(e)) throw;
      }
      stop = soak::WaitForStop(static_cast<int64_t>(random() % 20) * 1000000);
    }
    operations.Close();
    stop = stop || soak::WaitForStop(static_cast<int64_t>(random() % 30) * 1000000);
  }
  std::printf("opens %lld queries %lld deleted %lld\n", static_cast<long long>(counts.Opens),
              static_cast<long long>(counts.Queries), static_cast<long long>(counts.Deleted));
}

}  // namespace

int main(int argc, char** argv) {
  soak::BlockStopSignals();
  try {
    const soak::ClientArguments arguments = soak::ParseClientArguments(argc, argv);
    if (arguments.LogFile.empty()) throw std::invalid_argument("usage: FILE SEED LOG");
    Browse(arguments);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SoakBrowser: %s\n", e.what());
    return 1;
  }
}
