// The engine's allocator: block layout, limit and counters, and the detection of foreign
// pointers and overruns.
#include "engine/types/ABSMemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/types/ABSExcept.h"
#include "support/RaisedCode.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// Each test works on its own manager, except where the engine-wide one is the subject.
class ABSMemoryManagerTest : public ::testing::Test {
 protected:
  // A fresh manager for each test, so its counters, limit and allocated bytes start from zero.
  TABSMemoryManager FManager;
};

TEST_F(ABSMemoryManagerTest, BlocksCarryHeaderAndGuard) {
  // The header in front of the block holds the requested size 9 bytes before it, a method byte 5
  // before it and a marker word in the last four. A guard word follows the block's last byte.
  void* p = FManager.GetMem(100);
  ASSERT_NE(p, nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(p);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(le::LoadI32(bytes - 9), 100);
  EXPECT_EQ(le::LoadU8(bytes - 5), TABSMemoryManager::kMethodHeap);
  EXPECT_EQ(le::LoadU32(bytes - 4), 0xACCACCACu);
  EXPECT_EQ(le::LoadU32(bytes + 100), 0xACCEACCEu);
  EXPECT_EQ(FManager.GetBlockSize(p), 100);
  // Only the requested size is counted, not the header or the guard.
  EXPECT_EQ(FManager.AllocatedBytes(), 100);
  FManager.FreeAndNillMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(FManager.AllocatedBytes(), 0);
  // A pointer that is already null is left alone and not counted, so both counts stay at one.
  FManager.FreeAndNillMem(p);  // nothing to free
  EXPECT_EQ(FManager.GetMemCount(), 1);
  EXPECT_EQ(FManager.FreeMemCount(), 1);
}

TEST_F(ABSMemoryManagerTest, AllocMemZeroFillsAndReallocKeepsThePrefix) {
  uint8_t* p = static_cast<uint8_t*>(FManager.AllocMem(64));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  for (int i = 0; i < 64; ++i) p[i] = uint8_t(i + 1);
  void* v = p;
  // With true, the grown part is zero-filled and the first 64 bytes are kept.
  FManager.ReallocMem(v, 128, true);
  p = static_cast<uint8_t*>(v);
  EXPECT_EQ(FManager.GetBlockSize(p), 128);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], i + 1);
  for (int i = 64; i < 128; ++i) ASSERT_EQ(p[i], 0);
  // Shrinking keeps the prefix: p[9] was set to 9 + 1 = 10.
  FManager.ReallocMem(v, 10);
  EXPECT_EQ(FManager.GetBlockSize(v), 10);
  EXPECT_EQ(static_cast<uint8_t*>(v)[9], 10);
  EXPECT_EQ(FManager.AllocatedBytes(), 10);
  FManager.ReallocMem(v, 0);
  EXPECT_EQ(v, nullptr);
  FManager.ReallocMem(v, 5);  // from nothing
  EXPECT_EQ(FManager.GetBlockSize(v), 5);
  FManager.FreeAndNillMem(v);
  EXPECT_EQ(FManager.AllocatedBytes(), 0);
  // Counts all four ReallocMem calls, including the one that frees with size 0 and the one that
  // starts from null.
  EXPECT_EQ(FManager.ReallocMemCount(), 4);
}

TEST_F(ABSMemoryManagerTest, SizeAndLimitErrors) {
  // A size of 0 and a negative size are refused with different codes.
  EXPECT_EQ(CodeOf([&] { FManager.GetMem(0); }), 30286);
  EXPECT_EQ(CodeOf([&] { FManager.GetMem(-5); }), 30015);
  FManager.SetMemoryLimit(1000);
  void* a = FManager.GetMem(600);
  try {
    FManager.GetMem(401);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30004);
    EXPECT_EQ(e.Message(), "Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004");
  }
  // The limit is inclusive: 600 + 400 reaches 1000 exactly.
  void* b = FManager.GetMem(400);  // exactly at the limit
  EXPECT_EQ(FManager.AllocatedBytes(), 1000);
  // A reallocation past the limit fails as a reallocation and keeps the old block.
  EXPECT_EQ(CodeOf([&] { FManager.ReallocMem(b, 500); }), 30014);
  EXPECT_EQ(FManager.GetBlockSize(b), 400);
  FManager.FreeAndNillMem(a);
  FManager.FreeAndNillMem(b);
  // Available memory never exceeds the limit, and setting the limit to 0 lifts it.
  EXPECT_LE(FManager.GetAvailableMemory(), 1000u);
  FManager.SetMemoryLimit(0);
  EXPECT_GT(FManager.GetAvailableMemory(), 1000u);
}

