// The walks of the consistency check: the internal files from the system directory on,
// then per table its files, page maps, record pages, BLOB values and indexes, each page
// claimed in the ledger, and finally the comparison with the allocation maps.
//
// B-trees are walked here from their pages rather than through the engine's navigation,
// so that every page of a tree is claimed, also one that a damaged link leaves out of
// the key order; the engine's own integrity check of each tree runs beside that.
#include "tools/dbtool/ConsistencyCheck.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/storage/btree/ABSBTreePage.h"
#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/btree/ABSKeyPath.h"
#include "engine/storage/disk/ABSLargeBlobPages.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/disk/ABSSmallRecordPage.h"
#include "engine/storage/internal/ABSSystemDirectory.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "tools/common/Utf8.h"
#include "tools/dbtool/DatabaseSession.h"
#include "tools/dbtool/PageLedger.h"

namespace dbtool {

namespace {

// Leaf references of the page maps: a 16-bit amount.
constexpr int32_t kPageMapReferenceSize = 2;
// The id with which a reference names a large value whatever the page looks like.
constexpr uint16_t kWideLargeBlobID = 0xFFFF;

// A strict ordering over CompareRecordIDs, as std::sort and std::binary_search need.
bool RecordIDLess(const TABSRecordID& a, const TABSRecordID& b) { return CompareRecordIDs(a, b) < 0; }

std::string RecordText(const TABSRecordID& recordID) {
  return "record (page " + std::to_string(recordID.PageNo) + ", slot " + std::to_string(recordID.SlotNo) + ")";
}

// Findings of one kind that may come by the thousand (one per record of a damaged
// index): the first few are reported one by one, the rest as a count.
class FindingSeries {
 public:
  // With 12 additions, 5 errors are reported one by one and Finish adds a sixth: "7 more ... (12
  // in all)".
  static constexpr int64_t kShown = 5;

  FindingSeries(CheckFindings& findings, std::string prefix, std::string kind)
      : FFindings(findings), FPrefix(std::move(prefix)), FKind(std::move(kind)) {}

  // Every call counts toward the total, but only the first kShown become findings.
  void Add(const std::string& text) {
    if (++FCount <= kShown) FFindings.Error(FPrefix + text);
  }
  // Must be called after the last Add; otherwise the findings past kShown are never reported.
  void Finish() {
    if (FCount > kShown) {
      FFindings.Error(FPrefix + std::to_string(FCount - kShown) + " more " + FKind + " (" + std::to_string(FCount) +
                      " in all)");
    }
  }

 private:
  CheckFindings& FFindings;
  std::string FPrefix;
  std::string FKind;
  int64_t FCount = 0;
};

// What the BLOB page map says of one small BLOB page, and what the records say.
struct SmallBlobPage {
  // The number of value bytes the BLOB page map gives for the page.
  int32_t Amount = 0;
  // The number of values the page itself holds; with Referenced it shows values that no record
  // uses.
  int32_t EntryCount = 0;
  // Set only once the page has been read; an unreadable page is reported once, and the references
  // to it are then not checked again.
  bool Readable = false;
  // The BLOB ids on this page that records refer to; a second insert of the same id marks a value
  // shared by two records.
  std::set<uint16_t> Referenced;
};

// Runs one check over an open session and fills the report it was given; Run is meant to be called
// once.
class Checker {
 public:
  // The ledger writes into the same findings as the checker, so its findings and the walks'
  // findings come out in one order.
  Checker(DatabaseSession& database, CheckReport& report)
      : FDatabase(database),
        FPages(database.Data().DiskPageManager()),
        FReport(report),
        FFindings(report.Findings),
        FLedger(FPages, report.Findings),
        FSessionID(database.SessionID()) {}

