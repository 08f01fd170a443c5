// The service simulator's command line: every option read, and every wrong command line
// answered by the program itself with exit status 2 and the usage line, before any file
// is touched.
#include "tools/servicesim/SimOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace {

// Finds the simulator relative to the test binary's directory, two levels up and then into
// src/tools.
std::string SimulatorPath() {
  return (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / "dozo-service-sim").string();
}

TEST(SimOptionsTest, ReadsEveryOptionInAnyOrder) {
  // The seed is 2^64-1, the largest unsigned 64-bit value, so it must be read without loss; the
  // file name sits between options, so position does not matter.
  const servicesim::SimOptions options = servicesim::ParseSimOptions(
      {"--seed", "18446744073709551615", "--rate", "250", "w.abs", "--log", "changes.log", "--seconds", "90"});
  EXPECT_EQ(options.File, "w.abs");
  EXPECT_EQ(options.Rate, 250);
  EXPECT_EQ(options.Seconds, 90);
  EXPECT_EQ(options.Seed, 18446744073709551615ull);
  EXPECT_EQ(options.LogFile, "changes.log");

  // A file alone leaves rate 20, 10 seconds and no log.
  const servicesim::SimOptions defaults = servicesim::ParseSimOptions({"w.abs"});
  EXPECT_EQ(defaults.Rate, 20);
  EXPECT_EQ(defaults.Seconds, 10);
  EXPECT_TRUE(defaults.LogFile.empty());
}

TEST(SimOptionsTest, AWrongCommandLineEndsWithTheUsageLineAndStatus2) {
  // Each case breaks one rule: no file, two files, a missing value, rate 0 or 100001, trailing
  // text, a negative count, a seed one past 2^64-1, an empty log name, an unknown option.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"--rate", "10"},
      {"a.abs", "b.abs"},
      {"a.abs", "--rate"},
      {"a.abs", "--rate", "0"},
      {"a.abs", "--rate", "100001"},
      {"a.abs", "--rate", "12x"},
      {"a.abs", "--seconds", "-5"},
      {"a.abs", "--seed", "18446744073709551616"},
      {"a.abs", "--log", ""},
      {"a.abs", "--verbose"},
  };
  testing_support::TempDir dir;
  for (const std::vector<std::string>& args : wrong) {
    std::string line;
    // Brackets make empty arguments visible: {"a.abs", "--log", ""} traces as "[a.abs][--log][]".
    for (const std::string& arg : args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    const testing_support::ProgramResult result = testing_support::RunProgram(SimulatorPath(), args, dir);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Err.find(servicesim::kSimUsage), std::string::npos) << result.Err;
    EXPECT_TRUE(result.Out.empty()) << result.Out;
  }
  // No refused run left an a.abs in dir.
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.abs")));
}

}  // namespace
