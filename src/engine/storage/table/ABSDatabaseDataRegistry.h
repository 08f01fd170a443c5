// The registry of database data objects: one data object per open database of the
// process, shared by every session that connects to it. It starts with the in-memory
// database "MEMORY" and then the temporary database "TEMP", which stay until the
// registry goes; disk databases are added under their file name when the first session
// connects and removed when the last one leaves. Destroying the registry frees every
// data object still in it.
//
// The engine's own registry (DatabaseDataRegistry) is one of its process-wide
// registries, made on first use and behind its own lock. The client layer's session list
// comes after it: it must call DatabaseDataRegistry() before making its own static list,
// so that the list (and with it every session and its databases) is freed first at
// shutdown, then the data objects left in the registry. Other code (tests) makes a
// registry of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/table/ABSDatabaseData.h"
#include "engine/storage/volatile/ABSMemoryTableData.h"
#include "engine/storage/volatile/ABSTemporaryTableData.h"
#include "platform/Sync.h"

class TABSDatabaseDataRegistry {
 public:
  // memoryShare goes to the temporary database (see TABSVolatileDatabaseData).
  explicit TABSDatabaseDataRegistry(std::optional<uint64_t> memoryShare = std::nullopt);
  // Frees the data objects in the order they were added.
  ~TABSDatabaseDataRegistry();
  TABSDatabaseDataRegistry(const TABSDatabaseDataRegistry&) = delete;
  TABSDatabaseDataRegistry& operator=(const TABSDatabaseDataRegistry&) = delete;

  TABSMemoryDatabaseData& MemoryDatabase() { return *FMemoryDatabase; }
  TABSTemporaryDatabaseData& TemporaryDatabase() { return *FTemporaryDatabase; }

  // The data object a session connects to: for the database names "MEMORY" and "TEMP"
  // (case-insensitive) the databases of those names, for any other name the one added
  // for that file name (case-insensitive); nullptr when there is none.
  TABSDatabaseData* Find(std::string_view databaseName, std::string_view fileName);
  TABSDatabaseData* FindByFileName(std::string_view fileName);
  // Find, else the data object that `create` makes, added under the file name; both
  // under the registry's lock, so that two sessions never make two objects for one file.
  TABSDatabaseData& FindOrAdd(std::string_view databaseName, std::string_view fileName,
                              const std::function<std::unique_ptr<TABSDatabaseData>()>& create);
  // Adds a data object under a file name.
  TABSDatabaseData& Add(std::string_view fileName, std::unique_ptr<TABSDatabaseData> databaseData);
  // Removes and frees a data object added under a file name; false (nothing freed) for
  // one the registry does not hold and for "MEMORY" and "TEMP", which stay.
  bool Remove(TABSDatabaseData& databaseData);

  // The data objects in the order they were added (a snapshot).
  std::vector<TABSDatabaseData*> Items();
  int32_t Count();
  // For a caller that needs several steps to happen as one.
  [[nodiscard]] std::unique_lock<platform::CriticalSection> LockGuard() {
    return std::unique_lock<platform::CriticalSection>(FLock);
  }

 private:
  struct TEntry {
    // Empty for the databases without a file.
    std::string FileName;
    std::unique_ptr<TABSDatabaseData> Data;
  };

  platform::CriticalSection FLock;
  std::vector<TEntry> FEntries;
  TABSMemoryDatabaseData* FMemoryDatabase = nullptr;
  TABSTemporaryDatabaseData* FTemporaryDatabase = nullptr;
};

// The engine's process-wide registry, made (with "MEMORY" and "TEMP") on first use.
TABSDatabaseDataRegistry& DatabaseDataRegistry();
