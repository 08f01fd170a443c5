// dozo-dbtool run as a program: creating databases and describing them as JSON (plain
// and encrypted, with tables added through the engine); generated whitelists listed,
// dumped as CSV in physical and index order and checked; a table of every kind of value
// dumped and checked; damage found by the check; the reading commands leaving the file
// as it was; repairing a file left in the middle of a commit, and a failed repair leaving
// the file as it was; and the exit status with which it answers unusable databases (1) and wrong
// command lines (2).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "data/DefaultDatabase.h"
#include "engine/storage/internal/ABSDatabaseInternals.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/disk/ABSSmallRecordPage.h"
#include "engine/storage/internal/ABSTableLocksFile.h"
#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/Locale.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tools/dbtool/DatabaseSession.h"
#include "tools/dbtool/WhitelistDatabase.h"
#include "tools/dbtool/WhitelistGenerator.h"

extern char** environ;

namespace {

using testing_support::TempDir;

std::string ToolPath() {
  // The tests live in <build>/tests/bin, the tool in <build>/src/tools.
  return (std::filesystem::path(DOZO_TEST_BIN_DIR) / ".." / ".." / "src" / "tools" / "dozo-dbtool").string();
}

// Reads the whole file as bytes, in binary mode so no line ends are translated; the
// before-and-after comparisons in these tests rest on it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ToolResult = testing_support::ProgramResult;

class DbToolTest : public ::testing::Test {
 protected:
  // Every test needs the built tool, and failing here names the path that was looked for.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ToolPath())) << "build dozo-dbtool first: " << ToolPath();
  }

  // Runs the tool with the arguments, its output and errors caught in files.
  ToolResult Run(const std::vector<std::string>& args) { return testing_support::RunProgram(ToolPath(), args, FDir); }

  // Each test gets its own TempDir, so db.abs never exists before the test creates it;
  // WrongCommandLines relies on that.
  std::string Db() const { return FDir.File("db.abs"); }

  // The JSON of `info`, after checking that it succeeded.
  std::string Info(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"info", Db()};
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolResult result = Run(args);
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; the JSON is still returned for the field checks.
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    return result.Out;
  }

  TempDir FDir;
};

// Only checks that each field text appears somewhere in the JSON, not where or in what order.
void ExpectFields(const std::string& json, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
}

TEST_F(DbToolTest, CreateWithDefaultsAndDescribe) {
  const ToolResult created = Run({"create", Db()});
  ASSERT_EQ(created.ExitCode, 0) << created.Err;
  EXPECT_EQ(created.Out, "");
  const std::string json = Info();
  EXPECT_EQ(json.front(), '{');
  // The JSON must be one object that ends in a closing brace and a line end.
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
  // The page_types counts, five kinds once each plus one free page, add up to total_pages 6.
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
    // The engine opens the file directly, inside a scope, so the manager and internals are
    // destroyed before the tool runs.
    TABSDiskPageManager manager;
    bool multiUser = true, repair = false, readOnly = false;
    manager.OpenDatabaseFile(Db(), {}, multiUser, false, repair, readOnly);
    TABSDatabaseInternals internals(manager);
    internals.Open(true);
    for (const char* name : {"DOZO", "\xDC" "ber \"quoted\""}) {
      TABSTableLocksFile locks(manager);
      internals.TableList().AddTable(name, 1, -1, -1, locks.Create(internals.MaxConnections()));
    }
    // This is one commit after creation, so header_change_count goes from 1 to 2, and each table's
    // locks file adds a TableLocks page, two in all.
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
  // With the right password, check sees the fresh file with 5 of its 6 pages in use, as in the
  // default layout above.
  const ToolResult check = Run({"check", Db(), "--password", "s3cret"});
  EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
  EXPECT_EQ(check.Out, "OK: 0 tables, 0 records, 0 B-trees, 5 of 6 pages in use\n");

  // Each way of opening without the right password (none or a wrong one, for info, tables and
  // check) must exit 1, put the engine's message first on standard error and write nothing on
  // standard output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", Db()}, std::vector<std::string>{"info", Db(), "--password=wrong"},
        std::vector<std::string>{"tables", Db()}, std::vector<std::string>{"check", Db(), "--password=wrong"}}) {
    const ToolResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "");
    // rfind(text, 0) == 0 tests that Err starts with the text.
    EXPECT_EQ(result.Err.rfind("Cannot open database because incorrect password", 0), 0u) << result.Err;
    EXPECT_NE(result.Err.find("30445"), std::string::npos) << result.Err;
  }
}

