// Arithmetic nodes: each evaluation copies the first operand into the node's result and
// applies the others to it with the variant arithmetic (numbers stay in the variant's
// inline buffer, so a row allocates nothing).
#include "engine/sql/expr/ABSExprNodeArithmetic.h"

#include "engine/sql/functions/ABSFunctionParser.h"

TABSVariant& TABSExprNodeArithmetic::GetValue() {
  switch (FOperator) {
    case doADD:
      FResult.Assign(Child(0).GetValue(), true);
      for (int32_t i = 1; i < ChildCount(); ++i) FResult.Add(Child(i).GetValue());
      return FResult;
    case doNEG:
      FResult.Assign(Child(0).GetValue(), true);
      FResult.Negate();
      return FResult;
    case doMUL:
      FResult.Assign(Child(0).GetValue(), true);
      FResult.Multiply(Child(1).GetValue());
      return FResult;
    case doDIV:
      FResult.Assign(Child(0).GetValue(), true);
      FResult.Divide(Child(1).GetValue());
      return FResult;
    case doCONCAT:
      FResult.Assign(Child(0).GetValue(), true);
      if (!FResult.IsString()) FResult.CastTo(bftString);
      for (int32_t i = 1; i < ChildCount(); ++i) FResult.Add(Child(i).GetValue());
      return FResult;
    default:
      if (FOperator >= doABS && FOperator <= doSQRT) return ABSEvaluateNumericFunction(*this);
      RaiseUnknownOperator(30117);
  }
}

TABSAdvancedFieldType TABSExprNodeArithmetic::GetDataType() {
  if (FOperator >= doABS && FOperator <= doSQRT) return ABSNumericFunctionDataType(*this);
  const TABSAdvancedFieldType type = TABSExprNode::GetDataType();
  if (FOperator == doCONCAT && !IsStringAdvancedType(type)) return aftString;
  return type;
}

int32_t TABSExprNodeArithmetic::GetDataSize() {
  if (FOperator != doADD && FOperator != doCONCAT) return TABSExprNode::GetDataSize();
  int32_t size = 0;
  for (auto& child : FChildren) size += child->GetDataSize();
  return size;
}
