// Creating, opening and checking a database file, page I/O with encryption, the lock
// bytes and the commit bracket. The free space manager does the map arithmetic; this unit
// supplies it with the header, the file and the database lock.
#include "engine/storage/file/ABSDiskPageManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/codec/ABSCrc32.h"
#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSMemoryManager.h"
#include "platform/File.h"
#include "platform/Random.h"

namespace {

// The signature is accepted only where the header size field behind it says 76.
constexpr int32_t kSignatureProbeSize = kABSSignatureSize + 2;
constexpr int32_t kSignatureWindow = 10000;

constexpr int32_t kOpenLockedError = 20213;
constexpr int32_t kAllocateLockedError = 20230;
constexpr int32_t kCommitLockedError = 20232;
constexpr int32_t kTotalPageCountLockedError = 20236;
constexpr int32_t kTruncateLockedError = 20236;
constexpr int32_t kFreedPageWriteError = 20239;

// Head room of the lock area: its size field (2 bytes) and the two lock bytes at 3 and 4.
constexpr int16_t kMinLockAreaSize = kABSDatabaseLockByte + 1;

[[noreturn]] void RaiseInvalidFormat() { throw EABSException(20237, "Invalid database format"); }

// The counter after one more write of the page: it never reaches the freed mark, and a
// damaged (negative or too large) counter starts over at 0 instead of becoming the mark.
int32_t NextChangeCount(int32_t count) {
  const uint32_t next = uint32_t(count) + 1;
  return next >= uint32_t(kABSPageCounterWrap) ? 0 : int32_t(next);
}

// Holds one lock byte of the file for a scope (the object-id counter's byte).
class TFileByteLock {
 public:
  TFileByteLock(TABSDatabaseFile& file, int64_t position) : FFile(file), FPosition(position) {}
  ~TFileByteLock() {
    if (FHeld) FFile.UnlockByte(1, FPosition);
  }
  TFileByteLock(const TFileByteLock&) = delete;
  TFileByteLock& operator=(const TFileByteLock&) = delete;

  bool Acquire(int32_t tries, uint32_t pauseMs) {
    FHeld = RetryLock(tries, pauseMs, [this] { return FFile.LockByte(1, FPosition); });
    return FHeld;
  }

 private:
  TABSDatabaseFile& FFile;
  int64_t FPosition;
  bool FHeld = false;
};

}  // namespace

// ---- lock guard ----------------------------------------------------------------------

TABSDatabaseLockGuard::TABSDatabaseLockGuard(TABSDiskPageManager& manager, int32_t errorCode, bool retry)
    : FManager(manager) {
  const bool locked = retry ? RetryLock(manager.LockRetryCount(), manager.LockRetryPause(),
                                        [&manager] { return manager.LockDatabase(); })
                            : manager.LockDatabase();
  if (!locked) throw EABSException(errorCode, "Database is locked");
}

TABSDatabaseLockGuard::~TABSDatabaseLockGuard() {
  try {
    FManager.UnlockDatabase();
  } catch (...) {
    // A handle closed inside the section (its locks went with it), or map changes left
    // by a section that failed and could not be written either: the section's own error
    // is the one to see.
  }
}

// ---- life cycle ----------------------------------------------------------------------

TABSDiskPageManager::TABSDiskPageManager() : TABSDiskPageManager(std::make_unique<TABSDatabaseFile>()) {}

TABSDiskPageManager::TABSDiskPageManager(std::unique_ptr<TABSDatabaseFile> file) : FFile(std::move(file)) {
  ResetLayout();
}

TABSDiskPageManager::~TABSDiskPageManager() {
  try {
    CloseDatabaseFile();
  } catch (...) {
    // A destructor cannot report a failed close; the handle is gone either way.
  }
}

void TABSDiskPageManager::ResetLayout() {
  FHeader = TABSDatabaseHeader::Initial();
  FEncryptionBlock = TABSEncryptionBlock();
  FLockArea = TABSLockArea();
  FBaseOffset = 0;
  FEncryptionBlockOffset = kABSMainHeaderSize;
  DeriveRegionOffsets(kABSLockAreaSize);
  FDatabaseLockCount = 0;
}