TEST_F(ABSMemoryManagerTest, ForeignPointersAreRefused) {
  // A buffer of our own with room in front, so reading the would-be header is defined.
  std::vector<uint8_t> foreign(64, 0x5A);
  void* p = foreign.data() + 32;
  const void* cp = p;
  EXPECT_EQ(CodeOf([&] { FManager.FreeAndNillMem(p); }), 30001);
  // A refused free leaves the caller's pointer unchanged.
  EXPECT_EQ(p, foreign.data() + 32);
  EXPECT_EQ(CodeOf([&] { FManager.ReallocMem(p, 10); }), 30002);
  EXPECT_EQ(CodeOf([&] { FManager.GetBlockSize(cp); }), 30005);
  try {
    FManager.FreeAndNillMem(p);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), "Invalid pointer - Native error: 30001");
  }
}

TEST_F(ABSMemoryManagerTest, CorruptHeaderFieldsAreReported) {
  uint8_t* p = static_cast<uint8_t*>(FManager.GetMem(8));
  // Each corruption makes the free throw before the block is released. Restoring the fields lets
  // the final free release it.
  p[-5] = 7;  // method byte
  void* v = p;
  try {
    FManager.FreeAndNillMem(v);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30340);
    EXPECT_EQ(e.Message(), "Unknown GetMem method type: 7 - Native error: 30340");
  }
  p[-5] = TABSMemoryManager::kMethodHeap;
  le::StoreI32(p - 9, -1);  // size
  EXPECT_EQ(CodeOf([&] { FManager.FreeAndNillMem(v); }), 30138);
  le::StoreI32(p - 9, 8);
  FManager.FreeAndNillMem(v);
  EXPECT_EQ(v, nullptr);
}

TEST_F(ABSMemoryManagerTest, OverrunIsReportedAfterTheBlockIsFreed) {
  uint8_t* p = static_cast<uint8_t*>(FManager.GetMem(20));
  // The four extra bytes overwrite the guard word after the block.
  std::memset(p, 1, 24);  // four bytes too many
  void* v = p;
  try {
    FManager.FreeAndNillMem(v);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30137);
    EXPECT_EQ(e.Message(), "Memory overrun detected - Native error: 30137");
  }
  // The block is still released and the pointer nulled before the overrun is reported, so the
  // counters balance.
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(FManager.AllocatedBytes(), 0);
  EXPECT_EQ(FManager.FreeMemCount(), 1);
}

TEST(ABSMemoryManager, EngineWideInstanceIsSharedByThreads) {
  TABSMemoryManager& manager = MemoryManager();
  EXPECT_EQ(&manager, &MemoryManager());
  // Compared against a baseline because other tests also allocate from the engine-wide manager.
  const int64_t before = manager.AllocatedBytes();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&manager] {
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 1 to 100, and each block is freed right away. Any lost update to the
        // shared count would leave it off the baseline.
        void* p = manager.GetMem(1 + i % 100);
        manager.FreeAndNillMem(p);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(manager.AllocatedBytes(), before);
}

TEST(ABSMemoryBlock, OwnsAndFreesItsBlock) {
  TABSMemoryManager& manager = MemoryManager();
  const int64_t before = manager.AllocatedBytes();
  {
    // true zero-fills the block, and the manager counts its 32 bytes at once.
    TABSMemoryBlock block(32, true);
    EXPECT_EQ(block.Data()[31], 0);
    EXPECT_EQ(manager.AllocatedBytes(), before + 32);
    TABSMemoryBlock moved(std::move(block));
    // Moving leaves the source empty. Only moved frees the block, when it leaves the scope.
    EXPECT_FALSE(block);
    EXPECT_TRUE(moved);
  }
  EXPECT_EQ(manager.AllocatedBytes(), before);
  TABSMemoryBlock overrun(4);
  // Writes past the 4-byte block into its guard word.
  std::memset(overrun.Data(), 0, 8);
  // Free still releases the block before reporting the overrun, so the wrapper ends empty and the
  // destructor has nothing left to free.
  EXPECT_EQ(CodeOf([&] { overrun.Free(); }), 30137);
  EXPECT_FALSE(overrun);
  EXPECT_EQ(manager.AllocatedBytes(), before);
}

}  // namespace
