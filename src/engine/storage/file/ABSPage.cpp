// Buffer handling of a cached page: allocation with the initial header, external
// (borrowed) storage for the in-memory page manager, and enlargement for B-tree pages
// that take one entry beyond the page before they split.
#include "engine/storage/file/ABSPage.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/file/ABSPageManager.h"
#include "engine/types/ABSExcept.h"

TABSPage::TABSPage(TABSPageManager& pageManager) : FPageManager(pageManager) {}

TABSPage::~TABSPage() = default;

uint16_t TABSPage::PageSize() const { return FPageManager.PageSize(); }

uint16_t TABSPage::PageHeaderSize() const { return FPageManager.PageHeaderSize(); }

uint16_t TABSPage::PageDataSize() const { return FPageManager.PageDataSize(); }

bool TABSPage::HasHeader() const {
  // Both checks are needed. A manager whose header size is below 40 gives false, so AllocBuffer
  // leaves such a page all zeros.
  return FPageManager.PageHeaderSize() >= kABSPageHeaderSize && FBufferSize >= kABSPageHeaderSize;
}

void TABSPage::AllocBuffer() {
  AllocUnfilledBuffer();
  std::memset(FBuffer, 0, static_cast<size_t>(FBufferSize));
  if (HasHeader()) WriteInitialHeader();
}

void TABSPage::AllocUnfilledBuffer() {
  const int32_t size = PageSize();
  // The bytes are left uninitialized, and any earlier owned buffer is released here.
  FOwnedBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
  FBuffer = FOwnedBuffer.get();
  FBufferSize = size;
  FOwnsBuffer = true;
}

void TABSPage::FreeBuffer() {
  FOwnedBuffer.reset();
  FBuffer = nullptr;
  FBufferSize = 0;
  FOwnsBuffer = false;
}

void TABSPage::SetExternalBuffer(uint8_t* buffer) {
  FOwnedBuffer.reset();
  FBuffer = buffer;
  // A null buffer gives size 0, so HasHeader is false and the page reports no storage.
  FBufferSize = buffer ? PageSize() : 0;
  FOwnsBuffer = false;
}

void TABSPage::EnlargeBuffer(int32_t newSize) {
  if (!FBuffer) throw EABSException(20038, "Invalid page buffer. Buffer is Nil");
  if (newSize < PageSize()) throw EABSException(20039, "Invalid page modification");
  // An owned buffer that is already large enough is kept as it is. A borrowed buffer is always
  // copied into an owned one, even when newSize fits, so later writes no longer reach the external
  // storage.
  if (FOwnsBuffer && newSize <= FBufferSize) return;
  // make_unique value-initializes the array, so the bytes past the old content are zero. Using max
  // keeps a larger buffer from shrinking. For example, a borrowed 4096-byte buffer with newSize
  // 4096 becomes an owned 4096-byte copy.
  auto enlarged = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(newSize, FBufferSize)));
  std::memcpy(enlarged.get(), FBuffer, static_cast<size_t>(FBufferSize));
  FOwnedBuffer = std::move(enlarged);
  FBuffer = FOwnedBuffer.get();
  FBufferSize = std::max(newSize, FBufferSize);
  FOwnsBuffer = true;
}

void TABSPage::WriteInitialHeader() {
  // The whole 40 bytes are cleared first, so bytes that no store below writes, such as the cipher
  // id at 20, end up zero.
  std::memset(FBuffer, 0, kABSPageHeaderSize);
  le::StoreI32(FBuffer + kABSPageOffsetSignature, kABSPageSignature);
  le::StoreI32(FBuffer + kABSPageOffsetChangeCount, 0);
  le::StoreU16(FBuffer + kABSPageOffsetType, 0);
  le::StoreI32(FBuffer + kABSPageOffsetNextPage, -1);
  le::StoreU32(FBuffer + kABSPageOffsetDataCRC, 0);
  le::StoreI32(FBuffer + kABSPageOffsetOwnerTableId, -1);
  le::StoreI32(FBuffer + kABSPageOffsetReserved26, -1);
  le::StoreI16(FBuffer + kABSPageOffsetReserved30, 0);
}
