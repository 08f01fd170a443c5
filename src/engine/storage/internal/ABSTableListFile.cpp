// The table list's entries are decoded once per load into plain values; names go through
// the locale's case mapping for comparison, since a table's name is typed by users in any
// letter case.
#include "engine/storage/internal/ABSTableListFile.h"

#include <cstring>

#include "engine/codec/ABSCompression.h"
#include "engine/storage/file/ABSPageTypes.h"
#include "engine/types/ABSExcept.h"
#include "engine/types/ABSLittleEndian.h"
#include "platform/Locale.h"

namespace {

// Each 272-byte entry holds the name's length byte at 0 and its characters at 1 to 255. It then
// holds the table id at 256, the metadata start page at 260, the most-updated start page at 264
// and the locks start page at 268.
constexpr int32_t kNameField = 256;
constexpr int32_t kTableIDAt = 256;
constexpr int32_t kMetadataAt = 260;
constexpr int32_t kMostUpdatedAt = 264;
constexpr int32_t kLocksAt = 268;

// Stored names and looked-up names are cut alike. A 300-character name therefore matches the
// stored entry made from its first 255 characters.
std::string_view ShortName(std::string_view name) { return name.substr(0, kABSMaxTableNameLength); }

bool SameName(std::string_view left, std::string_view right) {
  // Both names pass through the locale's upper-case mapping, so "Orders" and "ORDERS" name the
  // same table.
  return platform::UpperAnsi(ShortName(left)) == platform::UpperAnsi(ShortName(right));
}

[[noreturn]] void RaiseNotExists(int32_t code, std::string_view tableName) {
  throw EABSException(code, "Table '%s' not exists.", {tableName});
}

[[noreturn]] void RaiseExists(std::string_view tableName) {
  throw EABSException(30395, "Cannot create table. Table '%s' already exists", {tableName});
}

}  // namespace

TABSTableListFile::TABSTableListFile(TABSPageManager& pageManager) : FFile(pageManager, kABSPageTypeTableList) {}

int32_t TABSTableListFile::Create() {
  FFile.Create(kABSSystemSessionID);
  const int32_t startPageNo = FFile.StartPageNo();
  FFile.Close();
  FTables.clear();
  return startPageNo;
}

void TABSTableListFile::Open(int32_t startPageNo) {
  if (FFile.Opened()) throw EABSException(30393, "Table list file already opened.");
  FFile.Open(startPageNo);
  FTables.clear();
}

void TABSTableListFile::Close() {
  FFile.Close();
  FTables.clear();
}

void TABSTableListFile::Load() {
  const std::vector<uint8_t> content = FFile.ReadAll(kABSSystemSessionID);
  if (content.size() % kABSTableListEntrySize != 0) {
    throw EABSException(20189, "Table file decompression error. Probably table is corrupted");
  }
  std::vector<TABSTableListEntry> tables;
  tables.reserve(content.size() / kABSTableListEntrySize);
  for (size_t at = 0; at < content.size(); at += kABSTableListEntrySize) {
    const uint8_t* entry = &content[at];
    TABSTableListEntry table;
    // The length byte is at most 255, so the name read never runs past byte 255 into the table id
    // field.
    table.TableName.assign(reinterpret_cast<const char*>(entry + 1), le::LoadU8(entry));
    table.TableID = le::LoadI32(entry + kTableIDAt);
    table.MetadataStartPageNo = le::LoadI32(entry + kMetadataAt);
    table.MostUpdatedStartPageNo = le::LoadI32(entry + kMostUpdatedAt);
    table.LocksStartPageNo = le::LoadI32(entry + kLocksAt);
    tables.push_back(std::move(table));
  }
  // FTables is replaced only after every entry has been decoded. A size check that fails leaves
  // the previously loaded array in place.
  FTables = std::move(tables);
}

