// The service simulator run as a program beside the test: its change log replays, from
// the rows the file was made with, to exactly what the file holds afterwards (inserts,
// updates and deletes alike); SIGTERM ends a run cleanly after the change under way,
// leaving no change announced without its confirmation; and a file it cannot open ends
// the run with status 1 and the engine's message.
#include "tools/servicesim/ServiceSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "support/ChildProcess.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "tools/dbtool/WhitelistGenerator.h"
#include "tools/servicesim/ChangeLog.h"

namespace {

constexpr int32_t kInitialRows = 200;

std::string ToolPath(const std::string& name) {
  return (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / name).string();
}

class ServiceSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing_support::ProgramResult made = testing_support::RunProgram(
        ToolPath("dozo-dbtool"), {"create-whitelist", File(), "--rows", std::to_string(kInitialRows)}, FDir);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
  }

  std::string File() const { return FDir.File("dozo.abs"); }
  std::string Log() const { return FDir.File("changes.log"); }

  // What the file was made with: the generator's first rows, as the simulator plays them.
  static servicesim::WhitelistContents InitialContents() {
    servicesim::WhitelistContents contents;
    const dbtool::WhitelistGenerator generator(servicesim::kAddressSeed, servicesim::kAddressSize, false);
    for (int32_t i = 0; i < kInitialRows; ++i) {
      const dbtool::WhitelistRow row = generator.Row(i);
      contents[{row.Sender, row.Recipient}] = row.LastHit;
    }
    return contents;
  }

  servicesim::WhitelistContents FileContents() {
    servicesim::WhitelistContents contents;
    TABSDatabase database;
    database.SetDatabaseName("Check");
    database.SetDatabaseFileName(File());
    database.SetSilentMode(true);
    database.Open();
    {
      TABSQuery query;
      query.SetDatabaseName("Check");
      query.SetSQLText("SELECT * FROM DOZO");
      query.Open();
      for (query.First(); !query.Eof(); query.Next()) {
        const auto key = std::make_pair(query.FieldByName("DOZO_SENDER_EMAIL").AsString(),
                                        query.FieldByName("DOZO_RECIPIENT_EMAIL").AsString());
        EXPECT_TRUE(contents.emplace(key, query.FieldByName("DOZO_LASTHIT").AsDateTime()).second)
            << key.first << " / " << key.second << " twice";
      }
    }
    database.Close();
    return contents;
  }

  testing_support::TempDir FDir;
};

TEST_F(ServiceSimulatorTest, ItsLogReplaysToExactlyWhatTheFileHolds) {
  const testing_support::ProgramResult run = testing_support::RunProgram(
      ToolPath("dozo-service-sim"), {File(), "--rate", "300", "--seconds", "2", "--seed", "7", "--log", Log()}, FDir);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out.rfind("opened " + File() + "\n", 0), 0u) << run.Out;

  const std::vector<servicesim::LoggedChange> changes = servicesim::ReadChangeLog(Log());
  int32_t kinds[3] = {};
  for (const servicesim::LoggedChange& change : changes) {
    ASSERT_TRUE(change.EndNs.has_value()) << "unconfirmed change of " << change.Sender;
    EXPECT_LE(change.BeginNs, *change.EndNs);
    // Addresses go in in lower case, as the service writes them.
    EXPECT_EQ((change.Sender + change.Recipient).find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    ++kinds[static_cast<int>(change.Kind)];
  }
  // The seed's choices reach every kind of change, so the replay covers them all.
  EXPECT_GT(kinds[static_cast<int>(servicesim::ChangeKind::Insert)], 0);
  EXPECT_GT(kinds[static_cast<int>(servicesim::ChangeKind::Update)], 0);
  EXPECT_GT(kinds[static_cast<int>(servicesim::ChangeKind::Delete)], 0);

  servicesim::WhitelistContents expected = InitialContents();
  servicesim::ReplayChanges(changes, expected);
  EXPECT_EQ(FileContents(), expected);
}

TEST_F(ServiceSimulatorTest, SigtermEndsTheRunAfterTheChangeUnderWay) {
  testing_support::ChildProcess simulator(ToolPath("dozo-service-sim"),
                                          {File(), "--rate", "1000", "--seconds", "3600", "--log", Log()});
  std::string line;
  ASSERT_TRUE(simulator.ReadLine(line));
  EXPECT_EQ(line, "opened " + File());
  // Some changes first, so that the stop meets a run under way (the bound only guards
  // against a simulator that writes nothing).
  for (int32_t look = 0; testing_support::ReadText(Log()).size() < 2000; ++look) {
    ASSERT_LT(look, 30000) << "no changes logged";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  simulator.Kill(SIGTERM);
  ASSERT_TRUE(simulator.ReadLine(line));
  EXPECT_NE(line.find(" changes in "), std::string::npos) << line;
  EXPECT_EQ(simulator.Wait(), 0);

  const std::vector<servicesim::LoggedChange> changes = servicesim::ReadChangeLog(Log());
  ASSERT_FALSE(changes.empty());
  for (const servicesim::LoggedChange& change : changes) EXPECT_TRUE(change.EndNs.has_value()) << change.Sender;
  servicesim::WhitelistContents expected = InitialContents();
  servicesim::ReplayChanges(changes, expected);
  EXPECT_EQ(FileContents(), expected);
}

TEST_F(ServiceSimulatorTest, AFileThatIsNoDatabaseEndsTheRunWithTheEnginesMessage) {
  testing_support::WriteText(FDir.File("notes.abs"), std::string(20000, 'x'));
  const testing_support::ProgramResult run =
      testing_support::RunProgram(ToolPath("dozo-service-sim"), {FDir.File("notes.abs"), "--seconds", "1"}, FDir);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Invalid file format"), std::string::npos) << run.Err;
  EXPECT_TRUE(run.Out.empty()) << run.Out;
}

}  // namespace
