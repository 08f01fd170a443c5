// The program's icon; see AppIcon.h.
#include "app/forms/AppIcon.h"

// The linker keeps a static library's compiled resources only when something refers to
// them; this is the reference. It stays out of any namespace (the anonymous one included),
// where the resource's loader function is declared.
static bool LoadAppResources() {
  Q_INIT_RESOURCE(app);
  return true;
}

QIcon AppIcon() {
  static const bool loaded = LoadAppResources();
  (void)loaded;
  return QIcon(":/dozo/dozo-browser.png");
}
