// The defaults every record store shares: record-id order and the record count guess.
#include "engine/storage/table/ABSBaseRecordManager.h"

#include "engine/types/ABSExcept.h"

int32_t TABSBaseRecordManager::CheckedRecordSize(int32_t recordSize, int32_t errorCode) {
  if (recordSize <= 0) throw EABSException(errorCode, "Invalid record size = %d", {recordSize});
  return recordSize;
}

int32_t TABSBaseRecordManager::CompareRecordIds(const TABSRecordID& a, const TABSRecordID& b) const {
  return CompareRecordIDs(a, b);
}

int64_t TABSBaseRecordManager::GetApproximateRecordCount(int32_t /*sessionID*/, const TABSRecordID& /*from*/,
                                                         const TABSRecordID& /*to*/) {
  return FRecordCount / 2;
}
