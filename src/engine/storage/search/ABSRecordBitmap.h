// The result of a cursor's search kept as one bit per record, so that record counts,
// record numbers and navigation under the cursor's conditions need no new search while
// the table is unchanged. Bit positions are either positions in the cursor's index
// (IndexOrdered) or the storage's physical record positions; the table data turns them
// back into records. Version is the table's change counter when the bitmap was filled:
// any change the cursor did not make itself leaves the bitmap stale, and the next search
// that needs it fills it again. Changes made through the cursor itself keep it current
// bit by bit (TABSTableData re-stamps it).
//
// Duplicate removal of a B-tree index sees the bitmap through TABSIndexRecordBitmap.
#pragma once

#include <cstdint>

#include "engine/storage/btree/ABSIndexRecordSource.h"
#include "engine/storage/search/ABSBitsArray.h"

class TABSTableData;

class TABSRecordBitmap : public TABSIndexRecordBitmap {
 public:
  static constexpr int32_t kNeverFilled = -1;

  // Empties the bitmap for a new fill: bound to the table, ordered by the index (-1:
  // physical positions), stamped with `version`, not active until the fill is done.
  void Reset(TABSTableData& tableData, int32_t orderIndexID, int32_t version);
  // Forgets the fill (a condition of the cursor changed).
  void Invalidate();
  // Never filled, or the table's change counter moved since. 10425 without a table.
  bool IsStale() const;
  // The table's current change counter becomes the version (after a change made
  // through the cursor was applied bit by bit).
  void Restamp();

  // The bit at a position; positions past the end read as clear.
  bool IsSet(int64_t position) const;
  // Sets or clears the bit, growing the array for a position past its end.
  void SetPosition(int64_t position, bool value);

  // TABSIndexRecordBitmap: index-ordered bitmaps go by the index position, the others
  // by the record's physical position.
  bool IsRecordSet(int64_t indexPosition, const TABSRecordID& recordID) override;
  void ClearRecord(int64_t indexPosition, const TABSRecordID& recordID) override;

  TABSBitsArray Bits;
  TABSTableData* TableData = nullptr;
  // The cursor navigates through the bitmap.
  bool Active = false;
  bool IndexOrdered = false;
  // The index whose positions the bits are; -1 for physical positions.
  int32_t OrderIndexID = -1;
  int32_t Version = kNeverFilled;

 private:
  TABSTableData& CheckedTableData() const;
  int64_t PositionOf(int64_t indexPosition, const TABSRecordID& recordID) const;
};
