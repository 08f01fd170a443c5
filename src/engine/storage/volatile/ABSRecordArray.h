// The in-memory record array of the temporary and in-memory record stores: fixed-size
// records addressed by index, growing in steps of a given number of records.
//
// The records sit in chunks of one growth step each, so growing adds a chunk and never
// moves the records already stored: a table filled record by record costs one copy per
// record, where one contiguous array would be copied whole again and again. Slots are
// not cleared; the stores read only slots they have written.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TABSRecordArray {
 public:
  // recordSize and chunkRecords must be positive.
  TABSRecordArray(int32_t recordSize, int32_t chunkRecords);

  int64_t Capacity() const { return FCapacity; }
  // Makes room for at least `capacity` records; exactly that many when it is not a
  // whole number of chunks.
  void Reserve(int64_t capacity);
  // Frees every record.
  void Clear();

  uint8_t* At(int64_t index) {
    return FChunks[static_cast<size_t>(index / FChunkRecords)].get() +
           static_cast<size_t>(index % FChunkRecords) * FRecordSize;
  }

 private:
  std::unique_ptr<uint8_t[]> NewChunk(int64_t records) const;

  size_t FRecordSize;
  int64_t FChunkRecords;
  int64_t FCapacity = 0;
  std::vector<std::unique_ptr<uint8_t[]>> FChunks;
};
