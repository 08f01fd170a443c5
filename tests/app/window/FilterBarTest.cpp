// The filter bar as the main window uses it: filled from a stored filter and read back,
// Enter anywhere in it asking for the filter, and showing and hiding.
#include "app/window/FilterBar.h"

#include <gtest/gtest.h>

#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/Filter.h"

namespace {

// Members are destroyed in reverse order, so bar and layout go before window, which therefore
// never deletes them a second time.
class FilterBarTest : public ::testing::Test {
 protected:
  // With zero margins the bar spans the whole width of the window, which the close-button test
  // depends on when it waits for a width of 900.
  FilterBarTest() {
    // Inside a window's column, as the main window holds it.
    layout.setContentsMargins(0, 0, 0, 0);
    layout.addWidget(&bar);
    layout.addStretch();
    window.resize(724, 200);
    // findChild returns null when no child has the name; ControlsCarryTheirNames checks all five
    // lookups.
    edit = bar.findChild<QLineEdit*>(QStringLiteral("editFilterExpr"));
    button = bar.findChild<QPushButton*>(QStringLiteral("btnFilter"));
    match = bar.findChild<QComboBox*>(QStringLiteral("cboxFilterMatch"));
    scope = bar.findChild<QComboBox*>(QStringLiteral("cboxFilterScope"));
    close = bar.findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
  }

  // Keyboard focus and key clicks need an active window; the test stops at once if activation
  // fails.
  void ShowActive() {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The scope is given as flags through SetScope, and tests read it back through Scope().
  static TFilter MakeFilter(const std::string& expression, uint8_t matchOption, uint8_t scopeFlags) {
    TFilter filter;
    filter.Expression = expression;
    filter.MatchOption = matchOption;
    filter.SetScope(scopeFlags);
    return filter;
  }

  QWidget window;
  QVBoxLayout layout{&window};
  TFilterBar bar{&window};
  // These controls belong to the bar; the fixture only points at them.
  QLineEdit* edit;
  QPushButton* button;
  QComboBox* match;
  QComboBox* scope;
  QToolButton* close;
};

TEST_F(FilterBarTest, ControlsCarryTheirNames) {
  for (const QObject* control : {static_cast<const QObject*>(edit), static_cast<const QObject*>(button),
                                 static_cast<const QObject*>(match), static_cast<const QObject*>(scope),
                                 static_cast<const QObject*>(close)}) {
    EXPECT_NE(control, nullptr);
  }
  EXPECT_EQ(bar.objectName(), QStringLiteral("pnelFilterBar"));
}

struct RoundTripCase {
  uint8_t matchOption;
  uint8_t scope;
  const char* matchItem;
  const char* scopeItem;
};

TEST_F(FilterBarTest, FillThenReadGivesTheFilterBack) {
  // Between them the cases use every match option and every scope at least once, and each item
  // text must be the one the list shows for that value.
  const RoundTripCase cases[] = {
      {kMatchContains, kScopeBoth, "Contains", "Sender + Recipient"},
      {kMatchExactly, kScopeSender, "Exactly", "Sender only"},
      {kMatchStartsWith, kScopeRecipient, "Starts with", "Recipient only"},
      {kMatchEndsWith, kScopeBoth, "Ends with", "Sender + Recipient"},
      {kMatchContains, kScopeRecipient, "Contains", "Recipient only"},
      {kMatchEndsWith, kScopeSender, "Ends with", "Sender only"},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(std::string(c.matchItem) + " / " + c.scopeItem);
    bar.Fill(MakeFilter("Bob@Example.org", c.matchOption, c.scope));
    EXPECT_EQ(edit->text(), QStringLiteral("Bob@Example.org"));
    EXPECT_EQ(match->currentText(), QString::fromLatin1(c.matchItem));
    EXPECT_EQ(scope->currentText(), QString::fromLatin1(c.scopeItem));

    // Start from values that differ in every field, so each one is really read.
    TFilter read = MakeFilter("other", static_cast<uint8_t>((c.matchOption + 1) % 4),
                              c.scope == kScopeBoth ? kScopeSender : kScopeBoth);
    // Read overwrites all three fields, so each one must equal the filled value.
    bar.Read(read);
    EXPECT_EQ(read.Expression, "Bob@Example.org");
    EXPECT_EQ(read.MatchOption, c.matchOption);
    EXPECT_EQ(read.Scope(), c.scope);
  }
}

TEST_F(FilterBarTest, TextOutsideAsciiRoundTripsInTheCodePage) {
  // The expression is a single-byte string: byte 0xFC is shown as ü, and Read turns ü back into
  // that same byte.
  bar.Fill(MakeFilter("m\xFCller@example.de", kMatchContains, kScopeBoth));
  EXPECT_EQ(edit->text(), QStringLiteral(u"müller@example.de"));
  TFilter read;
  bar.Read(read);
  EXPECT_EQ(read.Expression, "m\xFCller@example.de");
}

TEST_F(FilterBarTest, ReadTrimsBlanksAndControlCharacters) {
  // Blanks and control characters are removed from both ends, blanks inside ("a b") stay, and text
  // that is only blanks reads as empty, which replaces the earlier "previous".
  const struct {
    const char16_t* typed;
    const char* read;
  } cases[] = {
      {u"   ", ""},
      {u"", ""},
      {u"\t bob@example.org \x01\x7F", "bob@example.org"},
      {u"\x1B\x85 a b \x1F", "a b"},
      {u"  @example.org", "@example.org"},
  };
  for (const auto& c : cases) {
    const QString typed = QString::fromUtf16(c.typed);
    SCOPED_TRACE(typed.toStdString());
    edit->setText(typed);
    TFilter read = MakeFilter("previous", kMatchContains, kScopeBoth);
    bar.Read(read);
    EXPECT_EQ(read.Expression, c.read);
  }
}

// A list with current index -1 leaves its field as it was, while the other list is still read.
TEST_F(FilterBarTest, ListsWithoutSelectionLeaveTheirFields) {
  // A bar that was never filled selects nothing yet.
  TFilter read = MakeFilter("x", kMatchExactly, kScopeRecipient);
  bar.Read(read);
  EXPECT_EQ(read.MatchOption, kMatchExactly);
  EXPECT_EQ(read.Scope(), kScopeRecipient);

  bar.Fill(MakeFilter("x", kMatchEndsWith, kScopeSender));
  match->setCurrentIndex(-1);
  read = MakeFilter("x", kMatchContains, kScopeBoth);
  bar.Read(read);
  EXPECT_EQ(read.MatchOption, kMatchContains);
  EXPECT_EQ(read.Scope(), kScopeSender);

  bar.Fill(MakeFilter("x", kMatchEndsWith, kScopeSender));
  scope->setCurrentIndex(-1);
  read = MakeFilter("x", kMatchContains, kScopeBoth);
  bar.Read(read);
  EXPECT_EQ(read.MatchOption, kMatchEndsWith);
  EXPECT_EQ(read.Scope(), kScopeBoth);
}

TEST_F(FilterBarTest, FillLeavesListsForValuesWithoutAnItem) {
  bar.Fill(MakeFilter("x", kMatchExactly, kScopeRecipient));
  // The value 4 has no list item, so Fill changes only the text and both lists keep the choices
  // from the previous Fill.
  TFilter odd = MakeFilter("y", 4, 4);
  bar.Fill(odd);
  EXPECT_EQ(edit->text(), QStringLiteral("y"));
  // The match list's item index equals the match option value.
  EXPECT_EQ(match->currentIndex(), kMatchExactly);
  EXPECT_EQ(scope->currentText(), QStringLiteral("Recipient only"));
}

// Each of Return and keypad Enter, on every control, must give exactly one FilterClicked; a second
// emission from the focused button would show up as a count of 2.
TEST_F(FilterBarTest, EnterInTheEditOrAClosedListAsksForTheFilterOnce) {
  ShowActive();
  bar.ShowFilterBar();
  QWidget* const targets[] = {edit, button, match, scope};
  for (QWidget* target : targets) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      SCOPED_TRACE(target->objectName().toStdString() + (key == Qt::Key_Enter ? " keypad Enter" : " Return"));
      target->setFocus();
      QSignalSpy filterClicked(&bar, &TFilterBar::FilterClicked);
      QTest::keyClick(target, key);
      EXPECT_EQ(filterClicked.count(), 1);
    }
  }
  QSignalSpy filterClicked(&bar, &TFilterBar::FilterClicked);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(filterClicked.count(), 1);
}

