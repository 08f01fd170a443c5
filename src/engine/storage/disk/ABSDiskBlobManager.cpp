// Small and large BLOB values of a disk table written, read and deleted through their
// references, and the cached values behind record buffers.
#include "engine/storage/disk/ABSDiskBlobManager.h"

#include <exception>
#include <limits>

#include "engine/storage/btree/ABSKeyPath.h"
#include "engine/storage/file/ABSPageManager.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

// A reference with this id names a large value too: -1 written in all 16 bits.
constexpr uint16_t kWideLargeBlobID = 0xFFFF;

// Marked noreturn so a caller can raise it from a one-line condition with nothing after it. Each
// reader raises 20162 for a value it cannot find, so Resolve sees the same error whichever kind it
// tried.
[[noreturn]] void RaiseCannotRead() { throw EABSException(20162, "Cannot read BLOB field value"); }

// Each reader calls this first. When Resolve retries with the other kind, the bytes a failed
// attempt already wrote are dropped instead of being added to. Handle and Modified are left as
// they are.
void ClearValue(TABSCachedBlob& value) {
  value.StoredBytes.SetSize(0);
  value.StoredBytes.SetPosition(0);
  value.BlockCount = 0;
  value.UncompressedSize = 0;
  value.StoredLength = 0;
}

// Each reader calls this last, so the counts change only after the bytes were copied without an
// exception.
void TakeCounts(TABSCachedBlob& value, const TABSBlobHeader& header) {
  value.BlockCount = header.BlockCount;
  value.UncompressedSize = header.UncompressedSize;
  value.StoredLength = header.StoredLength;
}

}  // namespace

// With blobPageIndexRoot -1 the page map has no root yet. IsSmallBlobPage then answers false
// without a lookup.
TABSDiskBlobManager::TABSDiskBlobManager(TABSPageManager& pageManager, const TABSFieldDefs& fieldDefs,
                                         bool disableTempFiles, int32_t blobPageIndexRoot)
    : FPageManager(pageManager),
      FFieldDefs(fieldDefs),
      FDisableTempFiles(disableTempFiles),
      FBlobPageIndex(pageManager, blobPageIndexRoot),
      FLargeBlobs(pageManager) {}

// The unique_ptrs in FCache free any cached values still left, with no check.
TABSDiskBlobManager::~TABSDiskBlobManager() = default;

// The cached values stay in place on this error, so a caller can free them and call Close again.
void TABSDiskBlobManager::Close() {
  if (CachedBlobCount() > 0) throw EABSException(20150, "Blob cache not released");
}

// Every access to FCache takes FCacheLock, reads included.
int32_t TABSDiskBlobManager::CachedBlobCount() const {
  platform::CriticalSectionLock lock(FCacheLock);
  return int32_t(FCache.size());
}

// The comparison is strict. With a data size of 4096 and an overhead of 24, a length of 4071 gives
// 4095 and is small; 4072 gives 4096 and is large.
bool TABSDiskBlobManager::IsSmall(int64_t storedLength) const {
  return storedLength + kSmallOverhead < int64_t(FPageManager.PageDataSize());
}

// ---- Stored values ----

template <class Small, class Large>
void TABSDiskBlobManager::Resolve(int32_t sessionID, const TABSBlobReference& reference, Small&& readSmall,
                                  Large&& readLarge) {
  // This catches page 0 (never written), -1 (deleted) and any other negative page.
  if (reference.PageNo <= 0) RaiseCannotRead();
  // The deleted reference also carries 0xFFFF, but its page -1 was already refused above.
  if (reference.BlobID == kWideLargeBlobID) return readLarge();
  // Any id other than 255 and 0xFFFF can only be a small value's.
  if (reference.BlobID != kABSLargeBlobID) return readSmall();
  bool largeFirst = false;
  try {
    // If the look fails, largeFirst stays false and the small reading goes first.
    largeFirst = FLargeBlobs.LooksLarge(sessionID, reference.PageNo);
  } catch (const EABSException&) {
    // The page cannot be looked at either way; the reading below reports why.
  }
  std::exception_ptr firstFailure;
  try {
    // Only EABSException triggers the fallback; any other exception leaves Resolve at once.
    return largeFirst ? readLarge() : readSmall();
  } catch (const EABSException&) {
    firstFailure = std::current_exception();
  }
  // Not what the page suggested: the other kind is tried. When that fails as well, the
  // reading the page suggested tells best what is wrong.
  try {
    return largeFirst ? readSmall() : readLarge();
  } catch (const EABSException&) {
    // The second attempt's error is discarded, and the first one is raised.
    std::rethrow_exception(firstFailure);
  }
}

