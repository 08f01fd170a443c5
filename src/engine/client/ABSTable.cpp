// The table dataset: opening the named table on a local cursor, index selection, the
// master-detail link, and the structural operations on cursors of their own.
#include "engine/client/ABSTable.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/client/ABSDatabaseRepair.h"
#include "engine/client/ABSSession.h"
#include "engine/client/ABSSessionList.h"
#include "engine/types/ABSExcept.h"
#include "platform/File.h"
#include "platform/Locale.h"

namespace {

// Both sides are upper-cased through the platform's ANSI rules before comparing, so "idx" and
// "IDX" match.
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// Only spaces and tabs count as blank. A part made of nothing else becomes the empty string, which
// SplitNames drops.
std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// "A;B" into its names; empty parts are dropped.
std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> result;
  size_t start = 0;
  // The `<=` lets the part after the last ';' be read, and also a string with no ';' at all. For
  // "A; ;B;" the parts are "A", " ", "B" and "", giving {A, B}. An empty string gives no names.
  while (start <= names.size()) {
    const size_t end = std::min(names.find(';', start), names.size());
    std::string name = Trimmed(names.substr(start, end - start));
    if (!name.empty()) result.push_back(std::move(name));
    start = end + 1;
  }
  return result;
}

bool SameValues(const std::vector<TABSVariant>& a, const std::vector<TABSVariant>& b) {
  // Lists of different lengths never match. Two nulls at the same place count as equal, so a null
  // master key is not seen as a change.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TABSCompareResult result = a[i].Compare(b[i], true);
    if (result != cmpEqual && result != cmpBothNull) return false;
  }
  return true;
}

// Whether two paths name the same file (an existing one, or the same path).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // equivalent() only answers true when both files exist. Its error is ignored, and the code then
  // falls back to comparing normalised paths, which also covers a target file not yet created.
  if (std::filesystem::equivalent(a, b, error)) return true;
  std::error_code errorA;
  std::error_code errorB;
  const std::filesystem::path pathA = std::filesystem::weakly_canonical(a, errorA);
  const std::filesystem::path pathB = std::filesystem::weakly_canonical(b, errorB);
  // If either path cannot be normalised, the files are taken as different.
  return !errorA && !errorB && pathA == pathB;
}

// A handle in repair mode for a scope, given back the mode it had.
class TRepairModeScope {
 public:
  // The previous mode is saved before repair mode is switched on. The destructor puts it back even
  // when the repair copy throws.
  explicit TRepairModeScope(TABSLocalSession& handle) : FHandle(handle), FWas(handle.GetRepairMode()) {
    handle.SetRepairMode(true);
  }
  ~TRepairModeScope() { FHandle.SetRepairMode(FWas); }
  TRepairModeScope(const TRepairModeScope&) = delete;
  TRepairModeScope& operator=(const TRepairModeScope&) = delete;

 private:
  TABSLocalSession& FHandle;
  bool FWas;
};

}  // namespace

TABSTable::~TABSTable() {
  // A failure while closing is swallowed. Follow(nullptr) still runs, so the master link is always
  // dropped.
  try {
    Close();
  } catch (...) {
    // Destroying cannot report.
  }
  Follow(nullptr);
}

void TABSTable::SetTableName(std::string_view tableName) {
  CheckInactive();
  FTableName = std::string(tableName);
}

void TABSTable::SetExclusive(bool exclusive) {
  CheckInactive();
  FExclusive = exclusive;
}

void TABSTable::SetIndexName(std::string_view indexName) { ChangeIndex(std::string(indexName), std::string()); }

void TABSTable::SetIndexFieldNames(std::string_view fieldNames) {
  ChangeIndex(std::string(), std::string(fieldNames));
}

// Setting one of the two clears the other, so at most one of name and field names is in force. On
// a closed table the values are only stored; CursorOpened applies them at the next open.
void TABSTable::ChangeIndex(std::string indexName, std::string fieldNames) {
  std::string oldName = std::exchange(FIndexName, std::move(indexName));
  std::string oldFields = std::exchange(FIndexFieldNames, std::move(fieldNames));
  if (!Active()) return;
  try {
    ApplyIndex();
  } catch (...) {
    // An unknown index leaves the table reading as before.
    FIndexName = std::move(oldName);
    FIndexFieldNames = std::move(oldFields);
    ApplyIndex();
    throw;
  }
}