TEST_F(DbToolTest, UnusableDatabasesExitWithOne) {
  std::ofstream(FDir.File("text.abs")) << "just some text, no database in here\n";
  const ToolResult notADatabase = Run({"info", FDir.File("text.abs")});
  EXPECT_EQ(notADatabase.ExitCode, 1);
  EXPECT_EQ(notADatabase.Err.rfind("Invalid file format. Found signature", 0), 0u) << notADatabase.Err;

  // A missing file is an unusable database too, so it exits 1 with some message.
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
    // Pages start at byte 380, and byte 8 of a page holds its type, as FirstPageOfType reads it;
    // this overwrites the type of page 2 in a file with 1024-byte pages.
    io.seekp(380 + 2 * 1024 + 8);
    io.put(char(10));
  }
  const ToolResult damaged = Run({"info", Db()});
  EXPECT_EQ(damaged.ExitCode, 1);
  EXPECT_NE(damaged.Err.find("20153"), std::string::npos) << damaged.Err;
}

TEST_F(DbToolTest, WrongCommandLinesExitWithTwoAndTouchNothing) {
  // The cases include one past the largest int32 (2147483648) for --rows, a number beyond 64 bits
  // for --max-connections, a trailing k, a sign, an empty --cipher= and an extra file name.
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
      {"create-whitelist", Db()},
      {"create-whitelist", Db(), "--rows"},
      {"create-whitelist", Db(), "--rows", "-1"},
      {"create-whitelist", Db(), "--rows", "2147483648"},
      {"create-whitelist", Db(), "--rows", "10", "--size", "23"},
      {"create-whitelist", Db(), "--rows", "10", "--seed", "x"},
      {"create-whitelist", Db(), "--rows", "10", "--mixed-case=yes"},
      {"create-whitelist", Db(), "--rows", "10", "--password", "secret"},
      {"tables"},
      {"tables", Db(), "--index", "X"},
      {"dump", Db()},
      {"dump", Db(), "DOZO", "EXTRA"},
      {"dump", Db(), "DOZO", "--index"},
      {"dump", Db(), "DOZO", "--index="},
      {"check"},
      {"check", Db(), "--rows", "5"},
      {"repair"},
      {"repair", Db(), "--index", "X"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const ToolResult result = Run(args);
    std::string line;
    // The arguments joined by spaces name the failing case in the message.
    for (const std::string& arg : args) line += arg + " ";
    EXPECT_EQ(result.ExitCode, 2) << line;
    EXPECT_NE(result.Err.find("Usage: dozo-dbtool"), std::string::npos) << line;
    EXPECT_EQ(result.Out, "") << line;
    // Db() is never created in this test, so this check shows that no wrong command line wrote a
    // file.
    EXPECT_FALSE(std::filesystem::exists(Db())) << line;
  }
}

TEST_F(DbToolTest, HelpIsShownOnRequest) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"create", "--help"}}) {
    const ToolResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 0);
    // Help goes to standard output with exit 0, both alone and after a command, whereas usage
    // errors go to standard error with exit 2.
    EXPECT_EQ(result.Out.rfind("Usage: dozo-dbtool", 0), 0u);
    EXPECT_NE(result.Out.find("--max-connections"), std::string::npos);
    for (const char* command : {"create-whitelist FILE", "tables FILE", "dump FILE TABLE", "check FILE", "repair FILE"}) {
      EXPECT_NE(result.Out.find(command), std::string::npos) << command;
    }
  }
}

// ---- Repair ----

// Byte 42 of the header: 2 consistent, 1 a commit was writing pages.
constexpr std::streamoff kFileStateAt = 42;

// Opening for both reading and writing keeps the rest of the file; an ofstream opened for writing
// alone would truncate it.
void SetFileState(const std::string& path, char state) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(kFileStateAt);
  io.put(state);
}

