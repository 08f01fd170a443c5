// The whitelist operations on real files: the statement and pattern built for each
// limit, scope and match option; opening a missing file, a file that is no database and
// a database without the whitelist table; the view query over mixed-case rows; and
// deleting marked rows of the result, including rows written with capitals, which an
// exact comparison with lower-cased values would have missed while reporting them gone.
#include "data/DbOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/client/ABSDatabase.h"
#include "engine/client/query/ABSQuery.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

TFilter MakeFilter(const std::string& expression, uint8_t match, uint8_t scope, double notSeenBefore = 0) {
  TFilter filter;
  filter.Expression = expression;
  filter.MatchOption = match;
  filter.SetScope(scope);
  filter.NotSeenBefore = notSeenBefore;
  return filter;
}

// Each case pairs one limit and filter with the exact statement and pattern expected. The TOP
// count is the limit plus one (500 gives 501, 0 gives 1). 2147483647 must give 2147483648, so the
// count has to be built without 32-bit overflow. The pattern is lower-cased ("Example.COM" gives
// "%example.com"). An empty expression drops the WHERE clause. A blank "  " still filters. "%" and
// "_" in an exact match pass through unescaped.
TEST(DbOperationsStatement, FollowsTheLimitScopeAndMatchOption) {
  const struct {
    int32_t Limit;
    std::string Expression;
    uint8_t Match;
    uint8_t Scope;
    const char* Statement;
    const char* Pattern;
    // Zero means no last-hit bound. Any other value, even the negative -3.25, adds the
    // DOZO_LASTHIT term and wraps the text condition in one more pair of parentheses.
    double NotSeenBefore = 0;
  } cases[] = {
      {500, "", kMatchContains, kScopeSender, "SELECT DISTINCT TOP 501 * FROM DOZO", "%%"},
      {500, "Example.COM", kMatchEndsWith, kScopeSender,
       "SELECT DISTINCT TOP 501 * FROM DOZO WHERE (DOZO_SENDER_EMAIL LIKE :Sender)", "%example.com"},
      {10, "abc", kMatchContains, kScopeRecipient,
       "SELECT DISTINCT TOP 11 * FROM DOZO WHERE (DOZO_RECIPIENT_EMAIL LIKE :Recipient)", "%abc%"},
      {10, "A_b%", kMatchExactly, kScopeBoth,
       "SELECT DISTINCT TOP 11 * FROM DOZO WHERE (DOZO_SENDER_EMAIL LIKE :Sender) OR (DOZO_RECIPIENT_EMAIL LIKE "
       ":Recipient)",
       "a_b%"},
      {0, "  ", kMatchStartsWith, kScopeBoth,
       "SELECT DISTINCT TOP 1 * FROM DOZO WHERE (DOZO_SENDER_EMAIL LIKE :Sender) OR (DOZO_RECIPIENT_EMAIL LIKE "
       ":Recipient)",
       "  %"},
      {2147483647, "", kMatchStartsWith, kScopeBoth, "SELECT DISTINCT TOP 2147483648 * FROM DOZO", "%"},
      // With a last-hit bound: alone, and as one more term after the whole text condition.
      {30, "", kMatchContains, kScopeBoth, "SELECT DISTINCT TOP 31 * FROM DOZO WHERE (DOZO_LASTHIT < :Before)", "%%",
       46000.5},
      {30, "x", kMatchStartsWith, kScopeSender,
       "SELECT DISTINCT TOP 31 * FROM DOZO WHERE ((DOZO_SENDER_EMAIL LIKE :Sender)) AND (DOZO_LASTHIT < :Before)", "x%",
       46000.5},
      {30, "x", kMatchExactly, kScopeBoth,
       "SELECT DISTINCT TOP 31 * FROM DOZO WHERE ((DOZO_SENDER_EMAIL LIKE :Sender) OR (DOZO_RECIPIENT_EMAIL LIKE "
       ":Recipient)) AND (DOZO_LASTHIT < :Before)",
       "x", -3.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    const TFilter filter = MakeFilter(c.Expression, c.Match, c.Scope, c.NotSeenBefore);
    // ViewStatement and FilterPattern are static, so no open database is needed for the statement
    // table.
    EXPECT_EQ(TDbOperations::ViewStatement(c.Limit, filter), c.Statement);
    EXPECT_EQ(TDbOperations::FilterPattern(filter), c.Pattern);
  }
}

// FDir gives each test a fresh folder, so the "dozo.abs" made by MakeWhitelist never carries rows
// from another test.
class DbOperationsTest : public ::testing::Test {
 protected:
  // A whitelist file with rows as the service writes them (lower case) and two that
  // someone wrote with capitals.
  std::string MakeWhitelist(bool withTable = true) {
    const std::string file = FDir.File("dozo.abs");
    TABSDatabase database;
    database.SetDatabaseName("WhitelistSetUp");
    database.SetDatabaseFileName(file);
    database.SetSilentMode(true);
    database.CreateDatabase();
    database.Open();
    TABSQuery query;
    query.SetDatabaseName("WhitelistSetUp");
    if (withTable) {
      query.SetSQLText(
          "CREATE TABLE DOZO (DOZO_SENDER_EMAIL VARCHAR(100), DOZO_RECIPIENT_EMAIL VARCHAR(100), DOZO_LASTHIT "
          "TIMESTAMP, PRIMARY KEY (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL))");
    } else {
      // A real database whose only table is not DOZO lets Open reach its check for the whitelist
      // table.
      query.SetSQLText("CREATE TABLE OTHER (A INTEGER)");
    }
    query.ExecSQL();
    if (withTable) {
      for (const char* pair : {"'a@x.org', 'me@here.net'", "'b@x.org', 'me@here.net'", "'c@y.com', 'you@x.org'",
                               "'d@y.com', 'me@here.net'", "'e@z.net', 'me@here.net'", "'Mixed@X.org', 'me@here.net'",
                               "'f@z.net', 'Boss@Here.net'", "'g@z.net', 'me@here.net'"}) {
        // Every set-up row gets CURRENT_TIMESTAMP as its last hit. None of them can fall before a
        // bound days in the past, which keeps them out of the not-seen cases.
        query.SetSQLText(std::string("INSERT INTO DOZO VALUES (") + pair + ", CURRENT_TIMESTAMP)");
        query.ExecSQL();
      }
    }
    database.Close();
    return file;
  }

  std::vector<std::string> Senders() {
    std::vector<std::string> senders;
    TABSQuery& result = FOperations.Result();
    // This walks the whole current result from First to Eof, in the engine's order. It moves the
    // result's cursor, and later tests compare sets of senders rather than orders.
    for (result.First(); !result.Eof(); result.Next()) senders.push_back(result.FieldByName(kWhitelistSender).AsString());
    return senders;
  }

  testing_support::TempDir FDir;
  TDbOperations FOperations;
};

TEST_F(DbOperationsTest, OpeningReportsWhatIsWrongWithTheFile) {
  FOperations.SetFileName(FDir.File("missing.abs"));
  // The rethrow lets one block check both the message and that the exception type is
  // EDbOperationError.
  EXPECT_THROW(
      {
        try {
          FOperations.Open();
        } catch (const EDbOperationError& e) {
          EXPECT_EQ(e.Message(), "Database file does not exist.");
          throw;
        }
      },
      EDbOperationError);

  const std::string text = FDir.File("notes.abs");
  // The temporary stream is destroyed at the end of the statement, so the text is fully written
  // before Open reads the file.
  std::ofstream(text) << "not a database, only some text that is long enough to look at\n";
  FOperations.SetFileName(text);
  try {
    FOperations.Open();
    FAIL() << "a text file opened";
  } catch (const EDbOperationError& e) {
    // EDbOperationError is caught before Exception, so the interface's own messages are told apart
    // from the engine's error for a file that is no database.
    FAIL() << "the engine's message was expected, not " << e.Message();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message(), "");
  }
  EXPECT_FALSE(FOperations.IsOpen());

  FOperations.SetFileName(MakeWhitelist(false));
  try {
    FOperations.Open();
    FAIL() << "a database without the whitelist opened";
  } catch (const EDbOperationError& e) {
    // The file opened as a database but lacks DOZO; Open must report this and leave the interface
    // closed.
    EXPECT_EQ(e.Message(), "File is not an Dozo database.");
  }
  EXPECT_FALSE(FOperations.IsOpen());
  try {
    // The failed open above must leave Query refusing to run.
    FOperations.Query(10, TFilter());
    FAIL() << "a closed database was queried";
  } catch (const EDbOperationError& e) {
    EXPECT_EQ(e.Message(), "Database must be open to perform this operation.");
  }
}