void TABSDiskPageManager::DeriveRegionOffsets(int16_t lockAreaSize) {
  FLockAreaOffset = FEncryptionBlockOffset + kABSEncryptionBlockSize;
  FObjectIdOffset = FLockAreaOffset + lockAreaSize;
  FFirstPageOffset = FObjectIdOffset + kABSObjectIdCounterSize;
}

void TABSDiskPageManager::SetFileGeometry(uint16_t pageSize) {
  SetPageGeometry(pageSize, kABSPageHeaderSize);
  SetSharedCapacity(FileCacheCapacityFor(MemoryManager().GetAvailableMemory(), pageSize));
}

void TABSDiskPageManager::CheckOpened(int32_t errorCode) const {
  if (!FFile->Opened()) throw EABSException(errorCode, "Error - database file is not opened.");
}

void TABSDiskPageManager::CreateDatabaseFile(const std::string& fileName, const TABSPassword& password,
                                             uint16_t pageCountInExtent, uint16_t pageSize) {
  if (FFile->Opened()) throw EABSException(10461, "Error - database file %s is in use.", {FFile->FileName()});
  // A page needs a data area and an extent at least one page, or the maps cannot exist.
  if (pageSize <= kABSPageHeaderSize || pageCountInExtent == 0) RaiseInvalidFormat();
  ResetLayout();
  FPassword = password;
  SetFileGeometry(pageSize);
  FFile->CreateFile(fileName);
  try {
    FHeader.PageSize = pageSize;
    FHeader.PageCountInExtent = pageCountInExtent;
    FHeader.Encrypted = password.Password.empty() ? 0 : kABSEncryptedMark;
    if (Encrypted()) {
      FEncryptionBlock.CipherId = password.CipherId;
      platform::RandomBytes(FEncryptionBlock.CheckBytes.data(), FEncryptionBlock.CheckBytes.size());
      FEncryptionBlock.CheckCrc = ABSCrc32(FEncryptionBlock.CheckBytes.data(), FEncryptionBlock.CheckBytes.size());
      EncryptBuffer(FEncryptionBlock.CipherId, FEncryptionBlock.CheckBytes.data(), FEncryptionBlock.CheckBytes.size(),
                    FPassword.Password);
    }
    WriteHeader();
    uint8_t block[kABSEncryptionBlockSize];
    FEncryptionBlock.Store(block);
    FFile->WriteBuffer(block, 10475, FEncryptionBlockOffset, kABSEncryptionBlockSize);
    uint8_t lockArea[kABSLockAreaSize];
    FLockArea.Store(lockArea);
    FFile->WriteBuffer(lockArea, 30406, FLockAreaOffset, kABSLockAreaSize);
    {
      TFileByteLock counterLock(*FFile, FObjectIdOffset);
      if (counterLock.Acquire(FLockRetryCount, FLockRetryPause)) {
        uint8_t zero[kABSObjectIdCounterSize] = {};
        FFile->WriteBuffer(zero, 30404, FObjectIdOffset, kABSObjectIdCounterSize);
      }
    }
    FMultiUser = false;
    FExclusive = true;
    SetTotalPageCount(0);
    FFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    CloseDatabaseFile();
    throw;
  }
}

