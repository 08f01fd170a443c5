// The highlight label: lit (blue, underlined, hand cursor) exactly while the mouse is over
// an enabled label, its own look back afterwards, and a click only for a press and release
// on it.
#include "app/forms/HighlightLabel.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

void Enter(QWidget& widget) {
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(&widget, &event);
}

void Leave(QWidget& widget) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(&widget, &event);
}

QColor TextColour(const QWidget& widget) { return widget.palette().color(widget.foregroundRole()); }

// A label on a form, with a look of its own, so that "restored" cannot be met by a default.
struct GreenLabel {
  GreenLabel() {
    QPalette green = label.palette();
    green.setColor(label.foregroundRole(), QColor(0, 128, 0));
    label.setPalette(green);
  }
  QWidget form;
  THighlightLabel label{"http://www.rivudo.example/", &form};
};

TEST(HighlightLabel, LightsUpOnlyWhenEnabled) {
  struct Case {
    const char* name;
    bool enabled;
  };
  for (const Case& c : {Case{"enabled", true}, Case{"disabled", false}}) {
    SCOPED_TRACE(c.name);
    GreenLabel green;
    THighlightLabel& label = green.label;
    label.setEnabled(c.enabled);

    Enter(label);
    if (c.enabled) {
      EXPECT_EQ(TextColour(label), QColor(0, 0, 255));
      EXPECT_TRUE(label.font().underline());
      EXPECT_TRUE(label.testAttribute(Qt::WA_SetCursor));
      EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    } else {
      EXPECT_EQ(TextColour(label), QColor(0, 128, 0));
      EXPECT_FALSE(label.font().underline());
      EXPECT_FALSE(label.testAttribute(Qt::WA_SetCursor));
    }

    Leave(label);
    EXPECT_EQ(TextColour(label), QColor(0, 128, 0));
    EXPECT_FALSE(label.font().underline());
    EXPECT_FALSE(label.testAttribute(Qt::WA_SetCursor));
  }
}

TEST(HighlightLabel, DisabledWhileLitStillGoesBackOnLeave) {
  GreenLabel green;
  THighlightLabel& label = green.label;
  Enter(label);
  label.setEnabled(false);
  Leave(label);
  EXPECT_EQ(TextColour(label), QColor(0, 128, 0));
  EXPECT_FALSE(label.font().underline());
  EXPECT_FALSE(label.Highlighted());

  // Entered while disabled, enabled meanwhile: leaving has nothing to give back.
  Enter(label);
  label.setEnabled(true);
  Leave(label);
  EXPECT_EQ(TextColour(label), QColor(0, 128, 0));
}

TEST(HighlightLabel, KeepsAnUnderlineOfItsOwn) {
  THighlightLabel label("link");
  QFont underlined = label.font();
  underlined.setUnderline(true);
  label.setFont(underlined);
  Enter(label);
  Leave(label);
  EXPECT_TRUE(label.font().underline());
}

TEST(HighlightLabel, ClickIsAPressAndReleaseOnTheLabel) {
  THighlightLabel label("http://www.rivudo.example/");
  label.resize(120, 16);
  QSignalSpy clicks(&label, &THighlightLabel::clicked);

  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 1);

  QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
  QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(300, 5));  // dragged off: cancelled
  EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
