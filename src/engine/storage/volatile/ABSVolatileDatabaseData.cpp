// Object numbers and sessions of the databases without a file.
#include "engine/storage/volatile/ABSVolatileDatabaseData.h"

#include <utility>

#include "engine/storage/volatile/ABSMemoryShare.h"

TABSVolatileDatabaseData::TABSVolatileDatabaseData(std::string databaseName, std::optional<uint64_t> memoryShare)
    : FDatabaseName(std::move(databaseName)), FMemoryShare(memoryShare) {}

TABSVolatileDatabaseData::~TABSVolatileDatabaseData() {
  // While the derived parts still stand: a table may reach its database on the way out.
  CloseAllTableData();
}

void TABSVolatileDatabaseData::AddSession(TABSBaseSession& session) {
  auto lock = LockGuard();
  session.SetSessionID(0);
  TABSDatabaseData::AddSession(session);
}

int32_t TABSVolatileDatabaseData::GetNextObjectID() {
  auto lock = LockGuard();
  return ++FLastObjectID;
}

uint64_t TABSVolatileDatabaseData::MemoryShare() const {
  return FMemoryShare ? *FMemoryShare : ABSTemporaryMemoryShare();
}
