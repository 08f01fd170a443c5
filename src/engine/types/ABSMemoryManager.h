// The engine's allocator: variant buffers, record buffers and key buffers come from it.
// Every block carries, right in front of the caller's bytes, its size (32-bit), its
// allocation method (8-bit) and the signature 0xACCACCAC, and right behind them the guard
// word 0xACCEACCE: 13 bytes of overhead that let the manager refuse foreign pointers and
// detect writes past the end of a block when it is freed. The manager keeps the total of
// allocated bytes against an optional limit, and counters of calls.
//
// One instance serves the whole process (MemoryManager()): a documented process-wide
// registry whose total and counters are guarded by its own lock. The heap it allocates
// from is itself thread-safe.
//
// The checks read the header in front of the pointer they are given. That is only safe
// for pointers that came from this manager (or at least point at least 9 readable bytes
// into an allocation): the signature check catches a wrong pointer handed in by engine
// code, it cannot make an arbitrary address safe to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class TABSMemoryManager {
 public:
  static constexpr uint32_t kSignature = 0xACCACCAC;
  static constexpr uint32_t kGuardWord = 0xACCEACCE;
  // Size, method and signature in front; guard word behind.
  static constexpr int32_t kHeaderSize = 9;
  static constexpr int32_t kOverhead = 13;
  // How a block was obtained. Only the heap is used; the byte is checked on every free.
  static constexpr uint8_t kMethodHeap = 0;

  TABSMemoryManager() = default;
  TABSMemoryManager(const TABSMemoryManager&) = delete;
  TABSMemoryManager& operator=(const TABSMemoryManager&) = delete;

  // A block of `size` bytes, 16-byte aligned. 30286 for size 0, 30004 when the total
  // would pass the limit, 30015 when the system does not supply the block.
  void* GetMem(int32_t size);
  // As GetMem, zero-filled.
  void* AllocMem(int32_t size);
  // Frees the block and clears `p`; nothing for nullptr. 30001 for a foreign pointer,
  // 30340 for a corrupt method byte, 30137 (after freeing) for an overwritten guard word,
  // 30138 for a corrupt size.
  void FreeAndNillMem(void*& p);
  template <class T>
  void FreeAndNillMem(T*& p) {
    void* raw = p;
    try {
      FreeAndNillMem(raw);
    } catch (...) {
      p = static_cast<T*>(raw);
      throw;
    }
    p = nullptr;
  }
  // A new block of newSize bytes holding the smaller of the two sizes copied from the old
  // one (the growth zero-filled when asked), the old block freed. nullptr is allocated
  // anew; newSize 0 frees. 30002 for a foreign pointer, 30014 for any other failure.
  void ReallocMem(void*& p, int32_t newSize, bool zeroFill = false);
  // The caller's size of a block. 30005 for a foreign pointer.
  int32_t GetBlockSize(const void* p) const;

  // The free physical memory, or the limit when that is smaller.
  uint64_t GetAvailableMemory() const;

  // 0 = no limit.
  int64_t MemoryLimit() const;
  void SetMemoryLimit(int64_t limit);

  // Bytes the callers hold (block sizes, without the overhead).
  int64_t AllocatedBytes() const;
  int64_t GetMemCount() const;
  int64_t FreeMemCount() const;
  int64_t ReallocMemCount() const;

 private:
  mutable std::mutex FLock;
  int64_t FAllocated = 0;
  int64_t FLimit = 0;
  int64_t FGetMemCount = 0;
  int64_t FFreeMemCount = 0;
  int64_t FReallocMemCount = 0;
};

// The engine-wide instance.
TABSMemoryManager& MemoryManager();

// Owns one block of the engine-wide manager and frees it on destruction. Destruction
// cannot report a failure; code that must learn of an overrun calls Free() itself.
class TABSMemoryBlock {
 public:
  TABSMemoryBlock() = default;
  explicit TABSMemoryBlock(int32_t size, bool zeroFill = false);
  ~TABSMemoryBlock();
  TABSMemoryBlock(TABSMemoryBlock&& other) noexcept : FData(other.FData) { other.FData = nullptr; }
  TABSMemoryBlock& operator=(TABSMemoryBlock&& other) noexcept;
  TABSMemoryBlock(const TABSMemoryBlock&) = delete;
  TABSMemoryBlock& operator=(const TABSMemoryBlock&) = delete;

  uint8_t* Data() const { return FData; }
  explicit operator bool() const { return FData != nullptr; }
  // Frees now, raising what FreeAndNillMem raises.
  void Free();
  // Gives up ownership.
  uint8_t* Release() {
    uint8_t* p = FData;
    FData = nullptr;
    return p;
  }

 private:
  uint8_t* FData = nullptr;
};
