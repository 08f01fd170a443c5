// The browser's icon, compiled into the program: the main window and the about box take it
// from here. The pictures live in a static library, whose resources the program must load
// itself; AppIcon does that the first time it is asked.
#pragma once

#include <QIcon>

// The program's icon (an envelope with a green check mark).
QIcon AppIcon();
