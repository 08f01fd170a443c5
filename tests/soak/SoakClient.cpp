// The view results are verified row by row against the filter as the user meant it; the
// engine's LIKE decides what is in the result, this code decides independently whether it
// should be.
#include "soak/SoakClient.h"

#include <array>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/client/query/ABSQuery.h"
#include "tools/servicesim/ServiceSimulator.h"
#include "tools/servicesim/StopSignals.h"

namespace soak {

namespace {

// The capitalised fragments check that the comparison ignores ASCII case; '@' and '.de' test
// matching across the parts of an address.
constexpr std::array<std::string_view, 16> kFragments = {
    "a", "e", "k", "m", "s", "anna", "schmidt", "example", "Example-Corp", "GMAIL.com", "mail", ".de", ".com", "x", "o",
    "@"};

// Only A to Z are lowered; every other byte, including those of UTF-8 characters, stays as it is.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool Matches(const std::string& address, const std::string& text, uint8_t matchOption) {
  const std::string value = AsciiLower(address);
  switch (matchOption) {
    case kMatchExactly:
      return value == text;
    case kMatchStartsWith:
      return value.rfind(text, 0) == 0;
    case kMatchEndsWith:
      return value.size() >= text.size() && value.compare(value.size() - text.size(), text.size(), text) == 0;
    default:
      return value.find(text) != std::string::npos;
  }
}

}  // namespace

// Only a lock timeout is retried. Before each retry the loop waits on the stop signals, so a
// SIGTERM during the wait ends it with false.
bool OpenWhitelist(TDbOperations& operations) {
  for (;;) {
    try {
      operations.Open();
      return true;
    } catch (const EABSException& e) {
      if (!servicesim::IsLockTimeout(e)) throw;
    }
    if (servicesim::WaitForStop(20000000)) return false;
  }
}

TFilter RandomFilter(std::mt19937_64& random) {
  TFilter filter;
  filter.Expression = std::string(kFragments[random() % kFragments.size()]);
  filter.MatchOption = static_cast<uint8_t>(random() % 4);
  // The scope, 1 to 3, is later tested bit by bit against kScopeSender and kScopeRecipient in
  // VerifyViewResult.
  filter.SetScope(static_cast<uint8_t>(1 + random() % 3));
  return filter;
}

// Gives a limit from 5 to 304.
int32_t RandomLimit(std::mt19937_64& random) { return static_cast<int32_t>(5 + random() % 300); }

std::string VerifyViewResult(TDbOperations& operations, const TFilter& filter, int32_t limit) {
  TABSQuery& result = operations.Result();
  const std::string text = AsciiLower(filter.Expression);
  std::set<std::pair<std::string, std::string>> seen;
  int64_t rows = 0;
  for (result.First(); !result.Eof(); result.Next()) {
    ++rows;
    const std::string sender = result.FieldByName(kWhitelistSender).AsString();
    const std::string recipient = result.FieldByName(kWhitelistRecipient).AsString();
    const std::string row = "'" + sender + "' / '" + recipient + "'";
    // The pair is the key, so a second row with the same pair fails at once.
    if (!seen.emplace(sender, recipient).second) return "row " + row + " twice in the result";
    const bool matched = ((filter.Scope() & kScopeSender) && Matches(sender, text, filter.MatchOption)) ||
                         ((filter.Scope() & kScopeRecipient) && Matches(recipient, text, filter.MatchOption));
    // An empty expression filters nothing, so then only duplicates and the row count are checked.
    if (!filter.Expression.empty() && !matched) {
      return "row " + row + " does not pass the filter '" + filter.Expression + "' (match " +
             std::to_string(filter.MatchOption) + ", scope " + std::to_string(filter.Scope()) + ")";
    }
  }
  // One row above the limit is accepted: with limit 5, six rows pass and seven fail.
  if (rows > int64_t{limit} + 1) {
    return std::to_string(rows) + " rows for a limit of " + std::to_string(limit);
  }
  return std::string();
}

ClientArguments ParseClientArguments(int argc, char** argv) {
  if (argc < 3 || argc > 4) throw std::invalid_argument("usage: FILE SEED [LOG]");
  ClientArguments arguments;
  arguments.File = argv[1];
  // std::stoull throws std::invalid_argument or std::out_of_range for a seed that is not a number
  // in range.
  arguments.Seed = std::stoull(argv[2]);
  if (argc == 4) arguments.LogFile = argv[3];
  return arguments;
}

}  // namespace soak
