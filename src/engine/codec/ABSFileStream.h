// A TABSStream over an operating-system file: the spill file of a TABSTemporaryStream,
// and any engine stream that must live on disk. Opening follows the engine's mode word:
// the low bits choose the access, bits 4 to 6 the sharing, and the special mode 0xFFFF
// creates (always replacing) a file for reading and writing that nobody else may open.
// A temporary stream is an anonymous file in the temporary folder that disappears when
// the stream is closed, whatever name was asked for.
#pragma once

#include <cstdint>
#include <string>

#include "engine/types/ABSStream.h"
#include "platform/File.h"

inline constexpr uint16_t kABSFileOpenRead = 0x0000;
inline constexpr uint16_t kABSFileOpenWrite = 0x0001;
inline constexpr uint16_t kABSFileOpenReadWrite = 0x0002;
inline constexpr uint16_t kABSFileShareExclusive = 0x0010;
inline constexpr uint16_t kABSFileShareDenyWrite = 0x0020;
inline constexpr uint16_t kABSFileShareDenyRead = 0x0030;
inline constexpr uint16_t kABSFileShareDenyNone = 0x0040;
inline constexpr uint16_t kABSFileCreate = 0xFFFF;

class TABSFileStream : public TABSStream {
 public:
  // Creates (mode 0xFFFF) or opens the file; "Cannot create file. FileName = %s"
  // (10104) or "Cannot open file. FileName = %s, Mode = %d" (10105) when that fails.
  TABSFileStream(const std::string& fileName, uint16_t mode, bool temporaryFile = false);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Positions beyond the end are allowed (a write there extends the file); a negative
  // target fails (returns -1) and leaves the position unchanged.
  int64_t Seek(int64_t offset, TABSSeekOrigin origin) override;
  // -1 when the system cannot tell the size.
  int64_t GetSize() override;
  // The checked callers compare the size afterwards, so a refused resize only leaves
  // the size as it was; the position never stays beyond the new end.
  void SetSize(int64_t newSize) override;

  // The file's path; for a temporary stream whatever the platform reports for its
  // anonymous file.
  const std::string& FileName() const noexcept { return FFileName; }
  uint16_t Mode() const noexcept { return FMode; }
  bool IsTemporary() const noexcept { return FTemporary; }

 private:
  platform::File FHandle;
  std::string FFileName;
  uint16_t FMode;
  bool FTemporary;
  int64_t FPosition = 0;
};
