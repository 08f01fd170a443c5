// The table locks one session holds, as the lock manager of its database keeps them: per
// lock an entry with the lock type, the table's lock id, a re-entry count and whether the
// lock is backed by a locked byte in the table's locks file (a lock granted because a
// stronger one of the same session covers it is not). Record locks are entries of type 5
// that also remember the record.
//
// A session's list must be empty when the session goes away; CheckEmpty reports a list
// that is not, since a destructor cannot.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/internal/ABSTableLocksFile.h"

struct TABSTableLockEntry {
  uint8_t LockType = 0;
  int32_t TableLockID = -1;
  int32_t Count = 0;
  bool Backed = false;
  // The table's locks file, used when a commit has to take further locks on the table.
  TABSTableLocksFile* LocksFile = nullptr;
  TABSRecordID RecordID;
};

class TABSTableLockList {
 public:
  TABSTableLockList() = default;
  TABSTableLockList(const TABSTableLockList&) = delete;
  TABSTableLockList& operator=(const TABSTableLockList&) = delete;

  // 20201 "Some table locks still exist" when entries remain.
  void CheckEmpty() const;

  TABSTableLockEntry* Find(uint8_t lockType, int32_t tableLockID);
  const TABSTableLockEntry* Find(uint8_t lockType, int32_t tableLockID) const;
  void Add(const TABSTableLockEntry& entry) { FEntries.push_back(entry); }
  // Drops the entry of this type and table, if any.
  void Remove(uint8_t lockType, int32_t tableLockID);

  bool Empty() const { return FEntries.empty(); }
  int32_t Count() const { return int32_t(FEntries.size()); }
  const std::vector<TABSTableLockEntry>& Entries() const { return FEntries; }

 private:
  std::vector<TABSTableLockEntry> FEntries;
};
