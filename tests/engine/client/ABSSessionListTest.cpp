// The process's session list: the default session it makes, finding sessions by name
// (an empty name is the default session, names compare ignoring case), and sessions
// entering and leaving it, also from many threads at once.
#include "engine/client/ABSSessionList.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/ABSSession.h"
#include "support/RaisedCode.h"

namespace {

TEST(SessionListTest, TheDefaultSessionIsFoundByItsNameOrNone) {
  // SessionList() gives the same list to every test here, so the counts below are compared with a
  // value taken at the start, not with fixed numbers.
  TABSSessionList& list = SessionList();
  TABSSession& defaultSession = list.DefaultSession();
  EXPECT_TRUE(defaultSession.IsDefault());
  EXPECT_EQ(defaultSession.SessionName(), "Default");
  // The empty name and each casing of "Default" must all resolve to the very same object, which is
  // why addresses are compared.
  for (const char* name : {"", "Default", "DEFAULT", "default"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(&list.FindSession(name), &defaultSession);
  }
}

TEST(SessionListTest, SessionsEnterAndLeaveTheList) {
  TABSSessionList& list = SessionList();
  const int32_t before = list.Count();
  // The session is built in place inside the optional so that reset() can destroy it partway
  // through the test, and that destruction must take it off the list.
  std::optional<TABSSession> session(std::in_place);
  session->SetSessionName("Worker");
  EXPECT_FALSE(session->IsDefault());
  EXPECT_EQ(list.Count(), before + 1);
  EXPECT_EQ(list.LookupSession("wOrKeR"), &*session);
  session.reset();
  EXPECT_EQ(list.Count(), before);
  EXPECT_EQ(list.LookupSession("Worker"), nullptr);
  // FindSession raises for a name that is not on the list, where LookupSession returns null;
  // CodeOf yields the code that was raised.
  EXPECT_EQ(CodeOf([&] { list.FindSession("Worker"); }), 20002);
}

TEST(SessionListTest, SessionsMadeOnManyThreadsAtOnceGetDistinctNames) {
  constexpr int kThreads = 4;
  constexpr int kSessionsPerThread = 50;
  TABSSessionList& list = SessionList();
  const int32_t before = list.Count();
  // Each thread appends only to its own inner vector, so these vectors need no lock and the list
  // is the only thing the threads share.
  std::vector<std::vector<std::unique_ptr<TABSSession>>> made(kThreads);
  std::vector<std::thread> threads;
  for (auto& sessions : made) {
    threads.emplace_back([&sessions] {
      for (int i = 0; i < kSessionsPerThread; ++i) {
        sessions.push_back(std::make_unique<TABSSession>());
        sessions.back()->SetAutoSessionName(true);
      }
    });
  }
  // All threads are joined before made is read, so every session exists and has its name when
  // checked.
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> names;
  for (const auto& sessions : made) {
    for (const auto& session : sessions) {
      names.insert(session->SessionName());
      EXPECT_EQ(list.LookupSession(session->SessionName()), session.get());
    }
  }
  // 4 threads of 50 sessions give 200 sessions, and a set of 200 names means no automatic name was
  // handed out twice.
  EXPECT_EQ(names.size(), size_t(kThreads * kSessionsPerThread));
  EXPECT_EQ(names.count("_1"), 1u);
  // For 200 sessions numbered from the lowest free number, "_1" and "_200" are the two ends of the
  // range.
  EXPECT_EQ(names.count("_200"), 1u) << "the numbers are the lowest ones";
  // Clearing made destroys all 200 sessions, and each must leave the list, so the count returns to
  // its starting value.
  made.clear();
  EXPECT_EQ(list.Count(), before);
}

}  // namespace
