// Database components: connecting to a file (the file's settings replace the ones given,
// the component's errors and their messages), the single/multi-user clash of one process
// (20235), a wrong password corrected through OnPassword or the password dialog hook,
// shared handles, table names, transactions, creating and deleting the file, the repair
// question of the non-silent mode, and one component used from several threads in turn.
#include "engine/client/ABSDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ABSDatabaseTestSupport.h"
#include "CursorTestSupport.h"
#include "engine/client/ABSLocalCursor.h"
#include "engine/client/ABSSession.h"
#include "platform/File.h"
#include "support/RaisedCode.h"
#include "support/TempDir.h"

namespace {

using database_test::CreateFile;
using database_test::MessageOf;
using database_test::Name;
using database_test::ScopedDialogs;

// Each test gets its own temporary directory; most create the file at Path before using it.
class DatabaseTest : public ::testing::Test {
 protected:
  std::string Path() const { return FDir.File("db.abs"); }

  // Creates table T (ID, NAME, DATA) through the component's handle.
  static void CreateTable(TABSDatabase& database, const std::string& tableName = "T") {
    // The cursor runs on the component's handle, so the component must already be connected.
    client_test::TestCursor cursor(*database.Handle(), tableName);
    client_test::DefineTable(*cursor.Cursor);
    cursor.Cursor->CreateTable();
  }

  testing_support::TempDir FDir;
};

TEST_F(DatabaseTest, ConnectingTakesTheSettingsOfTheOpenFile) {
  CreateFile(Path(), std::string(), 4096);
  TABSDatabase database;
  Name(database, Path());
  // These values are only requested: Open replaces them with the file's own, 4096 pages, 8 pages
  // per extent and 8 connections, instead of 8112, 16 and 100.
  database.SetPageSize(8112);
  database.SetPageCountInExtent(16);
  database.SetMaxConnections(100);
  EXPECT_EQ(database.CurrentVersion(), "4.87 ");
  database.Open();
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(database.PageSize(), 4096);
  EXPECT_EQ(database.PageCountInExtent(), 8);
  EXPECT_EQ(database.MaxConnections(), 8);
  EXPECT_FALSE(database.ReadOnly());
  // With no session name set, the component joins the default session.
  EXPECT_EQ(database.Session(), &SessionList().DefaultSession());
  database.Close();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Handle(), nullptr);
}

TEST_F(DatabaseTest, ComponentErrorsCarryTheirMessages) {
  CreateFile(Path());
  TABSDatabase database;
  TABSDatabase other;
  Name(other, Path(), "Other");
  struct Case {
    const char* Name;
    std::function<void()> Call;
    std::string Message;
  };
  const std::vector<Case> disconnected = {
      {"no database name", [&] { database.Open(); }, "Database name missing"},
      {"no file", [&] { Name(database, FDir.File("missing.abs")), database.Open(); },
       "Database file '" + FDir.File("missing.abs") + "' does not exist"},
      {"unknown session", [&] { database.SetSessionName("Nobody"), database.Open(); },
       "Invalid session name 'Nobody' - Native error: 20002"},
      {"transaction while closed", [&] { database.StartTransaction(); },
       "Cannot perform this operation on a closed database"},
      {"commit while closed", [&] { database.Commit(); }, "Cannot perform this operation on a closed database"},
      {"rollback while closed", [&] { database.Rollback(); }, "Cannot perform this operation on a closed database"},
      {"name of another component", [&] { database.SetSessionName(""), database.SetDatabaseName("other"); },
       "Cannot perform this operation on an open database"},
  };
  for (const Case& item : disconnected) {
    SCOPED_TRACE(item.Name);
    EXPECT_EQ(MessageOf(item.Call), item.Message);
    EXPECT_FALSE(database.Connected());
  }
  Name(database, Path());
  database.Open();
  const std::vector<Case> connected = {
      {"rename", [&] { database.SetDatabaseName("Else"); }, "Cannot perform this operation on an open database"},
      {"move", [&] { database.SetSessionName("Else"); }, "Cannot perform this operation on an open database"},
      {"create", [&] { database.CreateDatabase(); }, "Cannot perform this operation on an open database"},
      {"commit outside a transaction", [&] { database.Commit(); },
       "Database is not in transaction. Cannot perform operation - Native error: 20229"},
      {"second transaction", [&] { database.StartTransaction(), database.StartTransaction(); },
       "Database already in transaction"},
  };
  for (const Case& item : connected) {
    SCOPED_TRACE(item.Name);
    EXPECT_EQ(MessageOf(item.Call), item.Message);
  }
  EXPECT_TRUE(database.InTransaction());
  database.Rollback();
  EXPECT_FALSE(database.InTransaction());
  // Another component may not make the file the process has open.
  other.SetDatabaseFileName(Path());
  EXPECT_EQ(CodeOf([&] { other.CreateDatabase(); }), 20092);
  EXPECT_FALSE(MessageOf([&] { other.DeleteDatabase(); }).empty());
  EXPECT_TRUE(platform::FileExists(Path()));
}

