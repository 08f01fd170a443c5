// Comparisons: evaluation with and without strict NULLs, the wide-constant narrowing of
// Prepare, and the index conditions a field-against-value comparison offers.
#include "engine/sql/expr/ABSExprNodeComparison.h"

#include "engine/sql/expr/ABSRowSource.h"
#include "engine/sql/expr/ABSExprIndexKey.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/sql/expr/ABSExprNodeConst.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/storage/search/ABSScanSearchCondition.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/types/ABSExcept.h"

namespace {

// A field reference usable as the indexed side: not an outer reference, not a pseudonym.
TABSExprNodeField* IndexableField(TABSExprNode& node) {
  auto* field = dynamic_cast<TABSExprNodeField*>(&node);
  // Rejected here: anything that is not a field, an outer reference, and a reference bound to
  // neither a cursor field nor an operator column (for instance one standing for a pseudonym).
  if (field == nullptr || field->IsOuterReference() ||
      (field->FieldDef() == nullptr && field->BoundOperator() == nullptr))
    return nullptr;
  return field;
}

// The field side: a field, or UPPER / LOWER of one (a case-insensitive comparison).
TABSExprNodeField* FieldSide(TABSExprNode& node, bool& caseInsensitive) {
  caseInsensitive = false;
  // Only a one-argument UPPER or LOWER counts. caseInsensitive stays set even when the argument is
  // not an indexable field, but the null return then makes the flag meaningless.
  if ((node.Operator() == doUPPER || node.Operator() == doLOWER) && node.ChildCount() == 1) {
    caseInsensitive = true;
    return IndexableField(node.Child(0));
  }
  return IndexableField(node);
}

// The value side: a constant (parameters included) or an outer reference.
bool IsValueSide(TABSExprNode& node) {
  // Any constant node qualifies, whatever its type. Whether its value suits the key is checked
  // later, in CanUseIndexColumn through ConvertsForKey.
  if (dynamic_cast<TABSExprNodeConst*>(&node) != nullptr) return true;
  auto* field = dynamic_cast<TABSExprNodeField*>(&node);
  return field != nullptr && field->IsOuterReference();
}

// Gives the operator as seen from the other side, for when the field is the right operand: "5 < f"
// is "f > 5". EQ and NE are returned unchanged.
uint8_t Mirrored(uint8_t op) {
  switch (op) {
    case doLT: return doGT;
    case doGT: return doLT;
    case doLE: return doGE;
    case doGE: return doLE;
    default: return op;
  }
}

}  // namespace

bool ComparisonHolds(uint8_t op, TABSCompareResult result, bool strictNulls) {
  // Compare results from cmpLeftNull upward mean a NULL side, and this test relies on that order
  // of the enumeration. With strict NULLs such a result fails every operator, NE included.
  if (strictNulls && result >= cmpLeftNull) return false;
  switch (op) {
    case doEQ: return result == cmpEqual;
    // Without strict NULLs, NULL against a value counts as unequal, so "name <> 'x'" holds for a
    // NULL name. With strict NULLs only a real less or greater counts.
    case doNE: return strictNulls ? (result == cmpLess || result == cmpGreater) : result != cmpEqual;
    case doGT: return result == cmpGreater;
    case doLT: return result == cmpLess;
    case doGE: return result == cmpEqual || result == cmpGreater;
    case doLE: return result == cmpEqual || result == cmpLess;
    default: return false;
  }
}

TABSExprNodeComparison::TABSExprNodeComparison(uint8_t op, std::unique_ptr<TABSExprNode> left,
                                               std::unique_ptr<TABSExprNode> right, bool strictNulls,
                                               uint8_t quantifier)
    : TABSExprNode(op), FStrictNulls(strictNulls), FQuantifier(quantifier) {
  // Right is added first, so it is child 0 and left is child 1, as Left() and Right() in the
  // header expect.
  AddChild(std::move(right));
  AddChild(std::move(left));
}

