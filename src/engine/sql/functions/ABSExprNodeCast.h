// CAST(value AS type [(size)]): the value converted into one of the engine's types with the
// variant's conversion. Text types (and GUID, which is stored as text) are cut to a size
// in characters, 4096 when the statement gives none; other types ignore a size.
//
// The parser decides which type names are castable (ABSIsCastableType); a value whose
// type already is the target is passed through without a copy.
#pragma once

#include <string>

#include "engine/sql/expr/ABSExprNode.h"

// The size of a text CAST without one.
inline constexpr int32_t kABSDefaultCastSize = 4096;

// Whether values can be converted into the type: every type of the name table except
// byte strings and the BLOB family (MEMO included, which no conversion produces).
bool ABSIsCastableType(TABSAdvancedFieldType type);

class TABSExprNodeCast : public TABSExprNode {
 public:
  // `size` <= 0: no size given. The value child is added by the parser.
  TABSExprNodeCast(TABSAdvancedFieldType type, int32_t size);

  TABSAdvancedFieldType TargetType() const { return FType; }
  // The size texts are cut to.
  int32_t Size() const { return FSize; }

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override { return FType; }
  int32_t GetDataSize() override;

 private:
  TABSAdvancedFieldType FType;
  TABSBaseFieldType FBaseType;
  int32_t FSize;
  TABSVariant FConverted;
  std::string FText;
  std::string FOut;
  std::u16string FWide;
  std::u16string FWideOut;
};