  void Run() {
    // The tables lock is held for the whole run, so the table list cannot change between loading
    // it and checking each table.
    TABSTablesLockGuard tablesLock(FDatabase.Data());
    TABSDatabaseInternals& internals = FDatabase.Data().Internals();
    internals.TableList().Load();
    const std::vector<TABSTableListEntry> tables = internals.TableList().Tables();
    // The internal files are claimed before any table, so a table page that also lies in an
    // internal file is noticed when the table claims it.
    ClaimInternalFiles(internals);

    std::vector<std::unique_ptr<TableCursor>> cursors(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
      const TABSTableListEntry& entry = tables[i];
      const std::string table = "table " + tools::QuotedName(entry.TableName);
      // The three per-table chains are claimed even when the table cannot be opened below, so
      // their pages still count as owned.
      FLedger.ClaimChain(entry.MetadataStartPageNo, FLedger.AddOwner(table + ": metadata file"),
                         kABSPageTypeTableMetaData);
      FLedger.ClaimChain(entry.MostUpdatedStartPageNo, FLedger.AddOwner(table + ": most-updated file"),
                         kABSPageTypeTableMostUpdated);
      FLedger.ClaimChain(entry.LocksStartPageNo, FLedger.AddOwner(table + ": table locks file"),
                         kABSPageTypeTableLocks);
      // A table that fails to open leaves a null cursor and is skipped in the steps below; its
      // failure is one error.
      try {
        cursors[i] = std::make_unique<TableCursor>(FDatabase, entry.TableName);
      } catch (const EABSException& e) {
        FFindings.Error(table + " cannot be opened: " + e.Message());
      }
    }
    // Every table is read under its read lock, so that nobody commits while the pages
    // and the maps are compared.
    std::vector<std::unique_ptr<TableCursor::TReadLock>> readLocks;
    for (const std::unique_ptr<TableCursor>& cursor : cursors) {
      // The read locks are taken only after every table is open and are held until Run returns,
      // since the vector lives to the end of the method.
      if (cursor) readLocks.push_back(std::make_unique<TableCursor::TReadLock>(*cursor));
    }
    FReport.TableCount = int32_t(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
      if (cursors[i]) CheckTable(tables[i], *cursors[i]);
    }
    // Comes last: every structure has claimed its pages by now, so what the maps mark as used but
    // nothing claimed can be told apart.
    FLedger.CompareWithMaps();
    FReport.UsedPageCount = FLedger.UsedPageCount();
    FReport.TotalPageCount = FLedger.TotalPageCount();
  }

 private:
  using LeafVisitor = std::function<void(const uint8_t* key, const uint8_t* reference)>;

  void ClaimInternalFiles(TABSDatabaseInternals& internals) {
    FLedger.ClaimChain(kABSSystemDirectoryPageNo, FLedger.AddOwner("the system directory"),
                       kABSPageTypeFileSystemDirectory);
    // Only the table list and the sessions file are known entries; any other id is a warning and
    // its pages are not claimed.
    for (const TABSSystemDirectory::TEntry& entry : internals.SystemDirectory().Entries()) {
      if (entry.EntryId == kABSDirectoryEntryTableList) {
        FLedger.ClaimChain(entry.StartPageNo, FLedger.AddOwner("the table list"), kABSPageTypeTableList);
      } else if (entry.EntryId == kABSDirectoryEntrySessions) {
        FLedger.ClaimChain(entry.StartPageNo, FLedger.AddOwner("the sessions file"), kABSPageTypeActiveSessionList);
      } else {
        FFindings.Warning("the system directory has an entry of unknown id " + std::to_string(entry.EntryId) +
                          " (page " + std::to_string(entry.StartPageNo) + ")");
      }
    }
  }

  // Runs `use` on the page as the engine reads it (deciphered); a page that cannot be
  // read is reported.
  template <class Use>
  void WithPage(int32_t pageNo, const std::string& owner, Use&& use) {
    // Engine failures become findings, so one unreadable page does not end the walk; the pin is
    // released when `page` leaves the try block.
    try {
      // No page type is demanded here; the expected type is passed to the ledger when the page is
      // claimed.
      TABSPinnedPage page(FPages.GetPage(FSessionID, pageNo, kABSAnyPageType));
      use(*page);
    } catch (const EABSException& e) {
      FFindings.Error(owner + ": page " + std::to_string(pageNo) + " cannot be read: " + e.Message());
    }
  }

