// Shared by the tests of the session and database components: the message of the
// exception a call raises, dialog hooks installed for one test and removed after it, and
// a database file in a test folder made through a database component.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/client/ABSDatabase.h"
#include "engine/client/ABSDatabaseDialogs.h"
#include "engine/types/ABSExcept.h"

namespace database_test {

// The message of the engine or database error that f() raises; empty when none.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return std::string();
}

// Dialog hooks for the scope of a test.
class ScopedDialogs {
 public:
  explicit ScopedDialogs(TABSDatabaseDialogs dialogs) { SetDatabaseDialogs(std::move(dialogs)); }
  ~ScopedDialogs() { SetDatabaseDialogs(TABSDatabaseDialogs()); }
  ScopedDialogs(const ScopedDialogs&) = delete;
  ScopedDialogs& operator=(const ScopedDialogs&) = delete;
};

// Points a component at a file under a database name.
inline void Name(TABSDatabase& database, const std::string& fileName, const std::string& databaseName = "DB") {
  database.SetDatabaseName(databaseName);
  database.SetDatabaseFileName(fileName);
}

// Creates an empty database file (encrypted when a password is given).
inline void CreateFile(const std::string& fileName, const std::string& password = std::string(),
                       int32_t pageSize = 4096) {
  TABSDatabase database;
  Name(database, fileName, "Creator");
  database.SetPassword(password);
  database.SetPageSize(pageSize);
  database.SetMaxConnections(8);
  database.CreateDatabase();
}

}  // namespace database_test