TEST_F(DbToolTest, RepairMendsAFileLeftInsideACommit) {
  // The same repair runs twice, once on a plain file and once on an encrypted one.
  for (const char* password : {"", "s3cret"}) {
    SCOPED_TRACE(*password ? "encrypted" : "plain");
    std::filesystem::remove(Db());
    const std::vector<std::string> withPassword = {"--password", password};
    ToolResult created = Run({"create", Db(), "--password", password, "--page-size", "1024"});
    ASSERT_EQ(created.ExitCode, 0) << created.Err;
    {
      // A whitelist table in the encrypted file too: the tool's writer makes plain files.
      dbtool::DatabaseSession database(Db(), password, dbtool::DatabaseSession::Access::Exclusive);
      dbtool::TableCursor cursor(database, dbtool::kWhitelistTable, [](TABSDiskTableData& table) {
        dbtool::DefineWhitelistTable(table, 40);
        table.CreateTable();
      });
      // The table is defined with size 40 and filled by a generator made with the same 40, seed 7
      // and lower case.
      const dbtool::WhitelistGenerator generator(7, 40, false);
      TABSRecordBuffer record(cursor.Table().GetRecordBufferSize());
      for (int64_t index = 0; index < 400; ++index) {
        dbtool::PutWhitelistRow(cursor.Fields(), generator.Row(index), record.Data());
        cursor.State().RecordBuffer = record.Data();
        ASSERT_TRUE(cursor.Table().InsertRecord(cursor.State()));
      }
      // The buffer pointer is cleared before record is destroyed, so the cursor keeps no pointer
      // into a buffer that no longer exists.
      cursor.State().RecordBuffer = nullptr;
    }
    std::vector<std::string> dump = {"dump", Db(), dbtool::kWhitelistTable, "--index",
                                     dbtool::kWhitelistPrimaryKey, "--password", password};
    // This dump by primary key, taken before the state byte changes, is what the dump after the
    // repair must equal byte for byte.
    const ToolResult before = Run(dump);
    ASSERT_EQ(before.ExitCode, 0) << before.Err;
    SetFileState(Db(), 1);

    if (*password) {
      const ToolResult wrongPassword = Run({"repair", Db(), "--password", "wrong"});
      EXPECT_EQ(wrongPassword.ExitCode, 1);
      EXPECT_NE(wrongPassword.Err.find("30445"), std::string::npos) << wrongPassword.Err;
      // A repair refused for a wrong password must not touch the file, so the state byte is still
      // 1.
      EXPECT_EQ(ReadFile(Db())[kFileStateAt], 1);
    }
    const ToolResult repaired = Run({"repair", Db(), "--password", password});
    EXPECT_EQ(repaired.ExitCode, 0) << repaired.Err;
    EXPECT_EQ(repaired.Out, "");
    EXPECT_EQ(ReadFile(Db())[kFileStateAt], 2);
    // The repair works through a .tmp file next to the database, which must be gone once it
    // succeeds.
    EXPECT_FALSE(std::filesystem::exists(Db() + ".tmp"));
    const ToolResult after = Run(dump);
    EXPECT_EQ(after.ExitCode, 0) << after.Err;
    EXPECT_EQ(after.Out, before.Out);
    const ToolResult check = Run({"check", Db(), "--password", password});
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    EXPECT_EQ(check.Out.rfind("OK: 1 table, 400 records", 0), 0u) << check.Out;
    ExpectFields(Info(withPassword), {"\"encrypted\": " + std::string(*password ? "true" : "false"),
                                      "\"page_size\": 1024"});
  }
}

TEST_F(DbToolTest, AFailedRepairExitsWithOneAndLeavesTheFileAsItWas) {
  const ToolResult missing = Run({"repair", FDir.File("missing.abs")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "Database file '" + FDir.File("missing.abs") + "' does not exist\n");

  std::ofstream(FDir.File("text.abs")) << "just some text, no database in here\n";
  const ToolResult notADatabase = Run({"repair", FDir.File("text.abs")});
  EXPECT_EQ(notADatabase.ExitCode, 1);
  EXPECT_EQ(notADatabase.Err.rfind("Invalid file format. Found signature", 0), 0u) << notADatabase.Err;
  EXPECT_EQ(ReadFile(FDir.File("text.abs")), "just some text, no database in here\n");

  // No place for the new file: a folder stands where it would go.
  ASSERT_EQ(Run({"create-whitelist", Db(), "--rows", "50"}).ExitCode, 0);
  SetFileState(Db(), 1);
  const std::string original = ReadFile(Db());
  // A folder with the name of the repair's temporary file makes the repair fail; the file, state
  // byte 1 included, must be unchanged.
  std::filesystem::create_directory(Db() + ".tmp");
  const ToolResult blocked = Run({"repair", Db()});
  EXPECT_EQ(blocked.ExitCode, 1);
  EXPECT_NE(blocked.Err, "");
  EXPECT_EQ(ReadFile(Db()), original);
}

// ---- Whitelists ----

constexpr int64_t kWhitelistRows = 3000;

// The lines of the tool's CSV output (CR LF ends), each split at its commas; for output
// whose fields hold no commas or line ends.
std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    // A last line without CR LF fails the test and ends the parse.
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    size_t fieldStart = start;
    // The loop stops once find reaches the line end or returns npos, which is larger than any end.
    // For example, "2,,\r\n" gives the fields "2", "" and "", so empty values stay in their
    // places.
    for (size_t comma = text.find(',', fieldStart); comma < end; comma = text.find(',', fieldStart)) {
      fields.push_back(text.substr(fieldStart, comma - fieldStart));
      fieldStart = comma + 1;
    }
    fields.push_back(text.substr(fieldStart, end - fieldStart));
    lines.push_back(fields);
    start = end + 2;
  }
  return lines;
}