TEST_F(DatabaseTest, OneProcessCannotOpenAFileInBothModes) {
  CreateFile(Path());
  // Both orders are tried. first and second go out of scope at the end of each pass, before the
  // other order is opened.
  for (bool firstMultiUser : {true, false}) {
    SCOPED_TRACE(firstMultiUser ? "multi-user first" : "single-user first");
    TABSDatabase first;
    Name(first, Path(), "First");
    first.SetMultiUser(firstMultiUser);
    first.Open();
    TABSDatabase second;
    Name(second, Path(), "Second");
    second.SetMultiUser(!firstMultiUser);
    // Opening in the other mode raises 20235 and leaves second disconnected. Switched to first's
    // mode, the same component connects.
    EXPECT_EQ(CodeOf([&] { second.Open(); }), 20235);
    EXPECT_FALSE(second.Connected());
    second.SetMultiUser(firstMultiUser);
    second.Open();
    EXPECT_TRUE(second.Connected());
  }
}

TEST_F(DatabaseTest, AWrongPasswordAsksOnPasswordAndTriesAgain) {
  CreateFile(Path(), "secret");
  TABSDatabase database;
  Name(database, Path());
  database.SetSilentMode(true);
  database.SetPassword("wrong");
  // Silent and without OnPassword, a wrong password raises 30445 at once.
  EXPECT_EQ(CodeOf([&] { database.Open(); }), 30445) << "silent and without a handler";

  std::vector<std::string> tried;
  // Continue arrives false and the handler sees the password that just failed. Open retries until
  // one works: "wrong", then "still wrong", then "secret" connects, leaving two entries in tried.
  database.OnPassword = [&](TABSDatabase& sender, bool& Continue) {
    EXPECT_FALSE(Continue);
    tried.push_back(sender.Password());
    sender.SetPassword(tried.size() == 1 ? "still wrong" : "secret");
    Continue = true;
  };
  database.Open();
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(tried, (std::vector<std::string>{"wrong", "still wrong"}));
  database.Close();

  database.SetPassword("wrong");
  // A handler that leaves Continue false gives up, and Open raises 30445 again.
  database.OnPassword = [](TABSDatabase&, bool&) {};
  EXPECT_EQ(CodeOf([&] { database.Open(); }), 30445) << "the handler gave up";
}

TEST_F(DatabaseTest, WithoutAHandlerOnlyANonSilentComponentShowsThePasswordDialog) {
  CreateFile(Path(), "secret");
  int32_t shown = 0;
  TABSDatabaseDialogs dialogs;
  // The dialog hook gets an empty label and sets the right password before returning true, so the
  // retry connects.
  dialogs.ShowPasswordDialog = [&](TABSDatabase& database, const std::string& label) {
    ++shown;
    EXPECT_EQ(label, "");
    database.SetPassword("secret");
    return true;
  };
  ScopedDialogs installed(dialogs);
  TABSDatabase database;
  Name(database, Path());
  database.SetSilentMode(true);
  EXPECT_EQ(CodeOf([&] { database.Open(); }), 30445);
  EXPECT_EQ(shown, 0);
  database.SetSilentMode(false);
  database.Open();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(database.Connected());
}

TEST_F(DatabaseTest, SharedHandlesOutliveTheComponentThatMadeThem) {
  CreateFile(Path());
  TABSSession session;
  session.SetSessionName("Sharing");
  // first is held in a unique_ptr so it can be destroyed while second keeps using the shared
  // handle.
  auto first = std::make_unique<TABSDatabase>(&session);
  TABSDatabase second(&session);
  for (TABSDatabase* database : {first.get(), &second}) {
    database->SetHandleShared(true);
    Name(*database, Path(), "Shared");
  }
  first->Open();
  CreateTable(*first);
  second.Open();
  EXPECT_EQ(second.Handle(), first->Handle());
  first.reset();
  // The table was created as T and is found as t; table names are matched without regard to case,
  // as ALPHA below also shows.
  EXPECT_TRUE(second.TableExists("t"));
  second.Close();
  // Once the last component using the file has closed it, the registry no longer lists it.
  EXPECT_EQ(DatabaseDataRegistry().FindByFileName(Path()), nullptr) << "the last user closed the file";
}

