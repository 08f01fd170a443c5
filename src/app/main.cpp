// The whitelist browser's entry: the application object, its title, the main window, and
// the event loop until the main window closes. A database file named on the command line
// (as a desktop's "open with" passes it) is opened at once.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QStringList>

#include "app/forms/AppIcon.h"
#include "app/window/frmMain.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("DOZO Browser");
  QApplication::setWindowIcon(AppIcon());
  // The windows place their controls at fixed positions made for an 8-point dialog font;
  // the desktop's family is kept, at that size, so that labels and lists fit them.
  QFont font = QApplication::font();
  font.setPointSize(8);
  QApplication::setFont(font);
  TfrmMain window;
  window.show();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) {
    window.OpenDatabase(QFile::encodeName(arguments.at(1)).toStdString());
  }
  return QApplication::exec();
}
