// One cached page of a page manager, and the small controller through which page-based
// structures (B-tree pages) reach their page.
//
// A TABSPage is created and freed only by its TABSPageManager; callers borrow it between
// GetPage/AddNewPage and ReleasePage. It lives in exactly one TABSSortedPageList at a
// time (the manager's shared list of clean pages or one session's dirty list), which
// owns it. The 40-byte page header at the start of the buffer is read and written only
// through the accessors below, all little-endian; the concrete page managers (disk,
// temporary, in-memory) use them for change counters, data CRC and cipher id.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/types/ABSLittleEndian.h"

class TABSPageManager;
class TABSSortedPageList;

// The page header: signature, change counter, type, next page of the same internal
// file, data CRC, cipher id, owner table, reserved fields.
constexpr int32_t kABSPageHeaderSize = 40;
constexpr int32_t kABSPageSignature = 0x50534241;  // "ABSP"
constexpr int32_t kABSPageOffsetSignature = 0;
constexpr int32_t kABSPageOffsetChangeCount = 4;
constexpr int32_t kABSPageOffsetType = 8;
constexpr int32_t kABSPageOffsetNextPage = 10;
constexpr int32_t kABSPageOffsetDataCRC = 14;
constexpr int32_t kABSPageOffsetCipherId = 20;
constexpr int32_t kABSPageOffsetOwnerTableId = 22;
constexpr int32_t kABSPageOffsetReserved26 = 26;
constexpr int32_t kABSPageOffsetReserved30 = 30;

// A change counter of this value marks a page freed on disk (or unreadable): such a
// cached copy must never be written back.
constexpr int32_t kABSPageFreedMark = 0x7FFFFFFF;
// Writing a page increments its counter; reaching this value wraps it to 0, so that a
// live page never carries the freed mark.
constexpr int32_t kABSPageCounterWrap = 0x7FFFFFFD;
// New pages start at a random counter below this bound (0 .. 0x3FFFFFFE), so that a
// page number reused by another process is not mistaken for the cached page.
constexpr int32_t kABSPageCounterRandomRange = 0x3FFFFFFF;

class TABSPage {
 public:
  explicit TABSPage(TABSPageManager& pageManager);
  ~TABSPage();
  TABSPage(const TABSPage&) = delete;
  TABSPage& operator=(const TABSPage&) = delete;

