// The whitelist model: texts made on demand from the entries, the mark's colour, sorting
// in both directions by each column with persistent indexes following their entries,
// bulk mark changes and rebuilds as single signals, the rows to delete in display order,
// and where the focus lands when marked rows go.
#include "app/view/WhitelistModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QSignalSpy>

#include "app/view/EntryText.h"

namespace {

// One fixture row: the sender and recipient texts and the last hit time that fill a list entry.
struct TEntryData {
  const char* Sender;
  const char* Recipient;
  double LastHit;
};

// Clears the list first, so repeated calls never pile up rows; each entry's RowIndex is its list
// position, since Count() already includes the entry just added (the third row gets 2).
void Fill(TDozoList& list, const std::vector<TEntryData>& rows) {
  list.Clear();
  for (const TEntryData& row : rows) {
    TDozoEntry& entry = list.Add();
    entry.RowIndex = list.Count() - 1;
    entry.Sender = row.Sender;
    entry.Recipient = row.Recipient;
    entry.LastHit = row.LastHit;
  }
}

// Entry positions of the rows in display order.
std::vector<int32_t> Order(const TWhitelistModel& model) {
  std::vector<int32_t> result;
  for (int row = 0; row < model.rowCount(); ++row) result.push_back(model.EntryIndex(row));
  return result;
}

// The mark state of each display row, read through IsMarked so the order matches Order().
std::vector<bool> Marks(const TWhitelistModel& model) {
  std::vector<bool> result;
  for (int row = 0; row < model.rowCount(); ++row) result.push_back(model.IsMarked(row));
  return result;
}

// Copies the list into a vector so that EXPECT_EQ can compare it with a literal.
std::vector<int32_t> Values(const TIntegerList& list) {
  std::vector<int32_t> result;
  for (int32_t i = 0; i < list.Count(); ++i) result.push_back(list.Items(i));
  return result;
}

// FEntries is declared before FModel, so it is constructed before the model that is built on it
// and is destroyed after it.
class WhitelistModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each column gives another ascending order, and each has a tie to break.
    Fill(FEntries, {{"carl@b", "amy@x", 20}, {"Anna@c", "zed@x", 30}, {"bert@a", "Bob@x", 20}, {"anna@c", "bob@x", 10}});
    // The model has no rows until Rebuild; Fill alone leaves rowCount() at zero.
    FModel.Rebuild();
  }

  TDozoList FEntries;
  TWhitelistModel FModel{FEntries};
};

TEST_F(WhitelistModelTest, ShowsEntriesWithoutCheckBoxes) {
  EXPECT_EQ(FModel.rowCount(), 4);
  EXPECT_EQ(FModel.columnCount(), 3);
  EXPECT_EQ(Order(FModel), (std::vector<int32_t>{0, 1, 2, 3}));  // no sort column yet: list order
  const char* captions[] = {"Sender Email", "Recipient Email", "Last Updated"};
  for (int column = 0; column < 3; ++column)
    EXPECT_EQ(FModel.headerData(column, Qt::Horizontal).toString().toStdString(), captions[column]);
  const QModelIndex cell = FModel.index(1, 2);
  // Entry 1's last hit is 30, so the cell shows whatever FormatLastHit makes of 30.
  EXPECT_EQ(cell.data().toString(), FormatLastHit(30));
  EXPECT_EQ(FModel.index(1, 0).data().toString(), QStringLiteral("Anna@c"));
  EXPECT_EQ(FModel.index(1, 1).data().toString(), QStringLiteral("zed@x"));
  EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), RowHint(FEntries.Items(1)));
  // Marks are kept by the model rather than as check states, so cells offer no check box and no
  // check-state data.
  EXPECT_FALSE(FModel.flags(cell).testFlag(Qt::ItemIsUserCheckable));
  EXPECT_FALSE(cell.data(Qt::CheckStateRole).isValid());
  EXPECT_FALSE(FModel.flags(cell).testFlag(Qt::ItemIsEditable));
}

TEST_F(WhitelistModelTest, MarkedRowsAreRedOthersUseTheViewsColour) {
  FModel.SetMarked(2, true);
  for (int row = 0; row < FModel.rowCount(); ++row) {
    for (int column = 0; column < 3; ++column) {
      // An invalid colour lets the view paint with its own palette; only marked rows carry an
      // explicit colour.
      const QVariant colour = FModel.index(row, column).data(Qt::ForegroundRole);
      if (row == 2)
        EXPECT_EQ(colour.value<QColor>(), QColor(255, 0, 0));
      else
        EXPECT_FALSE(colour.isValid());
    }
  }
}

