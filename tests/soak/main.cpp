// dozo-soak: the long multi-process test of the engine and the browser's data layer on
// one whitelist file (SoakRun.h).
//
//   dozo-soak --seconds S [--seed S] [--kills]
//
// Exit status 0 when every check held, 1 when one failed, 2 for a wrong command line.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "soak/SoakRun.h"

int main(int argc, char** argv) {
  soak::SoakOptions options;
  bool haveSeconds = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--kills") {
        options.Kills = true;
      } else if ((arg == "--seconds" || arg == "--seed") && i + 1 < argc) {
        const std::string value = argv[++i];
        size_t used = 0;
        const unsigned long long number = std::stoull(value, &used);
        if (used != value.size()) throw std::invalid_argument(value);
        if (arg == "--seed") {
          options.Seed = number;
        } else {
          if (number < 1 || number > 86400) throw std::out_of_range(value);
          options.Seconds = static_cast<int32_t>(number);
          haveSeconds = true;
        }
      } else {
        throw std::invalid_argument(arg);
      }
    }
    if (!haveSeconds) throw std::invalid_argument("--seconds");
  } catch (const std::exception&) {
    std::fputs("usage: dozo-soak --seconds S (1..86400) [--seed S] [--kills]\n", stderr);
    return 2;
  }
  try {
    return soak::RunSoak(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dozo-soak: %s\n", e.what());
    return 1;
  }
}