void TABSTableListFile::Write() {
  // The vector starts zero-filled, so the unused bytes after a short name are written as zeros.
  std::vector<uint8_t> content(FTables.size() * kABSTableListEntrySize);
  for (size_t index = 0; index < FTables.size(); ++index) {
    uint8_t* entry = &content[index * kABSTableListEntrySize];
    const std::string_view name = ShortName(FTables[index].TableName);
    le::StoreU8(entry, uint8_t(name.size()));
    // A name of at most 255 characters plus its length byte fills exactly the bytes before the
    // table id at offset 256.
    static_assert(kABSMaxTableNameLength + 1 == kNameField);
    std::memcpy(entry + 1, name.data(), name.size());
    le::StoreI32(entry + kTableIDAt, FTables[index].TableID);
    le::StoreI32(entry + kMetadataAt, FTables[index].MetadataStartPageNo);
    le::StoreI32(entry + kMostUpdatedAt, FTables[index].MostUpdatedStartPageNo);
    le::StoreI32(entry + kLocksAt, FTables[index].LocksStartPageNo);
  }
  // The list is written whole, under the system session; the caller commits it.
  FFile.WriteFile(kABSSystemSessionID, content.data(), 0, kABSCompressionNone, int32_t(content.size()));
}

// The first match in stored order wins, and -1 means no table answers to the name.
int32_t TABSTableListFile::IndexOf(std::string_view tableName) const {
  for (size_t index = 0; index < FTables.size(); ++index) {
    if (SameName(FTables[index].TableName, tableName)) return int32_t(index);
  }
  return -1;
}

void TABSTableListFile::AddTable(std::string_view tableName, int32_t tableID, int32_t metadataStartPageNo,
                                 int32_t mostUpdatedStartPageNo, int32_t locksStartPageNo) {
  if (IndexOf(tableName) >= 0) RaiseExists(tableName);
  FTables.push_back({std::string(ShortName(tableName)), tableID, metadataStartPageNo, mostUpdatedStartPageNo,
                     locksStartPageNo});
  // If the write fails, the new entry is removed again so the array matches what was last written.
  try {
    Write();
  } catch (...) {
    FTables.pop_back();
    throw;
  }
}

// The reference points into FTables. Any later AddTable, DeleteTable or Load can invalidate it.
const TABSTableListEntry& TABSTableListFile::FindTable(std::string_view tableName) const {
  const int32_t index = IndexOf(tableName);
  if (index < 0) RaiseNotExists(30396, tableName);
  return FTables[size_t(index)];
}

void TABSTableListFile::FindTable(std::string_view tableName, int32_t& tableID, int32_t& metadataStartPageNo,
                                  int32_t& mostUpdatedStartPageNo, int32_t& locksStartPageNo) const {
  const TABSTableListEntry& table = FindTable(tableName);
  tableID = table.TableID;
  metadataStartPageNo = table.MetadataStartPageNo;
  mostUpdatedStartPageNo = table.MostUpdatedStartPageNo;
  locksStartPageNo = table.LocksStartPageNo;
}

void TABSTableListFile::DeleteTable(std::string_view tableName) {
  const int32_t index = IndexOf(tableName);
  if (index < 0) RaiseNotExists(30397, tableName);
  // The entry is copied before erasing, so a failed write can put it back at its old index and
  // keep the order.
  const TABSTableListEntry removed = FTables[size_t(index)];
  FTables.erase(FTables.begin() + index);
  try {
    Write();
  } catch (...) {
    FTables.insert(FTables.begin() + index, removed);
    throw;
  }
}

void TABSTableListFile::RenameTable(std::string_view tableName, std::string_view newTableName) {
  const int32_t index = IndexOf(tableName);
  if (index < 0) RaiseNotExists(30405, tableName);
  // Two tables answering to one name would leave one of them unreachable.
  const int32_t other = IndexOf(newTableName);
  // other == index lets a table be renamed to its own name in another letter case.
  if (other >= 0 && other != index) RaiseExists(newTableName);
  // The old name is kept so a failed write can restore it.
  std::string oldName = std::move(FTables[size_t(index)].TableName);
  FTables[size_t(index)].TableName = std::string(ShortName(newTableName));
  try {
    Write();
  } catch (...) {
    FTables[size_t(index)].TableName = std::move(oldName);
    throw;
  }
}

void TABSTableListFile::ListTables(const std::function<void(const std::string&)>& receiver) {
  // Reloading first lets tables added by other processes appear. The receiver gets names as
  // stored, in their original letter case.
  Load();
  for (const TABSTableListEntry& table : FTables) receiver(table.TableName);
}
