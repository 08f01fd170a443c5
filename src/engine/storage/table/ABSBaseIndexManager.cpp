// Index definitions and their B-trees: choosing an index for a column list, building
// temporary ones, and carrying every record change into every index.
#include "engine/storage/table/ABSBaseIndexManager.h"

#include <utility>

#include "engine/storage/table/ABSCursorState.h"
#include "engine/storage/table/ABSDatabaseData.h"
#include "engine/storage/table/ABSTableData.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"
#include "platform/Random.h"

namespace {

constexpr int32_t kTemporaryIndexNameRange = 1000000;

// Throws the caller's code with both lengths when two parallel lists differ in size. Callers check
// names against directions first, then against case options, so a directions mismatch is the one
// reported when both lists are off.
void CheckSameLength(size_t length1, size_t length2, int32_t code) {
  if (length1 != length2) {
    throw EABSException(code, "Error - different lists length. L1 = %d, L2 = %d",
                        {int32_t(length1), int32_t(length2)});
  }
}

// Compares case-insensitively by upper-casing both sides with platform::UpperAnsi. Field names,
// direction words and case options all go through it, so "desc" matches "DESC".
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// Whether the index column can serve the asked column.
bool ColumnQualifies(const TABSIndexColumn& column, std::string_view fieldName, std::string_view direction,
                     std::string_view caseOption, const TABSFieldDefs& fieldDefs) {
  // Direction and case words other than the recognised ones add no constraint. For example, a
  // direction of "" accepts both ascending and descending columns, and a case option of "" accepts
  // either case setting.
  if (!SameText(column.Name, fieldName)) return false;
  if (SameText(direction, "ASC") && column.Descending != 0) return false;
  if (SameText(direction, "DESC") && column.Descending == 0) return false;
  const TABSFieldDef* field = fieldDefs.Find(fieldName);
  // The case option is checked only for string base types. A name that fieldDefs does not find
  // passes on name and direction alone.
  if (field == nullptr || !IsStringBaseType(field->BaseType())) return true;
  if (SameText(caseOption, "CASE") && column.CaseInsensitive != 0) return false;
  if (SameText(caseOption, "NO_CASE") && column.CaseInsensitive == 0) return false;
  return true;
}

// Resets a flag when the scope ends, also on failure.
class TFlagScope {
 public:
  // Sets the flag on construction. The destructor clears it even while an exception unwinds, so a
  // failed refresh leaves RefreshTemporaryIndexes usable.
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  // Holds a reference, so the flag must outlive the scope object.
  bool& FFlag;
};

}  // namespace

// First builds a table of every field's name, base type, offset and size in the record buffer. It
// then resolves each index column against that table by name, keeping the columns' order and their
// descending, case and length settings.
TABSIndexInfo IndexInfoFromDef(const TABSIndexDef& indexDef, const TABSFieldDefs& fieldDefs) {
  std::vector<TABSIndexFieldInfo> fields;
  fields.reserve(size_t(fieldDefs.Count()));
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) {
    const TABSFieldDef& field = fieldDefs.Items(i);
    fields.push_back({field.Name, field.BaseType(), field.MemoryOffset(), field.MemorySize()});
  }
  TABSIndexInfo info;
  info.Name = indexDef.Name;
  info.ObjectID = indexDef.ObjectID;
  info.Unique = indexDef.Unique != 0;
  info.Primary = indexDef.Primary != 0;
  info.RootPageNo = indexDef.RootPageNo;
  info.Columns.reserve(indexDef.Columns.size());
  for (const TABSIndexColumn& column : indexDef.Columns) {
    info.Columns.push_back(ResolveIndexColumn(&fields, column.Name, column.Descending != 0,
                                              column.CaseInsensitive != 0, column.Length));
  }
  return info;
}

TABSBaseIndexManager::TABSBaseIndexManager(TABSTableData& tableData) : FTableData(tableData) {}

TABSBaseIndexManager::~TABSBaseIndexManager() = default;

// Open trees were opened from the old definitions' columns and root pages. Closing them first
// makes GetIndex reopen each tree from the loaded definitions.
void TABSBaseIndexManager::LoadIndexDefs(TABSStream& stream) {
  CloseAllIndexes();
  FIndexDefs.LoadFromStream(stream);
}

