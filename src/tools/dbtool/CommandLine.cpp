// Options come as "--name value" or "--name=value"; the one positional argument is the
// database file. Numbers are plain decimal digits, so that "08", "1e3" or "12k" are
// caught instead of being read as something the user did not mean.
#include "tools/dbtool/CommandLine.h"

#include <charconv>
#include <functional>
#include <map>

#include "engine/codec/ABSCipher.h"

namespace dbtool {

const char* const kUsage =
    "Usage: dozo-dbtool COMMAND FILE [OPTIONS]\n"
    "\n"
    "Maintenance of database files.\n"
    "\n"
    "Commands:\n"
    "  create FILE [OPTIONS]      create an empty database; an existing FILE is replaced\n"
    "      --page-size N          bytes per page, 512..65535 (default 4096)\n"
    "      --pages-per-extent N   pages per allocation extent, 1..1024 (default 8)\n"
    "      --max-connections N    sessions that may use the file at once, 1..65535\n"
    "                             (default 500)\n"
    "      --password TEXT        encrypt the database with this password\n"
    "      --cipher ID            cipher of an encrypted database, 0..7 (default 0)\n"
    "  info FILE [--password TEXT]\n"
    "                             print one JSON object: the header fields, encryption,\n"
    "                             connection limit, table names and the number of pages\n"
    "                             of each page type (free pages under \"free\")\n"
    "\n"
    "Options may also be written --name=VALUE.\n"
    "  --help                     show this text and exit\n"
    "\n"
    "Exit status: 0 success; 1 the database is unusable (the engine's message is\n"
    "written to standard error); 2 a wrong command line.\n";

namespace {

int64_t ParseNumber(const std::string& option, const std::string& text, int64_t low, int64_t high) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (!digitsOnly || error != std::errc() || stop != end) {
    throw UsageError("option " + option + " needs a whole number, not '" + text + "'");
  }
  if (value < low || value > high) {
    throw UsageError("option " + option + " must lie between " + std::to_string(low) + " and " +
                     std::to_string(high) + ", not " + text);
  }
  return value;
}

using OptionHandler = std::function<void(const std::string& option, const std::string& value)>;

// Walks the arguments: the file once, then known options with their values.
std::string ParseArguments(const std::vector<std::string>& args, const std::map<std::string, OptionHandler>& options) {
  std::string file;
  bool haveFile = false;
  for (size_t index = 1; index < args.size(); ++index) {
    const std::string& arg = args[index];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const auto handler = options.find(name);
      if (handler == options.end()) throw UsageError("unknown option '" + name + "' for " + args[0]);
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else {
        if (index + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
        value = args[++index];
      }
      handler->second(name, value);
    } else if (!haveFile && !arg.empty() && arg[0] != '-') {
      file = arg;
      haveFile = true;
    } else {
      throw UsageError("unexpected argument '" + arg + "'");
    }
  }
  if (!haveFile) throw UsageError(args[0] + " needs a database FILE");
  return file;
}

}  // namespace

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

CreateOptions ParseCreate(const std::vector<std::string>& args) {
  CreateOptions result;
  const std::map<std::string, OptionHandler> options = {
      {"--page-size",
       [&](const std::string& o, const std::string& v) {
         result.PageSize = uint16_t(ParseNumber(o, v, kMinPageSize, kMaxPageSize));
       }},
      {"--pages-per-extent",
       [&](const std::string& o, const std::string& v) {
         result.PagesPerExtent = uint16_t(ParseNumber(o, v, kMinPagesPerExtent, kMaxPagesPerExtent));
       }},
      {"--max-connections",
       [&](const std::string& o, const std::string& v) {
         result.MaxConnections = int32_t(ParseNumber(o, v, kMinConnections, kMaxConnections));
       }},
      {"--password", [&](const std::string&, const std::string& v) { result.Password = v; }},
      {"--cipher",
       [&](const std::string& o, const std::string& v) {
         result.Cipher = uint8_t(ParseNumber(o, v, 0, kABSCipherCount - 1));
       }},
  };
  result.File = ParseArguments(args, options);
  return result;
}

InfoOptions ParseInfo(const std::vector<std::string>& args) {
  InfoOptions result;
  const std::map<std::string, OptionHandler> options = {
      {"--password", [&](const std::string&, const std::string& v) { result.Password = v; }},
  };
  result.File = ParseArguments(args, options);
  return result;
}

}  // namespace dbtool
