// The progress window; see ProgressWindow.h.
//
// The window is not a Qt child of its owner but a separate top-level window that the
// platform keeps above the owner (its transient parent): disabling the owner would
// otherwise disable, and grey out, the progress window as well, and the owner's
// destruction would pull the window out from under TProgressWindow.
#include "app/forms/ProgressWindow.h"

#include <QApplication>
#include <QWindow>

#include "app/forms/FormPlacement.h"

TfrmProgress::TfrmProgress() : QFrame(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("frmProgress");
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(2);
  lbWait.setObjectName("lbWait");
  lbWait.setAlignment(Qt::AlignCenter);
  lbWait.setTextFormat(Qt::PlainText);
  const int frame = frameWidth();
  setFixedSize(kClientWidth + 2 * frame, kClientHeight + 2 * frame);
  lbWait.setParent(this);
  lbWait.setGeometry(contentsRect());
}

TProgressWindow::~TProgressWindow() { HideProgress(); }

void TProgressWindow::ShowProgress(const QString& text, QWidget* owner) {
  if (FCurrent) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FCurrent = std::make_unique<TfrmProgress>();
  FOwner = owner;
  if (owner != nullptr) {
    QWidget* ownerWindow = owner->window();
    FCurrent->winId();  // gives the window its platform window, to attach it to the owner's
    if (QWindow* ownerHandle = ownerWindow->windowHandle()) {
      FCurrent->windowHandle()->setTransientParent(ownerHandle);
    }
    CentreWindow(*FCurrent, ownerWindow->frameGeometry());
    FOwnerFocus = ownerWindow->focusWidget();
    owner->setEnabled(false);
  } else {
    CentreWindow(*FCurrent, ScreenArea(nullptr));
  }
  FCurrent->lbWait.setText(text);
  FCurrent->showNormal();
  // The operation starts right away; the text must be readable before the first return
  // to the event loop.
  FCurrent->repaint();
}

void TProgressWindow::HideProgress() {
  if (!FCurrent) return;
  FCurrent.reset();
  if (FOwner) {
    FOwner->setEnabled(true);
    // Disabling took the keyboard focus away; the user goes on where they were, in the
    // active owner, as the window system does when an owned window closes.
    FOwner->window()->activateWindow();
    if (FOwnerFocus && FOwnerFocus->isVisible() && FOwnerFocus->isEnabled()) FOwnerFocus->setFocus();
  }
  FOwner = nullptr;
  FOwnerFocus = nullptr;
  QApplication::restoreOverrideCursor();
}
