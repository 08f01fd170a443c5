// Background requests: each runs off the calling thread and completes on it, through its
// event loop, with the error text of a failure; the copies a request keeps are freed
// before its completion runs; an unset completion still frees its copy; many requests in
// a row (even without waiting for their completions) leave no thread behind; an
// interface destroyed with a completion undelivered drops it.
#include "data/DbInterface.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/DbOpThread.h"
#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "support/TempDir.h"

namespace {

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "dozo_data_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  return application;
}

// Runs the event loop until `done` holds; a guard against a request that never
// completes, not a timing.
template <class F>
bool ProcessUntil(F done) {
  for (int32_t round = 0; round < 200000 && !done(); ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) std::this_thread::yield();
  }
  return done();
}

class DbInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { Application(); }

  std::string MakeWhitelist() {
    const std::string file = FDir.File("dozo.abs");
    TABSDatabase database;
    database.SetDatabaseName("InterfaceSetUp");
    database.SetDatabaseFileName(file);
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    TABSQuery query;
    query.SetDatabaseName("InterfaceSetUp");
    query.SetSQLText(
        "CREATE TABLE DOZO (DOZO_SENDER_EMAIL VARCHAR(100), DOZO_RECIPIENT_EMAIL VARCHAR(100), DOZO_LASTHIT "
        "TIMESTAMP, PRIMARY KEY (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL))");
    query.ExecSQL();
    for (int32_t i = 0; i < 6; ++i) {
      query.SetSQLText("INSERT INTO DOZO VALUES ('s" + std::to_string(i) + "@x.org', 'me@here.net', NULL)");
      query.ExecSQL();
    }
    database.Close();
    return file;
  }

  testing_support::TempDir FDir;
};

TEST_F(DbInterfaceTest, RequestsCompleteOnTheCallingThreadInOrderWithTheirErrors) {
  TDbInterface face;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::string> log;
  auto record = [&](const char* what) {
    return [&, what](TDbOperations&, const std::string& error) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      log.push_back(std::string(what) + ":" + error);
    };
  };
  face.OnOpened = record("opened");
  face.OnQueried = record("queried");
  face.OnDeleted = record("deleted");
  face.OnClosed = record("closed");

  face.SetFileName(FDir.File("missing.abs"));
  face.Open();
  ASSERT_TRUE(ProcessUntil([&] { return log.size() == 1; }));
  EXPECT_EQ(log[0], "opened:Database file does not exist.");

  face.SetFileName(MakeWhitelist());
  face.Open();
  ASSERT_TRUE(ProcessUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log[1], "opened:");
  EXPECT_TRUE(face.IsOpen());
  {
    TFilter filter;
    filter.Expression = "S";
    face.Query(3, filter);
  }  // the caller's filter is gone; the request runs on its copy
  ASSERT_TRUE(ProcessUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log[2], "queried:");
  EXPECT_EQ(face.GetQuery().RecordCount(), 4);
  {
    TIntegerList rows;
    rows.Add(1);
    face.Delete(rows);
  }
  ASSERT_TRUE(ProcessUntil([&] { return log.size() == 4; }));
  EXPECT_EQ(log[3], "deleted:");
  face.Close();
  ASSERT_TRUE(ProcessUntil([&] { return log.size() == 5; }));
  EXPECT_EQ(log[4], "closed:");
  EXPECT_FALSE(face.IsOpen());

  // A query on a closed database fails on its thread; the failure is its completion's text.
  face.Query(3, TFilter());
  ASSERT_TRUE(ProcessUntil([&] { return log.size() == 6; }));
  EXPECT_EQ(log[5], "queried:Database must be open to perform this operation.");
}

TEST_F(DbInterfaceTest, ManyRequestsInARowAndUnsetCompletionsLeaveNothingBehind) {
  TDbInterface face;
  int32_t closed = 0;
  face.OnClosed = [&](TDbOperations&, const std::string& error) {
    EXPECT_EQ(error, "");
    ++closed;
  };
  for (int32_t i = 0; i < 50; ++i) {
    face.Close();
    ASSERT_TRUE(ProcessUntil([&] { return closed == i + 1; }));
    // Without a completion for queries and deletes, their copies still go.
    face.Query(10, TFilter());
    face.Delete(TIntegerList());
  }
  // Destroyed with completions of the last requests possibly undelivered: they are dropped.
}

TEST_F(DbInterfaceTest, ExecuteCallsTheCompletionWithTheOutcome) {
  TDbOperations operations;
  int32_t done = 0;
  TDbOpThread request(operations, [&](TDbOpThread& thread) {
    EXPECT_EQ(thread.ErrorText(), "");
    ++done;
  });
  request.StartClose();
  request.Execute();
  EXPECT_EQ(done, 1);
}

}  // namespace