  template <class Check>
  void CheckIntegrity(const std::string& owner, Check&& check) {
    // Every tree counts, also one whose check fails.
    ++FReport.TreeCount;
    try {
      check();
    } catch (const EABSException& e) {
      FFindings.Error(owner + ": " + e.Message());
    }
  }

  // Claims every page of the tree; the number of leaf entries.
  int64_t WalkTree(int32_t rootPageNo, const std::string& owner, int32_t referenceSize, const LeafVisitor& visit) {
    // A tree without a root is an error here; callers for which a missing tree is allowed test the
    // root before calling.
    int64_t entries = 0;
    if (rootPageNo < 0) {
      FFindings.Error(owner + " has no B-tree");
      return entries;
    }
    WalkTreePage(rootPageNo, FLedger.AddOwner(owner), referenceSize, visit, 1, entries);
    return entries;
  }

  void WalkTreePage(int32_t pageNo, int32_t owner, int32_t referenceSize, const LeafVisitor& visit, int32_t depth,
                    int64_t& entries) {
    const std::string& ownerName = FLedger.OwnerName(owner);
    // The depth limit bounds the recursion, so child links that lead round in a circle end with
    // one finding.
    if (depth > TABSKeyPath::kMaxLevels) {
      FFindings.Error(ownerName + " is deeper than " + std::to_string(TABSKeyPath::kMaxLevels) + " levels");
      return;
    }
    // When the ledger refuses the page, neither it nor anything below it is read.
    if (!FLedger.Claim(pageNo, owner, kABSPageTypeTableIndex)) return;
    // Child page numbers are gathered while the page is pinned and visited after WithPage returns,
    // so each parent page is released before its children are read.
    std::vector<int32_t> children;
    WithPage(pageNo, ownerName, [&](TABSPage& page) {
      const uint8_t* data = page.PageData();
      // The header fields are read straight from the page bytes: the leaf flag, key size, entry
      // count and the offset of the first entry after the header.
      const bool leaf = data[1] != 0;
      const int32_t keySize = le::LoadU16(data + 12);
      const int32_t count = le::LoadU16(data + 14);
      const int32_t first = TABSBTreePage::kHeaderSize + le::LoadU16(data + 16);
      // Leaf entries carry the caller's reference after the key, inner entries a child page
      // number; a leaf of a page map with 8-byte keys takes 8 + 2 = 10 bytes per entry.
      const int32_t entrySize = keySize + (leaf ? referenceSize : TABSBTreePage::kChildRefSize);
      // Computed in 64 bits, so a large count cannot wrap; for example, first 24, 1000 entries of
      // 10 bytes gives 10024, which exceeds a 4096-byte page, and none of the page's entries are
      // read.
      if (keySize <= 0 || first + int64_t(count) * entrySize > page.PageDataSize()) {
        FFindings.Error(ownerName + ": page " + std::to_string(pageNo) + " claims " + std::to_string(count) +
                        " entries of " + std::to_string(entrySize) + " bytes, which do not fit the page");
        return;
      }
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + first + int64_t(i) * entrySize;
        if (!leaf) {
          // An inner entry's child page number follows its key.
          children.push_back(le::LoadI32(entry + keySize));
          continue;
        }
        ++entries;
        // The visitor is optional: the entries are counted even when there is none.
        if (visit) visit(entry, entry + keySize);
      }
    });
    for (const int32_t child : children) WalkTreePage(child, owner, referenceSize, visit, depth + 1, entries);
  }

