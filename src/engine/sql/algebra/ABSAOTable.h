// The base-table operator: a table of the query's database, of another database file
// (reached through a database component of its own, "ExternalDb" and a number, in the
// query's session), or of the in-memory database. Its rows are the live table's: it is in
// table mode from the start and is never materialized, so a SELECT that asks for a live
// result can change rows through it.
//
// Executing it sets up how the table is read: ORDER BY becomes the table's current index
// (found or made), DISTINCT becomes distinct reading over the ORDER BY columns followed
// by the distinct key, and the operator's condition becomes the table's condition, so
// that record search can answer it from an index.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/algebra/ABSAO.h"

// Where a base table is found.
struct TABSAOTableSource {
  std::string TableName;
  // The alias of the FROM clause; empty when none.
  std::string Alias;
  // Another database file (a path); empty for the query's database.
  std::string DatabaseFileName;
  // Its password, when it is encrypted.
  std::string Password;
  // The table is in the in-memory database.
  bool InMemory = false;
};

class TABSAOTable : public TABSAO {
 public:
  // Opens the table: "Cannot open table %s, InMemory = %d" (10303) when it does not
  // exist; the database component's errors for another file (10304 when its table is
  // missing).
  TABSAOTable(TABSDatabase& database, const TABSAOTableSource& source);
  ~TABSAOTable() override;

  const TABSAOTableSource& Source() const { return FSource; }
  // The live table (open).
  TABSTable& Table() const { return *FResultTable; }

  bool IsBaseTable() const override { return true; }
  void CollectBaseTables(std::vector<TABSAOTable*>& tables) override;
  void SetAlias(std::string_view alias) override;
  // Conditions stay here: a base table has no inputs.
  bool PassesConditionsDown() const override { return false; }
  void Execute() override;

 protected:
  void ApplyDistinct() override {}

 private:
  TABSAOTableSource FSource;
  // The component of another database file; null for the query's database.
  std::unique_ptr<TABSDatabase> FExternalDatabase;
};