void TABSTable::CheckTableName() const {
  if (FTableName.empty()) throw EDatabaseError("Missing TableName property");
}

void TABSTable::SetTemporary(bool temporary) {
  CheckInactive();
  // Once a database is attached, the dataset is bound to it, so the switch to or from "TEMP" is
  // refused.
  if (Database() != nullptr) throw EDatabaseError("Cannot perform this operation on an open database");
  FTemporary = temporary;
}

std::string TABSTable::DatabaseNameInUse() const { return FTemporary ? "TEMP" : TABSDataSet::DatabaseNameInUse(); }

bool TABSTable::Exists() {
  // Any Exception counts as absent, including a missing TableName or a failure to reach the
  // database.
  try {
    CheckTableName();
    TUse use(*this, kUseStructure);
    return use.Database().TableExists(FTableName);
  } catch (const Exception&) {
    return false;
  }
}

// ---- Opening ----

std::unique_ptr<TABSLocalCursor> TABSTable::MakeCursor(TABSDatabase& database) const {
  // A database without a handle cannot give cursors (20001). The cursor is read-only if either the
  // dataset or the database is read-only. Temp files are off if the dataset is in memory or the
  // database disables them.
  TABSLocalSession* handle = database.Handle();
  if (handle == nullptr) throw EABSException(20001, "Error creating table handle");
  auto cursor = std::make_unique<TABSLocalCursor>(*handle, FTableName);
  cursor->Exclusive = FExclusive;
  cursor->ReadOnly = ReadOnly() || database.ReadOnly();
  cursor->DisableTempFiles = InMemory() || database.DisableTempFiles();
  return cursor;
}

std::unique_ptr<TABSLocalCursor> TABSTable::CreateCursor(TABSDatabase& database) {
  CheckTableName();
  auto cursor = MakeCursor(database);
  // Only the dataset's own cursor drops the table when it closes.
  cursor->Temporary = FTemporary;
  cursor->OpenTable();
  return cursor;
}

void TABSTable::CursorOpened() {
  // The definitions are copied from the opened cursor, so after Open FieldDefs and the others
  // describe the table as it is stored.
  FieldDefs.Assign(Cursor()->FieldDefs);
  IndexDefs.Assign(Cursor()->IndexDefs);
  ConstraintDefs.Assign(Cursor()->ConstraintDefs);
  // An index name takes precedence over field names. With neither set, the cursor keeps its
  // default order.
  if (!FIndexName.empty()) {
    Cursor()->SetIndexName(FIndexName);
  } else if (!FIndexFieldNames.empty()) {
    Cursor()->SetIndexName(IndexOfFields(FIndexFieldNames));
  }
  // The fresh cursor has no range yet. Clearing the flag stops UpdateMasterRange from cancelling a
  // range it never set when there is no link.
  FMasterRangeSet = false;
  UpdateMasterRange(true);
}

// ---- Master and detail ----

void TABSTable::SetMasterSource(TABSDataSet* masterSource) {
  TABSDataSet* old = FollowedDataSet();
  // The new master is followed first so that UpdateMasterRange reads its values. On failure the
  // old master is followed again and its range restored as far as possible.
  Follow(masterSource);
  try {
    UpdateMasterRange(true);
  } catch (...) {
    Follow(old);
    FMasterRangeSet = false;
    try {
      UpdateMasterRange(true);
    } catch (...) {
      // The old link failed as well; the table keeps the range it had.
    }
    throw;
  }
}

void TABSTable::SetMasterFields(std::string_view masterFields) {
  // The old master fields are kept so that a failed link can be undone the same way
  // SetMasterSource undoes one.
  std::string old = std::exchange(FMasterFields, std::string(masterFields));
  try {
    UpdateMasterRange(true);
  } catch (...) {
    FMasterFields = std::move(old);
    FMasterRangeSet = false;
    try {
      UpdateMasterRange(true);
    } catch (...) {
      // The old link failed as well; the table keeps the range it had.
    }
    throw;
  }
}