void TABSDiskPageManager::OpenDatabaseFile(const std::string& fileName, const TABSPassword& password, bool& multiUser,
                                           bool exclusive, bool& repairNeeded, bool& readOnly) {
  if (FFile->Opened()) throw EABSException(10462, "Error - database file %s is in use.", {FFile->FileName()});
  ResetLayout();
  FPassword = password;
  repairNeeded = false;

  if (!readOnly && platform::FileExists(fileName)) {
    if (platform::IsFileReadOnly(fileName)) {
      readOnly = true;
      multiUser = false;
    } else {
      // Whether this process may write is learnt by writing: one byte read and put back.
      try {
        TABSDatabaseFile probe;
        probe.OpenFile(fileName, TABSDatabaseFile::kAccessReadWrite,
                       multiUser ? TABSDatabaseFile::kShareReadWrite : TABSDatabaseFile::kShareExclusive);
        uint8_t byte = 0;
        probe.ReadBuffer(&byte, 0, 0, 1);
        probe.WriteBuffer(&byte, 0, 0, 1);
        probe.CloseFile();
      } catch (const EABSException&) {
        readOnly = true;
      }
    }
  }

  if (readOnly) {
    FFile->OpenFile(fileName, TABSDatabaseFile::kAccessRead, TABSDatabaseFile::kShareReadWrite);
  } else if (exclusive) {
    multiUser = false;
    FFile->OpenFile(fileName, TABSDatabaseFile::kAccessReadWrite, TABSDatabaseFile::kShareExclusive);
  } else {
    FFile->OpenFile(fileName, TABSDatabaseFile::kAccessReadWrite, TABSDatabaseFile::kShareReadWrite);
  }
  FMultiUser = multiUser;
  FExclusive = exclusive;

  try {
    int64_t fileSize = 0;
    {
      // Taken at the default lock area position: where the database starts is not known
      // yet. The layout is derived only after the byte is released again.
      TABSDatabaseLockGuard lock(*this, kOpenLockedError);
      FBaseOffset = FindSignature();
      fileSize = FFile->GetSize();
      ReadHeaderIfPresent(fileSize);
      repairNeeded = FHeader.FileState != kABSFileStateConsistent || FHeader.Version < kABSOldFormatLimit;
    }
    if (!FHeader.HasSignature()) {
      throw EABSException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                          {FHeader.SignatureText(), kABSSignature});
    }
    ValidateOpenedLayout(fileSize);
    SetTotalPageCount(FHeader.TotalPageCount);
    FFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(*this);
  } catch (...) {
    CloseDatabaseFile();
    throw;
  }
}

void TABSDiskPageManager::ValidateOpenedLayout(int64_t fileSize) {
  // A foreign file can carry the signature and still hold nonsense behind it; every size
  // that steers an offset or a division is checked against the file before it is used.
  if (FHeader.HeaderSize != kABSMainHeaderSize) RaiseInvalidFormat();
  if (FHeader.PageSize <= kABSPageHeaderSize || FHeader.PageCountInExtent == 0) RaiseInvalidFormat();
  SetFileGeometry(FHeader.PageSize);

  FEncryptionBlockOffset = FBaseOffset + FHeader.HeaderSize;
  DeriveRegionOffsets(kABSLockAreaSize);
  if (fileSize < FLockAreaOffset + int64_t(sizeof(int16_t))) RaiseInvalidFormat();
  uint8_t block[kABSEncryptionBlockSize];
  FFile->ReadBuffer(block, 10474, FEncryptionBlockOffset, kABSEncryptionBlockSize);
  FEncryptionBlock.Load(block);

  if (Encrypted()) {
    FPassword.CipherId = FEncryptionBlock.CipherId;
    CheckPassword();
  }
  if (FEncryptionBlockOffset + FEncryptionBlock.BlockSize != FLockAreaOffset) RaiseInvalidFormat();

  uint8_t sizeField[sizeof(int16_t)];
  FFile->ReadBuffer(sizeField, 30442, FLockAreaOffset, sizeof(sizeField));
  FLockArea.AreaSize = le::LoadI16(sizeField);
  if (FLockArea.AreaSize < kMinLockAreaSize) RaiseInvalidFormat();
  DeriveRegionOffsets(FLockArea.AreaSize);
  if (fileSize < FFirstPageOffset) RaiseInvalidFormat();

  if (FHeader.TotalPageCount < 0 || FHeader.HighestUsedPage < -1 || FHeader.HighestUsedPage >= FHeader.TotalPageCount) {
    RaiseInvalidFormat();
  }
  if ((fileSize - FFirstPageOffset) / FHeader.PageSize < FHeader.TotalPageCount) RaiseInvalidFormat();
}

