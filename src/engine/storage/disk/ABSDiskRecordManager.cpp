// Records in record pages: placing, changing and removing them, walking them in id order
// across the pages of the record page index, and mapping ids to record numbers and
// positions.
//
// Every change updates the page first, then the index, then the in-memory counters: when
// the index fails, the session's rollback takes back the page change and the counters
// never moved. The index learns a page's record count from the page's own bitmap, so an
// index that has drifted from its pages is set right by the next change on the page.
#include "engine/storage/disk/ABSDiskRecordManager.h"

#include <limits>

#include "engine/storage/file/ABSDatabaseFreeSpaceManager.h"
#include "engine/storage/disk/ABSSmallRecordPage.h"
#include "engine/types/ABSExcept.h"

namespace {

constexpr int32_t kNoFieldsError = 20142;
constexpr int32_t kNilInsertRecordError = 20135;
constexpr int32_t kNilUpdateRecordError = 20136;
// "Record not found": a negative record number; the page of a record number failing the
// check; fewer records on it than the index counts; an id off any page; its page
// failing the check; its slot empty.
constexpr int32_t kNegativeRecordNoError = 20143;
constexpr int32_t kRecordNoPageError = 20144;
constexpr int32_t kRecordNoSlotError = 20145;
constexpr int32_t kImplausibleIDError = 20146;
constexpr int32_t kRecordIDPageError = 20147;
constexpr int32_t kRecordIDSlotError = 20148;

int32_t CheckedRecordLayout(const TABSBaseFieldManager& fieldManager) {
  if (fieldManager.FieldDefs().Count() == 0) {
    throw EABSException(kNoFieldsError, "Error creating table - no fields were specified");
  }
  return fieldManager.FieldDefs().RecordSize();
}

[[noreturn]] void RaiseRecordNotFound(int32_t code) { throw EABSException(code, "Record not found"); }

// A page of the file pinned for as long as it is looked at, seen as a record page.
struct TPinnedRecordPage {
  TPinnedRecordPage(TABSPageManager& pageManager, int32_t sessionID, int32_t pageNo, int32_t recordsPerPage,
                    int32_t recordSize)
      : Pin(pageManager.GetPage(sessionID, pageNo, kABSAnyPageType)), Records(*Pin, recordsPerPage, recordSize) {}
  // A new record page of the table.
  TPinnedRecordPage(TABSPageManager& pageManager, int32_t sessionID, int32_t recordsPerPage, int32_t recordSize)
      : Pin(pageManager.AddNewPage(sessionID, kABSPageTypeTableRecord)), Records(*Pin, recordsPerPage, recordSize) {}

  TABSPinnedPage Pin;
  TABSSmallRecordPage Records;
};

}  // namespace

TABSDiskRecordManager::TABSDiskRecordManager(TABSDiskPageManager& pageManager, TABSBaseFieldManager& fieldManager,
                                             int32_t tableID, int32_t pageIndexRoot)
    : TABSBaseRecordManager(CheckedRecordLayout(fieldManager)),
      FPageManager(pageManager),
      FFieldManager(fieldManager),
      FTableID(tableID),
      FStoredRecordSize(fieldManager.FieldDefs().StoredRecordSize()),
      FRecordsPerPage(TABSSmallRecordPage::RecordsPerPage(pageManager.PageDataSize(), FStoredRecordSize)),
      FRecordPageIndex(pageManager, FRecordsPerPage, pageIndexRoot),
      FWorkBuffer(FStoredRecordSize) {}

TABSDiskRecordManager::~TABSDiskRecordManager() = default;

bool TABSDiskRecordManager::Accepts(const TABSSmallRecordPage& page) const {
  if (FRepairMode || FPageManager.Header().Version < kABSOldFormatLimit) return true;
  return page.IsRecordPageOf(FTableID);
}

bool TABSDiskRecordManager::IsPlausible(const TABSRecordID& recordID) const {
  const TABSDatabaseFreeSpaceManager* freeSpace = FPageManager.FreeSpaceManager();
  return recordID.PageNo >= 0 && recordID.SlotNo < FRecordsPerPage &&
         !(freeSpace && freeSpace->IsMapPage(recordID.PageNo));
}

void TABSDiskRecordManager::SetPageRecordCount(int32_t sessionID, int32_t pageNo, int32_t count) {
  FRecordPageIndex.SetAmount(sessionID, pageNo, count);
}

void TABSDiskRecordManager::EmptyTable(int32_t sessionID) {
  for (int32_t pageNo = FRecordPageIndex.GetFirstPageNo(sessionID); pageNo >= 0;
       pageNo = FRecordPageIndex.GetNextPageNo(sessionID, pageNo)) {
    FPageManager.MarkPageFree(sessionID, pageNo);
  }
  FRecordPageIndex.EmptyTree(sessionID);
  SetRecordCount(0);
  SetChangeCount(0);
}

