// The progress window: what a user sees and can do while an operation runs (the owner
// disabled, the wait cursor, the text over the middle of the owner), that only one shows
// at a time, and that hiding gives everything back, also when the owner went first.
#include "app/forms/ProgressWindow.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <QWindow>

#include "app/forms/FormPlacement.h"

namespace {

// The depth of the application's override cursor stack, emptied again by the destructor,
// so that a failing test leaves no cursor behind for the next one.
class CursorStack {
 public:
  ~CursorStack() {
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  }
  static bool IsWait() {
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  }
};

std::unique_ptr<QWidget> ShownOwner() {
  auto owner = std::make_unique<QWidget>();
  owner->setGeometry(150, 120, 640, 420);
  owner->show();
  return owner;
}

TEST(ProgressWindow, CoversItsOwnerUntilHidden) {
  CursorStack cursors;
  auto owner = ShownOwner();
  TProgressWindow progress;

  progress.ShowProgress("Opening database...", owner.get());
  TfrmProgress* window = progress.Current();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->lbWait.text(), "Opening database...");
  EXPECT_EQ(window->lbWait.size(), QSize(263, 62));
  EXPECT_EQ(window->lbWait.alignment(), Qt::AlignCenter);
  EXPECT_LE((window->frameGeometry().center() - owner->frameGeometry().center()).manhattanLength(), 1);
  EXPECT_FALSE(owner->isEnabled());
  // Disabling the owner must not grey out the window that sits on it.
  EXPECT_TRUE(window->isEnabled());
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(window->windowHandle()->transientParent(), owner->windowHandle());
  EXPECT_TRUE(CursorStack::IsWait());

  // A second request while one shows changes nothing, and takes no second cursor.
  progress.ShowProgress("Getting data...", owner.get());
  EXPECT_EQ(progress.Current(), window);
  EXPECT_EQ(window->lbWait.text(), "Opening database...");

  progress.HideProgress();
  EXPECT_EQ(progress.Current(), nullptr);
  EXPECT_TRUE(owner->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ProgressWindow, WithoutOwnerSitsInTheMiddleOfTheScreen) {
  CursorStack cursors;
  TProgressWindow progress;
  progress.ShowProgress("Closing database...", nullptr);
  ASSERT_NE(progress.Current(), nullptr);
  EXPECT_LE((progress.Current()->frameGeometry().center() - ScreenArea(nullptr).center()).manhattanLength(), 1);
  EXPECT_TRUE(CursorStack::IsWait());
  progress.HideProgress();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ProgressWindow, HidingWithoutAWindowLeavesEverythingAlone) {
  CursorStack cursors;
  auto owner = ShownOwner();
  QApplication::setOverrideCursor(Qt::CrossCursor);  // someone else's
  TProgressWindow progress;
  progress.HideProgress();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
  EXPECT_TRUE(owner->isEnabled());

  // Nor does a second hide after one window came and went.
  progress.ShowProgress("Deleting items...", owner.get());
  progress.HideProgress();
  progress.HideProgress();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
}

TEST(ProgressWindow, OwnerDestroyedFirst) {
  CursorStack cursors;
  auto owner = ShownOwner();
  TProgressWindow progress;
  progress.ShowProgress("Closing database...", owner.get());
  owner.reset();
  ASSERT_NE(progress.Current(), nullptr);
  progress.HideProgress();
  EXPECT_EQ(progress.Current(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ProgressWindow, GoingAwayHidesTheWindow) {
  CursorStack cursors;
  auto owner = ShownOwner();
  {
    TProgressWindow progress;
    progress.ShowProgress("Getting data...", owner.get());
  }
  EXPECT_TRUE(owner->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
