// Files with Windows open and lock semantics on POSIX, built on open-file-description
// (OFD) locks, which belong to one open() rather than to the process, so two handles of
// one process conflict with each other exactly as handles of two processes do.
//
// Share modes. Every open takes shared OFD locks on reserved bytes far beyond any real
// data: "has read", "has write" for the access it holds, "denies read", "denies write"
// for what its share mode refuses to others. It then asks the kernel (F_OFD_GETLK, which
// needs no write access) whether any other open holds the byte opposite to each of its
// own: having read meets "denies read", denying write meets "has write", and so on.
// Because each open publishes its bytes before it checks, of two racing opens at least one
// sees the other; when both do, both back off and retry after a short random pause.
//
// Byte locks. Lock takes an exclusive OFD lock without waiting. The kernel merges a
// handle's own overlapping locks silently, so a table of the ranges each handle holds
// makes a second lock of a held byte through the same handle fail, as LockFile does.
// A handle opened for reading takes its exclusive locks through a second, writable
// description of the same file (exclusive fcntl locks need one); where the file cannot
// be opened for writing at all, its locks are shared ones, which still exclude every
// exclusive holder.
#include "platform/File.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/Random.h"
#include "platform/Sync.h"

namespace platform {

namespace {

// The reserved share-mode bytes: the last few offsets a lock can name. Byte locks of the
// caller must end before them.
constexpr int64_t kShareBase = std::numeric_limits<int64_t>::max() - 7;
constexpr int64_t kHasRead = kShareBase + 0;
constexpr int64_t kHasWrite = kShareBase + 1;
constexpr int64_t kDeniesRead = kShareBase + 2;
constexpr int64_t kDeniesWrite = kShareBase + 3;

// Two racing opens that see each other both fail; these retries let one of them through.
constexpr int kShareAttempts = 4;

// The error Unlock reports for a range this handle does not hold. Deliberately none of
// the "locking unsupported" errors, so that the caller does not mistake it for a medium
// without locks.
constexpr int kNotLocked = EPERM;

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer);
// overloads pick whichever this C library declares.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

bool SetLock(int fd, short type, int64_t pos, int64_t count, int& error) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = pos;
  lock.l_len = count;
  lock.l_pid = 0;
  while (::fcntl(fd, F_OFD_SETLK, &lock) == -1) {
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
  return true;
}

// Whether another open file description holds a lock on the byte: 0 when none does,
// EBUSY when one does, else the error of the query.
int CheckHeldByOther(int fd, int64_t pos) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = pos;
  lock.l_len = 1;
  lock.l_pid = 0;
  while (::fcntl(fd, F_OFD_GETLK, &lock) == -1) {
    if (errno != EINTR) return errno;
  }
  return lock.l_type == F_UNLCK ? 0 : EBUSY;
}

bool HasWriteBits(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

// Owns a descriptor until it is handed on, so every early return closes it.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : FFd(fd) {}
  ~Descriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (FFd >= 0) ::close(FFd);
      FFd = other.Release();
    }
    return *this;
  }

  bool Valid() const noexcept { return FFd >= 0; }
  int Get() const noexcept { return FFd; }
  int Release() noexcept {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

}  // namespace