  // The pages the BLOB page map lists, claimed, with their use checked.
  std::map<int32_t, SmallBlobPage> CheckBlobPageMap(const std::string& table, TABSDiskTableData& data) {
    std::map<int32_t, SmallBlobPage> pages;
    TABSBTreeBlobPageIndex& map = data.Blobs().BlobPageIndex();
    // A table without BLOB pages has no map; that is not a finding.
    if (map.RootPageNo() < 0) return pages;
    const std::string mapOwner = table + ": BLOB page map";
    // The key holds the page number and the 16-bit reference its amount of value bytes.
    WalkTree(map.RootPageNo(), mapOwner, kPageMapReferenceSize, [&](const uint8_t* key, const uint8_t* reference) {
      pages[le::LoadI32(key)].Amount = le::LoadU16(reference);
    });
    CheckIntegrity(mapOwner, [&] { map.CheckIntegrity(FSessionID); });
    // All small BLOB pages of the table share one owner in the ledger.
    const int32_t owner = FLedger.AddOwner(table + ": small BLOB pages");
    for (auto& entry : pages) {
      // Named apart rather than bound: older compilers cannot capture bindings.
      const int32_t pageNo = entry.first;
      SmallBlobPage& page = entry.second;
      // A page the ledger refuses keeps Readable false, so references to it are not checked
      // further.
      if (!FLedger.Claim(pageNo, owner, kABSPageTypeTableBlob)) continue;
      WithPage(pageNo, FLedger.OwnerName(owner), [&](TABSPage& cached) {
        const TABSSmallBlobPage blobPage(cached);
        // UsedSize includes the page's entry counter, which is taken off before comparing with the
        // map's amount.
        const int32_t used = blobPage.UsedSize() - TABSSmallBlobPage::kCountSize;
        page.EntryCount = blobPage.EntryCount();
        page.Readable = true;
        if (used != page.Amount) {
          FFindings.Error(table + ": BLOB page " + std::to_string(pageNo) + " holds " + std::to_string(used) +
                          " bytes of values, its BLOB page map says " + std::to_string(page.Amount));
        }
      });
    }
    return pages;
  }

  // One BLOB reference of a record: the value must be where it says, and no other
  // record may refer to it.
  void CheckBlobReference(const std::string& table, const std::string& where, const TABSBlobReference& reference,
                          std::map<int32_t, SmallBlobPage>& smallPages) {
    const auto small = smallPages.find(reference.PageNo);
    // The wide id always means a large value; kABSLargeBlobID means one only when the page is not
    // a listed small BLOB page, where it is read as an ordinary small id.
    const bool large =
        reference.BlobID == kWideLargeBlobID || (reference.BlobID == kABSLargeBlobID && small == smallPages.end());
    if (large) {
      TABSLargeBlobPages::TLayout layout;
      try {
        layout = TABSLargeBlobPages(FPages).Load(FSessionID, reference.PageNo);
      } catch (const EABSException& e) {
        FFindings.Error(where + ": its BLOB value at page " + std::to_string(reference.PageNo) +
                        " cannot be read: " + e.Message());
        return;
      }
      // The last data page may also hold the start of the page list.
      std::set<int32_t> pages(layout.DataPages.begin(), layout.DataPages.end());
      // The set drops a page that is both a data page and a list page, so it is claimed once.
      pages.insert(layout.ListPages.begin(), layout.ListPages.end());
      const int32_t owner = FLedger.AddOwner(where + ": BLOB value");
      // A refused claim is left to the ledger to report; the remaining pages are still claimed.
      for (const int32_t pageNo : pages) FLedger.Claim(pageNo, owner, kABSPageTypeTableBlob);
      return;
    }
    if (small == smallPages.end()) {
      FFindings.Error(where + " refers to BLOB page " + std::to_string(reference.PageNo) +
                      ", which the BLOB page map does not list");
      return;
    }
    SmallBlobPage& page = small->second;
    // The page's failure was already reported when the map was checked.
    if (!page.Readable) return;
    // The first record to refer to a value is accepted; every later one is the finding.
    if (!page.Referenced.insert(reference.BlobID).second) {
      FFindings.Error(where + " refers to BLOB " + std::to_string(reference.BlobID) + " on page " +
                      std::to_string(reference.PageNo) + ", which another record refers to as well");
      return;
    }
    WithPage(reference.PageNo, table, [&](TABSPage& cached) {
      TABSSmallBlobPage::TEntry entry;
      if (!TABSSmallBlobPage(cached).FindBlob(reference.BlobID, entry)) {
        FFindings.Error(where + " refers to BLOB " + std::to_string(reference.BlobID) + " on page " +
                        std::to_string(reference.PageNo) + ", which holds no such value");
      }
    });
  }

