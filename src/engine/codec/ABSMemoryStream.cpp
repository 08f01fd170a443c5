// Positioned reads and writes over the memory buffer, and its growth policy.
#include "engine/codec/ABSMemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void TABSMemoryStream::TBuffer::Reallocate(int64_t capacity, int64_t keep) {
  auto data = std::make_unique_for_overwrite<uint8_t[]>(size_t(capacity));
  if (keep > 0) std::memcpy(data.get(), FData.get(), size_t(std::min(keep, capacity)));
  FData = std::move(data);
  FCapacity = capacity;
}

void TABSMemoryStream::Reserve(int64_t size) {
  if (size <= FBuffer.Capacity()) return;
  int64_t grown = FBuffer.Capacity() + FBuffer.Capacity() / 2;
  FBuffer.Reallocate(std::max<int64_t>({size, grown, 8192}), FSize);
}

int64_t TABSMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FBuffer.Data() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TABSMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || count > INT64_MAX - FPosition) return 0;
  int64_t end = FPosition + count;
  if (end > FSize) {
    Reserve(end);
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
    Reserve(newSize);
    std::memset(FBuffer.Data() + FSize, 0, size_t(newSize - FSize));
  } else if (newSize == 0) {
    FBuffer.Reallocate(0, 0);
  }
  FSize = newSize;
  FPosition = std::min(FPosition, FSize);
}
