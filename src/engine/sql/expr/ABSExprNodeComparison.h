// A comparison of two values: "=", "<>", ">", "<", ">=", "<=", optionally quantified over
// a subquery (ALL, ANY / SOME). The children are the right value first, then the left.
//
// With StrictNulls a NULL on either side makes every operator FALSE; without it a NULL is
// less than any value and equal to NULL, so that record location finds NULL fields and a
// filter's "name <> 'x'" keeps rows whose name is NULL. The result is never NULL.
//
// Comparisons are also what a scan turns into index ranges: a field (or UPPER / LOWER of
// a field) against a constant, a parameter or an outer reference offers itself as a
// condition on an index column (CanUseIndexColumn, AddIndexCondition,
// ExtendIndexCondition).
#pragma once

#include "engine/sql/expr/ABSExprNode.h"

class TABSExprNodeField;

class TABSExprNodeComparison : public TABSExprNode {
 public:
  TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left, std::unique_ptr<TABSExprNode> right,
                         bool strictNulls, uint8_t quantifier = qtNone);

  TABSExprNode& Left() const { return Child(1); }
  TABSExprNode& Right() const { return Child(0); }
  bool StrictNulls() const { return FStrictNulls; }
  void SetStrictNulls(bool value) { FStrictNulls = value; }
  uint8_t Quantifier() const { return FQuantifier; }

  // The field side and the value side when the comparison has the shape an index can
  // answer (see the file comment), with the operator as seen from the field (the sides
  // swapped when the field is on the right); false otherwise. `caseInsensitive` is set
  // for UPPER / LOWER of the field.
  bool GetIndexShape(TABSExprNodeField*& field, TABSExprNode*& value, uint8_t& op, bool& caseInsensitive) const;

  void Prepare() override;
  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override { return aftLogical; }
  int32_t GetDataSize() override { return 0; }
  bool CanUseIndexColumn(int32_t columnNo, bool earlierColumnsEqual, int32_t sessionID,
                         const TABSIndexDef& index) override;
  void AddIndexCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index,
                         const TABSFieldDefs& fieldDefs, TABSScanSearchCondition& link) override;
  void ExtendIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                            const TABSFieldDefs& fieldDefs) override;
  bool IsJoinEquality(TABSRowSource* first, TABSRowSource* second) override;

 private:
  bool FStrictNulls;
  uint8_t FQuantifier;
};

// Whether a compare result satisfies a comparison operator (see the file comment).
bool ComparisonHolds(uint8_t op, TABSCompareResult result, bool strictNulls);