void TABSDiskPageManager::CheckPassword() {
  std::array<uint8_t, kABSCheckBytesSize> check = FEncryptionBlock.CheckBytes;
  DecryptBuffer(FEncryptionBlock.CipherId, check.data(), check.size(), FPassword.Password);
  if (ABSCrc32(check.data(), check.size()) != FEncryptionBlock.CheckCrc) {
    throw EABSException(30445, "Cannot open database because incorrect password");
  }
}

void TABSDiskPageManager::CloseDatabaseFile() {
  FFreeSpaceManager.reset();
  FDatabaseLockCount = 0;
  if (FFile->Opened()) FFile->CloseFile();
}

int64_t TABSDiskPageManager::FindSignature() {
  const int64_t savedPosition = FFile->GetPosition();
  const int64_t fileSize = FFile->GetSize();
  auto matches = [](const uint8_t* at) {
    return std::memcmp(at, kABSSignature.data(), kABSSignatureSize) == 0 &&
           le::LoadI16(at + kABSSignatureSize) == kABSMainHeaderSize;
  };
  int64_t found = -1;
  uint8_t head[kABSSignatureSize + kABSMainHeaderSize];
  if (fileSize >= kSignatureProbeSize && FFile->TryReadBuffer(head, 0, int32_t(std::min<int64_t>(fileSize, sizeof(head)))) &&
      matches(head)) {
    found = 0;
  }
  if (found < 0 && fileSize >= kSignatureProbeSize) {
    // Consecutive windows overlap by the probe size, so that a signature and size field
    // straddling a window border are still seen whole in the next window.
    std::vector<uint8_t> window(kSignatureWindow);
    for (int64_t start = 0; start + kSignatureProbeSize <= fileSize && found < 0;) {
      const int32_t length = int32_t(std::min<int64_t>(kSignatureWindow, fileSize - start));
      if (!FFile->TryReadBuffer(window.data(), start, length)) break;
      for (int32_t at = 0; at + kSignatureProbeSize <= length; ++at) {
        if (window[size_t(at)] == uint8_t(kABSSignature[0]) && matches(window.data() + at)) {
          found = start + at;
          break;
        }
      }
      if (start + length >= fileSize) break;
      start += length - kSignatureProbeSize + 1;
    }
  }
  FFile->SetPosition(savedPosition);
  return found < 0 ? 0 : found;
}

// ---- header --------------------------------------------------------------------------

void TABSDiskPageManager::ReadHeaderIfPresent(int64_t fileSize) {
  // Too short to be a database: the empty signature fails the check that follows.
  FHeader = TABSDatabaseHeader();
  if (fileSize - FBaseOffset >= kABSMainHeaderSize) ReadHeader();
}

void TABSDiskPageManager::ReadHeader() {
  CheckOpened(10459);
  // Counts raised inside the current hold of the lock byte and not yet written would be
  // overwritten by the older ones of the file.
  if (FFreeSpaceManager && FFreeSpaceManager->HasPendingWrites()) FFreeSpaceManager->WritePending();
  uint8_t bytes[kABSMainHeaderSize] = {};
  FFile->ReadBuffer(bytes, 10464, FBaseOffset, kABSMainHeaderSize);
  FHeader.Load(bytes);
}

void TABSDiskPageManager::WriteHeader() {
  CheckOpened(10460);
  uint8_t bytes[kABSMainHeaderSize];
  FHeader.Store(bytes);
  FFile->WriteBuffer(bytes, 10469, FBaseOffset, kABSMainHeaderSize);
}

int64_t TABSDiskPageManager::GetPageOffset(int32_t pageNo) const {
  if (pageNo < 0) throw EABSException(10471, "Invalid PageNo = %d", {pageNo});
  return FFirstPageOffset + int64_t(pageNo) * PageSize();
}

// ---- partial page access -------------------------------------------------------------

namespace {

void CheckPageRange(int32_t errorCode, int32_t count, int32_t offset, uint16_t pageSize) {
  const int64_t end = int64_t(offset) + count;
  if (offset < 0 || count < 0 || end > pageSize) {
    throw EABSException(errorCode, "Error - invalid page offset = %d, page size = %d", {end, pageSize});
  }
}

}  // namespace

