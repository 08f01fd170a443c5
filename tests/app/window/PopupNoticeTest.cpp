// The view-limit notice: its line of text for a count, how it slides in step by step
// (driven by hand and by its own timer), and that showing it again while it shows
// changes nothing.
#include "app/window/PopupNotice.h"

#include <gtest/gtest.h>

#include <vector>

#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Finds the five labels of the line in reading order, and the slide timer, by their object names.
class PopupNoticeTest : public ::testing::Test {
 protected:
  PopupNoticeTest() {
    for (const char* name : {"lbPopup1", "lbMaxItems", "lbPopup2", "lbPopup3", "lbPopup4"}) {
      labels.push_back(notice.findChild<QLabel*>(QString::fromLatin1(name)));
    }
    timer = notice.findChild<QTimer*>(QStringLiteral("timerPopup"));
  }

  // Joins the label texts with one space each, so a case compares the whole sentence as a reader
  // sees it.
  QString Line() const {
    QStringList texts;
    for (const QLabel* label : labels) texts << label->text();
    return texts.join(u' ');
  }

  void ExpectOneBlankApart() const {
    // A blank's width in the first label's font; asserting it is positive keeps the gap check from
    // passing with labels that touch.
    const int blank = QFontMetrics(labels[0]->font()).horizontalAdvance(u' ');
    ASSERT_GT(blank, 0);
    for (size_t i = 1; i < labels.size(); ++i) {
      SCOPED_TRACE(labels[i]->objectName().toStdString());
      // geometry().right() is the last pixel, x + width - 1: a label at x 0 that is 60 wide ends
      // at 59, so the next must start at 60 plus one blank.
      EXPECT_EQ(labels[i]->x(), labels[i - 1]->geometry().right() + 1 + blank);
      EXPECT_EQ(labels[i]->y(), labels[0]->y());
      // Each label is as wide as its text, so the gap shows as one blank.
      EXPECT_EQ(labels[i]->width(), labels[i]->sizeHint().width());
    }
  }

  // Checks maximumHeight as well as height, so a stage that resized the notice without capping it
  // fails.
  void ExpectStage(int32_t stage, int height, bool timerRunning) const {
    EXPECT_EQ(notice.NoticeStage(), stage);
    EXPECT_EQ(notice.height(), height);
    EXPECT_EQ(notice.maximumHeight(), height);
    EXPECT_EQ(timer->isActive(), timerRunning);
  }

  TPopupNotice notice;
  std::vector<QLabel*> labels;
  QTimer* timer;
};

TEST_F(PopupNoticeTest, TextForTheCount) {
  // 0 takes the singular like 1; from 2 on the count reads "items are".
  const struct {
    int32_t shown;
    const char* line;
  } cases[] = {
      {0, "Only 0 item is shown. Filter (Ctrl+Shift+F) the whitelist for more accurate results, if needed."},
      {1, "Only 1 item is shown. Filter (Ctrl+Shift+F) the whitelist for more accurate results, if needed."},
      {2, "Only 2 items are shown. Filter (Ctrl+Shift+F) the whitelist for more accurate results, if needed."},
      {500, "Only 500 items are shown. Filter (Ctrl+Shift+F) the whitelist for more accurate results, if needed."},
  };
  // 23 is the height the notice reaches at stage 3 in the slide tests below.
  notice.resize(800, 23);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    notice.SetNoticeCount(c.shown);
    EXPECT_EQ(Line(), QString::fromLatin1(c.line));
    ExpectOneBlankApart();
  }
}

TEST_F(PopupNoticeTest, LineFollowsAFontChange) {
  // The count is set first so every label has text before the font doubles.
  notice.SetNoticeCount(500);
  QFont larger = notice.font();
  larger.setPointSize(larger.pointSize() * 2);
  notice.setFont(larger);
  // Asserted first, because the spacing check means nothing unless the labels took the notice's
  // font.
  ASSERT_EQ(labels[0]->font().pointSize(), larger.pointSize());
  ExpectOneBlankApart();
}

