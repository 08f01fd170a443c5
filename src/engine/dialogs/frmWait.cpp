// Building the wait dialog and its show, abort and background logic.
#include "engine/dialogs/frmWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

constexpr int kClientWidth = 312;
constexpr int kClientHeight = 118;
// When the show delay ends, the dialog appears only if progress is still at or below this
// percentage. A task already more than half done never flashes up.
constexpr int kShowLimitPercent = 50;

}  // namespace

TfrmWait::TfrmWait(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      lMessage(QStringLiteral("Wait..."), this),
      pb(this),
      btnCancel(QStringLiteral("Abort"), this),
      Button1(QStringLiteral("Background Mode"), this),
      ShowTimer(this),
      FLayout(this) {
  setWindowTitle(QStringLiteral("Please Wait..."));
  // While shown, the dialog blocks input to every other window of the application; the wait cursor
  // marks it busy.
  setWindowModality(Qt::ApplicationModal);
  setCursor(Qt::WaitCursor);
  lMessage.setAlignment(Qt::AlignCenter);
  lMessage.setWordWrap(true);
  pb.setRange(0, 100);
  pb.setValue(0);
  pb.setTextVisible(false);
  btnCancel.setDefault(true);
  ShowTimer.setInterval(kShowDelayMs);
  ShowTimer.setSingleShot(true);
  connect(&ShowTimer, &QTimer::timeout, this, &TfrmWait::ShowTimerTimer);
  connect(&btnCancel, &QPushButton::clicked, this, &TfrmWait::btnCancelClick);
  connect(&Button1, &QPushButton::clicked, this, &TfrmWait::Button1Click);
  FLayout.addWidget(&lMessage, 0, 0, 1, 2);
  FLayout.addWidget(&pb, 1, 0, 1, 2);
  FLayout.addWidget(&btnCancel, 2, 0);
  FLayout.addWidget(&Button1, 2, 1);
  setFixedSize(kClientWidth, kClientHeight);
}

TfrmWait::~TfrmWait() { WatchRestore(false); }

// Start clears the abort and finish flags so the dialog can be reused, but does not show it. The
// single-shot timer shows it after the delay, so tasks that finish first never show it. Watching
// the application state lets background mode end when the user returns.
void TfrmWait::Start(const QString& message) {
  lMessage.setText(message);
  FAborted = false;
  FFinished = false;
  btnCancel.setFocus();
  WatchRestore(true);
  ShowTimer.start();
}

// Processing events here is what lets an Abort click be seen during the task. A false result tells
// the caller to stop.
bool TfrmWait::Progress(int percentDone) {
  pb.setValue(percentDone);
  QApplication::processEvents();
  return !FAborted;
}

// Stopping the timer keeps a pending show from firing after the task. Windows that background mode
// minimised are restored, and FFinished blocks any later show or restart.
void TfrmWait::Finish() {
  ShowTimer.stop();
  WatchRestore(false);
  FInBackground = false;
  hide();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != this && window->isMinimized()) window->showNormal();
  }
  FFinished = true;
}

void TfrmWait::ShowTimerTimer() {
  ShowTimer.stop();
  if (!FFinished && pb.value() <= kShowLimitPercent) show();
  QApplication::processEvents();
}

void TfrmWait::btnCancelClick() { FAborted = true; }

// Hides the dialog and minimises every other visible top-level window. The filter restarts the
// wait when the application becomes active again, and Finish restores the windows.
void TfrmWait::Button1Click() {
  hide();
  FInBackground = true;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != this && window->isVisible()) window->showMinimized();
  }
}

// Escape or the close request counts as Abort instead of closing the dialog, which only Finish
// hides.
void TfrmWait::reject() { btnCancelClick(); }

// The window that was active before showing is remembered so that hideEvent can hand the focus
// back to it.
void TfrmWait::showEvent(QShowEvent* event) {
  FActiveBefore = QApplication::activeWindow();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  QDialog::showEvent(event);
}

void TfrmWait::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (FActiveBefore) FActiveBefore->activateWindow();
  FActiveBefore = nullptr;
}

void TfrmWait::WatchRestore(bool watch) {
  // Repeated calls with the same state do nothing, so the filter is never installed twice or
  // removed when absent.
  if (watch == FWatching || qApp == nullptr) return;
  if (watch) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
  FWatching = watch;
}

bool TfrmWait::eventFilter(QObject* watched, QEvent* event) {
  // On return to the application during background mode, Start runs again with the same message,
  // which re-arms the timer: the dialog reappears after the delay unless progress has passed the
  // limit. The event is passed on, not consumed.
  if (watched == qApp && event->type() == QEvent::ApplicationStateChange && FInBackground && !FFinished &&
      QGuiApplication::applicationState() == Qt::ApplicationActive) {
    FInBackground = false;
    Start(lMessage.text());
  }
  return QDialog::eventFilter(watched, event);
}
