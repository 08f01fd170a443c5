// Options come as "--name value" or "--name=value", flags as "--name"; the positional
// arguments (the database file, for dump also the table) come in their order. Numbers
// are plain decimal digits, so that "1e3", "-5" or "12k" are caught instead of being read
// as something the user did not mean.
#include "tools/dbtool/CommandLine.h"

#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <utility>

#include "engine/codec/ABSCipher.h"
#include "tools/dbtool/WhitelistGenerator.h"

namespace dbtool {

// The ranges and defaults this text states repeat the constants and member defaults in
// CommandLine.h (page size 512..65535 and 4096, pages per extent 1..1024 and 8, connections
// 1..65535 and 500, rows up to 2147483647, seed up to the largest int64_t), so a change to one
// needs the same change to the other.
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
    "  create-whitelist FILE --rows N [OPTIONS]\n"
    "                             create a database (FILE must not exist yet) with the\n"
    "                             table DOZO (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL,\n"
    "                             DOZO_LASTHIT; primary key over sender and recipient)\n"
    "                             and N generated rows, 0..2147483647, committed 10000\n"
    "                             to a transaction; runs longer than a second show their\n"
    "                             progress on standard error\n"
    "      --seed S               generator seed, 0..9223372036854775807 (default 1);\n"
    "                             the same seed gives the same rows\n"
    "      --size CHARS           characters per address column, 24..65535 (default 100)\n"
    "      --mixed-case           addresses in mixed case, as people type them\n"
    "      --page-size N, --pages-per-extent N, --max-connections N  as for create\n"
    "  info FILE [--password TEXT]\n"
    "                             print one JSON object: the header fields, encryption,\n"
    "                             connection limit, table names and the number of pages\n"
    "                             of each page type (free pages under \"free\")\n"
    "  tables FILE [--password TEXT]\n"
    "                             print the table names, one per line, in stored order\n"
    "  dump FILE TABLE [--index NAME] [--password TEXT]\n"
    "                             print the table as CSV (UTF-8, quoted as RFC 4180 asks):\n"
    "                             a header of field names, then the rows in physical\n"
    "                             order or in the order of the index NAME. NULL is an\n"
    "                             empty field; DATE 2024-05-31, TIME 13:45:00, DATETIME\n"
    "                             2024-05-31 13:45:00 (\".mmm\" added for milliseconds);\n"
    "                             LOGICAL true/false; numbers plainly; BYTES and VARBYTES\n"
    "                             in hex; MEMO fields as their text, BLOB fields as\n"
    "                             \"[N bytes]\"\n"
    "  check FILE [--password TEXT]\n"
    "                             verify the allocation maps against every page chain,\n"
    "                             the owner and type of record pages, record counts, the\n"
    "                             entries of every index and every B-tree; print \"OK\"\n"
    "                             and a summary, or one line per finding. Errors give\n"
    "                             exit status 1; warnings (used pages that nothing\n"
    "                             lists) alone do not\n"
    "  repair FILE [--password TEXT]\n"
    "                             repair a database left in the middle of a commit (or\n"
    "                             any database): every table is copied, records and\n"
    "                             BLOB values read without checking their pages' owner,\n"
    "                             into a new FILE.tmp (replacing any such file), which\n"
    "                             then takes the place of FILE in one rename.\n"
    "                             FILE must not be in use. A failed repair removes\n"
    "                             FILE.tmp and leaves FILE as it was. Runs longer than a\n"
    "                             second show the percentage done on standard error\n"
    "  install-sample DIR [--rows N] [--seed S]\n"
    "                             lay out under DIR what the browser finds where the mail\n"
    "                             filter service is installed: DIR/registry.ini (the\n"
    "                             registry stand-in with the service's key),\n"
    "                             DIR/service/rarido.ini and a generated whitelist\n"
    "                             DIR/data/dozo.abs of N rows (default 1000; the file must\n"
    "                             not exist yet); prints the DOZO_REGISTRY=... line that\n"
    "                             points the browser at it\n"
    "  prune FILE --older-than DAYS [--dry-run] [--password TEXT]\n"
    "                             remove the whitelist entries (table DOZO) whose\n"
    "                             DOZO_LASTHIT is before now minus DAYS days, 0..2147483647\n"
    "                             (an entry exactly DAYS days old stays; one without a\n"
    "                             last hit always stays), 250 to a transaction, beside\n"
    "                             the mail filter service; print \"removed N entries\n"
    "                             older than DAYS days\"\n"
    "      --dry-run              only count them: print \"would remove N entries older\n"
    "                             than DAYS days\" and leave FILE unchanged\n"
    "\n"
    "info, tables, dump and check open FILE read-only and shared, so they can run beside\n"
    "the programs that use the database; dump and check keep other users from\n"
    "committing changes while they read. prune opens FILE shared too (read-only with\n"
    "--dry-run).\n"
    "\n"
    "Options may also be written --name=VALUE.\n"
    "  --help                     show this text and exit\n"
    "\n"
    "Exit status: 0 success; 1 the database is unusable or inconsistent, or the repair\n"
    "or prune failed (the engine's message is written to standard error); 2 a wrong\n"
    "command line.\n";

namespace {

// Two checks work together: the text must be nothing but decimal digits, and std::from_chars must
// take all of it without overflow; only then is the value held against [low, high].
int64_t ParseNumber(const std::string& option, const std::string& text, int64_t low, int64_t high) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  // std::from_chars accepts a leading '-' for a signed type, so "-5" would parse; the digits-only
  // test rejects it, and an empty text as well.
  const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // A digit string too long for int64_t, such as "99999999999999999999", sets error to
  // result_out_of_range, so it is reported as not a whole number instead of wrapping.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (!digitsOnly || error != std::errc() || stop != end) {
    throw UsageError("option " + option + " needs a whole number, not '" + text + "'");
  }
  // For example, "--page-size 100" passes the digit test and then fails here with "must lie
  // between 512 and 65535, not 100".
  if (value < low || value > high) {
    throw UsageError("option " + option + " must lie between " + std::to_string(low) + " and " +
                     std::to_string(high) + ", not " + text);
  }
  return value;
}