  // The records of one record page; their number.
  int64_t CheckRecordPage(const std::string& table, const TABSTableListEntry& entry, TABSDiskTableData& data,
                          int32_t owner, int32_t pageNo, int32_t mapAmount,
                          std::map<int32_t, SmallBlobPage>& smallPages, std::vector<TABSRecordID>& liveRecords) {
    // The ledger returns the page header it read, or nothing when it refuses the page, in which
    // case the page adds no records.
    const std::optional<PageHeaderFields> header = FLedger.Claim(pageNo, owner, kABSPageTypeTableRecord);
    if (!header) return 0;
    // A wrong owner is reported, but the page is still read so its records and references are
    // checked.
    if (header->OwnerTableID != entry.TableID) {
      FFindings.Error(table + ": record page " + std::to_string(pageNo) + " belongs to table id " +
                      std::to_string(header->OwnerTableID) + ", not to " + std::to_string(entry.TableID));
    }
    const TABSFieldDefs& fields = data.FieldManager().FieldDefs();
    TABSDiskRecordManager& records = data.Records();
    int64_t used = 0;
    std::vector<std::pair<std::string, TABSBlobReference>> references;
    WithPage(pageNo, FLedger.OwnerName(owner), [&](TABSPage& cached) {
      // The slot layout comes from the table's own records-per-page and stored record size.
      const TABSSmallRecordPage recordPage(cached, records.RecordsPerPage(), records.StoredRecordSize());
      used = recordPage.UsedSlotCount();
      // NextUsedSlot(-1) yields the first used slot and a negative value after the last.
      for (int32_t slot = recordPage.NextUsedSlot(-1); slot >= 0; slot = recordPage.NextUsedSlot(slot)) {
        // Each record found here is later matched against every index of the table.
        liveRecords.push_back({pageNo, uint16_t(slot)});
        const uint8_t* stored = recordPage.SlotData(slot);
        for (int32_t fieldNo = 0; fieldNo < fields.Count(); ++fieldNo) {
          const TABSFieldDef& field = fields.Items(fieldNo);
          if (!IsBlobBaseType(field.BaseType()) || IsFieldNull(stored, fieldNo)) continue;
          // A stored BLOB reference is a 32-bit page number followed, four bytes on, by a 16-bit
          // BLOB id.
          const TABSBlobReference reference{le::LoadI32(stored + field.StorageOffset()),
                                            le::LoadU16(stored + field.StorageOffset() + 4)};
          if (!reference.HasValue()) continue;
          references.emplace_back(table + ": record (page " + std::to_string(pageNo) + ", slot " +
                                      std::to_string(slot) + "), field " + tools::QuotedName(field.Name),
                                  reference);
        }
      }
    });
    if (used != mapAmount) {
      FFindings.Error(table + ": record page " + std::to_string(pageNo) + " holds " + std::to_string(used) +
                      " records, its record page map says " + std::to_string(mapAmount));
    }
    // The BLOB values are looked at once the record page is released.
    for (const auto& [where, reference] : references) CheckBlobReference(table, where, reference, smallPages);
    // The count is the page's own, also when it disagrees with the map; an unreadable page counts
    // 0.
    return used;
  }

