// Encoding and decoding of the fixed file regions; every field goes through the
// little-endian helpers so that the bytes match whatever host wrote them.
#include "engine/storage/file/ABSDatabaseHeader.h"

#include <algorithm>
#include <cstring>

#include "engine/types/ABSLittleEndian.h"

// Only the signature is set. Every other field keeps its member default: current version,
// consistent state, page size 0 and no pages.
TABSDatabaseHeader TABSDatabaseHeader::Initial() {
  TABSDatabaseHeader header;
  std::copy(kABSSignature.begin(), kABSSignature.end(), header.Signature.begin());
  return header;
}

std::string_view TABSDatabaseHeader::SignatureText() const {
  // A foreign or zero-filled header may hold a terminator early; the text stops there.
  const auto end = std::find(Signature.begin(), Signature.end(), '\0');
  return std::string_view(Signature.data(), size_t(end - Signature.begin()));
}

// Fields are packed at fixed offsets with no alignment padding. The double at 18 spans bytes 18 to
// 25, so PageSize follows at 26. Bytes 44 to 75 are never read.
void TABSDatabaseHeader::Load(const uint8_t* bytes) {
  std::memcpy(Signature.data(), bytes, Signature.size());
  HeaderSize = le::LoadI16(bytes + 16);
  Version = le::LoadF64(bytes + 18);
  PageSize = le::LoadU16(bytes + 26);
  PageCountInExtent = le::LoadU16(bytes + 28);
  TotalPageCount = le::LoadI32(bytes + 30);
  HighestUsedPage = le::LoadI32(bytes + 34);
  HeaderChangeCount = le::LoadI32(bytes + 38);
  FileState = le::LoadU8(bytes + 42);
  Encrypted = le::LoadU8(bytes + 43);
}

// The memset zeroes the reserved tail (bytes 44 to 75), so nothing left in the caller's buffer
// reaches the file.
void TABSDatabaseHeader::Store(uint8_t* bytes) const {
  std::memset(bytes, 0, kABSMainHeaderSize);
  std::memcpy(bytes, Signature.data(), Signature.size());
  le::StoreI16(bytes + 16, HeaderSize);
  le::StoreF64(bytes + 18, Version);
  le::StoreU16(bytes + 26, PageSize);
  le::StoreU16(bytes + 28, PageCountInExtent);
  le::StoreI32(bytes + 30, TotalPageCount);
  le::StoreI32(bytes + 34, HighestUsedPage);
  le::StoreI32(bytes + 38, HeaderChangeCount);
  le::StoreU8(bytes + 42, FileState);
  le::StoreU8(bytes + 43, Encrypted);
}

// Byte 3 is skipped. The check bytes fill 4 to 259 and the CRC 260 to 263. The last 16 bytes are
// only zeroed by Store.
void TABSEncryptionBlock::Load(const uint8_t* bytes) {
  BlockSize = le::LoadI16(bytes);
  CipherId = le::LoadU8(bytes + 2);
  std::memcpy(CheckBytes.data(), bytes + 4, CheckBytes.size());
  CheckCrc = le::LoadU32(bytes + 260);
}

void TABSEncryptionBlock::Store(uint8_t* bytes) const {
  std::memset(bytes, 0, kABSEncryptionBlockSize);
  le::StoreI16(bytes, BlockSize);
  le::StoreU8(bytes + 2, CipherId);
  std::memcpy(bytes + 4, CheckBytes.data(), CheckBytes.size());
  le::StoreU32(bytes + 260, CheckCrc);
}

void TABSLockArea::Load(const uint8_t* bytes) { AreaSize = le::LoadI16(bytes); }

// Only the size field is encoded. The rest of the 20 bytes, including the lock bytes, are written
// as zero.
void TABSLockArea::Store(uint8_t* bytes) const {
  std::memset(bytes, 0, kABSLockAreaSize);
  le::StoreI16(bytes, AreaSize);
}
