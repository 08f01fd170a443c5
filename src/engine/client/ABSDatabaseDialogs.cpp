// The process's installed dialog hooks, behind their own lock.
#include "engine/client/ABSDatabaseDialogs.h"

#include <mutex>
#include <utility>

namespace {

struct TInstalledDialogs {
  std::mutex Lock;
  TABSDatabaseDialogs Dialogs;
};

// Built on the first call, so the first caller sets up the one registry the process shares.
TInstalledDialogs& Installed() {
  static TInstalledDialogs installed;
  return installed;
}

}  // namespace

void SetDatabaseDialogs(TABSDatabaseDialogs dialogs) {
  TInstalledDialogs& installed = Installed();
  std::lock_guard lock(installed.Lock);
  installed.Dialogs = std::move(dialogs);
}

TABSDatabaseDialogs DatabaseDialogs() {
  TInstalledDialogs& installed = Installed();
  std::lock_guard lock(installed.Lock);
  // Returns a copy, so the caller runs the hooks without holding the lock, and a later install
  // does not change them.
  return installed.Dialogs;
}