void TABSDiskPageManager::ReadPagePart(void* buffer, int32_t pageNo, int32_t count, int32_t offset) {
  CheckOpened(30436);
  CheckPageRange(10476, count, offset, PageSize());
  FFile->ReadBuffer(buffer, 30439, GetPageOffset(pageNo) + offset, count);
}

void TABSDiskPageManager::WritePagePart(const void* buffer, int32_t pageNo, int32_t count, int32_t offset) {
  CheckOpened(30437);
  CheckPageRange(10477, count, offset, PageSize());
  FFile->WriteBuffer(buffer, 30438, GetPageOffset(pageNo) + offset, count);
}

int32_t TABSDiskPageManager::ReadPageCounter(int32_t pageNo) {
  CheckOpened(30441);
  uint8_t bytes[sizeof(int32_t)];
  if (pageNo < 0 || !FFile->TryReadBuffer(bytes, GetPageOffset(pageNo) + kABSPageOffsetChangeCount, sizeof(bytes))) {
    return kABSPageFreedMark;
  }
  return le::LoadI32(bytes);
}

void TABSDiskPageManager::WritePageCounter(int32_t pageNo, int32_t value) {
  CheckOpened(30443);
  uint8_t bytes[sizeof(int32_t)];
  le::StoreI32(bytes, value);
  FFile->WriteBuffer(bytes, 30444, GetPageOffset(pageNo) + kABSPageOffsetChangeCount, sizeof(bytes));
  FCommitTouchedFile = true;
}

// ---- locks ---------------------------------------------------------------------------

bool TABSDiskPageManager::LockDatabase() {
  if (FDatabaseLockCount > 0) {
    ++FDatabaseLockCount;
    return true;
  }
  if (!FFile->LockByte(1, FLockAreaOffset + kABSDatabaseLockByte)) return false;
  FDatabaseLockCount = 1;
  ++FDatabaseLockEpoch;
  return true;
}

