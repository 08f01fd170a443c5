// The page manager of a database file: the file-level half of the storage engine under
// the page cache. It creates and opens the file (finding the database behind leading
// data, checking the password before any page is read), keeps in-memory copies of the
// header, encryption block and lock area, moves whole pages and parts of pages between
// the cache and the file (enciphering page data when the database has a password), hands
// out page numbers through the free space manager, and owns the lock bytes with which
// several processes share one file.
//
// Multi-process protocol: the header and the allocation maps change only under the
// database lock byte; a commit that writes, allocates or frees pages is bracketed by
// FileState 1 ... HeaderChangeCount + 1, FileState 2; and a page that another process has
// committed since it was cached is noticed through its on-disk change counter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/codec/ABSCipher.h"
#include "engine/storage/file/ABSDatabaseFile.h"
#include "engine/storage/file/ABSDatabaseHeader.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/file/ABSRetryLock.h"

class TABSDatabaseFreeSpaceManager;

class TABSDiskPageManager : public TABSPageManager {
 public:
  TABSDiskPageManager();
  // Works on the given file object instead of a plain one (tests simulate media without
  // locking through a derived file).
  explicit TABSDiskPageManager(std::unique_ptr<TABSDatabaseFile> file);
  ~TABSDiskPageManager() override;

  // Creates (replacing) the file of an empty database; it stays open, exclusively.
  void CreateDatabaseFile(const std::string& fileName, const TABSPassword& password,
                          uint16_t pageCountInExtent, uint16_t pageSize);
  // Opens an existing database. multiUser and readOnly may be switched off resp. on when
  // the file cannot be shared or written; repairNeeded reports a file left in the middle
  // of a commit or of the old format.
  void OpenDatabaseFile(const std::string& fileName, const TABSPassword& password, bool& multiUser,
                        bool exclusive, bool& repairNeeded, bool& readOnly);
  void CloseDatabaseFile();

  void ReadHeader();
  void WriteHeader();
  int64_t GetPageOffset(int32_t pageNo) const;

  void ReadPagePart(void* buffer, int32_t pageNo, int32_t count, int32_t offset);
  void WritePagePart(const void* buffer, int32_t pageNo, int32_t count, int32_t offset);
  // The change counter stored on disk; the freed mark when it cannot be read.
  int32_t ReadPageCounter(int32_t pageNo);
  void WritePageCounter(int32_t pageNo, int32_t value);

  // One attempt each; re-entrant: only the outermost lock and unlock touch the byte.
  bool LockDatabase();
  bool UnlockDatabase();
  bool LockTables();
  bool UnlockTables();
  bool LockPageByte(int32_t pageNo, int32_t offset);
  bool UnlockPageByte(int32_t pageNo, int32_t offset);
  bool IsPageByteLocked(int32_t pageNo, int32_t offset);
  bool IsPageRegionLocked(int32_t pageNo, int32_t offset, int32_t count);

  int32_t GetNextObjectID();
  void TruncateFreeTail();

