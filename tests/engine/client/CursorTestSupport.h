// Shared by the client layer's tests: a registry of database data objects of the test's
// own (so that no test sees another's MEMORY tables), session handles on it for the
// in-memory and temporary databases and for a database file in a test folder (made on
// first use, single- or multi-user, with short lock waits), and a table "T" (ID INTEGER
// or AUTOINC, NAME STRING(30), DATA BLOB) created, filled and read through local
// cursors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ABSLocalCursor.h"
#include "engine/client/ABSLocalSession.h"
#include "engine/storage/table/ABSDatabaseDataRegistry.h"
#include "engine/storage/disk/ABSDiskDatabaseData.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "support/TempDir.h"

namespace client_test {

inline constexpr int32_t kID = 0;
inline constexpr int32_t kName = 1;
inline constexpr int32_t kData = 2;

inline TABSFieldDef& AddField(TABSFieldDefs& fields, const std::string& name, TABSAdvancedFieldType type,
                              int32_t size = 0) {
  TABSFieldDef& field = fields.AddNew();
  field.Name = name;
  field.SetFieldType(type, size);
  return field;
}

// T's fields on the cursor, to be created.
inline void DefineTable(TABSCursor& cursor, TABSAdvancedFieldType idType = aftInteger) {
  cursor.FieldDefs.Clear();
  AddField(cursor.FieldDefs, "ID", idType);
  AddField(cursor.FieldDefs, "NAME", aftString, 30);
  AddField(cursor.FieldDefs, "DATA", aftBlob);
}

inline TABSIndexDef& AddIndexDef(TABSIndexDefs& indexDefs, const std::string& name, const std::string& column,
                                 bool descending = false, bool unique = false) {
  TABSIndexDef& indexDef = indexDefs.AddNew();
  indexDef.Name = name;
  TABSIndexColumn indexColumn;
  indexColumn.Name = column;
  indexColumn.Descending = descending ? 1 : 0;
  indexDef.Columns.push_back(indexColumn);
  indexDef.Unique = unique ? 1 : 0;
  return indexDef;
}

// Where a test's sessions connect: "MEMORY", "TEMP", or a database file (Database
// empty), opened single- or multi-user.
struct DatabaseKind {
  const char* Name;
  const char* Database = "";
  bool MultiUser = false;

  bool IsFile() const { return Database[0] == 0; }
  bool Temporary() const { return std::string(Database) == "TEMP"; }
};

inline const DatabaseKind kMemory{"MEMORY", "MEMORY"};
inline const DatabaseKind kTemp{"TEMP", "TEMP"};
inline const DatabaseKind kFile{"FILE"};
inline const DatabaseKind kMultiUserFile{"MULTIUSER", "", true};

inline std::string KindName(const ::testing::TestParamInfo<DatabaseKind>& info) { return info.param.Name; }

// A cursor with a record buffer of its own as its current buffer; lock waits of
// milliseconds.
struct TestCursor {
  TestCursor(TABSLocalSession& session, const std::string& tableName = "T")
      : Cursor(std::make_unique<TABSLocalCursor>(session, tableName)) {
    TABSCursorLockTimings timings;
    timings.TablePause = 2;
    timings.TableTries = 3;
    timings.RecordPause = 2;
    timings.RecordTries = 3;
    Cursor->SetLockTimings(timings);
  }

  void Open() {
    Cursor->OpenTable();
    Buffer = Cursor->AllocRecordBuffer();
    Cursor->RecordBuffer = Buffer.Data();
  }
  const TABSFieldDefs& Fields() const { return Cursor->TableData()->FieldManager().FieldDefs(); }

