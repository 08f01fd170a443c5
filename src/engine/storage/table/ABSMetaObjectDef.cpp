// Definition objects and their owning list. Loading and copying build the new content
// aside and swap it in, so that a damaged stream or a refused copy leaves a list as it was.
#include "engine/storage/table/ABSMetaObjectDef.h"

#include <unordered_set>
#include <utility>

#include "engine/storage/table/ABSStreamFields.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

constexpr TABSMetaObjectDef::TNameCodes kReadCodes{30312, 30317, 30321};
constexpr TABSMetaObjectDef::TNameCodes kWriteCodes{30324, 30412, 30413};
constexpr int32_t kReadCountCode = 30322;
constexpr int32_t kWriteCountCode = 30414;
// Name length byte and ObjectID.
constexpr int32_t kMinNamedBytes = 5;

// 30339 is raised for a null item, an item of another class than the list's, and a list with no
// item class of its own.
[[noreturn]] void RaiseNotOverridden(const char* method, const char* className) {
  throw EABSException(30339, "The method '%s' not overrided in class '%s'", {method, className});
}

}  // namespace

// ---- TABSMetaObjectDef ----

void TABSMetaObjectDef::Assign(const TABSMetaObjectDef& source) {
  // Only the common part is copied; derived Assign methods call this first and then copy their own
  // fields.
  Name = source.Name;
  ObjectID = source.ObjectID;
}

void TABSMetaObjectDef::LoadName(TABSStream& stream, const TNameCodes& codes) {
  // Name and ObjectID are assigned only after both were read, so a short read at either one leaves
  // the object unchanged.
  std::string name = absio::ReadShortString(stream, codes.Length, codes.Chars);
  ObjectID = absio::ReadI32(stream, codes.ObjectID);
  Name = std::move(name);
}

void TABSMetaObjectDef::SaveName(TABSStream& stream, const TNameCodes& codes) const {
  // The layout is a length byte, the name's characters, then an int32 ObjectID, as LoadName reads
  // it; a longer name is cut to the short-string limit.
  absio::WriteShortString(stream, Name, codes.Length, codes.Chars);
  absio::WriteI32(stream, ObjectID, codes.ObjectID);
}

void TABSMetaObjectDef::LoadFromStream(TABSStream& stream) { LoadName(stream, kReadCodes); }

void TABSMetaObjectDef::SaveToStream(TABSStream& stream) const { SaveName(stream, kWriteCodes); }

// ---- TABSMetaObjectDefs ----

void TABSMetaObjectDefs::CheckAccepted(const TABSMetaObjectDef* def, const char* method) const {
  // The error names the calling method and the list's class.
  if (def == nullptr || !Accepts(*def)) RaiseNotOverridden(method, ClassName());
}

TABSMetaObjectDef& TABSMetaObjectDefs::Add(std::unique_ptr<TABSMetaObjectDef> def) {
  CheckAccepted(def.get(), "Add");
  FItems.push_back(std::move(def));
  return *FItems.back();
}

std::unique_ptr<TABSMetaObjectDef> TABSMetaObjectDefs::CreateItem() const {
  // The base list has no item class, so this always raises; typed lists override it.
  RaiseNotOverridden("InternalAddCreated", ClassName());
}

TABSMetaObjectDef& TABSMetaObjectDefs::AddNew() { return Add(CreateItem()); }

void TABSMetaObjectDefs::LoadItems(TABSStream& stream, int32_t countCode, int32_t minItemBytes,
                                   const std::function<std::unique_ptr<TABSMetaObjectDef>(TABSStream&)>& readItem) {
  // The count is checked against the bytes left before reserve, so a damaged count cannot ask for
  // a huge allocation. For example, 1000 items of at least 5 bytes need 5000 bytes left.
  const int32_t count = absio::ReadCount(stream, minItemBytes, countCode);
  std::vector<std::unique_ptr<TABSMetaObjectDef>> items;
  items.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) items.push_back(readItem(stream));
  // The new items replace the old ones only when every item was read; a throw from readItem leaves
  // the list as it was.
  FItems = std::move(items);
}

