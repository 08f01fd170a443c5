// CASE and COALESCE evaluation.
#include "engine/sql/functions/ABSExprNodeCase.h"

#include <algorithm>

#include "engine/types/ABSExcept.h"

TABSExprNodeCase::TABSExprNodeCase(bool coalesce) : TABSExprNode(doNone), FCoalesce(coalesce) {}

void TABSExprNodeCase::SetInput(std::unique_ptr<TABSExprNode> input) {
  // Placed at index 0 ahead of the WHEN/THEN pairs, which is the offset When and Then add while
  // FHasInput is set.
  InsertChild(0, std::move(input));
  FHasInput = true;
}

void TABSExprNodeCase::AddWhen(std::unique_ptr<TABSExprNode> when, std::unique_ptr<TABSExprNode> then) {
  AddChild(std::move(when));
  AddChild(std::move(then));
  ++FWhenCount;
}

void TABSExprNodeCase::SetElse(std::unique_ptr<TABSExprNode> elseResult) {
  // ELSE is the last child; the type, size and value code all read it at ChildCount() - 1.
  AddChild(std::move(elseResult));
  FHasElse = true;
}

TABSAdvancedFieldType TABSExprNodeCase::GetDataType() {
  if (FCoalesce) return TABSExprNode::GetDataType();
  // The THEN types are folded pairwise, then with ELSE; an aftUnknown ends the fold and raises
  // 30284.
  TABSAdvancedFieldType type = Then(0).GetDataType();
  for (int32_t i = 1; i < FWhenCount && type != aftUnknown; ++i)
    type = ResultAdvancedType(type, Then(i).GetDataType(), false);
  if (FHasElse && type != aftUnknown) type = ResultAdvancedType(type, Child(ChildCount() - 1).GetDataType(), false);
  if (type == aftUnknown) throw EABSException(30284, "Cannot determine expression type");
  return type;
}

int32_t TABSExprNodeCase::GetDataSize() {
  if (FCoalesce) return TABSExprNode::GetDataSize();
  int32_t size = 0;
  // Example: THEN results of size 10 and an ELSE of size 20 give 20.
  for (int32_t i = 0; i < FWhenCount; ++i) size = std::max(size, Then(i).GetDataSize());
  if (FHasElse) size = std::max(size, Child(ChildCount() - 1).GetDataSize());
  return size;
}

TABSBaseFieldType TABSExprNodeCase::ResultType() {
  if (!FResultTypeKnown) {
    // Results of incompatible types (a text in one branch, a BLOB in another) have no
    // common type; each row then keeps the type of the branch it took.
    try {
      FResultType = AdvancedToBaseType(GetDataType());
    } catch (const EABSException&) {
      FResultType = bftUnknown;
    }
    FResultTypeKnown = true;
  }
  return FResultType;
}

TABSVariant& TABSExprNodeCase::Choose(const TABSVariant& value) {
  const TABSBaseFieldType type = ResultType();
  if (type == bftUnknown || value.DataType() == FResultType) {
    FResult.Assign(value, false);  // the branch's value stays valid until the next row
  } else {
    FResult.Assign(value, true);
    // Example: an INTEGER branch in a CASE whose common type is FLOAT is copied and cast to FLOAT.
    FResult.CastTo(type);
  }
  return FResult;
}

TABSVariant& TABSExprNodeCase::GetValue() {
  if (FCoalesce) {
    // Arguments are evaluated left to right and evaluation stops at the first value that is not
    // NULL.
    for (int32_t i = 0; i < ChildCount(); ++i) {
      const TABSVariant& value = Child(i).GetValue();
      if (!value.IsNull()) return Choose(value);
    }
    FResult.Clear(ResultType());
    return FResult;
  }
  if (FHasInput) {
    const TABSVariant& input = Child(0).GetValue();
    for (int32_t i = 0; i < FWhenCount; ++i) {
      // Example: an input of 'abc' matches a WHEN of 'ABC'.
      if (input.Compare(When(i).GetValue(), false, false, true) == cmpEqual) return Choose(Then(i).GetValue());
    }
  } else {
    for (int32_t i = 0; i < FWhenCount; ++i) {
      const TABSVariant& condition = When(i).GetValue();
      // A NULL condition counts as false, so the next WHEN is tried.
      if (!condition.IsNull() && condition.AsLogical()) return Choose(Then(i).GetValue());
    }
  }
  if (FHasElse) return Choose(Child(ChildCount() - 1).GetValue());
  // With no match and no ELSE the result is NULL in the common type.
  FResult.Clear(ResultType());
  return FResult;
}
