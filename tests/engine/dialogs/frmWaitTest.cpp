// The wait dialog: its caption, size and controls; shown by its timer only while the
// operation is unfinished and not past half-way; "Abort" answering the next progress
// report with stop; "Background Mode" hiding it; and the database component's wait and
// question hooks driving it and the message boxes, also from a worker thread.
#include "engine/dialogs/frmWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <QMessageBox>

#include "support/ModalDialogs.h"
#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSDatabaseDialogs.h"
#include "engine/dialogs/ABSDialogs.h"
#include "support/TempDir.h"

namespace {

using modal_test::WhenModal;

// Besides the texts, the dialog stays on top, has no close button, blocks the whole application,
// and waits 500 ms before its timer may show it.
TEST(WaitDialogTest, LooksAsItShould) {
  TfrmWait wait;
  EXPECT_EQ(wait.windowTitle(), "Please Wait...");
  EXPECT_EQ(wait.size(), QSize(312, 118));
  EXPECT_TRUE(wait.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(wait.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(wait.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(wait.cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(wait.lMessage.text(), "Wait...");
  EXPECT_TRUE(wait.lMessage.wordWrap());
  EXPECT_EQ(wait.pb.minimum(), 0);
  EXPECT_EQ(wait.pb.maximum(), 100);
  EXPECT_EQ(wait.btnCancel.text(), "Abort");
  EXPECT_TRUE(wait.btnCancel.isDefault());
  EXPECT_EQ(wait.Button1.text(), "Background Mode");
  EXPECT_EQ(wait.ShowTimer.interval(), 500);
}

TEST(WaitDialogTest, TheTimerShowsOnlyAnUnfinishedOperationNotPastHalfWay) {
  struct Case {
    const char* Name;
    int Percent;
    bool FinishFirst;
    bool Shown;
  };
  // The cut-off is inclusive: 50 percent still shows the dialog and 51 does not, and an operation
  // finished before the timer fires is never shown.
  for (const Case& item : {Case{"just begun", 0, false, true}, Case{"half-way", 50, false, true},
                           Case{"past half-way", 51, false, false}, Case{"finished", 10, true, false}}) {
    SCOPED_TRACE(item.Name);
    TfrmWait wait;
    // Start only arms the timer, so a short operation that finishes within 500 ms never shows a
    // window.
    wait.Start("Repairing Database...");
    EXPECT_TRUE(wait.ShowTimer.isActive());
    EXPECT_FALSE(wait.isVisible());
    EXPECT_TRUE(wait.Progress(item.Percent));
    if (item.FinishFirst) wait.Finish();
    // The timer slot is called directly instead of waiting 500 ms. Either way it stops the timer,
    // so the dialog is considered for showing at most once per Start.
    wait.ShowTimerTimer();
    EXPECT_FALSE(wait.ShowTimer.isActive());
    EXPECT_EQ(wait.isVisible(), item.Shown);
    EXPECT_EQ(wait.lMessage.text(), "Repairing Database...");
    // Finish hides the dialog whether or not the timer showed it.
    wait.Finish();
    EXPECT_FALSE(wait.isVisible());
    EXPECT_TRUE(wait.Finished());
  }
}

TEST(WaitDialogTest, AbortStopsAtTheNextReportAndBackgroundModeHides) {
  TfrmWait wait;
  wait.Start("Working");
  wait.ShowTimerTimer();
  ASSERT_TRUE(wait.isVisible());
  // Abort does not close anything. It turns the next progress report into false, which tells the
  // running operation to stop.
  wait.btnCancel.click();
  EXPECT_FALSE(wait.Progress(20));
  // A new Start clears the pending abort, so a later operation is not stopped by an old click.
  wait.Start("Working again");
  EXPECT_TRUE(wait.Progress(20)) << "a new start clears the abort";
  wait.ShowTimerTimer();
  // Background Mode only hides the dialog. The operation is still unfinished and its reports still
  // return true until Finish.
  wait.Button1.click();
  EXPECT_FALSE(wait.isVisible());
  EXPECT_FALSE(wait.Finished());
  EXPECT_TRUE(wait.Progress(30));
  wait.Finish();
  EXPECT_TRUE(wait.Finished());
}

// The hooks are called from a worker thread while the main thread pumps events until the worker is
// done, so work the hooks hand to the application's thread can run. Without the pumping, the test
// could hang.
TEST(WaitDialogTest, TheHooksRunTheDialogOnTheApplicationsThread) {
  TABSDialogs dialogs;
  const TABSDatabaseDialogs hooks = DatabaseDialogs();
  ASSERT_TRUE(hooks.StartWait && hooks.WaitProgress && hooks.FinishWait);
  std::atomic<bool> done = false;
  // A plain bool is enough here: it is read only after join, which orders the worker's write
  // before the read.
  bool goOn = false;
  std::thread worker([&] {
    hooks.StartWait("From a worker");
    goOn = hooks.WaitProgress(30);
    done = true;
  });
  while (!done) QApplication::processEvents();
  worker.join();
  EXPECT_TRUE(goOn);
  EXPECT_EQ(dialogs.WaitDialog().lMessage.text(), "From a worker");
  EXPECT_EQ(dialogs.WaitDialog().pb.value(), 30);
  hooks.FinishWait();
  EXPECT_TRUE(dialogs.WaitDialog().Finished());
}

// The file is created cleanly and then marked as interrupted in the middle of a commit. Open
// therefore asks whether to repair it, and answering Yes makes it repair under the wait dialog.
TEST(WaitDialogTest, ARepairAskedForByTheUserRunsUnderTheWaitDialog) {
  testing_support::TempDir dir;
  const std::string path = dir.File("db.abs");
  TABSDatabase database;
  database.SetDatabaseName("DB");
  database.SetDatabaseFileName(path);
  database.CreateDatabase();
  {
    // FileState 1: a commit was writing pages.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(42);
    io.put(char(1));
  }
  TABSDialogs dialogs;
  QString question;
  WhenModal([&](QWidget& modal) {
    auto& box = dynamic_cast<QMessageBox&>(modal);
    question = box.text();
    // Choosing Yes starts the repair. Afterwards the handle no longer needs repair, and the wait
    // dialog ends finished, still showing the repair message.
    box.button(QMessageBox::Yes)->click();
  });
  database.Open();
  EXPECT_EQ(question, "Database file was not correctly closed last time. Do you want to repair it?");
  EXPECT_FALSE(database.Handle()->NeedsRepair());
  EXPECT_TRUE(dialogs.WaitDialog().Finished());
  EXPECT_EQ(dialogs.WaitDialog().lMessage.text(), "Repairing Database...");
}

}  // namespace
