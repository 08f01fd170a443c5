// Index definitions: the key columns of an index, whether it is unique or the primary
// key, the root page of its B-tree, and, for a temporary index (one built on the fly for
// a sort or a search), the session that owns it. Temporary indexes live only in memory:
// the list never writes them, and an index read back is never temporary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table/ABSMetaObjectDef.h"

inline constexpr int32_t kABSDefaultIndexColumnLength = 20;
inline constexpr uint8_t kABSTemporaryIndex = 255;

struct TABSIndexColumn {
  // The field's name.
  std::string Name;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
  // Bytes of a text value kept in the B-tree.
  int32_t Length = kABSDefaultIndexColumnLength;
};

class TABSIndexDef : public TABSMetaObjectDef {
 public:
  TABSIndexDef() = default;

  void Assign(const TABSMetaObjectDef& source) override;
  // Reading leaves the index persistent (Temporary 0).
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  bool IsTemporary() const { return Temporary != 0; }

  uint8_t Kind = 0;
  std::vector<TABSIndexColumn> Columns;
  uint8_t Unique = 0;
  uint8_t Primary = 0;
  // -1 = no B-tree yet.
  int32_t RootPageNo = -1;
  // Non-zero (kABSTemporaryIndex) for an index that is never saved.
  uint8_t Temporary = 0;
  // The session that created a temporary index; -1 otherwise.
  int32_t OwnerSessionID = -1;
  // Change counter, kept in step with the table's.
  int32_t Version = 0;
};

class TABSIndexDefs : public TABSMetaObjectDefList<TABSIndexDef> {
 public:
  void LoadFromStream(TABSStream& stream) override;
  // Writes the persistent indexes only, preceded by their count.
  void SaveToStream(TABSStream& stream) const override;

  virtual TABSIndexDef& Items(int32_t index) const { return TABSMetaObjectDefList::Items(index); }
  // Replaces (and frees) the item at index.
  virtual void SetItem(int32_t index, std::unique_ptr<TABSIndexDef> def);

 protected:
  const char* ClassName() const override { return "TABSIndexDefs"; }
};
