// Constraint definitions: PRIMARY KEY and UNIQUE over an index's columns, NOT NULL and
// CHECK (a lower and an upper bound) on one field. Each names, besides itself, the table
// and the object it is about (the index or the field), by name and by ObjectID.
//
// The stored forms differ by kind: NOT NULL and CHECK prefix each of the three names with
// a one-byte size, PRIMARY KEY and UNIQUE with a four-byte size. The list writes a type
// byte before every item and creates the class of that type when reading or copying.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table/ABSMetaObjectDef.h"
#include "engine/types/ABSVariant.h"

inline constexpr uint8_t kABSConstraintPrimaryKey = 0;
inline constexpr uint8_t kABSConstraintUnique = 2;
inline constexpr uint8_t kABSConstraintNotNull = 3;
inline constexpr uint8_t kABSConstraintCheck = 4;

class TABSConstraintDef : public TABSMetaObjectDef {
 public:
  uint8_t ConstraintType() const { return FConstraintType; }

  void Assign(const TABSMetaObjectDef& source) override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  // Not used by the engine; kept as stored.
  std::string SchemaName;
  int32_t SchemaObjectID = -1;
  std::string TableName;
  int32_t TableObjectID = -1;
  // The field (NOT NULL, CHECK) or the index (PRIMARY KEY, UNIQUE) constrained.
  std::string TargetName;
  int32_t TargetObjectID = -1;

 protected:
  // namePrefixWidth: bytes of the size in front of each of the three names (1 or 4).
  TABSConstraintDef(uint8_t constraintType, int32_t namePrefixWidth)
      : FConstraintType(constraintType), FNamePrefixWidth(namePrefixWidth) {}

 private:
  uint8_t FConstraintType;
  int32_t FNamePrefixWidth;
};

// A key column of a PRIMARY KEY or UNIQUE constraint.
struct TABSConstraintColumn {
  std::string FieldName;
  int32_t FieldObjectID = -1;
};

class TABSConstraintDefUnique : public TABSConstraintDef {
 public:
  TABSConstraintDefUnique() : TABSConstraintDefUnique(kABSConstraintUnique) {}

  void Assign(const TABSMetaObjectDef& source) override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  std::vector<TABSConstraintColumn> Columns;

 protected:
  explicit TABSConstraintDefUnique(uint8_t constraintType) : TABSConstraintDef(constraintType, 4) {}
};

class TABSConstraintDefPrimary : public TABSConstraintDefUnique {
 public:
  TABSConstraintDefPrimary() : TABSConstraintDefUnique(kABSConstraintPrimaryKey) {}
};

class TABSConstraintDefNotNull : public TABSConstraintDef {
 public:
  TABSConstraintDefNotNull() : TABSConstraintDef(kABSConstraintNotNull, 1) {}
};

class TABSConstraintDefCheck : public TABSConstraintDef {
 public:
  TABSConstraintDefCheck() : TABSConstraintDef(kABSConstraintCheck, 1) {}

  void Assign(const TABSMetaObjectDef& source) override;
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  // NULL = no bound.
  TABSVariant MinValue;
  TABSVariant MaxValue;
};

// A new constraint of the class of `constraintType`, or nullptr for a type without one.
std::unique_ptr<TABSConstraintDef> CreateConstraintDef(uint8_t constraintType);

class TABSConstraintDefs : public TABSMetaObjectDefList<TABSConstraintDef> {
 public:
  // A type byte without a class fails with 30316 "Unknown Constraint Type: '%d'".
  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) const override;

  // Creates a constraint of that type and appends it; 30037 "Not implemented yet" for a
  // type without a class.
  TABSConstraintDef& AddNew(uint8_t constraintType);
  using TABSMetaObjectDefList::AddNew;

 protected:
  const char* ClassName() const override { return "TABSConstraintDefs"; }
  // Copies keep the class of their source's type; a type without a class fails with
  // 30035 "Not implemented yet".
  std::unique_ptr<TABSMetaObjectDef> CreateItemFor(const TABSMetaObjectDef& source) const override;
};