// Seconds only, without milliseconds, because this is how the dump prints a DateTime, as
// ValuesOfEveryKindAreDumpedAndChecked expects for STAMP.
std::string DateTimeText(const TABSDateTime& value) {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeDayNumber(value.Date, year, month, day);
  DecodeTime(value.Time, hour, minute, second, millisecond);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

// The platform's ANSI comparison, used to check the order of the primary key dump.
int Collate(const std::string& a, const std::string& b) {
  return platform::CompareAnsi(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), false);
}

// AddressSize and MixedCase must match the options so the generator below rebuilds the same rows;
// 100 is used where no --size is given.
struct WhitelistCase {
  const char* Name;
  std::vector<std::string> Options;
  int32_t AddressSize;
  bool MixedCase;
};

class WhitelistToolTest : public DbToolTest, public ::testing::WithParamInterface<WhitelistCase> {};

TEST_P(WhitelistToolTest, IsCreatedListedDumpedAndCheckedWithoutBeingChanged) {
  const WhitelistCase& c = GetParam();
  std::vector<std::string> args{"create-whitelist", Db(), "--rows", std::to_string(kWhitelistRows), "--seed", "42"};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  const ToolResult created = Run(args);
  ASSERT_EQ(created.ExitCode, 0) << created.Err;
  EXPECT_EQ(created.Out, "");
  // Progress appears only when the run took more than a second.
  EXPECT_TRUE(std::regex_match(created.Err, std::regex("(\r[0-9]+ of 3000 rows)*(\r3000 of 3000 rows\n)?")))
      << created.Err;
  const std::string file = ReadFile(Db());

  const ToolResult tables = Run({"tables", Db()});
  EXPECT_EQ(tables.ExitCode, 0) << tables.Err;
  EXPECT_EQ(tables.Out, "DOZO\n");

  // Every generated row, once, in physical order.
  const ToolResult dump = Run({"dump", Db(), "DOZO"});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  std::vector<std::vector<std::string>> lines = CsvLines(dump.Out);
  // 3000 rows plus the header line.
  ASSERT_EQ(lines.size(), size_t(kWhitelistRows) + 1);
  EXPECT_EQ(lines[0], (std::vector<std::string>{"DOZO_SENDER_EMAIL", "DOZO_RECIPIENT_EMAIL", "DOZO_LASTHIT"}));
  std::vector<std::vector<std::string>> rows(lines.begin() + 1, lines.end());
  const dbtool::WhitelistGenerator generator(42, c.AddressSize, c.MixedCase);
  std::vector<std::vector<std::string>> expected;
  for (int64_t i = 0; i < kWhitelistRows; ++i) {
    const dbtool::WhitelistRow row = generator.Row(i);
    expected.push_back({row.Sender, row.Recipient, DateTimeText(row.LastHit)});
  }
  // Physical order is not predicted, so the rows and the expected rows are compared as sorted
  // lists, and duplicates still count.
  std::vector<std::vector<std::string>> sortedRows = rows;
  std::sort(sortedRows.begin(), sortedRows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sortedRows, expected);
  // Prefixed senders and domain literals stand as they are: nothing in them needs quotes.
  auto has = [&rows](const std::function<bool(const std::string&)>& test) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::vector<std::string>& row) { return test(row[0]); });
  };
  EXPECT_TRUE(has([](const std::string& sender) { return sender.find(':') != std::string::npos; }));
  EXPECT_TRUE(has([](const std::string& sender) { return sender.find("@[") != std::string::npos; }));
  // A mixed-case whitelist must have some sender that lower-casing changes, and a lower-case one
  // must have none.
  EXPECT_EQ(has([](const std::string& sender) { return sender != platform::LowerAnsi(sender); }), c.MixedCase);

  // The primary key's order: by sender, then recipient.
  const ToolResult byKey = Run({"dump", Db(), "DOZO", "--index", "c_pk$dozo_sender_email$dozo_recipient_email"});
  ASSERT_EQ(byKey.ExitCode, 0) << byKey.Err;
  lines = CsvLines(byKey.Out);
  ASSERT_EQ(lines.size(), size_t(kWhitelistRows) + 1);
  std::vector<std::vector<std::string>> keyRows(lines.begin() + 1, lines.end());
  // The order check runs only for lower-case whitelists; for mixed case only the set of rows is
  // compared.
  if (!c.MixedCase) {
    for (size_t i = 1; i < keyRows.size(); ++i) {
      const int sender = Collate(keyRows[i - 1][0], keyRows[i][0]);
      // Each row must come after the one before it, with either a smaller sender or an equal
      // sender and a smaller recipient.
      const bool ordered = sender == platform::kCompareLess ||
                           (sender == platform::kCompareEqual &&
                            Collate(keyRows[i - 1][1], keyRows[i][1]) == platform::kCompareLess);
      ASSERT_TRUE(ordered) << keyRows[i - 1][0] << " " << keyRows[i - 1][1] << " / " << keyRows[i][0] << " "
                           << keyRows[i][1];
    }
  }
  // After the order check, the key dump must hold the same rows as the physical one.
  std::sort(keyRows.begin(), keyRows.end());
  EXPECT_EQ(keyRows, expected);

  const ToolResult check = Run({"check", Db()});
  EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
  EXPECT_EQ(check.Out.rfind("OK: 1 table, 3000 records, 2 B-trees, ", 0), 0u) << check.Out;
  EXPECT_EQ(check.Out.find("warning"), std::string::npos) << check.Out;
  EXPECT_EQ(Run({"info", Db()}).ExitCode, 0);
  EXPECT_EQ(ReadFile(Db()), file) << "reading commands leave the file as it was";
}

