// The session handle of a connected database component: one session of this process on
// one database, attached to the process-wide database data object of that database.
// The database names "MEMORY" and "TEMP" name the in-memory and the temporary database
// of the registry; any other name is a database file, whose data object is found by file
// name or made when the process connects to the file for the first time, and freed when
// its last handle leaves.
//
// Connecting and disconnecting run under the registry's lock, so that a handle never
// attaches to a data object that another handle's disconnect is freeing. Disconnecting
// inside a transaction rolls the transaction back first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codec/ABSCipher.h"
#include "engine/storage/table/ABSBaseSession.h"
#include "engine/storage/table/ABSDatabaseData.h"
#include "engine/storage/table/ABSDatabaseDataRegistry.h"

class TABSDiskDatabaseData;
struct TABSDiskDatabaseSettings;

class TABSLocalSession : public TABSBaseSession {
 public:
  static constexpr uint16_t kDefaultPageSize = 4096;
  static constexpr uint16_t kDefaultPageCountInExtent = 8;

  explicit TABSLocalSession(TABSDatabaseDataRegistry& registry = DatabaseDataRegistry());
  // Disconnects; a failure then is swallowed (the data object keeps its own state).
  ~TABSLocalSession() override;

  bool IsConnected() const override { return FDatabaseData != nullptr; }
  // Connecting to a file opens it with MultiUser, Exclusive and ReadOnly as asked (a
  // request in the other mode than the process's first one fails with 20235) and then
  // takes from the open file its session id, NeedsRepair, ReadOnly, the page settings
  // and MaxConnections.
  void SetConnected(bool connected) override;
  bool GetRepairMode() const override;
  void SetRepairMode(bool repairMode) override;
  // Creates the file from the password and page settings and MaxConnections. 20092 for
  // a database the process has open (MEMORY and TEMP always are).
  void CreateDatabase() override;
  // The stored tables of a file; the created tables of MEMORY and TEMP. 10034 while not
  // connected.
  void GetTableNames(std::vector<std::string>& names) override;
  bool TableExists(std::string_view tableName) override;
  // 10036 while not connected.
  void StartTransaction() override;
  // Writes the session's changes in every table (the file's buffers flushed when asked);
  // a failure leaves the transaction open for a rollback.
  void Commit(bool flushBuffers = false) override;
  void Rollback() override;
  void FlushBuffers() override;

  // The attached data object; nullptr while not connected.
  TABSDatabaseData* DatabaseData() const { return FDatabaseData; }
  // 10034 "Nil pointer occured" while not connected.
  TABSDatabaseData& CheckedDatabaseData() const;
  // The attached data object of a database file; nullptr for the in-memory and
  // temporary databases and while not connected.
  TABSDiskDatabaseData* DiskDatabaseData() const;
  // The in-memory or the temporary database (by its name).
  bool IsVolatile() const;
  bool IsInMemory() const;
  TABSDatabaseDataRegistry& Registry() const { return FRegistry; }

  const TABSPassword& Password() const { return FPassword; }
  void SetPassword(const TABSPassword& password) { FPassword = password; }
  uint16_t PageSize() const { return FPageSize; }
  void SetPageSize(uint16_t pageSize) { FPageSize = pageSize; }
  uint16_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(uint16_t count) { FPageCountInExtent = count; }
  // Cursors of this handle keep temporary data in memory (always so for in-memory
  // tables).
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool disable) { FDisableTempFiles = disable; }

 private:
  void Connect();
  void Disconnect();
  // What a data object of the file is made with.
  TABSDiskDatabaseSettings DiskSettings() const;

  TABSDatabaseDataRegistry& FRegistry;
  TABSDatabaseData* FDatabaseData = nullptr;
  TABSPassword FPassword;
  uint16_t FPageSize = kDefaultPageSize;
  uint16_t FPageCountInExtent = kDefaultPageCountInExtent;
  bool FDisableTempFiles = false;
};