bool TABSDiskPageManager::UnlockDatabase() {
  if (FDatabaseLockCount <= 0) return false;
  if (--FDatabaseLockCount > 0) return true;
  // Whoever held the byte wrote the map changes of its hold already; this only catches a
  // hold that ended on a failure. Other processes read the maps as soon as the byte is
  // free, so they go out first, and the byte is released whatever the write does.
  std::exception_ptr failure;
  if (FFreeSpaceManager && FFreeSpaceManager->HasPendingWrites()) {
    try {
      FFreeSpaceManager->WritePending();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  const bool unlocked = FFile->UnlockByte(1, FLockAreaOffset + kABSDatabaseLockByte);
  if (failure) std::rethrow_exception(failure);
  return unlocked;
}

bool TABSDiskPageManager::LockTables() { return FFile->LockByte(1, FLockAreaOffset + kABSTablesLockByte); }

bool TABSDiskPageManager::UnlockTables() { return FFile->UnlockByte(1, FLockAreaOffset + kABSTablesLockByte); }

bool TABSDiskPageManager::LockPageByte(int32_t pageNo, int32_t offset) {
  return FFile->LockByte(1, GetPageOffset(pageNo) + offset);
}

bool TABSDiskPageManager::UnlockPageByte(int32_t pageNo, int32_t offset) {
  return FFile->UnlockByte(1, GetPageOffset(pageNo) + offset);
}

bool TABSDiskPageManager::IsPageByteLocked(int32_t pageNo, int32_t offset) {
  return FFile->IsByteLocked(GetPageOffset(pageNo) + offset);
}

bool TABSDiskPageManager::IsPageRegionLocked(int32_t pageNo, int32_t offset, int32_t count) {
  return FFile->IsRegionLocked(count, GetPageOffset(pageNo) + offset);
}

// ---- counters and sizes --------------------------------------------------------------

int32_t TABSDiskPageManager::GetNextObjectID() {
  CheckOpened(30399);
  TFileByteLock counterLock(*FFile, FObjectIdOffset);
  if (!counterLock.Acquire(FLockRetryCount, FLockRetryPause)) {
    throw EABSException(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  uint8_t bytes[kABSObjectIdCounterSize];
  FFile->ReadBuffer(bytes, 30400, FObjectIdOffset, kABSObjectIdCounterSize);
  int32_t id = int32_t(uint32_t(le::LoadI32(bytes)) + 1);
  if (ReadOnly()) {
    // Nothing can be stored: a random step keeps ids of concurrent readers apart.
    id = int32_t(uint32_t(id) + uint32_t(platform::RandomBelow(10000)));
  } else {
    le::StoreI32(bytes, id);
    FFile->WriteBuffer(bytes, 30404, FObjectIdOffset, kABSObjectIdCounterSize);
  }
  return id;
}

int32_t TABSDiskPageManager::GetTotalPageCount() {
  TABSDatabaseLockGuard lock(*this, kTotalPageCountLockedError, false);
  ReadHeader();
  SetTotalPageCount(FHeader.TotalPageCount);
  return FHeader.TotalPageCount;
}

void TABSDiskPageManager::TruncateFreeTail() {
  CheckOpened(30443);
  TABSDatabaseLockGuard lock(*this, kTruncateLockedError);
  ReadHeader();
  const int32_t unused = FHeader.TotalPageCount - 1 - FHeader.HighestUsedPage;
  if (unused <= 0) return;
  FHeader.TotalPageCount = FHeader.HighestUsedPage + 1;
  // Header first, as when the free space manager shrinks: a file left longer than its
  // header says is harmless, one left shorter is not.
  WriteHeader();
  FFile->SetSize(FFirstPageOffset + int64_t(FHeader.TotalPageCount) * PageSize());
  SetTotalPageCount(FHeader.TotalPageCount);
  if (FFreeSpaceManager) FFreeSpaceManager->ForgetLoadedState();
}

// ---- page cache storage --------------------------------------------------------------

void TABSDiskPageManager::CheckNotMapPage(int32_t pageNo) const {
  if (FFreeSpaceManager && FFreeSpaceManager->IsMapPage(pageNo)) {
    throw EABSException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
  }
}

void TABSDiskPageManager::AllocatePage(TABSPage& page) {
  CheckOpened(30441);
  page.SetPageNo(FFreeSpaceManager->AllocatePageNo());
  page.AllocBuffer();
}

void TABSDiskPageManager::FreePage(int32_t pageNo) {
  CheckOpened(30441);
  CheckNotMapPage(pageNo);
  // Other processes holding a cached copy learn from this mark that the page is gone.
  WritePageCounter(pageNo, kABSPageFreedMark);
  FFreeSpaceManager->FreePageNo(pageNo);
}

bool TABSDiskPageManager::ReadPage(TABSPage& page) {
  CheckOpened(30441);
  const bool fresh = page.PageBuffer() == nullptr;
  if (fresh) page.AllocUnfilledBuffer();
  const int32_t pageNo = page.PageNo();
  if (pageNo < 0 || !FFile->TryReadBuffer(page.PageBuffer(), GetPageOffset(pageNo), PageSize())) {
    // Whatever a failed read left in a new buffer is no page: it becomes a blank one.
    if (fresh) page.AllocBuffer();
    page.SetPageChangeCount(kABSPageFreedMark);
    return false;
  }
  if (Encrypted() && !FFreeSpaceManager->IsMapPage(pageNo)) {
    DecryptBuffer(page.CipherId(), page.PageData(), PageDataSize(), FPassword.Password);
    if (ABSCrc32(page.PageData(), PageDataSize()) != page.DataCRC()) {
      throw EABSException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {pageNo});
    }
  }
  page.SetReadFromDisk(true);
  return true;
}

void TABSDiskPageManager::WritePage(TABSPage& page) {
  CheckOpened(30441);
  const int32_t pageNo = page.PageNo();
  if (page.PageChangeCount() == kABSPageFreedMark) {
    // The page was freed by another process (or could not be read): writing this copy
    // would overwrite whatever now lives at that page number.
    throw EABSException(kFreedPageWriteError, "Cannot write freed page. PageNo=%d", {pageNo});
  }
  page.SetPageChangeCount(NextChangeCount(page.PageChangeCount()));

  bool enciphered = false;
  if (Encrypted() && page.EncryptOnWrite() && !FFreeSpaceManager->IsMapPage(pageNo)) {
    page.SetCipherId(FEncryptionBlock.CipherId);
    page.SetDataCRC(ABSCrc32(page.PageData(), PageDataSize()));
    enciphered = EncryptBuffer(FEncryptionBlock.CipherId, page.PageData(), PageDataSize(), FPassword.Password);
  }
  // The cached copy must be plain again whatever happens to the write.
  struct TPlainAgain {
    TABSDiskPageManager& Manager;
    TABSPage& Page;
    bool Active;
    ~TPlainAgain() {
      if (Active) DecryptBuffer(Page.CipherId(), Page.PageData(), Manager.PageDataSize(), Manager.Password().Password);
    }
  } plainAgain{*this, page, enciphered};
  FCommitTouchedFile = true;
  FFile->WriteBuffer(page.PageBuffer(), 10462, GetPageOffset(pageNo), PageSize());
}

void TABSDiskPageManager::BeginAllocationRun() {
  CheckOpened(30441);
  if (!RetryLock(FLockRetryCount, FLockRetryPause, [this] { return LockDatabase(); })) {
    throw EABSException(kAllocateLockedError, "Database is locked");
  }
}

void TABSDiskPageManager::FinishAllocationRun() {
  if (FFreeSpaceManager) FFreeSpaceManager->WritePending();
}

void TABSDiskPageManager::EndAllocationRun() noexcept {
  try {
    UnlockDatabase();
  } catch (...) {
    // A handle closed inside the run (its locks went with it), or map changes that could
    // not be written after the run failed anyway: the run's own error is the one to see.
  }
}

void TABSDiskPageManager::MarkPageFree(int32_t sessionID, int32_t pageNo) {
  CheckNotMapPage(pageNo);
  TABSPageManager::MarkPageFree(sessionID, pageNo);
}

TABSPage& TABSDiskPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType) {
  CheckNotMapPage(pageNo);
  return TABSPageManager::GetPage(sessionID, pageNo, pageType);
}

void TABSDiskPageManager::RefreshSharedPage(TABSPage& page) {
  if (!FMultiUser) return;
  const int32_t onDisk = ReadPageCounter(page.PageNo());
  if (onDisk == page.PageChangeCount()) return;
  if (onDisk == kABSPageFreedMark) {
    page.SetPageChangeCount(kABSPageFreedMark);
    return;
  }
  ReadPage(page);
}

void TABSDiskPageManager::CommitSession(int32_t sessionID) {
  if (!HasSessionChanges(sessionID)) {
    TABSPageManager::CommitSession(sessionID);
    return;
  }
  CommitBracketed(sessionID);
}

void TABSDiskPageManager::CommitBracketed(int32_t sessionID) {
  TABSDatabaseLockGuard lock(*this, kCommitLockedError);
  ReadHeader();
  // Brackets are serialised by the lock byte, so a bracket still open here is one whose
  // writer died in it. The file then holds a half-written commit until a repair, and
  // this commit must not mark it consistent again: the flag stays for the next opener.
  const bool tornBefore = FHeader.FileState != kABSFileStateConsistent;
  const uint8_t stateAfter = tornBefore ? kABSFileStateWriting : kABSFileStateConsistent;
  FHeader.FileState = kABSFileStateWriting;
  WriteHeader();
  FCommitTouchedFile = false;
  try {
    TABSPageManager::CommitSession(sessionID);
    // The pages freed by the commit are free on the maps before the file says consistent.
    FFreeSpaceManager->WritePending();
  } catch (...) {
    // A commit refused before anything reached the file leaves the file consistent;
    // saying otherwise would send the next opener into a needless repair.
    if (!FCommitTouchedFile) {
      try {
        ReadHeader();
        FHeader.FileState = stateAfter;
        WriteHeader();
      } catch (...) {
      }
    }
    throw;
  }
  FHeader.HeaderChangeCount = int32_t(uint32_t(FHeader.HeaderChangeCount) + 1);
  FHeader.FileState = stateAfter;
  WriteHeader();
}
