// The BLOB storage of a disk table: where each BLOB value of a record lives in the
// database file, and the values clients have assigned but the table has not written yet.
//
// A value whose stored length L satisfies L + 24 < D (D = page data size) is small: it
// shares a BLOB page with others (TABSSmallBlobPage), found through the table's BLOB page
// map (TABSBTreeBlobPageIndex, bytes used per page). A larger value gets pages of its own
// (TABSLargeBlobPages). A record keeps a 6-byte reference: int32 page, uint16 id, the id
// of a small value or 255 for a large one (65535, never a small id, is read as large
// too); page 0 (never written) and -1 (deleted) mean no stored value. Id 255 is also a
// valid small id, so a reference with it is resolved by looking at the page: it is read
// as a large value first when the page's header and locator look like one, and as a
// small one otherwise, each falling back to the other. A page the BLOB page map lists
// holds small values and is never taken for part of a large one.
//
// In a record buffer the field has four more bytes: the handle (int32, 0 = none) of a
// cached value in this manager's list. A client's new value is cached there (modified)
// when it is assigned and written to pages when the record is inserted or updated;
// handles are never reused, so a stale handle in a copied buffer finds nothing.
//
// Callers hold the table's lock for page work, as for every page manager user; the list
// of cached values has a lock of its own. The cached values must be gone before the
// manager is: Close() is the checked end of life (20150 "Blob cache not released"); the
// destructor frees whatever is left without a word, as it must during unwinding.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/codec/ABSTemporaryStream.h"
#include "engine/storage/btree/ABSBTreePageIndex.h"
#include "engine/storage/table/ABSBlobValue.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/disk/ABSLargeBlobPages.h"
#include "platform/Sync.h"

class TABSPageManager;

struct TABSBlobReference {
  int32_t PageNo = 0;
  uint16_t BlobID = 0;

  bool HasValue() const { return PageNo != 0 && PageNo != -1; }
};

// The id a reference to a large value carries.
inline constexpr uint16_t kABSLargeBlobID = 255;
// The reference of a field whose stored value was deleted.
inline constexpr TABSBlobReference kABSDeletedBlobReference{-1, 0xFFFF};

// A BLOB value held in memory: the stored bytes (in a temporary stream) with the counts
// kept beside them in storage.
struct TABSCachedBlob {
  explicit TABSCachedBlob(bool disableTempFiles) : StoredBytes(disableTempFiles) {}

  int32_t Handle = 0;
  int64_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StoredLength = 0;
  // Assigned by a client and not yet written.
  bool Modified = false;
  TABSTemporaryStream StoredBytes;
};

class TABSDiskBlobManager {
 public:
  // Where the parts of a BLOB field lie in a record buffer, from the field's offset.
  static constexpr int32_t kHandleOffset = kABSBlobStorageSize;
  // Stored length + this must stay below the page data size for a small value.
  static constexpr int32_t kSmallOverhead = TABSBlobHeader::kSize + TABSSmallBlobPage::kCountSize;

  // fieldDefs (the table's, laid out) must outlive the manager. blobPageIndexRoot is the
  // root of the table's BLOB page map, -1 while it has none.
  TABSDiskBlobManager(TABSPageManager& pageManager, const TABSFieldDefs& fieldDefs, bool disableTempFiles,
                      int32_t blobPageIndexRoot = -1);
  ~TABSDiskBlobManager();
  TABSDiskBlobManager(const TABSDiskBlobManager&) = delete;
  TABSDiskBlobManager& operator=(const TABSDiskBlobManager&) = delete;

  // 20150 "Blob cache not released" while values are cached (they are kept).
  void Close();
  int32_t CachedBlobCount() const;

  TABSBTreeBlobPageIndex& BlobPageIndex() { return FBlobPageIndex; }
  bool IsSmall(int64_t storedLength) const;

  // ---- Stored values ----

  // Writes the value's stored bytes to pages of the session and returns the reference.
  // 20248 "Invalid blob field size" for negative sizes or a block count beyond 32 bits.
  TABSBlobReference WriteBlob(int32_t sessionID, TABSCachedBlob& value);
  // Replaces the value's content with the stored value the reference names. A value
  // that cannot be found or whose pages do not add up gives 20162 "Cannot read BLOB
  // field value"; a page of another kind gives the page cache's type error.
  void ReadBlob(int32_t sessionID, const TABSBlobReference& reference, TABSCachedBlob& value);
  // Frees the stored value; the reference becomes (-1, -1). Nothing happens to a
  // reference without a stored value. 20171 "Cannot find blob field" for a small value
  // that is not there, 20162 for a large value whose pages do not add up; nothing is
  // changed then.
  void DeleteBlob(int32_t sessionID, TABSBlobReference& reference);

