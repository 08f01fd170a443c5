// CASE in both forms and COALESCE. The simple form (CASE v WHEN w THEN r ...) takes the
// first WHEN value equal to v, where two NULLs are equal and case is ignored; the searched
// form (CASE WHEN c THEN r ...) the first true condition; without a match the ELSE value or
// NULL. COALESCE is the same node with its arguments as the only children: the first one
// that is not NULL.
//
// Children are kept in evaluation order (input, WHEN and THEN alternately, ELSE), so every
// pass over the tree (binding, aggregation, pseudonyms) reaches them. The chosen value is
// shared, not copied, unless it has to be converted into the common type of the results.
#pragma once

#include "engine/sql/expr/ABSExprNode.h"

class TABSExprNodeCase : public TABSExprNode {
 public:
  // COALESCE when `coalesce` (arguments added with AddChild), CASE otherwise (built with
  // the three operations below, in this order).
  explicit TABSExprNodeCase(bool coalesce);

  bool IsCoalesce() const { return FCoalesce; }
  bool HasInput() const { return FHasInput; }
  int32_t WhenCount() const { return FWhenCount; }
  bool HasElse() const { return FHasElse; }

  void SetInput(std::unique_ptr<TABSExprNode> input);
  void AddWhen(std::unique_ptr<TABSExprNode> when, std::unique_ptr<TABSExprNode> then);
  void SetElse(std::unique_ptr<TABSExprNode> elseResult);

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  TABSExprNode& When(int32_t i) const { return Child((FHasInput ? 1 : 0) + 2 * i); }
  TABSExprNode& Then(int32_t i) const { return Child((FHasInput ? 1 : 0) + 2 * i + 1); }
  // The common type of the results, once known (bftUnknown when there is none).
  TABSBaseFieldType ResultType();
  // The chosen value as the result, converted when it is not of the common type.
  TABSVariant& Choose(const TABSVariant& value);

  bool FCoalesce;
  bool FHasInput = false;
  bool FHasElse = false;
  int32_t FWhenCount = 0;
  bool FResultTypeKnown = false;
  TABSBaseFieldType FResultType = bftUnknown;
};
