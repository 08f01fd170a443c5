// Slots, the deletion bitmap and the walk over live slots of an in-memory table.
//
// Invariants: with records present, FLowestSlot and FHighestSlot hold live records and
// every live record lies between them; with none, both are 0. Bits of slots above the
// highest one may be stale (left by records deleted before the table became empty); an
// insert clears its slot's bit before the slot comes into range.
#include "engine/storage/volatile/ABSMemoryRecordManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/types/ABSExcept.h"

namespace {

constexpr int32_t kInvalidRecordSizeError = 10011;
constexpr int32_t kNilRecordError = 10140;
// A deletion byte with every bit set: eight deleted slots in a row, which the walks below pass in
// one step.
constexpr uint8_t kAllDeleted = 0xFF;

// For each byte value, the number of clear bits, which is the number of live slots in that byte;
// 0x05, for example, has bits 0 and 2 set and so counts 6.
constexpr std::array<uint8_t, 256> MakeClearBitCounts() {
  std::array<uint8_t, 256> counts{};
  for (int32_t value = 0; value < 256; ++value) {
    uint8_t clear = 0;
    for (int32_t bit = 0; bit < 8; ++bit) clear += ((value >> bit) & 1) == 0 ? 1 : 0;
    counts[static_cast<size_t>(value)] = clear;
  }
  return counts;
}

constexpr std::array<uint8_t, 256> kClearBitCounts = MakeClearBitCounts();

}  // namespace

// The base is built before the members, so the record size is checked before FRecords uses it, and
// FGrowth, declared before FRecords, already holds the clamped step when FRecords receives it.
TABSMemoryRecordManager::TABSMemoryRecordManager(int32_t recordSize, int32_t growth)
    : TABSBaseRecordManager(CheckedRecordSize(recordSize, kInvalidRecordSizeError)),
      FGrowth(std::max(growth, 1)),
      FRecords(recordSize, FGrowth) {}

void TABSMemoryRecordManager::EmptyTable(int32_t /*sessionID*/) {
  FRecords.Clear();
  // Swapping with an empty vector gives up the bitmap's storage, not just its contents.
  std::vector<uint8_t>().swap(FDeleted);
  FLowestSlot = 0;
  FHighestSlot = 0;
  SetRecordCount(0);
  SetChangeCount(0);
}

