// Creating and deleting temporary and in-memory tables, their record numbers and their
// BLOB values.
#include "engine/storage/volatile/ABSVolatileTableData.h"

#include <utility>
#include <vector>

#include "engine/types/ABSExcept.h"

TABSVolatileTableData::TABSVolatileTableData(TABSDatabaseData& databaseData, std::string tableName,
                                             bool disableTempFiles, std::unique_ptr<TABSPageManager> indexPages)
    : TABSTableData(databaseData, std::move(tableName), disableTempFiles),
      FIndexPages(std::move(indexPages)),
      FBlobs(disableTempFiles) {
  // The base is handed the same page store twice, so every page the table's indexes use, in both
  // roles the base keeps, comes from FIndexPages.
  SetPageManagers(*FIndexPages, *FIndexPages);
}

TABSVolatileTableData::~TABSVolatileTableData() {
  // The open B-trees go before the pages they stand on.
  IndexManager().CloseAllIndexes();
}

void TABSVolatileTableData::CreateTable() {
  auto lock = LockGuard();
  // The field check comes before any store is made, so a table without fields throws 10132 with no
  // record store or index tree left behind.
  if (FieldManager().FieldDefs().Count() == 0) {
    throw EABSException(10132, "Error creating table - no fields were specified");
  }
  CreateRecordManager();
  IndexManager().CreateIndexTrees(kABSSystemSessionID);
  // The new record store and the empty index trees are committed under the system session, not the
  // session of whoever asked for the table.
  CommitChanges(kABSSystemSessionID, false);
}

void TABSVolatileTableData::DeleteTable(int32_t sessionID, bool force) {
  auto lock = LockGuard();
  // The base call runs first; if it throws (an open cursor when not forced), no index, constraint,
  // record store or BLOB value has been touched.
  TABSTableData::DeleteTable(sessionID, force);
  // The index ids are copied out before any index is dropped, so the drops never run while
  // indexDefs is still being walked.
  std::vector<int32_t> indexIDs;
  const TABSIndexDefs& indexDefs = IndexManager().IndexDefs();
  for (int32_t i = 0; i < indexDefs.Count(); ++i) indexIDs.push_back(indexDefs.Items(i).ObjectID);
  for (int32_t indexID : indexIDs) IndexManager().DropIndex(sessionID, indexID);
  CommitChanges(sessionID, false);
  ConstraintManager().ConstraintDefs().Clear();
  // The record store and the BLOB values go last, after the commit that records the dropped
  // indexes.
  SetRecordManager(nullptr);
  FBlobs.Clear();
}

void TABSVolatileTableData::EmptyRecords(TABSCursorState& cursor) {
  TABSTableData::EmptyRecords(cursor);
  // The base empties the records; their BLOB values live apart in FBlobs and are cleared here.
  FBlobs.Clear();
}

void TABSVolatileTableData::SetRecNoPhysical(TABSCursorState& cursor, int64_t recNo) {
  auto lock = LockGuard();
  // Example with 3 records: recNo -1 sets IsBOF, recNo 3 sets IsEOF, recNo 1 sets RecordID to
  // record 1; out of range, RecordID keeps its old value.
  const int64_t count = RecordManager().RecordCount();
  cursor.IsBOF = recNo < 0;
  cursor.IsEOF = recNo >= count;
  if (!cursor.IsBOF && !cursor.IsEOF) cursor.RecordID = RecordIDOfNumber(recNo);
}

int64_t TABSVolatileTableData::GetRecNoPhysical(TABSCursorState& cursor) {
  auto lock = LockGuard();
  return NumberOfRecord(cursor.RecordID);
}

int64_t TABSVolatileTableData::GetRecordCountForCursor(TABSCursorState& /*cursor*/) {
  auto lock = LockGuard();
  return RecordManager().RecordCount();
}

void TABSVolatileTableData::CreateBlobStream(uint8_t* recordBuffer, int32_t fieldNo, TABSBlobValue& value) {
  FBlobs.Assign(recordBuffer, FieldManager().FieldDefs(), fieldNo, value);
}

std::unique_ptr<TABSBlobValue> TABSVolatileTableData::OpenBlobStream(const uint8_t* recordBuffer, int32_t fieldNo) {
  return FBlobs.Open(recordBuffer, FieldManager().FieldDefs(), fieldNo);
}
