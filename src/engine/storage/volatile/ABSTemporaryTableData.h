// The temporary database "TEMP" and its tables: the intermediate and result tables that
// queries build. A temporary table is append-only: its records are numbered 0, 1, 2, ...
// in insertion order (the record id carries the ordinal), are never changed or removed
// one by one, and spill into temporary files past a share of memory unless the creating
// database disables temporary files. Its indexes, unique and temporary ones among them,
// live in a temporary page store that spills the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/storage/volatile/ABSTemporaryRecordManager.h"
#include "engine/storage/volatile/ABSVolatileDatabaseData.h"
#include "engine/storage/volatile/ABSVolatileTableData.h"

class TABSTemporaryTableData : public TABSVolatileTableData {
 public:
  // memoryShare: bytes of records (and of index pages) kept in memory before the rest
  // spills; growth and blockSize count records (see TABSTemporaryRecordManager).
  TABSTemporaryTableData(TABSDatabaseData& databaseData, std::string tableName, bool disableTempFiles,
                         uint64_t memoryShare, int32_t growth = TABSTemporaryRecordManager::kDefaultGrowth,
                         int32_t blockSize = TABSTemporaryRecordManager::kDefaultBlockSize);

  void CreateRecordManager() override;
  // Positions are ordinals.
  int64_t GetPositionBound(int32_t sessionID) override;
  int64_t RecordIDToPosition(const TABSRecordID& recordID) override;
  TABSRecordID PositionToRecordID(int64_t position) override;
  // Records of a temporary table are never changed or removed: false, nothing changes.
  bool UpdateRecord(TABSCursorState& cursor) override;
  bool DeleteRecord(TABSCursorState& cursor) override;

  // 10015 before the table was created.
  TABSTemporaryRecordManager& Records() const;

 protected:
  TABSRecordID RecordIDOfNumber(int64_t recNo) override;
  int64_t NumberOfRecord(const TABSRecordID& recordID) override;

 private:
  uint64_t FMemoryShare;
  int32_t FGrowth;
  int32_t FBlockSize;
};

class TABSTemporaryDatabaseData : public TABSVolatileDatabaseData {
 public:
  static constexpr const char* kDatabaseName = "TEMP";

  explicit TABSTemporaryDatabaseData(std::optional<uint64_t> memoryShare = std::nullopt);

 protected:
  // A temporary table (growth 1000 records, blocks of 10) that keeps everything in memory
  // when the cursor's database disables temporary files.
  std::unique_ptr<TABSTableData> OpenTableData(TABSCursorState& cursor) override;
};
