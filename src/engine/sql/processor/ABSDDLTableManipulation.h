// The table statements: CREATE TABLE, DROP TABLE, TRUNCATE, ALTER TABLE and RENAME TABLE.
// Each reads its own tokens (table name, column definitions, constraints) into the
// definitions below and runs through a table component (TABSTable) on the statement's
// table, which creates, drops, empties, renames or restructures it. None of them has a
// result or counts rows.
//
// Column definitions carry what the text says and nothing more; what the options mean
// (defaults, ranges, BLOB storage, auto-increment counters) is the table's business, so
// turning them into field, index and constraint definitions is the only translation here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/processor/ABSSQLCommand.h"
#include "engine/sql/processor/ABSSQLTableTarget.h"
#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

class TABSTable;

// One column definition as written.
struct TSQLFieldDef {
  std::string Name;
  // ALTER TABLE ADD: skip the column when the table has it.
  bool IfNotExists = false;
  // The type name as written (upper case) and its declared type.
  std::string TypeName;
  TABSAdvancedFieldType AdvancedType = aftUnknown;
  int32_t Size = 0;
  bool SizeGiven = false;
  int32_t Precision = 0;
  bool PrecisionGiven = false;
  bool NotNull = false;
  bool DefaultGiven = false;
  TABSVariant DefaultValue;
  // MINVALUE / MAXVALUE of a column (a range check), or NOMINVALUE / NOMAXVALUE.
  bool MinValueGiven = false;
  bool MinValueNone = false;
  TABSVariant MinValue;
  bool MaxValueGiven = false;
  bool MaxValueNone = false;
  TABSVariant MaxValue;
  int32_t BlobBlockSize = 0;
  bool BlobBlockSizeGiven = false;
  uint8_t BlobCompressionMode = 0;
  bool BlobCompressionModeGiven = false;
  uint8_t BlobCompressionAlgorithm = 0;
  bool BlobCompressionAlgorithmGiven = false;
  // The counter of an auto-increment column.
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = INT64_MAX;
  bool AutoincCycled = false;
};

class TSQLFieldDefs {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TSQLFieldDef& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }
  TSQLFieldDef& Add();
  // Names compared ignoring case; null when absent.
  TSQLFieldDef* Find(std::string_view name) const;

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> FItems;
};

// One column of an index.
class TABSIndexDef;

struct TABSDDLIndexField {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// One index (or primary key) of a statement. (The storage layer's index class already
// holds the plain name TABSIndex.)
struct TABSDDLIndex {
  std::string Name;
  bool Unique = false;
  bool Primary = false;
  std::vector<TABSDDLIndexField> Fields;
};

// Fills the storage definition of the index: its name, unique and primary flags, and its
// columns, each with its own direction and case option.
void ABSFillIndexDef(const TABSDDLIndex& index, TABSIndexDef& indexDef);

// The base of the table statements: the table's name and where it lives, the column and
// index definitions, and IF [NOT] EXISTS.
class TABSDDLTableManipulation : public TABSSQLCommand {
 public:
  using TABSSQLCommand::TABSSQLCommand;

  const TABSSQLTableName& TableName() const { return FTable; }
  const TSQLFieldDefs& FieldDefs() const { return FFieldDefs; }
  const std::vector<TABSDDLIndex>& Indexes() const { return FIndexes; }

 protected:
  // The statement's table name, the first name token read next (30230, 30231, or the
  // caller's code for a bad name).
  void ParseTableName(int32_t nameCode = 30230) { TABSSQLCommand::ParseTableName(FTable, nameCode, 30231, 30237); }
  void ParsePassword(int32_t code) { TABSSQLCommand::ParsePassword(FTable, code, 30237); }
  // The statement must end here (30246).
  void ExpectEnd();
  // "(" element {"," element} ")" where an element is a column definition or, with
  // `allowConstraints`, a constraint.
  void ParseElementList(bool allowConstraints);
  // A column definition whose name is the current token.
  void ParseFieldDef();
  // PRIMARY [KEY] [name] "(" columns ")" or [UNIQUE] INDEX [name] "(" columns ")", the
  // current token being PRIMARY, UNIQUE or INDEX.
  void ParseConstraint();
  // "(" column [ASC | DESC | CASE | NOCASE]... {"," ...} ")", the "(" read next; the
  // codes of a missing "(", a bad column name and a bad separator.
  struct TColumnCodes {
    int32_t Parenthesis = 30233;
    int32_t FieldName = 30227;
    int32_t Separator = 30236;
  };
  void ParseIndexColumns(TABSDDLIndex& index, const TColumnCodes& codes);

  // The definitions for the table component: columns into field definitions (and NOT
  // NULL and range checks into constraints), indexes into index definitions.
  void ApplyFieldDef(const TSQLFieldDef& def, TABSTable& table) const;
  void ApplyIndexes(TABSTable& table) const;
  // Replaces (or adds) the NOT NULL and range constraints of a column.
  void ApplyFieldConstraints(const TSQLFieldDef& def, TABSTable& table) const;

  TABSSQLTableName FTable;
  TSQLFieldDefs FFieldDefs;
  std::vector<TABSDDLIndex> FIndexes;
  // IF EXISTS (DROP) or IF NOT EXISTS (CREATE).
  bool FIfExists = false;

 private:
  void ParseAutoIncSettings(TSQLFieldDef& def);
  // A constant value (DEFAULT, MINVALUE, MAXVALUE) whose first token is read next.
  void ParseConstant(TABSVariant& value);
  // An integer token (optionally signed) read next.
  int64_t ParseInteger(int32_t code);
};

class TABSDDLCreateTable : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;
};

class TABSDDLDropTable : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;
};

class TABSDDLTruncateTable : public TABSDDLTableManipulation {
 public:
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;
};

// ALTER TABLE: ADD, DROP, MODIFY, and the renames of the table and of a column.
class TABSDDLAlterTable : public TABSDDLTableManipulation {
 public:
  enum class TAlterKind : uint8_t { Add, Drop, Modify, RenameTable, RenameColumn };

  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
  void Execute(bool requestLive, bool& readOnly) override;

  TAlterKind Kind() const { return FKind; }

 protected:
  TAlterKind FKind = TAlterKind::Add;
  // DROP: the columns; RENAME: the old and new names.
  std::vector<std::string> FDropFields;
  std::string FOldName;
  std::string FNewName;

 private:
  void Restructure(TABSTable& table);
};

// RENAME [TABLE] old TO new.
class TABSDDLRenameTable : public TABSDDLAlterTable {
 public:
  using TABSDDLAlterTable::TABSDDLAlterTable;
  void Parse() override;
};
