// Shared by the tests of dialogs and windows: answering the modal dialog that a call is
// about to run, possibly only after work on another thread has finished.
#pragma once

#include <functional>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

namespace modal_test {

// Runs `answer` on the application's modal widget as soon as one is shown (the call that
// shows it runs its own event loop meanwhile). Gives up after timeoutMs, so that a dialog
// that never comes fails the test (the caller checks what `answer` saw) instead of
// hanging it.
inline void WhenModal(std::function<void(QWidget&)> answer, int timeoutMs = 30000) {
  struct Poll {
    static void Next(std::function<void(QWidget&)> answer, QDeadlineTimer deadline, int delayMs) {
      QTimer::singleShot(delayMs, [answer = std::move(answer), deadline]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget()) {
          answer(*modal);
        } else if (!deadline.hasExpired()) {
          Next(std::move(answer), deadline, 1);
        }
      });
    }
  };
  Poll::Next(std::move(answer), QDeadlineTimer(timeoutMs), 0);
}

}  // namespace modal_test