TABSBlobReference TABSDiskBlobManager::WriteBlob(int32_t sessionID, TABSCachedBlob& value) {
  // BlockCount is 64-bit here, but the header stores it as int32. Larger counts are refused before
  // anything is written.
  if (value.UncompressedSize < 0 || value.StoredLength < 0 || value.BlockCount < 0 ||
      value.BlockCount > std::numeric_limits<int32_t>::max()) {
    throw EABSException(20248, "Invalid blob field size");
  }
  TABSBlobHeader header;
  header.BlockCount = int32_t(value.BlockCount);
  header.StoredLength = value.StoredLength;
  header.UncompressedSize = value.UncompressedSize;
  // The stream may have been read or written before this, so it is rewound to write every stored
  // byte.
  value.StoredBytes.SetPosition(0);
  if (IsSmall(value.StoredLength)) return WriteSmall(sessionID, header, value.StoredBytes);
  // Only the large path puts the id into the header; the small page gives its own id through
  // AppendBlob.
  header.BlobID = kABSLargeBlobID;
  return {FLargeBlobs.Write(sessionID, header, value.StoredBytes), kABSLargeBlobID};
}

TABSBlobReference TABSDiskBlobManager::WriteSmall(int32_t sessionID, const TABSBlobHeader& header, TABSStream& data) {
  int32_t pageNo = -1;
  // The room asked for is the header plus the stored bytes. IsSmall has already kept the length
  // below the page data size, so the int32 cast holds.
  const bool found =
      FBlobPageIndex.FindPageWithRoom(sessionID, int32_t(header.StoredLength) + TABSBlobHeader::kSize, pageNo);
  TABSPinnedPage page(found ? FPageManager.GetPage(sessionID, pageNo, kABSPageTypeTableBlob)
                            : FPageManager.AddNewPage(sessionID, kABSPageTypeTableBlob));
  TABSSmallBlobPage blobPage(*page);
  const uint16_t blobID = blobPage.AppendBlob(header, data);
  // The page's count field is left out of the amount recorded in the map.
  const int32_t used = blobPage.UsedSize() - TABSSmallBlobPage::kCountSize;
  // The number is read back from the page because a newly added page only has its number there.
  pageNo = page->PageNo();
  page.Release();
  // The page's whole use is recorded. For a page the map does not list yet, SetPageAmount adds it.
  SetPageAmount(sessionID, pageNo, used);
  return {pageNo, blobID};
}

void TABSDiskBlobManager::ReadBlob(int32_t sessionID, const TABSBlobReference& reference, TABSCachedBlob& value) {
  // A value read from storage is never a client's pending change. The flag is cleared even when
  // the read then fails.
  value.Modified = false;
  Resolve(
      sessionID, reference, [&] { ReadSmall(sessionID, reference, value); },
      [&] { ReadLarge(sessionID, reference.PageNo, value); });
}

void TABSDiskBlobManager::ReadSmall(int32_t sessionID, const TABSBlobReference& reference, TABSCachedBlob& value) {
  ClearValue(value);
  TABSPinnedPage page(FPageManager.GetPage(sessionID, reference.PageNo, kABSPageTypeTableBlob));
  const TABSSmallBlobPage blobPage(*page);
  TABSSmallBlobPage::TEntry entry;
  // A missing id raises 20162, which lets Resolve try the large reading.
  if (!blobPage.FindBlob(reference.BlobID, entry)) RaiseCannotRead();
  value.StoredBytes.WriteBuffer(blobPage.BlobData(entry), entry.Header.StoredLength, 20169);
  TakeCounts(value, entry.Header);
}

