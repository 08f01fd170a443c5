// The view's rows as CSV: each field's form (quoting of commas, quotes and line breaks,
// code-page text as UTF-8, the last hit with and without milliseconds, no last hit), the
// whole text in display order after a sort, and the file written in one piece: a new
// file, one that replaces an earlier file, and the failures that leave nothing behind.
#include "app/view/EntryCsv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/types/ABSDateTime.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace {

using testing_support::ReadText;
using testing_support::WriteText;

// The header row; every expected text below begins with it, and each line, header included, ends
// in a carriage return and line feed.
constexpr const char* kHeader = "DOZO_SENDER_EMAIL,DOZO_RECIPIENT_EMAIL,DOZO_LASTHIT\r\n";

// 31 May 2024.
constexpr int32_t kDay = 739037;

// Builds the fractional-day value from a day number and the milliseconds since midnight, e.g.
// 13:45:00.000 gives ((13*60+45)*60+0)*1000 = 49,500,000 ms.
double At(int32_t date, int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
  return DateTimeToFractional(TABSDateTime{date, ((hour * 60 + minute) * 60 + second) * 1000 + millisecond});
}

struct TRow {
  std::string Sender;
  std::string Recipient;
  double LastHit;
};

// Clears the list, then adds the rows in the given order, so each entry's RowIndex is its
// position: Count() is read after Add, giving 0, 1, 2 and so on.
void Fill(TDozoList& list, const std::vector<TRow>& rows) {
  list.Clear();
  for (const TRow& row : rows) {
    TDozoEntry& entry = list.Add();
    entry.RowIndex = list.Count() - 1;
    entry.Sender = row.Sender;
    entry.Recipient = row.Recipient;
    entry.LastHit = row.LastHit;
  }
}

TEST(EntryCsv, WritesEachFieldInTheDumpsForm) {
  const struct {
    const char* Name;
    TRow Row;
    std::string Line;
  } cases[] = {
      {"plain", {"a@x.org", "me@here.net", At(kDay, 13, 45, 0, 0)}, "a@x.org,me@here.net,2024-05-31 13:45:00"},
      {"milliseconds", {"a@x.org", "b@y.org", At(kDay, 0, 0, 1, 7)}, "a@x.org,b@y.org,2024-05-31 00:00:01.007"},
      {"last millisecond of a day", {"a@x.org", "b@y.org", At(kDay, 23, 59, 59, 999)},
       "a@x.org,b@y.org,2024-05-31 23:59:59.999"},
      {"comma", {"\"last, first\"@x.org", "b@y.org", At(kDay, 1, 2, 3, 0)},
       "\"\"\"last, first\"\"@x.org\",b@y.org,2024-05-31 01:02:03"},
      {"quote", {"o\"neil@x.org", "b@y.org", At(kDay, 1, 2, 3, 0)}, "\"o\"\"neil@x.org\",b@y.org,2024-05-31 01:02:03"},
      {"carriage return and line feed", {"a@x.org", "b\r\nc@y.org", At(kDay, 1, 2, 3, 0)},
       "a@x.org,\"b\r\nc@y.org\",2024-05-31 01:02:03"},
      {"line feed alone", {"a\n@x.org", "b@y.org", At(kDay, 1, 2, 3, 0)}, "\"a\n@x.org\",b@y.org,2024-05-31 01:02:03"},
      // The code page's bytes: o-umlaut, u-umlaut and the euro sign of Windows-1252.
      {"code page text", {"j\xF6rg@m\xFCnchen.de", "\x80@x.org", At(kDay, 1, 2, 3, 0)},
       "j\xC3\xB6rg@m\xC3\xBCnchen.de,\xE2\x82\xAC@x.org,2024-05-31 01:02:03"},
      {"before 1899", {"a@x.org", "b@y.org", At(kABSDateDelta - 1, 6, 0, 0, 0)}, "a@x.org,b@y.org,1899-12-29 06:00:00"},
      // What an entry without a last hit holds: day 0, no day of the calendar.
      {"no last hit", {"a@x.org", "b@y.org", DateTimeToFractional(TABSDateTime{})}, "a@x.org,b@y.org,"},
      {"empty addresses", {"", "", At(kDay, 1, 2, 3, 0)}, ",,2024-05-31 01:02:03"},
  };
  // A fresh list and model for each case, so one case's row never shows up in the next case's
  // text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDozoList list;
    Fill(list, {c.Row});
    TWhitelistModel model(list);
    model.Rebuild();
    EXPECT_EQ(EntryCsvText(model), kHeader + c.Line + "\r\n");
  }
}

