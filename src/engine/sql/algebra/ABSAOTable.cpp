// The base-table operator: opening the table where the FROM clause says it is, its
// columns from the table's fields, and the reading order and condition set up at Execute.
#include "engine/sql/algebra/ABSAOTable.h"

#include <algorithm>

#include "engine/client/ABSSession.h"
#include "engine/client/ABSTable.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/types/ABSExcept.h"

namespace {

// A database component of the session for another database file, under the first free
// name "ExternalDb<n>".
std::unique_ptr<TABSDatabase> OpenExternalDatabase(TABSDatabase& queryDatabase, const TABSAOTableSource& source) {
  TABSSession* session = queryDatabase.Session();
  auto database = std::make_unique<TABSDatabase>(session);
  for (int32_t number = 1;; ++number) {
    const std::string name = "ExternalDb" + std::to_string(number);
    if (session == nullptr || session->FindDatabase(name) == nullptr) {
      database->SetDatabaseName(name);
      break;
    }
  }
  database->SetDatabaseFileName(source.DatabaseFileName);
  database->SetPassword(source.Password);
  database->SetMultiUser(queryDatabase.MultiUser());
  database->SetSilentMode(true);
  database->Open();
  return database;
}

// The name of an index that makes distinct reading in the given order needless: a unique
// index the table enforces (a PRIMARY KEY or UNIQUE constraint names it; temporary
// tables check no constraints) whose columns lead that order with the same directions,
// case-sensitively. No two rows agree on its columns (a NULL counts as equal to a NULL
// there, as in distinct reading), so every row is already distinct, and its order is the
// order the distinct index would give: rows that agree on its columns do not exist to be
// ordered by the later ones. Empty when there is none.
std::string UniqueLeadingIndex(TABSTable& table, const std::vector<std::string>& names,
                               const std::vector<std::string>& directions) {
  if (table.Temporary() || table.Cursor() == nullptr) return {};
  const TABSLocalCursor& cursor = *table.Cursor();
  auto enforced = [&](const TABSIndexDef& index) {
    for (int32_t i = 0; i < cursor.ConstraintDefs.Count(); ++i) {
      const TABSConstraintDef& constraint = cursor.ConstraintDefs.Items(i);
      const uint8_t type = constraint.ConstraintType();
      if ((type == kABSConstraintPrimaryKey || type == kABSConstraintUnique) &&
          SameName(constraint.TargetName, index.Name))
        return true;
    }
    return false;
  };
  for (int32_t i = 0; i < cursor.IndexDefs.Count(); ++i) {
    const TABSIndexDef& index = cursor.IndexDefs.Items(i);
    if (index.Unique == 0 || index.IsTemporary() || index.Columns.empty() || index.Columns.size() > names.size())
      continue;
    bool leads = true;
    for (size_t c = 0; c < index.Columns.size() && leads; ++c) {
      const TABSIndexColumn& column = index.Columns[c];
      leads = SameName(column.Name, names[c]) && column.CaseInsensitive == 0 &&
              (column.Descending != 0) == (directions[c] == "DESC");
    }
    if (leads && enforced(index)) return index.Name;
  }
  return {};
}

}  // namespace

TABSAOTable::TABSAOTable(TABSDatabase& database, const TABSAOTableSource& source) : TABSAO(database), FSource(source) {
  if (!FSource.DatabaseFileName.empty()) FExternalDatabase = OpenExternalDatabase(database, FSource);
  auto table = std::make_unique<TABSTable>();
  table->SetSessionName(database.SessionName());
  if (FSource.InMemory) {
    table->SetInMemory(true);
  } else {
    table->SetDatabaseName(FExternalDatabase ? FExternalDatabase->DatabaseName() : database.DatabaseName());
  }
  table->SetTableName(FSource.TableName);
  if (!table->Exists()) {
    throw EABSException(FExternalDatabase ? 10304 : 10303, "Cannot open table %s, InMemory = %d",
                        {FSource.TableName, FSource.InMemory ? 1 : 0});
  }
  table->Open();
  FResultTable = std::move(table);
  const TABSFieldDefs& fields = FResultTable->FieldDefs;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TABSFieldDef& field = fields.Items(i);
    TABSFieldLink link;
    link.FieldName = field.Name;
    link.DataType = field.AdvancedType();
    link.DataSize = field.Size();
    link.TableNames.push_back(FSource.TableName);
    if (!FSource.Alias.empty()) link.TableNames.push_back(FSource.Alias);
    link.ResultFieldNo = i;
    AddFieldLink(std::move(link));
  }
  FTableMode = true;
}

TABSAOTable::~TABSAOTable() {
  // The table closes before the database component it may stand on.
  ReleaseResult();
}

void TABSAOTable::CollectBaseTables(std::vector<TABSAOTable*>& tables) { tables.push_back(this); }

void TABSAOTable::SetAlias(std::string_view alias) {
  TABSAO::SetAlias(alias);
  FSource.Alias = std::string(alias);
}

void TABSAOTable::Execute() {
  if (FExecuted) return;
  TABSTable& table = *FResultTable;
  auto fieldName = [&](int32_t column) { return table.Fields(FieldLink(column).ResultFieldNo).FieldName(); };
  if (FDistinct) {
    // Distinct reading over the ORDER BY columns, then the rest of the distinct key;
    // case-sensitive, so values differing only in case stay apart.
    std::vector<std::string> names;
    std::vector<std::string> directions;
    std::vector<int32_t> columns;
    for (size_t i = 0; i < FOrderByColumns.size(); ++i) {
      columns.push_back(FOrderByColumns[i]);
      names.push_back(fieldName(FOrderByColumns[i]));
      directions.push_back(FOrderByDirections[i]);
    }
    for (int32_t column : FDistinctFields) {
      if (std::find(columns.begin(), columns.end(), column) != columns.end()) continue;
      // BLOB values cannot be index keys; they do not tell rows apart here.
      if (IsBlobBaseType(AdvancedToBaseType(FieldLink(column).DataType))) continue;
      // A column projected twice under two names is one field of the table.
      const std::string name = fieldName(column);
      if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); })) continue;
      columns.push_back(column);
      names.push_back(name);
      directions.emplace_back("ASC");
    }
    const std::vector<std::string> caseOptions(names.size(), "CASE");
    // Reading through such an index also lets TOP above stop after its rows instead of
    // waiting for a distinct index over the whole table.
    const std::string unique = UniqueLeadingIndex(table, names, directions);
    if (!unique.empty()) {
      table.SetIndexName(unique);
    } else if (!names.empty()) {
      table.SetDistinctOrder(names, directions, caseOptions);
    }
  } else if (HasOrderBy()) {
    std::vector<std::string> names;
    for (int32_t column : FOrderByColumns) names.push_back(fieldName(column));
    ApplyOrderIndex(table, names, FOrderByDirections, FOrderByCaseOptions);
  }
  // Whoever reads the rows starts with First (TABSAO::First); positioning here as well
  // would search the table once more for a condition few rows meet.
  if (FCondition) {
    FCondition->BindToCursor(*table.Cursor());
    table.SetCondition(FCondition.get(), false);
  }
  FExecuted = true;
}