void TABSTable::UpdateMasterRange(bool force) {
  if (!Active()) return;
  TABSDataSet* master = FollowedDataSet();
  const std::vector<std::string> names = SplitNames(FMasterFields);
  // The link applies only with an open master and at least one master field. Otherwise a range
  // this link had set is cancelled, and a range never set is left alone.
  if (master == nullptr || !master->Active() || names.empty()) {
    if (FMasterRangeSet) {
      FMasterRangeSet = false;
      FMasterValues.clear();
      CancelRange();
    }
    return;
  }
  std::vector<TABSVariant> values;
  values.reserve(names.size());
  // Values are taken in MasterFields order, e.g. "CustNo;Year" on master row (5, 2020) gives {5,
  // 2020}. This becomes both ends of the range on the detail's leading index columns.
  for (const std::string& name : names) values.push_back(master->FieldByName(name).Value());
  // Most moves of the master keep its key (a row with the same key, a change of
  // another field): the detail's rows stay as they are.
  if (!force && FMasterRangeSet && SameValues(values, FMasterValues)) return;
  const TABSIndexDef& index = CurrentIndex();
  // Each master field binds one leading index column, so three master fields need an index of at
  // least three columns.
  if (names.size() > index.Columns.size()) throw EDatabaseError("Too many master fields for index " + index.Name);
  // The flag is cleared before ApplyRange. If the range fails, the table does not claim a range
  // set from the old values.
  FMasterRangeSet = false;
  // An empty master has no row whose details could be shown: a range that nothing is in.
  ApplyRange(values, values, master->IsEmpty());
  FMasterValues = std::move(values);
  FMasterRangeSet = true;
}

void TABSTable::NewRecordInitialized() {
  // Nothing is filled without a range from a non-empty master.
  if (!FMasterRangeSet || FollowedDataSet() == nullptr || FollowedDataSet()->IsEmpty()) return;
  // A new detail row belongs to the master row shown.
  const TABSIndexDef& index = CurrentIndex();
  // The stored master values go into the leading index columns, in order, up to the shorter of the
  // two lists.
  for (size_t i = 0; i < FMasterValues.size() && i < index.Columns.size(); ++i) {
    FieldByName(index.Columns[i].Name).SetValue(FMasterValues[i]);
  }
}

// Finds the first index, in IndexDefs order, whose leading columns match the fields in order.
// Longer indexes qualify. For "A;B", an index (A,B,C) matches and an index (A) is skipped. An
// empty field list matches nothing and ends in 10325.
std::string TABSTable::IndexOfFields(std::string_view fieldNames) const {
  const std::vector<std::string> fields = SplitNames(fieldNames);
  const TABSIndexDefs& indexDefs = Cursor()->IndexDefs;
  for (int32_t i = 0; i < indexDefs.Count(); ++i) {
    const TABSIndexDef& indexDef = indexDefs.Items(i);
    if (indexDef.Columns.size() < fields.size() || fields.empty()) continue;
    bool matches = true;
    for (size_t column = 0; column < fields.size() && matches; ++column) {
      matches = SameText(indexDef.Columns[column].Name, fields[column]);
    }
    if (matches) return indexDef.Name;
  }
  throw EABSException(10325, "Cannot find index %s", {std::string(fieldNames)});
}

void TABSTable::ApplyIndex() {
  // The new index is chosen through field names when these are set, else by name. An empty name
  // leaves the cursor without an index.
  CheckBrowseMode();
  SwitchIndex(FIndexFieldNames.empty() ? FIndexName : IndexOfFields(FIndexFieldNames));
  Refresh();
  // The master's values now bound the new index.
  FMasterRangeSet = false;
  UpdateMasterRange(true);
}

void TABSTable::SwitchIndex(std::string_view indexName) {
  // A range and distinct reading are bound to the index they were set on.
  FMasterRangeSet = false;
  // The range and the distinct column count are cleared before the index changes, because both
  // were defined in terms of the old index's columns.
  Cursor()->ClearRange();
  Cursor()->SetDistinctColumnCount(0);
  Cursor()->SetIndexName(indexName);
}

// ---- Table operations ----