void TABSMemoryRecordManager::SetDeleted(int32_t slot, bool deleted) {
  uint8_t& byte = FDeleted[static_cast<size_t>(slot) >> 3];
  const uint8_t mask = static_cast<uint8_t>(1u << (slot & 7));
  byte = deleted ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

bool TABSMemoryRecordManager::HoldsRecord(int64_t slot) const {
  return RecordCount() > 0 && slot >= FLowestSlot && slot <= FHighestSlot && !IsDeleted(static_cast<int32_t>(slot));
}

// Clamped to the lowest slot, and the loop stops past the highest, so stale bits above it are
// never consulted.
int32_t TABSMemoryRecordManager::NextLiveSlot(int64_t from) const {
  if (RecordCount() == 0) return -1;
  int64_t slot = std::max<int64_t>(from, FLowestSlot);
  while (slot <= FHighestSlot) {
    // Runs of deleted records are passed a byte at a time.
    if ((slot & 7) == 0 && FDeleted[static_cast<size_t>(slot >> 3)] == kAllDeleted) {
      slot += 8;
      continue;
    }
    if (!IsDeleted(static_cast<int32_t>(slot))) return static_cast<int32_t>(slot);
    ++slot;
  }
  return -1;
}

int32_t TABSMemoryRecordManager::PriorLiveSlot(int64_t from) const {
  if (RecordCount() == 0) return -1;
  int64_t slot = std::min<int64_t>(from, FHighestSlot);
  while (slot >= FLowestSlot) {
    // The mirror image: a whole byte is stepped over only from its top slot (slot & 7 == 7).
    if ((slot & 7) == 7 && FDeleted[static_cast<size_t>(slot >> 3)] == kAllDeleted) {
      slot -= 8;
      continue;
    }
    if (!IsDeleted(static_cast<int32_t>(slot))) return static_cast<int32_t>(slot);
    --slot;
  }
  return -1;
}

// Three phases: the unaligned head slot by slot, whole bytes through the clear-bit table, then the
// tail; for slots 3 to 20 that is 3 to 7 singly, 8 to 15 as one byte, and 16 to 20 singly. A range
// ending at or below its start counts 0.
int64_t TABSMemoryRecordManager::CountLiveRecords(int32_t fromSlot, int32_t toSlot) const {
  if (RecordCount() == 0) return 0;
  int64_t slot = std::max(fromSlot, FLowestSlot);
  const int64_t end = std::min<int64_t>(toSlot, int64_t{FHighestSlot} + 1);
  int64_t live = 0;
  for (; slot < end && (slot & 7) != 0; ++slot) live += IsDeleted(static_cast<int32_t>(slot)) ? 0 : 1;
  for (; slot + 8 <= end; slot += 8) live += kClearBitCounts[FDeleted[static_cast<size_t>(slot >> 3)]];
  for (; slot < end; ++slot) live += IsDeleted(static_cast<int32_t>(slot)) ? 0 : 1;
  return live;
}

void TABSMemoryRecordManager::Grow() {
  // Capped at the int32 range; resize zero-fills the new bitmap bytes, so new slots start as not
  // deleted.
  const int64_t capacity = std::min<int64_t>(FRecords.Capacity() + FGrowth, std::numeric_limits<int32_t>::max());
  FRecords.Reserve(capacity);
  FDeleted.resize((static_cast<size_t>(capacity) + 7) / 8);
}

bool TABSMemoryRecordManager::InsertRecord(int32_t /*sessionID*/, const uint8_t* record, TABSRecordID& recordID) {
  if (!record) throw EABSException(kNilRecordError, "Nil pointer occured");
  const bool empty = RecordCount() == 0;
  const int64_t slot = empty ? 0 : int64_t{FHighestSlot} + 1;
  // Slot numbers stop below int32 max, because the capacity cap leaves no slot with that number.
  if (slot >= std::numeric_limits<int32_t>::max()) return false;
  if (slot >= FRecords.Capacity()) Grow();
  const int32_t newSlot = static_cast<int32_t>(slot);
  std::memcpy(FRecords.At(newSlot), record, static_cast<size_t>(RecordSize()));
  SetDeleted(newSlot, false);
  if (empty) FLowestSlot = newSlot;
  FHighestSlot = newSlot;
  SetRecordCount(RecordCount() + 1);
  NoteChange();
  recordID = {newSlot, 0};
  return true;
}

bool TABSMemoryRecordManager::UpdateRecord(int32_t /*sessionID*/, const uint8_t* record,
                                           const TABSRecordID& recordID) {
  if (!record) throw EABSException(kNilRecordError, "Nil pointer occured");
  if (!HoldsRecord(recordID.PageNo)) return false;
  std::memcpy(FRecords.At(recordID.PageNo), record, static_cast<size_t>(RecordSize()));
  NoteChange();
  return true;
}

bool TABSMemoryRecordManager::DeleteRecord(int32_t /*sessionID*/, TABSRecordID& recordID) {
  const int32_t slot = recordID.PageNo;
  if (!HoldsRecord(slot)) return false;
  SetDeleted(slot, true);
  // The count drops before the empty check, so deleting the last record resets both bounds to 0
  // instead of searching.
  SetRecordCount(RecordCount() - 1);
  NoteChange();
  if (RecordCount() == 0) {
    FLowestSlot = 0;
    FHighestSlot = 0;
    return true;
  }
  // The slot's bit is already set, so the searches skip it. With live slots 2, 5 and 9, deleting 9
  // makes 5 the highest slot, and recordID becomes (5, 0).
  if (slot == FLowestSlot) FLowestSlot = NextLiveSlot(int64_t{slot} + 1);
  if (slot == FHighestSlot) {
    FHighestSlot = PriorLiveSlot(int64_t{slot} - 1);
    recordID = {FHighestSlot, 0};
  }
  return true;
}

void TABSMemoryRecordManager::GetRecord(int32_t /*sessionID*/, TABSNavigationInfo& navigation) {
  const int64_t slot = NavigationTarget(
      navigation, navigation.RecordID.PageNo, [this](int64_t p) { return NextLiveSlot(p + 1); },
      [this](int64_t p) { return PriorLiveSlot(p - 1); }, [this](int64_t p) { return HoldsRecord(p); });
  // With no target, the buffer, the record id and the status are left as they were.
  if (slot < 0) return;
  const int32_t found = static_cast<int32_t>(slot);
  // A null buffer only moves the position: the id and status are still set.
  if (navigation.RecordBuffer) {
    std::memcpy(navigation.RecordBuffer, FRecords.At(found), static_cast<size_t>(RecordSize()));
  }
  navigation.RecordID = {found, 0};
  navigation.Status = TABSNavigationStatus::Found;
}
