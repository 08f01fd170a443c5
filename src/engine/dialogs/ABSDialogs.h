// The dialogs library's link to the engine: while a TABSDialogs object lives, database
// components that are not silent show the password dialog (TABSPassDialog), the wait
// dialog (TfrmWait) and message boxes through the hooks it installs (TABSDatabaseDialogs);
// without one they behave as silent. A Qt program makes one after its QApplication and
// keeps it for its whole run; it owns the process's wait dialog.
//
// A component may run on a worker thread: each dialog is then shown on the application's
// thread while the worker waits for the answer.
#pragma once

#include <memory>

class TfrmWait;

class TABSDialogs {
 public:
  // Needs a QApplication. Installs the hooks.
  TABSDialogs();
  // Removes the hooks and frees the wait dialog.
  ~TABSDialogs();
  TABSDialogs(const TABSDialogs&) = delete;
  TABSDialogs& operator=(const TABSDialogs&) = delete;

  TfrmWait& WaitDialog() { return *FWait; }

 private:
  std::unique_ptr<TfrmWait> FWait;
};
