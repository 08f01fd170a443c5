// Shared by the dialogs' tests: answering the modal dialog that a call is about to run.
#pragma once

#include <functional>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace dialogs_test {

// Runs `answer` on the application's modal widget as soon as one is shown (the call that
// shows it runs its own event loop meanwhile). Gives up after a bounded number of turns
// of the event loop, so that a dialog that never comes fails the test instead of hanging.
inline void WhenModal(std::function<void(QWidget&)> answer, int turnsLeft = 1000) {
  QTimer::singleShot(0, [answer = std::move(answer), turnsLeft]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      answer(*modal);
    } else if (turnsLeft > 0) {
      WhenModal(std::move(answer), turnsLeft - 1);
    }
  });
}

}  // namespace dialogs_test
