// Free blocks carry a small header in their first unit: a 16-bit stamp (0xFFFF while
// free), the block's unit count, and the next and previous links. Allocated units
// never start with 0xFFFF (a context or placeholder starts with its symbol count, a
// symbol list with a symbol and a frequency below 0xFF), so gluing can tell free
// neighbours by the stamp. The unit at offset 0 is never handed out: it makes 0 mean
// "none" and serves as the list head while gluing; a zeroed unit behind the model
// memory stops gluing at the top, the zeroed first byte at LoUnit at the untouched
// middle.
#include "engine/codec/ABSPpmdSubAllocator.h"

#include <array>
#include <cstring>

#include "engine/types/ABSLittleEndian.h"

namespace {

constexpr uint32_t kUnit = TABSPpmdSubAllocator::kUnitSize;
constexpr uint32_t kIndexes = TABSPpmdSubAllocator::kIndexCount;
constexpr uint32_t kListHead = 0;
constexpr uint32_t kOrigin = kUnit;  // first byte of the model memory proper
constexpr uint16_t kFreeStamp = 0xFFFF;
constexpr uint32_t kMaxBlockUnits = 128;

// Block sizes in units: 1-4 by one, 6-12 by two, 15-24 by three, then by four to 128.
constexpr std::array<uint8_t, kIndexes> MakeIndexToUnits() {
  std::array<uint8_t, kIndexes> t{};
  uint32_t i = 0, k = 1;
  for (; i < 4; ++i, k += 1) t[i] = uint8_t(k);
  for (++k; i < 8; ++i, k += 2) t[i] = uint8_t(k);
  for (++k; i < 12; ++i, k += 3) t[i] = uint8_t(k);
  for (++k; i < kIndexes; ++i, k += 4) t[i] = uint8_t(k);
  return t;
}
constexpr auto kIndexToUnits = MakeIndexToUnits();

// The smallest size class that holds n + 1 units, for n = 0..127.
constexpr std::array<uint8_t, kMaxBlockUnits> MakeUnitsToIndex() {
  std::array<uint8_t, kMaxBlockUnits> t{};
  for (uint32_t k = 0, i = 0; k < kMaxBlockUnits; ++k) {
    i += kIndexToUnits[i] < k + 1;
    t[k] = uint8_t(i);
  }
  return t;
}
constexpr auto kUnitsToIndex = MakeUnitsToIndex();
static_assert(kIndexToUnits[kIndexes - 1] == kMaxBlockUnits);

constexpr uint32_t UnitsToBytes(uint32_t units) { return units * kUnit; }

// Free block header fields.
uint16_t Stamp(const uint8_t* heap, uint32_t b) { return le::LoadU16(heap + b); }
uint32_t BlockUnits(const uint8_t* heap, uint32_t b) { return le::LoadU16(heap + b + 2); }
void SetBlockUnits(uint8_t* heap, uint32_t b, uint32_t units) { le::StoreU16(heap + b + 2, uint16_t(units)); }
uint32_t Next(const uint8_t* heap, uint32_t b) { return le::LoadU32(heap + b + 4); }
void SetNext(uint8_t* heap, uint32_t b, uint32_t next) { le::StoreU32(heap + b + 4, next); }
uint32_t Prev(const uint8_t* heap, uint32_t b) { return le::LoadU32(heap + b + 8); }
void SetPrev(uint8_t* heap, uint32_t b, uint32_t prev) { le::StoreU32(heap + b + 8, prev); }

// The doubly linked list that gluing sorts blocks through.
void LinkAfter(uint8_t* heap, uint32_t b, uint32_t at) {
  const uint32_t next = Next(heap, at);
  SetPrev(heap, b, at);
  SetNext(heap, b, next);
  SetPrev(heap, next, b);
  SetNext(heap, at, b);
}
void Unlink(uint8_t* heap, uint32_t b) {
  const uint32_t prev = Prev(heap, b), next = Next(heap, b);
  SetNext(heap, prev, next);
  SetPrev(heap, next, prev);
}

}  // namespace

TABSPpmdSubAllocator::TABSPpmdSubAllocator(uint32_t size)
    : FHeap(std::make_unique_for_overwrite<uint8_t[]>(size_t(size / kUnit + 2) * kUnit)), FUnits(size / kUnit) {
  std::memset(FHeap.get(), 0, kUnit);
  std::memset(FHeap.get() + kOrigin + size_t(FUnits) * kUnit, 0, kUnit);
  Init();
}

void TABSPpmdSubAllocator::Init() {
  std::memset(FFreeList, 0, sizeof FFreeList);
  FLoUnit = kOrigin;
  FHiUnit = kOrigin + UnitsToBytes(FUnits);
}

void TABSPpmdSubAllocator::InsertNode(uint32_t block, uint32_t index) {
  le::StoreU32(FHeap.get() + block, 0xFFFFFFFFu);
  SetNext(FHeap.get(), block, FFreeList[index]);
  FFreeList[index] = block;
}

uint32_t TABSPpmdSubAllocator::RemoveNode(uint32_t index) {
  const uint32_t block = FFreeList[index];
  FFreeList[index] = Next(FHeap.get(), block);
  return block;
}