  // Every entry of the index must name a record of the table whose key it holds, and
  // every record must have exactly one entry.
  void CheckIndexEntries(const std::string& owner, TABSDiskTableData& data, int32_t indexID,
                         const std::vector<TABSRecordID>& liveRecords) {
    // liveRecords must be sorted by RecordIDLess, as the binary search and the merge below need.
    TABSBTreeRecordIndex& index = data.IndexManager().GetIndex(indexID);
    const TABSRecordKeyRef& keyRef = index.KeyRef();
    TABSRecordBuffer record(data.GetRecordBufferSize());
    std::vector<uint8_t> key(size_t(keyRef.NodeKeySize()));
    // The same context serves every comparison of this index.
    const TABSKeyCompareContext context{FSessionID, -1, nullptr, nullptr};
    std::vector<TABSRecordID> listed;
    listed.reserve(liveRecords.size());
    FindingSeries wrongKeys(FFindings, owner + ": ", "entries whose record cannot be read or holds another key");
    WalkTree(index.RootPageNo(), owner, TABSRecordID::kSize, [&](const uint8_t* entryKey, const uint8_t* reference) {
      const TABSRecordID recordID = TABSRecordID::Load(reference);
      listed.push_back(recordID);
      try {
        // A record that is not there is reported below, with the other unlisted ones.
        if (!std::binary_search(liveRecords.begin(), liveRecords.end(), recordID, RecordIDLess)) return;
        // ReadRecord's false and an exception both become a wrong-key finding for the entry.
        if (!data.ReadRecord(FSessionID, recordID, record.Data())) {
          wrongKeys.Add("the entry for " + RecordText(recordID) + " names a record that cannot be read");
          return;
        }
        // The record's key is rebuilt the way the index builds it and compared with what the entry
        // holds.
        keyRef.BuildNodeKey(record.Data(), key.data());
        if (keyRef.CompareNodeKeys(entryKey, key.data(), nullptr, nullptr, context, false) != 0) {
          wrongKeys.Add("the entry for " + RecordText(recordID) + " does not hold the key of that record");
        }
      } catch (const EABSException& e) {
        wrongKeys.Add("the entry for " + RecordText(recordID) + " cannot be checked: " + e.Message());
      }
    });
    // Finished before the other series are created, so the wrong-key findings come first.
    wrongKeys.Finish();
    std::sort(listed.begin(), listed.end(), RecordIDLess);
    FindingSeries unknown(FFindings, owner + ": ", "entries for records the table does not hold");
    FindingSeries twice(FFindings, owner + ": ", "records listed more than once");
    FindingSeries missing(FFindings, owner + ": ", "records without an entry");
    // A merge of the two sorted lists: with records A, B, C and entries A, A, C, D, the second A
    // is listed twice, B has no entry, C matches and D names no record.
    size_t live = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
      if (i > 0 && CompareRecordIDs(listed[i - 1], listed[i]) == 0) {
        twice.Add(RecordText(listed[i]) + " is listed more than once");
        continue;
      }
      while (live < liveRecords.size() && RecordIDLess(liveRecords[live], listed[i])) {
        missing.Add(RecordText(liveRecords[live++]) + " has no entry");
      }
      if (live < liveRecords.size() && CompareRecordIDs(liveRecords[live], listed[i]) == 0) {
        ++live;
      } else {
        unknown.Add("an entry names " + RecordText(listed[i]) + ", which the table does not hold");
      }
    }
    while (live < liveRecords.size()) missing.Add(RecordText(liveRecords[live++]) + " has no entry");
    // The three series report in this order whatever order their entries came in.
    unknown.Finish();
    twice.Finish();
    missing.Finish();
  }

