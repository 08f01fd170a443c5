// Installing the dialog hooks, each run on the application's thread.
#include "engine/dialogs/ABSDialogs.h"

#include <string>
#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "engine/client/ABSDatabaseDialogs.h"
#include "engine/dialogs/ABSPassDialog.h"
#include "engine/dialogs/frmWait.h"
#include "platform/Locale.h"

namespace {

// Runs `action` on the application's thread and waits for it.
template <class TAction>
void OnGuiThread(TAction&& action) {
  // With no application object, or when the caller already is on the application's thread, the
  // action runs at once. Otherwise it is queued to the application object and the caller blocks
  // until it has run. A blocking queued call made from the application's own thread would never
  // return, which is why that case runs directly.
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    action();
  } else {
    QMetaObject::invokeMethod(application, std::forward<TAction>(action), Qt::BlockingQueuedConnection);
  }
}

// The engine's texts are ANSI: the platform conversion widens them before they become a QString.
QString ToQString(const std::string& text) { return QString::fromStdU16String(platform::AnsiToWide(text)); }

QString Caption() { return QGuiApplication::applicationDisplayName(); }

}  // namespace

TABSDialogs::TABSDialogs() : FWait(std::make_unique<TfrmWait>()) {
  TfrmWait* wait = FWait.get();
  TABSDatabaseDialogs dialogs;
  // Each hook captures its result by reference; the blocking call ensures the variable is written
  // before the hook returns it.
  dialogs.ShowPasswordDialog = [](TABSDatabase& database, const std::string& label) {
    bool confirmed = false;
    OnGuiThread([&] { confirmed = ShowPasswordDialog(database, label); });
    return confirmed;
  };
  // The raw pointer stays valid because FWait outlives the hooks: the destructor removes them
  // before the member is freed.
  dialogs.StartWait = [wait](const std::string& message) { OnGuiThread([&] { wait->Start(ToQString(message)); }); };
  dialogs.WaitProgress = [wait](int32_t percentDone) {
    bool goOn = true;
    OnGuiThread([&] { goOn = wait->Progress(percentDone); });
    return goOn;
  };
  dialogs.FinishWait = [wait] { OnGuiThread([&] { wait->Finish(); }); };
  dialogs.AskYesNo = [](const std::string& text) {
    bool yes = false;
    OnGuiThread([&] {
      // Only the Yes button answers yes; closing the box any other way answers no.
      yes = QMessageBox::question(nullptr, Caption(), ToQString(text), QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes;
    });
    return yes;
  };
  dialogs.ShowInformation = [](const std::string& text) {
    OnGuiThread([&] { QMessageBox::information(nullptr, Caption(), ToQString(text)); });
  };
  dialogs.ShowWarning = [](const std::string& text) {
    OnGuiThread([&] { QMessageBox::warning(nullptr, Caption(), ToQString(text), QMessageBox::Ok); });
  };
  SetDatabaseDialogs(std::move(dialogs));
}

// Runs before FWait is destroyed, so no hook left installed can reach the freed wait dialog;
// components fall back to behaving as silent.
TABSDialogs::~TABSDialogs() { SetDatabaseDialogs(TABSDatabaseDialogs()); }
