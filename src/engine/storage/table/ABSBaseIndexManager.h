// A table's index manager: the index definitions, the B-tree of each index (opened on
// first use and kept by the index's ObjectID), and the two page managers the trees live
// in: the table's own for persistent indexes, a second one for the temporary indexes
// that sorts and searches build on the fly.
//
// Every record change goes through here to keep all indexes current. Each index carries
// a Version that moves in step with the table's change counter, so that a temporary
// index which another process's changes made stale (its Version no longer equals the
// counter) can be recognised and rebuilt before it is used or changed.
//
// Runs inside the database lock of the owning table data.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/btree/ABSBTreeRecordIndex.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/storage/btree/ABSIndexRecordSource.h"

class TABSCursorState;
class TABSPageManager;
class TABSStream;
class TABSTableData;

// The B-tree's view of an index definition: columns resolved to the fields' places in a
// record buffer. 20043 for a column whose field the table does not have.
TABSIndexInfo IndexInfoFromDef(const TABSIndexDef& indexDef, const TABSFieldDefs& fieldDefs);

class TABSBaseIndexManager {
 public:
  static constexpr const char* kTemporaryIndexPrefix = "TEMPORARY_INDEX_";

  explicit TABSBaseIndexManager(TABSTableData& tableData);
  virtual ~TABSBaseIndexManager();
  TABSBaseIndexManager(const TABSBaseIndexManager&) = delete;
  TABSBaseIndexManager& operator=(const TABSBaseIndexManager&) = delete;

  // The persistent definitions as the table's metadata stores them. Loading closes the
  // open trees.
  virtual void LoadIndexDefs(TABSStream& stream);
  virtual void SaveIndexDefs(TABSStream& stream) const;

  // The first index that serves the columns in this order for the session, or -1: it has
  // at least as many columns, is temporary only when the session owns it, and for every
  // asked column i its column i has the field's name (upper-cased), is descending
  // exactly when "DESC" is asked (non-descending for "ASC") and, for text fields only,
  // ignores case exactly when "NO_CASE" is asked (respects it for "CASE"). 10276 / 10277
  // when the directions / case options do not match the names in number.
  int32_t FindIndexForColumns(const std::vector<std::string>& fieldNames, const std::vector<std::string>& directions,
                              const TABSFieldDefs& fieldDefs, int32_t sessionID,
                              const std::vector<std::string>& caseOptions) const;
  // Adds and builds a temporary index over the columns, owned by the cursor's session and
  // named "TEMPORARY_INDEX_" and a number no other index has. 10278 / 10279 for lists of
  // different lengths. Returns its ObjectID.
  int32_t CreateTemporaryIndex(TABSCursorState& cursor, const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& directions,
                               const std::vector<std::string>& caseOptions);
  // FindIndexForColumns for the cursor's session, else CreateTemporaryIndex.
  int32_t FindOrCreateIndex(TABSCursorState& cursor, const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& directions, const std::vector<std::string>& caseOptions,
                            bool& created);
  // Appends a copy of the definition with a new ObjectID and builds its B-tree from the
  // table's records; when that fails the copy goes again and the error propagates.
  // Returns the new ObjectID.
  int32_t AddIndex(TABSCursorState& cursor, const TABSIndexDef& indexDef);
  // Builds the B-tree of every index that has none yet (RootPageNo -1), filled from the
  // table's records: the indexes of a table being created.
  void CreateIndexTrees(int32_t sessionID);
  // The open B-tree of the index, opened on first use; 20018 for an unknown index.
  TABSBTreeRecordIndex& GetIndex(int32_t indexID);
  void CloseIndex(int32_t indexID);
  // Closes every open tree (after the field layout or the definitions changed).
  void CloseAllIndexes();
  // Frees the B-tree and removes the definition; 20018 for an unknown index.
  void DropIndex(int32_t sessionID, int32_t indexID);
  void EmptyIndex(int32_t sessionID, int32_t indexID);
  // Empties every index; their Versions take the table's change counter.
  void EmptyAllIndexes(int32_t sessionID);
  // The change's key in every index: each index's Version moves on by one, and a root
  // page number that changed is copied into the definition. DeleteKeys fails with 20027
  // for a key that is missing.
  void InsertKeys(const TABSIndexCursor& change);
  void UpdateKeys(const TABSIndexCursor& change);
  void DeleteKeys(const TABSIndexCursor& change);
  // Rebuilds, in the cursor's session, every temporary index whose Version differs from
  // the table's change counter; the Version then takes the counter. Not re-entered.
  void RefreshTemporaryIndexes(const TABSCursorState& cursor);
  // Index columns of the field (compared case-insensitively) take the new name.
  void RenameIndexColumns(std::string_view oldName, std::string_view newName);
  // Reads the next or prior record in the order of request.IndexID.
  void GetRecordThroughIndex(int32_t sessionID, TABSIndexRecordRequest& request, int32_t version,
                             TABSIndexPositionCache* positionCache);

  TABSIndexDefs& IndexDefs() { return FIndexDefs; }
  const TABSIndexDefs& IndexDefs() const { return FIndexDefs; }
  // The definition of the index with that ObjectID, or nullptr.
  TABSIndexDef* FindIndexDef(int32_t indexID) const { return FIndexDefs.FindByObjectID(indexID); }
  // The page managers for persistent and temporary indexes (may be one object). Closes
  // the open trees.
  void SetPageManagers(TABSPageManager* pageManager, TABSPageManager* temporaryPageManager);
  TABSPageManager* PageManager() const { return FPageManager; }
  TABSPageManager* TemporaryPageManager() const { return FTemporaryPageManager; }
  int32_t OpenIndexCount() const { return int32_t(FOpenIndexes.size()); }

 private:
  // Creates the index's tree, filled from the table's records, and notes its root.
  void BuildTree(int32_t sessionID, TABSIndexDef& indexDef);
  // Applies `change` to every index through `apply` and moves the Versions on.
  template <class TApply>
  void ForEachIndexChange(TApply apply);
  // Moves the index's Version on and copies its tree's root page number back.
  void NoteIndexChanged(TABSIndexDef& indexDef, const TABSBTreeRecordIndex& index);
  // "TEMPORARY_INDEX_" and a random number that no index has yet.
  std::string NewTemporaryIndexName() const;
  int32_t ChangeCounter() const;

  TABSTableData& FTableData;
  TABSIndexDefs FIndexDefs;
  TABSPageManager* FPageManager = nullptr;
  TABSPageManager* FTemporaryPageManager = nullptr;
  std::map<int32_t, std::unique_ptr<TABSBTreeRecordIndex>> FOpenIndexes;
  bool FRefreshingTemporaryIndexes = false;
};