  void CheckTable(const TABSTableListEntry& entry, TableCursor& cursor) {
    const std::string table = "table " + tools::QuotedName(entry.TableName);
    TABSDiskTableData& data = cursor.Table();
    // The counters are refreshed first, so RecordCount below is compared with the current stored
    // count.
    data.RefreshCounters(FSessionID);
    TABSDiskRecordManager& records = data.Records();
    const int64_t storedCount = records.RecordCount();

    const std::string mapOwner = table + ": record page map";
    std::vector<std::pair<int32_t, int32_t>> recordPages;
    // The record page map is walked even without a root, so a missing map is an error of its own.
    WalkTree(records.RecordPageIndex().RootPageNo(), mapOwner, kPageMapReferenceSize,
             [&](const uint8_t* key, const uint8_t* reference) {
               recordPages.emplace_back(le::LoadI32(key), le::LoadU16(reference));
             });
    CheckIntegrity(mapOwner, [&] { records.RecordPageIndex().CheckIntegrity(FSessionID); });

    // Comes before the record pages, because each record's BLOB references are checked against
    // this map.
    std::map<int32_t, SmallBlobPage> smallPages = CheckBlobPageMap(table, data);
    const int32_t pagesOwner = FLedger.AddOwner(table + ": record pages");
    int64_t recordCount = 0;
    std::vector<TABSRecordID> liveRecords;
    for (const auto& [pageNo, amount] : recordPages) {
      recordCount += CheckRecordPage(table, entry, data, pagesOwner, pageNo, amount, smallPages, liveRecords);
    }
    // Sorted once here for all the table's indexes.
    std::sort(liveRecords.begin(), liveRecords.end(), RecordIDLess);
    FReport.RecordCount += recordCount;
    if (storedCount != recordCount) {
      FFindings.Error(table + ": the most-updated file counts " + std::to_string(storedCount) +
                      " records, but the record pages hold " + std::to_string(recordCount));
    }
    for (const auto& [pageNo, page] : smallPages) {
      const int32_t unreferenced = page.EntryCount - int32_t(page.Referenced.size());
      // A value nobody refers to is only a warning; an unreadable page gives none, as its
      // EntryCount was never read.
      if (page.Readable && unreferenced > 0) {
        FFindings.Warning(table + ": " + std::to_string(unreferenced) + " BLOB value(s) on page " +
                          std::to_string(pageNo) + " belong to no record");
      }
    }

    const TABSIndexDefs& indexDefs = data.IndexManager().IndexDefs();
    for (int32_t i = 0; i < indexDefs.Count(); ++i) {
      const TABSIndexDef& indexDef = indexDefs.Items(i);
      // Temporary indexes are skipped.
      if (indexDef.IsTemporary()) continue;
      const std::string owner = table + ": index " + tools::QuotedName(indexDef.Name);
      const int32_t indexID = indexDef.ObjectID;
      // Without a root there are no entries to compare, but the engine's own check of the index
      // still runs.
      if (indexDef.RootPageNo >= 0) CheckIndexEntries(owner, data, indexID, liveRecords);
      CheckIntegrity(owner, [&] { data.IndexManager().GetIndex(indexID).CheckIntegrity(FSessionID); });
    }
  }

  DatabaseSession& FDatabase;
  TABSDiskPageManager& FPages;
  CheckReport& FReport;
  CheckFindings& FFindings;
  PageLedger FLedger;
  int32_t FSessionID;
};

std::string Plural(int64_t count, const char* singular, const char* plural) {
  // Plural(1, "table", "tables") gives "1 table", any other count the plural, 0 included.
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace

CheckReport CheckDatabase(const InfoOptions& options) {
  DatabaseSession database(options.File, options.Password, DatabaseSession::Access::SharedReadOnly);
  CheckReport report;
  // A file left in the middle of a commit is only a warning; the check still runs and reports what
  // it finds.
  if (database.Data().RepairNeeded()) {
    report.Findings.Warning("the header says the file was left in the middle of a commit (or is of the old format)");
  }
  Checker(database, report).Run();
  return report;
}

std::string FormatCheckReport(const CheckReport& report) {
  std::string text;
  for (const CheckFinding& finding : report.Findings.Items()) {
    text += finding.IsError ? "error: " : "warning: ";
    text += finding.Text + "\n";
  }
  const std::string summary =
      Plural(report.TableCount, "table", "tables") + ", " + Plural(report.RecordCount, "record", "records") + ", " +
      Plural(report.TreeCount, "B-tree", "B-trees") + ", " + std::to_string(report.UsedPageCount) + " of " +
      Plural(report.TotalPageCount, "page", "pages") + " in use";
  const int32_t warnings = report.Findings.WarningCount();
  // The summary reads, for example, "OK: 2 tables, 1 record, 5 B-trees, 40 of 64 pages in use (1
  // warning)"; findings come before it, one line each.
  if (report.Consistent()) {
    text += "OK: " + summary;
    if (warnings > 0) text += " (" + Plural(warnings, "warning", "warnings") + ")";
  } else {
    text += Plural(report.Findings.ErrorCount(), "error", "errors") + ", " + Plural(warnings, "warning", "warnings") +
            ": " + summary;
  }
  return text + "\n";
}

}  // namespace dbtool
