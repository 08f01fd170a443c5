// The record store behind one table, whatever holds the records: the disk record manager
// keeps them in record pages of the database file, the temporary and in-memory managers
// in memory (and spill files). The table data drives it with record buffers of the
// table's record size and record ids; cursors walk it with navigation requests.
//
// Every operation takes the session id first, so that a store that keeps per-session
// state (the disk store's uncommitted pages) can tell sessions apart; the others ignore
// it. Refusals that the table data reports to the cursor as outcome codes (a record that
// cannot be updated or deleted) are results, not exceptions.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/storage/table/ABSRecordID.h"

// What a navigation request asks for.
enum class TABSNavigationDirection : uint8_t {
  Current = 0,   // re-read the record named by the request's record id
  Forward = 1,   // the record after it (the first one with FromFirst)
  Backward = 2,  // the record before it (the last one with FromLast)
};

// How a navigation request ended.
enum class TABSNavigationStatus : uint8_t {
  Found = 0,
  BeforeFirst = 1,
  AfterLast = 2,
  NotFound = 3,
};

struct TABSNavigationInfo {
  TABSNavigationDirection Direction = TABSNavigationDirection::Current;
  // Start before the first record (forward) or after the last one (backward) instead of
  // at RecordID; a forward step from the last position ends after the last record, a
  // backward step from the first position before the first.
  bool FromFirst = false;
  bool FromLast = false;
  // In: the current position. Out: the record found.
  TABSRecordID RecordID;
  // Receives a copy of the record found (record size bytes); null to position only.
  uint8_t* RecordBuffer = nullptr;
  TABSNavigationStatus Status = TABSNavigationStatus::NotFound;
};

class TABSBaseRecordManager {
 public:
  explicit TABSBaseRecordManager(int32_t recordSize) : FRecordSize(recordSize) {}
  virtual ~TABSBaseRecordManager() = default;
  TABSBaseRecordManager(const TABSBaseRecordManager&) = delete;
  TABSBaseRecordManager& operator=(const TABSBaseRecordManager&) = delete;

  // Removes every record.
  virtual void EmptyTable(int32_t sessionID) = 0;
  // Stores a copy of `record`; false when the store refuses it. recordID receives the
  // new record's id.
  virtual bool InsertRecord(int32_t sessionID, const uint8_t* record, TABSRecordID& recordID) = 0;
  // Overwrites the record; false when there is no such record or the store cannot change
  // records.
  virtual bool UpdateRecord(int32_t sessionID, const uint8_t* record, const TABSRecordID& recordID) = 0;
  // Removes the record; false when there is no such record or the store cannot remove
  // records. A store may hand back another position in recordID (the in-memory store
  // names its new last record when the last one went).
  virtual bool DeleteRecord(int32_t sessionID, TABSRecordID& recordID) = 0;
  // Moves as the request asks and fills in its status, record id and buffer.
  virtual void GetRecord(int32_t sessionID, TABSNavigationInfo& navigation) = 0;
  // -1, 0 or 1 in the store's record order.
  virtual int32_t CompareRecordIds(const TABSRecordID& a, const TABSRecordID& b) const;
  // A guess at the number of records between two positions, for choosing between an
  // index range and a scan: half the record count.
  virtual int64_t GetApproximateRecordCount(int32_t sessionID, const TABSRecordID& from, const TABSRecordID& to);

  int64_t RecordCount() const { return FRecordCount; }
  // Moves with every change that a cursor must notice.
  int32_t ChangeCount() const { return FChangeCount; }
  int32_t RecordSize() const { return FRecordSize; }

 protected:
  // "Invalid record size = 0" with the caller's code for a size that is not positive.
  static int32_t CheckedRecordSize(int32_t recordSize, int32_t errorCode);

  // Where a navigation request leads in a store whose records sit at ordered integer
  // positions (ordinals, slots): after(p) is the first record position above p, before(p)
  // the last one below p (-1 for none), holds(p) whether a record is at p. Without a
  // target the request's status is set and -1 returned.
  template <class TAfter, class TBefore, class THolds>
  static int64_t NavigationTarget(TABSNavigationInfo& navigation, int64_t current, TAfter after, TBefore before,
                                  THolds holds) {
    constexpr int64_t kBeyondAll = std::numeric_limits<int64_t>::max();
    int64_t target = -1;
    navigation.Status = TABSNavigationStatus::NotFound;
    switch (navigation.Direction) {
      case TABSNavigationDirection::Current:
        if (holds(current)) target = current;
        break;
      case TABSNavigationDirection::Forward:
        if (!navigation.FromLast) target = after(navigation.FromFirst ? -1 : current);
        if (target < 0) navigation.Status = TABSNavigationStatus::AfterLast;
        break;
      case TABSNavigationDirection::Backward:
        if (!navigation.FromFirst) target = before(navigation.FromLast ? kBeyondAll : current);
        if (target < 0) navigation.Status = TABSNavigationStatus::BeforeFirst;
        break;
    }
    return target;
  }

  void SetRecordCount(int64_t count) { FRecordCount = count; }
  void SetChangeCount(int32_t count) { FChangeCount = count; }
  // The counter wraps instead of overflowing: only its changing matters.
  void NoteChange() { FChangeCount = static_cast<int32_t>(static_cast<uint32_t>(FChangeCount) + 1u); }

 private:
  int64_t FRecordCount = 0;
  int32_t FChangeCount = 0;
  int32_t FRecordSize;
};