  TABSPageManager& PageManager() const { return FPageManager; }
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t pageNo) { FPageNo = pageNo; }

  // Geometry, from the manager.
  uint16_t PageSize() const;
  uint16_t PageHeaderSize() const;
  uint16_t PageDataSize() const;
  // True when the manager's pages carry the 40-byte header (disk and temporary pages).
  bool HasHeader() const;

  // The buffer: null until allocated; at least PageSize() bytes, more after EnlargeBuffer.
  uint8_t* PageBuffer() { return FBuffer; }
  const uint8_t* PageBuffer() const { return FBuffer; }
  int32_t BufferSize() const { return FBufferSize; }
  bool OwnsBuffer() const { return FOwnsBuffer; }
  // The data area behind the header.
  uint8_t* PageData() { return FBuffer + PageHeaderSize(); }
  const uint8_t* PageData() const { return FBuffer + PageHeaderSize(); }

  // A fresh owned buffer of PageSize() bytes, zero-filled, with the initial header when
  // the page has one. Replaces any buffer the page had.
  void AllocBuffer();
  // The same buffer left unfilled, for a caller that overwrites all of it at once (a page
  // read from storage): zero-filling it first would only cost time on every read.
  void AllocUnfilledBuffer();
  // Drops the buffer (freeing it when owned).
  void FreeBuffer();
  // Lets the page use storage it does not own (the in-memory page manager's own page
  // images); the storage must stay valid and at least PageSize() bytes while in use.
  void SetExternalBuffer(uint8_t* buffer);
  // Grows the buffer to newSize bytes, keeping its content and zero-filling the growth; a
  // buffer the page does not own is first copied into an owned one. Fails with 20038
  // without a buffer and 20039 when newSize is below the page size.
  void EnlargeBuffer(int32_t newSize);
  // Writes the header of a newly allocated page: signature, counter 0, type 0, next page
  // -1, CRC 0, cipher and reserved bytes 0, owner table -1, -1 at 26, 0 at 30.
  void WriteInitialHeader();

  // Header fields; the page must have a buffer and a header.
  int32_t Signature() const { return le::LoadI32(FBuffer + kABSPageOffsetSignature); }
  int32_t PageChangeCount() const { return le::LoadI32(FBuffer + kABSPageOffsetChangeCount); }
  void SetPageChangeCount(int32_t value) { le::StoreI32(FBuffer + kABSPageOffsetChangeCount, value); }
  uint16_t PageType() const { return le::LoadU16(FBuffer + kABSPageOffsetType); }
  void SetPageType(uint16_t value) { le::StoreU16(FBuffer + kABSPageOffsetType, value); }
  int32_t NextPageNo() const { return le::LoadI32(FBuffer + kABSPageOffsetNextPage); }
  void SetNextPageNo(int32_t value) { le::StoreI32(FBuffer + kABSPageOffsetNextPage, value); }
  uint32_t DataCRC() const { return le::LoadU32(FBuffer + kABSPageOffsetDataCRC); }
  void SetDataCRC(uint32_t value) { le::StoreU32(FBuffer + kABSPageOffsetDataCRC, value); }
  uint8_t CipherId() const { return le::LoadU8(FBuffer + kABSPageOffsetCipherId); }
  void SetCipherId(uint8_t value) { le::StoreU8(FBuffer + kABSPageOffsetCipherId, value); }
  int32_t OwnerTableId() const { return le::LoadI32(FBuffer + kABSPageOffsetOwnerTableId); }
  void SetOwnerTableId(int32_t value) { le::StoreI32(FBuffer + kABSPageOffsetOwnerTableId, value); }

  // State kept by the cache.
  bool Dirty() const { return FDirty; }
  void SetDirty(bool value) { FDirty = value; }
  int32_t PinCount() const { return FPinCount; }
  int32_t OwnerSessionID() const { return FOwnerSessionID; }
  // The list that holds the page; null only while a pinned page waits to be dropped.
  TABSSortedPageList* CurrentList() const { return FCurrentList; }
  // Set by a page manager's successful read; cleared when the last pin is released.
  bool ReadFromDisk() const { return FReadFromDisk; }
  void SetReadFromDisk(bool value) { FReadFromDisk = value; }
  // False for pages that must stay plain on disk (direct-access internal files).
  bool EncryptOnWrite() const { return FEncryptOnWrite; }
  void SetEncryptOnWrite(bool value) { FEncryptOnWrite = value; }

 private:
  friend class TABSPageManager;
  friend class TABSSortedPageList;

  TABSPageManager& FPageManager;
  int32_t FPageNo = -1;
  uint8_t* FBuffer = nullptr;
  int32_t FBufferSize = 0;
  std::unique_ptr<uint8_t[]> FOwnedBuffer;
  bool FOwnsBuffer = false;
  bool FDirty = false;
  int32_t FPinCount = 0;
  TABSSortedPageList* FCurrentList = nullptr;
  // Kept by the current list: where it holds the page, its use stamp, and the pages used
  // just before and just after this one.
  int32_t FSlotInList = -1;
  uint64_t FStampInList = 0;
  TABSPage* FOlderInList = nullptr;
  TABSPage* FNewerInList = nullptr;
  int32_t FOwnerSessionID = -1;
  bool FReadFromDisk = false;
  bool FEncryptOnWrite = true;
};

// Holds one page for a structure that lives in it (a B-tree page); the page stays owned
// by its manager and pinned by whoever fetched it.
class TABSPageController {
 public:
  explicit TABSPageController(TABSPage& page) : FPage(&page) {}
  virtual ~TABSPageController() = default;

  TABSPage& Page() const { return *FPage; }
  void SetPage(TABSPage& page) { FPage = &page; }

  int32_t PageNo() const { return FPage->PageNo(); }
  void SetPageNo(int32_t pageNo) { FPage->SetPageNo(pageNo); }
  uint16_t PageSize() const { return FPage->PageSize(); }
  void SetDirty(bool value) { FPage->SetDirty(value); }
  uint8_t* PageData() const { return FPage->PageData(); }
  uint16_t PageDataSize() const { return FPage->PageDataSize(); }
  void EnlargeBuffer(int32_t newSize) { FPage->EnlargeBuffer(newSize); }

 private:
  TABSPage* FPage;
};
