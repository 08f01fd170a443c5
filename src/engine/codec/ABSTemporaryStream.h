// Scratch storage that starts in memory and moves to an anonymous temporary file once
// it outgrows 1 MB, so that a large BLOB value or spill area never has to fit in
// memory. Databases that disable temporary files keep everything in memory instead.
// The stored bytes of each BLOB value sit in one of these under its compressed stream.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/codec/ABSFileStream.h"
#include "engine/codec/ABSMemoryStream.h"
#include "engine/types/ABSStream.h"

class TABSTemporaryStream : public TABSStream {
 public:
  static constexpr int64_t kMemoryLimit = 1048576;

  explicit TABSTemporaryStream(bool disableTempFiles = false);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TABSSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;

  // Prepares for a content of `size` bytes about to be written: room for all of it at
  // once while it stays in memory, instead of a regrowth and copy every half again. A
  // larger size changes nothing (the writes move the content to a file, or grow memory
  // as they go when files are disabled, so a size read from damaged storage never makes
  // this allocate more than the limit).
  void Reserve(int64_t size);
  int64_t MemoryCapacity() const noexcept { return FMemory ? FMemory->Capacity() : 0; }

  bool InMemory() const noexcept { return FMemory != nullptr; }
  bool TempFilesDisabled() const noexcept { return FDisableTempFiles; }
  // The spill file's stream once the content has moved there, else nullptr.
  const TABSFileStream* FileStream() const noexcept { return FFile.get(); }

 private:
  // Moves to a temporary file first when a content of `newSize` bytes would no longer
  // be allowed in memory.
  void SpillIfNeeded(int64_t newSize);
  TABSStream& Current() noexcept;

  bool FDisableTempFiles;
  std::unique_ptr<TABSMemoryStream> FMemory;
  std::unique_ptr<TABSFileStream> FFile;
};
