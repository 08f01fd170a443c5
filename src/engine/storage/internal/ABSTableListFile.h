// The database's list of tables: a transacted internal file of 272-byte entries (name as
// length byte plus up to 255 characters, table id, and the start pages of the table's
// metadata, most-updated and table locks files). The whole array is held in memory and
// written back whole after each change; names are compared without regard to letter
// case. Disk tables find their internal files here; listing the tables reloads the array
// so that tables created by other processes appear.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/internal/ABSInternalDBTransactedAccessFile.h"

inline constexpr int32_t kABSTableListEntrySize = 272;
// Stored names are short strings: anything longer is cut to this, on the way in and when
// looking a name up alike.
inline constexpr size_t kABSMaxTableNameLength = 255;

struct TABSTableListEntry {
  std::string TableName;
  int32_t TableID = -1;
  int32_t MetadataStartPageNo = -1;
  int32_t MostUpdatedStartPageNo = -1;
  int32_t LocksStartPageNo = -1;
};

class TABSTableListFile {
 public:
  explicit TABSTableListFile(TABSPageManager& pageManager);

  // Creates an empty list under the system session and closes it again: its start page.
  int32_t Create();
  // 30393 when the list is already open.
  void Open(int32_t startPageNo);
  void Close();
  bool Opened() const { return FFile.Opened(); }
  int32_t StartPageNo() const { return FFile.StartPageNo(); }

  // Reads the whole array; a content that is no whole number of entries is damaged (20189).
  void Load();
  // Writes the whole array, uncompressed, under the system session.
  void Write();

  // Each change is written back at once (and committed by the caller). 30395 for a name
  // that exists already in any letter case.
  void AddTable(std::string_view tableName, int32_t tableID, int32_t metadataStartPageNo,
                int32_t mostUpdatedStartPageNo, int32_t locksStartPageNo);
  // 30396 when there is no such table.
  const TABSTableListEntry& FindTable(std::string_view tableName) const;
  void FindTable(std::string_view tableName, int32_t& tableID, int32_t& metadataStartPageNo,
                 int32_t& mostUpdatedStartPageNo, int32_t& locksStartPageNo) const;
  bool TableExists(std::string_view tableName) const { return IndexOf(tableName) >= 0; }
  // Keeps the order of the other entries. 30397 when there is no such table.
  void DeleteTable(std::string_view tableName);
  // 30405 when there is no such table; 30395 when the new name belongs to another table.
  void RenameTable(std::string_view tableName, std::string_view newTableName);
  // Reloads the array and hands every name to the receiver in stored order.
  void ListTables(const std::function<void(const std::string&)>& receiver);

  const std::vector<TABSTableListEntry>& Tables() const { return FTables; }

 private:
  int32_t IndexOf(std::string_view tableName) const;

  TABSInternalDBTransactedAccessFile FFile;
  std::vector<TABSTableListEntry> FTables;
};