// Three shapes: the defaults; mixed case with 1024-byte pages and size 40; and the page size,
// extent and connection settings named BrowserSettings.
INSTANTIATE_TEST_SUITE_P(
    Shapes, WhitelistToolTest,
    ::testing::Values(WhitelistCase{"Defaults", {}, 100, false},
                      WhitelistCase{"MixedCaseSmallPages",
                                    {"--mixed-case", "--page-size", "1024", "--size", "40"},
                                    40,
                                    true},
                      WhitelistCase{"BrowserSettings",
                                    {"--page-size", "8112", "--pages-per-extent", "16", "--max-connections", "100"},
                                    100,
                                    false}),
    [](const ::testing::TestParamInfo<WhitelistCase>& info) { return std::string(info.param.Name); });

// The same seed must give the same dump byte for byte, physical order included, and another seed
// must give a different one.
TEST_F(DbToolTest, TheSameSeedGivesTheSameWhitelist) {
  auto dumpOf = [this](const std::string& file, const std::string& seed) {
    const ToolResult created = Run({"create-whitelist", file, "--rows", "700", "--seed", seed, "--mixed-case"});
    EXPECT_EQ(created.ExitCode, 0) << created.Err;
    const ToolResult dump = Run({"dump", file, "DOZO"});
    EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
    return dump.Out;
  };
  const std::string first = dumpOf(FDir.File("a.abs"), "9");
  EXPECT_EQ(dumpOf(FDir.File("b.abs"), "9"), first);
  EXPECT_NE(dumpOf(FDir.File("c.abs"), "10"), first);
}

TEST_F(DbToolTest, CreateWhitelistRefusesAnExistingFile) {
  ASSERT_EQ(Run({"create", Db()}).ExitCode, 0);
  const std::string before = ReadFile(Db());
  const ToolResult result = Run({"create-whitelist", Db(), "--rows", "10"});
  // On an existing file, create-whitelist exits 1 and leaves the bytes as they were.
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("already exists"), std::string::npos) << result.Err;
  EXPECT_EQ(ReadFile(Db()), before);

  // A column too wide for a page is the engine's to refuse; no file is left behind.
  const ToolResult tooWide = Run({"create-whitelist", FDir.File("wide.abs"), "--rows", "10", "--size", "3000"});
  EXPECT_EQ(tooWide.ExitCode, 1);
  EXPECT_NE(tooWide.Err.find("20174"), std::string::npos) << tooWide.Err;
  EXPECT_FALSE(std::filesystem::exists(FDir.File("wide.abs")));
}

TEST_F(DbToolTest, InstallSampleLaysOutWhatTheBrowserLooksFor) {
  const std::string root = FDir.File("sample");
  const ToolResult result = Run({"install-sample", root, "--rows", "25"});
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::string registry = std::filesystem::absolute(root + "/registry.ini").lexically_normal().string();
  // The tool prints the absolute, normalised path of registry.ini after DOZO_REGISTRY=, and
  // GetDefaultDatabasePath given that file must find data/dozo.abs.
  EXPECT_EQ(result.Out, "DOZO_REGISTRY=" + registry + "\n");
  // The browser's own search finds the generated database through the stand-in.
  const std::string database = GetDefaultDatabasePath(registry);
  EXPECT_EQ(database, std::filesystem::absolute(root + "/data/dozo.abs").lexically_normal().string());
  const ToolResult dump = Run({"dump", database, "DOZO"});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  // 25 rows plus the header give 26 line ends.
  EXPECT_EQ(std::count(dump.Out.begin(), dump.Out.end(), '\n'), 26);
  // A second run refuses to overwrite the database and leaves it as it was.
  const std::string before = ReadFile(database);
  const ToolResult again = Run({"install-sample", root});
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_NE(again.Err.find("already exists"), std::string::npos) << again.Err;
  EXPECT_EQ(ReadFile(database), before);
}