// With the popup open, Down moves from Contains to Exactly and Return takes that item and closes
// the popup without asking for the filter.
TEST_F(FilterBarTest, EnterInAnOpenListOnlyPicksTheItem) {
  ShowActive();
  bar.ShowFilterBar();
  bar.Fill(MakeFilter("x", kMatchContains, kScopeBoth));
  match->setFocus();
  match->showPopup();
  // The popup appears asynchronously; waits up to five seconds for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return match->view()->isVisible(); }, 5000));
  QSignalSpy filterClicked(&bar, &TFilterBar::FilterClicked);
  QTest::keyClick(match->view(), Qt::Key_Down);
  QTest::keyClick(match->view(), Qt::Key_Return);
  EXPECT_EQ(filterClicked.count(), 0);
  EXPECT_EQ(match->currentIndex(), kMatchExactly);
  EXPECT_FALSE(match->view()->isVisible());
}

TEST_F(FilterBarTest, ShowingAndHiding) {
  ShowActive();
  QWidget* const controls[] = {edit, button, match, scope};
  // The bar has no height before ShowFilterBar.
  EXPECT_EQ(bar.height(), 0);  // as the window starts

  bar.ShowFilterBar();
  // Showing fixes the height at 30 by setting both the minimum and the maximum.
  EXPECT_EQ(bar.height(), 30);
  EXPECT_EQ(bar.minimumHeight(), 30);
  EXPECT_EQ(bar.maximumHeight(), 30);
  for (QWidget* control : controls) EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_TRUE(edit->hasFocus());

  // Tab walks edit, button, match list, scope list.
  for (QWidget* next : {static_cast<QWidget*>(button), static_cast<QWidget*>(match),
                        static_cast<QWidget*>(scope)}) {
    // Each Tab goes to whichever widget has the focus now, so the loop follows the real tab chain.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }

  // Hiding brings the height and maximum height back to 0 and disables all four controls.
  bar.HideFilterBar();
  EXPECT_EQ(bar.height(), 0);
  EXPECT_EQ(bar.maximumHeight(), 0);
  for (QWidget* control : controls) EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
}

TEST_F(FilterBarTest, CloseButtonSitsAtTheRightEdgeAndSignals) {
  window.show();
  bar.ShowFilterBar();
  window.resize(900, 200);
  // The layout applies the new width asynchronously, so the checks wait until the bar fills the
  // 900 pixel window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.width() == 900; }, 5000));
  EXPECT_LE(close->geometry().right(), bar.width() - 1);
  EXPECT_GT(close->geometry().left(), scope->geometry().right());
  QSignalSpy closeClicked(&bar, &TFilterBar::CloseClicked);
  QSignalSpy filterClicked(&bar, &TFilterBar::FilterClicked);
  // The close button gives only CloseClicked and never asks for the filter.
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(closeClicked.count(), 1);
  EXPECT_EQ(filterClicked.count(), 0);
}

}  // namespace
