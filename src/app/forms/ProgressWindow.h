// The progress window that covers the main window while a database operation runs on a
// worker thread: a small borderless box with a thin raised frame and one centred line of
// text ("Opening database...", "Getting data..."). TProgressWindow shows at most one at a
// time; while it is up the owner is disabled and the application shows the wait cursor,
// so the user cannot start a second operation before the first one's completion has
// taken the window away again.
#pragma once

#include <memory>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>

class TfrmProgress : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 263;
  static constexpr int kClientHeight = 62;

  // A top-level window without a caption bar; the client area (inside the frame) is
  // kClientWidth by kClientHeight and lbWait fills it.
  TfrmProgress();

  QLabel lbWait;
};

class TProgressWindow {
 public:
  TProgressWindow() = default;
  // Takes a shown window away as HideProgress does.
  ~TProgressWindow();
  TProgressWindow(const TProgressWindow&) = delete;
  TProgressWindow& operator=(const TProgressWindow&) = delete;

  // Shows `text` in a new progress window centred on `owner` (its frame), and disables
  // the owner; without an owner the window is centred on the screen. Sets the
  // application's wait cursor. Does nothing while a progress window is shown.
  void ShowProgress(const QString& text, QWidget* owner);
  // Re-enables the owner (when it still exists), destroys the window and restores the
  // cursor. Does nothing when no progress window is shown.
  void HideProgress();
  // The shown progress window, or nullptr.
  TfrmProgress* Current() const { return FCurrent.get(); }

 private:
  std::unique_ptr<TfrmProgress> FCurrent;
  // The owner may go before the window does (the main window is being destroyed).
  QPointer<QWidget> FOwner;
  // Where the keyboard focus was in the owner's window, to give it back afterwards.
  QPointer<QWidget> FOwnerFocus;
};
