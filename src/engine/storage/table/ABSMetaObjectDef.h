// The common ground of a table's definitions (fields, indexes, constraints): a named
// object with the ObjectID the database handed out for it, and the ordered list that owns
// such objects, looks them up by name or ObjectID, copies and streams them.
//
// Each concrete list holds items of one class (TABSMetaObjectDefList<TDef>); the list
// refuses items of another class, so its typed access is always safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/types/ABSStream.h"

class TABSMetaObjectDef {
 public:
  TABSMetaObjectDef() = default;
  virtual ~TABSMetaObjectDef() = default;
  TABSMetaObjectDef(const TABSMetaObjectDef&) = delete;
  TABSMetaObjectDef& operator=(const TABSMetaObjectDef&) = delete;

  // Copies what the two objects have in common.
  virtual void Assign(const TABSMetaObjectDef& source);
  // Name and ObjectID as a bare object stores them.
  virtual void LoadFromStream(TABSStream& stream);
  virtual void SaveToStream(TABSStream& stream) const;

  std::string Name;
  // Handed out by the database when the object is added to a table; -1 until then.
  int32_t ObjectID = -1;

 // The read or write codes of the name length, the name and the ObjectID.
  struct TNameCodes {
    int32_t Length;
    int32_t Chars;
    int32_t ObjectID;
  };

 protected:
  void LoadName(TABSStream& stream, const TNameCodes& codes);
  void SaveName(TABSStream& stream, const TNameCodes& codes) const;
};

class TABSMetaObjectDefs {
 public:
  TABSMetaObjectDefs() = default;
  virtual ~TABSMetaObjectDefs() = default;
  TABSMetaObjectDefs(const TABSMetaObjectDefs&) = delete;
  TABSMetaObjectDefs& operator=(const TABSMetaObjectDefs&) = delete;

  virtual int32_t Count() const { return int32_t(FItems.size()); }
  // Appends and owns `def`. An item of another class than the list's fails with 30339.
  virtual TABSMetaObjectDef& Add(std::unique_ptr<TABSMetaObjectDef> def);
  // Creates an item of the list's own class and appends it; 30339 in a list that has none.
  virtual TABSMetaObjectDef& AddNew();
  virtual void LoadFromStream(TABSStream& stream);
  virtual void SaveToStream(TABSStream& stream) const;
  // Replaces the content with copies of the source's items; 10424 for a name that occurs
  // twice (the list is then unchanged).
  virtual void Assign(const TABSMetaObjectDefs& source);
  virtual void Delete(int32_t index);
  virtual void Insert(int32_t index, std::unique_ptr<TABSMetaObjectDef> def);
  // Takes the item out at `from` and puts it back at `to`.
  virtual void Move(int32_t from, int32_t to);
  virtual void Clear() { FItems.clear(); }

  // An index out of range fails with 10005. Inline: every field value read or written
  // looks its definition up here.
  TABSMetaObjectDef& Item(int32_t index) const {
    if (static_cast<uint32_t>(index) >= FItems.size()) RaiseInvalidIndex(index);
    return *FItems[static_cast<size_t>(index)];
  }
  // Names compare upper-cased; -1 / nullptr when absent.
  int32_t IndexOf(std::string_view name) const;
  TABSMetaObjectDef* Find(std::string_view name) const;
  int32_t IndexOfObjectID(int32_t objectID) const;
  TABSMetaObjectDef* FindByObjectID(int32_t objectID) const;

 protected:
  virtual const char* ClassName() const { return "TABSMetaObjectDefs"; }
  // A new item of the list's class (for AddNew and Assign); 30339 here.
  virtual std::unique_ptr<TABSMetaObjectDef> CreateItem() const;
  // A new, still empty item able to take a copy of `source` (Assign).
  virtual std::unique_ptr<TABSMetaObjectDef> CreateItemFor(const TABSMetaObjectDef& source) const {
    return CreateItem();
  }
  virtual bool Accepts(const TABSMetaObjectDef& def) const { return true; }

  // Reads an int32 count (checked against items of at least minItemBytes) and then that
  // many items through readItem; the content is replaced only when all were read.
  void LoadItems(TABSStream& stream, int32_t countCode, int32_t minItemBytes,
                 const std::function<std::unique_ptr<TABSMetaObjectDef>(TABSStream&)>& readItem);
  // Writes the count of the items `included` accepts (all when empty), then each of them
  // through writeItem.
  void SaveItems(TABSStream& stream, int32_t countCode,
                 const std::function<void(TABSStream&, const TABSMetaObjectDef&)>& writeItem,
                 const std::function<bool(const TABSMetaObjectDef&)>& included = {}) const;
  // The owned item at index, checked; for lists that replace items in place.
  std::unique_ptr<TABSMetaObjectDef>& Slot(int32_t index);
  [[noreturn]] void RaiseInvalidIndex(int32_t index) const;
  // Raises 30339 unless the list takes `def`.
  void CheckAccepted(const TABSMetaObjectDef* def, const char* method) const;

 private:
  std::vector<std::unique_ptr<TABSMetaObjectDef>> FItems;
};

// A list whose items are all of class TDef (or derived from it).
template <class TDef>
class TABSMetaObjectDefList : public TABSMetaObjectDefs {
 public:
  TDef& Items(int32_t index) const { return static_cast<TDef&>(Item(index)); }
  TDef& AddNew() override { return static_cast<TDef&>(TABSMetaObjectDefs::AddNew()); }
  TDef* Find(std::string_view name) const { return static_cast<TDef*>(TABSMetaObjectDefs::Find(name)); }
  TDef* FindByObjectID(int32_t objectID) const {
    return static_cast<TDef*>(TABSMetaObjectDefs::FindByObjectID(objectID));
  }

 protected:
  std::unique_ptr<TABSMetaObjectDef> CreateItem() const override {
    if constexpr (std::is_default_constructible_v<TDef>) {
      return std::make_unique<TDef>();
    } else {
      return TABSMetaObjectDefs::CreateItem();
    }
  }
  bool Accepts(const TABSMetaObjectDef& def) const override { return dynamic_cast<const TDef*>(&def) != nullptr; }
};