void TABSDiskBlobManager::ReadLarge(int32_t sessionID, int32_t pageNo, TABSCachedBlob& value) {
  ClearValue(value);
  // The false argument skips the type check that only a deletion needs.
  const TABSLargeBlobPages::TLayout layout = LoadLarge(sessionID, pageNo, false);
  // The stream is sized once from the header's stored length before the pages are copied in.
  value.StoredBytes.Reserve(layout.Header.StoredLength);
  FLargeBlobs.CopyData(sessionID, layout, value.StoredBytes);
  TakeCounts(value, layout.Header);
}

void TABSDiskBlobManager::DeleteBlob(int32_t sessionID, TABSBlobReference& reference) {
  // References with page 0 or -1 hold no value, and nothing happens to them.
  if (!reference.HasValue()) return;
  // Other negative page numbers are refused here with 20171 instead of 20162 from Resolve.
  if (reference.PageNo < 0) throw EABSException(20171, "Cannot find blob field");
  // Everything is checked before the first page changes, so that a value resolved the
  // wrong way round is never half deleted.
  bool large = false;
  TABSLargeBlobPages::TLayout layout;
  // Both lambdas only check or load; neither changes a page. The layout and the choice are carried
  // out of Resolve in the captured locals.
  Resolve(
      sessionID, reference, [&] { CheckSmallExists(sessionID, reference); },
      [&] {
        layout = LoadLarge(sessionID, reference.PageNo, true);
        large = true;
      });
  if (large) {
    FLargeBlobs.Free(sessionID, layout);
  } else {
    RemoveSmall(sessionID, reference);
  }
  // The reference becomes (-1, 0xFFFF), the -1, -1 the header describes. Callers write it back
  // into the record.
  reference = kABSDeletedBlobReference;
}

void TABSDiskBlobManager::CheckSmallExists(int32_t sessionID, const TABSBlobReference& reference) {
  TABSPinnedPage page(FPageManager.GetPage(sessionID, reference.PageNo, kABSPageTypeTableBlob));
  TABSSmallBlobPage::TEntry entry;
  // A missing id raises 20171. When this runs inside DeleteBlob's Resolve, it lets the large
  // reading be tried next.
  if (!TABSSmallBlobPage(*page).FindBlob(reference.BlobID, entry)) {
    throw EABSException(20171, "Cannot find blob field");
  }
}

void TABSDiskBlobManager::RemoveSmall(int32_t sessionID, const TABSBlobReference& reference) {
  TABSPinnedPage page(FPageManager.GetPage(sessionID, reference.PageNo, kABSPageTypeTableBlob));
  TABSSmallBlobPage blobPage(*page);
  blobPage.RemoveBlob(reference.BlobID);
  // The amount is taken while the page is still pinned, because it is read from the page itself.
  const int32_t used = blobPage.UsedSize() - TABSSmallBlobPage::kCountSize;
  const bool empty = blobPage.EntryCount() == 0;
  page.Release();
  // The page is freed first. SetPageAmount then still finds it in the map, since it asks the map,
  // not the page, and sets it to 0.
  if (empty) FPageManager.MarkPageFree(sessionID, reference.PageNo);
  SetPageAmount(sessionID, reference.PageNo, empty ? 0 : used);
}

TABSLargeBlobPages::TLayout TABSDiskBlobManager::LoadLarge(int32_t sessionID, int32_t pageNo, bool forDeletion) {
  // Data pages and list pages are both checked against the page map.
  TABSLargeBlobPages::TLayout layout = FLargeBlobs.Load(sessionID, pageNo);
  // A small value's page taken for a large value's would be read as its data and, worse,
  // freed with the other values in it.
  for (const std::vector<int32_t>* pages : {&layout.DataPages, &layout.ListPages}) {
    for (const int32_t listed : *pages) {
      if (IsSmallBlobPage(sessionID, listed)) RaiseCannotRead();
      // Reading fetches every data page as a BLOB page anyway; freeing must not take a
      // page of any other kind.
      if (forDeletion) FPageManager.ReleasePage(FPageManager.GetPage(sessionID, listed, kABSPageTypeTableBlob));
    }
  }
  return layout;
}

