// A table's constraint manager: the constraint definitions (PRIMARY KEY, UNIQUE, NOT NULL,
// CHECK), how their names are tied to the table's fields and indexes, the names the
// engine gives to unnamed ones, and the check a cursor runs on a record before it is
// inserted or updated.
//
// Constraints refer to fields by ObjectID once resolved, so that a check does not look
// names up; PRIMARY KEY and UNIQUE test for duplicates through their index's B-tree.
// Runs inside the database lock of the owning table data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/table/ABSConstraintDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/storage/table/ABSRecordID.h"

class TABSStream;
class TABSTableData;

class TABSBaseConstraintManager {
 public:
  explicit TABSBaseConstraintManager(TABSTableData& tableData);
  virtual ~TABSBaseConstraintManager() = default;
  TABSBaseConstraintManager(const TABSBaseConstraintManager&) = delete;
  TABSBaseConstraintManager& operator=(const TABSBaseConstraintManager&) = delete;

  virtual void LoadConstraintDefs(TABSStream& stream);
  virtual void SaveConstraintDefs(TABSStream& stream) const;

  // Checks the record against every constraint in list order. The first violation
  // raises when raiseOnViolation is set and otherwise ends the check with false:
  // PRIMARY KEY 30330 (all key fields NULL) or 30319 (duplicate), UNIQUE 30320, NOT NULL
  // 30026, CHECK 30029 / 30030; a constraint naming a field the table no longer has fails
  // with 30329, 30024 or 30028, an unknown kind with 30036 (these always raise). On
  // update, oldRecordBuffer is the record before the change; without it the stored record
  // at recordID is read.
  bool CheckConstraints(int32_t sessionID, const uint8_t* recordBuffer, bool raiseOnViolation,
                        const TABSRecordID& recordID, bool isInsert, const uint8_t* oldRecordBuffer = nullptr);
  // Ties the constraint to the table: the index of a PRIMARY KEY or UNIQUE constraint
  // (30325 / 30326) and the ObjectIDs of its columns' fields (30331 / 30332), the field of
  // a NOT NULL or CHECK constraint (30027).
  void ResolveConstraint(TABSConstraintDef& constraint);
  void ResolveAll() { ResolveAll(FConstraintDefs); }
  // Names every unnamed NOT NULL or CHECK constraint "$C_NotNull$<table>$<field>" (or
  // "$C_Check$..."), with a random number appended when the name is taken.
  void NameConstraints() { NameConstraints(FConstraintDefs); }
  // The same for a list that is to become the table's.
  void ResolveAll(TABSConstraintDefs& defs);
  void NameConstraints(TABSConstraintDefs& defs) const;
  // The PRIMARY KEY ("C_PK") or UNIQUE ("C_Unique") constraint of a unique index, named
  // after its columns ("C_PK$A$B"), with a new ObjectID.
  void AddIndexConstraint(const TABSIndexDef& indexDef);
  // Removes the PRIMARY KEY and UNIQUE constraints of the index.
  void RemoveIndexConstraint(int32_t indexID);
  // Constraint columns and targets that name the field (case-insensitively) take the new
  // name.
  void RenameField(std::string_view oldName, std::string_view newName);

  TABSConstraintDefs& ConstraintDefs() { return FConstraintDefs; }
  const TABSConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }

 private:
  // `base`, or `base` followed by a random number below 65535 while `defs` has the name.
  static std::string UniqueName(const TABSConstraintDefs& defs, const std::string& base);
  // One constraint; false (or a raise) on a violation.
  bool CheckConstraint(const TABSConstraintDef& constraint, int32_t sessionID, const uint8_t* recordBuffer,
                       bool raiseOnViolation, const TABSRecordID& recordID, bool isInsert,
                       const uint8_t* oldRecordBuffer);
  bool CheckKeyConstraint(const TABSConstraintDefUnique& constraint, int32_t sessionID, const uint8_t* recordBuffer,
                          bool raiseOnViolation, const TABSRecordID& recordID, bool isInsert,
                          const uint8_t* oldRecordBuffer);
  bool CheckNotNull(const TABSConstraintDef& constraint, const uint8_t* recordBuffer, bool raiseOnViolation);
  bool CheckRange(const TABSConstraintDefCheck& constraint, const uint8_t* recordBuffer, bool raiseOnViolation);

  TABSTableData& FTableData;
  TABSConstraintDefs FConstraintDefs;
};
