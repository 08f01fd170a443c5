// The read locks of a statement's base tables: before the tree is executed every base
// table is locked through its cursor with lock type 1, all or nothing. When one lock
// cannot be had, the locks already taken are given back, and after a pause all are tried
// again; after the last try the statement fails with "Table is locked" (20225). The
// locks are given back after execution, also when it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TABSAO;
class TABSAOTable;

// How often and how far apart the locks are tried (about 90 seconds by default).
struct TABSTableLockRetry {
  int32_t Tries = 900;
  uint32_t PauseMs = 100;
};

class TABSAOTableLocks {
 public:
  // The base tables of the tree; they must outlive this object.
  explicit TABSAOTableLocks(TABSAO& root, const TABSTableLockRetry& retry = {});
  // Gives back what is still held; failures then are swallowed.
  ~TABSAOTableLocks();
  TABSAOTableLocks(const TABSAOTableLocks&) = delete;
  TABSAOTableLocks& operator=(const TABSAOTableLocks&) = delete;

  // 20225 "Table is locked" after the last try; "Cannot unlock table" (20226) when a lock
  // taken cannot be given back between tries.
  void Lock();
  // "Cannot unlock table" (20227).
  void Unlock();
  bool Locked() const { return FLocked; }

 private:
  // Gives back the first `count` locks; false when one could not be given back.
  bool Release(size_t count) noexcept;

  std::vector<TABSAOTable*> FTables;
  TABSTableLockRetry FRetry;
  bool FLocked = false;
};