void TABSBaseIndexManager::SaveIndexDefs(TABSStream& stream) const { FIndexDefs.SaveToStream(stream); }

// Each open tree was constructed on one page manager. Closing them before the pointers change
// makes GetIndex reopen them in the new managers.
void TABSBaseIndexManager::SetPageManagers(TABSPageManager* pageManager, TABSPageManager* temporaryPageManager) {
  CloseAllIndexes();
  FPageManager = pageManager;
  FTemporaryPageManager = temporaryPageManager;
}

// Versions are compared with the record manager's change count, which wraps instead of
// overflowing.
int32_t TABSBaseIndexManager::ChangeCounter() const { return FTableData.RecordManager().ChangeCount(); }

int32_t TABSBaseIndexManager::FindIndexForColumns(const std::vector<std::string>& fieldNames,
                                                  const std::vector<std::string>& directions,
                                                  const TABSFieldDefs& fieldDefs, int32_t sessionID,
                                                  const std::vector<std::string>& caseOptions) const {
  CheckSameLength(fieldNames.size(), directions.size(), 10276);
  CheckSameLength(fieldNames.size(), caseOptions.size(), 10277);
  // Definitions are tried in stored order and the first that qualifies wins, even when a later one
  // fits more closely. For example, asking for (A) takes an index on (A, B) if it comes before an
  // index on (A).
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    const TABSIndexDef& indexDef = FIndexDefs.Items(i);
    // An index may have more columns than asked, because its leading columns already give the
    // asked order.
    if (indexDef.Columns.size() < fieldNames.size()) continue;
    // Temporary indexes owned by other sessions are skipped. Persistent indexes serve every
    // session.
    if (indexDef.IsTemporary() && indexDef.OwnerSessionID != sessionID) continue;
    bool qualifies = true;
    for (size_t column = 0; qualifies && column < fieldNames.size(); ++column) {
      qualifies = ColumnQualifies(indexDef.Columns[column], fieldNames[column], directions[column],
                                  caseOptions[column], fieldDefs);
    }
    if (qualifies) return indexDef.ObjectID;
  }
  return -1;
}

std::string TABSBaseIndexManager::NewTemporaryIndexName() const {
  for (;;) {
    // Draws again until no definition, persistent or temporary, has the name.
    std::string name = kTemporaryIndexPrefix + std::to_string(platform::RandomBelow(kTemporaryIndexNameRange));
    if (FIndexDefs.IndexOf(name) < 0) return name;
  }
}

int32_t TABSBaseIndexManager::CreateTemporaryIndex(TABSCursorState& cursor, const std::vector<std::string>& fieldNames,
                                                   const std::vector<std::string>& directions,
                                                   const std::vector<std::string>& caseOptions) {
  CheckSameLength(fieldNames.size(), directions.size(), 10278);
  CheckSameLength(fieldNames.size(), caseOptions.size(), 10279);
  TABSIndexDef indexDef;
  indexDef.Name = NewTemporaryIndexName();
  indexDef.Temporary = kABSTemporaryIndex;
  indexDef.OwnerSessionID = cursor.SessionID();
  // The new index starts out current: its Version equals the change counter, so
  // RefreshTemporaryIndexes leaves it alone until the table changes.
  indexDef.Version = ChangeCounter();
  for (size_t i = 0; i < fieldNames.size(); ++i) {
    TABSIndexColumn column;
    column.Name = fieldNames[i];
    // Any direction other than "DESC" (in any case) gives an ascending column, and any case option
    // other than "NO_CASE" gives a case-sensitive one. So "", "ASC" and "asc" all give ascending.
    column.Descending = SameText(directions[i], "DESC") ? 1 : 0;
    column.CaseInsensitive = SameText(caseOptions[i], "NO_CASE") ? 1 : 0;
    column.Length = kABSDefaultIndexColumnLength;
    indexDef.Columns.push_back(std::move(column));
  }
  return AddIndex(cursor, indexDef);
}

