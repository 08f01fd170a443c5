// Constraint definitions in the last part of a table's metadata. The common head (own
// name and ObjectID, the three ObjectIDs, the three sized names) is read by the base
// class with the prefix width of the concrete kind; the kinds add their own tails.
#include "engine/storage/table/ABSConstraintDef.h"

#include "engine/storage/table/ABSStreamFields.h"
#include "engine/types/ABSExcept.h"

namespace {

// The codes the own-name read and write pass along, one for each part of the stored name, kept
// separately for loading and saving.
constexpr TABSMetaObjectDef::TNameCodes kReadName{10349, 10350, 10351};
constexpr TABSMetaObjectDef::TNameCodes kWriteName{10343, 10344, 10345};

// One code per stored part of a constraint's head and of a key column. The byte and int variants
// cover the two name-prefix widths.
struct TConstraintCodes {
  int32_t ObjectIDs;
  int32_t BytePrefix, BytePrefixedName;
  int32_t IntPrefix, IntPrefixedName;
  int32_t ColumnCount, ColumnObjectID, ColumnPrefix, ColumnName;
};
constexpr TConstraintCodes kRead{10352, 10353, 10358, 10359, 10360, 30307, 30308, 30309, 30310};
constexpr TConstraintCodes kWrite{10346, 10347, 10348, 10354, 10355, 10356, 10357, 10248, 30318};
constexpr int32_t kReadMinValueCheck = 10361;
constexpr int32_t kReadMaxValueCheck = 10220;
constexpr int32_t kReadCount = 10167;
constexpr int32_t kWriteCount = 10165;
constexpr int32_t kReadType = 10169;
constexpr int32_t kWriteType = 10168;
// Type, name length, ObjectID, three ObjectIDs, three one-byte-sized empty names.
constexpr int32_t kMinConstraintBytes = 1 + 1 + 4 + 3 * 4 + 3 * 2;
// ObjectID, four-byte size, length byte.
constexpr int32_t kMinColumnBytes = 4 + 4 + 1;

// A width of 1 selects the one-byte-prefix code, and any other width selects the four-byte one.
int32_t PrefixCode(const TConstraintCodes& codes, int32_t width) {
  return width == 1 ? codes.BytePrefix : codes.IntPrefix;
}

int32_t PrefixedNameCode(const TConstraintCodes& codes, int32_t width) {
  return width == 1 ? codes.BytePrefixedName : codes.IntPrefixedName;
}

}  // namespace

// ---- TABSConstraintDef ----

void TABSConstraintDef::Assign(const TABSMetaObjectDef& source) {
  TABSMetaObjectDef::Assign(source);
  const auto* constraint = dynamic_cast<const TABSConstraintDef*>(&source);
  // The constraint fields are copied only when the source is a constraint other than this object.
  // Otherwise only the base assignment runs.
  if (constraint == nullptr || constraint == this) return;
  SchemaName = constraint->SchemaName;
  SchemaObjectID = constraint->SchemaObjectID;
  TableName = constraint->TableName;
  TableObjectID = constraint->TableObjectID;
  TargetName = constraint->TargetName;
  TargetObjectID = constraint->TargetObjectID;
}

void TABSConstraintDef::LoadFromStream(TABSStream& stream) {
  // The order here must match SaveToStream: own name, then the Schema, Table and Target ObjectIDs,
  // then the three names in that same order. The pointer arrays fix that order.
  LoadName(stream, kReadName);
  int32_t* const ids[] = {&SchemaObjectID, &TableObjectID, &TargetObjectID};
  for (int32_t* id : ids) *id = absio::ReadI32(stream, kRead.ObjectIDs);
  std::string* const names[] = {&SchemaName, &TableName, &TargetName};
  // Each name uses the prefix width of the concrete kind: 1 for NOT NULL and CHECK, 4 for PRIMARY
  // KEY and UNIQUE.
  for (std::string* name : names) {
    *name = absio::ReadSizedShortString(stream, FNamePrefixWidth, PrefixCode(kRead, FNamePrefixWidth),
                                        PrefixedNameCode(kRead, FNamePrefixWidth));
  }
}

void TABSConstraintDef::SaveToStream(TABSStream& stream) const {
  SaveName(stream, kWriteName);
  for (int32_t id : {SchemaObjectID, TableObjectID, TargetObjectID}) absio::WriteI32(stream, id, kWrite.ObjectIDs);
  for (const std::string* name : {&SchemaName, &TableName, &TargetName}) {
    absio::WriteSizedShortString(stream, *name, FNamePrefixWidth, PrefixCode(kWrite, FNamePrefixWidth),
                                 PrefixedNameCode(kWrite, FNamePrefixWidth));
  }
}

// ---- TABSConstraintDefUnique ----

void TABSConstraintDefUnique::Assign(const TABSMetaObjectDef& source) {
  TABSConstraintDef::Assign(source);
  const auto* unique = dynamic_cast<const TABSConstraintDefUnique*>(&source);
  // Columns are copied only from another UNIQUE or PRIMARY KEY constraint.
  if (unique != nullptr && unique != this) Columns = unique->Columns;
}

