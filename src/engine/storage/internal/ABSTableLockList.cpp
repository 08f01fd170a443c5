// A session holds a handful of locks at a time, so a plain vector searched from the front
// is all the bookkeeping needs.
#include "engine/storage/internal/ABSTableLockList.h"

#include <algorithm>

#include "engine/types/ABSExcept.h"

void TABSTableLockList::CheckEmpty() const {
  if (!FEntries.empty()) throw EABSException(20201, "Some table locks still exist");
}

TABSTableLockEntry* TABSTableLockList::Find(uint8_t lockType, int32_t tableLockID) {
  for (TABSTableLockEntry& entry : FEntries) {
    if (entry.LockType == lockType && entry.TableLockID == tableLockID) return &entry;
  }
  return nullptr;
}

const TABSTableLockEntry* TABSTableLockList::Find(uint8_t lockType, int32_t tableLockID) const {
  return const_cast<TABSTableLockList*>(this)->Find(lockType, tableLockID);
}

void TABSTableLockList::Remove(uint8_t lockType, int32_t tableLockID) {
  auto found = std::find_if(FEntries.begin(), FEntries.end(), [&](const TABSTableLockEntry& entry) {
    return entry.LockType == lockType && entry.TableLockID == tableLockID;
  });
  if (found != FEntries.end()) FEntries.erase(found);
}