TEST_F(DatabaseTest, TableNamesConnectOnlyForTheCall) {
  CreateFile(Path());
  TABSDatabase database;
  Name(database, Path());
  database.Open();
  CreateTable(database, "Alpha");
  CreateTable(database, "Beta");
  database.Close();
  // The stale entry shows that GetTableNames replaces the vector's contents instead of appending.
  std::vector<std::string> names{"stale"};
  database.GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_FALSE(database.Connected());
  EXPECT_TRUE(database.TableExists("ALPHA"));
  EXPECT_FALSE(database.TableExists("Gamma"));
  // Unlike GetTableNames, TableExists leaves the component connected after the call.
  EXPECT_TRUE(database.Connected());

  TABSDatabase missing;
  Name(missing, FDir.File("none.abs"), "None");
  // A missing file gives an empty list rather than an error.
  missing.GetTableNames(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(DatabaseTest, CreatingAndDeletingTheFile) {
  TABSDatabase database;
  Name(database, Path());
  database.SetPageSize(8112);
  database.SetPageCountInExtent(16);
  database.SetMaxConnections(100);
  database.CreateDatabase();
  database.Open();
  // For a file it creates, the component's settings are kept: 8112 and 100 come back after Open.
  EXPECT_EQ(database.PageSize(), 8112);
  EXPECT_EQ(database.MaxConnections(), 100);
  // The file can only be deleted once the component is closed.
  EXPECT_EQ(MessageOf([&] { database.DeleteDatabase(); }), "Cannot perform this operation on an open database");
  database.Close();
  database.DeleteDatabase();
  EXPECT_FALSE(platform::FileExists(Path()));
}

TEST_F(DatabaseTest, AComponentServesThreadsOneAfterTheOther) {
  CreateFile(Path());
  TABSDatabase database;
  Name(database, Path());
  database.SetMultiUser(true);
  std::vector<std::function<void()>> steps = {
      [&] { database.Open(); },
      [&] { CreateTable(database); },
      [&] {
        database.StartTransaction();
        client_test::TestCursor cursor(*database.Handle());
        cursor.Open();
        EXPECT_EQ(cursor.Insert(1, "one"), 0);
      },
      [&] { database.Commit(true); },
      [&] {
        client_test::TestCursor cursor(*database.Handle());
        cursor.Open();
        EXPECT_EQ(cursor.Walk(true), std::vector<int32_t>{1});
      },
      [&] { database.Close(); },
  };
  // Each step runs on a new thread that is joined before the next starts. The component is used
  // from several threads, never at the same time.
  for (const auto& step : steps) std::thread(step).join();
  EXPECT_FALSE(database.Connected());
}

TEST_F(DatabaseTest, ANonSilentComponentAsksBeforeRepairingAndASilentOneOpensAsItIs) {
  CreateFile(Path());
  // A file left in the middle of a commit: FileState 1 (byte 42 of the header).
  {
    platform::File file;
    // The file is opened directly to set the state byte to 1, as a writer killed inside a commit
    // would leave it.
    ASSERT_TRUE(file.Open(Path(), platform::AccessMode::ReadWrite, platform::ShareMode::ReadWrite));
    const uint8_t writing = 1;
    size_t done = 0;
    ASSERT_TRUE(file.WriteAt(&writing, 1, 42, done));
  }
  std::vector<std::string> questions;
  bool answer = false;
  TABSDatabaseDialogs dialogs;
  dialogs.AskYesNo = [&](const std::string& text) {
    questions.push_back(text);
    return answer;
  };
  ScopedDialogs installed(dialogs);
  const std::string question = "Database file was not correctly closed last time. Do you want to repair it?";

  TABSDatabase database;
  Name(database, Path());
  // A silent component asks no question and opens the file unrepaired, so NeedsRepair stays true.
  database.SetSilentMode(true);
  database.Open();
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(database.Handle()->NeedsRepair());
  database.Close();

  // Non-silent, Open asks the question once; a No answer leaves the file as it is.
  database.SetSilentMode(false);
  database.Open();
  EXPECT_EQ(questions, std::vector<std::string>{question});
  EXPECT_TRUE(database.Handle()->NeedsRepair()) << "the answer was No";
  database.Close();

  // With a Yes answer, the repair runs during Open. The following Open asks nothing more, since
  // the count stays at 2, and no .tmp file remains.
  answer = true;
  database.Open();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_FALSE(database.Handle()->NeedsRepair()) << "repaired";
  database.Close();
  database.Open();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_FALSE(platform::FileExists(Path() + ".tmp"));
}

}  // namespace