  // A new record with ID (NULL when not given) and NAME (NULL when not given), posted.
  int32_t Insert(std::optional<int32_t> id, const std::optional<std::string>& name = std::nullopt) {
    Cursor->InitRecord(Buffer.Data());
    if (id) SetFieldData(kID, Fields(), &*id, Buffer.Data());
    if (name) SetFieldData(kName, Fields(), name->c_str(), Buffer.Data());
    EXPECT_EQ(Cursor->BeginInsert(), 0);
    return Cursor->PostRecord();
  }
  // Reads the current record again; -1 for the ID when it cannot be read.
  int32_t Current() { return Cursor->GetRecord(grmCurrent) == 0 ? Id() : -1; }
  int32_t Id() const {
    int32_t id = 0;
    return GetFieldData(kID, Fields(), &id, Buffer.Data()) ? id : -1;
  }
  std::string Name() const {
    char name[31] = {};
    return GetFieldData(kName, Fields(), name, Buffer.Data()) ? std::string(name) : std::string("<null>");
  }
  void SetName(const std::string& name) { SetFieldData(kName, Fields(), name.c_str(), Buffer.Data()); }
  // Stands on the record with this ID (reading from the first record on).
  bool Seek(int32_t id) {
    Cursor->First();
    while (Cursor->GetRecord(grmNext) == 0) {
      if (Id() == id) return true;
    }
    return false;
  }
  // The IDs from the first record forward, or from the last one backward; the read
  // that ends the walk must answer after-last (before-first, unless the table is empty).
  std::vector<int32_t> Walk(bool forward) {
    std::vector<int32_t> ids;
    if (forward) {
      Cursor->First();
    } else {
      Cursor->Last();
    }
    int32_t result = 0;
    while ((result = Cursor->GetRecord(forward ? grmNext : grmPrior)) == 0) ids.push_back(Id());
    EXPECT_EQ(result, forward || ids.empty() ? 2 : 1);
    return ids;
  }

  std::unique_ptr<TABSLocalCursor> Cursor;
  TABSRecordBuffer Buffer{0};
};

// A registry of the test's own and a folder for its database file.
class ClientTest {
 protected:
  // A handle on the in-memory or temporary database by name.
  std::unique_ptr<TABSLocalSession> Connect(const std::string& databaseName) {
    auto session = std::make_unique<TABSLocalSession>(FRegistry);
    session->SetDatabaseName(databaseName);
    session->SetConnected(true);
    return session;
  }

  // A handle on the test's database file, not yet connected.
  std::unique_ptr<TABSLocalSession> FileSession(bool multiUser) {
    auto session = std::make_unique<TABSLocalSession>(FRegistry);
    session->SetDatabaseName("DB");
    session->SetDatabaseFileName(FileName());
    session->SetMaxConnections(8);
    session->SetMultiUser(multiUser);
    return session;
  }

  // A connected handle of the kind; the file is made on first use.
  std::unique_ptr<TABSLocalSession> Connect(const DatabaseKind& kind) {
    if (!kind.IsFile()) return Connect(std::string(kind.Database));
    auto session = FileSession(kind.MultiUser);
    if (!FFileMade) {
      session->CreateDatabase();
      FFileMade = true;
    }
    session->SetConnected(true);
    TABSDiskTableLockTimings timings;
    timings.OpenPause = 2;
    timings.OpenTries = 3;
    timings.ReadPause = 2;
    timings.ReadTries = 3;
    timings.CommitPause = 2;
    timings.CommitTries = 3;
    session->DiskDatabaseData()->SetLockTimings(timings);
    return session;
  }

  std::string FileName() const { return FDir.File("test.abs"); }

  // Creates T with the indexes and the ID type given, and opens it on a new cursor.
  std::unique_ptr<TestCursor> CreateTable(TABSLocalSession& session, const TABSIndexDefs* indexDefs = nullptr,
                                          TABSAdvancedFieldType idType = aftInteger) {
    auto cursor = std::make_unique<TestCursor>(session);
    DefineTable(*cursor->Cursor, idType);
    if (indexDefs) cursor->Cursor->IndexDefs.Assign(*indexDefs);
    cursor->Cursor->CreateTable();
    cursor->Open();
    return cursor;
  }

  testing_support::TempDir FDir;
  bool FFileMade = false;
  TABSDatabaseDataRegistry FRegistry;
};

}  // namespace client_test
