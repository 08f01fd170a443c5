// The root of a database's internal files: a transacted internal file that always starts
// at page 2 (the first page a new database allocates) and maps small entry ids to the
// start pages of the other internal files: 1 the table list, 2 the active sessions file.
// Opening a database begins here; everything else is found through it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"

inline constexpr int32_t kABSSystemDirectoryPageNo = 2;
inline constexpr uint8_t kABSDirectoryEntryTableList = 1;
inline constexpr uint8_t kABSDirectoryEntrySessions = 2;
// One entry: uint8 id, int32 start page.
inline constexpr int32_t kABSDirectoryEntrySize = 5;

class TABSSystemDirectory {
 public:
  explicit TABSSystemDirectory(TABSPageManager& pageManager);

  // Creates the directory file under the system session; 30392 unless it lands on page 2.
  void Create();
  // Opens page 2 and loads every entry; a content that is no whole number of entries is
  // reported as damaged (20189).
  void Open();
  void Close();
  // Sets the start page of an id (replacing an earlier entry of the same id).
  void AddEntry(uint8_t entryId, int32_t startPageNo);
  // Writes every entry under the system session (committed by the caller).
  void Write();
  // The start page of an id, or -1.
  int32_t FindEntry(uint8_t entryId) const;

  struct TEntry {
    uint8_t EntryId;
    int32_t StartPageNo;
  };
  const std::vector<TEntry>& Entries() const { return FEntries; }
  bool Opened() const { return FFile.Opened(); }

 private:
  TABSInternalDBTransactedAccessFile FFile;
  std::vector<TEntry> FEntries;
};
