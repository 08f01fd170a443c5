// The layout of one record page (page type 10) of a disk table, read and changed in place
// through a page the caller keeps pinned. The data area holds an occupancy bitmap of
// ceil(R / 8) bytes (bit i of slot i: byte i div 8, bit i mod 8, least significant bit
// first; set = the slot holds a record) followed by R slots of S bytes each, the stored
// records. R follows from the page size and S alone, so nothing on the page says how many
// slots it has; bits past the last slot are ignored wherever they are met.
//
// The disk record manager finds slots here (first free, next and prior occupied, the
// n-th occupied) and decides with the record page check whether a page may be read as a
// record page of its table at all.
#pragma once

#include <cstdint>

#include "engine/storage/file/ABSPage.h"

class TABSSmallRecordPage {
 public:
  // R for a page data area of dataSize bytes and stored records of storedRecordSize
  // bytes: trunc((D - 1) / (S + 0.125)), so that the bitmap and the slots always fit.
  // 20174 when not even one record fits.
  static int32_t RecordsPerPage(int32_t dataSize, int32_t storedRecordSize);
  static int32_t BitmapSize(int32_t recordsPerPage) { return (recordsPerPage + 7) / 8; }

  // 20140 when the bitmap and recordsPerPage slots of recordSize bytes do not fit the
  // page's data area.
  TABSSmallRecordPage(TABSPage& page, int32_t recordsPerPage, int32_t recordSize);

  TABSPage& Page() const { return FPage; }
  int32_t RecordsPerPage() const { return FRecordsPerPage; }

  // Whether the page may be taken for a record page of table tableID: its change counter
  // is not past the wrap value (the freed mark is), its type is 10 and its owner is the
  // table.
  bool IsRecordPageOf(int32_t tableID) const;
  // Makes a new page a record page of the table.
  void InitRecordPage(int32_t tableID);

  // Slots outside 0 .. R - 1 hold nothing.
  bool IsSlotUsed(int32_t slot) const;
  // Number of occupied slots.
  int32_t UsedSlotCount() const;
  // Occupied slots below `slot` (all of them for slot >= R).
  int32_t UsedSlotsBefore(int32_t slot) const;
  // The lowest clear slot; -1 when the page is full.
  int32_t FirstFreeSlot() const;
  // The first occupied slot above `slot` (from the start for -1) and the last one below
  // it (from the end for R or more); -1 for none.
  int32_t NextUsedSlot(int32_t slot) const;
  int32_t PriorUsedSlot(int32_t slot) const;
  // The occupied slot with the given 0-based ordinal; -1 past the last one.
  int32_t UsedSlotAt(int32_t ordinal) const;

  // The S bytes of a slot; the slot must be in 0 .. R - 1.
  const uint8_t* SlotData(int32_t slot) const;
  // Copies S bytes into the slot, sets its bit and marks the page dirty.
  void WriteSlot(int32_t slot, const uint8_t* storedRecord);
  // Clears the slot's bit and marks the page dirty.
  void ClearSlot(int32_t slot);
  // Takes the lowest free slot for the record; 20141 when the page is full.
  int32_t AddRecord(const uint8_t* storedRecord);

 private:
  const uint8_t* Bitmap() const { return FPage.PageData(); }
  uint8_t* Bitmap() { return FPage.PageData(); }
  // The bitmap byte with only the bits of real slots left.
  uint8_t SlotBits(int32_t byteNo) const;
  void SetSlotBit(int32_t slot, bool used);

  TABSPage& FPage;
  int32_t FRecordsPerPage;
  int32_t FRecordSize;
  int32_t FBitmapSize;
};
