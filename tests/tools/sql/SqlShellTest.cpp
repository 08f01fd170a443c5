// dozo-sql: its command line (wrong ones exit with 2), statements gathered from typed
// lines, and the program run on database files: -c texts printing the rows of their last
// statement as CSV byte for byte as dozo-dbtool dump prints a table, the engine's message
// and exit status 1 at the first failure, --param, --create, a missing file, multi-user
// work beside a second shell, and the interactive shell with its commands, grid and
// errors that do not stop it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSTable.h"
#include "support/ChildProcess.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tools/sql/ShellOptions.h"
#include "tools/sql/StatementBuffer.h"

extern char** environ;

namespace {

using testing_support::TempDir;

// ---- Command line ----

struct OptionsCase {
  const char* Name;
  std::vector<std::string> Args;
  // Empty: a usage error is expected.
  const char* File;
  std::vector<std::string> Commands = {};
  std::vector<std::pair<std::string, std::string>> Params = {};
  bool MultiUser = false;
  bool Create = false;
  const char* Password = "";
};

class SqlShellOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SqlShellOptions, AreReadOrRefused) {
  const OptionsCase& c = GetParam();
  if (std::string(c.File).empty()) {
    EXPECT_THROW(sqlshell::ParseShellOptions(c.Args), sqlshell::UsageError);
    return;
  }
  const sqlshell::ShellOptions options = sqlshell::ParseShellOptions(c.Args);
  EXPECT_EQ(options.File, c.File);
  EXPECT_EQ(options.Commands, c.Commands);
  EXPECT_EQ(options.Params, c.Params);
  EXPECT_EQ(options.MultiUser, c.MultiUser);
  EXPECT_EQ(options.Create, c.Create);
  EXPECT_EQ(options.Password, c.Password);
}

const OptionsCase kOptionsCases[] = {
    {"FileAlone", {"a.abs"}, "a.abs"},
    {"Everything",
     {"--multi-user", "-c", "SELECT 1; SELECT 2", "a.abs", "--create", "--password", "pw", "-c=DELETE FROM T",
      "--param", "A=x=y", "--param=B="},
     "a.abs",
     {"SELECT 1; SELECT 2", "DELETE FROM T"},
     {{"A", "x=y"}, {"B", ""}},
     true,
     true,
     "pw"},
    {"CommandStartingWithDashes", {"a.abs", "-c", "-- note\nSELECT 1"}, "a.abs", {"-- note\nSELECT 1"}},
    {"NoFile", {"-c", "SELECT 1"}, ""},
    {"TwoFiles", {"a.abs", "b.abs"}, ""},
    {"EmptyFile", {""}, ""},
    {"UnknownOption", {"a.abs", "--verbose"}, ""},
    {"MissingCommand", {"a.abs", "-c"}, ""},
    {"MissingPassword", {"a.abs", "--password"}, ""},
    {"ParamWithoutEquals", {"a.abs", "--param", "A"}, ""},
    {"ParamWithoutName", {"a.abs", "--param", "=1"}, ""},
    {"FlagWithValue", {"a.abs", "--create=yes"}, ""},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, SqlShellOptions, ::testing::ValuesIn(kOptionsCases),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) {
                           return std::string(info.param.Name);
                         });

// ---- Statements from typed lines ----

TEST(SqlShellStatements, EndAtSemicolonsOutsideQuotesAndComments) {
  struct Step {
    const char* Line;
    std::vector<std::string> Completed;
    bool Pending;
  };
  const Step steps[] = {
      {"SELECT 1;", {"SELECT 1"}, false},
      {"  ;; ", {}, false},
      {"SELECT 'a;b', \"c;d\", [e;f], `g;h`", {}, true},
      {"FROM T; SELECT", {"SELECT 'a;b', \"c;d\", [e;f], `g;h`\nFROM T"}, true},
      {"2 -- no end here;", {}, true},
      {"; SELECT 'it''s;", {"SELECT\n2 -- no end here;"}, true},
      {"still quoted;' /* a ; comment", {}, true},
      {"ends */;", {"SELECT 'it''s;\nstill quoted;' /* a ; comment\nends */"}, false},
      {"", {}, false},
  };
  sqlshell::StatementBuffer buffer;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Line);
    EXPECT_EQ(buffer.AddLine(step.Line), step.Completed);
    EXPECT_EQ(buffer.Pending(), step.Pending);
  }
}

