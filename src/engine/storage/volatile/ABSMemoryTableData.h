// The in-memory database "MEMORY" and its tables, which live in memory only until they
// are dropped or the process ends. Records sit in the slots of an in-memory record store
// (the record id is (slot, 0)); deleting leaves gaps that navigation skips, and a table
// that became empty starts again at slot 0. Indexes live in an in-memory page store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/volatile/ABSMemoryRecordManager.h"
#include "engine/storage/volatile/ABSVolatileDatabaseData.h"
#include "engine/storage/volatile/ABSVolatileTableData.h"

class TABSMemoryTableData : public TABSVolatileTableData {
 public:
  // growth counts record slots (see TABSMemoryRecordManager).
  TABSMemoryTableData(TABSDatabaseData& databaseData, std::string tableName, bool disableTempFiles,
                      int32_t growth = TABSMemoryRecordManager::kDefaultGrowth);

  void CreateRecordManager() override;
  // Positions are slots: the bound is one above the highest slot in use.
  int64_t GetPositionBound(int32_t sessionID) override;
  int64_t RecordIDToPosition(const TABSRecordID& recordID) override;
  TABSRecordID PositionToRecordID(int64_t position) override;

  // 10015 before the table was created.
  TABSMemoryRecordManager& Records() const;

 protected:
  // The recNo-th live slot.
  TABSRecordID RecordIDOfNumber(int64_t recNo) override;
  // The live slots below the record's slot.
  int64_t NumberOfRecord(const TABSRecordID& recordID) override;

 private:
  int32_t FGrowth;
};

class TABSMemoryDatabaseData : public TABSVolatileDatabaseData {
 public:
  static constexpr const char* kDatabaseName = "MEMORY";

  TABSMemoryDatabaseData();

 protected:
  // An in-memory table (growth 1000 records).
  std::unique_ptr<TABSTableData> OpenTableData(TABSCursorState& cursor) override;
};
