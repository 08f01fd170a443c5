// Operating-system files as the engine expects them from a Windows host: an access mode
// and a share mode at open time, positioned reads and writes, set end of file, and
// single-byte range locks with LockFile semantics (a locked byte conflicts with every
// other attempt to lock it: another process, another handle, or this same handle).
//
// Failures are reported as false, with the operating system's error number kept on the
// handle (Error()) and its text from ErrorMessage(); the engine turns them into its own
// coded exceptions. A handle's locks go when it is closed, and so does the file of a
// temporary handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class AccessMode : uint8_t { Read = 0, ReadWrite = 1 };
// What other opens of the same file may do while this handle is open.
enum class ShareMode : uint8_t { Exclusive = 0, ReadWrite = 1, Read = 2 };

// The system's message text for an error number.
std::string ErrorMessage(int error);
// True for the errors with which a file system says it cannot lock at all (as opposed
// to a byte being held by someone else).
bool IsLockUnsupportedError(int error);

// The free functions leave errno telling why they failed.
// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);
// The read-only attribute is the absence of every write bit; File refuses to open such a
// file for writing whoever the user is (root included), as Windows does.
bool IsFileReadOnly(const std::string& path);
// Makes the file writable by its owner; false when that fails.
bool ClearReadOnly(const std::string& path);
// Refuses, as Windows does, a read-only file (EACCES) and a file that any File handle of
// any process has open (EBUSY).
bool DeleteFile(const std::string& path);
// The folder for temporary files (TMPDIR, else /tmp).
std::string TemporaryFolder();

class File {
 public:
  File();
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Creates the file, replacing an existing one; an existing file that other opens'
  // share modes protect is left untouched (EBUSY), a read-only one too (EACCES).
  bool Create(const std::string& path, AccessMode access, ShareMode share);
  // Opens an existing file. Fails (with EBUSY) when an open of another handle denies
  // this access or this share mode denies that handle's access, as Windows would.
  bool Open(const std::string& path, AccessMode access, ShareMode share);
  // Creates an anonymous read/write file "<prefix>XXXXXX" in the temporary folder that
  // no longer exists once closed, even if the process dies.
  bool CreateTemporary(std::string_view prefix = "ABS");
  bool Close();

  bool IsOpen() const noexcept;
  const std::string& Path() const noexcept { return FPath; }
  // The error number of the last failed call on this handle.
  int Error() const noexcept { return FError; }

  // Reads up to count bytes at pos; done is what was read (less at end of file).
  bool ReadAt(void* buffer, size_t count, int64_t pos, size_t& done);
  bool WriteAt(const void* buffer, size_t count, int64_t pos, size_t& done);
  bool SetSize(int64_t size);
  bool GetSize(int64_t& size);
  bool Flush();

  // Locks count bytes at pos without waiting; false when any byte is held by anyone,
  // this handle included (Error() EAGAIN or EACCES), or locking failed (Error() tells
  // which). A range needs count > 0 and pos + count <= 2^63 - 8 (else ERANGE).
  bool Lock(int64_t pos, int64_t count);
  // Releases a range locked by this handle with exactly these bounds; EPERM for a range
  // it does not hold.
  bool Unlock(int64_t pos, int64_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  std::string FPath;
  int FError = 0;
};

}  // namespace platform