template <class TAction>
auto TABSTable::WithOpenCursor(TAction action) {
  // When the dataset is open its own cursor is used. Otherwise a cursor is opened for the call and
  // goes, with the database use, when the call returns. Both returns must yield the same type.
  if (Active()) return action(*Cursor());
  CheckTableName();
  TUse use(*this, kUseStructure);
  auto cursor = MakeCursor(use.Database());
  cursor->OpenTable();
  return action(*cursor);
}

void TABSTable::CreateTable() {
  CheckTableName();
  TUse use(*this, kUseStructure);
  // The new table is made from the dataset's definitions, not from any open cursor's.
  auto cursor = MakeCursor(use.Database());
  cursor->FieldDefs.Assign(FieldDefs);
  cursor->IndexDefs.Assign(IndexDefs);
  cursor->ConstraintDefs.Assign(ConstraintDefs);
  cursor->CreateTable();
}

void TABSTable::DeleteTable() {
  CheckTableName();
  // The dataset is closed first, because its own open cursor would keep the table from being
  // dropped.
  Close();
  TUse use(*this, kUseStructure);
  MakeCursor(use.Database())->DeleteTable();
}

void TABSTable::EmptyTable() {
  CheckTableName();
  if (Active()) CheckBrowseMode();
  {
    TUse use(*this, kUseStructure);
    MakeCursor(use.Database())->EmptyTable();
  }
  if (Active()) Refresh();
}

void TABSTable::RenameTable(std::string_view newName) {
  CheckTableName();
  const bool wasActive = Active();
  // The table is closed first so that its own cursor does not hold the old name. FTableName
  // changes only after the rename succeeds; after a failed rename the old name stays and the
  // dataset stays closed.
  Close();
  {
    TUse use(*this, kUseStructure);
    MakeCursor(use.Database())->RenameTable(newName);
  }
  FTableName = std::string(newName);
  if (wasActive) Open();
}

void TABSTable::RenameField(std::string_view oldName, std::string_view newName) {
  CheckTableName();
  const bool wasActive = Active();
  Close();
  {
    TUse use(*this, kUseStructure);
    auto cursor = MakeCursor(use.Database());
    // Unlike a table rename, renaming a field needs the table opened on the cursor first.
    cursor->OpenTable();
    cursor->RenameField(oldName, newName);
  }
  if (wasActive) Open();
}

void TABSTable::IndexesChanged() {
  if (!Active()) return;
  // The index definitions are reloaded from storage, so IndexDefs shows an index added or dropped
  // through another cursor.
  Cursor()->LoadIndexDefinitions();
  IndexDefs.Assign(Cursor()->IndexDefs);
}

void TABSTable::AddIndex(std::string_view name, std::string_view fields, TIndexOptions options) {
  TABSIndexDefs defs;
  TABSIndexDef& indexDef = defs.AddNew();
  indexDef.Name = std::string(name);
  for (const std::string& field : SplitNames(fields)) {
    TABSIndexColumn column;
    column.Name = field;
    // The options apply to every column alike. For example, ixPrimary|ixDescending (5) makes each
    // column descending and the index both unique and primary.
    column.Descending = (options & ixDescending) != 0 ? 1 : 0;
    column.CaseInsensitive = (options & ixCaseInsensitive) != 0 ? 1 : 0;
    indexDef.Columns.push_back(column);
  }
  indexDef.Unique = (options & (ixUnique | ixPrimary)) != 0 ? 1 : 0;
  indexDef.Primary = (options & ixPrimary) != 0 ? 1 : 0;
  WithOpenCursor([&](TABSLocalCursor& cursor) { cursor.AddIndex(indexDef); });
  IndexesChanged();
}

void TABSTable::DeleteIndex(std::string_view name) {
  // The open cursor cannot keep reading through an index that goes.
  if (Active() && SameText(Cursor()->CurrentIndexName(), name)) SwitchIndex("");
  WithOpenCursor([&](TABSLocalCursor& cursor) { cursor.DeleteIndex(name); });
  // Clearing the stored name stops a later open from asking for the dropped index.
  if (SameText(FIndexName, name)) FIndexName.clear();
  IndexesChanged();
  if (Active()) Refresh();
}

