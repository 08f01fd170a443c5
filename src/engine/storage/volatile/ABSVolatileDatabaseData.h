// What the two process-wide databases without a file have in common, the temporary
// database "TEMP" and the in-memory database "MEMORY": a fixed name, object numbers
// counted in memory from 1, session id 0 for every session that connects, and the share
// of memory their tables fill before temporary data spills into temporary files.
//
// Both live as long as the engine (the registry of database data objects owns them);
// destroying one closes all its tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/storage/table/ABSDatabaseData.h"

class TABSVolatileDatabaseData : public TABSDatabaseData {
 public:
  // memoryShare: bytes of temporary data one store of a table may keep in memory; by
  // default a tenth of the usable memory when the store is made.
  TABSVolatileDatabaseData(std::string databaseName, std::optional<uint64_t> memoryShare);
  ~TABSVolatileDatabaseData() override;

  // Every session of this database has session id 0.
  void AddSession(TABSBaseSession& session) override;
  // The object counter + 1, which becomes the counter.
  int32_t GetNextObjectID() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  uint64_t MemoryShare() const;

 private:
  std::string FDatabaseName;
  std::optional<uint64_t> FMemoryShare;
  int32_t FLastObjectID = 0;
};