bool TABSDiskBlobManager::IsSmallBlobPage(int32_t sessionID, int32_t pageNo) {
  // With no map there are no small pages listed, and so no lookup is made.
  if (FBlobPageIndex.RootPageNo() < 0) return false;
  TABSKeyPath path;
  // The path is scratch space for the lookup; only whether the page was found matters.
  return FBlobPageIndex.FindPage(sessionID, pageNo, path);
}

void TABSDiskBlobManager::SetPageAmount(int32_t sessionID, int32_t pageNo, int32_t amount) {
  // The page's actual use is recorded rather than a difference, so that a map that has
  // drifted from its pages is put right instead of keeping a freed page listed.
  if (IsSmallBlobPage(sessionID, pageNo)) {
    FBlobPageIndex.SetAmount(sessionID, pageNo, amount);
  } else if (amount > 0) {
    FBlobPageIndex.AddAmount(sessionID, amount, pageNo);
  }
}

// ---- Record buffers ----

TABSBlobReference TABSDiskBlobManager::GetReference(const uint8_t* record, const TABSFieldDef& field) {
  const uint8_t* place = record + field.MemoryOffset();
  // The reference takes 6 bytes in little-endian order, with the page at 0 and the id at 4. The
  // handle follows at kHandleOffset.
  return {le::LoadI32(place), le::LoadU16(place + 4)};
}

void TABSDiskBlobManager::SetReference(uint8_t* record, const TABSFieldDef& field, const TABSBlobReference& reference) {
  uint8_t* place = record + field.MemoryOffset();
  le::StoreI32(place, reference.PageNo);
  le::StoreU16(place + 4, reference.BlobID);
}

int32_t TABSDiskBlobManager::GetHandle(const uint8_t* record, const TABSFieldDef& field) {
  return le::LoadI32(record + field.MemoryOffset() + kHandleOffset);
}

void TABSDiskBlobManager::SetHandle(uint8_t* record, const TABSFieldDef& field, int32_t handle) {
  le::StoreI32(record + field.MemoryOffset() + kHandleOffset, handle);
}

const TABSFieldDef& TABSDiskBlobManager::BlobField(const uint8_t* record, int32_t fieldNo) const {
  // A nil record gives 20161. A field number out of range, or one that is not a BLOB field, gives
  // 20191 with the number and the field count.
  if (record == nullptr) throw EABSException(20161, "Pointer is nil");
  if (fieldNo < 0 || fieldNo >= FFieldDefs.Count() || !IsBlobBaseType(FFieldDefs.Items(fieldNo).BaseType())) {
    throw EABSException(20191, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, FFieldDefs.Count()});
  }
  return FFieldDefs.Items(fieldNo);
}

TABSCachedBlob* TABSDiskBlobManager::FindCached(int32_t handle) const {
  // Handle 0 means no cached value. NextHandle never hands out 0 or a negative number, so these
  // are not searched for.
  if (handle <= 0) return nullptr;
  for (const auto& cached : FCache) {
    if (cached->Handle == handle) return cached.get();
  }
  return nullptr;
}

void TABSDiskBlobManager::DropCached(int32_t handle) {
  // A handle that is not cached, 0 included, erases nothing.
  std::erase_if(FCache, [handle](const std::unique_ptr<TABSCachedBlob>& cached) { return cached->Handle == handle; });
}

int32_t TABSDiskBlobManager::NextHandle() {
  // Handles only grow (a stale one in a copied buffer must not find a newer value); after
  // the last one the count starts again past the handles still in use.
  do {
    // Example: if FLastHandle is the int32 maximum and handles 1 and 2 are still cached, the loop
    // tries 1 and 2 and returns 3.
    FLastHandle = FLastHandle == std::numeric_limits<int32_t>::max() ? 1 : FLastHandle + 1;
  } while (FindCached(FLastHandle) != nullptr);
  return FLastHandle;
}