  // ---- Record buffers ----

  // The reference in a record buffer's BLOB field, and writing one there.
  static TABSBlobReference GetReference(const uint8_t* record, const TABSFieldDef& field);
  static void SetReference(uint8_t* record, const TABSFieldDef& field, const TABSBlobReference& reference);

  // Makes `value` the field's new value: a modified cached value whose handle goes into
  // the record; an empty value makes the field NULL. A value cached for the field before
  // is dropped. The stored reference stays until the record is written.
  void AssignBlob(uint8_t* record, int32_t fieldNo, TABSBlobValue& value);
  // The field's value for reading and writing: its cached value, else the stored one;
  // an empty value for a NULL field or one without stored value. 20149 "Stream block
  // size = 0 is not allowed" for a field without a block size.
  std::unique_ptr<TABSBlobValue> OpenBlobStream(int32_t sessionID, const uint8_t* record, int32_t fieldNo);
  // Writes the record's BLOB fields on insert (oldRecord nullptr) or update (oldRecord:
  // the record as stored). A field with a modified cached value gives up the value the
  // stored record holds, and a non-empty new value is written and its reference put into
  // the record. A field the record sets to NULL gives up its stored value too, and one
  // whose reference names a value the stored record does not own (copied from another
  // record) gets a copy of that value. The cached values are dropped once all are
  // written.
  void WriteModifiedBlobs(int32_t sessionID, uint8_t* record, const uint8_t* oldRecord);
  // Deletes the stored values of the record's BLOB fields, skipping NULL fields and
  // fields without stored value; their references become (-1, -1).
  void DeleteRecordBlobs(int32_t sessionID, uint8_t* record);
  // The same for one field.
  void DeleteFieldBlob(int32_t sessionID, uint8_t* record, int32_t fieldNo);
  // Drops the value cached for the field, if any.
  void FreeCachedBlob(uint8_t* record, int32_t fieldNo);

 private:
  const TABSFieldDef& BlobField(const uint8_t* record, int32_t fieldNo) const;
  // The field's stored value in the record: none ({0, 0}) for a missing record, a NULL
  // field or a reference without a stored value.
  TABSBlobReference StoredValueOf(const uint8_t* record, int32_t fieldNo) const;
  static int32_t GetHandle(const uint8_t* record, const TABSFieldDef& field);
  static void SetHandle(uint8_t* record, const TABSFieldDef& field, int32_t handle);
  // The cached value with the handle, or nullptr; the caller holds FCacheLock.
  TABSCachedBlob* FindCached(int32_t handle) const;
  void DropCached(int32_t handle);
  int32_t NextHandle();

  // Runs readSmall or readLarge as the reference's id says; for the ambiguous id the
  // one the page suggests first, then the other when it fails (the first one's error is
  // raised when both fail).
  template <class Small, class Large>
  void Resolve(int32_t sessionID, const TABSBlobReference& reference, Small&& readSmall, Large&& readLarge);
  TABSBlobReference WriteSmall(int32_t sessionID, const TABSBlobHeader& header, TABSStream& data);
  void ReadSmall(int32_t sessionID, const TABSBlobReference& reference, TABSCachedBlob& value);
  void ReadLarge(int32_t sessionID, int32_t pageNo, TABSCachedBlob& value);
  // The small value must be in its page: 20171 otherwise.
  void CheckSmallExists(int32_t sessionID, const TABSBlobReference& reference);
  void RemoveSmall(int32_t sessionID, const TABSBlobReference& reference);
  // A large value's layout, refused (20162) when one of its pages is a small BLOB page;
  // before a deletion every page is also fetched as a BLOB page.
  TABSLargeBlobPages::TLayout LoadLarge(int32_t sessionID, int32_t pageNo, bool forDeletion);
  bool IsSmallBlobPage(int32_t sessionID, int32_t pageNo);
  // Records the bytes the entries of a small page take in the page map (0 takes it out).
  void SetPageAmount(int32_t sessionID, int32_t pageNo, int32_t amount);

  TABSPageManager& FPageManager;
  const TABSFieldDefs& FFieldDefs;
  bool FDisableTempFiles;
  TABSBTreeBlobPageIndex FBlobPageIndex;
  TABSLargeBlobPages FLargeBlobs;
  mutable platform::CriticalSection FCacheLock;
  std::vector<std::unique_ptr<TABSCachedBlob>> FCache;
  int32_t FLastHandle = 0;
};