// ---- The program ----

std::string ShellPath() {
  // The tests live in <build>/tests/bin, the tools in <build>/src/tools.
  return (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / "dozo-sql").string();
}

std::string DbToolPath() {
  return (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / "dozo-dbtool").string();
}

// The table SqlShellTest::CreateTable makes, as CSV.
constexpr const char* kTableCsv =
    "ID,NAME,HIT,OK,AMOUNT,NOTE,WNOTE,DATA\r\n"
    "1,plain,2024-04-25 12:34:56.789,true,1.25,memo text,memo text,[3 bytes]\r\n"
    "2,\"comma, \"\"quoted\"\"\",,false,,,,\r\n"
    "3,\"line\r\nbreak\",2024-04-27 12:34:56.789,true,3.75,\"two\nlines\",\"two\nlines\",\r\n";

using ToolResult = testing_support::ProgramResult;

class SqlShellTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(ShellPath())) << "build dozo-sql first"; }

  std::string Db() const { return FDir.File("db.abs"); }

  // Runs a program with the arguments and `input` on its standard input.
  ToolResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") {
    return testing_support::RunProgram(program, args, FDir, input);
  }

  ToolResult Shell(const std::vector<std::string>& args, const std::string& input = "") {
    return Run(ShellPath(), args, input);
  }

  // Db() with a table T (ID INTEGER, NAME STRING(20), HIT DATETIME, OK LOGICAL, AMOUNT
  // FLOAT, NOTE MEMO, WNOTE WIDEMEMO, DATA BLOB) holding rows whose texts need CSV
  // quoting, and NULLs.
  void CreateTable() {
    TABSDatabase database;
    database.SetDatabaseName("SqlShellTestDB");
    database.SetDatabaseFileName(Db());
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    TABSTable table;
    table.SetDatabaseName("SqlShellTestDB");
    table.SetTableName("T");
    for (auto [name, type, size] : {std::tuple{"ID", aftInteger, 0}, {"NAME", aftString, 20},
                                    {"HIT", aftDateTime, 0}, {"OK", aftLogical, 0}, {"AMOUNT", aftFloat, 0},
                                    {"NOTE", aftMemo, 0}, {"WNOTE", aftWideMemo, 0}, {"DATA", aftBlob, 0}}) {
      TABSFieldDef& field = table.FieldDefs.AddNew();
      field.Name = name;
      field.SetFieldType(type, size);
    }
    TABSIndexDef& index = table.IndexDefs.AddNew();
    index.Name = "BY_ID";
    index.Columns.push_back(TABSIndexColumn{"ID"});
    table.CreateTable();
    table.Open();
    struct Row {
      int32_t Id;
      const char* Name;
      bool HasHit;
      const char* Note;
    };
    for (const Row& row : {Row{1, "plain", true, "memo text"}, Row{2, "comma, \"quoted\"", false, ""},
                           Row{3, "line\r\nbreak", true, "two\nlines"}}) {
      table.Append();
      table.FieldByName("ID").SetAsInteger(row.Id);
      table.FieldByName("NAME").SetAsString(row.Name);
      if (row.HasHit) table.FieldByName("HIT").SetAsDateTime(TABSDateTime{739000 + row.Id, 45296789});
      table.FieldByName("OK").SetAsBoolean(row.Id % 2 == 1);
      if (row.Id != 2) table.FieldByName("AMOUNT").SetAsFloat(row.Id * 1.25);
      if (*row.Note != 0) {
        table.FieldByName("NOTE").SetAsString(row.Note);
        table.FieldByName("WNOTE").SetAsString(row.Note);
      }
      if (row.Id == 1) table.FieldByName("DATA").SetAsString("xyz");
      table.Post();
    }
  }

  TempDir FDir;
};

