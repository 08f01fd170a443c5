// Chunk allocation of the in-memory record array. Only the last chunk can be short (a
// capacity capped below a whole step); growing past it first brings it to full size.
#include "engine/storage/volatile/ABSRecordArray.h"

#include <algorithm>
#include <cstring>

TABSRecordArray::TABSRecordArray(int32_t recordSize, int32_t chunkRecords)
    : FRecordSize(static_cast<size_t>(recordSize)), FChunkRecords(chunkRecords) {}

std::unique_ptr<uint8_t[]> TABSRecordArray::NewChunk(int64_t records) const {
  return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(records) * FRecordSize);
}

void TABSRecordArray::Reserve(int64_t capacity) {
  if (capacity <= FCapacity) return;
  const int64_t lastChunkRecords =
      FChunks.empty() ? FChunkRecords : FCapacity - static_cast<int64_t>(FChunks.size() - 1) * FChunkRecords;
  if (lastChunkRecords < FChunkRecords) {
    const int64_t records = std::min(FChunkRecords, lastChunkRecords + (capacity - FCapacity));
    std::unique_ptr<uint8_t[]> chunk = NewChunk(records);
    std::memcpy(chunk.get(), FChunks.back().get(), static_cast<size_t>(lastChunkRecords) * FRecordSize);
    FChunks.back() = std::move(chunk);
    FCapacity += records - lastChunkRecords;
  }
  while (FCapacity < capacity) {
    const int64_t records = std::min(FChunkRecords, capacity - FCapacity);
    FChunks.push_back(NewChunk(records));
    FCapacity += records;
  }
}

void TABSRecordArray::Clear() {
  std::vector<std::unique_ptr<uint8_t[]>>().swap(FChunks);
  FCapacity = 0;
}