void TABSDiskBlobManager::AssignBlob(uint8_t* record, int32_t fieldNo, TABSBlobValue& value) {
  const TABSFieldDef& field = BlobField(record, fieldNo);
  // The new value is built and its bytes copied before the lock is taken. If a size check or the
  // copy fails, the record and any value cached for it before are untouched.
  auto cached = std::make_unique<TABSCachedBlob>(FDisableTempFiles);
  cached->BlockCount = value.BlockCount();
  cached->UncompressedSize = value.UncompressedSize();
  cached->StoredLength = value.StoredSize();
  if (cached->UncompressedSize < 0 || cached->StoredLength < 0) throw EABSException(20248, "Invalid blob field size");
  cached->Modified = true;
  value.StoredBytes().SetPosition(0);
  TABSBlobValue::CopyBytes(value.StoredBytes(), cached->StoredBytes, cached->StoredLength);
  // NULL follows from the uncompressed size alone. An empty value is still cached and marked
  // modified, so writing the record gives up the stored value.
  const bool empty = cached->UncompressedSize == 0;

  platform::CriticalSectionLock lock(FCacheLock);
  // A value assigned to this field earlier is freed before the new handle replaces it.
  DropCached(GetHandle(record, field));
  cached->Handle = NextHandle();
  SetHandle(record, field, cached->Handle);
  FCache.push_back(std::move(cached));
  SetFieldNull(record, fieldNo, empty);
}

std::unique_ptr<TABSBlobValue> TABSDiskBlobManager::OpenBlobStream(int32_t sessionID, const uint8_t* record,
                                                                   int32_t fieldNo) {
  const TABSFieldDef& field = BlobField(record, fieldNo);
  // This check comes before any lookup, so it applies to cached values as well.
  if (field.BlobBlockSize <= 0) throw EABSException(20149, "Stream block size = 0 is not allowed");
  {
    platform::CriticalSectionLock lock(FCacheLock);
    // The value is built while the lock is held, so the cached stream cannot be dropped during the
    // copy.
    if (TABSCachedBlob* cached = FindCached(GetHandle(record, field))) {
      // The stream is rewound so the value is read from its first byte.
      cached->StoredBytes.SetPosition(0);
      return std::make_unique<TABSBlobValue>(field, FDisableTempFiles, cached->StoredBytes, cached->StoredLength,
                                             cached->BlockCount, cached->UncompressedSize);
    }
  }
  const TABSBlobReference reference = GetReference(record, field);
  // A NULL field reads as empty even when its reference still names a stored value.
  if (IsFieldNull(record, fieldNo) || !reference.HasValue()) {
    return std::make_unique<TABSBlobValue>(field, FDisableTempFiles);
  }
  // The stored value goes into a local object that is never cached, so each call reads the pages
  // again.
  TABSCachedBlob stored(FDisableTempFiles);
  ReadBlob(sessionID, reference, stored);
  stored.StoredBytes.SetPosition(0);
  return std::make_unique<TABSBlobValue>(field, FDisableTempFiles, stored.StoredBytes, stored.StoredLength,
                                         stored.BlockCount, stored.UncompressedSize);
}

TABSBlobReference TABSDiskBlobManager::StoredValueOf(const uint8_t* record, int32_t fieldNo) const {
  // On insert oldRecord is nil. It yields {0, 0}, and HasValue is false for it.
  if (record == nullptr || IsFieldNull(record, fieldNo)) return {};
  const TABSBlobReference reference = GetReference(record, FFieldDefs.Items(fieldNo));
  return reference.HasValue() ? reference : TABSBlobReference{};
}