// Frees the part of a block of class oldIndex beyond its first newIndex-class units,
// as one block when a class of that size exists, else as two.
void TABSPpmdSubAllocator::SplitBlock(uint32_t block, uint32_t oldIndex, uint32_t newIndex) {
  uint32_t rest = kIndexToUnits[oldIndex] - kIndexToUnits[newIndex];
  uint32_t p = block + UnitsToBytes(kIndexToUnits[newIndex]);
  uint32_t i = kUnitsToIndex[rest - 1];
  if (kIndexToUnits[i] != rest) {
    InsertNode(p, --i);
    p += UnitsToBytes(kIndexToUnits[i]);
    rest -= kIndexToUnits[i];
  }
  InsertNode(p, kUnitsToIndex[rest - 1]);
}

// Moves every free block into one list, merges each with the free blocks that follow
// it in memory, and hands the merged blocks back to the free lists in the largest
// classes that fit.
void TABSPpmdSubAllocator::GlueFreeBlocks() {
  uint8_t* heap = FHeap.get();
  // The unit at LoUnit is unused space, not a free block: mark it so.
  if (FLoUnit != FHiUnit) heap[FLoUnit] = 0;
  SetNext(heap, kListHead, kListHead);
  SetPrev(heap, kListHead, kListHead);
  for (uint32_t i = 0; i < kIndexes; ++i) {
    while (FFreeList[i]) {
      const uint32_t b = RemoveNode(i);
      LinkAfter(heap, b, kListHead);
      le::StoreU16(heap + b, kFreeStamp);
      SetBlockUnits(heap, b, kIndexToUnits[i]);
    }
  }
  for (uint32_t b = Next(heap, kListHead); b != kListHead; b = Next(heap, b)) {
    for (;;) {
      const uint32_t after = b + UnitsToBytes(BlockUnits(heap, b));
      if (Stamp(heap, after) != kFreeStamp || BlockUnits(heap, b) + BlockUnits(heap, after) >= 0x10000) break;
      Unlink(heap, after);
      SetBlockUnits(heap, b, BlockUnits(heap, b) + BlockUnits(heap, after));
    }
  }
  for (uint32_t b; (b = Next(heap, kListHead)) != kListHead;) {
    Unlink(heap, b);
    uint32_t units = BlockUnits(heap, b);
    for (; units > kMaxBlockUnits; units -= kMaxBlockUnits, b += UnitsToBytes(kMaxBlockUnits)) {
      InsertNode(b, kIndexes - 1);
    }
    uint32_t i = kUnitsToIndex[units - 1];
    if (kIndexToUnits[i] != units) {
      const uint32_t tail = units - kIndexToUnits[--i];
      InsertNode(b + UnitsToBytes(units - tail), tail - 1);
    }
    InsertNode(b, i);
  }
}

// A class ran dry and the untouched middle is too small: split the next larger free
// block; when there is none, glue the free blocks and try once more. Gluing only then
// keeps its cost to the rare moments just before the memory would run out.
uint32_t TABSPpmdSubAllocator::AllocUnitsRare(uint32_t index) {
  for (bool glued = false;; glued = true) {
    uint32_t i = index;
    while (++i < kIndexes && !FFreeList[i]) {
    }
    if (i < kIndexes) {
      const uint32_t block = RemoveNode(i);
      SplitBlock(block, i, index);
      return block;
    }
    if (glued) return 0;
    GlueFreeBlocks();
    if (FFreeList[index]) return RemoveNode(index);
  }
}

uint32_t TABSPpmdSubAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kUnit;
  if (FFreeList[0]) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t TABSPpmdSubAllocator::AllocUnits(uint32_t units) {
  const uint32_t index = kUnitsToIndex[units - 1];
  if (FFreeList[index]) return RemoveNode(index);
  const uint32_t bytes = UnitsToBytes(kIndexToUnits[index]);
  if (FHiUnit - FLoUnit >= bytes) {
    const uint32_t block = FLoUnit;
    FLoUnit += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t TABSPpmdSubAllocator::ExpandUnits(uint32_t block, uint32_t units) {
  const uint32_t oldIndex = kUnitsToIndex[units - 1];
  if (oldIndex == kUnitsToIndex[units]) return block;
  const uint32_t moved = AllocUnits(units + 1);
  if (moved) {
    std::memcpy(FHeap.get() + moved, FHeap.get() + block, UnitsToBytes(units));
    InsertNode(block, oldIndex);
  }
  return moved;
}

uint32_t TABSPpmdSubAllocator::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  const uint32_t oldIndex = kUnitsToIndex[oldUnits - 1];
  const uint32_t newIndex = kUnitsToIndex[newUnits - 1];
  if (oldIndex == newIndex) return block;
  if (FFreeList[newIndex]) {
    const uint32_t moved = RemoveNode(newIndex);
    std::memcpy(FHeap.get() + moved, FHeap.get() + block, UnitsToBytes(newUnits));
    InsertNode(block, oldIndex);
    return moved;
  }
  SplitBlock(block, oldIndex, newIndex);
  return block;
}

void TABSPpmdSubAllocator::FreeUnits(uint32_t block, uint32_t units) { InsertNode(block, kUnitsToIndex[units - 1]); }
