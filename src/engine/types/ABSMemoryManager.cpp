// Block layout, limit accounting and the checks of the engine's allocator.
//
// The system block holds 7 bytes of padding, then the 9-byte header, the caller's bytes
// and the guard word; the padding puts the caller's bytes on a 16-byte boundary, so any
// buffer the engine takes from here is aligned for every scalar type.
#include "engine/types/ABSMemoryManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/SystemMemory.h"

namespace {

constexpr size_t kPadding = 7;
constexpr size_t kLead = kPadding + TABSMemoryManager::kHeaderSize;  // 16

uint8_t* SystemBlock(void* p) { return static_cast<uint8_t*>(p) - kLead; }
int32_t StoredSize(const void* p) { return le::LoadI32(static_cast<const uint8_t*>(p) - 9); }
uint8_t StoredMethod(const void* p) { return le::LoadU8(static_cast<const uint8_t*>(p) - 5); }
uint32_t StoredSignature(const void* p) { return le::LoadU32(static_cast<const uint8_t*>(p) - 4); }

}  // namespace

TABSMemoryManager& MemoryManager() {
  // Constructed on first use and never destroyed, so that engine objects with static
  // storage can still free their buffers while the process exits.
  alignas(TABSMemoryManager) static unsigned char storage[sizeof(TABSMemoryManager)];
  static TABSMemoryManager* instance = ::new (storage) TABSMemoryManager();
  return *instance;
}

void* TABSMemoryManager::GetMem(int32_t size) {
  if (size == 0) throw EABSException(30286, "Cannot allocate 0 bytes");
  if (size < 0) throw EABSException(30015, "GetMem error: %s", {"invalid block size " + std::to_string(size)});
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FLimit > 0 && FAllocated + size > FLimit) {
      throw EABSException(30004, "Memory limit exceeded (Limit = %d bytes)", {FLimit});
    }
    FAllocated += size;
    ++FGetMemCount;
  }
  void* block = std::malloc(kLead + size_t(size) + 4);
  if (!block) {
    std::lock_guard<std::mutex> lock(FLock);
    FAllocated -= size;
    throw EABSException(30015, "GetMem error: %s", {"out of memory, " + std::to_string(size) + " bytes requested"});
  }
  uint8_t* data = static_cast<uint8_t*>(block) + kLead;
  le::StoreI32(data - 9, size);
  le::StoreU8(data - 5, kMethodHeap);
  le::StoreU32(data - 4, kSignature);
  le::StoreU32(data + size, kGuardWord);
  return data;
}

void* TABSMemoryManager::AllocMem(int32_t size) {
  void* p = GetMem(size);
  std::memset(p, 0, size_t(size));
  return p;
}

void TABSMemoryManager::FreeAndNillMem(void*& p) {
  if (!p) return;
  if (StoredSignature(p) != kSignature) throw EABSException(30001, "Invalid pointer");
  uint8_t method = StoredMethod(p);
  if (method != kMethodHeap) throw EABSException(30340, "Unknown GetMem method type: %d", {method});
  int32_t size = StoredSize(p);
  if (size <= 0) throw EABSException(30138, "FreeAndNillMem error: %s", {"invalid block size " + std::to_string(size)});
  uint8_t* data = static_cast<uint8_t*>(p);
  bool overrun = le::LoadU32(data + size) != kGuardWord;
  // Clearing the signature turns a second free of the same pointer into "Invalid pointer"
  // for as long as the heap leaves the bytes alone.
  le::StoreU32(data - 4, 0);
  std::free(SystemBlock(p));
  p = nullptr;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FAllocated -= size;
    ++FFreeMemCount;
  }
  if (overrun) throw EABSException(30137, "Memory overrun detected");
}

void TABSMemoryManager::ReallocMem(void*& p, int32_t newSize, bool zeroFill) {
  if (p && StoredSignature(p) != kSignature) throw EABSException(30002, "Invalid pointer");
  {
    std::lock_guard<std::mutex> lock(FLock);
    ++FReallocMemCount;
  }
  try {
    if (newSize == 0) {
      FreeAndNillMem(p);
      return;
    }
    int32_t oldSize = p ? StoredSize(p) : 0;
    void* fresh = GetMem(newSize);
    int32_t kept = std::min(oldSize, newSize);
    if (kept > 0) std::memcpy(fresh, p, size_t(kept));
    if (zeroFill && newSize > kept) std::memset(static_cast<uint8_t*>(fresh) + kept, 0, size_t(newSize - kept));
    void* old = p;
    p = fresh;
    FreeAndNillMem(old);
  } catch (const EABSException& e) {
    throw EABSException(30014, "ReallocMem error: %s", {e.Message()});
  }
}

int32_t TABSMemoryManager::GetBlockSize(const void* p) const {
  if (!p || StoredSignature(p) != kSignature) throw EABSException(30005, "Invalid pointer");
  return StoredSize(p);
}

uint64_t TABSMemoryManager::GetAvailableMemory() const {
  uint64_t physical = platform::AvailablePhysicalMemory();
  int64_t limit = MemoryLimit();
  return limit > 0 ? std::min<uint64_t>(physical, uint64_t(limit)) : physical;
}

int64_t TABSMemoryManager::MemoryLimit() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLimit;
}

void TABSMemoryManager::SetMemoryLimit(int64_t limit) {
  std::lock_guard<std::mutex> lock(FLock);
  FLimit = limit < 0 ? 0 : limit;
}

int64_t TABSMemoryManager::AllocatedBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FAllocated;
}

int64_t TABSMemoryManager::GetMemCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FGetMemCount;
}

int64_t TABSMemoryManager::FreeMemCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FFreeMemCount;
}

int64_t TABSMemoryManager::ReallocMemCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FReallocMemCount;
}

TABSMemoryBlock::TABSMemoryBlock(int32_t size, bool zeroFill)
    : FData(static_cast<uint8_t*>(zeroFill ? MemoryManager().AllocMem(size) : MemoryManager().GetMem(size))) {}

TABSMemoryBlock::~TABSMemoryBlock() {
  try {
    Free();
  } catch (...) {
    // A destructor cannot report; the block is released either way.
  }
}

TABSMemoryBlock& TABSMemoryBlock::operator=(TABSMemoryBlock&& other) noexcept {
  if (this != &other) {
    try {
      Free();
    } catch (...) {
    }
    FData = other.FData;
    other.FData = nullptr;
  }
  return *this;
}

void TABSMemoryBlock::Free() { MemoryManager().FreeAndNillMem(FData); }
