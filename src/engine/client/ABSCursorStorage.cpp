// The storage kinds as the local cursor sees them: tables without a file, and disk
// tables with their locks.
#include "engine/client/ABSCursorStorage.h"

#include <optional>

#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/disk/ABSDiskTableData.h"
#include "engine/storage/volatile/ABSTemporaryTableData.h"
#include "engine/storage/volatile/ABSVolatileTableData.h"
#include "engine/types/ABSExcept.h"

void TABSCursorStorage::Navigate(TABSCursorState& cursor, TABSNavigationInfo& navigation, bool refresh) {
  // The general case: the record manager answers for the session; refresh plays no part here.
  FTableData.RecordManager().GetRecord(cursor.SessionID(), navigation);
}

namespace {

// Temporary and in-memory tables.
class TABSVolatileCursorStorage : public TABSCursorStorage {
 public:
  explicit TABSVolatileCursorStorage(TABSVolatileTableData& tableData)
      : TABSCursorStorage(tableData),
        FVolatileTable(tableData),
        FTemporary(dynamic_cast<TABSTemporaryTableData*>(&tableData) != nullptr) {}

  bool Temporary() const override { return FTemporary; }
  std::unique_ptr<TABSBlobValue> OpenBlob(TABSCursorState& cursor, const uint8_t* record, int32_t fieldNo) override {
    // Volatile tables keep BLOBs in their own streams, so the cursor is not needed.
    return FVolatileTable.OpenBlobStream(record, fieldNo);
  }
  void AssignBlob(uint8_t* record, int32_t fieldNo, TABSBlobValue& value) override {
    FVolatileTable.CreateBlobStream(record, fieldNo, value);
  }

 private:
  TABSVolatileTableData& FVolatileTable;
  bool FTemporary;
};

// Tables of a database file.
class TABSDiskCursorStorage : public TABSCursorStorage {
 public:
  explicit TABSDiskCursorStorage(TABSDiskTableData& tableData)
      : TABSCursorStorage(tableData), FDiskTable(tableData), FDatabase(tableData.DiskDatabaseData()) {}

  // Disk tables are the only storage whose changes can wait for a transaction.
  bool Transactional() const override { return true; }
  // Read at each call, so a database opened in single-user mode grants every lock at once.
  bool MultiUser() const override { return FDatabase.MultiUser(); }
  bool LockTable(int32_t sessionID, uint8_t lockType, uint32_t pauseMs, int32_t tries) override {
    // Table and record locks go through the database's lock manager and the table's own locks
    // file.
    return FDatabase.LockManager().LockTable(sessionID, lockType, false, pauseMs, tries, FDiskTable.LocksFile());
  }
  void UnlockTable(int32_t sessionID, uint8_t lockType, bool tolerateMissing) override {
    FDatabase.LockManager().UnlockTable(sessionID, lockType, false, tolerateMissing, FDiskTable.LocksFile());
  }
  bool LockRecord(int32_t sessionID, const TABSRecordID& recordID, uint32_t pauseMs, int32_t tries) override {
    return FDatabase.LockManager().LockRecord(sessionID, FDiskTable.LocksFile(), pauseMs, tries, recordID);
  }
  void UnlockRecord(int32_t sessionID, const TABSRecordID& recordID) override {
    FDatabase.LockManager().UnlockRecord(sessionID, FDiskTable.LocksFile(), recordID);
  }

  std::unique_ptr<TReadScope> BeginRead(int32_t sessionID, int32_t errorCode) override {
    // The read lasts as long as the returned scope.
    return std::make_unique<TDiskReadScope>(FDiskTable, sessionID, errorCode);
  }
  void Navigate(TABSCursorState& cursor, TABSNavigationInfo& navigation, bool refresh) override {
    // Unlike the base, the disk table gets the cursor and the refresh flag.
    FDiskTable.GetRecord(cursor, navigation, refresh);
  }
  void PrepareInsert(int32_t sessionID) override {
    // Other processes may have taken auto-increment values since.
    if (MultiUser()) FDiskTable.RefreshCounters(sessionID);
  }

  std::unique_ptr<TABSBlobValue> OpenBlob(TABSCursorState& cursor, const uint8_t* record, int32_t fieldNo) override {
    return FDiskTable.OpenBlobStream(cursor, record, fieldNo);
  }
  void AssignBlob(uint8_t* record, int32_t fieldNo, TABSBlobValue& value) override {
    FDiskTable.CreateBlobStream(record, fieldNo, value);
  }
  void FreeRecordBlobs(uint8_t* record) override {
    // The table's guard keeps the table from being unloaded during the walk; an unloaded table has
    // no cached BLOBs to free.
    auto lock = FDiskTable.LockGuard();
    if (!FDiskTable.Loaded()) return;
    const TABSFieldDefs& fieldDefs = FDiskTable.FieldManager().FieldDefs();
    for (int32_t fieldNo = 0; fieldNo < fieldDefs.Count(); ++fieldNo) {
      // Each field of a BLOB base type has its cached value freed for this buffer.
      if (IsBlobBaseType(fieldDefs.Items(fieldNo).BaseType())) FDiskTable.Blobs().FreeCachedBlob(record, fieldNo);
    }
  }

 private:
  class TDiskReadScope : public TReadScope {
   public:
    TDiskReadScope(TABSDiskTableData& tableData, int32_t sessionID, int32_t errorCode)
        : FDatabaseLock(tableData.LockGuard()), FLock(tableData, sessionID, kABSTableLockRead, errorCode) {}

   private:
    // The read lock is taken inside the database lock.
    std::unique_lock<platform::CriticalSection> FDatabaseLock;
    // Declared after FDatabaseLock, so it is built after it and destroyed before it: the read lock
    // is released while the database lock is still held.
    TABSDiskTableData::TLockScope FLock;
  };

  TABSDiskTableData& FDiskTable;
  TABSDiskDatabaseData& FDatabase;
};

}  // namespace

std::unique_ptr<TABSCursorStorage> TABSCursorStorage::Create(TABSTableData& tableData) {
  // Volatile table data is tried first, then disk table data.
  if (auto* volatileTable = dynamic_cast<TABSVolatileTableData*>(&tableData)) {
    return std::make_unique<TABSVolatileCursorStorage>(*volatileTable);
  }
  if (auto* diskTable = dynamic_cast<TABSDiskTableData*>(&tableData)) {
    return std::make_unique<TABSDiskCursorStorage>(*diskTable);
  }
  // Table data of neither kind gets no storage: error 10121.
  throw EABSException(10121, "Nil pointer occured");
}
