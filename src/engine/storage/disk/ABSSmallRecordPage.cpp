// Bitmap walks and slot access of a record page. The walks go a bitmap byte at a time,
// so that a sparse or a full page costs one test per eight slots; the last byte is masked
// down to the real slots, so stray bits left in its padding never count as records.
#include "engine/storage/disk/ABSSmallRecordPage.h"

#include <bit>
#include <cstring>

#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"

namespace {

// Codes of the three errors this file throws: bad slot layout, full page and a record too large
// for any page.
constexpr int32_t kInvalidRecordCountError = 20140;
constexpr int32_t kPageFullError = 20141;
constexpr int32_t kRecordTooLargeError = 20174;

}  // namespace

int32_t TABSSmallRecordPage::RecordsPerPage(int32_t dataSize, int32_t storedRecordSize) {
  // (D - 1) / (S + 1/8) in integers: the same quotient without rounding questions.
  const int64_t records =
      storedRecordSize > 0 && dataSize > 1 ? int64_t{8} * (dataSize - 1) / (int64_t{8} * storedRecordSize + 1) : 0;
  if (records <= 0) {
    throw EABSException(kRecordTooLargeError,
                        "Cannot create table. Record is too large to fit in current database page. Please "
                        "increase page size of database file or decrease record size");
  }
  return int32_t(records);
}

TABSSmallRecordPage::TABSSmallRecordPage(TABSPage& page, int32_t recordsPerPage, int32_t recordSize)
    : FPage(page), FRecordsPerPage(recordsPerPage), FRecordSize(recordSize), FBitmapSize(BitmapSize(recordsPerPage)) {
  // The sums are computed in int64 so that a large count or record size cannot overflow past the
  // size check.
  const bool fits = recordsPerPage > 0 && recordSize > 0 && page.PageBuffer() &&
                    int64_t{FBitmapSize} + int64_t{recordsPerPage} * recordSize <= page.PageDataSize() &&
                    int64_t{page.PageHeaderSize()} + page.PageDataSize() <= page.BufferSize();
  if (!fits) throw EABSException(kInvalidRecordCountError, "Invalid number of records on page");
}

bool TABSSmallRecordPage::IsRecordPageOf(int32_t tableID) const {
  return FPage.PageChangeCount() <= kABSPageCounterWrap && FPage.PageType() == kABSPageTypeTableRecord &&
         FPage.OwnerTableId() == tableID;
}

void TABSSmallRecordPage::InitRecordPage(int32_t tableID) {
  FPage.SetPageType(kABSPageTypeTableRecord);
  FPage.SetOwnerTableId(tableID);
  // Only the bitmap is cleared, so no slot counts as used; the slot bytes are left as they are.
  std::memset(Bitmap(), 0, size_t(FBitmapSize));
  FPage.SetDirty(true);
}

uint8_t TABSSmallRecordPage::SlotBits(int32_t byteNo) const {
  const int32_t slotsInByte = FRecordsPerPage - byteNo * 8;
  const uint8_t bits = Bitmap()[byteNo];
  // byteNo stays below the bitmap size, so slotsInByte is at least 1 and the shift stays in range.
  // For example, R = 20 leaves 4 slots in byte 2, giving a mask of 0x0F.
  return slotsInByte >= 8 ? bits : uint8_t(bits & ((1u << slotsInByte) - 1u));
}

bool TABSSmallRecordPage::IsSlotUsed(int32_t slot) const {
  // The range check comes before the bitmap is read, so out-of-range slots read nothing.
  return slot >= 0 && slot < FRecordsPerPage && ((Bitmap()[slot / 8] >> (slot % 8)) & 1u) != 0;
}

int32_t TABSSmallRecordPage::UsedSlotCount() const { return UsedSlotsBefore(FRecordsPerPage); }

int32_t TABSSmallRecordPage::UsedSlotsBefore(int32_t slot) const {
  if (slot <= 0) return 0;
  if (slot > FRecordsPerPage) slot = FRecordsPerPage;
  int32_t count = 0;
  const int32_t wholeBytes = slot / 8;
  for (int32_t byteNo = 0; byteNo < wholeBytes; ++byteNo) count += std::popcount(SlotBits(byteNo));
  // For example, slot 10 counts all of byte 0 plus bits 0 and 1 of byte 1.
  if (slot % 8 != 0) count += std::popcount(uint8_t(SlotBits(wholeBytes) & ((1u << (slot % 8)) - 1u)));
  return count;
}

