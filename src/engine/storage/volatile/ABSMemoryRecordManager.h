// The record store of an in-memory table: records in slots of one array, a deletion
// bitmap beside it (bit set = slot deleted, least significant bit first), and the lowest
// and highest slot in use. The record id of a record is (slot, 0).
//
// New records always go after the highest slot in use, so deleting leaves gaps that
// navigation skips; slots are reused only once the table has become empty (the next
// record starts at slot 0 again). A 256-entry table of the clear bits of every byte value
// counts the live records of a slot range a byte at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/table/ABSBaseRecordManager.h"
#include "engine/storage/volatile/ABSRecordArray.h"

class TABSMemoryRecordManager : public TABSBaseRecordManager {
 public:
  static constexpr int32_t kDefaultGrowth = 1000;

  // recordSize: 10011 "Invalid record size = 0" unless positive. growth counts slots (at
  // least 1).
  explicit TABSMemoryRecordManager(int32_t recordSize, int32_t growth = kDefaultGrowth);

  void EmptyTable(int32_t sessionID) override;
  // False only when no slot number is left.
  bool InsertRecord(int32_t sessionID, const uint8_t* record, TABSRecordID& recordID) override;
  // False for a slot that holds no record.
  bool UpdateRecord(int32_t sessionID, const uint8_t* record, const TABSRecordID& recordID) override;
  // False for a slot that holds no record. When the highest record goes, recordID
  // receives the new highest slot.
  bool DeleteRecord(int32_t sessionID, TABSRecordID& recordID) override;
  void GetRecord(int32_t sessionID, TABSNavigationInfo& navigation) override;

  // Live records in the slots fromSlot .. toSlot - 1.
  int64_t CountLiveRecords(int32_t fromSlot, int32_t toSlot) const;

  int32_t LowestSlot() const { return FLowestSlot; }
  int32_t HighestSlot() const { return FHighestSlot; }
  int32_t Capacity() const { return static_cast<int32_t>(FRecords.Capacity()); }

 private:
  bool IsDeleted(int32_t slot) const { return (FDeleted[static_cast<size_t>(slot) >> 3] >> (slot & 7)) & 1; }
  void SetDeleted(int32_t slot, bool deleted);
  // A slot between lowest and highest whose record is not deleted.
  bool HoldsRecord(int64_t slot) const;
  // The first live slot in from .. FHighestSlot, the last one in FLowestSlot .. from; -1
  // for none.
  int32_t NextLiveSlot(int64_t from) const;
  int32_t PriorLiveSlot(int64_t from) const;
  void Grow();

  int32_t FGrowth;
  TABSRecordArray FRecords;
  std::vector<uint8_t> FDeleted;
  int32_t FLowestSlot = 0;
  int32_t FHighestSlot = 0;
};
