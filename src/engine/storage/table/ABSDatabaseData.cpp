// Sessions, the table data list and the session-wide commit and rollback of an open
// database, each under the database lock.
#include "engine/storage/table/ABSDatabaseData.h"

#include <algorithm>

#include "engine/storage/file/ABSPageManager.h"
#include "platform/Locale.h"

TABSDatabaseData::~TABSDatabaseData() { CloseAllTableData(); }

void TABSDatabaseData::AddSession(TABSBaseSession& session) {
  auto lock = LockGuard();
  // A session already in the list is not added again, so each session appears at most once.
  if (std::find(FSessions.begin(), FSessions.end(), &session) == FSessions.end()) FSessions.push_back(&session);
}

void TABSDatabaseData::RemoveSession(TABSBaseSession& session) {
  auto lock = LockGuard();
  std::erase(FSessions, &session);
}

bool TABSDatabaseData::FreeWhenIdle() {
  auto lock = LockGuard();
  // The check and the closing happen under one lock, so a session added by another thread through
  // AddSession cannot come in between them.
  if (!FSessions.empty()) return false;
  CloseAllTableData();
  return true;
}

void TABSDatabaseData::GetTableNames(std::vector<std::string>& names) {
  auto lock = LockGuard();
  names.clear();
  for (const auto& tableData : FTableDataList) names.push_back(tableData->TableName());
}

TABSTableData* TABSDatabaseData::FindTableDataByName(std::string_view tableName) {
  auto lock = LockGuard();
  // Both names are upper-cased before comparing, so 'Orders' finds a table opened as 'ORDERS'; the
  // first match in list order wins.
  const std::string wanted = platform::UpperAnsi(tableName);
  for (const auto& tableData : FTableDataList) {
    if (platform::UpperAnsi(tableData->TableName()) == wanted) return tableData.get();
  }
  return nullptr;
}

bool TABSDatabaseData::IsTableOpen(std::string_view tableName) { return FindTableDataByName(tableName) != nullptr; }

TABSTableData* TABSDatabaseData::FindTableData(const TABSCursorState& cursor) {
  return FindTableDataByName(cursor.TableName);
}

TABSTableData& TABSDatabaseData::GetTableData(TABSCursorState& cursor) {
  auto lock = LockGuard();
  // FindTableDataByName takes the same lock again while it is held here, so finding and opening
  // happen as one step and two cursors do not open the same table twice.
  if (TABSTableData* found = FindTableData(cursor)) return *found;
  // If OpenTableData throws, nothing is appended and the list stays as it was.
  FTableDataList.push_back(OpenTableData(cursor));
  return *FTableDataList.back();
}

void TABSDatabaseData::CloseTableData(TABSTableData& tableData) {
  auto lock = LockGuard();
  // Erasing the unique_ptr frees the object, so any reference to it held elsewhere is no longer
  // valid afterwards; an object not in the list is left alone.
  std::erase_if(FTableDataList, [&](const auto& item) { return item.get() == &tableData; });
}

void TABSDatabaseData::CloseAllTableData() {
  auto lock = LockGuard();
  FTableDataList.clear();
}

void TABSDatabaseData::Commit(int32_t sessionID) {
  auto lock = LockGuard();
  for (const auto& tableData : FTableDataList) tableData->CommitChanges(sessionID, false);
  if (FPageManager) FPageManager->CommitSession(sessionID);
}

void TABSDatabaseData::Rollback(int32_t sessionID) {
  auto lock = LockGuard();
  for (const auto& tableData : FTableDataList) tableData->RollbackChanges(sessionID, false);
  if (FPageManager) FPageManager->RollbackSession(sessionID);
  // Runs only after every table and the page manager have thrown the session's pages away, so the
  // indexes are rebuilt from the rolled-back data.
  for (const auto& tableData : FTableDataList) tableData->RefreshTemporaryIndexes(sessionID);
}

std::vector<TABSBaseSession*> TABSDatabaseData::Sessions() {
  auto lock = LockGuard();
  // Returns a copy, so callers can walk it after the lock is released; the sessions themselves are
  // not owned.
  return FSessions;
}

int32_t TABSDatabaseData::SessionCount() {
  auto lock = LockGuard();
  return int32_t(FSessions.size());
}

int32_t TABSDatabaseData::TableDataCount() {
  auto lock = LockGuard();
  return int32_t(FTableDataList.size());
}