// Traced: stage 0 at 0 px, stage 1 at 5 px once shown, stage 2 at 8 px after one tick, stage 3 at
// 23 px after the second, when the timer stops; a third tick changes nothing.
TEST_F(PopupNoticeTest, SlidesInOneStepPerTick) {
  ExpectStage(0, 0, false);
  EXPECT_EQ(timer->interval(), 40);
  notice.ShowNotice();
  ExpectStage(1, 5, true);
  notice.timerPopupTimer();
  ExpectStage(2, 8, true);
  notice.timerPopupTimer();
  ExpectStage(3, 23, false);
  notice.timerPopupTimer();
  ExpectStage(3, 23, false);
}

TEST_F(PopupNoticeTest, SlidesInWithItsOwnTimer) {
  notice.show();
  notice.ShowNotice();
  // qWaitFor turns the event loop so the real 40 ms timer fires; two ticks fall well inside the
  // 5000 ms bound.
  EXPECT_TRUE(QTest::qWaitFor([&] { return notice.NoticeStage() == 3; }, 5000));
  ExpectStage(3, 23, false);
}

TEST_F(PopupNoticeTest, ShowingWhileShowingChangesNothing) {
  // One tick puts the notice at stage 2 before the repeated calls.
  notice.ShowNotice();
  notice.timerPopupTimer();
  notice.ShowNotice();  // sliding in: no restart at 5 pixels
  ExpectStage(2, 8, true);
  notice.timerPopupTimer();
  notice.ShowNotice();  // shown: stays
  ExpectStage(3, 23, false);
}

TEST_F(PopupNoticeTest, HidingResetsSoTheNextShowStartsOver) {
  // Hiding after 0, 1 and 2 ticks covers each stage; every time, the next show starts again at
  // stage 1 and 5 pixels.
  for (int ticks : {0, 1, 2}) {
    SCOPED_TRACE(ticks);
    notice.ShowNotice();
    for (int i = 0; i < ticks; ++i) notice.timerPopupTimer();
    notice.HideNotice();
    ExpectStage(0, 0, false);
    notice.ShowNotice();
    ExpectStage(1, 5, true);
    notice.HideNotice();
  }
}

TEST_F(PopupNoticeTest, LinksAndCloseButtonSignal) {
  notice.SetNoticeCount(500);
  notice.resize(800, 23);
  notice.show();
  // Showing plus two ticks brings the notice fully in before anything is clicked.
  notice.ShowNotice();
  notice.timerPopupTimer();
  notice.timerPopupTimer();
  QSignalSpy maxItems(&notice, &TPopupNotice::MaxItemsClicked);
  QSignalSpy filter(&notice, &TPopupNotice::FilterClicked);
  QSignalSpy close(&notice, &TPopupNotice::CloseClicked);
  // labels[1] is lbMaxItems and labels[3] is lbPopup3, following the fixture's order.
  const struct {
    QWidget* target;
    QSignalSpy* expected;
  } cases[] = {
      {labels[1], &maxItems},
      {labels[3], &filter},
      {notice.findChild<QToolButton*>(QStringLiteral("spedClosePreview")), &close},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.target, nullptr);
    SCOPED_TRACE(c.target->objectName().toStdString());
    QTest::mouseClick(c.target, Qt::LeftButton);
    // Each click must fire its own signal once and the other two not at all; clearing afterwards
    // keeps the counts per case.
    for (QSignalSpy* spy : {&maxItems, &filter, &close}) EXPECT_EQ(spy->count(), spy == c.expected ? 1 : 0);
    for (QSignalSpy* spy : {&maxItems, &filter, &close}) spy->clear();
  }
  // Clicking never changes the stage: what the links do is the window's business.
  EXPECT_EQ(notice.NoticeStage(), 3);
}

}  // namespace
