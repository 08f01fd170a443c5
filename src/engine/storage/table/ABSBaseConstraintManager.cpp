// Constraint resolution, naming and checking against record buffers.
#include "engine/storage/table/ABSBaseConstraintManager.h"

#include <memory>
#include <utility>

#include "engine/storage/table/ABSDatabaseData.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/storage/table/ABSTableData.h"
#include "engine/types/ABSCompare.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"
#include "platform/Random.h"

namespace {

// UniqueName draws its suffix below this bound. Two draws can repeat, so UniqueName keeps drawing
// until it finds a name the list does not hold.
constexpr int32_t kConstraintNameSuffixRange = 65535;

// Compares without regard to case by upper-casing both sides with platform::UpperAnsi, so
// RenameField matches "QTY" with "qty".
bool SameText(std::string_view a, std::string_view b) { return platform::UpperAnsi(a) == platform::UpperAnsi(b); }

// PRIMARY KEY and UNIQUE are the kinds whose TargetObjectID is an index's ObjectID. The other
// kinds hold a field's ObjectID there.
bool IsKeyConstraint(uint8_t type) { return type == kABSConstraintPrimaryKey || type == kABSConstraintUnique; }

// The number of the field with that ObjectID, or errorCode "Field #%d not found".
int32_t FieldNoOf(const TABSFieldDefs& fieldDefs, int32_t objectID, int32_t errorCode) {
  // IndexOfObjectID gives a negative number when no current field has the ObjectID. A resolved
  // constraint can outlive its field, so each check looks the field up again.
  const int32_t fieldNo = fieldDefs.IndexOfObjectID(objectID);
  if (fieldNo < 0) throw EABSException(errorCode, "Field #%d not found", {objectID});
  return fieldNo;
}

// Raises the violation, or reports it as false.
bool Violation(bool raise, int32_t code, std::string_view format, std::initializer_list<TABSFmtArg> args) {
  // Without raising, this always yields false, so a check can end with `return Violation(...)`.
  if (raise) throw EABSException(code, format, args);
  return false;
}

}  // namespace

// Only a reference is kept, so the table data must outlive the manager.
TABSBaseConstraintManager::TABSBaseConstraintManager(TABSTableData& tableData) : FTableData(tableData) {}

void TABSBaseConstraintManager::LoadConstraintDefs(TABSStream& stream) { FConstraintDefs.LoadFromStream(stream); }

void TABSBaseConstraintManager::SaveConstraintDefs(TABSStream& stream) const { FConstraintDefs.SaveToStream(stream); }

void TABSBaseConstraintManager::ResolveConstraint(TABSConstraintDef& constraint) {
  const TABSFieldDefs& fieldDefs = FTableData.FieldManager().FieldDefs();
  // PRIMARY KEY constraints pass this cast too, since AddIndexConstraint builds them as
  // TABSConstraintDefPrimary behind a TABSConstraintDefUnique pointer. Every other kind falls
  // through to the field lookup below.
  if (auto* key = dynamic_cast<TABSConstraintDefUnique*>(&constraint)) {
    const bool primary = key->ConstraintType() == kABSConstraintPrimaryKey;
    const TABSIndexDef* indexDef = FTableData.IndexManager().IndexDefs().Find(key->TargetName);
    if (indexDef == nullptr) throw EABSException(primary ? 30325 : 30326, "Index '%s' not found", {key->TargetName});
    // Columns are updated in place. If a later column fails, the earlier ones keep their new
    // ObjectIDs while TargetObjectID stays unchanged.
    for (TABSConstraintColumn& column : key->Columns) {
      const TABSFieldDef* field = fieldDefs.Find(column.FieldName);
      if (field == nullptr) throw EABSException(primary ? 30331 : 30332, "Field '%s' not found", {column.FieldName});
      column.FieldObjectID = field->ObjectID;
    }
    // The index ObjectID is written only once every column has resolved.
    key->TargetObjectID = indexDef->ObjectID;
    return;
  }
  const TABSFieldDef* field = fieldDefs.Find(constraint.TargetName);
  if (field == nullptr) throw EABSException(30027, "Field '%s' not found", {constraint.TargetName});
  constraint.TargetObjectID = field->ObjectID;
}

void TABSBaseConstraintManager::ResolveAll(TABSConstraintDefs& defs) {
  // The first constraint that fails to resolve throws and leaves the ones after it unresolved.
  for (int32_t i = 0; i < defs.Count(); ++i) ResolveConstraint(defs.Items(i));
}

std::string TABSBaseConstraintManager::UniqueName(const TABSConstraintDefs& defs, const std::string& base) {
  std::string name = base;
  // The suffix is appended with no separator. For example, if "C_PK$ID" is taken, a draw of 4711
  // gives "C_PK$ID4711".
  while (defs.IndexOf(name) >= 0) {
    name = base + std::to_string(platform::RandomBelow(kConstraintNameSuffixRange));
  }
  return name;
}

