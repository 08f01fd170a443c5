// Positioned reads and writes over the memory buffer, and its growth policy.
#include "engine/codec/ABSMemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Capacity 0 releases the allocation; otherwise only the first min(keep, capacity) bytes survive,
// and the rest of the new block is left as allocated.
void TABSMemoryStream::TBuffer::Reallocate(int64_t capacity, int64_t keep) {
  TABSMemoryBlock block;
  if (capacity > 0) block = TABSMemoryBlock(int32_t(capacity));
  if (keep > 0 && capacity > 0) std::memcpy(block.Data(), FBlock.Data(), size_t(std::min(keep, capacity)));
  FBlock = std::move(block);
  FCapacity = capacity;
}

bool TABSMemoryStream::Reserve(int64_t size) {
  if (size <= FBuffer.Capacity()) return true;
  if (size > kMaxSize) return false;
  // Growth is the largest of the request, half again the current capacity and 8192, capped at
  // kMaxSize: capacity 10000 asked for 12000 gets 15000, and an empty buffer asked for 100 gets
  // 8192.
  int64_t grown = FBuffer.Capacity() + FBuffer.Capacity() / 2;
  FBuffer.Reallocate(std::min(std::max<int64_t>({size, grown, 8192}), kMaxSize), FSize);
  return true;
}

int64_t TABSMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FBuffer.Data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TABSMemoryStream::Write(const void* buffer, int64_t count) {
  // The limit test also rejects a position already beyond kMaxSize, where the difference is
  // negative.
  if (count <= 0 || count > kMaxSize - FPosition) return 0;
  int64_t end = FPosition + count;
  if (end > FSize) {
    if (!Reserve(end)) return 0;
    // Reserve keeps only the first FSize bytes, so the gap between the old end and a position
    // sought beyond it has to be zeroed here.
    if (FPosition > FSize) std::memset(FBuffer.Data() + FSize, 0, size_t(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FBuffer.Data() + FPosition, buffer, size_t(count));
  FPosition = end;
  return count;
}

int64_t TABSMemoryStream::Seek(int64_t offset, TABSSeekOrigin origin) {
  int64_t base = origin == TABSSeekOrigin::Beginning ? 0 : origin == TABSSeekOrigin::Current ? FPosition : FSize;
  int64_t target = base + offset;
  if (target < 0) return -1;
  FPosition = target;
  return FPosition;
}

void TABSMemoryStream::SetSize(int64_t newSize) {
  newSize = std::max<int64_t>(newSize, 0);
  if (newSize > FSize) {
    if (!Reserve(newSize)) return;
    std::memset(FBuffer.Data() + FSize, 0, size_t(newSize - FSize));
  } else if (newSize == 0) {
    // Shrinking to a nonzero size keeps the capacity; only size 0 gives the memory back.
    FBuffer.Reallocate(0, 0);
  }
  FSize = newSize;
  FPosition = std::min(FPosition, FSize);
}
