// Finding, adding and freeing the process's database data objects under the registry's
// lock.
#include "engine/storage/table/ABSDatabaseDataRegistry.h"

#include <algorithm>
#include <utility>

#include "platform/Locale.h"

namespace {

// Both sides are upper-cased before comparing, so database and file names match regardless of
// letter case.
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

}  // namespace

TABSDatabaseDataRegistry::TABSDatabaseDataRegistry(std::optional<uint64_t> memoryShare) {
  // MEMORY is added first and TEMP second; the destructor frees the entries in this order.
  auto memory = std::make_unique<TABSMemoryDatabaseData>();
  auto temporary = std::make_unique<TABSTemporaryDatabaseData>(memoryShare);
  FMemoryDatabase = memory.get();
  FTemporaryDatabase = temporary.get();
  // Both get an empty file name, which FindByFileName skips, so neither can be found by a file
  // name, only by its database name.
  FEntries.push_back({std::string(), std::move(memory)});
  FEntries.push_back({std::string(), std::move(temporary)});
}

TABSDatabaseDataRegistry::~TABSDatabaseDataRegistry() {
  platform::CriticalSectionLock lock(FLock);
  // Each object is reset explicitly, front to back and under the lock, before the vector is
  // cleared, so the data objects are freed in the order they were added.
  for (TEntry& entry : FEntries) entry.Data.reset();
  FEntries.clear();
}

TABSDatabaseData* TABSDatabaseDataRegistry::FindByFileName(std::string_view fileName) {
  platform::CriticalSectionLock lock(FLock);
  for (const TEntry& entry : FEntries) {
    if (!entry.FileName.empty() && SameText(entry.FileName, fileName)) return entry.Data.get();
  }
  return nullptr;
}

TABSDatabaseData* TABSDatabaseDataRegistry::Find(std::string_view databaseName, std::string_view fileName) {
  // The two fixed names need no lookup, because both pointers are set only in the constructor.
  if (SameText(databaseName, TABSMemoryDatabaseData::kDatabaseName)) return FMemoryDatabase;
  if (SameText(databaseName, TABSTemporaryDatabaseData::kDatabaseName)) return FTemporaryDatabase;
  // With an empty file name, an unknown database name gives nullptr rather than matching one of
  // the entries without a file.
  return fileName.empty() ? nullptr : FindByFileName(fileName);
}

TABSDatabaseData& TABSDatabaseDataRegistry::FindOrAdd(
    std::string_view databaseName, std::string_view fileName,
    const std::function<std::unique_ptr<TABSDatabaseData>()>& create) {
  platform::CriticalSectionLock lock(FLock);
  // Find, through FindByFileName, and Add both take the lock again while it is held here, so
  // lookup, creation and insertion happen as one step.
  if (TABSDatabaseData* found = Find(databaseName, fileName)) return *found;
  return Add(fileName, create());
}

TABSDatabaseData& TABSDatabaseDataRegistry::Add(std::string_view fileName,
                                                std::unique_ptr<TABSDatabaseData> databaseData) {
  platform::CriticalSectionLock lock(FLock);
  FEntries.push_back({std::string(fileName), std::move(databaseData)});
  return *FEntries.back().Data;
}

bool TABSDatabaseDataRegistry::Remove(TABSDatabaseData& databaseData) {
  if (&databaseData == FMemoryDatabase || &databaseData == FTemporaryDatabase) return false;
  std::unique_ptr<TABSDatabaseData> removed;
  {
    platform::CriticalSectionLock lock(FLock);
    auto entry = std::find_if(FEntries.begin(), FEntries.end(),
                              [&](const TEntry& item) { return item.Data.get() == &databaseData; });
    if (entry == FEntries.end()) return false;
    removed = std::move(entry->Data);
    FEntries.erase(entry);
  }
  // Freed outside the registry's lock: closing a database may take a while (its file).
  removed.reset();
  return true;
}

std::vector<TABSDatabaseData*> TABSDatabaseDataRegistry::Items() {
  platform::CriticalSectionLock lock(FLock);
  std::vector<TABSDatabaseData*> items;
  // Only the pointers are copied; the objects stay owned by the registry and a later Remove can
  // free them.
  for (const TEntry& entry : FEntries) items.push_back(entry.Data.get());
  return items;
}

int32_t TABSDatabaseDataRegistry::Count() {
  platform::CriticalSectionLock lock(FLock);
  return int32_t(FEntries.size());
}

TABSDatabaseDataRegistry& DatabaseDataRegistry() {
  // A function-local static, so it is built on the first call and destroyed at exit in reverse
  // order of construction relative to other statics.
  static TABSDatabaseDataRegistry registry;
  return registry;
}
