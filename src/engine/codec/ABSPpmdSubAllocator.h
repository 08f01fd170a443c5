// The PPMd model's memory: one block of the size the compressed data names, carved into
// 12-byte units and nothing else. Contexts (and the placeholders that stand for
// contexts not yet built) take single units from the top down; symbol lists take blocks
// of 1 to 128 units, in 38 size classes, from the bottom up. Freed blocks go to a LIFO
// list of their class. When a class has no free block and the untouched middle is too
// small, the next larger free block is split; when there is none, all free blocks are
// glued to their free neighbours and cut again, and only when that does not help
// either is the memory exhausted and the model restarts.
//
// Everything is addressed by 32-bit offsets (0 is "none": the unit before the block is
// never handed out; a zero unit behind it ends gluing), so a unit is 12 bytes on every
// host. That matters: when the block runs out the model restarts, and the decoder must
// run out at exactly the symbol where the encoder did, so the layout, the gluing and
// the order in which blocks are handed out are part of the coded format.
#pragma once

#include <cstdint>
#include <memory>

class TABSPpmdSubAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr uint32_t kIndexCount = 38;

  // Reserves `size` bytes of model memory (plus two guard units); Init lays it out.
  explicit TABSPpmdSubAllocator(uint32_t size);

  // Forgets every allocation: all units untouched.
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

 private:
  void InsertNode(uint32_t block, uint32_t index);
  uint32_t RemoveNode(uint32_t index);
  void SplitBlock(uint32_t block, uint32_t oldIndex, uint32_t newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(uint32_t index);

  std::unique_ptr<uint8_t[]> FHeap;
  uint32_t FUnits;  // whole units in the model memory
  uint32_t FFreeList[kIndexCount] = {};
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
};