int32_t TABSSmallRecordPage::FirstFreeSlot() const {
  for (int32_t byteNo = 0; byteNo < FBitmapSize; ++byteNo) {
    const uint8_t bits = Bitmap()[byteNo];
    if (bits == 0xFF) continue;
    // countr_one gives the lowest clear bit. Only the last byte has padding, so a clear bit at R
    // or above means every real slot is taken.
    const int32_t slot = byteNo * 8 + std::countr_one(bits);
    return slot < FRecordsPerPage ? slot : -1;
  }
  return -1;
}

int32_t TABSSmallRecordPage::NextUsedSlot(int32_t slot) const {
  int32_t from = slot < 0 ? 0 : slot + 1;
  if (from >= FRecordsPerPage) return -1;
  // The bits of the first byte below `from` are masked away; whole bytes follow.
  uint8_t bits = uint8_t(SlotBits(from / 8) & (0xFFu << (from % 8)));
  for (int32_t byteNo = from / 8;;) {
    if (bits != 0) return byteNo * 8 + std::countr_zero(bits);
    if (++byteNo >= FBitmapSize) return -1;
    bits = SlotBits(byteNo);
  }
}

int32_t TABSSmallRecordPage::PriorUsedSlot(int32_t slot) const {
  const int32_t from = slot > FRecordsPerPage ? FRecordsPerPage - 1 : slot - 1;
  if (from < 0) return -1;
  // The mask keeps bits 0 .. from % 8, and 7 - countl_zero turns the highest set bit of the byte
  // into its position.
  uint8_t bits = uint8_t(SlotBits(from / 8) & (0xFFu >> (7 - from % 8)));
  for (int32_t byteNo = from / 8;;) {
    if (bits != 0) return byteNo * 8 + 7 - std::countl_zero(bits);
    if (--byteNo < 0) return -1;
    bits = SlotBits(byteNo);
  }
}

int32_t TABSSmallRecordPage::UsedSlotAt(int32_t ordinal) const {
  if (ordinal < 0) return -1;
  int32_t left = ordinal;
  for (int32_t byteNo = 0; byteNo < FBitmapSize; ++byteNo) {
    uint8_t bits = SlotBits(byteNo);
    const int32_t count = std::popcount(bits);
    // Whole bytes are skipped by their bit count. For example, an ordinal of 1 in byte 0b00010110
    // drops bit 1 and returns slot 2.
    if (left >= count) {
      left -= count;
      continue;
    }
    // Drop the lowest set bits until the wanted one is the lowest.
    for (; left > 0; --left) bits = uint8_t(bits & (bits - 1u));
    return byteNo * 8 + std::countr_zero(bits);
  }
  return -1;
}

const uint8_t* TABSSmallRecordPage::SlotData(int32_t slot) const {
  // The offset product is computed in int64 so that it cannot overflow int32.
  return FPage.PageData() + FBitmapSize + int64_t{slot} * FRecordSize;
}

void TABSSmallRecordPage::SetSlotBit(int32_t slot, bool used) {
  // There is no range check here; the slot must lie in 0 .. R - 1.
  uint8_t& byte = Bitmap()[slot / 8];
  const uint8_t mask = uint8_t(1u << (slot % 8));
  byte = used ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
  FPage.SetDirty(true);
}

void TABSSmallRecordPage::WriteSlot(int32_t slot, const uint8_t* storedRecord) {
  // The record bytes are in place before the bit marks the slot as used.
  std::memcpy(FPage.PageData() + FBitmapSize + int64_t{slot} * FRecordSize, storedRecord, size_t(FRecordSize));
  SetSlotBit(slot, true);
}

void TABSSmallRecordPage::ClearSlot(int32_t slot) { SetSlotBit(slot, false); }

int32_t TABSSmallRecordPage::AddRecord(const uint8_t* storedRecord) {
  const int32_t slot = FirstFreeSlot();
  if (slot < 0) throw EABSException(kPageFullError, "Cannot add record to page. Page is full");
  WriteSlot(slot, storedRecord);
  return slot;
}