// The rows hold no texts: after the list's entry changes, the model's next answer is the
// new text, even in a long list.
TEST(WhitelistModel, ReadsTextsOnDemand) {
  TDozoList entries;
  // The list is large enough that copying every text into the model would be noticeable; only the
  // last row is read.
  for (int32_t i = 0; i < 100000; ++i) {
    TDozoEntry& entry = entries.Add();
    entry.RowIndex = i;
    entry.Sender = "sender" + std::to_string(i) + "@example.com";
    entry.Recipient = "recipient" + std::to_string(i) + "@example.org";
  }
  TWhitelistModel model(entries);
  model.Rebuild();
  ASSERT_EQ(model.rowCount(), 100000);
  const QModelIndex last = model.index(99999, 0);
  EXPECT_EQ(last.data().toString(), QStringLiteral("sender99999@example.com"));
  // The entry changes after the index was made and without a Rebuild, so the next read must come
  // from the entry itself.
  entries.Items(99999).Sender = "changed@example.com";
  EXPECT_EQ(last.data().toString(), QStringLiteral("changed@example.com"));
  EXPECT_TRUE(last.data(Qt::ToolTipRole).toString().contains(QStringLiteral("- changed@example.com (")));
}

TEST_F(WhitelistModelTest, SortsEachColumnBothWaysKeepingPersistentIndexes) {
  struct Case {
    int32_t Column;
    Qt::SortOrder Order;
    std::vector<int32_t> Expected;
  };
  // The cases run in sequence on one model. Ties: the senders of entries 1 and 3 differ only in
  // case, the recipients of 3 and 2 differ only in case, and entries 0 and 2 share last hit 20.
  // Ascending puts 3 before 1, 3 before 2 and 2 before 0, and every descending order is the exact
  // reverse, ties included. The column -1 case keeps the preceding descending order by last hit.
  const Case cases[] = {
      {0, Qt::AscendingOrder, {3, 1, 2, 0}},  {0, Qt::DescendingOrder, {0, 2, 1, 3}},
      {1, Qt::AscendingOrder, {0, 3, 2, 1}},  {1, Qt::DescendingOrder, {1, 2, 3, 0}},
      {2, Qt::AscendingOrder, {3, 2, 0, 1}},  {2, Qt::DescendingOrder, {1, 0, 2, 3}},
      {-1, Qt::AscendingOrder, {1, 0, 2, 3}},  // no column: the order stays as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Column) + (c.Order == Qt::AscendingOrder ? " ascending" : " descending"));
    // Follow entry 2 and its mark through the sort.
    const std::vector<int32_t> before = Order(FModel);
    // The display order carries over from the previous case, so the row holding entry 2 is looked
    // up again each time.
    const int rowOfEntry2 = static_cast<int>(std::find(before.begin(), before.end(), 2) - before.begin());
    // Unmarks every row, clearing the mark left by the previous case so that MarkedCount() can be
    // checked as exactly 1.
    FModel.ChangeAllMarks(false, true);
    FModel.SetMarked(rowOfEntry2, true);
    const QPersistentModelIndex followed = FModel.index(rowOfEntry2, 1);
    QSignalSpy layouts(&FModel, &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&FModel, &QAbstractItemModel::modelReset);
    FModel.sort(c.Column, c.Order);
    EXPECT_EQ(Order(FModel), c.Expected);
    EXPECT_EQ(FModel.SortColumn(), c.Column);
    EXPECT_EQ(FModel.SortOrder(), c.Order);
    // A sort must be one layout change and no reset; a reset would invalidate the persistent index
    // followed here.
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_TRUE(followed.isValid());
    EXPECT_EQ(followed.column(), 1);
    // The persistent index moves to wherever entry 2 now sits, and its mark goes with it.
    EXPECT_EQ(FModel.EntryIndex(followed.row()), 2);
    EXPECT_TRUE(FModel.IsMarked(followed.row()));
    EXPECT_EQ(FModel.MarkedCount(), 1);
  }
}

