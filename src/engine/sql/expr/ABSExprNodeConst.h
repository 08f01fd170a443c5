// A constant of an expression: a literal of the text, a parameter's value taken when the
// statement was lexed, or a value a caller built the expression around (record location,
// range comparisons). The node's result variant is the value itself, so evaluating a
// constant costs nothing.
#pragma once

#include "engine/sql/expr/ABSExprNode.h"

class TABSExprNodeConst : public TABSExprNode {
 public:
  explicit TABSExprNodeConst(const TABSVariant& value, bool isParameter = false);
  explicit TABSExprNodeConst(TABSVariant&& value, bool isParameter = false);

  // The value came from a parameter marker.
  bool IsParameter() const { return FIsParameter; }
  const TABSVariant& Value() const { return FResult; }
  // Replaces the value (the node keeps its own copy).
  void SetValue(const TABSVariant& value) { FResult.Assign(value, true); }

  TABSVariant& GetValue() override { return FResult; }
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool IsConstant() const override { return true; }

 private:
  bool FIsParameter;
};
