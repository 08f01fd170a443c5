// The table dataset: one table of the database by name, read in physical order or in the
// order of a chosen index, and the table operations the SQL statements use (create, drop,
// empty, rename, indexes, auto-increment values).
//
// Structural operations run on a cursor of their own for the duration of the call, so
// they also work on a closed dataset; the ones that the table's own open cursor would
// block (dropping, renaming) close the dataset first. The local cursor raises their
// errors (a table missing, a name taken, a database in transaction).
//
// A table can be the detail of a master dataset (MasterSource, MasterFields): while the
// master is open it shows only the records whose key on its current index starts with
// the master's current values of the master fields, and follows the master from row to
// row. The link goes when either side is destroyed.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/client/ABSDataSet.h"

// What AddIndex makes of its options, combined as bits.
enum TIndexOption : uint8_t { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };
using TIndexOptions = uint8_t;

class TABSTable : public TABSDataSet {
 public:
  explicit TABSTable(const void* owner = nullptr) : TABSDataSet(owner) {}
  ~TABSTable() override;

  // ---- Published properties ----

  const std::string& TableName() const { return FTableName; }
  // "Cannot perform this operation on an open dataset" while open.
  void SetTableName(std::string_view tableName);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool exclusive);
  const std::string& IndexName() const { return FIndexName; }
  // On an open table the cursor reads in the index's order from then on, from the first
  // row; a key range is dropped. "Cannot find index %s" (10325) for an unknown name, the
  // index in use staying.
  void SetIndexName(std::string_view indexName);
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  // "A;B": the index whose leading columns are these fields (ignoring case) becomes
  // current. "Cannot find index %s" when there is none.
  void SetIndexFieldNames(std::string_view fieldNames);
  // A temporary table lives in the temporary database ("TEMP", whatever DatabaseName
  // says) and is dropped when the dataset closes it. Only while closed.
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool temporary);
  // Whether the table exists; any failure (no database, no session) reads as false.
  bool Exists();
  // The master dataset (nullptr: none); it is not owned, and the link goes when it is
  // destroyed. "Circular master-detail link: the dataset follows this one" for a master
  // that follows this table.
  TABSDataSet* MasterSource() const { return FollowedDataSet(); }
  void SetMasterSource(TABSDataSet* masterSource);
  // "A;B": fields of the master matched in order to the leading fields of the current
  // index. When the link applies (the master open, the table open, both properties set):
  // "Field '%s' not found" for a field the master lacks, "Too many master fields for
  // index %s" for more fields than the index has, "No index currently active" without
  // an index. A failed setting is taken back.
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(std::string_view masterFields);

  // The definitions CreateTable creates the table from; after Open, the open table's.
  TABSFieldDefs FieldDefs;
  TABSIndexDefs IndexDefs;
  TABSConstraintDefs ConstraintDefs;

  // ---- Table operations ----

  // "Missing TableName property"; the cursor's errors (20182 in a transaction, 30247
  // when the table exists).
  void CreateTable();
  // Closes the dataset and drops the table.
  void DeleteTable();
  void EmptyTable();
  // Renames the table and takes the new name; an open dataset is opened again on it.
  void RenameTable(std::string_view newName);
  void RenameField(std::string_view oldName, std::string_view newName);
  // fields: "A;B". "Invalid index name '%s'" (20046) for an empty name.
  void AddIndex(std::string_view name, std::string_view fields, TIndexOptions options = 0);
  void DeleteIndex(std::string_view name);
  void DeleteAllIndexes();
  // An index over the columns (directions "ASC" / "DESC", case options per column):
  // its name; `created` tells whether it was made now.
  std::string FindOrCreateIndex(const std::vector<std::string>& fieldNames, const std::vector<std::string>& directions,
                                const std::vector<std::string>& caseOptions, bool& created);
  // ALTER TABLE: the table gets FieldDefs, IndexDefs and ConstraintDefs, keeping its
  // records (fields matched by name, values converted). The old table is renamed to a
  // free name "OLD_<name>_<n>" meanwhile and dropped at the end; when the new table
  // cannot be made or filled, it goes and the old one takes its name back.
  void RestructureTable();
  // SELECT INTO and INSERT from a query: creates the table with the fields of the open
  // dataset `source` and the indexes given, and copies every row of `source` into it.
  // An index without fields is skipped with "Cannot import index '%s'. Index type is not
  // supported, index skipped" (a line of `log`); the first index without a name is named
  // "idxPrimaryKey". The table is open afterwards.
  void ImportTable(TABSDataSet& source, std::string& log, const TABSIndexDefs* indexDefs = nullptr);
  // Copies the table with its records into another database as `newName` (empty: the
  // same name): into the database component `databaseName` of the dataset's session, or,
  // with `fileName` set, into that database file, opened with `password` (and created
  // with it when missing) through a database component of the session named from
  // "TempDb" (made unique), which lives only for the copy; that file's path then names
  // the database in the messages. The dataset's own file is its own database.
  // Progress runs from `progressLow` to `progressHigh` through the dataset's database's
  // OnRepairProgress; Continue set to false stops the copy, which then removes the new
  // table and answers false. `repair`: the records are copied as stored, the way a
  // repair copies them (the source read in repair mode, the auto-increment counters
  // going on from the source's; its failures are the repair's 20199). "Cannot copy table
  // '%s.%s' into it self" (30447), "Table '%s.%s' already exists" (30448), "Create
  // database error: '%s'" (30449), "Create table '%s.%s' error: '%s'" (30450); a failed
  // copy removes the new table again.
  bool CopyTable(std::string_view databaseName, std::string_view newName = {}, int32_t progressLow = 0,
                 int32_t progressHigh = 100, bool repair = false, std::string_view password = {},
                 std::string_view fileName = {});
  // Reads only the first row of each run of rows equal in these fields: an index over
  // them (made when none matches) becomes current (IndexName tells which), and the
  // dataset stands on the first row.
  void SetDistinctOrder(const std::vector<std::string>& fieldNames, const std::vector<std::string>& directions,
                        const std::vector<std::string>& caseOptions);
  // The session's last auto-increment value of the field ("Field '%s' not found").
  int64_t GetLastAutoincValue(std::string_view fieldName);

 protected:
  std::string DatabaseNameInUse() const override;
  std::unique_ptr<TABSLocalCursor> CreateCursor(TABSDatabase& database) override;
  void CursorOpened() override;
  void NewRecordInitialized() override;
  void FollowedChanged() override { UpdateMasterRange(false); }
  void FollowedDestroyed() override { UpdateMasterRange(false); }

 private:
  void CheckTableName() const;
  // A cursor of its own on the table, with the dataset's settings.
  std::unique_ptr<TABSLocalCursor> MakeCursor(TABSDatabase& database) const;
  // Runs `action` on the open cursor, or on a cursor of its own opened on the table.
  template <class TAction>
  auto WithOpenCursor(TAction action);
  // Appends every row of `source` from its first (matching fields by name) and posts it;
  // `progress` is told the rows copied of all, and false from it stops the copy (the
  // answer is false then).
  bool CopyRecordsFrom(TABSDataSet& source, const std::function<bool(int64_t done, int64_t total)>& progress = {});
  // Copies the table into the open database `target` as `targetName`.
  bool CopyTableInto(TABSDatabase& target, const std::string& targetLabel, const std::string& targetName,
                     int32_t progressLow, int32_t progressHigh, bool repair);
  // The master's current values of MasterFields become the range of the open table
  // (when they changed, or always with `force`); without a link the range goes.
  void UpdateMasterRange(bool force);
  // The index whose leading columns are the fields of "A;B".
  std::string IndexOfFields(std::string_view fieldNames) const;
  // Takes the index by name or fields; on an open table a failure keeps the old one.
  void ChangeIndex(std::string indexName, std::string fieldNames);
  // Makes the index current on the open cursor and re-reads from the first row.
  void ApplyIndex();
  // Makes the index current on the open cursor, without range or distinct reading.
  void SwitchIndex(std::string_view indexName);
  // The open dataset's cursor took new index definitions.
  void IndexesChanged();

  std::string FTableName;
  bool FExclusive = false;
  bool FTemporary = false;
  std::string FIndexName;
  std::string FIndexFieldNames;
  std::string FMasterFields;
  // The master values the range was last set from.
  bool FMasterRangeSet = false;
  std::vector<TABSVariant> FMasterValues;
};
