// Where the browser's own small windows appear: the dialogs come up in the middle of the
// screen, the progress window in the middle of the window it covers. Shared by the
// progress window, the settings dialog and the about box.
#pragma once

#include <QRect>

class QWidget;

// The available area of the screen that `near` is on; of the primary screen without one.
QRect ScreenArea(const QWidget* near);

// Moves the top-level `window` so that its frame is centred on `area`.
void CentreWindow(QWidget& window, const QRect& area);
