// The notice's line is rebuilt from the label texts whenever they or the font change, so
// the blanks between the labels always match the font the labels are drawn in.
#include "app/window/PopupNotice.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>

namespace {

// With the 40 ms timer, the notice goes from 5 to 8 pixels on the first tick and to 23 on the
// second, so it is fully shown about 80 ms after ShowNotice.
constexpr int kFirstStepHeight = 5;
constexpr int kSecondStepHeight = 8;
constexpr int kShownHeight = 23;
constexpr int kLabelLeft = 8;
constexpr int kLabelTop = 5;
constexpr int kCloseButtonTop = 3;

}  // namespace

TPopupNotice::TPopupNotice(QWidget* parent)
    : QFrame(parent),
      FTopLine(this),
      lbPopup1(QStringLiteral("Only"), this),
      lbMaxItems(QString(), this),
      lbPopup2(this),
      lbPopup3(QStringLiteral("Filter"), this),
      lbPopup4(QStringLiteral("(Ctrl+Shift+F) the whitelist for more accurate results, if needed."), this),
      spedClosePreview(this),
      timerPopup(this) {
  setObjectName(QStringLiteral("pnelPopupNotice"));
  lbPopup1.setObjectName(QStringLiteral("lbPopup1"));
  lbMaxItems.setObjectName(QStringLiteral("lbMaxItems"));
  lbPopup2.setObjectName(QStringLiteral("lbPopup2"));
  lbPopup3.setObjectName(QStringLiteral("lbPopup3"));
  lbPopup4.setObjectName(QStringLiteral("lbPopup4"));
  spedClosePreview.setObjectName(QStringLiteral("spedClosePreview"));
  timerPopup.setObjectName(QStringLiteral("timerPopup"));

  FTopLine.setFrameShape(QFrame::HLine);
  FTopLine.setFrameShadow(QFrame::Sunken);
  timerPopup.setInterval(kTimerInterval);

  connect(&lbMaxItems, &TLinkLabel::clicked, this, &TPopupNotice::MaxItemsClicked);
  connect(&lbPopup3, &TLinkLabel::clicked, this, &TPopupNotice::FilterClicked);
  connect(&spedClosePreview, &QToolButton::clicked, this, &TPopupNotice::CloseClicked);
  connect(&timerPopup, &QTimer::timeout, this, &TPopupNotice::timerPopupTimer);

  // The line is laid out once before it is ever shown; a count of 0 reads "0 item is shown.".
  SetNoticeCount(0);
  HideNotice();
}

void TPopupNotice::SetNoticeCount(int32_t shown) {
  // Only counts of 2 and more take the plural, so 0 and 1 both give "item" and "is shown.".
  const bool plural = shown >= 2;
  lbMaxItems.setText(QString::number(shown) + (plural ? QStringLiteral(" items") : QStringLiteral(" item")));
  lbPopup2.setText(plural ? QStringLiteral("are shown.") : QStringLiteral("is shown."));
  PlaceLabels();
}

void TPopupNotice::PlaceLabels() {
  // A single blank width, taken from the first label's font, separates all five labels.
  const int blank = QFontMetrics(lbPopup1.font()).horizontalAdvance(u' ');
  int left = kLabelLeft;
  // The list order is the reading order. For example, with widths 30 and 45 and a blank of 4, the
  // first label sits at 8, the second at 42 and the third at 91.
  for (QLabel* label : {static_cast<QLabel*>(&lbPopup1), static_cast<QLabel*>(&lbMaxItems), &lbPopup2,
                        static_cast<QLabel*>(&lbPopup3), &lbPopup4}) {
    label->adjustSize();
    label->move(left, kLabelTop);
    left += label->width() + blank;
  }
}

void TPopupNotice::ShowNotice() {
  // Stages 1 to 3 return here, so the height, the timer and the sound are left alone.
  if (FNoticeStage != 0) return;
  setFixedHeight(kFirstStepHeight);
  FNoticeStage = 1;
  timerPopup.start();
  QApplication::beep();
}

// A tick in stage 0 or 3 changes nothing; the timer is stopped when stage 3 is reached.
void TPopupNotice::timerPopupTimer() {
  switch (FNoticeStage) {
    case 1:
      setFixedHeight(kSecondStepHeight);
      FNoticeStage = 2;
      break;
    case 2:
      setFixedHeight(kShownHeight);
      FNoticeStage = 3;
      timerPopup.stop();
      break;
    default:
      break;
  }
}

void TPopupNotice::HideNotice() {
  // The timer is stopped first and the stage reset, so a later ShowNotice starts again from the
  // first step.
  timerPopup.stop();
  FNoticeStage = 0;
  setFixedHeight(0);
}

void TPopupNotice::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // The labels have taken the new font by now; their sizes and the blank have changed.
  if (event->type() == QEvent::FontChange) PlaceLabels();
}

void TPopupNotice::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FTopLine.setGeometry(0, 0, width(), 2);
  // The close button follows the right edge whenever the notice's width changes.
  spedClosePreview.PlaceAtRightEdge(kCloseButtonTop);
}
