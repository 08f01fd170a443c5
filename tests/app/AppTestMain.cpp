// The browser's tests need a QApplication; they draw on the offscreen platform, so that
// they run without a display and never put a window on a developer's screen.
//
// A message box or dialog that a test did not expect would wait for a user forever; a
// watchdog closes any modal window that stays up for ten seconds and fails the test that
// was running, so that such a fault shows as a failure instead of a hung suite.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kWatchIntervalMs = 1000;
constexpr int kTurnsBeforeClosing = 10;

class ModalWatchdog {
 public:
  ModalWatchdog() {
    FTimer.setInterval(kWatchIntervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
    FTimer.start();
  }

 private:
  void Check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal != FSeen) {
      FSeen = modal;
      FTurns = 0;
      return;
    }
    if (++FTurns >= kTurnsBeforeClosing) {
      ADD_FAILURE() << "a modal window nobody answered: " << modal->metaObject()->className() << " \""
                    << modal->windowTitle().toStdString() << "\"";
      modal->close();
      FSeen = nullptr;
    }
  }

  QTimer FTimer;
  QPointer<QWidget> FSeen;
  int FTurns = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  ModalWatchdog watchdog;
  return RUN_ALL_TESTS();
}
