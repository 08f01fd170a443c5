// Where a statement's table lives, and what the data statements share for changing it. A table reference names a table
// of the query's database, of the in-memory database (MEMORY), or of another database file (a database prefix): for the
// last, the statement opens a database component of its own on that file, named "ExternalDb" and a number, in the
// query's session, for as long as it runs. The statements set their table components up through TABSSQLTableDatabase,
// so that all of them find tables the same way.
//
// A data change (INSERT from a query, UPDATE, DELETE) holds the table data's lock and,
// outside a transaction, the table's commit lock (type 4) for its whole run, so that no
// other session sees half of it: TABSSQLChangeLock takes both, retrying the table lock
// as the processor's timings say before "Table is locked". Values reach fields through
// ABSAssignFieldValue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TABSDatabase;
class TABSField;
class TABSLocalCursor;
class TABSSQLProcessor;
class TABSTable;
class TABSVariant;
class TABSSQLCursorCommand;
struct TABSBookmark;
struct TABSSQLLockTimings;

// A table as a statement names it.
struct TABSSQLTableName {
  // The file name of another database; empty for the query's database.
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  // The other database's password (only with a database prefix).
  std::string Password;
  bool InMemory = false;
};

class TABSSQLTableDatabase {
 public:
  // Opens the other database of a database prefix; the processor's database otherwise.
  TABSSQLTableDatabase(TABSSQLProcessor& processor, const TABSSQLTableName& name);
  // Closes the other database's component.
  ~TABSSQLTableDatabase();
  TABSSQLTableDatabase(const TABSSQLTableDatabase&) = delete;
  TABSSQLTableDatabase& operator=(const TABSSQLTableDatabase&) = delete;

  // Points `table` at the statement's table (session, database, name); `tableName`
  // replaces the statement's name when given (a second name of RENAME, a copy).
  void SetUpTable(TABSTable& table, const std::string* tableName = nullptr) const;
  // The database name the table components use.
  const std::string& DatabaseName() const { return FDatabaseName; }

 private:
  TABSSQLProcessor& FProcessor;
  TABSSQLTableName FName;
  std::unique_ptr<TABSDatabase> FExternal;
  std::string FDatabaseName;
  std::string FSessionName;
};

class TABSSQLChangeLock {
 public:
  // Locks the table data of `cursor` and, unless `inTransaction`, takes the commit lock:
  // up to timings.ChangeTries attempts, the table data unlocked for the pause between
  // them; then "Table is locked" with `code`.
  TABSSQLChangeLock(TABSLocalCursor& cursor, bool inTransaction, const TABSSQLLockTimings& timings, int32_t code);
  // Gives back what it took.
  ~TABSSQLChangeLock();
  TABSSQLChangeLock(const TABSSQLChangeLock&) = delete;
  TABSSQLChangeLock& operator=(const TABSSQLChangeLock&) = delete;

 private:
  TABSLocalCursor& FCursor;
  bool FTableLocked = false;
};

// Stores a statement's value in a field of the record being edited or appended: NULL
// clears the field, anything else is converted into the field's type. A missing value is
// "Value is Null" (30359); a value without a type "Parameter Value undefined (FieldName=
// '%s', Type='%s')" (30356).
void ABSAssignFieldValue(TABSField& field, const TABSVariant* value);

// The live result of the inner SELECT of DELETE or UPDATE: the statement's table itself,
// filtered by WHERE. A query that cannot be live (a join, a condition that has to be
// tested on a copy) has no such table: "Not implemented yet" (30350).
TABSTable& ABSLiveResultTable(TABSSQLCursorCommand& select);
// A second, unfiltered component on the same table (database, session, name), open.
std::unique_ptr<TABSTable> ABSOpenSecondTable(const TABSTable& filtered);
// The places of every row of the filtered table, from its first. Taken before anything
// changes: a change that moves a row in the filtered order, or makes it match, would
// otherwise bring it round again.
std::vector<TABSBookmark> ABSCollectBookmarks(TABSTable& filtered);