bool TABSDiskRecordManager::InsertRecord(int32_t sessionID, const uint8_t* record, TABSRecordID& recordID) {
  if (!record) throw EABSException(kNilInsertRecordError, "Nil pointer occured");
  FFieldManager.MemoryToStorage(record, FWorkBuffer.Data());

  int32_t pageNo = -1;
  int32_t slot = -1;
  if (FRecordPageIndex.FindPageWithRoom(sessionID, pageNo)) {
    int32_t count = 0;
    {
      TPinnedRecordPage page(FPageManager, sessionID, pageNo, FRecordsPerPage, FStoredRecordSize);
      // A page the index offers that is not the table's own (a damaged index) is left
      // alone: the record goes to a new page instead.
      if (Accepts(page.Records)) {
        slot = page.Records.AddRecord(FWorkBuffer.Data());
        count = page.Records.UsedSlotCount();
      }
    }
    if (slot >= 0) SetPageRecordCount(sessionID, pageNo, count);
  }
  if (slot < 0) {
    {
      TPinnedRecordPage page(FPageManager, sessionID, FRecordsPerPage, FStoredRecordSize);
      page.Records.InitRecordPage(FTableID);
      slot = page.Records.AddRecord(FWorkBuffer.Data());
      pageNo = page.Pin->PageNo();
    }
    FRecordPageIndex.AddRecord(sessionID, pageNo);
  }

  SetRecordCount(RecordCount() + 1);
  NoteChange();
  recordID = {pageNo, uint16_t(slot)};
  return true;
}

bool TABSDiskRecordManager::UpdateRecord(int32_t sessionID, const uint8_t* record, const TABSRecordID& recordID) {
  if (!record) throw EABSException(kNilUpdateRecordError, "Nil pointer occured");
  if (!IsPlausible(recordID)) return false;
  TPinnedRecordPage page(FPageManager, sessionID, recordID.PageNo, FRecordsPerPage, FStoredRecordSize);
  if (!Accepts(page.Records) || !page.Records.IsSlotUsed(recordID.SlotNo)) return false;
  FFieldManager.MemoryToStorage(record, FWorkBuffer.Data());
  page.Records.WriteSlot(recordID.SlotNo, FWorkBuffer.Data());
  NoteChange();
  return true;
}

bool TABSDiskRecordManager::DeleteRecord(int32_t sessionID, TABSRecordID& recordID) {
  if (!IsPlausible(recordID)) return false;
  int32_t left = 0;
  {
    TPinnedRecordPage page(FPageManager, sessionID, recordID.PageNo, FRecordsPerPage, FStoredRecordSize);
    if (!Accepts(page.Records) || !page.Records.IsSlotUsed(recordID.SlotNo)) return false;
    page.Records.ClearSlot(recordID.SlotNo);
    left = page.Records.UsedSlotCount();
  }
  SetPageRecordCount(sessionID, recordID.PageNo, left);
  // The page number goes back to the file only when the session commits, so the page
  // stays readable (and restorable by a rollback) until then.
  if (left == 0) FPageManager.MarkPageFree(sessionID, recordID.PageNo);

  SetRecordCount(RecordCount() > 0 ? RecordCount() - 1 : 0);
  NoteChange();
  return true;
}

void TABSDiskRecordManager::CopyOut(const TABSSmallRecordPage& page, int32_t slot,
                                    TABSNavigationInfo& navigation) const {
  if (navigation.RecordBuffer) FFieldManager.StorageToMemory(page.SlotData(slot), navigation.RecordBuffer);
  navigation.RecordID = {page.Page().PageNo(), uint16_t(slot)};
  navigation.Status = TABSNavigationStatus::Found;
}

void TABSDiskRecordManager::FindInPages(int32_t sessionID, int32_t pageNo, bool forward,
                                        TABSNavigationInfo& navigation) {
  for (; pageNo >= 0; pageNo = forward ? FRecordPageIndex.GetNextPageNo(sessionID, pageNo)
                                       : FRecordPageIndex.GetPriorPageNo(sessionID, pageNo)) {
    TPinnedRecordPage page(FPageManager, sessionID, pageNo, FRecordsPerPage, FStoredRecordSize);
    if (!Accepts(page.Records)) {
      navigation.Status = TABSNavigationStatus::NotFound;
      return;
    }
    // A listed page without records (left so by a damaged index) is passed over.
    const int32_t slot = forward ? page.Records.NextUsedSlot(-1) : page.Records.PriorUsedSlot(FRecordsPerPage);
    if (slot >= 0) {
      CopyOut(page.Records, slot, navigation);
      return;
    }
  }
  navigation.Status = forward ? TABSNavigationStatus::AfterLast : TABSNavigationStatus::BeforeFirst;
}

