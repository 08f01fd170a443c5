// dozo-dbtool run as a program: creating databases and describing them as JSON (plain
// and encrypted, with tables added through the engine), and the exit status with which
// it answers unusable databases (1) and wrong command lines (2).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/ABSDatabaseInternals.h"
#include "engine/storage/ABSTableLocksFile.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using testing_support::TempDir;

std::string ToolPath() {
  // The tests live in <build>/tests/bin, the tool in <build>/src/tools.
  return (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / "dozo-dbtool").string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

class DbToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ToolPath())) << "build dozo-dbtool first: " << ToolPath();
  }

  // Runs the tool with the arguments, its output and errors caught in files.
  ToolResult Run(const std::vector<std::string>& args) {
    const std::string outPath = FDir.File("stdout.txt");
    const std::string errPath = FDir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string tool = ToolPath();
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolResult result;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << tool;
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.Out = ReadFile(outPath);
    result.Err = ReadFile(errPath);
    return result;
  }

  std::string Db() const { return FDir.File("db.abs"); }

  // The JSON of `info`, after checking that it succeeded.
  std::string Info(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"info", Db()};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    return result.Out;
  }

  TempDir FDir;
};

void ExpectFields(const std::string& json, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
}

TEST_F(DbToolTest, CreateWithDefaultsAndDescribe) {
  const ToolResult created = Run({"create", Db()});
  ASSERT_EQ(created.ExitCode, 0) << created.Err;
  EXPECT_EQ(created.Out, "");
  const std::string json = Info();
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
  ExpectFields(json, {"\"signature\": \"VUD0ERAVODERUDOZ\"", "\"base_offset\": 0", "\"version\": 4.87",
                      "\"page_size\": 4096", "\"pages_per_extent\": 8", "\"total_pages\": 6",
                      "\"highest_used_page\": 4", "\"header_change_count\": 1", "\"file_state\": 2",
                      "\"encrypted\": false", "\"cipher\": null", "\"max_connections\": 500", "\"tables\": []",
                      "\"page_types\": {\"ActiveSessionList Page\": 1, \"EAM Page\": 1, "
                      "\"FileSystemDirectory Page\": 1, \"PFS Page\": 1, \"TableList Page\": 1, \"free\": 1}"});
}

TEST_F(DbToolTest, SettingsAndTablesRoundTrip) {
  const ToolResult created = Run({"create", Db(), "--page-size", "8112", "--pages-per-extent=16",
                                  "--max-connections", "100"});
  ASSERT_EQ(created.ExitCode, 0) << created.Err;
  {
    TABSDiskPageManager manager;
    bool multiUser = true, repair = false, readOnly = false;
    manager.OpenDatabaseFile(Db(), {}, multiUser, false, repair, readOnly);
    TABSDatabaseInternals internals(manager);
    internals.Open(true);
    for (const char* name : {"DOZO", "\xDC" "ber \"quoted\""}) {
      TABSTableLocksFile locks(manager);
      internals.TableList().AddTable(name, 1, -1, -1, locks.Create(internals.MaxConnections()));
    }
    manager.CommitSession(kABSSystemSessionID);
  }
  ExpectFields(Info(), {"\"page_size\": 8112", "\"pages_per_extent\": 16", "\"max_connections\": 100",
                        "\"tables\": [\"DOZO\", \"\\u00dcber \\\"quoted\\\"\"]", "\"TableLocks Page\": 2",
                        "\"header_change_count\": 2"});
}

TEST_F(DbToolTest, EncryptedDatabasesNeedTheirPassword) {
  const ToolResult created = Run({"create", Db(), "--password", "s3cret", "--cipher", "3"});
  ASSERT_EQ(created.ExitCode, 0) << created.Err;
  ExpectFields(Info({"--password", "s3cret"}),
               {"\"encrypted\": true", "\"cipher\": 3", "\"tables\": []", "\"max_connections\": 500"});

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", Db()}, std::vector<std::string>{"info", Db(), "--password=wrong"}}) {
    const ToolResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err.rfind("Cannot open database because incorrect password", 0), 0u) << result.Err;
    EXPECT_NE(result.Err.find("30445"), std::string::npos) << result.Err;
  }
}

TEST_F(DbToolTest, UnusableDatabasesExitWithOne) {
  std::ofstream(FDir.File("text.abs")) << "just some text, no database in here\n";
  const ToolResult notADatabase = Run({"info", FDir.File("text.abs")});
  EXPECT_EQ(notADatabase.ExitCode, 1);
  EXPECT_EQ(notADatabase.Err.rfind("Invalid file format. Found signature", 0), 0u) << notADatabase.Err;

  const ToolResult missing = Run({"info", FDir.File("missing.abs")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err, "");

  const ToolResult noFolder = Run({"create", FDir.File("no/such/folder/db.abs")});
  EXPECT_EQ(noFolder.ExitCode, 1);
  EXPECT_NE(noFolder.Err, "");

  // A system directory whose page no longer has its type.
  ASSERT_EQ(Run({"create", Db(), "--page-size", "1024"}).ExitCode, 0);
  {
    std::fstream io(Db(), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(380 + 2 * 1024 + 8);
    io.put(char(10));
  }
  const ToolResult damaged = Run({"info", Db()});
  EXPECT_EQ(damaged.ExitCode, 1);
  EXPECT_NE(damaged.Err.find("20153"), std::string::npos) << damaged.Err;
}

TEST_F(DbToolTest, WrongCommandLinesExitWithTwoAndTouchNothing) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate", Db()},
      {"create"},
      {"create", Db(), "--colour", "blue"},
      {"create", Db(), "--page-size"},
      {"create", Db(), "--page-size", "abc"},
      {"create", Db(), "--page-size", "4096k"},
      {"create", Db(), "--page-size", "-4096"},
      {"create", Db(), "--page-size", "100"},
      {"create", Db(), "--page-size", "70000"},
      {"create", Db(), "--pages-per-extent", "0"},
      {"create", Db(), "--max-connections", "0"},
      {"create", Db(), "--max-connections", "99999999999999999999"},
      {"create", Db(), "--cipher", "8"},
      {"create", Db(), "--cipher="},
      {"create", Db(), FDir.File("second.abs")},
      {"info", Db(), "--page-size", "4096"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const ToolResult result = Run(args);
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    EXPECT_EQ(result.ExitCode, 2) << line;
    EXPECT_NE(result.Err.find("Usage: dozo-dbtool"), std::string::npos) << line;
    EXPECT_EQ(result.Out, "") << line;
    EXPECT_FALSE(std::filesystem::exists(Db())) << line;
  }
}

TEST_F(DbToolTest, HelpIsShownOnRequest) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"create", "--help"}}) {
    const ToolResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out.rfind("Usage: dozo-dbtool", 0), 0u);
    EXPECT_NE(result.Out.find("--max-connections"), std::string::npos);
  }
}

}  // namespace
