// The record store of a disk table: stored records in the slots of record pages of the
// database file, found through the table's record page index (page number -> records on
// the page). A record's id is (record page, slot); ids, and so the walk over the table,
// follow page number, then slot.
//
// The store converts between the cursor's record buffer and the stored form through the
// table's field manager, fills the pages the index offers before it takes new ones, and
// gives a page back to the file (at the session's commit) when its last record goes. It
// keeps the record count and change counter in memory only: the table saves them in its
// most-updated file and loads them back through the setters below.
//
// Pages are read only after the record page check (type, owner table, live change
// counter), so that a stale id or a damaged index never makes another table's page, a
// BLOB page or a freed page look like records. Files of the old format, and databases
// opened for repair, skip the check.
#pragma once

#include <cstdint>

#include "engine/storage/btree/ABSBTreePageIndex.h"
#include "engine/storage/table/ABSBaseFieldManager.h"
#include "engine/storage/table/ABSBaseRecordManager.h"
#include "engine/storage/file/ABSDiskPageManager.h"
#include "engine/storage/table/ABSRecordBuffer.h"

class TABSSmallRecordPage;

class TABSDiskRecordManager : public TABSBaseRecordManager {
 public:
  // The layout comes from the field manager's current field list (20142 without fields,
  // 20174 when one stored record does not fit a page). pageIndexRoot is the root of the
  // table's record page index, -1 until RecordPageIndex().CreateRoot gives it one.
  TABSDiskRecordManager(TABSDiskPageManager& pageManager, TABSBaseFieldManager& fieldManager, int32_t tableID,
                        int32_t pageIndexRoot = -1);
  ~TABSDiskRecordManager() override;

  // Marks every record page free for the session and empties the page index; the record
  // count and change counter start from 0.
  void EmptyTable(int32_t sessionID) override;
  // Into the page the index offers, else into a new record page. 20135 without a record.
  bool InsertRecord(int32_t sessionID, const uint8_t* record, TABSRecordID& recordID) override;
  // False when the id names no record of the table. 20136 without a record.
  bool UpdateRecord(int32_t sessionID, const uint8_t* record, const TABSRecordID& recordID) override;
  // False when the id names no record of the table. A page left without records is
  // freed when the session commits and leaves the index at once.
  bool DeleteRecord(int32_t sessionID, TABSRecordID& recordID) override;
  void GetRecord(int32_t sessionID, TABSNavigationInfo& navigation) override;

  // Physical record numbers (0-based, in record-id order) and back: 20143 to 20148
  // "Record not found" for a number or id that names no record.
  TABSRecordID RecordNoToRecordID(int32_t sessionID, int64_t recordNo);
  int64_t RecordIDToRecordNo(int32_t sessionID, const TABSRecordID& recordID);

  // Positions for bitmaps and bookmarks: page number x R + slot. The bound is (last
  // record page + 1) x R, or 1 without record pages. A position that maps to no page
  // number gives an id with page -1, which names no record.
  int64_t GetPositionBound(int32_t sessionID);
  int64_t RecordIDToPosition(const TABSRecordID& recordID) const;
  TABSRecordID PositionToRecordID(int64_t position) const;

  // Loaded by the table from its most-updated file.
  using TABSBaseRecordManager::SetChangeCount;
  using TABSBaseRecordManager::SetRecordCount;

  // With repair mode on, any page is read as a record page of the table.
  void SetRepairMode(bool value) { FRepairMode = value; }
  bool RepairMode() const { return FRepairMode; }

  TABSBTreeRecordPageIndex& RecordPageIndex() { return FRecordPageIndex; }
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t StoredRecordSize() const { return FStoredRecordSize; }
  int32_t TableID() const { return FTableID; }

 private:
  // Whether the page may be read as a record page of the table: it passes the record
  // page check, or the check is skipped.
  bool Accepts(const TABSSmallRecordPage& page) const;
  // Whether the id's page can be fetched at all and its slot lies on a page.
  bool IsPlausible(const TABSRecordID& recordID) const;
  // The first (forward) or last occupied slot of the pages of the index from pageNo on,
  // in the direction of the walk; a page failing the check ends the walk with status 3.
  void FindInPages(int32_t sessionID, int32_t pageNo, bool forward, TABSNavigationInfo& navigation);
  void CopyOut(const TABSSmallRecordPage& page, int32_t slot, TABSNavigationInfo& navigation) const;
  // Tells the index how many records the page now holds (0 takes it out).
  void SetPageRecordCount(int32_t sessionID, int32_t pageNo, int32_t count);

  TABSDiskPageManager& FPageManager;
  TABSBaseFieldManager& FFieldManager;
  int32_t FTableID;
  int32_t FStoredRecordSize;
  int32_t FRecordsPerPage;
  TABSBTreeRecordPageIndex FRecordPageIndex;
  // The stored form of the record being written.
  TABSRecordBuffer FWorkBuffer;
  bool FRepairMode = false;
};
