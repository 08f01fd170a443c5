// Temporary tables: the append-only record store, ordinals as positions, and the refusal
// of every change to a stored record.
#include "engine/storage/volatile/ABSTemporaryTableData.h"

#include <utility>

#include "engine/storage/volatile/ABSTemporaryPageManager.h"

// The records and the index page store each get the whole memoryShare as their own limit, and both
// use the same temporary-files setting.
TABSTemporaryTableData::TABSTemporaryTableData(TABSDatabaseData& databaseData, std::string tableName,
                                               bool disableTempFiles, uint64_t memoryShare, int32_t growth,
                                               int32_t blockSize)
    : TABSVolatileTableData(databaseData, std::move(tableName), disableTempFiles,
                            std::make_unique<TABSTemporaryPageManager>(disableTempFiles, memoryShare)),
      FMemoryShare(memoryShare),
      FGrowth(growth),
      FBlockSize(blockSize) {}

void TABSTemporaryTableData::CreateRecordManager() {
  // The record store is sized by the table's record buffer, so every insert copies exactly one
  // buffer.
  SetRecordManager(std::make_unique<TABSTemporaryRecordManager>(GetRecordBufferSize(), FGrowth, FBlockSize,
                                                                DisableTempFiles(), FMemoryShare));
}

TABSTemporaryRecordManager& TABSTemporaryTableData::Records() const {
  // The cast holds because CreateRecordManager only ever installs a TABSTemporaryRecordManager.
  return static_cast<TABSTemporaryRecordManager&>(RecordManager());
}

int64_t TABSTemporaryTableData::GetPositionBound(int32_t /*sessionID*/) {
  auto lock = LockGuard();
  // Ordinals run from 0 to count - 1 without gaps, so the record count is the position bound.
  return RecordManager().RecordCount();
}

int64_t TABSTemporaryTableData::RecordIDToPosition(const TABSRecordID& recordID) { return recordID.ToOrdinal(); }

TABSRecordID TABSTemporaryTableData::PositionToRecordID(int64_t position) {
  return TABSRecordID::FromOrdinal(position);
}

bool TABSTemporaryTableData::UpdateRecord(TABSCursorState& /*cursor*/) { return false; }

bool TABSTemporaryTableData::DeleteRecord(TABSCursorState& /*cursor*/) { return false; }

// Nothing is ever removed, so the recNo-th record is the one with ordinal recNo; no slots are
// skipped as in the in-memory table.
TABSRecordID TABSTemporaryTableData::RecordIDOfNumber(int64_t recNo) { return TABSRecordID::FromOrdinal(recNo); }

int64_t TABSTemporaryTableData::NumberOfRecord(const TABSRecordID& recordID) { return recordID.ToOrdinal(); }

TABSTemporaryDatabaseData::TABSTemporaryDatabaseData(std::optional<uint64_t> memoryShare)
    : TABSVolatileDatabaseData(kDatabaseName, memoryShare) {}

std::unique_ptr<TABSTableData> TABSTemporaryDatabaseData::OpenTableData(TABSCursorState& cursor) {
  // The table takes the cursor's temporary-files setting and the database's memory share, with the
  // default growth and block size.
  return std::make_unique<TABSTemporaryTableData>(*this, cursor.TableName, cursor.DisableTempFiles, MemoryShare());
}