TEST_F(SqlShellTest, WrongCommandLinesExitWithTwo) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {Db(), "--nope"}, {Db(), "-c"}}) {
    const ToolResult result = Shell(args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_NE(result.Err.find("usage: dozo-sql FILE"), std::string::npos) << result.Err;
  }
  EXPECT_FALSE(std::filesystem::exists(Db()));
}

TEST_F(SqlShellTest, OpensOnlyAFileThatExistsUnlessToldToCreateIt) {
  const ToolResult missing = Shell({Db(), "-c", "SELECT 1"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Out, "");
  EXPECT_NE(missing.Err.find("does not exist"), std::string::npos) << missing.Err;
  EXPECT_FALSE(std::filesystem::exists(Db()));

  // The interactive shell on a new file: nothing to list.
  const ToolResult created = Shell({Db(), "--create"}, ".tables\n");
  EXPECT_EQ(created.ExitCode, 0) << created.Err;
  EXPECT_EQ(created.Out, "");
  EXPECT_EQ(created.Err, "");
  EXPECT_TRUE(std::filesystem::exists(Db()));
}

TEST_F(SqlShellTest, ReportsTheFirstFailureWithTheEngineMessageAndStops) {
  CreateTable();
  const std::string deleteAll = "DELETE FROM T";
  const ToolResult failed = Shell({Db(), "-c", "HELLO WORLD", "-c", deleteAll});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_EQ(failed.Out, "");
  EXPECT_EQ(failed.Err, "SQL token expected, but 'HELLO' found at line 1, column 1 - Native error: 30154\n");

  // Nothing ran after the failure: the rows are all there.
  const ToolResult dump = Run(DbToolPath(), {"dump", Db(), "T", "--index", "BY_ID"});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  EXPECT_EQ(dump.Out, kTableCsv);
}

TEST_F(SqlShellTest, PrintsRowsAsTheDumpDoes) {
  CreateTable();
  const ToolResult dump = Run(DbToolPath(), {"dump", Db(), "T", "--index", "BY_ID"});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  EXPECT_EQ(dump.Out, kTableCsv);
  const ToolResult shell = Shell({Db(), "-c", "SELECT * FROM T ORDER BY ID"});
  ASSERT_EQ(shell.ExitCode, 0) << shell.Err;
  EXPECT_EQ(shell.Out, dump.Out);
  EXPECT_EQ(shell.Err, "");
}

TEST_F(SqlShellTest, RunsTextsInOrderAndBindsParameters) {
  CreateTable();
  const ToolResult result = Shell({Db(), "--param", "id=2", "--param", "unused=x", "-c",
                                   "DELETE FROM T WHERE ID = :ID", "-c",
                                   "SELECT ID FROM T WHERE ID >= :id ORDER BY ID; SELECT COUNT(*) AS N FROM T",
                                   "-c", "SELECT NAME FROM T WHERE ID <> :ID ORDER BY ID DESC"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out,
            "N\r\n2\r\n"
            "NAME\r\n\"line\r\nbreak\"\r\nplain\r\n");
}

// What the user types is UTF-8, what the engine keeps is its code page: a text written
// through the shell reads back the same through the shell and through the dump, and a
// message quoting it shows it as typed.
TEST_F(SqlShellTest, TypedTextIsStoredInTheEnginesCodePage) {
  CreateTable();
  const std::string cafe = "caf\xc3\xa9";
  const ToolResult insert = Shell({Db(), "--param", "n=" + cafe + " 2", "-c",
                                   "INSERT INTO T (ID, NAME) VALUES (4, '" + cafe + "'); "
                                   "INSERT INTO T (ID, NAME) VALUES (5, :n)"});
  ASSERT_EQ(insert.ExitCode, 0) << insert.Err;
  const ToolResult shell = Shell({Db(), "-c", "SELECT NAME FROM T WHERE ID >= 4 ORDER BY ID"});
  EXPECT_EQ(shell.Out, "NAME\r\n" + cafe + "\r\n" + cafe + " 2\r\n");
  const ToolResult dump = Run(DbToolPath(), {"dump", Db(), "T", "--index", "BY_ID"});
  EXPECT_NE(dump.Out.find("\r\n4," + cafe + ","), std::string::npos) << dump.Out;

  const ToolResult failed = Shell({Db(), "-c", cafe});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Err.find("'" + cafe + "'"), std::string::npos) << failed.Err;
}

TEST_F(SqlShellTest, WorksBesideAnotherShellInMultiUserMode) {
  CreateTable();
  testing_support::ChildProcess other(ShellPath(), {Db(), "--multi-user"});
  // Once the other shell answers, it holds the file open.
  ASSERT_TRUE(other.WriteLine(".tables"));
  std::string line;
  ASSERT_TRUE(other.ReadLine(line));
  EXPECT_EQ(line, "T");

  const ToolResult beside = Shell({Db(), "--multi-user", "-c", "DELETE FROM T WHERE ID = 1", "-c",
                                   "SELECT ID FROM T ORDER BY ID"});
  EXPECT_EQ(beside.ExitCode, 0) << beside.Err;
  EXPECT_EQ(beside.Out, "ID\r\n2\r\n3\r\n");
  // Without --multi-user the file can only be read while the other one works on it.
  const ToolResult alone = Shell({Db(), "-c", "SELECT ID FROM T WHERE ID = 3", "-c", "DELETE FROM T WHERE ID = 3"});
  EXPECT_EQ(alone.ExitCode, 1);
  EXPECT_EQ(alone.Out, "ID\r\n3\r\n");
  EXPECT_EQ(alone.Err, "Dataset is in read only mode - Native error: 10069\n");

  // The other shell sees the change.
  ASSERT_TRUE(other.WriteLine("SELECT COUNT(*) AS N FROM T;"));
  std::vector<std::string> lines;
  while (other.ReadLine(line) && line.rfind("(", 0) != 0) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"N", "-", "2"}));
  ASSERT_TRUE(other.WriteLine(".quit"));
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(SqlShellTest, InteractiveShellShowsResultsAndGoesOnAfterErrors) {
  CreateTable();
  const ToolResult result = Shell({Db()},
                                  ".help\n"
                                  "SELECT ID, NAME\n"
                                  "  FROM T WHERE ID < 3 ORDER BY ID;\n"
                                  "SELECT NOPE FROM T;\n"
                                  ".bogus\n"
                                  "DELETE FROM T WHERE ID = 3; .schema T\n"
                                  ";\n"
                                  ".schema T\n"
                                  ".schema NOPE\n"
                                  ".tables\n"
                                  ".quit\n"
                                  "DELETE FROM T;\n");
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::string& out = result.Out;
  EXPECT_NE(out.find(".schema [TABLE]"), std::string::npos) << out;
  EXPECT_NE(out.find("ID | NAME\n"
                     "---+----------------\n"
                     "1  | plain\n"
                     "2  | comma, \"quoted\"\n"
                     "(2 rows, "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("OK, 1 row affected ("), std::string::npos) << out;
  EXPECT_NE(out.find("CREATE TABLE T (\n"
                     "  ID INTEGER,\n"
                     "  NAME STRING(20),\n"
                     "  HIT DATETIME,\n"
                     "  OK LOGICAL,\n"
                     "  AMOUNT FLOAT,\n"
                     "  NOTE MEMO,\n"
                     "  WNOTE WIDEMEMO,\n"
                     "  DATA BLOB\n"
                     ");\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("CREATE INDEX BY_ID ON T (ID);\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nT\n"), std::string::npos) << out;
  // Four errors: the unknown column, the unknown command, the text ".schema T" inside a
  // statement, and the unknown table.
  EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 4) << result.Err;
  EXPECT_NE(result.Err.find("Error: unknown command '.bogus'"), std::string::npos) << result.Err;

  // .quit stopped the shell before the last line: two rows are left.
  const ToolResult count = Shell({Db(), "-c", "SELECT COUNT(*) AS N FROM T"});
  EXPECT_EQ(count.Out, "N\r\n2\r\n") << count.Err;
}

}  // namespace
