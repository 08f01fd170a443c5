// The session base: table-name lookup, the session's sequence values and its transaction
// flag.
#include "engine/storage/table/ABSBaseSession.h"

#include <algorithm>
#include <string>

#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

// The base knows no tables and only empties the list, so TableExists answers false unless the list
// gets filled.
void TABSBaseSession::GetTableNames(std::vector<std::string>& names) { names.clear(); }

bool TABSBaseSession::TableExists(std::string_view tableName) {
  std::vector<std::string> names;
  GetTableNames(names);
  // Both sides are upper-cased, so "orders" finds "ORDERS".
  const std::string wanted = platform::UpperAnsi(tableName);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return platform::UpperAnsi(name) == wanted; });
}

void TABSBaseSession::SetSequenceValue(const TABSSessionNamedObjectSequenceValue& value) {
  // Runs for every generated auto-increment value: a known record is updated in place.
  TABSSessionNamedObjectSequenceValue* same = nullptr;
  // Items with an ObjectID are matched by it. Otherwise the name, cut to kMaxNameLength and
  // upper-cased, is compared only with items that also have no ObjectID, and the last match found
  // is kept.
  if (value.ObjectID >= 0) {
    same = ItemByObjectID(value.ObjectID);
  } else {
    const std::string upperName =
        platform::UpperAnsi(std::string_view(value.Name).substr(0, TABSSessionNamedObjectSequenceValue::kMaxNameLength));
    for (const auto& item : FSequenceValues) {
      if (item->ObjectID < 0 && platform::UpperAnsi(item->Name) == upperName) same = item.get();
    }
  }
  // With no match a new item is appended, so each ObjectID, or each name without one, has one
  // item.
  if (same == nullptr) {
    FSequenceValues.push_back(std::make_unique<TABSSessionNamedObjectSequenceValue>());
    same = FSequenceValues.back().get();
  }
  same->ObjectID = value.ObjectID;
  // The stored name is cut to kMaxNameLength characters, the same length used for matching above.
  same->Name.assign(value.Name, 0, TABSSessionNamedObjectSequenceValue::kMaxNameLength);
  same->Value = value.Value;
}

const TABSSessionNamedObjectSequenceValue* TABSBaseSession::FindSequenceValue(std::string_view name) const {
  const std::string wanted = platform::UpperAnsi(name);
  for (const auto& item : FSequenceValues) {
    if (platform::UpperAnsi(item->Name) == wanted) return item.get();
  }
  return nullptr;
}

TABSSessionNamedObjectSequenceValue* TABSBaseSession::ItemByObjectID(int32_t objectID) const {
  for (const auto& item : FSequenceValues) {
    if (item->ObjectID == objectID) return item.get();
  }
  return nullptr;
}

const TABSSessionNamedObjectSequenceValue* TABSBaseSession::FindSequenceValue(int32_t objectID) const {
  return ItemByObjectID(objectID);
}

int64_t TABSBaseSession::LastSequenceValue(int32_t objectID) const {
  const TABSSessionNamedObjectSequenceValue* found = FindSequenceValue(objectID);
  // Returns 0 both for an unknown ObjectID and for a stored value of 0.
  return found ? found->Value : 0;
}

void TABSBaseSession::CheckInTransaction() const {
  if (!FInTransaction) throw EABSException(20229, "Database is not in transaction. Cannot perform operation");
}

// Sets the flag even when it is already set; nested starts are not counted.
void TABSBaseSession::StartTransaction() { FInTransaction = true; }

// Commit and Rollback both need an open transaction and, here, only clear the flag.
void TABSBaseSession::Commit(bool flushBuffers) {
  CheckInTransaction();
  FInTransaction = false;
}

void TABSBaseSession::Rollback() {
  CheckInTransaction();
  FInTransaction = false;
}