TEST_F(DbToolTest, UnknownTablesAndIndexesAreNamed) {
  ASSERT_EQ(Run({"create-whitelist", Db(), "--rows", "5"}).ExitCode, 0);
  const ToolResult table = Run({"dump", Db(), "NOPE"});
  EXPECT_EQ(table.ExitCode, 1);
  EXPECT_EQ(table.Out, "");
  EXPECT_NE(table.Err.find("Table 'NOPE' not exists."), std::string::npos) << table.Err;
  // Table names are matched without regard to case ('dozo' finds DOZO), and the index error lists
  // the indexes the table has.
  const ToolResult index = Run({"dump", Db(), "dozo", "--index", "BY_HIT"});
  EXPECT_EQ(index.ExitCode, 1);
  EXPECT_EQ(index.Out, "");
  EXPECT_NE(index.Err.find("table 'DOZO' has no index 'BY_HIT' "
                           "(its indexes: 'C_PK$DOZO_SENDER_EMAIL$DOZO_RECIPIENT_EMAIL')"),
            std::string::npos)
      << index.Err;
}

// ---- Damage ----

// Page geometry of a file made with the default page size, for patching it.
constexpr int64_t kPageSize = 4096;
constexpr int64_t kFirstPage = 380;

// Pages follow the first 380 bytes of the file, so page 11 starts at 380 + 11 * 4096 = 45436.
int64_t PageAt(int64_t pageNo) { return kFirstPage + pageNo * kPageSize; }

// The first page of a type in the file's bytes.
int64_t FirstPageOfType(const std::string& file, uint16_t pageType) {
  // Only pages lying wholly inside the file are looked at. With no page of the type, the test
  // fails and page 0 is returned so the caller can go on.
  for (int64_t pageNo = 0; PageAt(pageNo + 1) <= int64_t(file.size()); ++pageNo) {
    if (le::LoadU16(file.data() + PageAt(pageNo) + 8) == pageType) return pageNo;
  }
  ADD_FAILURE() << "no page of type " << pageType;
  return 0;
}

// Damage changes the file's bytes in place, and Finding is the text check must print after "error:
// ".
struct DamageCase {
  const char* Name;
  std::function<void(std::string& file)> Damage;
  const char* Finding;
};

class CheckDamageTest : public DbToolTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CheckDamageTest, IsReportedAndExitsWithOne) {
  // The whitelist is checked before the damage, so the error found afterwards comes from the
  // change alone.
  ASSERT_EQ(Run({"create-whitelist", Db(), "--rows", "500"}).ExitCode, 0);
  ASSERT_EQ(Run({"check", Db()}).ExitCode, 0);
  std::string file = ReadFile(Db());
  GetParam().Damage(file);
  std::ofstream(Db(), std::ios::binary | std::ios::trunc) << file;

