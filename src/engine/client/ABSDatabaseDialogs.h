// The dialogs a database component shows when it is not silent: the password prompt,
// the wait dialog with its progress bar, and message boxes (the repair question, the
// old-format notice, a failed repair's warning). The engine has no user interface of its
// own; a library above it (the dialogs library) installs these hooks once at start, and
// a hook that is not installed makes the non-silent mode behave as the silent one: no
// password prompt (the password error passes), no repair question (no repair), no
// progress window, no message.
//
// The installed set is one of the engine's process-wide registries, behind its own
// lock; components take a copy of it when they need a dialog, so installing it again
// while a dialog is open is harmless.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TABSDatabase;

struct TABSDatabaseDialogs {
  // Asks for the database's password, showing `label` above the edit: on OK the text
  // becomes the component's Password and the answer is true; Cancel answers false.
  std::function<bool(TABSDatabase& database, const std::string& label)> ShowPasswordDialog;
  // The wait dialog: started with a message, told the percentage done (answering false
  // once the user asked to abort), finished.
  std::function<void(const std::string& message)> StartWait;
  std::function<bool(int32_t percentDone)> WaitProgress;
  std::function<void()> FinishWait;
  // A question with Yes and No (true: Yes), an information and a warning message.
  std::function<bool(const std::string& text)> AskYesNo;
  std::function<void(const std::string& text)> ShowInformation;
  std::function<void(const std::string& text)> ShowWarning;
};

// Installs the hooks (an empty set removes them).
void SetDatabaseDialogs(TABSDatabaseDialogs dialogs);
// A copy of the installed hooks.
TABSDatabaseDialogs DatabaseDialogs();
