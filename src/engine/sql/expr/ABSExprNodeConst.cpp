// Constants: the value is the node's result, typed as it was given.
#include "engine/sql/expr/ABSExprNodeConst.h"

TABSExprNodeConst::TABSExprNodeConst(const TABSVariant& value, bool isParameter) : FIsParameter(isParameter) {
  FResult.Assign(value, true);
}

TABSExprNodeConst::TABSExprNodeConst(TABSVariant&& value, bool isParameter)
    : TABSExprNode(), FIsParameter(isParameter) {
  FResult = std::move(value);
}

TABSAdvancedFieldType TABSExprNodeConst::GetDataType() {
  // A NULL without a type is the integer NULL of the language.
  return FResult.DataType() == bftUnknown ? aftInteger : BaseToAdvancedType(FResult.DataType());
}

int32_t TABSExprNodeConst::GetDataSize() {
  const int32_t length = FResult.GetStringLength();
  return length < 0 ? 0 : length;
}