  // The page cache's storage operations.
  int32_t GetTotalPageCount() override;
  void AllocatePage(TABSPage& page) override;
  void FreePage(int32_t pageNo) override;
  bool ReadPage(TABSPage& page) override;
  void WritePage(TABSPage& page) override;
  void MarkPageFree(int32_t sessionID, int32_t pageNo) override;
  TABSPage& GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType) override;
  void CommitSession(int32_t sessionID) override;
  // A run holds the database lock byte, so that the allocation maps and the header are
  // read once for all its pages. 20230 "Database is locked" when it cannot be had.
  void BeginAllocationRun() override;
  void FinishAllocationRun() override;
  void EndAllocationRun() noexcept override;

  // The in-memory header copy; the free space manager updates its page counts.
  TABSDatabaseHeader& Header() { return FHeader; }
  const TABSDatabaseHeader& Header() const { return FHeader; }
  const TABSEncryptionBlock& EncryptionBlock() const { return FEncryptionBlock; }
  const TABSPassword& Password() const { return FPassword; }
  TABSDatabaseFile& DatabaseFile() { return *FFile; }
  TABSDatabaseFreeSpaceManager* FreeSpaceManager() const { return FFreeSpaceManager.get(); }

  bool Opened() const { return FFile->Opened(); }
  bool Encrypted() const { return FHeader.Encrypted == kABSEncryptedMark; }
  bool MultiUser() const { return FMultiUser; }
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FFile->Opened() && FFile->AccessMode() == TABSDatabaseFile::kAccessRead; }
  int32_t DatabaseLockCount() const { return FDatabaseLockCount; }
  // Changes each time the database lock byte is newly taken. What was read from the file
  // under the lock is still what the file holds while the lock is held and this number
  // has not changed: no other process can have written meanwhile.
  uint64_t DatabaseLockEpoch() const { return FDatabaseLockEpoch; }

  int64_t BaseOffset() const { return FBaseOffset; }
  int64_t EncryptionBlockOffset() const { return FEncryptionBlockOffset; }
  int64_t LockAreaOffset() const { return FLockAreaOffset; }
  int64_t ObjectIdOffset() const { return FObjectIdOffset; }
  int64_t FirstPageOffset() const { return FFirstPageOffset; }

  // The budget of every lock wait (default 4500 tries, 20 ms apart); tests shorten it.
  void SetLockRetry(int32_t tries, uint32_t pauseMs) {
    FLockRetryCount = tries;
    FLockRetryPause = pauseMs;
  }
  int32_t LockRetryCount() const { return FLockRetryCount; }
  uint32_t LockRetryPause() const { return FLockRetryPause; }

 protected:
  // The freshness check of a multi-user file: the cached copy is kept while the on-disk
  // counter matches, gets the freed mark when the page was freed on disk, and is read
  // again otherwise.
  void RefreshSharedPage(TABSPage& page) override;

 private:
  void CheckOpened(int32_t errorCode) const;
  // Takes the page geometry of the file and sizes the shared cache for it in bytes.
  void SetFileGeometry(uint16_t pageSize);
  void ResetLayout();
  void DeriveRegionOffsets(int16_t lockAreaSize);
  int64_t FindSignature();
  // Reads the header at the base without raising for a file too short to hold it.
  void ReadHeaderIfPresent(int64_t fileSize);
  void ValidateOpenedLayout(int64_t fileSize);
  void CheckPassword();
  void CheckNotMapPage(int32_t pageNo) const;
  void CommitBracketed(int32_t sessionID);

  std::unique_ptr<TABSDatabaseFile> FFile;
  TABSDatabaseHeader FHeader;
  TABSEncryptionBlock FEncryptionBlock;
  TABSLockArea FLockArea;
  TABSPassword FPassword;
  int64_t FBaseOffset = 0;
  int64_t FEncryptionBlockOffset = 0;
  int64_t FLockAreaOffset = 0;
  int64_t FObjectIdOffset = 0;
  int64_t FFirstPageOffset = 0;
  bool FMultiUser = false;
  bool FExclusive = false;
  int32_t FDatabaseLockCount = 0;
  uint64_t FDatabaseLockEpoch = 0;
  int32_t FLockRetryCount = kABSLockRetryCount;
  uint32_t FLockRetryPause = kABSLockRetryPause;
  // Set when a page or counter reaches the file during a bracketed commit, so that a
  // commit that failed before writing anything can put FileState back to consistent.
  bool FCommitTouchedFile = false;
  std::unique_ptr<TABSDatabaseFreeSpaceManager> FFreeSpaceManager;
};

// Holds the database lock byte for one scope: taken with the manager's retry budget
// (or a single attempt), released on every way out, exceptions included.
class TABSDatabaseLockGuard {
 public:
  // Raises errorCode "Database is locked" when the byte cannot be had.
  TABSDatabaseLockGuard(TABSDiskPageManager& manager, int32_t errorCode, bool retry = true);
  ~TABSDatabaseLockGuard();
  TABSDatabaseLockGuard(const TABSDatabaseLockGuard&) = delete;
  TABSDatabaseLockGuard& operator=(const TABSDatabaseLockGuard&) = delete;

 private:
  TABSDiskPageManager& FManager;
};