void TABSBaseConstraintManager::NameConstraints(TABSConstraintDefs& defs) const {
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TABSConstraintDef& constraint = defs.Items(i);
    // Named constraints are kept as they are. PRIMARY KEY and UNIQUE constraints leave kind null
    // and are skipped.
    if (!constraint.Name.empty()) continue;
    const char* kind = nullptr;
    if (constraint.ConstraintType() == kABSConstraintNotNull) kind = "C_NotNull";
    if (constraint.ConstraintType() == kABSConstraintCheck) kind = "C_Check";
    if (kind == nullptr) continue;
    // A NOT NULL on field Qty of table Orders becomes "$C_NotNull$Orders$Qty". UniqueName looks at
    // defs, which already holds the names given earlier in this loop, so two CHECKs on one field
    // get different names.
    constraint.Name = UniqueName(defs, std::string("$") + kind + "$" + FTableData.TableName() + "$" + constraint.TargetName);
  }
}

void TABSBaseConstraintManager::AddIndexConstraint(const TABSIndexDef& indexDef) {
  std::unique_ptr<TABSConstraintDefUnique> constraint;
  std::string name;
  if (indexDef.Primary != 0) {
    constraint = std::make_unique<TABSConstraintDefPrimary>();
    name = "C_PK";
  } else {
    constraint = std::make_unique<TABSConstraintDefUnique>();
    name = "C_Unique";
  }
  for (const TABSIndexColumn& column : indexDef.Columns) {
    // An index over columns A and B gives "C_PK$A$B", or "C_Unique$A$B" when the index is not
    // primary.
    name += "$" + column.Name;
    // FieldObjectID stays -1 until ResolveConstraint below fills it in.
    constraint->Columns.push_back({column.Name, -1});
  }
  // Two unique indexes over the same columns would otherwise give two constraints of one
  // name, which the constraint list refuses when it is copied.
  constraint->Name = UniqueName(FConstraintDefs, name);
  constraint->TableName = FTableData.TableName();
  constraint->TargetName = indexDef.Name;
  // ResolveConstraint looks the index up again by TargetName and overwrites this value. The index
  // must therefore already be listed by the index manager, or the call raises 30325 or 30326.
  constraint->TargetObjectID = indexDef.ObjectID;
  ResolveConstraint(*constraint);
  // The ObjectID is taken only after resolution succeeds, so a failed resolve uses none up.
  constraint->ObjectID = FTableData.DatabaseData().GetNextObjectID();
  FConstraintDefs.Add(std::move(constraint));
}

void TABSBaseConstraintManager::RemoveIndexConstraint(int32_t indexID) {
  // The loop walks backwards so that Delete(i) does not shift entries still to be visited.
  for (int32_t i = FConstraintDefs.Count() - 1; i >= 0; --i) {
    const TABSConstraintDef& constraint = FConstraintDefs.Items(i);
    // The kind test matters because NOT NULL and CHECK constraints store a field ObjectID that
    // could equal indexID.
    if (IsKeyConstraint(constraint.ConstraintType()) && constraint.TargetObjectID == indexID) FConstraintDefs.Delete(i);
  }
}

void TABSBaseConstraintManager::RenameField(std::string_view oldName, std::string_view newName) {
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
    TABSConstraintDef& constraint = FConstraintDefs.Items(i);
    // For keyed constraints only the column field names change. TargetName names the index and is
    // left alone, and no ObjectIDs change, so checks keep working without a new resolve.
    if (auto* key = dynamic_cast<TABSConstraintDefUnique*>(&constraint)) {
      for (TABSConstraintColumn& column : key->Columns) {
        if (SameText(column.FieldName, oldName)) column.FieldName = std::string(newName);
      }
    } else if (SameText(constraint.TargetName, oldName)) {
      constraint.TargetName = std::string(newName);
    }
  }
}

bool TABSBaseConstraintManager::CheckConstraints(int32_t sessionID, const uint8_t* recordBuffer,
                                                 bool raiseOnViolation, const TABSRecordID& recordID, bool isInsert,
                                                 const uint8_t* oldRecordBuffer) {
  if (recordBuffer == nullptr) throw EABSException(10380, "Nil pointer occured");
  // Constraints after the first failing one are not checked.
  for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
    if (!CheckConstraint(FConstraintDefs.Items(i), sessionID, recordBuffer, raiseOnViolation, recordID, isInsert,
                         oldRecordBuffer)) {
      return false;
    }
  }
  return true;
}

bool TABSBaseConstraintManager::CheckConstraint(const TABSConstraintDef& constraint, int32_t sessionID,
                                                const uint8_t* recordBuffer, bool raiseOnViolation,
                                                const TABSRecordID& recordID, bool isInsert,
                                                const uint8_t* oldRecordBuffer) {
  switch (constraint.ConstraintType()) {
    case kABSConstraintPrimaryKey:
    case kABSConstraintUnique:
      // The dynamic_cast to a reference throws std::bad_cast if the object is not of the cast
      // type.
      return CheckKeyConstraint(dynamic_cast<const TABSConstraintDefUnique&>(constraint), sessionID, recordBuffer,
                                raiseOnViolation, recordID, isInsert, oldRecordBuffer);
    case kABSConstraintNotNull:
      return CheckNotNull(constraint, recordBuffer, raiseOnViolation);
    case kABSConstraintCheck:
      return CheckRange(dynamic_cast<const TABSConstraintDefCheck&>(constraint), recordBuffer, raiseOnViolation);
    default:
      throw EABSException(30036, "Not implemented yet");
  }
}

