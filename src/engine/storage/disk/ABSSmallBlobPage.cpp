// Entries of a small BLOB page: found, appended and removed by walking the packed entries
// from the start of the data area, each checked against the page before it is used.
#include "engine/storage/disk/ABSSmallBlobPage.h"

#include <algorithm>
#include <cstring>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "engine/types/ABSStream.h"

namespace {

// Every walk that finds the count and lengths not adding up ends here.
[[noreturn]] void RaiseDamagedPage() { throw EABSException(20162, "Cannot read BLOB field value"); }

}  // namespace

// The fields lie at 0, 2, 6 and 14 and end at 22, which is kSize; Store writes them back at the
// same offsets.
void TABSBlobHeader::Load(const uint8_t* bytes) {
  BlobID = le::LoadU16(bytes);
  BlockCount = le::LoadI32(bytes + 2);
  StoredLength = le::LoadI64(bytes + 6);
  UncompressedSize = le::LoadI64(bytes + 14);
}

void TABSBlobHeader::Store(uint8_t* bytes) const {
  le::StoreU16(bytes, BlobID);
  le::StoreI32(bytes + 2, BlockCount);
  le::StoreI64(bytes + 6, StoredLength);
  le::StoreI64(bytes + 14, UncompressedSize);
}

template <class Visit>
int32_t TABSSmallBlobPage::WalkEntries(Visit&& visit) const {
  const uint8_t* data = PageData();
  const int32_t dataSize = PageDataSize();
  // A data area smaller than two bytes cannot hold even the entry count.
  if (dataSize < kCountSize) RaiseDamagedPage();
  const uint16_t count = le::LoadU16(data);
  int32_t offset = kCountSize;
  for (uint32_t i = 0; i < count; ++i) {
    // The header must fit before it is loaded, so a count larger than the entries present fails
    // here.
    if (dataSize - offset < TABSBlobHeader::kSize) RaiseDamagedPage();
    TEntry entry;
    entry.Offset = offset;
    entry.Header.Load(data + offset);
    // Room is computed in int64, and the length is bounded by it, so the int32 cast below cannot
    // truncate and `offset` stays within the data area.
    const int64_t room = int64_t(dataSize) - offset - TABSBlobHeader::kSize;
    if (entry.Header.StoredLength < 0 || entry.Header.StoredLength > room || entry.Header.BlockCount < 0 ||
        entry.Header.UncompressedSize < 0) {
      RaiseDamagedPage();
    }
    offset += TABSBlobHeader::kSize + int32_t(entry.Header.StoredLength);
    // The offset is advanced before `visit` decides, so when the walk stops early the result still
    // lies behind the entry it stopped at.
    if (!visit(entry)) break;
  }
  return offset;
}

uint16_t TABSSmallBlobPage::EntryCount() const {
  if (PageDataSize() < kCountSize) RaiseDamagedPage();
  return le::LoadU16(PageData());
}

int32_t TABSSmallBlobPage::UsedSize() const {
  return WalkEntries([](const TEntry&) { return true; });
}

bool TABSSmallBlobPage::FindBlob(uint16_t blobID, TEntry& entry) const {
  bool found = false;
  WalkEntries([&](const TEntry& candidate) {
    // Stops at the first entry with this id.
    found = candidate.Header.BlobID == blobID;
    if (found) entry = candidate;
    return !found;
  });
  return found;
}

const uint8_t* TABSSmallBlobPage::BlobData(const TEntry& entry) const {
  return PageData() + entry.Offset + TABSBlobHeader::kSize;
}

uint16_t TABSSmallBlobPage::ChooseBlobID(int32_t start, const std::vector<uint16_t>& sortedUsedIds) {
  if (start >= 0 && start <= kMaxBlobID) {
    int32_t id = start;
    // Tries at most 65535 ids, wrapping from 65534 to 0. For example, a start of 3 with ids {3, 4}
    // in use gives 5.
    for (int32_t tried = 0; tried <= kMaxBlobID; ++tried) {
      if (!std::binary_search(sortedUsedIds.begin(), sortedUsedIds.end(), uint16_t(id))) return uint16_t(id);
      id = id == kMaxBlobID ? 0 : id + 1;
    }
  }
  throw EABSException(20172, "Invalid blob field ID");
}

uint16_t TABSSmallBlobPage::NewBlobID() const {
  std::vector<uint16_t> usedIds;
  usedIds.reserve(EntryCount());
  WalkEntries([&](const TEntry& entry) {
    usedIds.push_back(entry.Header.BlobID);
    return true;
  });
  std::sort(usedIds.begin(), usedIds.end());
  // Starting at the count gives id n on a page whose n ids are 0 .. n-1. With ids {0, 2, 3}, the
  // start is 3, which is used, so the result is 4.
  return ChooseBlobID(int32_t(usedIds.size()), usedIds);
}

uint16_t TABSSmallBlobPage::AppendBlob(const TABSBlobHeader& header, TABSStream& data) {
  // The full walk also checks the whole page before anything is written to it.
  const int32_t used = UsedSize();
  // The room is what is left for stored bytes after the new entry's header.
  const int64_t room = int64_t(PageDataSize()) - used - TABSBlobHeader::kSize;
  if (header.StoredLength < 0 || header.StoredLength > room) {
    throw EABSException(20173, "Cannot add blob. Page is full");
  }
  TABSBlobHeader stored = header;
  stored.BlobID = NewBlobID();
  uint8_t* at = PageData() + used;
  // The bytes land in free space first: a short read leaves the entries as they were.
  data.ReadBuffer(at + TABSBlobHeader::kSize, stored.StoredLength, 20168);
  stored.Store(at);
  // The count is raised only after the header and bytes are in place.
  le::StoreU16(PageData(), uint16_t(EntryCount() + 1));
  SetDirty(true);
  return stored.BlobID;
}

TABSBlobHeader TABSSmallBlobPage::RemoveBlob(uint16_t blobID) {
  TEntry removed;
  bool found = false;
  // The walk never stops early, so `end` is the used size of the page, while only the first entry
  // with the id is taken.
  const int32_t end = WalkEntries([&](const TEntry& entry) {
    if (!found && entry.Header.BlobID == blobID) {
      removed = entry;
      found = true;
    }
    return true;
  });
  if (!found) throw EABSException(20171, "Cannot find blob field");
  uint8_t* data = PageData();
  const int32_t size = TABSBlobHeader::kSize + int32_t(removed.Header.StoredLength);
  const int32_t next = removed.Offset + size;
  // The regions overlap, so memmove is needed. For example, a 30-byte entry at 2 with `end` at 100
  // moves 68 bytes from 32 to 2 and clears 70 .. 99.
  std::memmove(data + removed.Offset, data + next, size_t(end - next));
  // Freed bytes are cleared so that the page carries no remains of the value.
  std::memset(data + end - size, 0, size_t(size));
  le::StoreU16(data, uint16_t(EntryCount() - 1));
  SetDirty(true);
  return removed.Header;
}