void TABSMetaObjectDefs::SaveItems(TABSStream& stream, int32_t countCode,
                                   const std::function<void(TABSStream&, const TABSMetaObjectDef&)>& writeItem,
                                   const std::function<bool(const TABSMetaObjectDef&)>& included) const {
  int32_t count = 0;
  // The count precedes the items, so it is taken in a first pass; `included` is therefore called
  // twice per item and must answer the same both times.
  for (const auto& item : FItems) count += !included || included(*item) ? 1 : 0;
  absio::WriteI32(stream, count, countCode);
  for (const auto& item : FItems) {
    if (!included || included(*item)) writeItem(stream, *item);
  }
}

void TABSMetaObjectDefs::LoadFromStream(TABSStream& stream) {
  // On the base list, CreateItem raises 30339 as soon as one item is read. A count of 0 simply
  // empties the list.
  LoadItems(stream, kReadCountCode, kMinNamedBytes, [this](TABSStream& s) {
    std::unique_ptr<TABSMetaObjectDef> item = CreateItem();
    item->LoadFromStream(s);
    return item;
  });
}

void TABSMetaObjectDefs::SaveToStream(TABSStream& stream) const {
  SaveItems(stream, kWriteCountCode, [](TABSStream& s, const TABSMetaObjectDef& item) { item.SaveToStream(s); });
}

void TABSMetaObjectDefs::Assign(const TABSMetaObjectDefs& source) {
  if (&source == this) return;
  std::vector<std::unique_ptr<TABSMetaObjectDef>> items;
  std::unordered_set<std::string> names;
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TABSMetaObjectDef& from = source.Item(i);
    // Names collide upper-cased, so "Id" and "ID" are duplicates. The check runs before anything
    // is replaced, so the throw leaves this list unchanged.
    if (!names.insert(platform::UpperAnsi(from.Name)).second) {
      throw EABSException(10424, "Duplicate field name %s", {from.Name});
    }
    // CreateItemFor lets a list pick the item class from the source; by default it is the list's
    // own class.
    std::unique_ptr<TABSMetaObjectDef> item = CreateItemFor(from);
    item->Assign(from);
    items.push_back(std::move(item));
  }
  FItems = std::move(items);
}

std::unique_ptr<TABSMetaObjectDef>& TABSMetaObjectDefs::Slot(int32_t index) {
  // The unsigned cast catches negative indexes too, since -1 becomes 4294967295, which is never
  // below the size.
  if (static_cast<uint32_t>(index) >= FItems.size()) RaiseInvalidIndex(index);
  return FItems[size_t(index)];
}

void TABSMetaObjectDefs::RaiseInvalidIndex(int32_t index) const {
  throw EABSException(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", {index, Count()});
}

void TABSMetaObjectDefs::Delete(int32_t index) {
  // Called only for its range check.
  Slot(index);
  FItems.erase(FItems.begin() + index);
}

void TABSMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TABSMetaObjectDef> def) {
  CheckAccepted(def.get(), "Insert");
  // An index equal to Count appends; any other index must be an existing position.
  if (index != Count()) Slot(index);
  FItems.insert(FItems.begin() + index, std::move(def));
}

void TABSMetaObjectDefs::Move(int32_t from, int32_t to) {
  // `to` is checked before anything moves, so a bad target leaves the list intact. For example,
  // Move(0, 2) on A, B, C takes A out, leaving B, C, and puts it at 2, giving B, C, A.
  Slot(to);
  std::unique_ptr<TABSMetaObjectDef> item = std::move(Slot(from));
  FItems.erase(FItems.begin() + from);
  FItems.insert(FItems.begin() + to, std::move(item));
}

int32_t TABSMetaObjectDefs::IndexOf(std::string_view name) const {
  // The search is linear and upper-cases every stored name on each call; the first match wins.
  const std::string wanted = platform::UpperAnsi(name);
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (platform::UpperAnsi(FItems[i]->Name) == wanted) return int32_t(i);
  }
  return -1;
}

TABSMetaObjectDef* TABSMetaObjectDefs::Find(std::string_view name) const {
  const int32_t index = IndexOf(name);
  return index < 0 ? nullptr : FItems[size_t(index)].get();
}

int32_t TABSMetaObjectDefs::IndexOfObjectID(int32_t objectID) const {
  // The search is linear and the first match wins. Items not yet added to a table all have
  // ObjectID -1, so searching for -1 finds the first of them.
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->ObjectID == objectID) return int32_t(i);
  }
  return -1;
}

TABSMetaObjectDef* TABSMetaObjectDefs::FindByObjectID(int32_t objectID) const {
  const int32_t index = IndexOfObjectID(objectID);
  return index < 0 ? nullptr : FItems[size_t(index)].get();
}