void TABSConstraintDefUnique::LoadFromStream(TABSStream& stream) {
  TABSConstraintDef::LoadFromStream(stream);
  // The count is read with a minimum of 9 stored bytes per column: a 4-byte ObjectID, a 4-byte
  // size and a length byte.
  const int32_t count = absio::ReadCount(stream, kMinColumnBytes, kRead.ColumnCount);
  std::vector<TABSConstraintColumn> columns(static_cast<size_t>(count));
  for (TABSConstraintColumn& column : columns) {
    column.FieldObjectID = absio::ReadI32(stream, kRead.ColumnObjectID);
    // Column names always carry a four-byte size, whatever the kind's name width.
    column.FieldName = absio::ReadSizedShortString(stream, 4, kRead.ColumnPrefix, kRead.ColumnName);
  }
  // Columns are read into a local vector and moved in only after every read succeeds, so a failing
  // read leaves Columns as they were.
  Columns = std::move(columns);
}

void TABSConstraintDefUnique::SaveToStream(TABSStream& stream) const {
  TABSConstraintDef::SaveToStream(stream);
  // The column count is written as a 32-bit value ahead of the columns, in the same order Load
  // reads them.
  absio::WriteI32(stream, int32_t(Columns.size()), kWrite.ColumnCount);
  for (const TABSConstraintColumn& column : Columns) {
    absio::WriteI32(stream, column.FieldObjectID, kWrite.ColumnObjectID);
    absio::WriteSizedShortString(stream, column.FieldName, 4, kWrite.ColumnPrefix, kWrite.ColumnName);
  }
}

// ---- TABSConstraintDefCheck ----

void TABSConstraintDefCheck::Assign(const TABSMetaObjectDef& source) {
  TABSConstraintDef::Assign(source);
  const auto* check = dynamic_cast<const TABSConstraintDefCheck*>(&source);
  if (check == nullptr || check == this) return;
  // The bounds are copied only from another CHECK constraint.
  MinValue.Assign(check->MinValue);
  MaxValue.Assign(check->MaxValue);
}

void TABSConstraintDefCheck::LoadFromStream(TABSStream& stream) {
  TABSConstraintDef::LoadFromStream(stream);
  // The minimum bound comes before the maximum, the same order SaveToStream writes them.
  absio::ReadVariant(stream, MinValue, kReadMinValueCheck);
  absio::ReadVariant(stream, MaxValue, kReadMaxValueCheck);
}

void TABSConstraintDefCheck::SaveToStream(TABSStream& stream) const {
  TABSConstraintDef::SaveToStream(stream);
  MinValue.SaveToStream(stream);
  MaxValue.SaveToStream(stream);
}

// ---- TABSConstraintDefs ----

std::unique_ptr<TABSConstraintDef> CreateConstraintDef(uint8_t constraintType) {
  // Type 1, and any value other than 0, 2, 3 or 4, has no class and gives nullptr.
  switch (constraintType) {
    case kABSConstraintPrimaryKey:
      return std::make_unique<TABSConstraintDefPrimary>();
    case kABSConstraintUnique:
      return std::make_unique<TABSConstraintDefUnique>();
    case kABSConstraintNotNull:
      return std::make_unique<TABSConstraintDefNotNull>();
    case kABSConstraintCheck:
      return std::make_unique<TABSConstraintDefCheck>();
    default:
      return nullptr;
  }
}

namespace {

// Turns a missing class into an exception carrying the caller's code, so each caller reports its
// own failure.
std::unique_ptr<TABSConstraintDef> CreateImplemented(uint8_t constraintType, int32_t code) {
  std::unique_ptr<TABSConstraintDef> constraint = CreateConstraintDef(constraintType);
  if (!constraint) throw EABSException(code, "Not implemented yet");
  return constraint;
}

}  // namespace

TABSConstraintDef& TABSConstraintDefs::AddNew(uint8_t constraintType) {
  // The constraint is created before it is appended, so a type without a class adds nothing to the
  // list.
  return static_cast<TABSConstraintDef&>(Add(CreateImplemented(constraintType, 30037)));
}

std::unique_ptr<TABSMetaObjectDef> TABSConstraintDefs::CreateItemFor(const TABSMetaObjectDef& source) const {
  // A copy takes the class of its source's type, so kind-specific fields survive Assign.
  return CreateImplemented(static_cast<const TABSConstraintDef&>(source).ConstraintType(), 30035);
}

void TABSConstraintDefs::LoadFromStream(TABSStream& stream) {
  // Each item is a type byte followed by that kind's own stored form. The type chooses the class
  // before its fields are read.
  LoadItems(stream, kReadCount, kMinConstraintBytes, [](TABSStream& s) {
    const uint8_t type = absio::ReadU8(s, kReadType);
    std::unique_ptr<TABSConstraintDef> constraint = CreateConstraintDef(type);
    // An unknown type byte stops loading with 30316 and reports the type.
    if (!constraint) throw EABSException(30316, "Unknown Constraint Type: '%d'", {type});
    constraint->LoadFromStream(s);
    return constraint;
  });
}

void TABSConstraintDefs::SaveToStream(TABSStream& stream) const {
  SaveItems(stream, kWriteCount, [](TABSStream& s, const TABSMetaObjectDef& item) {
    const auto& constraint = static_cast<const TABSConstraintDef&>(item);
    // The type byte is written before each item, matching what LoadFromStream expects.
    absio::WriteU8(s, constraint.ConstraintType(), kWriteType);
    constraint.SaveToStream(s);
  });
}