  const ToolResult check = Run({"check", Db()});
  EXPECT_EQ(check.ExitCode, 1);
  // Findings go to standard output, and standard error stays empty even though check exits 1.
  EXPECT_EQ(check.Err, "");
  EXPECT_NE(check.Out.find("error: " + std::string(GetParam().Finding) + "\n"), std::string::npos) << check.Out;
  // The closing summary line counts the errors and zero warnings, and still reports the 500
  // records of the one table.
  EXPECT_TRUE(std::regex_search(check.Out, std::regex("\n[0-9]+ errors?, 0 warnings: 1 table, 500 records, [^\n]*\n$")))
      << check.Out;
  // Check only reads, so the damaged bytes are still there afterwards.
  EXPECT_EQ(ReadFile(Db()), file);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckDamageTest,
    ::testing::Values(
        DamageCase{"RecordPageOwner",
                   [](std::string& file) {
                     // Writes 999 at byte 22 of the first record page, which is page 11 in this
                     // file, as the finding says.
                     le::StoreI32(file.data() + PageAt(FirstPageOfType(file, kABSPageTypeTableRecord)) + 22, 999);
                   },
                   "table 'DOZO': record page 11 belongs to table id 999, not to 6"},
        DamageCase{"MapBit",
                   [](std::string& file) {
                     const int64_t pageNo = FirstPageOfType(file, kABSPageTypeTableRecord);
                     // Clears bit pageNo % 8 of byte 40 + pageNo / 8 in page 0; for page 11 that
                     // is bit 3 of byte 41.
                     file[size_t(PageAt(0) + 40 + pageNo / 8)] &= char(~(1 << (pageNo % 8)));
                   },
                   "page 11 (table 'DOZO': record pages) is in use but marked free in the allocation map"},
        DamageCase{"MostUpdatedRecordCount",
                   [](std::string& file) {
                     // Behind the file header: the counter count, three counters, the
                     // change counter, then the record count.
                     char* count = file.data() + PageAt(FirstPageOfType(file, kABSPageTypeTableMostUpdated)) + 40 +
                                   10 + 4 + 3 * 8 + 4;
                     // The record count sits 40 + 10 + 4 + 3 * 8 + 4 = 82 bytes into the page, and
                     // the ASSERT stops the test if that offset no longer holds the 500 records.
                     ASSERT_EQ(le::LoadI32(count), 500);
                     le::StoreI32(count, 505);
                   },
                   "table 'DOZO': the most-updated file counts 505 records, but the record pages hold 500"},
        DamageCase{"IndexedValue",
                   [](std::string& file) {
                     // The first letter of the sender of the first record: behind the
                     // slot bitmap and the record's null bits.
                     const int32_t recordsPerPage = TABSSmallRecordPage::RecordsPerPage(
                         int32_t(kPageSize) - kABSPageHeaderSize, 1 + 2 * 101 + 8);
                     char* sender = file.data() + PageAt(FirstPageOfType(file, kABSPageTypeTableRecord)) +
                                    kABSPageHeaderSize + TABSSmallRecordPage::BitmapSize(recordsPerPage) + 1;
                     // The check that the byte is 'a' guards the layout reckoning above, so a
                     // changed layout fails here instead of damaging some other byte.
                     ASSERT_EQ(*sender, 'a');
                     *sender = 'Z';
                   },
                   "table 'DOZO': index 'C_PK$DOZO_SENDER_EMAIL$DOZO_RECIPIENT_EMAIL': the entry for record (page 11, "
                   "slot 0) does not hold the key of that record"},
        DamageCase{"IndexEntryRecord",
                   [](std::string& file) {
                     // The first entry of the first leaf of the primary key (two columns of
                     // 23 bytes) names slot 0 of page 3, the sessions file, instead of its
                     // record.
                     for (int64_t pageNo = 0; PageAt(pageNo + 1) <= int64_t(file.size()); ++pageNo) {
                       char* data = file.data() + PageAt(pageNo) + kABSPageHeaderSize;
                       if (le::LoadU16(data - kABSPageHeaderSize + 8) == kABSPageTypeTableIndex && data[1] == 1 &&
                           le::LoadU16(data + 12) == 46) {
                         // The page is found by scanning for an index page with 46-byte keys. The
                         // record ID is stored right behind the first entry's 46-byte key, which
                         // begins at byte 18 of the page data.
                         TABSRecordID{3, 0}.Store(reinterpret_cast<uint8_t*>(data) + 18 + 46);
                         return;
                       }
                     }
                     FAIL() << "no leaf of the primary key";
                   },
                   "table 'DOZO': index 'C_PK$DOZO_SENDER_EMAIL$DOZO_RECIPIENT_EMAIL': an entry names record (page 3, "
                   "slot 0), which the table does not hold"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.Name); });

// ---- Every kind of value ----

