// What temporary and in-memory tables have in common, the tables of the two process-wide
// databases that never touch a database file: their indexes live in a page store of
// their own (temporary or in-memory pages), their BLOB values in a temporary BLOB store,
// and they take no table or record locks. The two kinds differ in their record store and
// in how record ids map to positions and record numbers.
//
// Record numbers here are physical and 0-based: the n-th record of the store's own
// order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/table/ABSBlobValue.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/table/ABSTableData.h"
#include "engine/storage/volatile/ABSTemporaryBlobStore.h"

class TABSVolatileTableData : public TABSTableData {
 public:
  // indexPages keeps the pages of every index of the table, persistent or temporary.
  TABSVolatileTableData(TABSDatabaseData& databaseData, std::string tableName, bool disableTempFiles,
                        std::unique_ptr<TABSPageManager> indexPages);
  ~TABSVolatileTableData() override;

  // Creates the record store and the B-trees of the declared indexes. 10132 for a table
  // without fields.
  void CreateTable() override;
  // Unless forced: 20017 while a cursor is open on the table. Then frees everything the
  // table stored: its indexes, constraints, records and BLOB values. The table data
  // object stays in its database's list until the caller closes it there.
  void DeleteTable(int32_t sessionID, bool force) override;
  // The record number (0-based) outside 0 .. count - 1 puts the cursor before the first
  // or after the last record.
  void SetRecNoPhysical(TABSCursorState& cursor, int64_t recNo) override;
  int64_t GetRecNoPhysical(TABSCursorState& cursor) override;
  int64_t GetRecordCountForCursor(TABSCursorState& cursor) override;

  // Assigns a BLOB value to the BLOB field fieldNo of a record buffer (see
  // TABSTemporaryBlobStore::Assign).
  void CreateBlobStream(uint8_t* recordBuffer, int32_t fieldNo, TABSBlobValue& value);
  // The value of the BLOB field fieldNo of a record buffer, for reading and writing; a
  // new, empty one for a NULL field (see TABSTemporaryBlobStore::Open).
  std::unique_ptr<TABSBlobValue> OpenBlobStream(const uint8_t* recordBuffer, int32_t fieldNo);
  TABSTemporaryBlobStore& BlobStore() { return FBlobs; }

 protected:
  // The records with their BLOB values.
  void EmptyRecords(TABSCursorState& cursor) override;
  // The record id of record number recNo, 0 <= recNo < record count.
  virtual TABSRecordID RecordIDOfNumber(int64_t recNo) = 0;
  // The 0-based record number of a record.
  virtual int64_t NumberOfRecord(const TABSRecordID& recordID) = 0;

 private:
  std::unique_ptr<TABSPageManager> FIndexPages;
  TABSTemporaryBlobStore FBlobs;
};