void TABSTable::DeleteAllIndexes() {
  // The dataset's own cursor leaves any index first, since every index is about to go.
  if (Active()) SwitchIndex("");
  WithOpenCursor([&](TABSLocalCursor& cursor) { cursor.DeleteAllIndexes(); });
  FIndexName.clear();
  FIndexFieldNames.clear();
  IndexesChanged();
  if (Active()) Refresh();
}

std::string TABSTable::FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                         const std::vector<std::string>& directions,
                                         const std::vector<std::string>& caseOptions, bool& created) {
  std::string name = WithOpenCursor(
      [&](TABSLocalCursor& cursor) { return cursor.FindOrCreateIndex(fieldNames, directions, caseOptions, created); });
  // IndexDefs is reloaded only when an index was actually made.
  if (created) IndexesChanged();
  return name;
}

int64_t TABSTable::GetLastAutoincValue(std::string_view fieldName) {
  return WithOpenCursor([&](TABSLocalCursor& cursor) {
    const int32_t fieldNo = cursor.FieldDefs.IndexOf(fieldName);
    // The field is looked up among the cursor's definitions, not the dataset's fields, so this
    // also works on a closed table.
    if (fieldNo < 0) throw EDatabaseError("Field '" + std::string(fieldName) + "' not found");
    return cursor.GetLastAutoincValue(fieldNo);
  });
}

void TABSTable::SetDistinctOrder(const std::vector<std::string>& fieldNames, const std::vector<std::string>& directions,
                                 const std::vector<std::string>& caseOptions) {
  // Refuses a closed dataset with 10075.
  CheckActive(10075);
  bool created = false;
  const std::string indexName = FindOrCreateIndex(fieldNames, directions, caseOptions, created);
  // The index is stored as IndexName with the field names cleared, so it is picked up again on
  // reopen.
  FIndexName = indexName;
  FIndexFieldNames.clear();
  CheckBrowseMode();
  SwitchIndex(indexName);
  // SwitchIndex reset the distinct count to 0, so the count is set only afterwards. It equals the
  // number of fields: two fields read one row per distinct pair.
  Cursor()->SetDistinctColumnCount(int32_t(fieldNames.size()));
  Refresh();
}

// ---- Copying records ----

bool TABSTable::CopyRecordsFrom(TABSDataSet& source, const std::function<bool(int64_t done, int64_t total)>& progress) {
  // Field pairs by name, found once; calculated fields are no part of a record.
  std::vector<std::pair<TABSField*, TABSField*>> pairs;
  // Pairs are matched once by field name, before the row loop. Target fields the source lacks are
  // left unset in each appended row.
  for (int32_t i = 0; i < FieldCount(); ++i) {
    TABSField& target = Fields(i);
    if (target.Calculated()) continue;
    TABSField* from = source.FindField(target.FieldName());
    if (from != nullptr && !from->Calculated()) pairs.emplace_back(from, &target);
  }
  // The source is counted only when progress is asked for.
  const int64_t total = progress ? source.RecordCount() : 0;
  int64_t done = 0;
  for (source.First(); !source.Eof(); source.Next()) {
    Append();
    // A row that fails is cancelled and the error passed on. Rows posted before it stay in the
    // table.
    try {
      for (auto& [from, target] : pairs) target->SetValue(from->Value());
      Post();
    } catch (...) {
      Cancel();
      throw;
    }
    ++done;
    // The progress call comes after the row is posted, so a stop keeps that row.
    if (progress && !progress(done, total)) return false;
  }
  return true;
}

void TABSTable::RestructureTable() {
  CheckTableName();
  const bool wasActive = Active();
  Close();
  TUse use(*this, kUseStructure);
  TABSDatabase& database = use.Database();
  std::string oldName;
  // The empty name forces the first try. If "OLD_T_1" exists, "OLD_T_2" is tried next, and so on,
  // until a free name is found.
  for (int32_t n = 1; oldName.empty() || database.TableExists(oldName); ++n) {
    oldName = "OLD_" + FTableName + "_" + std::to_string(n);
  }
  // The table is renamed away first, so the new table can be created under FTableName.
  MakeCursor(database)->RenameTable(oldName);
  try {
    CreateTable();
    try {
      TABSTable oldTable(Owner());
      oldTable.SetSessionName(SessionName());
      oldTable.SetDatabaseName(DatabaseName());
      oldTable.SetTableName(oldName);
      oldTable.Open();
      Open();
      CopyRecordsFrom(oldTable);
      Close();
    } catch (...) {
      Close();
      MakeCursor(database)->DeleteTable();
      throw;
    }
  } catch (...) {
    auto cursor = MakeCursor(database);
    cursor->TableName = oldName;
    cursor->RenameTable(FTableName);
    throw;
  }
  auto oldCursor = MakeCursor(database);
  oldCursor->TableName = oldName;
  // The old table is dropped only after every record has been copied.
  oldCursor->DeleteTable();
  // The dataset is reopened only on success; a failure leaves it closed.
  if (wasActive) Open();
}

