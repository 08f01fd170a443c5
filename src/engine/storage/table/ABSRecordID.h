// The identity of a stored record: its data page number and its slot in that page,
// six bytes on disk (signed 32-bit page number, unsigned 16-bit slot). Indexes keep it
// as the reference of every leaf entry, record locks name records by it, and temporary
// and in-memory tables put a record's ordinal into the same six bytes. Record IDs order
// by page number, then slot number; that order breaks ties between equal index keys.
#pragma once

#include <cstdint>

#include "engine/types/ABSLittleEndian.h"

struct TABSRecordID {
  static constexpr int32_t kSize = 6;

  int32_t PageNo = -1;
  uint16_t SlotNo = 0;

  static TABSRecordID Load(const uint8_t* p) noexcept { return {le::LoadI32(p), le::LoadU16(p + 4)}; }
  void Store(uint8_t* p) const noexcept {
    le::StoreI32(p, PageNo);
    le::StoreU16(p + 4, SlotNo);
  }

  // Temporary tables number their records 0, 1, 2, ...: the ordinal's low 48 bits fill
  // the six bytes as they lie in memory (low 32 bits as the page number, the next 16 as
  // the slot).
  static constexpr int64_t kMaxOrdinal = (int64_t{1} << 48) - 1;
  static constexpr TABSRecordID FromOrdinal(int64_t ordinal) noexcept {
    return {static_cast<int32_t>(static_cast<uint32_t>(ordinal)),
            static_cast<uint16_t>(static_cast<uint64_t>(ordinal) >> 32)};
  }
  constexpr int64_t ToOrdinal() const noexcept {
    return static_cast<int64_t>(static_cast<uint32_t>(PageNo)) | (static_cast<int64_t>(SlotNo) << 32);
  }

  friend bool operator==(const TABSRecordID&, const TABSRecordID&) = default;
};

// -1, 0 or 1 by page number, then slot number.
inline int32_t CompareRecordIDs(const TABSRecordID& a, const TABSRecordID& b) noexcept {
  if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
  if (a.SlotNo != b.SlotNo) return a.SlotNo < b.SlotNo ? -1 : 1;
  return 0;
}