void TABSExprNodeComparison::Prepare() {
  // A wide constant against a single-byte text or GUID field is narrowed once here, so
  // that each row compares single-byte texts without converting.
  for (int32_t side = 0; side < 2; ++side) {
    // Both orders are tried. Side 0 is the right operand and side 1 the left, so "f = constant"
    // and "constant = f" are both narrowed.
    auto* constant = dynamic_cast<TABSExprNodeConst*>(&Child(side));
    auto* field = dynamic_cast<TABSExprNodeField*>(&Child(1 - side));
    // An unbound field has no type to ask for and is skipped. A constant that is not already wide
    // needs no narrowing.
    if (constant == nullptr || field == nullptr || !field->IsBound() || !constant->Value().IsWideString()) continue;
    const TABSAdvancedFieldType type = field->GetDataType();
    if (type == aftChar || type == aftString || type == aftGuid) {
      TABSVariant narrowed(constant->Value());
      // The constant node is given the narrowed value in place of its wide one, so every later row
      // reads a single-byte string.
      narrowed.CastTo(bftString);
      constant->SetValue(narrowed);
    }
  }
  TABSExprNode::Prepare();
}

TABSVariant& TABSExprNodeComparison::GetValue() {
  // A quantified comparison hands all the work to the subquery node under ALL or ANY. The left
  // value is read once per call.
  if (FQuantifier != qtNone) {
    const TABSVariant& left = Left().GetValue();
    SetTruthResult(Right().SubqueryCompare(FOperator, FQuantifier, left, FStrictNulls));
    return FResult;
  }
  const TABSVariant& right = Right().GetValue();
  const TABSVariant& left = Left().GetValue();
  // The node's own partial and case-insensitive flags shape the compare. The result is only ever
  // TRUE or FALSE, because ComparisonHolds returns a plain boolean.
  const TABSCompareResult result = left.Compare(right, FStrictNulls, PartialCompare(), CaseInsensitive());
  SetTruthResult(ComparisonHolds(FOperator, result, FStrictNulls) ? tvTrue : tvFalse);
  return FResult;
}

bool TABSExprNodeComparison::GetIndexShape(TABSExprNodeField*& field, TABSExprNode*& value, uint8_t& op,
                                           bool& caseInsensitive) const {
  // Quantified and partial (prefix) comparisons are never offered to an index.
  if (FQuantifier != qtNone || PartialCompare()) return false;
  // Only EQ, LT, GT, LE and GE can become a key range; NE and any other operator fail.
  if (FOperator != doEQ && FOperator != doLT && FOperator != doGT && FOperator != doLE && FOperator != doGE)
    return false;
  // The left side is tried as the field first. When both sides qualify, for example a field
  // against an outer reference, the left one is the indexed field.
  if ((field = FieldSide(Left(), caseInsensitive)) != nullptr && IsValueSide(Right())) {
    value = &Right();
    op = FOperator;
    return true;
  }
  // Example: for "5 < f" the left side is no field, so f is taken from the right, 5 becomes the
  // value, and the operator is mirrored to GT, giving f > 5.
  if ((field = FieldSide(Right(), caseInsensitive)) != nullptr && IsValueSide(Left())) {
    value = &Left();
    op = Mirrored(FOperator);
    return true;
  }
  return false;
}

bool TABSExprNodeComparison::CanUseIndexColumn(int32_t columnNo, bool earlierColumnsEqual, int32_t sessionID,
                                               const TABSIndexDef& index) {
  TABSExprNodeField* field = nullptr;
  TABSExprNode* value = nullptr;
  uint8_t op = doNone;
  bool caseInsensitive = false;
  if (!GetIndexShape(field, value, op, caseInsensitive)) return false;
  // A column number outside the index is refused.
  if (columnNo < 0 || columnNo >= static_cast<int32_t>(index.Columns.size())) return false;
  if (!IndexServesSession(index, sessionID)) return false;
  // A column after the first can only extend a key whose earlier columns are all fixed by
  // equality, and only by equality itself. With an index on (a, b), "a = 1 AND b = 2" uses both
  // columns, but "a = 1 AND b > 2" cannot use b.
  if (columnNo > 0 && (op != doEQ || !earlierColumnsEqual)) return false;
  const TABSIndexColumn& column = index.Columns[static_cast<size_t>(columnNo)];
  if (!SameName(field->FieldName(), column.Name)) return false;
  const TABSAdvancedFieldType type = field->GetDataType();
  if (IsStringAdvancedType(type)) {
    // For text columns the key's case handling must match the comparison. A case-insensitive key
    // serves only UPPER or LOWER of the field, or a comparison flagged case-insensitive; a
    // case-sensitive key serves only the rest.
    if ((column.CaseInsensitive != 0) != (CaseInsensitive() || caseInsensitive)) return false;
    // A value declared longer than the field is refused, for example a 12-character constant
    // against a 10-character field.
    if (field->GetDataSize() < value->GetDataSize()) return false;
  }
  // Last, the value's current content must convert to the field's base type. This evaluates the
  // value node, so an outer reference is read at this point.
  return ConvertsForKey(value->GetValue(), AdvancedToBaseType(type));
}