using ValueHandler = std::function<void(const std::string& option, const std::string& value)>;

// A known option: one that takes a value, or a flag that stands alone.
struct Option {
  // Exactly one of the two handlers is set; ParseArguments tests OnFlag first and treats
  // everything else as taking a value.
  ValueHandler OnValue;
  std::function<void()> OnFlag;
};

// Builds an option that consumes a value: the handler gets the option's name (for messages) and
// its text.
Option Value(ValueHandler handler) { return Option{std::move(handler), {}}; }
// Builds a flag: its handler runs once per occurrence and receives nothing.
Option Flag(std::function<void()> handler) { return Option{{}, std::move(handler)}; }

// Walks the arguments: the positional arguments in order (`needed` names them for the
// messages, such as "a database FILE"), then known options with their values.
std::vector<std::string> ParseArguments(const std::vector<std::string>& args,
                                        const std::map<std::string, Option>& options,
                                        const std::vector<std::string>& needed) {
  // Collects the positional arguments in the order they appear; a positional and an option may be
  // interleaved.
  std::vector<std::string> positionals;
  // args[0] is the command name, used only in messages, so the walk starts at 1.
  for (size_t index = 1; index < args.size(); ++index) {
    const std::string& arg = args[index];
    // Only "--" followed by at least one character is an option; "--" alone, "-h" or "-5" fall
    // through to the positional test and are rejected there.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      // The name ends at the first '=', so "--password=a=b" gives the name "--password" and the
      // value "a=b".
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const auto found = options.find(name);
      if (found == options.end()) throw UsageError("unknown option '" + name + "' for " + args[0]);
      const Option& option = found->second;
      if (option.OnFlag) {
        // A flag written with '=' is an error even with nothing after it, as in "--dry-run=".
        if (equals != std::string::npos) throw UsageError("option " + name + " takes no value");
        option.OnFlag();
        continue;
      }
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else {
        // The next argument is taken as the value whatever it looks like, so "--password --seed"
        // sets the password to "--seed".
        if (index + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
        value = args[++index];
      }
      // Handlers assign, so an option given twice keeps its last value.
      option.OnValue(name, value);
    } else if (positionals.size() < needed.size() && !arg.empty() && arg[0] != '-') {
      positionals.push_back(arg);
    } else {
      throw UsageError("unexpected argument '" + arg + "'");
    }
  }
  // needed[positionals.size()] names the first one missing: "dump data.abs" gives "dump needs a
  // TABLE name". Together with the test above, the result always holds exactly needed.size()
  // entries.
  if (positionals.size() < needed.size()) throw UsageError(args[0] + " needs " + needed[positionals.size()]);
  return positionals;
}

// For the commands whose only positional argument is the database file.
const std::vector<std::string> kFileOnly = {"a database FILE"};

// The settings of a new database file.
void AddDatabaseSettings(std::map<std::string, Option>& options, CreateOptions& result) {
  // The handlers keep a reference to `result`, so the map must be used by ParseArguments before
  // the caller's options object goes away; each parser below does that within its own body.
  options["--page-size"] = Value([&](const std::string& o, const std::string& v) {
    // The narrowing cast cannot change the value, because ParseNumber has already held it within
    // the uint16_t range.
    result.PageSize = uint16_t(ParseNumber(o, v, kMinPageSize, kMaxPageSize));
  });
  options["--pages-per-extent"] = Value([&](const std::string& o, const std::string& v) {
    result.PagesPerExtent = uint16_t(ParseNumber(o, v, kMinPagesPerExtent, kMaxPagesPerExtent));
  });
  options["--max-connections"] = Value([&](const std::string& o, const std::string& v) {
    result.MaxConnections = int32_t(ParseNumber(o, v, kMinConnections, kMaxConnections));
  });
}