int32_t TABSBaseIndexManager::FindOrCreateIndex(TABSCursorState& cursor, const std::vector<std::string>& fieldNames,
                                                const std::vector<std::string>& directions,
                                                const std::vector<std::string>& caseOptions, bool& created) {
  // Reset first so that it reads false whenever an existing index is returned. It also stays false
  // when CreateTemporaryIndex throws.
  created = false;
  const int32_t found = FindIndexForColumns(fieldNames, directions, FTableData.FieldManager().FieldDefs(),
                                            cursor.SessionID(), caseOptions);
  if (found >= 0) return found;
  const int32_t indexID = CreateTemporaryIndex(cursor, fieldNames, directions, caseOptions);
  created = true;
  return indexID;
}

int32_t TABSBaseIndexManager::AddIndex(TABSCursorState& cursor, const TABSIndexDef& indexDef) {
  auto copy = std::make_unique<TABSIndexDef>();
  copy->Assign(indexDef);
  // The ObjectID comes from the database's counter, and any ObjectID or root in the given
  // definition is ignored. A RootPageNo of -1 marks a definition that has no tree yet.
  copy->ObjectID = FTableData.DatabaseData().GetNextObjectID();
  copy->RootPageNo = -1;
  const int32_t indexID = copy->ObjectID;
  // The definition must be in FIndexDefs before building. BuildTree reaches the tree through
  // GetIndex, which looks the definition up by this ObjectID.
  FIndexDefs.Add(std::move(copy));
  try {
    BuildTree(cursor.SessionID(), *FindIndexDef(indexID));
  } catch (...) {
    // A tree that got its root gives its pages back; the definition goes in any case.
    if (auto open = FOpenIndexes.find(indexID); open != FOpenIndexes.end()) {
      // Failures during cleanup are swallowed, so the build's own exception is the one rethrown.
      try {
        if (open->second->RootPageNo() >= 0) open->second->DropIndex(cursor.SessionID());
      } catch (...) {
      }
      FOpenIndexes.erase(open);
    }
    FIndexDefs.Delete(FIndexDefs.IndexOfObjectID(indexID));
    throw;
  }
  return indexID;
}

// GetIndex opens the tree from the definition as it stands, with root -1. Once CreateIndex has
// filled the tree, its root page is written back so the definition names it.
void TABSBaseIndexManager::BuildTree(int32_t sessionID, TABSIndexDef& indexDef) {
  TABSBTreeRecordIndex& index = GetIndex(indexDef.ObjectID);
  const TABSIndexInfo info = IndexInfoFromDef(indexDef, FTableData.FieldManager().FieldDefs());
  index.CreateIndex(sessionID, &info, true);
  indexDef.RootPageNo = index.RootPageNo();
}

void TABSBaseIndexManager::CreateIndexTrees(int32_t sessionID) {
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TABSIndexDef& indexDef = FIndexDefs.Items(i);
    // Definitions that already have a root are skipped, so a second call builds nothing again.
    if (indexDef.RootPageNo < 0) BuildTree(sessionID, indexDef);
  }
}

TABSBTreeRecordIndex& TABSBaseIndexManager::GetIndex(int32_t indexID) {
  if (auto open = FOpenIndexes.find(indexID); open != FOpenIndexes.end()) return *open->second;
  const TABSIndexDef* indexDef = FindIndexDef(indexID);
  TABSPageManager* pageManager = indexDef && indexDef->IsTemporary() ? FTemporaryPageManager : FPageManager;
  if (indexDef == nullptr) throw EABSException(20018, "Index not found");
  // Reached when the page manager chosen for the index was never set, for example a temporary
  // index before SetPageManagers supplied a temporary manager.
  if (pageManager == nullptr) throw EABSException(10016, "Nil pointer occured");
  auto index = std::make_unique<TABSBTreeRecordIndex>(*pageManager, &FTableData);
  const TABSIndexInfo info = IndexInfoFromDef(*indexDef, FTableData.FieldManager().FieldDefs());
  index->OpenIndex(&info);
  // The tree is cached under its ObjectID only after OpenIndex returns, so a failed open caches
  // nothing.
  return *FOpenIndexes.emplace(indexID, std::move(index)).first->second;
}

void TABSBaseIndexManager::CloseIndex(int32_t indexID) { FOpenIndexes.erase(indexID); }