bool TABSBaseConstraintManager::CheckKeyConstraint(const TABSConstraintDefUnique& constraint, int32_t sessionID,
                                                   const uint8_t* recordBuffer, bool raiseOnViolation,
                                                   const TABSRecordID& recordID, bool isInsert,
                                                   const uint8_t* oldRecordBuffer) {
  const bool primary = constraint.ConstraintType() == kABSConstraintPrimaryKey;
  if (primary) {
    const TABSFieldDefs& fieldDefs = FTableData.FieldManager().FieldDefs();
    // A PRIMARY KEY fails here only when every key field is NULL, so a key with some NULL fields
    // goes on to the duplicate test. The field names are gathered as "A,B" for the message.
    bool allNull = true;
    std::string fieldNames;
    for (const TABSConstraintColumn& column : constraint.Columns) {
      const int32_t fieldNo = FieldNoOf(fieldDefs, column.FieldObjectID, 30329);
      allNull = allNull && IsFieldNull(recordBuffer, fieldNo);
      if (!fieldNames.empty()) fieldNames += ",";
      fieldNames += fieldDefs.Items(fieldNo).Name;
    }
    if (allNull) {
      return Violation(raiseOnViolation, 30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                       {constraint.Name, fieldNames});
    }
  }
  // An empty table cannot hold a duplicate, so the index is not consulted.
  if (FTableData.RecordManager().RecordCount() == 0) return true;
  TABSBTreeRecordIndex& index = FTableData.IndexManager().GetIndex(constraint.TargetObjectID);
  bool unique;
  if (isInsert) {
    unique = index.IsKeyUnique(sessionID, recordBuffer);
  } else if (oldRecordBuffer != nullptr) {
    unique = index.IsKeyUniqueForUpdate(sessionID, oldRecordBuffer, recordBuffer);
  } else {
    // Without an old buffer, the stored record is read. If that read fails, the key is tested as
    // on insert.
    TABSRecordBuffer stored(FTableData.GetRecordBufferSize());
    unique = FTableData.ReadRecord(sessionID, recordID, stored.Data())
                 ? index.IsKeyUniqueForUpdate(sessionID, stored.Data(), recordBuffer)
                 : index.IsKeyUnique(sessionID, recordBuffer);
  }
  if (unique) return true;
  if (primary) {
    return Violation(raiseOnViolation, 30319, "Primary Key constraint '%s' violated. Duplicate found.",
                     {constraint.Name});
  }
  return Violation(raiseOnViolation, 30320, "Constraint unique '%s' violated. Duplicate found.", {constraint.Name});
}

bool TABSBaseConstraintManager::CheckNotNull(const TABSConstraintDef& constraint, const uint8_t* recordBuffer,
                                             bool raiseOnViolation) {
  const TABSFieldDefs& fieldDefs = FTableData.FieldManager().FieldDefs();
  const int32_t fieldNo = FieldNoOf(fieldDefs, constraint.TargetObjectID, 30024);
  // NULL fails NOT NULL here, while CheckRange lets NULL pass.
  if (!IsFieldNull(recordBuffer, fieldNo)) return true;
  return Violation(raiseOnViolation, 30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                   {constraint.Name, fieldDefs.Items(fieldNo).Name});
}

bool TABSBaseConstraintManager::CheckRange(const TABSConstraintDefCheck& constraint, const uint8_t* recordBuffer,
                                           bool raiseOnViolation) {
  const TABSFieldDefs& fieldDefs = FTableData.FieldManager().FieldDefs();
  const int32_t fieldNo = FieldNoOf(fieldDefs, constraint.TargetObjectID, 30028);
  if (IsFieldNull(recordBuffer, fieldNo)) return true;
  const TABSFieldDef& field = fieldDefs.Items(fieldNo);
  const uint8_t* value = recordBuffer + field.MemoryOffset();
  // The bound against the field's value: cmpGreater when the bound is the greater one.
  auto compare = [&](const TABSVariant& bound) {
    // The bound comes first. With MinValue 10 and a value of 7, compare gives cmpGreater and
    // raises 30029. A value equal to either bound passes.
    return CompareSizedValues(bound.Data(), bound.DataSize(), value, field.MemorySize(), bound.DataType(),
                              field.BaseType(), kABSLocaleUserDefault, false, -1, false, false);
  };
  // A NULL bound leaves that side unlimited.
  if (!constraint.MinValue.IsNull() && compare(constraint.MinValue) == cmpGreater) {
    return Violation(raiseOnViolation, 30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                     {constraint.Name, field.Name, constraint.MinValue.AsString()});
  }
  if (!constraint.MaxValue.IsNull() && compare(constraint.MaxValue) == cmpLess) {
    return Violation(raiseOnViolation, 30030,
                     "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                     {constraint.Name, field.Name, constraint.MaxValue.AsString()});
  }
  return true;
}
