// The logical connectives and the predicates other than comparison: NOT, AND, OR,
// [NOT] IN with a list or a subquery, EXISTS, [NOT] BETWEEN, [NOT] LIKE and IS [NOT]
// NULL, in three-valued logic (the result is TRUE, FALSE or a NULL of the logical type).
//
// Children by operator: NOT one condition; AND and OR their operands in order; IN the
// value, then the list values (or the subquery node alone); EXISTS the subquery node;
// BETWEEN the value, the lower and the upper bound; LIKE the value and the pattern;
// IS NULL the value. Subqueries are evaluated through their node's Subquery* hooks.
//
// LIKE ("%" any run, "_" one character, no escape) matches without allocating when the
// operands keep their types from row to row and in time linear in the text times the
// pattern; IS NULL / IS NOT NULL of a field also offer themselves as index conditions.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/expr/ABSExprNode.h"
#include "engine/sql/expr/ABSLikePattern.h"

class TABSExprNodeField;

// The field of a LIKE of a single-byte text field with a constant single-byte pattern,
// with the pattern's text as the LIKE matches it; null for any other node.
TABSExprNodeField* ConstantLikeField(TABSExprNode& node, std::string& pattern);

class TABSExprNodeBoolean : public TABSExprNode {
 public:
  // `subquery`: for IN, the second child is a subquery node rather than a list.
  explicit TABSExprNodeBoolean(uint8_t op, bool subquery = false) : TABSExprNode(op), FSubquery(subquery) {}

  bool HasSubquery() const { return FSubquery; }

  TABSVariant& GetValue() override;
  TABSAdvancedFieldType GetDataType() override { return aftLogical; }
  int32_t GetDataSize() override { return 0; }
  bool CanUseIndexColumn(int32_t columnNo, bool earlierColumnsEqual, int32_t sessionID,
                         const TABSIndexDef& index) override;
  void AddIndexCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index,
                         const TABSFieldDefs& fieldDefs, TABSScanSearchCondition& link) override;
  void ExtendIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                            const TABSFieldDefs& fieldDefs) override;

 private:
  TABSTruth EvaluateIn();
  TABSTruth EvaluateBetween();
  TABSTruth EvaluateLike();

  bool FSubquery;
  // LIKE's copies of operands that are not single-byte texts already, kept between rows
  // so that their buffers are reused.
  std::string FText;
  std::string FPattern;
  std::u16string FWideText;
  std::u16string FWidePattern;
  TABSLikePattern FLikePattern;
};
