// Positioned file access and byte locks for the database file, with every failure turned
// into the engine's coded exception carrying the system's error number and text.
#include "engine/storage/file/ABSDatabaseFile.h"

#include <cerrno>

#include "engine/types/ABSExcept.h"

namespace {

// SetPosition raises this when its caller passes errorCode 0.
constexpr int32_t kDefaultPositionError = 30372;

}  // namespace

TABSDatabaseFile::TABSDatabaseFile() = default;

TABSDatabaseFile::~TABSDatabaseFile() {
  // A failure to close is ignored here, so destruction never throws.
  if (FOpened) FHandle.Close();
}

void TABSDatabaseFile::CheckOpened(std::string_view operation) const {
  if (!FOpened) throw EABSException(30376, "Cannot perform this operation (%s) on a closed file", {operation});
}

void TABSDatabaseFile::CheckClosed(std::string_view operation) const {
  if (FOpened) throw EABSException(30377, "Cannot perform this operation (%s) on a opened file", {operation});
}

void TABSDatabaseFile::CreateFile(const std::string& fileName) {
  CheckClosed("CreateFile");
  // This is checked before anything is deleted, so a blank name never touches the file system.
  if (fileName.empty()) throw EABSException(30374, "Cannot create file with blank FileName");
  // A stale file of that name goes first, even one marked read-only, so that the new
  // database never inherits anything from it.
  if (platform::FileExists(fileName)) {
    // The read-only mark is cleared first so that the delete can succeed.
    if (platform::IsFileReadOnly(fileName)) platform::ClearReadOnly(fileName);
    platform::DeleteFile(fileName);
  }
  if (!FHandle.Create(fileName, platform::AccessMode::ReadWrite, platform::ShareMode::Exclusive)) {
    RaiseSystemError(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s", fileName);
  }
  // State is recorded only after the handle opened, so a failed create leaves the object closed.
  MarkOpened(fileName, kAccessReadWrite, kShareExclusive);
}

void TABSDatabaseFile::OpenFile(const std::string& fileName, int32_t accessMode, int32_t shareMode) {
  CheckClosed("OpenFile");
  platform::AccessMode access;
  // Both modes are mapped before the handle is touched; an unknown value raises 30366 or 30367
  // with the file still closed.
  switch (accessMode) {
    case kAccessRead: access = platform::AccessMode::Read; break;
    case kAccessReadWrite: access = platform::AccessMode::ReadWrite; break;
    default: throw EABSException(30366, "Unknown Access mode: '%d'", {accessMode});
  }
  platform::ShareMode share;
  switch (shareMode) {
    case kShareExclusive: share = platform::ShareMode::Exclusive; break;
    case kShareReadWrite: share = platform::ShareMode::ReadWrite; break;
    case kShareRead: share = platform::ShareMode::Read; break;
    default: throw EABSException(30367, "Unknown Share mode: '%d'", {shareMode});
  }
  if (!FHandle.Open(fileName, access, share)) {
    RaiseSystemError(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", fileName);
  }
  MarkOpened(fileName, accessMode, shareMode);
}

void TABSDatabaseFile::MarkOpened(const std::string& fileName, int32_t accessMode, int32_t shareMode) {
  FFileName = fileName;
  FAccessMode = accessMode;
  FShareMode = shareMode;
  FOpened = true;
  // Every file starts out assuming its medium can lock.
  FLocksUnsupported = false;
  FPosition = 0;
}

void TABSDatabaseFile::RaiseSystemError(int32_t code, std::string_view format, const std::string& fileName) {
  // The error number is taken from the handle before anything else can overwrite it.
  const int error = FHandle.Error();
  throw EABSException(code, format, {fileName, int32_t(error), platform::ErrorMessage(error)});
}

void TABSDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  // The flag is cleared before the close, so even after a failed close the object counts as closed
  // and the destructor does not close it again.
  FOpened = false;
  if (!FHandle.Close()) RaiseSystemError(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s", FFileName);
}

bool TABSDatabaseFile::Seek(int64_t position) {
  CheckOpened("Seek");
  // Only the stored position changes and no system call is made, so a position past the end of the
  // file is accepted.
  if (position < 0) return false;
  FPosition = position;
  return true;
}

int64_t TABSDatabaseFile::SizeForMessage() {
  int64_t size = -1;
  // Error messages show -1 when the size cannot be read, so building a message never raises a
  // second error.
  if (!FHandle.GetSize(size)) size = -1;
  return size;
}

void TABSDatabaseFile::SetPosition(int64_t position, int32_t errorCode) {
  CheckOpened("SetPosition");
  if (!Seek(position)) {
    throw EABSException(errorCode != 0 ? errorCode : kDefaultPositionError,
                        "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                        {position, FFileName, FPosition, SizeForMessage()});
  }
}

int64_t TABSDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  return FPosition;
}

void TABSDatabaseFile::SetSize(int64_t size) {
  CheckOpened("SetSize");
  if (size < 0 || !FHandle.SetSize(size)) {
    // A negative size never reaches the system, so EINVAL stands in as its error number in the
    // message.
    const int error = size < 0 ? EINVAL : FHandle.Error();
    throw EABSException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, size, int32_t(error), platform::ErrorMessage(error)});
  }
  // After a resize the position sits at the new end of the file.
  FPosition = size;
}