void TABSDiskBlobManager::WriteModifiedBlobs(int32_t sessionID, uint8_t* record, const uint8_t* oldRecord) {
  if (record == nullptr) throw EABSException(20176, "Pointer is nil");
  std::vector<int32_t> written;
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs.Count(); ++fieldNo) {
    const TABSFieldDef& field = FFieldDefs.Items(fieldNo);
    if (!IsBlobBaseType(field.BaseType())) continue;
    TABSCachedBlob* cached = nullptr;
    {
      platform::CriticalSectionLock lock(FCacheLock);
      // The lock covers only the lookup; the pages below are written without it.
      cached = FindCached(GetHandle(record, field));
    }
    const bool modified = cached != nullptr && cached->Modified;
    // Only the stored record says which value the record owns. A buffer may carry a
    // reference copied from another record: that value stays where it is, and the
    // record gets a copy of its own, so that no two records ever share one value.
    TABSBlobReference owned = StoredValueOf(oldRecord, fieldNo);
    const TABSBlobReference held = StoredValueOf(record, fieldNo);
    const bool keepsOwned = held.HasValue() && held.PageNo == owned.PageNo && held.BlobID == owned.BlobID;
    // Example: on an update where the field was neither assigned nor changed, held equals owned
    // and the field is skipped.
    if (!modified && (keepsOwned || (!held.HasValue() && !owned.HasValue()))) continue;
    // DeleteBlob sets this local copy to the deleted reference; the old record is not changed.
    if (owned.HasValue()) DeleteBlob(sessionID, owned);
    // A field set to NULL, or given an empty value, keeps this deleted reference.
    TABSBlobReference result = kABSDeletedBlobReference;
    if (modified) {
      // A field made NULL after the assignment has no value to write.
      if (cached->UncompressedSize > 0 && !IsFieldNull(record, fieldNo)) result = WriteBlob(sessionID, *cached);
      // The field is listed even when nothing was written, so its cached empty value is dropped
      // too.
      written.push_back(fieldNo);
    } else if (held.HasValue()) {
      TABSCachedBlob copy(FDisableTempFiles);
      // The value copied from another record is read and written again, so this record gets a
      // reference of its own.
      ReadBlob(sessionID, held, copy);
      result = WriteBlob(sessionID, copy);
    }
    SetReference(record, field, result);
  }
  // The values leave the cache only when all of them are in pages, so that a failed
  // write can be repeated after the session's pages were rolled back.
  platform::CriticalSectionLock lock(FCacheLock);
  for (const int32_t fieldNo : written) {
    const TABSFieldDef& field = FFieldDefs.Items(fieldNo);
    // Handles are zeroed along with the drop, so the record points at no cached value once
    // written.
    DropCached(GetHandle(record, field));
    SetHandle(record, field, 0);
  }
}

void TABSDiskBlobManager::DeleteFieldBlob(int32_t sessionID, uint8_t* record, int32_t fieldNo) {
  const TABSFieldDef& field = BlobField(record, fieldNo);
  // A NULL field is skipped even if its reference names a stored value; that value is not freed.
  if (IsFieldNull(record, fieldNo)) return;
  TABSBlobReference reference = GetReference(record, field);
  if (!reference.HasValue()) return;
  DeleteBlob(sessionID, reference);
  // The deleted reference goes back into the record, and any cached value for the field is left
  // alone.
  SetReference(record, field, reference);
}

void TABSDiskBlobManager::DeleteRecordBlobs(int32_t sessionID, uint8_t* record) {
  // Fields of other types are skipped in the loop. BlobField would refuse them with 20191.
  if (record == nullptr) throw EABSException(20161, "Pointer is nil");
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs.Count(); ++fieldNo) {
    if (IsBlobBaseType(FFieldDefs.Items(fieldNo).BaseType())) DeleteFieldBlob(sessionID, record, fieldNo);
  }
}

void TABSDiskBlobManager::FreeCachedBlob(uint8_t* record, int32_t fieldNo) {
  const TABSFieldDef& field = BlobField(record, fieldNo);
  platform::CriticalSectionLock lock(FCacheLock);
  DropCached(GetHandle(record, field));
  // Only the handle is cleared; the stored reference in the record stays as it was.
  SetHandle(record, field, 0);
}
