// The PPMd model's memory: one block of the size the compressed data names, carved into
// a text area that grows upwards from the bottom (the raw bytes seen so far, which stand
// in for contexts not yet built) and 12-byte units above it for contexts and symbol
// lists. Unit blocks come in 38 sizes of 1 to 128 units, each with a LIFO free list;
// when a size runs out, adjacent free blocks are glued together and cut again, and as a
// last resort units are taken from the top of the text area.
//
// Everything is addressed by 32-bit offsets into the block (0 is "none"), so a unit is
// 12 bytes on every host. That matters: when the block runs out the model restarts, and
// the decoder must run out at exactly the symbol where the encoder did, so the layout
// and the order in which blocks are handed out are part of the coded format.
#pragma once

#include <cstdint>
#include <memory>

class TABSPpmdSubAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr uint32_t kIndexCount = 38;

  // Reserves `size` bytes of model memory (plus two guard units); Init lays it out.
  explicit TABSPpmdSubAllocator(uint32_t size);

  // Forgets every allocation: empty text area, all units free.
  void Init();

  uint8_t* Heap() noexcept { return FHeap.get(); }

  // Each returns the offset of the block, or 0 when the memory is exhausted.
  uint32_t AllocContext();
  uint32_t AllocUnits(uint32_t units);
  // Room for one more unit behind `units` used ones, moving the block when its size
  // class changes (the old block is freed).
  uint32_t ExpandUnits(uint32_t block, uint32_t units);
  // Never fails: keeps the block and frees its tail when no smaller block is free.
  uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t block, uint32_t units);

  // The text area: Text() is where the next byte goes; once it reaches UnitsStart()
  // the memory is exhausted.
  uint32_t Text() const noexcept { return FText; }
  uint32_t UnitsStart() const noexcept { return FUnitsStart; }
  void PushText(uint8_t byte) noexcept { FHeap[FText++] = byte; }
  void DropText() noexcept { --FText; }

 private:
  void InsertNode(uint32_t block, uint32_t index);
  uint32_t RemoveNode(uint32_t index);
  void SplitBlock(uint32_t block, uint32_t oldIndex, uint32_t newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(uint32_t index);

  std::unique_ptr<uint8_t[]> FHeap;
  uint32_t FSize;
  uint32_t FFreeList[kIndexCount] = {};
  uint32_t FText = 0;
  uint32_t FUnitsStart = 0;
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  uint32_t FGlueCount = 0;
};
