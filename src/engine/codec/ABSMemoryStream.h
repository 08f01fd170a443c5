// A TABSStream over a byte buffer held in memory: the first home of every temporary
// stream (TABSTemporaryStream) and of the bytes a compressed BLOB stream is built in.
//
// The bytes come from the engine memory manager (so they count against its limit),
// through one private buffer class, the only place that allocates. A block of that
// manager holds at most 2 GB - 1 bytes, and so does a memory stream: a write or resize
// beyond that transfers nothing and leaves the size as it was.
#pragma once

#include <cstdint>

#include "engine/types/ABSMemoryManager.h"
#include "engine/types/ABSStream.h"

class TABSMemoryStream : public TABSStream {
 public:
  TABSMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  // Writing past the end fills the gap with zeros.
  int64_t Write(const void* buffer, int64_t count) override;
  // Any position at or beyond 0 is accepted; a negative target fails (returns -1) and
  // leaves the position unchanged.
  int64_t Seek(int64_t offset, TABSSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  // Growth is zero-filled; a position beyond the new size moves to it.
  void SetSize(int64_t newSize) override;

  // The content, valid until the next write or resize.
  uint8_t* Memory() noexcept { return FBuffer.Data(); }
  const uint8_t* Memory() const noexcept { return FBuffer.Data(); }

  // Makes room for `size` bytes without changing size or content, growing by half again
  // when that is more, so that appends stay amortised and a writer that knows its amount
  // allocates once; false beyond kMaxSize.
  bool Reserve(int64_t size);
  int64_t Capacity() const noexcept { return FBuffer.Capacity(); }

 private:
  // Owns the allocation; its capacity is what was reserved, not the stream size.
  class TBuffer {
   public:
    uint8_t* Data() const noexcept { return FBlock.Data(); }
    int64_t Capacity() const noexcept { return FCapacity; }
    // Reallocates to exactly `capacity` bytes, keeping the first `keep` bytes.
    void Reallocate(int64_t capacity, int64_t keep);

   private:
    TABSMemoryBlock FBlock;
    int64_t FCapacity = 0;
  };

  static constexpr int64_t kMaxSize = INT32_MAX;

  TBuffer FBuffer;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};
