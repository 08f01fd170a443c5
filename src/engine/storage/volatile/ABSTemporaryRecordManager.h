// The record store of a temporary table (intermediate and result tables of queries):
// append-only, records numbered 0, 1, 2, ... in insertion order, never changed or
// removed one by one.
//
// Records live in one in-memory array, grown in steps of G records up to the memory
// limit L (the memory share div the record size). Past L the records go through a block
// buffer of B records into a spill file, a temporary file that disappears with the store,
// so that a result larger than memory costs one write per block, and reading it back one
// read per block. With temporary files
// disabled the array simply keeps growing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/table/ABSBaseRecordManager.h"
#include "engine/storage/volatile/ABSMemoryShare.h"
#include "engine/storage/volatile/ABSRecordArray.h"

class TABSFileStream;

class TABSTemporaryRecordManager : public TABSBaseRecordManager {
 public:
  static constexpr int32_t kDefaultGrowth = 1000;
  static constexpr int32_t kDefaultBlockSize = 10;

  // recordSize: 10124 "Invalid record size = 0" unless positive. growth and blockSize
  // count records (at least 1). memoryShare: bytes of records kept in memory before the
  // rest spills.
  explicit TABSTemporaryRecordManager(int32_t recordSize, int32_t growth = kDefaultGrowth,
                                      int32_t blockSize = kDefaultBlockSize, bool disableTempFiles = false,
                                      uint64_t memoryShare = ABSTemporaryMemoryShare());
  ~TABSTemporaryRecordManager() override;

  void EmptyTable(int32_t sessionID) override;
  bool InsertRecord(int32_t sessionID, const uint8_t* record, TABSRecordID& recordID) override;
  // Always false: temporary records are never changed.
  bool UpdateRecord(int32_t sessionID, const uint8_t* record, const TABSRecordID& recordID) override;
  // Always false: temporary records are never removed one by one.
  bool DeleteRecord(int32_t sessionID, TABSRecordID& recordID) override;
  void GetRecord(int32_t sessionID, TABSNavigationInfo& navigation) override;
  // By ordinal.
  int32_t CompareRecordIds(const TABSRecordID& a, const TABSRecordID& b) const override;

  // L: records kept in memory while temporary files are allowed.
  int64_t MemoryRecordLimit() const { return FMemoryRecordLimit; }
  // Records the in-memory array has room for.
  int64_t MemoryCapacity() const { return FRecords.Capacity(); }
  // Records waiting in the block buffer.
  int32_t BufferedRecordCount() const { return FBlockCount; }
  // Bytes in the spill file; 0 while there is none.
  int64_t SpillFileSize() const;
  bool TempFilesDisabled() const { return FDisableTempFiles; }

 private:
  void GrowArray();
  void AppendToBlock(const uint8_t* record);
  // Writes the block buffer to the spill file (created on first use) and empties it.
  void FlushBlock();
  // Copies the record of a valid ordinal into destination.
  void ReadRecord(int64_t ordinal, uint8_t* destination);
  // The ordinal a request moves to, or -1 with the status set.
  int64_t TargetOrdinal(TABSNavigationInfo& navigation) const;

  int32_t FGrowth;
  int32_t FBlockSize;
  bool FDisableTempFiles;
  int64_t FMemoryRecordLimit;
  // Ordinals below its capacity are in FRecords; once the array stops growing the rest
  // are in the spill file, and the last FBlockCount of them still in FBlock.
  TABSRecordArray FRecords;
  std::vector<uint8_t> FBlock;
  int32_t FBlockCount = 0;
  // The spill file's block last read, so that walking the spilled records costs one read
  // per block; the file only ever grows by whole blocks, so a block read stays valid.
  std::vector<uint8_t> FReadBlock;
  int64_t FReadBlockNo = -1;
  std::unique_ptr<TABSFileStream> FSpillFile;
};
