// Arithmetic of an expression: the sum of any number of terms (a - b is the sum of a and
// the negation of b), negation, the two-operand product and quotient, and the numeric
// functions, whose evaluation the function library lends (ABSEvaluateNumericFunction).
// The arithmetic itself is the variant's: type promotion, NULL rules and the addition of
// texts. Code 25 (concatenation: the first part as a text, the others added to it) is
// evaluated here too, for whoever builds it on this class.
#pragma once

#include "engine/sql/expr/ABSExprNode.h"

class TABSExprNodeArithmetic : public TABSExprNode {
 public:
  explicit TABSExprNodeArithmetic(uint8_t op) : TABSExprNode(op) {}

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // RAND draws a new number for every row, whatever its argument.
  bool IsConstant() const override { return FOperator != doRAND && TABSExprNode::IsConstant(); }
};