// Makes table T with a field of each kind and two rows, the second mostly NULL.
void MakeTypedTable(const std::string& file, const std::string& password) {
  dbtool::DatabaseSession database(file, password, dbtool::DatabaseSession::Access::Exclusive);
  dbtool::TableCursor cursor(database, "T", [](TABSDiskTableData& table) {
    TABSFieldDefs fields;
    const std::vector<std::pair<const char*, TABSAdvancedFieldType>> kinds = {
        {"ID", aftInteger}, {"NAME", aftString},  {"PRICE", aftFloat}, {"FLAG", aftLogical},
        {"DAY", aftDate},   {"AT", aftTime},      {"STAMP", aftDateTime}, {"NOTE", aftMemo},
        {"DATA", aftBlob},  {"RAW", aftBytes},    {"WIDE", aftWideString}};
    for (const auto& [name, kind] : kinds) {
      TABSFieldDef& field = fields.AddNew();
      field.Name = name;
      // One field of each kind is defined, with sizes given only for string (30), bytes (3) and
      // wide string (10).
      field.SetFieldType(kind, kind == aftString ? 30 : kind == aftBytes ? 3 : kind == aftWideString ? 10 : 0);
    }
    table.SetFieldDefs(fields);
    table.CreateTable();
  });
  const TABSFieldDefs& fields = cursor.Fields();
  TABSRecordBuffer record(cursor.Table().GetRecordBufferSize());
  // Each BLOB value is written into its own stream and attached to the record buffer before the
  // insert.
  auto setBlob = [&](int32_t fieldNo, const std::string& bytes) {
    TABSBlobValue value(fields.Items(fieldNo), false);
    value.Stream().WriteBuffer(bytes.data(), int64_t(bytes.size()), 1);
    cursor.Table().CreateBlobStream(record.Data(), fieldNo, value);
  };
  auto insert = [&] {
    cursor.State().RecordBuffer = record.Data();
    ASSERT_TRUE(cursor.Table().InsertRecord(cursor.State()));
    cursor.State().RecordBuffer = nullptr;
  };

  // Each row starts from a prepared record, so the fields not set for the second row dump as
  // empty.
  PrepareRecordForInsert(fields, record.Data());
  const int32_t id = 1;
  const double price = 2.5;
  // -1 in the logical field dumps as true.
  const int16_t flag = -1;
  int32_t day = 0;
  TryEncodeDayNumber(2024, 5, 31, day);
  int32_t time = 0;
  TryEncodeTime(13, 45, 0, 250, time);
  uint8_t stamp[8];
  le::StoreI32(stamp, day);
  // The stamp's time drops AT's 250 ms, so STAMP dumps as 13:45:00 while AT shows 13:45:00.250.
  le::StoreI32(stamp + 4, time - 250);
  const uint8_t raw[3] = {0x01, 0xab, 0xff};
  SetFieldData(0, fields, &id, record.Data());
  SetFieldData(1, fields, "say \"hi\", then go", record.Data());
  SetFieldData(2, fields, &price, record.Data());
  SetFieldData(3, fields, &flag, record.Data());
  SetFieldData(4, fields, &day, record.Data());
  SetFieldData(5, fields, &time, record.Data());
  SetFieldData(6, fields, stamp, record.Data());
  setBlob(7, "line one\r\nline two");
  setBlob(8, std::string(10, 'x'));
  SetFieldData(9, fields, raw, record.Data());
  // WIDE holds UTF-16 text, and the second row's NAME holds the ANSI byte 0xDC; both come out in
  // the dump as the UTF-8 bytes C3 9C.
  SetFieldData(10, fields, u"\u00dcber", record.Data());
  insert();

  PrepareRecordForInsert(fields, record.Data());
  const int32_t second = 2;
  SetFieldData(0, fields, &second, record.Data());
  SetFieldData(1, fields, "\xDC" "ber", record.Data());
  // Larger than a page: a value of its own pages and page list.
  setBlob(8, std::string(20000, 'y'));
  insert();
}

TEST_F(DbToolTest, ValuesOfEveryKindAreDumpedAndChecked) {
  // Plain, and encrypted: record, BLOB and index pages are then read deciphered.
  const std::vector<std::vector<std::string>> passwords = {{}, {"--password", "s3cret"}};
  for (const std::vector<std::string>& password : passwords) {
    SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
    std::filesystem::remove(Db());
    std::vector<std::string> create{"create", Db()};
    create.insert(create.end(), password.begin(), password.end());
    ASSERT_EQ(Run(create).ExitCode, 0);
    // The table is added through the engine, with the password when there is one; password[1] is
    // the value after --password.
    MakeTypedTable(Db(), password.empty() ? "" : password[1]);
    const std::string file = ReadFile(Db());

    std::vector<std::string> dumpArgs{"dump", Db(), "T"};
    dumpArgs.insert(dumpArgs.end(), password.begin(), password.end());
    const ToolResult dump = Run(dumpArgs);
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    // CSV as the dump writes it: quotes are doubled, fields with commas, quotes or CR LF are
    // quoted, BLOBs show their length, bytes appear as hex and NULL as nothing.
    EXPECT_EQ(dump.Out,
              "ID,NAME,PRICE,FLAG,DAY,AT,STAMP,NOTE,DATA,RAW,WIDE\r\n"
              "1,\"say \"\"hi\"\", then go\",2.5,true,2024-05-31,13:45:00.250,2024-05-31 13:45:00,"
              "\"line one\r\nline two\",[10 bytes],01abff,\xC3\x9C" "ber\r\n"
              "2,\xC3\x9C" "ber,,,,,,,[20000 bytes],,\r\n");

    std::vector<std::string> checkArgs{"check", Db()};
    checkArgs.insert(checkArgs.end(), password.begin(), password.end());
    const ToolResult check = Run(checkArgs);
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    EXPECT_EQ(check.Out.rfind("OK: 1 table, 2 records, 2 B-trees, ", 0), 0u) << check.Out;
    // Dump and check read without changing a byte, deciphered pages included.
    EXPECT_EQ(ReadFile(Db()), file);
  }
}

}  // namespace
