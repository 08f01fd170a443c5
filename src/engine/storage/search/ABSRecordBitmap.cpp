// The record bitmap: staleness against the table's change counter and the mapping of
// records to bit positions for duplicate removal.
#include "engine/storage/search/ABSRecordBitmap.h"

#include <limits>

#include "engine/storage/table/ABSTableData.h"
#include "engine/types/ABSExcept.h"

namespace {

// Positions beyond what a bit array can hold cannot name a record of the bitmap.
bool Addressable(int64_t position) { return position >= 0 && position < std::numeric_limits<int32_t>::max(); }

}  // namespace

// Every use of the change counter or of record positions goes through here, so an unbound bitmap
// raises 10425 instead of dereferencing null.
TABSTableData& TABSRecordBitmap::CheckedTableData() const {
  if (TableData == nullptr) throw EABSException(10425, "Nil pointer occured");
  return *TableData;
}

// IndexOrdered and OrderIndexID both come from orderIndexID, so they always agree. SetSize(0)
// drops every bit and zeroes the set count.
void TABSRecordBitmap::Reset(TABSTableData& tableData, int32_t orderIndexID, int32_t version) {
  TableData = &tableData;
  IndexOrdered = orderIndexID >= 0;
  OrderIndexID = orderIndexID;
  Version = version;
  Active = false;
  Bits.SetSize(0);
}

void TABSRecordBitmap::Invalidate() {
  Active = false;
  Version = kNeverFilled;
  Bits.SetSize(0);
}

bool TABSRecordBitmap::IsStale() const {
  // Checked first, so a bitmap that was never reset needs no table to answer.
  if (Version == kNeverFilled) return true;
  return Version != CheckedTableData().RecordManager().ChangeCount();
}

void TABSRecordBitmap::Restamp() { Version = CheckedTableData().RecordManager().ChangeCount(); }

bool TABSRecordBitmap::IsSet(int64_t position) const {
  // The range checks run before the int32 cast and GetBit, so negative or huge positions read as
  // clear instead of throwing.
  return Addressable(position) && position < Bits.BitCount() && Bits.GetBit(int32_t(position));
}

void TABSRecordBitmap::SetPosition(int64_t position, bool value) {
  if (!Addressable(position)) {
    throw EABSException(10429, "Invalid bit no = %d, number of bits = %d", {position, Bits.BitCount()});
  }
  if (position >= Bits.BitCount()) {
    // Clearing a bit past the end changes nothing, because it already reads as clear. Setting one
    // grows the array to position + 1 bits.
    if (!value) return;
    Bits.SetSize(int32_t(position) + 1);
  }
  Bits.SetBit(int32_t(position), value);
}

int64_t TABSRecordBitmap::PositionOf(int64_t indexPosition, const TABSRecordID& recordID) const {
  return IndexOrdered ? indexPosition : CheckedTableData().RecordIDToPosition(recordID);
}

bool TABSRecordBitmap::IsRecordSet(int64_t indexPosition, const TABSRecordID& recordID) {
  return IsSet(PositionOf(indexPosition, recordID));
}

void TABSRecordBitmap::ClearRecord(int64_t indexPosition, const TABSRecordID& recordID) {
  const int64_t position = PositionOf(indexPosition, recordID);
  // Only a set bit is cleared, so a position past the end is ignored rather than raising from
  // SetBit.
  if (IsSet(position)) Bits.SetBit(int32_t(position), false);
}
