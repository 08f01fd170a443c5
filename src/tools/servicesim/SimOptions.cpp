// Command-line parsing of the service simulator.
#include "tools/servicesim/SimOptions.h"

#include <charconv>

namespace servicesim {

const char* const kSimUsage = "usage: dozo-service-sim FILE [--rate N] [--seconds S] [--seed S] [--log FILE]\n";

namespace {

// from_chars reads plain decimal digits only, so a sign, a leading space or trailing text fails:
// "20x" stops at 'x' and is rejected, and "99999999999999999999" overflows and is rejected too.
uint64_t ParseNumber(const std::string& option, const std::string& text, uint64_t low, uint64_t high) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value < low || value > high) {
    throw UsageError(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + text + "'");
  }
  return value;
}

}  // namespace

SimOptions ParseSimOptions(const std::vector<std::string>& args) {
  SimOptions options;
  bool haveFile = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" has size 1 and is taken as the file name, not as an option.
    if (arg.size() > 1 && arg[0] == '-') {
      if (arg != "--rate" && arg != "--seconds" && arg != "--seed" && arg != "--log") {
        throw UsageError("unknown option '" + arg + "'");
      }
      if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
      const std::string& value = args[++i];
      if (arg == "--rate") {
        // The range limit keeps the value within int32_t before the cast.
        options.Rate = static_cast<int32_t>(ParseNumber(arg, value, 1, kMaxRate));
      } else if (arg == "--seconds") {
        options.Seconds = static_cast<int32_t>(ParseNumber(arg, value, 1, kMaxSeconds));
      } else if (arg == "--seed") {
        options.Seed = ParseNumber(arg, value, 0, UINT64_MAX);
      } else {
        // An empty value would mean no log, so it is refused.
        if (value.empty()) throw UsageError("--log needs a file name");
        options.LogFile = value;
      }
      continue;
    }
    if (haveFile) throw UsageError("more than one file given: '" + arg + "'");
    options.File = arg;
    // An empty argument sets File but leaves haveFile false, so a later file argument replaces it;
    // with none, the run ends with "no database file given".
    haveFile = !arg.empty();
  }
  if (!haveFile) throw UsageError("no database file given");
  return options;
}

}  // namespace servicesim