namespace {

// Whether the index condition answers the comparison completely: a plain field (UPPER and
// LOWER are only approximated by a case-insensitive key) whose whole value the key holds.
bool AnsweredByKey(const TABSExprNodeField& field, bool caseInsensitive, const TABSIndexDef& index,
                   int32_t columnNo) {
  if (caseInsensitive) return false;
  const TABSFieldDef* def = field.FieldDef();
  if (def == nullptr) return false;
  // A non-text field is answered fully unless it is a BLOB.
  if (!IsStringBaseType(def->BaseType())) return !IsBlobBaseType(def->BaseType());
  // A text is answered fully only if its whole memory slot fits in the key column. A 40-byte field
  // in a 32-byte key column is only partly held by the key, so the comparison is not linked.
  return def->MemorySize() <= index.Columns[static_cast<size_t>(columnNo)].Length;
}

}  // namespace

void TABSExprNodeComparison::AddIndexCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index,
                                               const TABSFieldDefs& fieldDefs, TABSScanSearchCondition& link) {
  TABSExprNodeField* field = nullptr;
  TABSExprNode* value = nullptr;
  uint8_t op = doNone;
  bool caseInsensitive = false;
  if (!GetIndexShape(field, value, op, caseInsensitive) || index.Columns.empty()) return;
  TABSScanSearchCondition condition;
  // A condition always starts at column 0. The key direction comes from whether that column is
  // descending, combined with the operator as seen from the field.
  StartIndexCondition(condition, index, fieldDefs, IndexConditionType(op, index.Columns[0].Descending != 0), link);
  // The value node is evaluated now, when the condition is built, and its value is written as the
  // first key column.
  WriteIndexKeyColumn(condition, index, fieldDefs, 0, value->GetValue());
  // The comparison is linked to the condition only when the key answers it completely.
  if (AnsweredByKey(*field, caseInsensitive, index, 0)) condition.LinkedNodes.push_back(this);
  conditions.AddCondition(condition);
}

void TABSExprNodeComparison::ExtendIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                                                  const TABSFieldDefs& fieldDefs) {
  TABSExprNodeField* field = nullptr;
  TABSExprNode* value = nullptr;
  uint8_t op = doNone;
  bool caseInsensitive = false;
  // The next free key column is the count already written, so successive calls fill columns 1, 2,
  // and so on in order. Once the index runs out of columns, further extensions are ignored.
  const int32_t columnNo = condition.KeyColumnCount;
  if (!GetIndexShape(field, value, op, caseInsensitive) || columnNo >= static_cast<int32_t>(index.Columns.size()))
    return;
  WriteIndexKeyColumn(condition, index, fieldDefs, columnNo, value->GetValue());
  if (AnsweredByKey(*field, caseInsensitive, index, columnNo)) condition.LinkedNodes.push_back(this);
}

bool TABSExprNodeComparison::IsJoinEquality(TABSRowSource* first, TABSRowSource* second) {
  // Only an unquantified equality can join two sources, and both sides must then be plain,
  // non-outer field references.
  if (FOperator != doEQ || FQuantifier != qtNone || first == nullptr || second == nullptr) return false;
  auto* left = dynamic_cast<TABSExprNodeField*>(&Left());
  auto* right = dynamic_cast<TABSExprNodeField*>(&Right());
  if (left == nullptr || right == nullptr || left->IsOuterReference() || right->IsOuterReference()) return false;
  // The first-match output of CountMatches is not needed here.
  int32_t unused = -1;
  const int32_t leftInFirst = left->CountMatches(*first, unused);
  const int32_t leftInSecond = left->CountMatches(*second, unused);
  const int32_t rightInFirst = right->CountMatches(*first, unused);
  const int32_t rightInSecond = right->CountMatches(*second, unused);
  // A name found more than once across both sources raises an error instead of being guessed.
  if (leftInFirst + leftInSecond > 1)
    throw EABSException(10405, "Ambiguous field reference to '%s'", {left->QualifiedName()});
  if (rightInFirst + rightInSecond > 1)
    throw EABSException(10405, "Ambiguous field reference to '%s'", {right->QualifiedName()});
  // The two fields must come from different sources, one from each. With A first and B second,
  // "A.x = B.y" qualifies either way round, but "A.x = A.y" does not.
  return (leftInFirst == 1 && rightInSecond == 1) || (leftInSecond == 1 && rightInFirst == 1);
}