TEST_F(WhitelistModelTest, RebuildKeepsTheSortAndForgetsMarks) {
  // This gives the order 1, 0, 2, 3, which the Rebuild below must keep.
  FModel.SortByColumn(2, Qt::DescendingOrder);
  FModel.ChangeAllMarks(true, false);
  QSignalSpy resets(&FModel, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&FModel, &QAbstractItemModel::dataChanged);
  // Rebuild reports itself as one reset with no dataChanged, even though it clears every mark.
  FModel.Rebuild();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(Order(FModel), (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_EQ(FModel.MarkedCount(), 0);
  FModel.Clear();
  // The spy counts from before the Rebuild, so Clear adds the second reset.
  EXPECT_EQ(resets.count(), 2);
  EXPECT_EQ(FModel.rowCount(), 0);
  FModel.ChangeAllMarks(true, false);  // nothing to change, nothing to announce
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(WhitelistModelTest, BulkMarkChangesAreOneDataChangedEach) {
  struct Step {
    const char* Name;
    std::function<void(TWhitelistModel&)> Change;
    std::vector<bool> Expected;
    int FirstRow;
    int LastRow;
  };
  // Steps build on each other. ChangeAllMarks(mark, unmark) marks when the first flag is set,
  // unmarks when only the second is set and inverts when neither is. MarkRange accepts its ends in
  // either order. dataChanged covers only the touched rows, yet it covers all rows even when
  // marking an already fully marked list.
  const Step steps[] = {
      {"mark one", [](TWhitelistModel& m) { m.ChangeMark(1, false, false); }, {false, true, false, false}, 1, 1},
      {"invert all", [](TWhitelistModel& m) { m.ChangeAllMarks(false, false); }, {true, false, true, true}, 0, 3},
      {"unmark range upwards", [](TWhitelistModel& m) { m.MarkRange(3, 2, false); }, {true, false, false, false}, 2, 3},
      {"mark range downwards", [](TWhitelistModel& m) { m.MarkRange(1, 2, true); }, {true, true, true, false}, 1, 2},
      {"mark all", [](TWhitelistModel& m) { m.ChangeAllMarks(true, false); }, {true, true, true, true}, 0, 3},
      {"mark wins over unmark", [](TWhitelistModel& m) { m.ChangeAllMarks(true, true); }, {true, true, true, true}, 0, 3},
      {"unmark all", [](TWhitelistModel& m) { m.ChangeAllMarks(false, true); }, {false, false, false, false}, 0, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    QSignalSpy changes(&FModel, &QAbstractItemModel::dataChanged);
    step.Change(FModel);
    EXPECT_EQ(Marks(FModel), step.Expected);
    ASSERT_EQ(changes.count(), 1);
    // dataChanged carries the top-left and bottom-right indexes as its first two arguments; the
    // span must cover all three columns.
    const QModelIndex topLeft = changes.at(0).at(0).value<QModelIndex>();
    const QModelIndex bottomRight = changes.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), step.FirstRow);
    EXPECT_EQ(topLeft.column(), 0);
    EXPECT_EQ(bottomRight.row(), step.LastRow);
    EXPECT_EQ(bottomRight.column(), 2);
  }
}

TEST_F(WhitelistModelTest, MarkedRowIndexesFollowTheDisplayOrder) {
  // Row positions in the result differ from list positions, as after a new query.
  for (int32_t i = 0; i < FEntries.Count(); ++i) FEntries.Items(i).RowIndex = 10 + i;
  FModel.SortByColumn(1, Qt::AscendingOrder);  // entries 0, 3, 2, 1
  FModel.SetMarked(3, true);
  FModel.SetMarked(0, true);
  FModel.SetMarked(2, true);
  // Marking rows 3, 0 and 2 marks entries 1, 0 and 2; in display order, rows 0, 2 and 3 give
  // RowIndex values 10, 12 and 11, regardless of the order the marks were set in.
  EXPECT_EQ(Values(FModel.MarkedRowIndexes()), (std::vector<int32_t>{10, 12, 11}));
  FModel.SortByColumn(1, Qt::DescendingOrder);
  // Descending puts entries 1, 2, 3, 0 on rows 0 to 3, so the marked entries read 1, 2, 0, which
  // gives 11, 12, 10.
  EXPECT_EQ(Values(FModel.MarkedRowIndexes()), (std::vector<int32_t>{11, 12, 10}));
}

TEST_F(WhitelistModelTest, RemovingMarkedRowsTellsWhereTheFocusGoes) {
  struct Case {
    const char* Name;
    std::vector<int> Marked;
    int Focused;
    std::vector<int32_t> Remaining;
    int NewFocus;
  };
  // NewFocus is a row in the remaining list: the focused entry's new row if it stays, else the
  // next remaining entry, else the one before it, else -1. For example, with rows 1 and 2 marked
  // and row 1 focused, entry 3 follows and now sits at row 1.
  const Case cases[] = {
      {"focused row stays", {0, 2}, 1, {1, 3}, 0},
      {"focused row goes, next remains", {1, 2}, 1, {0, 3}, 1},
      {"focused last row goes", {3}, 3, {0, 1, 2}, 2},
      {"focused row and all after it go", {1, 2, 3}, 2, {0}, 0},
      {"everything goes", {0, 1, 2, 3}, 1, {}, -1},
      {"nothing focused", {0}, -1, {1, 2, 3}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rebuild brings all four rows back each time, so removing rows changes only the model's rows
    // and not FEntries.
    FModel.Rebuild();
    for (int row : c.Marked) FModel.SetMarked(row, true);
    QSignalSpy resets(&FModel, &QAbstractItemModel::modelReset);
    EXPECT_EQ(FModel.RemoveMarkedRows(c.Focused), c.NewFocus);
    EXPECT_EQ(Order(FModel), c.Remaining);
    EXPECT_EQ(FModel.MarkedCount(), 0);
    // Removing marked rows is announced as a single reset, however many rows go.
    EXPECT_EQ(resets.count(), 1);
  }
  FModel.Rebuild();
  FModel.SetMarked(3, true);
  QSignalSpy removals(&FModel, &QAbstractItemModel::rowsRemoved);
  // A single removal is announced as rowsRemoved rather than a reset, and the mark on entry 3
  // moves up with its row to row 2.
  FModel.RemoveRowAt(1);
  EXPECT_EQ(removals.count(), 1);
  EXPECT_EQ(Order(FModel), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(Marks(FModel), (std::vector<bool>{false, false, true}));
}

}  // namespace
