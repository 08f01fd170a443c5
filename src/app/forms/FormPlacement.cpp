// Placement of top-level windows; see FormPlacement.h.
#include "app/forms/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect ScreenArea(const QWidget* near) {
  const QScreen* screen = near != nullptr ? near->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void CentreWindow(QWidget& window, const QRect& area) {
  // A window that was never shown has no frame yet; its frame geometry is then its own.
  QRect frame(QPoint(), window.frameGeometry().size());
  frame.moveCenter(area.center());
  window.move(frame.topLeft());
}