void TABSDiskRecordManager::GetRecord(int32_t sessionID, TABSNavigationInfo& navigation) {
  navigation.Status = TABSNavigationStatus::NotFound;
  if (RecordCount() == 0) {
    navigation.Status = TABSNavigationStatus::AfterLast;
    return;
  }
  const TABSRecordID current = navigation.RecordID;
  if (navigation.Direction == TABSNavigationDirection::Current) {
    if (!IsPlausible(current)) return;
    TPinnedRecordPage page(FPageManager, sessionID, current.PageNo, FRecordsPerPage, FStoredRecordSize);
    if (Accepts(page.Records) && page.Records.IsSlotUsed(current.SlotNo)) {
      CopyOut(page.Records, current.SlotNo, navigation);
    }
    return;
  }

  const bool forward = navigation.Direction == TABSNavigationDirection::Forward;
  if (forward ? navigation.FromLast : navigation.FromFirst) {
    navigation.Status = forward ? TABSNavigationStatus::AfterLast : TABSNavigationStatus::BeforeFirst;
    return;
  }
  if (forward ? navigation.FromFirst : navigation.FromLast) {
    FindInPages(sessionID,
                forward ? FRecordPageIndex.GetFirstPageNo(sessionID) : FRecordPageIndex.GetLastPageNo(sessionID),
                forward, navigation);
    return;
  }
  // The rest of the current page first. A current page that is no longer a record page
  // of the table (its last record went and the page was freed) has nothing more to give:
  // the walk goes on in the pages of the index beyond it.
  if (IsPlausible({current.PageNo, 0})) {
    TPinnedRecordPage page(FPageManager, sessionID, current.PageNo, FRecordsPerPage, FStoredRecordSize);
    if (Accepts(page.Records)) {
      const int32_t slot =
          forward ? page.Records.NextUsedSlot(current.SlotNo) : page.Records.PriorUsedSlot(current.SlotNo);
      if (slot >= 0) {
        CopyOut(page.Records, slot, navigation);
        return;
      }
    }
  }
  FindInPages(sessionID,
              forward ? FRecordPageIndex.GetNextPageNo(sessionID, current.PageNo)
                      : FRecordPageIndex.GetPriorPageNo(sessionID, current.PageNo),
              forward, navigation);
}

TABSRecordID TABSDiskRecordManager::RecordNoToRecordID(int32_t sessionID, int64_t recordNo) {
  if (recordNo < 0) RaiseRecordNotFound(kNegativeRecordNoError);
  int32_t pageNo = -1;
  int32_t offset = 0;
  FRecordPageIndex.RecNoToPosition(sessionID, recordNo, pageNo, offset);
  TPinnedRecordPage page(FPageManager, sessionID, pageNo, FRecordsPerPage, FStoredRecordSize);
  if (!Accepts(page.Records)) RaiseRecordNotFound(kRecordNoPageError);
  const int32_t slot = page.Records.UsedSlotAt(offset);
  if (slot < 0) RaiseRecordNotFound(kRecordNoSlotError);
  return {pageNo, uint16_t(slot)};
}

int64_t TABSDiskRecordManager::RecordIDToRecordNo(int32_t sessionID, const TABSRecordID& recordID) {
  if (!IsPlausible(recordID)) RaiseRecordNotFound(kImplausibleIDError);
  int32_t before = 0;
  {
    TPinnedRecordPage page(FPageManager, sessionID, recordID.PageNo, FRecordsPerPage, FStoredRecordSize);
    if (!Accepts(page.Records)) RaiseRecordNotFound(kRecordIDPageError);
    if (!page.Records.IsSlotUsed(recordID.SlotNo)) RaiseRecordNotFound(kRecordIDSlotError);
    before = page.Records.UsedSlotsBefore(recordID.SlotNo);
  }
  return FRecordPageIndex.PositionToRecNo(sessionID, recordID.PageNo, before);
}

int64_t TABSDiskRecordManager::GetPositionBound(int32_t sessionID) {
  const int32_t lastPageNo = FRecordPageIndex.GetLastPageNo(sessionID);
  return lastPageNo < 0 ? 1 : (int64_t{lastPageNo} + 1) * FRecordsPerPage;
}

int64_t TABSDiskRecordManager::RecordIDToPosition(const TABSRecordID& recordID) const {
  return int64_t{recordID.PageNo} * FRecordsPerPage + recordID.SlotNo;
}

TABSRecordID TABSDiskRecordManager::PositionToRecordID(int64_t position) const {
  const int64_t pageNo = position / FRecordsPerPage;
  if (position < 0 || pageNo > std::numeric_limits<int32_t>::max()) return {};
  return {int32_t(pageNo), uint16_t(position % FRecordsPerPage)};
}
