// The wait dialog of a database component that is not silent: the message, a progress
// bar, "Abort" and "Background Mode", shown while a long operation (a repair) runs. It
// appears only when the operation has not finished half a second after it started and is
// not past half-way by then, so a short operation never shows it. While shown it keeps
// the rest of the application disabled; "Abort" makes the next progress report answer
// "stop"; "Background Mode" hides it and minimises the application, and it comes back
// when the user restores the application.
//
// One instance serves the process; ABSDialogs makes it and drives it from the database
// component's wait hooks.
#pragma once

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>

class TfrmWait : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kShowDelayMs = 500;

  explicit TfrmWait(QWidget* parent = nullptr);
  ~TfrmWait() override;

  // Takes the message, clears the abort flag, focuses "Abort" and starts ShowTimer.
  void Start(const QString& message);
  // Moves the bar and lets the application work; false once the user aborted.
  bool Progress(int percentDone);
  // Hides the dialog and brings the application back; the operation is over.
  void Finish();
  bool Aborted() const { return FAborted; }
  bool Finished() const { return FFinished; }

  QLabel lMessage;
  QProgressBar pb;
  QPushButton btnCancel;
  QPushButton Button1;
  QTimer ShowTimer;

 public slots:
  void ShowTimerTimer();
  void btnCancelClick();
  void Button1Click();

 protected:
  // Escape aborts, as the cancel button does; the dialog does not close by itself.
  void reject() override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // Watches for the application being restored while in background mode.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WatchRestore(bool watch);

  QGridLayout FLayout;
  bool FAborted = false;
  bool FFinished = true;
  bool FInBackground = false;
  bool FWatching = false;
  QPointer<QWidget> FActiveBefore;
};