std::string ErrorMessage(int error) {
  char buffer[256] = {};
  const char* text = ErrorText(::strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(error);
  return text;
}

// A byte held by someone else answers EAGAIN (or EACCES, which POSIX allows for the same
// conflict), so neither may count as "unsupported". What media without locking answer:
//  - ENOLCK: NFS without a reachable lock manager, and lock tables the kernel cannot grow;
//  - EOPNOTSUPP / ENOTSUP: file systems and FUSE servers that refuse lock requests;
//  - ENOSYS: lock calls a file system or an emulation layer does not implement;
//  - EINVAL: a kernel or file system that does not know open-file-description locks
//    (this layer validates every range itself, so EINVAL never means a bad argument).
// EBADF is left out on purpose: here it only means the handle is closed or not open for
// the lock kind, a fault of the caller that must not turn into "every lock is held".
// EIO and network errors are left out too: they are failures of the moment, and treating
// them as "cannot lock" would let the engine run unguarded after one bad reply.
bool IsLockUnsupportedError(int error) {
  switch (error) {
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
    case EINVAL:
      return true;
    default:
      return false;
  }
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsFileReadOnly(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !HasWriteBits(info);
}

bool ClearReadOnly(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

// As on Windows, a read-only file or one that any handle has open is not deleted (errno
// EACCES or EBUSY); removing an open database would leave its users on an orphan.
bool DeleteFile(const std::string& path) {
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      error = HasWriteBits(info) ? CheckHeldByOther(fd, kHasRead) : EACCES;
      // Where nothing can be locked, nobody's opens are known either.
      if (IsLockUnsupportedError(error)) error = 0;
    }
    ::close(fd);
    if (error != 0) {
      errno = error;
      return false;
    }
  }
  return ::unlink(path.c_str()) == 0;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string result = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

struct File::Impl {
  struct Range {
    int64_t Pos;
    int64_t Count;
  };

  int Fd = -1;
  // Where byte locks are taken: Fd, or a writable description of the same file for a
  // handle opened for reading (LockFd != Fd then, and closed with it).
  int LockFd = -1;
  short LockType = F_WRLCK;
  AccessMode Access = AccessMode::Read;
  std::mutex LocksGuard;
  std::vector<Range> Locks;

  ~Impl() { Release(); }

  // Takes over an opened file. lockFd is a writable description to lock through (fd
  // itself when that is writable), or -1 when there is none: then locks are shared ones
  // taken through fd.
  void Adopt(int fd, int lockFd, AccessMode access) {
    Fd = fd;
    Access = access;
    LockFd = lockFd >= 0 ? lockFd : fd;
    LockType = lockFd >= 0 ? F_WRLCK : F_RDLCK;
  }

  // Returns the first close error (0 if none).
  int Release() {
    int error = 0;
    if (LockFd >= 0 && LockFd != Fd && ::close(LockFd) != 0) error = errno;
    if (Fd >= 0 && ::close(Fd) != 0 && error == 0) error = errno;
    Fd = -1;
    LockFd = -1;
    Locks.clear();
    return error;
  }
};

namespace {

// Publishes this open's share-mode bytes and checks them against every other open.
// Returns 0, or the error (EBUSY when another open's share mode conflicts).
int AcquireShareMode(int fd, AccessMode access, ShareMode share) {
  const bool writes = access == AccessMode::ReadWrite;
  const bool deniesRead = share == ShareMode::Exclusive;
  const bool deniesWrite = share != ShareMode::ReadWrite;
  std::vector<int64_t> held{kHasRead};
  if (writes) held.push_back(kHasWrite);
  if (deniesRead) held.push_back(kDeniesRead);
  if (deniesWrite) held.push_back(kDeniesWrite);
  std::vector<int64_t> opposite{kDeniesRead};
  if (writes) opposite.push_back(kDeniesWrite);
  if (deniesRead) opposite.push_back(kHasRead);
  if (deniesWrite) opposite.push_back(kHasWrite);

  int error = 0;
  for (int attempt = 0; attempt < kShareAttempts; ++attempt) {
    if (attempt > 0) Sleep(1 + static_cast<uint32_t>(RandomBelow(4)));
    for (int64_t pos : held) {
      if (!SetLock(fd, F_RDLCK, pos, 1, error)) {
        // A medium without locks cannot keep share modes either; the open goes ahead
        // unguarded, as every byte lock on it will.
        return IsLockUnsupportedError(error) ? 0 : error;
      }
    }
    error = 0;
    for (int64_t pos : opposite) {
      error = CheckHeldByOther(fd, pos);
      if (IsLockUnsupportedError(error)) error = 0;
      if (error != 0) break;
    }
    if (error == 0) return 0;
    int ignored = 0;
    for (int64_t pos : held) SetLock(fd, F_UNLCK, pos, 1, ignored);
    if (error != EBUSY) return error;
  }
  return error;
}

}  // namespace

File::File() : FImpl(std::make_unique<Impl>()) {}

File::~File() = default;

bool File::IsOpen() const noexcept { return FImpl->Fd >= 0; }

bool File::Create(const std::string& path, AccessMode access, ShareMode share) {
  if (IsOpen()) {
    FError = EBUSY;
    return false;
  }
  // Not O_TRUNC: the file is emptied only once the share modes of its other users
  // allow this open, as Windows leaves a file in use untouched.
  Descriptor fd(OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_NOCTTY, 0666));
  if (!fd.Valid()) {
    FError = errno;
    return false;
  }
  struct stat info {};
  int error = 0;
  if (::fstat(fd.Get(), &info) != 0) error = errno;
  else if (!S_ISREG(info.st_mode)) error = EISDIR;
  else if (!HasWriteBits(info)) error = EACCES;  // the read-only attribute, even for root
  else error = AcquireShareMode(fd.Get(), access, share);
  while (error == 0 && ::ftruncate(fd.Get(), 0) != 0) {
    if (errno != EINTR) error = errno;
  }
  if (error != 0) {
    FError = error;
    return false;
  }
  const int handle = fd.Release();  // opened for writing: it locks exclusively itself
  FImpl->Adopt(handle, handle, access);
  FPath = path;
  return true;
}

bool File::Open(const std::string& path, AccessMode access, ShareMode share) {
  if (IsOpen()) {
    FError = EBUSY;
    return false;
  }
  const bool writes = access == AccessMode::ReadWrite;
  Descriptor fd(OpenRetrying(path.c_str(), (writes ? O_RDWR : O_RDONLY) | O_NOCTTY));
  if (!fd.Valid()) {
    FError = errno;
    return false;
  }
  struct stat info {};
  int error = 0;
  if (::fstat(fd.Get(), &info) != 0) error = errno;
  else if (S_ISDIR(info.st_mode)) error = EISDIR;
  else if (writes && S_ISREG(info.st_mode) && !HasWriteBits(info)) error = EACCES;
  else error = AcquireShareMode(fd.Get(), access, share);
  if (error != 0) {
    FError = error;
    return false;
  }
  Descriptor lockFd(-1);
  if (!writes && S_ISREG(info.st_mode)) {
    // A second description for exclusive locks; it must be the same file, not one that
    // replaced it under this name in between.
    lockFd = Descriptor(OpenRetrying(path.c_str(), O_RDWR | O_NOCTTY));
    struct stat other {};
    if (lockFd.Valid() && (::fstat(lockFd.Get(), &other) != 0 || other.st_dev != info.st_dev || other.st_ino != info.st_ino))
      lockFd = Descriptor(-1);
  }
  const int handle = fd.Release();
  FImpl->Adopt(handle, writes ? handle : lockFd.Release(), access);
  FPath = path;
  return true;
}

bool File::CreateTemporary(std::string_view prefix) {
  if (IsOpen()) {
    FError = EBUSY;
    return false;
  }
  std::string name = TemporaryFolder();
  name += '/';
  name += prefix;
  name += "XXXXXX";
  int created;
  do {
    created = ::mkostemp(name.data(), O_CLOEXEC);
  } while (created == -1 && errno == EINTR);
  Descriptor fd(created);
  // Gone from the folder at once: the data lives until the last descriptor closes, so
  // nothing is left behind even when the process dies.
  if (!fd.Valid() || ::unlink(name.c_str()) != 0) {
    FError = errno;
    return false;
  }
  const int handle = fd.Release();
  FImpl->Adopt(handle, handle, AccessMode::ReadWrite);
  FPath = name;
  return true;
}

bool File::Close() {
  if (!IsOpen()) return true;
  std::lock_guard<std::mutex> guard(FImpl->LocksGuard);
  const int error = FImpl->Release();
  if (error != 0) {
    FError = error;
    return false;
  }
  return true;
}

bool File::ReadAt(void* buffer, size_t count, int64_t pos, size_t& done) {
  done = 0;
  if (!IsOpen()) {
    FError = EBADF;
    return false;
  }
  if (pos < 0) {
    FError = EINVAL;
    return false;
  }
  auto* bytes = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t got = ::pread(FImpl->Fd, bytes + done, count - done, static_cast<off_t>(pos + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      FError = errno;
      return false;
    }
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return true;
}

bool File::WriteAt(const void* buffer, size_t count, int64_t pos, size_t& done) {
  done = 0;
  if (!IsOpen()) {
    FError = EBADF;
    return false;
  }
  if (FImpl->Access != AccessMode::ReadWrite) {
    FError = EBADF;
    return false;
  }
  if (pos < 0 || static_cast<uint64_t>(pos) + count > static_cast<uint64_t>(kShareBase)) {
    FError = EFBIG;
    return false;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t put = ::pwrite(FImpl->Fd, bytes + done, count - done, static_cast<off_t>(pos + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      FError = errno;
      return false;
    }
    if (put == 0) {  // no progress and no error: treat as a full medium
      FError = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool File::SetSize(int64_t size) {
  if (!IsOpen() || FImpl->Access != AccessMode::ReadWrite) {
    FError = EBADF;
    return false;
  }
  if (size < 0) {
    FError = EINVAL;
    return false;
  }
  while (::ftruncate(FImpl->Fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) {
      FError = errno;
      return false;
    }
  }
  return true;
}

bool File::GetSize(int64_t& size) {
  size = 0;
  struct stat info {};
  if (!IsOpen()) {
    FError = EBADF;
    return false;
  }
  if (::fstat(FImpl->Fd, &info) != 0) {
    FError = errno;
    return false;
  }
  size = static_cast<int64_t>(info.st_size);
  return true;
}

bool File::Flush() {
  if (!IsOpen()) {
    FError = EBADF;
    return false;
  }
  while (::fsync(FImpl->Fd) != 0) {
    if (errno != EINTR) {
      FError = errno;
      return false;
    }
  }
  return true;
}

bool File::Lock(int64_t pos, int64_t count) {
  if (!IsOpen()) {
    FError = EBADF;
    return false;
  }
  // ERANGE rather than EINVAL, which would read as "this medium cannot lock".
  if (pos < 0 || count <= 0 || pos > kShareBase - count) {
    FError = ERANGE;
    return false;
  }
  std::lock_guard<std::mutex> guard(FImpl->LocksGuard);
  for (const Impl::Range& held : FImpl->Locks) {
    if (pos < held.Pos + held.Count && held.Pos < pos + count) {
      FError = EAGAIN;
      return false;
    }
  }
  int error = 0;
  if (!SetLock(FImpl->LockFd, FImpl->LockType, pos, count, error)) {
    FError = error;
    return false;
  }
  FImpl->Locks.push_back({pos, count});
  return true;
}

bool File::Unlock(int64_t pos, int64_t count) {
  if (!IsOpen()) {
    FError = EBADF;
    return false;
  }
  std::lock_guard<std::mutex> guard(FImpl->LocksGuard);
  auto& locks = FImpl->Locks;
  for (auto it = locks.begin(); it != locks.end(); ++it) {
    if (it->Pos != pos || it->Count != count) continue;
    // Ranges of one handle never overlap, so this releases exactly the one lock.
    int error = 0;
    if (!SetLock(FImpl->LockFd, F_UNLCK, pos, count, error)) {
      FError = error;
      return false;
    }
    locks.erase(it);
    return true;
  }
  FError = kNotLocked;
  return false;
}

}  // namespace platform
