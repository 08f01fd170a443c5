// Reading dozo-sql's arguments into its options.
#include "tools/sql/ShellOptions.h"

#include <string_view>

namespace sqlshell {

const char* const kUsage =
    "usage: dozo-sql FILE [--password TEXT] [--multi-user] [--create] [-c SQL]... [--param NAME=VALUE]...\n"
    "\n"
    "  FILE              the database file; it must exist unless --create is given\n"
    "  --password TEXT   the password of an encrypted database\n"
    "  --multi-user      open the file in multi-user mode, beside other programs\n"
    "  --create          create the file when it does not exist\n"
    "  -c SQL            run the text (one or more statements) and print the rows of its last\n"
    "                    statement as CSV; may be given several times; without -c the shell\n"
    "                    reads statements interactively\n"
    "  --param NAME=VALUE  bind the parameter :NAME to the text VALUE\n"
    "\n"
    "exit status: 0 success, 1 an engine error (its message on standard error), 2 a wrong\n"
    "command line\n";

ShellOptions ParseShellOptions(const std::vector<std::string>& args) {
  ShellOptions options;
  bool haveFile = false;
  // Each argument is an option or the file; the value lambda may advance i to consume the next
  // argument as well.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The option's name and its value, written as "--name=value" or as two arguments.
    const size_t equals = arg.find('=');
    // Only arguments starting with "-" are split at "=", so a file named "a=b.db" stays whole;
    // "--password=x" gives the name "--password".
    const std::string name = arg.rfind("-", 0) == 0 ? arg.substr(0, equals) : arg;
    auto value = [&]() -> std::string {
      // The value is everything after the first "=": "--param=A=1" gives "A=1".
      if (equals != std::string::npos) return arg.substr(equals + 1);
      // An option that needs a value fails when it is the last argument and has no "=".
      if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
      // The next argument is taken as it is, even when it starts with "-": "-c --help" runs the
      // text "--help".
      return args[++i];
    };
    auto flag = [&](bool& setting) {
      // A flag given a value, as in "--create=yes", is an error.
      if (equals != std::string::npos) throw UsageError("option " + name + " takes no value");
      setting = true;
    };
    if (name == "--help" || name == "-h") {
      // --help does not stop parsing, so a later bad argument still throws.
      flag(options.Help);
    } else if (name == "--password") {
      options.Password = value();
    } else if (name == "--multi-user") {
      flag(options.MultiUser);
    } else if (name == "--create") {
      flag(options.Create);
    } else if (name == "-c") {
      options.Commands.push_back(value());
    } else if (name == "--param") {
      const std::string binding = value();
      const size_t at = binding.find('=');
      // Split at the first "=": "A=" binds A to an empty text, while "=1" and "A" are rejected.
      if (at == std::string::npos || at == 0) throw UsageError("--param needs NAME=VALUE, not '" + binding + "'");
      options.Params.emplace_back(binding.substr(0, at), binding.substr(at + 1));
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      throw UsageError("unknown option '" + arg + "'");
    } else if (haveFile) {
      throw UsageError("more than one database file given ('" + options.File + "', '" + arg + "')");
    } else if (arg.empty()) {
      throw UsageError("the database file name is empty");
    } else {
      options.File = arg;
      haveFile = true;
    }
  }
  // Only --help lets the command line go without a file.
  if (!haveFile && !options.Help) throw UsageError("no database file given");
  return options;
}

}  // namespace sqlshell
