// The engine's file mode word mapped onto platform files, and positioned I/O with the
// stream's own position (the platform file has none).
#include "engine/codec/ABSFileStream.h"

#include <algorithm>

#include "engine/types/ABSExcept.h"

namespace {

platform::AccessMode AccessOf(uint16_t mode) {
  return (mode & 0x3) == kABSFileOpenRead ? platform::AccessMode::Read : platform::AccessMode::ReadWrite;
}

// The platform knows no "others may only write" sharing; denying reads is taken as the
// stricter exclusive open rather than the looser one.
platform::ShareMode ShareOf(uint16_t mode) {
  switch (mode & 0xF0) {
    case kABSFileShareDenyWrite:
      return platform::ShareMode::Read;
    case kABSFileShareDenyNone:
      return platform::ShareMode::ReadWrite;
    default:
      return platform::ShareMode::Exclusive;
  }
}

}  // namespace

TABSFileStream::TABSFileStream(const std::string& fileName, uint16_t mode, bool temporaryFile)
    : FFileName(fileName), FMode(mode), FTemporary(temporaryFile) {
  SetBlockSize(kDefaultBlockSize);
  if (FTemporary) {
    if (!FHandle.CreateTemporary("ABS")) {
      throw EABSException(10104, "Cannot create file. FileName = %s", {platform::TemporaryFolder() + "/ABS"});
    }
    FFileName = FHandle.Path();
  } else if (mode == kABSFileCreate) {
    if (!FHandle.Create(fileName, platform::AccessMode::ReadWrite, platform::ShareMode::Exclusive)) {
      throw EABSException(10104, "Cannot create file. FileName = %s", {fileName});
    }
  } else if (!FHandle.Open(fileName, AccessOf(mode), ShareOf(mode))) {
    throw EABSException(10105, "Cannot open file. FileName = %s, Mode = %d", {fileName, int32_t(mode)});
  }
}

int64_t TABSFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t done = 0;
  // A failed read reports what it got; the checked callers raise with their code.
  FHandle.ReadAt(buffer, size_t(count), FPosition, done);
  FPosition += int64_t(done);
  return int64_t(done);
}

int64_t TABSFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || count > INT64_MAX - FPosition) return 0;
  size_t done = 0;
  FHandle.WriteAt(buffer, size_t(count), FPosition, done);
  FPosition += int64_t(done);
  return int64_t(done);
}

int64_t TABSFileStream::Seek(int64_t offset, TABSSeekOrigin origin) {
  int64_t base = FPosition;
  if (origin == TABSSeekOrigin::Beginning) base = 0;
  if (origin == TABSSeekOrigin::End) {
    base = GetSize();
    if (base < 0) return -1;
  }
  int64_t target = base + offset;
  if (target < 0) return -1;
  FPosition = target;
  return FPosition;
}

int64_t TABSFileStream::GetSize() {
  int64_t size = 0;
  return FHandle.GetSize(size) ? size : -1;
}

void TABSFileStream::SetSize(int64_t newSize) {
  if (newSize < 0) return;
  FHandle.SetSize(newSize);
  int64_t size = GetSize();
  if (size >= 0) FPosition = std::min(FPosition, size);
}