void TABSTable::ImportTable(TABSDataSet& source, std::string& log, const TABSIndexDefs* indexDefs) {
  CheckTableName();
  if (!source.Active()) throw EABSException(10075, "Dataset is not opened");
  Close();
  // The fields come from the source's cursor definitions, and the constraints and indexes start
  // empty.
  FieldDefs.Assign(source.Cursor()->FieldDefs);
  ConstraintDefs.Clear();
  IndexDefs.Clear();
  bool primaryNamed = false;
  for (int32_t i = 0; indexDefs != nullptr && i < indexDefs->Count(); ++i) {
    const TABSIndexDef& indexDef = indexDefs->Items(i);
    if (indexDef.Columns.empty()) {
      std::string line;
      ABSFormat("Cannot import index '%s'. Index type is not supported, index skipped", {indexDef.Name}, line);
      log += line + "\r\n";
      continue;
    }
    TABSIndexDef& copy = IndexDefs.AddNew();
    copy.Assign(indexDef);
    // Only the first unnamed index gets "idxPrimaryKey"; any later unnamed index keeps its empty
    // name.
    if (copy.Name.empty() && !primaryNamed) {
      copy.Name = "idxPrimaryKey";
      primaryNamed = true;
    }
  }
  CreateTable();
  Open();
  CopyRecordsFrom(source);
  // The import ends with the new table open on its first row.
  First();
}

bool TABSTable::CopyTable(std::string_view databaseName, std::string_view newName, int32_t progressLow,
                          int32_t progressHigh, bool repair, std::string_view password, std::string_view fileName) {
  CheckTableName();
  const std::string targetName = newName.empty() ? FTableName : std::string(newName);
  TUse use(*this, kUseStructure);
  TABSDatabase& source = use.Database();
  if (fileName.empty()) {
    // Only the same database component with the same table name counts as a copy onto itself.
    if (SameText(databaseName, DatabaseNameInUse()) && SameText(targetName, FTableName)) {
      throw EABSException(30447, "Cannot copy table '%s.%s' into it self", {std::string(databaseName), targetName});
    }
    // This table is used only to get the database named `databaseName` through TUse.
    TABSTable holder(Owner());
    holder.SetSessionName(SessionName());
    holder.SetDatabaseName(databaseName);
    TUse target(holder, kUseStructure);
    return CopyTableInto(target.Database(), std::string(databaseName), targetName, progressLow, progressHigh, repair);
  }
  const std::string file(fileName);
  if (!source.DatabaseFileName().empty() && SameFile(file, source.DatabaseFileName())) {
    // The same file is the same database: no second connection to it.
    if (SameText(targetName, FTableName)) {
      throw EABSException(30447, "Cannot copy table '%s.%s' into it self", {file, targetName});
    }
    // A target file that is the source's own file goes straight to the source database, because
    // the paths name the same database.
    return CopyTableInto(source, file, targetName, progressLow, progressHigh, repair);
  }
  // A database component of the session for the other file, for the copy's duration.
  TABSSession& session = SessionList().FindSession(SessionName());
  std::string componentName = "TempDb";
  // Component names are tried as "TempDb", "TempDb1", "TempDb2" and so on, until the session has
  // no database of that name.
  for (int32_t number = 1; session.FindDatabase(componentName) != nullptr; ++number) {
    componentName = "TempDb" + std::to_string(number);
  }
  TABSDatabase target(&session, Owner());
  target.SetDatabaseName(componentName);
  target.SetDatabaseFileName(file);
  target.SetPassword(password);
  target.SetSilentMode(true);
  if (!platform::FileExists(file)) {
    try {
      // A missing file is created with the source's page size and pages per extent. Any failure
      // there is reported as 30449, carrying the original message.
      target.SetPageSize(source.PageSize());
      target.SetPageCountInExtent(source.PageCountInExtent());
      target.CreateDatabase();
    } catch (const Exception& e) {
      throw EABSException(30449, "Create database error: '%s'", {e.Message()});
    }
  }
  target.Open();
  const bool completed = CopyTableInto(target, file, targetName, progressLow, progressHigh, repair);
  target.Close();
  return completed;
}

