// In-memory tables: the slot store, slots as positions, and record numbers counted over
// the live slots.
#include "engine/storage/volatile/ABSMemoryTableData.h"

#include <bit>
#include <utility>

#include "engine/storage/volatile/ABSMemoryPageManager.h"

TABSMemoryTableData::TABSMemoryTableData(TABSDatabaseData& databaseData, std::string tableName, bool disableTempFiles,
                                         int32_t growth)
    : TABSVolatileTableData(databaseData, std::move(tableName), disableTempFiles,
                            std::make_unique<TABSMemoryPageManager>()),
      FGrowth(growth) {}

void TABSMemoryTableData::CreateRecordManager() {
  SetRecordManager(std::make_unique<TABSMemoryRecordManager>(GetRecordBufferSize(), FGrowth));
}

TABSMemoryRecordManager& TABSMemoryTableData::Records() const {
  return static_cast<TABSMemoryRecordManager&>(RecordManager());
}

int64_t TABSMemoryTableData::GetPositionBound(int32_t /*sessionID*/) {
  auto lock = LockGuard();
  const TABSMemoryRecordManager& records = Records();
  return records.RecordCount() == 0 ? 0 : int64_t{records.HighestSlot()} + 1;
}

int64_t TABSMemoryTableData::RecordIDToPosition(const TABSRecordID& recordID) { return recordID.PageNo; }

TABSRecordID TABSMemoryTableData::PositionToRecordID(int64_t position) { return {int32_t(position), 0}; }

TABSRecordID TABSMemoryTableData::RecordIDOfNumber(int64_t recNo) {
  // The slot is the last p whose live slots below it number at most recNo; found by
  // halving steps, so that the live counts add up to one pass over the range.
  const TABSMemoryRecordManager& records = Records();
  const int64_t end = int64_t{records.HighestSlot()} + 1;
  int64_t slot = records.LowestSlot();
  int64_t liveBelow = 0;
  for (int64_t step = int64_t(std::bit_floor(uint64_t(end - slot))); step > 0; step /= 2) {
    if (slot + step > end) continue;
    const int64_t live = records.CountLiveRecords(int32_t(slot), int32_t(slot + step));
    if (liveBelow + live <= recNo) {
      liveBelow += live;
      slot += step;
    }
  }
  return {int32_t(slot), 0};
}

int64_t TABSMemoryTableData::NumberOfRecord(const TABSRecordID& recordID) {
  const TABSMemoryRecordManager& records = Records();
  return records.CountLiveRecords(records.LowestSlot(), recordID.PageNo);
}

TABSMemoryDatabaseData::TABSMemoryDatabaseData() : TABSVolatileDatabaseData(kDatabaseName, std::nullopt) {}

std::unique_ptr<TABSTableData> TABSMemoryDatabaseData::OpenTableData(TABSCursorState& cursor) {
  return std::make_unique<TABSMemoryTableData>(*this, cursor.TableName, cursor.DisableTempFiles);
}
