// All-or-nothing read locks over the tree's base tables: one try per table per round,
// so that a statement never holds some tables while it waits for another.
#include "engine/sql/algebra/ABSAOTableLocks.h"

#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAOTable.h"
#include "engine/types/ABSExcept.h"
#include "platform/Sync.h"

namespace {

constexpr uint8_t kReadLock = 1;

}  // namespace

TABSAOTableLocks::TABSAOTableLocks(TABSAO& root, const TABSTableLockRetry& retry) : FRetry(retry) {
  root.CollectBaseTables(FTables);
}

TABSAOTableLocks::~TABSAOTableLocks() {
  if (FLocked) Release(FTables.size());
}

bool TABSAOTableLocks::Release(size_t count) noexcept {
  bool released = true;
  for (size_t i = 0; i < count; ++i) {
    try {
      FTables[i]->Table().Cursor()->UnlockTable(kReadLock);
    } catch (...) {
      released = false;
    }
  }
  FLocked = false;
  return released;
}

void TABSAOTableLocks::Lock() {
  if (FLocked) return;
  for (int32_t attempt = 1;; ++attempt) {
    size_t taken = 0;
    while (taken < FTables.size() && FTables[taken]->Table().Cursor()->LockTable(kReadLock, 0, 1)) ++taken;
    if (taken == FTables.size()) {
      FLocked = true;
      return;
    }
    if (!Release(taken)) throw EABSException(20226, "Cannot unlock table");
    if (attempt >= FRetry.Tries) break;
    platform::Sleep(FRetry.PauseMs);
  }
  throw EABSException(20225, "Table is locked");
}

void TABSAOTableLocks::Unlock() {
  if (!FLocked) return;
  if (!Release(FTables.size())) throw EABSException(20227, "Cannot unlock table");
}