bool TABSTable::CopyTableInto(TABSDatabase& target, const std::string& targetLabel, const std::string& targetName,
                              int32_t progressLow, int32_t progressHigh, bool repair) {
  TABSDatabase& source = *Database();
  if (target.TableExists(targetName)) {
    throw EABSException(30448, "Table '%s.%s' already exists", {targetLabel, targetName});
  }
  // A high bound below the low one is raised to it, so the progress never runs backwards.
  progressHigh = std::max(progressLow, progressHigh);
  int32_t shown = -1;
  // The percentages go to the source database's repair progress event, each once.
  auto report = [&](int32_t percentDone) {
    // A percentage equal to the last one shown returns true without calling the event. With no
    // handler set, Continue stays true and the copy goes on.
    if (percentDone == shown) return true;
    shown = percentDone;
    bool Continue = true;
    if (source.OnRepairProgress) source.OnRepairProgress(source, percentDone, Continue);
    return Continue;
  };
  auto dropTarget = [&]() {
    // The target table is dropped through a cursor of its own on the target's handle.
    TABSLocalCursor cursor(*target.Handle(), targetName);
    cursor.DeleteTable();
  };
  if (!report(progressLow)) return false;
  if (repair) {
    bool completed = false;
    try {
      TRepairModeScope repairMode(*source.Handle());
      // Repair mode covers only the repair copy; the scope restores the source handle's mode
      // before the result is checked.
      completed = TABSDatabaseRepair::CopyTable(*source.Handle(), *target.Handle(), FTableName, progressLow,
                                                progressHigh, report, targetName);
    } catch (...) {
      // The target is dropped only if it exists, because the repair may have failed before
      // creating it.
      if (target.TableExists(targetName)) dropTarget();
      throw;
    }
    if (!completed) {
      dropTarget();
      return false;
    }
    return report(progressHigh);
  }

  TABSTable from(Owner());
  from.SetSessionName(SessionName());
  from.SetDatabaseName(DatabaseNameInUse());
  from.SetTableName(FTableName);
  // The source is read through a dataset of its own, so the calling dataset's position and range
  // stay untouched.
  from.Open();
  TABSLocalCursor creator(*target.Handle(), targetName);
  creator.FieldDefs.Assign(from.FieldDefs);
  for (int32_t i = 0; i < from.IndexDefs.Count(); ++i) {
    // An index a session made for a search belongs to the source only.
    if (from.IndexDefs.Items(i).IsTemporary()) continue;
    creator.IndexDefs.AddNew().Assign(from.IndexDefs.Items(i));
  }
  creator.ConstraintDefs.Assign(from.ConstraintDefs);
  try {
    // Table creation errors are rewrapped as 30450, naming the target by its label.
    creator.CreateTable();
  } catch (const Exception& e) {
    throw EABSException(30450, "Create table '%s.%s' error: '%s'", {targetLabel, targetName, e.Message()});
  }
  TABSTable to(Owner());
  to.SetSessionName(target.SessionName());
  to.SetDatabaseName(target.DatabaseName());
  to.SetTableName(targetName);
  bool completed = false;
  try {
    to.Open();
    completed = to.CopyRecordsFrom(from, [&](int64_t done, int64_t total) {
      return report(TABSDatabaseRepair::PercentAt(progressLow, progressHigh, done, total));
    });
    to.Close();
    // The final report at progressHigh can still stop the copy; the target table is then dropped
    // even though every row was copied.
    completed = completed && report(progressHigh);
  } catch (...) {
    // On any error the target dataset is closed before its table is dropped.
    to.Close();
    dropTarget();
    throw;
  }
  if (!completed) dropTarget();
  return completed;
}