TEST_F(DbOperationsTest, QueriesAndDeletesMarkedRowsWrittenInAnyCase) {
  FOperations.SetFileName(MakeWhitelist());
  FOperations.Open();
  ASSERT_TRUE(FOperations.IsOpen());
  // With eight rows and limit 3 the count is 4, one past the limit, from the TOP limit-plus-one
  // statement.
  EXPECT_EQ(FOperations.Query(3, TFilter()), 4);
  EXPECT_EQ(FOperations.Query(500, MakeFilter("X.ORG", kMatchEndsWith, kScopeSender)), 2);
  EXPECT_EQ(Senders(), (std::vector<std::string>{"a@x.org", "b@x.org"}));
  // Case-sensitive: "Mixed@X.org" matches by its "x", "f@z.net" (to "Boss@Here.net") does not.
  EXPECT_EQ(FOperations.Query(500, MakeFilter("x", kMatchContains, kScopeBoth)), 4);

  // Rows 7, 2, 5 of the whole view: sorted, and each found by moving from the last.
  ASSERT_EQ(FOperations.Query(500, TFilter()), 8);
  const std::vector<std::string> before = Senders();
  TIntegerList marked;
  for (int32_t row : {7, 2, 5}) marked.Add(row);
  // DeleteMarked sorts the caller's list in place, as the two checks below show: {7, 2, 5} becomes
  // {2, 5, 7}. Each row is a position in the last query's result.
  FOperations.DeleteMarked(marked);
  EXPECT_EQ(marked.Items(0), 2);
  EXPECT_EQ(marked.Items(2), 7);
  ASSERT_EQ(FOperations.Query(500, TFilter()), 5);
  std::set<std::string> left(before.begin(), before.end());
  // The expected survivors are the earlier senders minus the ones at positions 2, 5 and 7. The
  // result is compared as a set, so result order does not matter.
  for (int32_t row : {2, 5, 7}) left.erase(before[static_cast<size_t>(row)]);
  const std::vector<std::string> after = Senders();
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), left);

  // The rows with capitals go as well.
  TIntegerList all;
  for (int32_t row = 0; row < 5; ++row) all.Add(row);
  FOperations.DeleteMarked(all);
  EXPECT_EQ(FOperations.Query(500, TFilter()), 0);

  TIntegerList none;
  // An empty marked list must be accepted without an error.
  FOperations.DeleteMarked(none);
  FOperations.Close();
  EXPECT_FALSE(FOperations.IsOpen());
  // A second Close on a closed interface must not throw.
  FOperations.Close();
}

