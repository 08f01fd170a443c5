// The link label counts a click as a push button does, and keeps looking like a link
// when its parent's font changes.
#include "app/window/LinkLabel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// One click attempt: the button pressed and released, whether the release lands 20 pixels right of
// the label, and how many clicked signals it must give.
struct ClickCase {
  const char* name;
  Qt::MouseButton button;
  bool releaseOutside;
  int expectedClicks;
};

TEST(LinkLabelTest, OnlyALeftPressAndReleaseOnTheLabelClicks) {
  const ClickCase cases[] = {
      {"left click", Qt::LeftButton, false, 1},
      {"right click", Qt::RightButton, false, 0},
      {"middle click", Qt::MiddleButton, false, 0},
      {"left press, release outside", Qt::LeftButton, true, 0},
  };
  // The label sits in a shown window so the simulated mouse events reach it, and adjustSize makes
  // it only as wide as its text.
  QWidget window;
  TLinkLabel link(QStringLiteral("Open a database..."), &window);
  link.adjustSize();
  window.resize(400, 100);
  window.show();
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new spy for each case, so every count starts at zero and one case's click cannot carry
    // into the next.
    QSignalSpy clicked(&link, &TLinkLabel::clicked);
    const QPoint inside = link.rect().center();
    QTest::mousePress(&link, c.button, Qt::NoModifier, inside);
    QTest::mouseRelease(&link, c.button, Qt::NoModifier,
                        c.releaseOutside ? QPoint(link.width() + 20, inside.y()) : inside);
    EXPECT_EQ(clicked.count(), c.expectedClicks);
  }
}

TEST(LinkLabelTest, StaysALinkInItsParentsFont) {
  QWidget parent;
  TLinkLabel link(QStringLiteral("500 items"), &parent);
  // Both the size and the family differ from the parent's current font, so inheriting either one
  // shows in the checks.
  QFont bigger = parent.font();
  bigger.setPointSize(bigger.pointSize() + 6);
  bigger.setFamily(QStringLiteral("Monospace"));
  parent.setFont(bigger);

  EXPECT_EQ(link.font().pointSize(), bigger.pointSize());
  EXPECT_EQ(link.font().family(), bigger.family());
  // The link look survives the inherited font: underline, blue text and the pointing hand.
  EXPECT_TRUE(link.font().underline());
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