void TABSBaseIndexManager::CloseAllIndexes() { FOpenIndexes.clear(); }

// The tree is fetched (opened if needed) to free its pages, then closed, then the definition
// removed. An unknown ObjectID fails in GetIndex before anything changes.
void TABSBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID) {
  GetIndex(indexID).DropIndex(sessionID);
  CloseIndex(indexID);
  FIndexDefs.Delete(FIndexDefs.IndexOfObjectID(indexID));
}

void TABSBaseIndexManager::EmptyIndex(int32_t sessionID, int32_t indexID) { GetIndex(indexID).EmptyIndex(sessionID); }

void TABSBaseIndexManager::EmptyAllIndexes(int32_t sessionID) {
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TABSIndexDef& indexDef = FIndexDefs.Items(i);
    EmptyIndex(sessionID, indexDef.ObjectID);
    // Each emptied index takes the current counter as its Version, so temporary ones count as
    // current and are not rebuilt.
    indexDef.Version = ChangeCounter();
  }
}

void TABSBaseIndexManager::NoteIndexChanged(TABSIndexDef& indexDef, const TABSBTreeRecordIndex& index) {
  // Adds in unsigned arithmetic so the Version wraps like the change counter instead of
  // overflowing.
  indexDef.Version = int32_t(uint32_t(indexDef.Version) + 1u);
  indexDef.RootPageNo = index.RootPageNo();
}

template <class TApply>
void TABSBaseIndexManager::ForEachIndexChange(TApply apply) {
  // An exception from one index propagates at once. The indexes before it have already taken the
  // change and moved their Versions.
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TABSIndexDef& indexDef = FIndexDefs.Items(i);
    TABSBTreeRecordIndex& index = GetIndex(indexDef.ObjectID);
    apply(index);
    NoteIndexChanged(indexDef, index);
  }
}

void TABSBaseIndexManager::InsertKeys(const TABSIndexCursor& change) {
  ForEachIndexChange([&](TABSBTreeRecordIndex& index) { index.InsertKey(change); });
}

void TABSBaseIndexManager::UpdateKeys(const TABSIndexCursor& change) {
  ForEachIndexChange([&](TABSBTreeRecordIndex& index) { index.UpdateKey(change); });
}

void TABSBaseIndexManager::DeleteKeys(const TABSIndexCursor& change) {
  ForEachIndexChange([&](TABSBTreeRecordIndex& index) { index.DeleteKey(change); });
}

void TABSBaseIndexManager::RefreshTemporaryIndexes(const TABSCursorState& cursor) {
  // A call made while a refresh is under way returns at once.
  if (FRefreshingTemporaryIndexes) return;
  TFlagScope refreshing(FRefreshingTemporaryIndexes);
  // The counter is read once, so every index rebuilt in this pass takes the same value.
  const int32_t changeCounter = ChangeCounter();
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    TABSIndexDef& indexDef = FIndexDefs.Items(i);
    // Persistent indexes are never rebuilt here. A temporary index is rebuilt whenever its Version
    // differs from the counter, for example Version 7 against counter 9.
    if (!indexDef.IsTemporary() || indexDef.Version == changeCounter) continue;
    TABSBTreeRecordIndex& index = GetIndex(indexDef.ObjectID);
    index.RebuildIndex(cursor.SessionID(), true);
    indexDef.RootPageNo = index.RootPageNo();
    indexDef.Version = changeCounter;
  }
}

void TABSBaseIndexManager::RenameIndexColumns(std::string_view oldName, std::string_view newName) {
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    for (TABSIndexColumn& column : FIndexDefs.Items(i).Columns) {
      // Matches across every index, persistent and temporary. The new name is stored exactly as
      // given.
      if (SameText(column.Name, oldName)) column.Name = std::string(newName);
    }
  }
}

void TABSBaseIndexManager::GetRecordThroughIndex(int32_t sessionID, TABSIndexRecordRequest& request, int32_t version,
                                                 TABSIndexPositionCache* positionCache) {
  // Opens the index's tree on first use, so an unknown request.IndexID fails with 20018 from
  // GetIndex.
  GetIndex(request.IndexID).GetRecord(sessionID, request, version, positionCache);
}