int64_t TABSDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  int64_t size = 0;
  if (!FHandle.GetSize(size)) {
    RaiseSystemError(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s", FFileName);
  }
  return size;
}

bool TABSDatabaseFile::ReadAt(void* buffer, int64_t position, int32_t count) {
  // A negative count or position fails without touching the handle.
  if (count < 0 || position < 0) return false;
  size_t done = 0;
  const bool ok = FHandle.ReadAt(buffer, size_t(count), position, done);
  // The position advances only by the bytes actually moved. Example: a 100-byte read at 4096 that
  // gets 60 bytes leaves 4156, which the error message then reports.
  FPosition = position + int64_t(done);
  return ok && done == size_t(count);
}

void TABSDatabaseFile::RaiseReadError(int32_t errorCode, int64_t position, int32_t count) {
  // A read that stops short at the end of the file is no system failure: error 0.
  const int error = FHandle.Error();
  throw EABSException(errorCode,
                      "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                      {FFileName, position, count, FPosition, SizeForMessage(), int32_t(error),
                       platform::ErrorMessage(error)});
}

void TABSDatabaseFile::ReadBuffer(void* buffer, int32_t errorCode, int64_t position, int32_t count) {
  CheckOpened("ReadBuffer");
  // A short read (done < count) counts as a failure just like a system error.
  if (ReadAt(buffer, position, count)) return;
  // Hosts with mandatory range locks refuse reads of a range another process holds;
  // such a holder usually lets go quickly, so one more attempt is worth it.
  if (count > 0 && position >= 0 && IsRegionLocked(count, position) && ReadAt(buffer, position, count)) return;
  RaiseReadError(errorCode, position, count);
}

bool TABSDatabaseFile::TryReadBuffer(void* buffer, int64_t position, int32_t count) {
  CheckOpened("TryReadBuffer");
  return ReadAt(buffer, position, count);
}

void TABSDatabaseFile::WriteBuffer(const void* buffer, int32_t errorCode, int64_t position, int32_t count) {
  CheckOpened("WriteBuffer");
  // SetPosition rejects a negative position with the caller's code before any write.
  SetPosition(position, errorCode);
  size_t done = 0;
  // A negative count fails without a system call; the error number then comes from the handle's
  // last failure.
  const bool ok = count >= 0 && FHandle.WriteAt(buffer, size_t(count), position, done);
  FPosition = position + int64_t(done);
  if (ok && done == size_t(count)) return;
  const int error = FHandle.Error();
  throw EABSException(errorCode,
                      "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                      {FFileName, position, count, FPosition, SizeForMessage(), int32_t(error),
                       platform::ErrorMessage(error)});
}

void TABSDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  if (!FHandle.Flush()) {
    RaiseSystemError(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s", FFileName);
  }
}

bool TABSDatabaseFile::LockRange(int64_t position, int64_t count, int& error) {
  // error is written only on failure and keeps the caller's 0 on success.
  if (FHandle.Lock(position, count)) return true;
  error = FHandle.Error();
  return false;
}

bool TABSDatabaseFile::UnlockRange(int64_t position, int64_t count, int& error) {
  if (FHandle.Unlock(position, count)) return true;
  error = FHandle.Error();
  return false;
}

bool TABSDatabaseFile::LockOutcome(bool done, int error) {
  if (done) return true;
  // The flag is sticky: once an unsupported error is seen, every later failure of any kind returns
  // true for this open.
  if (platform::IsLockUnsupportedError(error)) FLocksUnsupported = true;
  return FLocksUnsupported;
}

bool TABSDatabaseFile::LockByte(int32_t count, int64_t position) {
  CheckOpened("LockByte");
  int error = 0;
  const bool done = LockRange(position, count, error);
  return LockOutcome(done, error);
}

bool TABSDatabaseFile::UnlockByte(int32_t count, int64_t position) {
  CheckOpened("UnlockByte");
  int error = 0;
  const bool done = UnlockRange(position, count, error);
  return LockOutcome(done, error);
}

bool TABSDatabaseFile::IsRegionLocked(int32_t count, int64_t position) {
  CheckOpened("IsRegionLocked");
  // A refused test lock means another holder. On media flagged as unable to lock, LockByte returns
  // true, so the region is reported as free.
  if (!LockByte(count, position)) return true;
  // The result of the release is ignored; the test lock's only purpose was the answer above.
  UnlockByte(count, position);
  return false;
}

bool TABSDatabaseFile::IsByteLocked(int64_t position) {
  CheckOpened("IsByteLocked");
  return IsRegionLocked(1, position);
}