// Any text, the empty one included, is taken as the password; the handler writes through the
// reference into the caller's options.
Option PasswordOption(std::string& password) {
  return Value([&password](const std::string&, const std::string& v) { password = v; });
}

}  // namespace

// "-h" is recognized only here; ParseArguments would report it as an unexpected argument.
bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

CreateOptions ParseCreate(const std::vector<std::string>& args) {
  CreateOptions result;
  std::map<std::string, Option> options;
  AddDatabaseSettings(options, result);
  options["--password"] = PasswordOption(result.Password);
  options["--cipher"] = Value([&](const std::string& o, const std::string& v) {
    // Cipher ids run from 0 to kABSCipherCount - 1, so the cast to uint8_t keeps the value.
    result.Cipher = uint8_t(ParseNumber(o, v, 0, kABSCipherCount - 1));
  });
  // Indexing [0] is safe: ParseArguments throws unless it found the one positional kFileOnly asks
  // for.
  result.File = ParseArguments(args, options, kFileOnly)[0];
  return result;
}

InfoOptions ParseInfo(const std::vector<std::string>& args) {
  InfoOptions result;
  // The option map is a temporary that lives only for this call; the password handler writes into
  // result.Password.
  result.File = ParseArguments(args, {{"--password", PasswordOption(result.Password)}}, kFileOnly)[0];
  return result;
}

CreateWhitelistOptions ParseCreateWhitelist(const std::vector<std::string>& args) {
  CreateWhitelistOptions result;
  // --rows has no usable default, so its presence is tracked apart from its value (0 is a valid
  // row count).
  bool haveRows = false;
  std::map<std::string, Option> options;
  AddDatabaseSettings(options, result.Database);
  options["--rows"] = Value([&](const std::string& o, const std::string& v) {
    result.Rows = ParseNumber(o, v, 0, kMaxWhitelistRows);
    haveRows = true;
  });
  options["--seed"] = Value([&](const std::string& o, const std::string& v) {
    // The accepted range is the non-negative int64_t values, so the cast to uint64_t keeps every
    // value.
    result.Seed = uint64_t(ParseNumber(o, v, 0, std::numeric_limits<int64_t>::max()));
  });
  options["--size"] = Value([&](const std::string& o, const std::string& v) {
    result.AddressSize = int32_t(ParseNumber(o, v, WhitelistGenerator::kMinAddressSize, kMaxAddressSize));
  });
  options["--mixed-case"] = Flag([&] { result.MixedCase = true; });
  result.Database.File = ParseArguments(args, options, kFileOnly)[0];
  // Checked after ParseArguments, so a missing FILE or an unknown option is reported before a
  // missing --rows.
  if (!haveRows) throw UsageError(args[0] + " needs --rows N");
  return result;
}

DumpOptions ParseDump(const std::vector<std::string>& args) {
  DumpOptions result;
  const std::map<std::string, Option> options = {
      {"--index", Value([&](const std::string& o, const std::string& v) {
         // An empty Index means physical order, so "--index=" is refused rather than silently
         // dumping without an index.
         if (v.empty()) throw UsageError("option " + o + " needs an index NAME");
         result.Index = v;
       })},
      {"--password", PasswordOption(result.Password)},
  };
  // With two needed names, ParseArguments guarantees positionals[1] exists.
  const std::vector<std::string> positionals = ParseArguments(args, options, {"a database FILE", "a TABLE name"});
  result.File = positionals[0];
  result.Table = positionals[1];
  return result;
}

InstallSampleOptions ParseInstallSample(const std::vector<std::string>& args) {
  InstallSampleOptions result;
  const std::map<std::string, Option> options = {
      {"--rows", Value([&](const std::string& o, const std::string& v) {
         // Without --rows the default held by InstallSampleOptions stays.
         result.Rows = ParseNumber(o, v, 0, kMaxWhitelistRows);
       })},
      {"--seed", Value([&](const std::string& o, const std::string& v) {
         result.Seed = uint64_t(ParseNumber(o, v, 0, std::numeric_limits<int64_t>::max()));
       })},
  };
  result.Folder = ParseArguments(args, options, {"a target DIR"})[0];
  return result;
}

PruneOptions ParsePrune(const std::vector<std::string>& args) {
  PruneOptions result;
  bool haveDays = false;
  const std::map<std::string, Option> options = {
      {"--older-than", Value([&](const std::string& o, const std::string& v) {
         // The days are only range-checked here; what counts as older is left to the prune
         // command.
         result.Days = ParseNumber(o, v, 0, kMaxPruneDays);
         haveDays = true;
       })},
      {"--dry-run", Flag([&] { result.DryRun = true; })},
      {"--password", PasswordOption(result.Password)},
  };
  result.File = ParseArguments(args, options, kFileOnly)[0];
  // As with --rows, checked after the positional arguments, so a missing FILE is reported first.
  if (!haveDays) throw UsageError(args[0] + " needs --older-than DAYS");
  return result;
}

}  // namespace dbtool
