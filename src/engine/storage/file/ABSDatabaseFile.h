// The database file handle of the storage engine: one operating-system file opened with
// an access mode and a share mode, positioned reads and writes that raise the engine's
// coded exceptions, and single-byte locks with which processes sharing the file take
// turns. The disk page manager owns one of these; everything above it sees pages only.
//
// On media that cannot lock at all (the platform reports a "locking unsupported" error),
// the file remembers it and from then on every failed lock or unlock counts as done: the
// engine then behaves as if it held every lock it asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/File.h"

class TABSDatabaseFile {
 public:
  // Access modes and share modes as stored and passed by callers.
  static constexpr int32_t kAccessRead = 0;
  static constexpr int32_t kAccessReadWrite = 1;
  static constexpr int32_t kShareExclusive = 0;
  static constexpr int32_t kShareReadWrite = 1;
  static constexpr int32_t kShareRead = 2;

  TABSDatabaseFile();
  virtual ~TABSDatabaseFile();
  TABSDatabaseFile(const TABSDatabaseFile&) = delete;
  TABSDatabaseFile& operator=(const TABSDatabaseFile&) = delete;

  // Replaces any file of that name (read-only or not) with a new empty one, opened for
  // reading and writing and shared with nobody.
  void CreateFile(const std::string& fileName);
  void OpenFile(const std::string& fileName, int32_t accessMode, int32_t shareMode);
  void CloseFile();

  bool Seek(int64_t position);
  // errorCode 0 means the default code of this operation.
  void SetPosition(int64_t position, int32_t errorCode = 0);
  int64_t GetPosition();
  void SetSize(int64_t size);
  int64_t GetSize();

  // Reads exactly count bytes at position or raises errorCode.
  void ReadBuffer(void* buffer, int32_t errorCode, int64_t position, int32_t count);
  // Reads exactly count bytes at position; false instead of an exception.
  bool TryReadBuffer(void* buffer, int64_t position, int32_t count);
  void WriteBuffer(const void* buffer, int32_t errorCode, int64_t position, int32_t count);
  void FlushFileBuffers();

  bool LockByte(int32_t count, int64_t position);
  bool UnlockByte(int32_t count, int64_t position);
  // True when the byte (range) cannot be locked right now; a test lock that succeeds is
  // released at once.
  bool IsByteLocked(int64_t position);
  bool IsRegionLocked(int32_t count, int64_t position);

  bool Opened() const noexcept { return FOpened; }
  const std::string& FileName() const noexcept { return FFileName; }
  int32_t AccessMode() const noexcept { return FAccessMode; }
  int32_t ShareMode() const noexcept { return FShareMode; }
  bool LocksUnsupported() const noexcept { return FLocksUnsupported; }

 protected:
  // The operating-system lock primitives; a test derives from the file to simulate media
  // without locking. On failure `error` receives the system error number.
  virtual bool LockRange(int64_t position, int64_t count, int& error);
  virtual bool UnlockRange(int64_t position, int64_t count, int& error);

 private:
  void CheckOpened(std::string_view operation) const;
  void CheckClosed(std::string_view operation) const;
  void MarkOpened(const std::string& fileName, int32_t accessMode, int32_t shareMode);
  // Raises code with format filled by the file name and the handle's system error.
  [[noreturn]] void RaiseSystemError(int32_t code, std::string_view format, const std::string& fileName);
  int64_t SizeForMessage();
  bool ReadAt(void* buffer, int64_t position, int32_t count);
  // The result of a lock or unlock: a failure with a "locking unsupported" error switches
  // the file to reporting every later failure as success.
  bool LockOutcome(bool done, int error);
  [[noreturn]] void RaiseReadError(int32_t errorCode, int64_t position, int32_t count);

  std::string FFileName;
  int32_t FAccessMode = kAccessRead;
  int32_t FShareMode = kShareExclusive;
  platform::File FHandle;
  bool FOpened = false;
  bool FLocksUnsupported = false;
  // Where the last positioning or transfer left the file pointer.
  int64_t FPosition = 0;
};
