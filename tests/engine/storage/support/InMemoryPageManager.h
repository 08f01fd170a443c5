// A page manager over a vector of page images, for the page cache tests: it counts
// reads and writes, records freed numbers, can fail a write or an allocation on demand,
// and lets a test change an image behind the cache's back as another process would.
// Its freshness hook does what the disk manager does for a multi-user file: compare the
// stored change counter with the cached one.
#pragma once

#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/storage/file/ABSPageManager.h"

class InMemoryPageManager : public TABSPageManager {
 public:
  static constexpr uint16_t kPageSize = 256;

  explicit InMemoryPageManager(uint16_t headerSize = kABSPageHeaderSize) : TABSPageManager(kPageSize, headerSize) {}
  ~InMemoryPageManager() override = default;

  using TABSPageManager::SetSharedCapacity;

  void AllocatePage(TABSPage& page) override {
    if (NoMorePages) return;
    int32_t pageNo = 0;
    while (pageNo < static_cast<int32_t>(Images.size()) && InUse[pageNo]) ++pageNo;
    if (pageNo == static_cast<int32_t>(Images.size())) {
      Images.emplace_back();
      InUse.push_back(false);
    }
    InUse[pageNo] = true;
    page.SetPageNo(pageNo);
    page.AllocBuffer();
  }

  void FreePage(int32_t pageNo) override {
    FreedPageNos.push_back(pageNo);
    InUse.at(pageNo) = false;
    // As the disk manager does: the stored page carries the freed mark.
    if (!Images[pageNo].empty()) StoreCounter(pageNo, kABSPageFreedMark);
  }

  bool ReadPage(TABSPage& page) override {
    ++Reads;
    if (!page.PageBuffer()) page.AllocBuffer();
    const int32_t pageNo = page.PageNo();
    if (pageNo < 0 || pageNo >= static_cast<int32_t>(Images.size()) || Images[pageNo].empty()) {
      page.SetPageChangeCount(kABSPageFreedMark);
      return false;
    }
    std::memcpy(page.PageBuffer(), Images[pageNo].data(), kPageSize);
    page.SetReadFromDisk(true);
    return true;
  }

  void WritePage(TABSPage& page) override {
    if (page.PageNo() == FailWriteOf) throw std::runtime_error("write failed");
    ++Writes;
    WrittenPageNos.push_back(page.PageNo());
    if (page.HasHeader()) page.SetPageChangeCount(page.PageChangeCount() + 1);
    Images.at(page.PageNo()).assign(page.PageBuffer(), page.PageBuffer() + kPageSize);
  }

  void RefreshSharedPage(TABSPage& page) override {
    RefreshedPageNos.push_back(page.PageNo());
    if (!CheckCounters) return;
    const int32_t stored = StoredCounter(page.PageNo());
    if (stored == page.PageChangeCount()) return;
    if (stored == kABSPageFreedMark) {
      page.SetPageChangeCount(kABSPageFreedMark);
      return;
    }
    ReadPage(page);
  }

  // Another process's view of the stored pages.
  int32_t StoredCounter(int32_t pageNo) const { return le::LoadI32(Images.at(pageNo).data() + kABSPageOffsetChangeCount); }
  void StoreCounter(int32_t pageNo, int32_t value) {
    le::StoreI32(Images.at(pageNo).data() + kABSPageOffsetChangeCount, value);
  }
  uint8_t StoredDataByte(int32_t pageNo) const { return Images.at(pageNo)[kABSPageHeaderSize]; }
  void StoreDataByte(int32_t pageNo, uint8_t value) { Images.at(pageNo)[kABSPageHeaderSize] = value; }
  // A stored page of the given type and first data byte, as if written long ago.
  void PutPage(int32_t pageNo, uint16_t pageType, uint8_t firstDataByte) {
    if (pageNo >= static_cast<int32_t>(Images.size())) {
      Images.resize(pageNo + 1);
      InUse.resize(pageNo + 1, false);
    }
    Images[pageNo].assign(kPageSize, 0);
    InUse[pageNo] = true;
    TABSPage scratch(*this);
    scratch.SetExternalBuffer(Images[pageNo].data());
    scratch.WriteInitialHeader();
    scratch.SetPageType(pageType);
    scratch.SetPageChangeCount(100 + pageNo);
    scratch.PageData()[0] = firstDataByte;
  }

  std::vector<std::vector<uint8_t>> Images;
  std::vector<bool> InUse;
  std::vector<int32_t> FreedPageNos;
  std::vector<int32_t> WrittenPageNos;
  std::vector<int32_t> RefreshedPageNos;
  int32_t Reads = 0;
  int32_t Writes = 0;
  int32_t FailWriteOf = -1;
  bool NoMorePages = false;
  bool CheckCounters = false;
};
