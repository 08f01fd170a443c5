// The list control driven like a user drives it: keys and clicks on the rows' centres,
// header clicks, hints, and what the delete flow asks of it, plus the painted look of
// marked and focused rows.
#include "app/view/WhitelistView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "app/view/EntryText.h"

namespace {

constexpr int kRows = 12;

std::vector<int32_t> Values(const TIntegerList& list) {
  std::vector<int32_t> result;
  for (int32_t i = 0; i < list.Count(); ++i) result.push_back(list.Items(i));
  return result;
}

class WhitelistViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t i = 0; i < kRows; ++i) {
      TDozoEntry& entry = FEntries.Add();
      entry.RowIndex = 100 + i;
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      // Row 0 starts with a character the keypad types, so a jump to it would show.
      entry.Sender = (i == 0 ? "+" : "s") + number + "@d.com";
      entry.Recipient = "r" + std::to_string(kRows - i) + "@e.org";
      entry.LastHit = 46000 + i;
    }
    FModel.Rebuild();
    FView.SetWhitelistModel(&FModel);
    FView.resize(760, 420);
    FView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FView));
    FView.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FView));
    // A view that takes the keyboard focus makes its first row current; these tests
    // start from no focused row, as the main window does before its first refresh.
    FView.selectionModel()->clearCurrentIndex();
  }

  QPoint CentreOf(int row) const { return FView.visualRect(FModel.index(row, 0)).center(); }
  void Click(int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(FView.viewport(), button, modifiers, CentreOf(row));
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&FView, key, modifiers); }

  std::vector<int> MarkedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < FModel.rowCount(); ++row)
      if (FModel.IsMarked(row)) rows.push_back(row);
    return rows;
  }
  // The focused row is the one selected row.
  void ExpectFocus(int row) const {
    EXPECT_EQ(FView.FocusedRow(), row);
    const QModelIndexList selected = FView.selectionModel()->selectedRows();
    if (row < 0) return;
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), row);
  }

  TDozoList FEntries;
  TWhitelistModel FModel{FEntries};
  TWhitelistView FView;
};

TEST_F(WhitelistViewTest, IsAFlatGridWithFixedColumns) {
  EXPECT_EQ(FView.objectName(), QStringLiteral("vstData"));
  EXPECT_FALSE(FView.rootIsDecorated());
  EXPECT_FALSE(FView.isSortingEnabled());
  EXPECT_TRUE(FView.header()->isSortIndicatorShown());
  EXPECT_TRUE(FView.header()->sectionsMovable());
  EXPECT_EQ(FView.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(FView.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(FView.columnWidth(0), 160);
  EXPECT_EQ(FView.columnWidth(1), 160);
  EXPECT_GE(FView.columnWidth(2), 376);
  FView.setColumnWidth(0, 10);
  FView.setColumnWidth(1, 10);
  EXPECT_EQ(FView.columnWidth(0), 100);
  EXPECT_EQ(FView.columnWidth(1), 110);
  FView.setColumnWidth(1, 170);
  FModel.Rebuild();  // a new query keeps the user's widths
  EXPECT_EQ(FView.columnWidth(1), 170);
  EXPECT_EQ(FView.FocusedRow(), -1);
}

TEST_F(WhitelistViewTest, HeaderClicksAreReportedNotSorted) {
  QSignalSpy clicks(&FView, &TWhitelistView::HeaderClicked);
  QHeaderView* header = FView.header();
  const auto sectionCentre = [&](int column) {
    return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  };
  QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier, sectionCentre(1));
  EXPECT_EQ(clicks.count(), 0);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, sectionCentre(2));
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(clicks.at(0).at(0).toInt(), 2);
  EXPECT_EQ(FModel.SortColumn(), TWhitelistModel::kNoColumn);
  EXPECT_EQ(FModel.EntryIndex(0), 0);
  // Nobody sorted, so the arrow shows no column.
  EXPECT_EQ(header->sortIndicatorSection(), -1);

  // The main window's answer to a click: sort, then set the arrow.
  QObject::connect(&FView, &TWhitelistView::HeaderClicked, &FView, [&](int column) {
    FModel.SortByColumn(column, Qt::DescendingOrder);
    FView.SetSortIndicator(column, Qt::DescendingOrder);
  });
  FView.FocusRow(2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, sectionCentre(0));
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(FModel.EntryIndex(0), kRows - 1);
  ExpectFocus(kRows - 1 - 2);  // the focus stays on its entry
  EXPECT_EQ(FModel.EntryIndex(FView.FocusedRow()), 2);
}

TEST_F(WhitelistViewTest, SpaceMarksAndAdvancesButStaysOnTheLastRow) {
  FView.FocusFirstRow();
  Key(Qt::Key_Space);
  Key(Qt::Key_Space);
  EXPECT_EQ(MarkedRows(), (std::vector<int>{0, 1}));
  ExpectFocus(2);
  FView.FocusRow(kRows - 1);
  Key(Qt::Key_Space);
  EXPECT_TRUE(FModel.IsMarked(kRows - 1));
  ExpectFocus(kRows - 1);
  Key(Qt::Key_Space);
  EXPECT_FALSE(FModel.IsMarked(kRows - 1));
  ExpectFocus(kRows - 1);
}

