// Session components: automatic names ("_1", "_2", the lowest free number again), the
// naming rules and their messages, starting (OnStartup, the default session first) and
// stopping (databases closed, the ones the session made freed), the databases a session
// makes for datasets and releases again, and the databases of a session that goes.
#include "engine/client/ABSSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ABSDatabaseTestSupport.h"
#include "engine/client/ABSDatabase.h"

namespace {

using database_test::MessageOf;

TEST(SessionTest, UnnamedSessionsWithAutomaticNamesTakeTheLowestFreeNumber) {
  // The first session sits on the heap so that it can be destroyed partway through, which frees
  // number 1.
  auto first = std::make_unique<TABSSession>();
  TABSSession second;
  first->SetAutoSessionName(true);
  second.SetAutoSessionName(true);
  EXPECT_EQ(first->SessionName(), "_1");
  EXPECT_EQ(second.SessionName(), "_2");
  first.reset();
  // The name passed at construction becomes the prefix of the automatic name, which gives
  // "Worker_1".
  TABSSession third(nullptr, "Worker");
  third.SetAutoSessionName(true);
  EXPECT_EQ(third.SessionName(), "Worker_1");
  // A name given by hand is passed over.
  TABSSession named;
  // The hand-set "_3" takes number 3, so the next automatic name skips to 4.
  named.SetSessionName("_3");
  TABSSession fourth;
  fourth.SetAutoSessionName(true);
  EXPECT_EQ(fourth.SessionName(), "_4");
  // Switching automatic naming off and renaming the session frees number 4 for the next session.
  fourth.SetAutoSessionName(false);
  fourth.SetSessionName("Fourth");
  TABSSession fifth;
  fifth.SetAutoSessionName(true);
  EXPECT_EQ(fifth.SessionName(), "_4") << "number 4 is free again, the name of number 3 is still taken";
}

TEST(SessionTest, NamingRulesFailWithTheirMessages) {
  // The owner is used only for its address: sessions given the same &owner count as sitting on the
  // same owner.
  const int owner = 0;
  TABSSession session(&owner);
  TABSSession other;
  other.SetSessionName("Taken");
  struct Case {
    const char* Name;
    std::function<void()> Call;
    std::string Message;
  };
  session.SetSessionName("Mine");
  // Opening makes the session active, and both cases below are then refused for that reason alone.
  session.Open();
  const std::vector<Case> activeCases = {
      {"rename while active", [&] { session.SetSessionName("Else"); },
       "Cannot perform this operation on an active session"},
      {"automatic name while active", [&] { session.SetAutoSessionName(true); },
       "Cannot perform this operation on an active session"},
  };
  for (const Case& item : activeCases) {
    SCOPED_TRACE(item.Name);
    EXPECT_EQ(MessageOf(item.Call), item.Message);
  }
  // Once the session is closed, the remaining failures come from the naming rules only.
  session.Close();
  // Session names compare ignoring case, so "taken" collides with the other session's "Taken".
  EXPECT_EQ(MessageOf([&] { session.SetSessionName("taken"); }), "Duplicate session name 'taken'");
  {
    // The sibling exists only inside this block; while it lives, two sessions share the owner and
    // automatic naming is refused, and after the block the same call succeeds.
    TABSSession sibling(&owner);
    EXPECT_EQ(MessageOf([&] { session.SetAutoSessionName(true); }),
              "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  }
  session.SetAutoSessionName(true);
  EXPECT_EQ(MessageOf([&] { session.SetSessionName("Else"); }),
            "Cannot modify SessionName while AutoSessionName is enabled");
  // The converse rule: while automatic naming is on, a second session on the same owner fails in
  // its constructor, and the message names the session that holds the automatic name.
  EXPECT_EQ(MessageOf([&] { TABSSession another(&owner); }),
            "Cannot add a session to the form or data-module while session '" + session.SessionName() +
                "' has AutoSessionName enabled");
}

TEST(SessionTest, StartingCallsOnStartupAndStartsTheDefaultSessionFirst) {
  TABSSession session;
  int32_t startups = 0;
  // The handler checks that it is given this session and counts its calls.
  session.OnStartup = [&](TABSSession& sender) {
    EXPECT_EQ(&sender, &session);
    ++startups;
  };
  // Opening without a name raises and leaves the session inactive.
  EXPECT_EQ(MessageOf([&] { session.Open(); }), "Session name missing");
  EXPECT_FALSE(session.Active());
  session.SetSessionName("Started");
  session.Open();
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(SessionList().DefaultSession().Active());
  EXPECT_EQ(startups, 2);
  // Opening a session that is already active does not run OnStartup again, so the count stays at
  // 2.
  session.Open();
  EXPECT_EQ(startups, 2);
}

TEST(SessionTest, DatabasesMadeForDatasetsAreSharedCountedAndFreed) {
  TABSSession session;
  session.SetSessionName("Datasets");
  session.SetKeepConnections(false);
  TABSDatabase& memory = session.OpenDatabase("MEMORY");
  EXPECT_TRUE(memory.Connected());
  EXPECT_TRUE(memory.Temporary());
  EXPECT_TRUE(memory.SilentMode());
  EXPECT_TRUE(session.Active()) << "connecting starts the session";
  // Database names compare ignoring case, so "memory" returns the same component and raises its
  // reference count to 2.
  EXPECT_EQ(&session.OpenDatabase("memory"), &memory);
  EXPECT_EQ(memory.RefCount(), 2);
  // The first release brings the count down to 1, and the component can still be found.
  session.CloseDatabase(memory);
  EXPECT_EQ(session.FindDatabase("MEMORY"), &memory);
  session.CloseDatabase(memory);
  EXPECT_EQ(session.FindDatabase("MEMORY"), nullptr) << "released for the last time, it is freed";

  // A component the program made stays, disconnected.
  TABSDatabase own(&session);
  // This component was made by the test on the session, so releasing it disconnects it but does
  // not free it.
  own.SetDatabaseName("TEMP");
  own.SetKeepConnection(false);
  EXPECT_EQ(&session.OpenDatabase("TEMP"), &own);
  session.CloseDatabase(own);
  EXPECT_FALSE(own.Connected());
  EXPECT_EQ(session.FindDatabase("TEMP"), &own);

  // One that cannot connect is not kept.
  EXPECT_FALSE(MessageOf([&] { session.OpenDatabase("/no/such/folder/x.abs"); }).empty());
  EXPECT_EQ(session.FindDatabase("/no/such/folder/x.abs"), nullptr);
}

TEST(SessionTest, StoppingClosesTheDatabasesAndFreesThoseTheSessionMade) {
  TABSSession session;
  session.SetSessionName("Stopping");
  TABSDatabase own(&session);
  own.SetDatabaseName("MEMORY");
  own.Open();
  // This database is made by the session itself; Close frees it, while own, made by the test, is
  // only disconnected and stays as the session's only database.
  session.OpenDatabase("TEMP");
  session.Close();
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(own.Connected());
  EXPECT_EQ(session.FindDatabase("TEMP"), nullptr);
  EXPECT_EQ(session.Databases(), std::vector<TABSDatabase*>{&own});
}

TEST(SessionTest, TheDatabasesOfASessionThatGoesMoveToTheDefaultSession) {
  auto session = std::make_unique<TABSSession>();
  session->SetSessionName("Leaving");
  TABSDatabase database(session.get());
  database.SetDatabaseName("MEMORY");
  database.Open();
  EXPECT_EQ(database.SessionName(), "Leaving");
  // Destroying the session disconnects its database and hands it to the default session, so the
  // database is never left without a session.
  session.reset();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Session(), &SessionList().DefaultSession());
  EXPECT_EQ(database.SessionName(), "Default");
  // Under the default session, the moved database can be opened again.
  database.Open();
  EXPECT_TRUE(database.Connected());
}

TEST(SessionTest, AnAutomaticNameReachesTheDatabasesOfTheSessionAndOfItsOwner) {
  const int owner = 0;
  TABSSession session(&owner);
  TABSDatabase inSession(&session);
  // This database has no session of its own but shares the owner, so it starts on the default
  // session; turning on automatic naming then moves it to the owner's session.
  TABSDatabase onOwner(nullptr, &owner);
  EXPECT_EQ(onOwner.Session(), &SessionList().DefaultSession());
  session.SetAutoSessionName(true);
  EXPECT_EQ(inSession.SessionName(), session.SessionName());
  EXPECT_EQ(onOwner.SessionName(), session.SessionName());
  EXPECT_EQ(onOwner.Session(), &session);
}

}  // namespace
