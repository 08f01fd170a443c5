// The engine's stream base. Every stored structure (metadata, variants in the stored
// form, BLOB data, internal files) is read and written through a TABSStream; the
// concrete streams (memory, file, temporary, compressed BLOB) live in the codec layer.
//
// Reads and writes of stored fields go through ReadBuffer / WriteBuffer with the error
// code of their call site, so that a short read names the field that failed.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Sync.h"

enum class TABSSeekOrigin : uint8_t { Beginning = 0, Current = 1, End = 2 };

class TABSStream {
 public:
  static constexpr int32_t kDefaultBlockSize = 102400;

  TABSStream() = default;
  virtual ~TABSStream() = default;
  TABSStream(const TABSStream&) = delete;
  TABSStream& operator=(const TABSStream&) = delete;

  // Guards a stream shared by several threads (BLOB streams of one table).
  virtual void Lock() { FCriticalSection.lock(); }
  virtual void Unlock() { FCriticalSection.unlock(); }

  // Transfers up to count bytes at the current position and advances it; returns
  // the number of bytes transferred.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TABSSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, TABSSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TABSSeekOrigin::Beginning); }

  // Exactly count bytes or EABSException(errorCode, "Cannot read from stream. ...").
  void ReadBuffer(void* buffer, int64_t count, int32_t errorCode);
  // Exactly count bytes or EABSException(errorCode, "Cannot write to stream. ...").
  void WriteBuffer(const void* buffer, int64_t count, int32_t errorCode);
  // The short-read failure of ReadBuffer, for readers that learn before reading that
  // a stored size cannot be satisfied (a corrupt count must not become an allocation).
  [[noreturn]] static void RaiseReadError(int32_t errorCode, int64_t position, int64_t streamSize,
                                          int64_t blockSize, int64_t bytesRead);
  // Moves to position or fails with EABSException(errorCode, "Cannot set stream position to ...").
  void SetPositionChecked(int64_t position, int32_t errorCode);

  // Copies this whole stream into destination (from position 0), or replaces this
  // stream's content with the whole of source, in pieces of BlockSize, reporting
  // progress 0 at the start and 100 at the end.
  void SaveToStream(TABSStream& destination);
  void LoadFromStream(TABSStream& source);

  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t blockSize) { FBlockSize = blockSize; }
  std::function<void(double percent)> OnProgress;

 private:
  void CopyPieces(TABSStream& from, TABSStream& to, int64_t count);

  platform::CriticalSection FCriticalSection;
  int32_t FBlockSize = kDefaultBlockSize;
};