// Traced: column 0 ascending sorts senders a, b, c, which are rows 1, 2, 0; column 1 descending
// sorts recipients two, three, one, again rows 1, 2, 0; column 2 descending sorts times 3:00,
// 2:00, 1:00, which are rows 0, 2, 1; kNoColumn keeps the order of Fill.
TEST(EntryCsv, FollowsTheDisplayOrder) {
  TDozoList list;
  Fill(list, {{"c@x.org", "one@y.org", At(kDay, 3, 0, 0, 0)},
              {"a@x.org", "two@y.org", At(kDay, 1, 0, 0, 0)},
              {"b@x.org", "three@y.org", At(kDay, 2, 0, 0, 0)}});
  TWhitelistModel model(list);
  model.Rebuild();
  const struct {
    int32_t Column;
    Qt::SortOrder Order;
    std::vector<int> Rows;
  } cases[] = {
      {TWhitelistModel::kNoColumn, Qt::AscendingOrder, {0, 1, 2}},
      {0, Qt::AscendingOrder, {1, 2, 0}},
      {1, Qt::DescendingOrder, {1, 2, 0}},
      {2, Qt::DescendingOrder, {0, 2, 1}},
  };
  // Indexed by each row's position in Fill, so each case's Rows pick the expected lines.
  const std::string lines[] = {"c@x.org,one@y.org,2024-05-31 03:00:00\r\n", "a@x.org,two@y.org,2024-05-31 01:00:00\r\n",
                               "b@x.org,three@y.org,2024-05-31 02:00:00\r\n"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Column);
    model.SortByColumn(c.Column, c.Order);
    std::string expected = kHeader;
    for (const int row : c.Rows) expected += lines[row];
    EXPECT_EQ(EntryCsvText(model), expected);
  }
  // No rows: the header alone.
  list.Clear();
  // The model is rebuilt after Clear, as after every Fill here, before its text is read.
  model.Rebuild();
  EXPECT_EQ(EntryCsvText(model), kHeader);
}

// Two rows, the second with a comma in its sender, so the file holds a quoted field. Names lists
// the temporary folder sorted, so that two listings compare equal whatever order the directory
// yields.
class EntryCsvFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Fill(FList, {{"a@x.org", "me@here.net", At(kDay, 13, 45, 0, 0)}, {"b,c@x.org", "me@here.net", At(kDay, 1, 0, 0, 5)}});
    FModel.Rebuild();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(FDir.Path())) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir FDir;
  TDozoList FList;
  // Declared after FList, so the list the model is given is constructed first.
  TWhitelistModel FModel{FList};
};

TEST_F(EntryCsvFile, WritesANewFileAndReplacesAnOldOne) {
  const std::string file = FDir.File("whitelist.csv");
  WriteEntryCsv(FModel, QString::fromStdString(file));
  EXPECT_EQ(ReadText(file), EntryCsvText(FModel));
  // A longer earlier file leaves nothing of itself behind.
  WriteText(file, std::string(1000, 'x'));
  // The 1000 bytes of 'x' are longer than the CSV text, so an equal read-back shows that no tail
  // of the old file survives, and Names shows that no second file was left beside it.
  WriteEntryCsv(FModel, QString::fromStdString(file));
  EXPECT_EQ(ReadText(file), EntryCsvText(FModel));
  EXPECT_EQ(Names(), std::vector<std::string>{"whitelist.csv"});
}

// Each target fails in its own way: a path below a plain file, a path below a folder that does not
// exist, and a folder itself as the file.
TEST_F(EntryCsvFile, AFailureNamesTheFileAndLeavesNothingBehind) {
  WriteText(FDir.File("plain"), "a file, not a folder");
  std::filesystem::create_directory(FDir.File("folder.csv"));
  WriteText(FDir.File("folder.csv/inside"), "kept");
  std::vector<std::string> targets = {FDir.File("plain/whitelist.csv"), FDir.File("missing/whitelist.csv"),
                                      FDir.File("folder.csv")};
  // The superuser writes into any folder, so a folder without write permission stops
  // only the others.
  if (geteuid() != 0) {
    std::filesystem::create_directory(FDir.File("readonly"));
    std::filesystem::permissions(FDir.File("readonly"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
    targets.push_back(FDir.File("readonly/whitelist.csv"));
  }
  const std::vector<std::string> before = Names();
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    try {
      WriteEntryCsv(FModel, QString::fromStdString(target));
      FAIL() << "no exception";
    } catch (const EEntryCsvError& e) {
      // rfind with position 0 matches only at the start, so this checks that the message begins
      // with the prefix.
      EXPECT_EQ(e.Message().rfind("The file \"" + target + "\" could not be written: ", 0), 0u) << e.Message();
      // The prefix's fixed parts are 10 characters ("The file \"") and 25 characters ("\" could
      // not be written: "), 35 in all, so a longer message carries a reason after the path.
      EXPECT_GT(e.Message().size(), target.size() + 35) << "no reason given: " << e.Message();
    }
  }
  // The folder's listing is the same as before, so no failed write left a partial or temporary
  // file behind.
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(ReadText(FDir.File("plain")), "a file, not a folder");
  EXPECT_EQ(ReadText(FDir.File("folder.csv/inside")), "kept");
  if (geteuid() != 0) {
    // Gives the owner write permission back, so that the folder can be checked here and the
    // temporary folder can be removed afterwards.
    std::filesystem::permissions(FDir.File("readonly"), std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_empty(FDir.File("readonly")));
  }
}

}  // namespace