TEST_F(WhitelistViewTest, KeypadKeysChangeAllMarksOnly) {
  FView.FocusRow(5);
  struct Case {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int MarkedCount;
  };
  // The view's own handling follows each key; the first one would make a row
  // starting with '+' current if typing searched.
  const Case cases[] = {
      {Qt::Key_Plus, Qt::KeypadModifier, kRows},
      {Qt::Key_Minus, Qt::KeypadModifier, 0},
      {Qt::Key_Plus, Qt::NoModifier, 0},  // the main keyboard's + is no command
      {Qt::Key_Asterisk, Qt::KeypadModifier, kRows},  // invert
      {Qt::Key_Minus, Qt::NoModifier, kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.Key | c.Modifiers).toString().toStdString());
    QSignalSpy changes(&FModel, &QAbstractItemModel::dataChanged);
    Key(c.Key, c.Modifiers);
    EXPECT_EQ(static_cast<int>(MarkedRows().size()), c.MarkedCount);
    EXPECT_LE(changes.count(), 1);
    ExpectFocus(5);
  }
}

TEST_F(WhitelistViewTest, ClicksMarkTheWayTheUserExpects) {
  QSignalSpy clicks(&FView, &TWhitelistView::RowClicked);
  Click(4, Qt::LeftButton);
  ExpectFocus(4);
  EXPECT_TRUE(MarkedRows().empty());
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_TRUE(clicks.at(0).at(0).toBool());

  Click(6, Qt::LeftButton, Qt::ControlModifier);  // the click moves the focus, then toggles
  ExpectFocus(6);
  EXPECT_EQ(MarkedRows(), (std::vector<int>{6}));
  Click(6, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(MarkedRows().empty());
  ExpectFocus(6);  // and still selected

  Click(3, Qt::RightButton);
  ExpectFocus(3);
  EXPECT_EQ(MarkedRows(), (std::vector<int>{3}));
  Click(3, Qt::RightButton);
  EXPECT_TRUE(MarkedRows().empty());
  EXPECT_EQ(clicks.count(), 3);  // right clicks are no clicks

  Click(2, Qt::LeftButton);
  Click(7, Qt::LeftButton, Qt::ShiftModifier);  // five rows below the focused row
  EXPECT_EQ(MarkedRows(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  ExpectFocus(7);
  FView.FocusRow(2);
  Click(7, Qt::RightButton, Qt::ShiftModifier);
  EXPECT_TRUE(MarkedRows().empty());
  ExpectFocus(7);
  Click(4, Qt::LeftButton, Qt::ShiftModifier);  // upwards
  EXPECT_EQ(MarkedRows(), (std::vector<int>{4, 5, 6, 7}));
  ExpectFocus(4);
  Click(4, Qt::RightButton, Qt::ShiftModifier);  // on the focused row: that row only
  EXPECT_EQ(MarkedRows(), (std::vector<int>{5, 6, 7}));
  ExpectFocus(4);

  // Below the last row nothing is marked; the click still reports the focused row.
  const QPoint belowRows(CentreOf(0).x(), FView.visualRect(FModel.index(kRows - 1, 0)).bottom() + 20);
  ASSERT_FALSE(FView.indexAt(belowRows).isValid());
  QTest::mouseClick(FView.viewport(), Qt::RightButton, Qt::NoModifier, belowRows);
  QTest::mouseClick(FView.viewport(), Qt::LeftButton, Qt::ShiftModifier, belowRows);
  EXPECT_EQ(MarkedRows(), (std::vector<int>{5, 6, 7}));
  EXPECT_TRUE(clicks.back().at(0).toBool());
}

// The main window's commands reach their actions while the list has the keyboard focus,
// and the list itself does nothing with their keys.
TEST_F(WhitelistViewTest, LeavesTheWindowsShortcutsToItsActions) {
  FView.setFocus();
  FView.FocusRow(4);
  for (const QKeySequence& shortcut :
       {QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::CTRL | Qt::Key_N),
        QKeySequence(Qt::CTRL | Qt::Key_I), QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_F5)}) {
    SCOPED_TRACE(shortcut.toString().toStdString());
    QAction action(shortcut.toString());
    action.setShortcut(shortcut);
    FView.addAction(&action);
    QSignalSpy triggered(&action, &QAction::triggered);
    QTest::keySequence(&FView, shortcut);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_TRUE(MarkedRows().empty());
    ExpectFocus(4);
    FView.removeAction(&action);
  }
}

// Through the window system, as a real double click comes: each press marks, the second
// release is no click.
TEST_F(WhitelistViewTest, DoubleClicksArePressesButOneClick) {
  QSignalSpy clicks(&FView, &TWhitelistView::RowClicked);
  const auto inWindow = [&](int row) { return FView.viewport()->mapTo(&FView, CentreOf(row)); };
  QTest::mouseDClick(FView.windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow(3));
  EXPECT_TRUE(MarkedRows().empty());  // toggled twice
  ExpectFocus(3);
  QTest::mouseDClick(FView.windowHandle(), Qt::LeftButton, Qt::ControlModifier, inWindow(5));
  EXPECT_EQ(MarkedRows(), (std::vector<int>{5}));
  ExpectFocus(5);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(WhitelistViewTest, ShiftClickWithoutFocusMarksNothing) {
  ASSERT_EQ(FView.FocusedRow(), -1);
  Click(5, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_TRUE(MarkedRows().empty());
}

TEST_F(WhitelistViewTest, RowsToDeleteAreMarkedInDisplayOrderElseTheFocusedRow) {
  EXPECT_TRUE(Values(FView.RowsToDelete()).empty());
  FModel.SortByColumn(0, Qt::DescendingOrder);  // entries 11, 10, ..., 0
  FView.FocusRow(2);
  EXPECT_EQ(Values(FView.RowsToDelete()), (std::vector<int32_t>{109}));
  Click(9, Qt::RightButton);
  Click(4, Qt::RightButton);
  Click(5, Qt::RightButton);
  EXPECT_EQ(Values(FView.RowsToDelete()), (std::vector<int32_t>{107, 106, 102}));
}

TEST_F(WhitelistViewTest, RemoveDeletedNodesMovesTheFocusToANeighbour) {
  struct Case {
    const char* Name;
    std::vector<int> Marked;
    int Focused;
    int Remaining;
    int FocusedEntry;  // -1: no row focused afterwards
  };
  const Case cases[] = {
      {"focused row goes, next follows", {}, 4, kRows - 1, 5},
      {"focused last row goes, previous follows", {}, kRows - 1, kRows - 1, kRows - 2},
      {"marked rows go, focus stays", {1, 2, 9}, 5, kRows - 3, 5},
      {"focused marked row goes, next remaining follows", {4, 5, 6}, 5, kRows - 3, 7},
      {"nothing focused, nothing marked", {}, -1, kRows, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FModel.Rebuild();
    for (int row : c.Marked) FModel.SetMarked(row, true);
    FView.FocusRow(c.Focused);
    FView.RemoveDeletedNodes();
    EXPECT_EQ(FModel.rowCount(), c.Remaining);
    EXPECT_TRUE(MarkedRows().empty());
    if (c.FocusedEntry < 0) {
      EXPECT_EQ(FView.FocusedRow(), -1);
    } else {
      ASSERT_GE(FView.FocusedRow(), 0);
      EXPECT_EQ(FModel.EntryIndex(FView.FocusedRow()), c.FocusedEntry);
      ExpectFocus(FView.FocusedRow());
    }
  }
  // The only row goes: nothing is left to focus.
  FEntries.Clear();
  FEntries.Add();
  FModel.Rebuild();
  FView.FocusFirstRow();
  FView.RemoveDeletedNodes();
  EXPECT_EQ(FModel.rowCount(), 0);
  EXPECT_EQ(FView.FocusedRow(), -1);
}

TEST_F(WhitelistViewTest, HintShowsTheRowsExplanation) {
  QHelpEvent help(QEvent::ToolTip, CentreOf(2), FView.viewport()->mapToGlobal(CentreOf(2)));
  QApplication::sendEvent(FView.viewport(), &help);
  EXPECT_EQ(QToolTip::text(), RowHint(FEntries.Items(2)));
  QToolTip::hideText();
}

TEST_F(WhitelistViewTest, FitColumnsTakesTheWidestText) {
  FEntries.Items(7).Sender = std::string(60, 'W') + "@d.com";
  FView.FitColumns();
  const int widest = FView.fontMetrics().horizontalAdvance(QString::fromStdString(FEntries.Items(7).Sender));
  EXPECT_GE(FView.columnWidth(0), widest);
  EXPECT_LT(FView.columnWidth(0), widest + 20);
  EXPECT_EQ(FView.columnWidth(1), 110);  // short recipients: the minimum
}

// Marked rows are painted red, the focused one on the button face; others show no red.
TEST_F(WhitelistViewTest, PaintsMarksRedAndTheFocusedRowInButtonFace) {
  FModel.SetMarked(1, true);
  FModel.SetMarked(3, true);
  FView.FocusRow(3);
  const QImage image = FView.viewport()->grab().toImage();
  const auto rowHasRed = [&](int row) {
    const QRect rect = FView.visualRect(FModel.index(row, 0));
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x)
        if (image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 60) return true;
    return false;
  };
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rowHasRed(row), row == 1 || row == 3);
  }
  const QRect focused = FView.visualRect(FModel.index(3, 1));
  EXPECT_EQ(image.pixelColor(focused.right() - 3, focused.center().y()), FView.palette().color(QPalette::Button));
}

}  // namespace