// The last-hit bound compares date-times: strictly before the bound, to the millisecond,
// alone or together with a text filter; an entry without a last hit is never listed.
TEST_F(DbOperationsTest, ListsTheEntriesNotSeenSinceABound) {
  const std::string file = MakeWhitelist();
  // Every last hit below is built from this one value, so each bound's day arithmetic lines up
  // with the rows.
  const TABSDateTime now = LocalNow();
  {
    // This block ends the setup handle's lifetime before FOperations opens the same file.
    TABSDatabase database;
    database.SetDatabaseName("AgedSetUp");
    database.SetDatabaseFileName(file);
    database.SetSilentMode(true);
    database.Open();
    TABSQuery insert;
    insert.SetDatabaseName("AgedSetUp");
    insert.SetSQLText("INSERT INTO DOZO VALUES (:S, 'me@here.net', :T)");
    const struct {
      const char* Sender;
      TABSDateTime LastHit;
    } rows[] = {
        {"old10@x.org", {now.Date - 10, now.Time}},
        {"old30@x.org", {now.Date - 30, now.Time}},
        {"old40@y.com", {now.Date - 40, now.Time}},
        {"old100@y.com", {now.Date - 100, now.Time}},
        // A millisecond apart.
        {"edge1@z.net", {now.Date - 200, 1000}},
        {"edge2@z.net", {now.Date - 200, 1001}},
    };
    for (const auto& row : rows) {
      insert.Params().ParamByName("S").SetAsString(row.Sender);
      insert.Params().ParamByName("T").SetAsDateTime(row.LastHit);
      insert.ExecSQL();
    }
    // DOZO_LASTHIT is left out, so this row's last hit is NULL and no bound may list it.
    insert.SetSQLText("INSERT INTO DOZO (DOZO_SENDER_EMAIL, DOZO_RECIPIENT_EMAIL) VALUES ('never@x.org', 'me@here.net')");
    insert.ExecSQL();
  }
  FOperations.SetFileName(file);
  FOperations.Open();
  const std::set<std::string> edges = {"edge1@z.net", "edge2@z.net"};
  // The first set is taken by value, so each case gets its own union with the two edge rows.
  auto with = [](std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const struct {
    const char* Name;
    double Bound;
    const char* Expression;
    std::set<std::string> Senders;
  } cases[] = {
      {"30 days", NotSeenBound(now, 30), "", with({"old40@y.com", "old100@y.com"}, edges)},
      {"29 days", NotSeenBound(now, 29), "", with({"old30@x.org", "old40@y.com", "old100@y.com"}, edges)},
      {"60 days", NotSeenBound(now, 60), "", with({"old100@y.com"}, edges)},
      {"5 days, senders starting with old1", NotSeenBound(now, 5), "old1", {"old10@x.org", "old100@y.com"}},
      {"at the later edge", DateTimeToFractional({now.Date - 200, 1001}), "", {"edge1@z.net"}},
      {"at the earlier edge", DateTimeToFractional({now.Date - 200, 1000}), "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case uses a sender starts-with filter. An empty expression only adds "%", so the bound
    // alone decides.
    FOperations.Query(500, MakeFilter(c.Expression, kMatchStartsWith, kScopeSender, c.Bound));
    const std::vector<std::string> senders = Senders();
    EXPECT_EQ(std::set<std::string>(senders.begin(), senders.end()), c.Senders);
  }
}

// The service works on the file while the browser has it open: rows it adds after the
// query are not in the result but are in the next one, and deleting marked rows of the
// older result takes exactly those rows.
TEST_F(DbOperationsTest, DeletesFromAResultWhileTheServiceChangesTheFile) {
  const std::string file = MakeWhitelist();
  // A separate helper process opens the same file through its own engine. It answers one line per
  // command, so the test and the service run in lockstep.
  testing_support::ChildProcess service(testing_support::HelperPath("WhitelistService"), {});
  auto ask = [&](const std::string& command) {
    EXPECT_TRUE(service.WriteLine(command));
    std::string answer;
    EXPECT_TRUE(service.ReadLine(answer));
    return answer;
  };
  ASSERT_EQ(ask("open " + file + " multi"), "opened");
  FOperations.SetFileName(file);
  FOperations.Open();
  ASSERT_EQ(FOperations.Query(500, TFilter()), 8);
  const std::vector<std::string> before = Senders();
  // The service adds 40 rows after the query, so the result the deletion refers to still holds
  // only the first 8.
  EXPECT_EQ(ask("insert 0 40"), "inserted 40");
  TIntegerList marked;
  marked.Add(4);
  marked.Add(0);
  // Positions 4 and 0 refer to the 8-row result. The deletion must hit those two rows and none of
  // the service's new ones.
  FOperations.DeleteMarked(marked);
  EXPECT_EQ(ask("touch 0 40"), "touched 40");
  // 8 + 40 - 2 gives 46. The touch after the deletion must not bring the deleted rows back.
  ASSERT_EQ(FOperations.Query(500, TFilter()), 46);
  const std::vector<std::string> after = Senders();
  for (const size_t gone : {size_t{0}, size_t{4}})
    EXPECT_EQ(std::count(after.begin(), after.end(), before[gone]), 0) << before[gone];
  // One of the service's inserted senders must appear once, not duplicated and not lost.
  EXPECT_EQ(std::count(after.begin(), after.end(), "s39@mail.org"), 1);
  EXPECT_EQ(ask("close"), "closed");
}

// A file another program holds exclusively cannot be opened: the engine says why.
TEST_F(DbOperationsTest, AFileHeldExclusivelyIsReportedWithTheEnginesMessage) {
  const std::string file = MakeWhitelist();
  testing_support::ChildProcess service(testing_support::HelperPath("WhitelistService"), {});
  // "exclusive" makes the service hold the file so that no other opener can use it.
  ASSERT_TRUE(service.WriteLine("open " + file + " exclusive"));
  std::string answer;
  ASSERT_TRUE(service.ReadLine(answer));
  ASSERT_EQ(answer, "opened");
  FOperations.SetFileName(file);
  try {
    FOperations.Open();
    FAIL() << "a file held exclusively opened";
  } catch (const EDbOperationError& e) {
    FAIL() << "the engine's message was expected, not " << e.Message();
  } catch (const Exception& e) {
    // The failure must be the engine's exception, carrying its "Native error" text, not an
    // interface message.
    EXPECT_NE(e.Message().find("Native error"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(FOperations.IsOpen());
}

}  // namespace
