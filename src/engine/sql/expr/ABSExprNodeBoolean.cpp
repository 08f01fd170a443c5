// Three-valued connectives and predicates (LIKE through the prepared patterns of
// ABSLikePattern), and the NULL tests as index conditions.
#include "engine/sql/expr/ABSExprNodeBoolean.h"

#include <cstdint>
#include <cstring>

#include "engine/sql/expr/ABSExprIndexKey.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/storage/search/ABSScanSearchCondition.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

namespace {

// Three-valued NOT: unknown stays unknown, and true and false swap.
TABSTruth Negated(TABSTruth value) {
  return value == tvUnknown ? tvUnknown : (value == tvTrue ? tvFalse : tvTrue);
}

// A NULL operand counts as unknown in every connective.
TABSTruth TruthOf(const TABSVariant& value) {
  if (value.IsNull()) return tvUnknown;
  return value.AsLogical() ? tvTrue : tvFalse;
}

// The operand as single-byte text: the value's own bytes when it is one, else a copy
// converted into `scratch`.
std::string_view AnsiText(const TABSVariant& value, std::string& scratch) {
  // strnlen stops at DataSize, so a slot without a terminator ends at the slot's end. The view
  // points into the value's own buffer and holds only until that value is evaluated again.
  if (IsAnsiStringBaseType(value.DataType())) {
    const char* data = reinterpret_cast<const char*>(value.Data());
    return std::string_view(data, strnlen(data, static_cast<size_t>(value.DataSize())));
  }
  scratch = value.AsString();
  return scratch;
}

// The operand as UTF-16 text in `scratch` (copied even when it is UTF-16 already: record
// slots need not be aligned for 16-bit reads); the buffer is reused from row to row.
std::u16string_view WideText(const TABSVariant& value, std::u16string& scratch) {
  // Counts 16-bit units up to the first zero pair or DataSize/2, whichever comes first. A 10-byte
  // slot gives at most 5 characters.
  if (IsWideStringBaseType(value.DataType())) {
    const size_t maxChars = static_cast<size_t>(value.DataSize()) / 2;
    const uint8_t* data = value.Data();
    size_t chars = 0;
    while (chars < maxChars && (data[2 * chars] != 0 || data[2 * chars + 1] != 0)) ++chars;
    scratch.resize(chars);
    std::memcpy(scratch.data(), data, chars * 2);
  } else {
    scratch = value.AsWideString();
  }
  return scratch;
}

// The field of a NULL test usable as the indexed side.
TABSExprNodeField* NullTestField(TABSExprNode& node) {
  // Only a test with exactly one child qualifies, and that child must be a field reference that
  // has a field definition and is not an outer reference.
  if (node.ChildCount() != 1) return nullptr;
  auto* field = dynamic_cast<TABSExprNodeField*>(&node.Child(0));
  if (field == nullptr || field->IsOuterReference() || field->FieldDef() == nullptr) return nullptr;
  return field;
}

// The field of a LIKE whose pattern is a constant text without wildcards, with that text:
// only values equal to the text match it, and every such value lies in the index range of
// keys equal to the text (in any case option for a LIKE that compares with case), so the
// range finds the candidates and the LIKE, tested on each, keeps the matches. Null for
// any other LIKE.
TABSExprNodeField* ExactLikeField(TABSExprNode& node, std::string& text) {
  // For example, 'ABC' on a field of size 10 qualifies, but 'AB%' does not. A text longer than the
  // field's data size is refused.
  TABSExprNodeField* field = ConstantLikeField(node, text);
  if (field == nullptr || text.find_first_of("%_") != std::string::npos) return nullptr;
  if (static_cast<int32_t>(text.size()) > field->GetDataSize()) return nullptr;
  return field;
}

// The key is a plain string variant, whatever the column's own text type.
TABSVariant TextKey(const std::string& text) {
  TABSVariant key(bftString);
  key.SetAsString(text);
  return key;
}

}  // namespace

// Qualifies only a LIKE (not NOT LIKE) with two children, a constant pattern, and a bound,
// non-outer field of single-byte text. The constant is evaluated here and must be a non-NULL
// single-byte string. `pattern` is written only when a field is returned.
TABSExprNodeField* ConstantLikeField(TABSExprNode& node, std::string& pattern) {
  if (node.Operator() != doLIKE || node.ChildCount() != 2 || !node.Child(1).IsConstant()) return nullptr;
  auto* field = dynamic_cast<TABSExprNodeField*>(&node.Child(0));
  if (field == nullptr || field->IsOuterReference() || field->FieldDef() == nullptr) return nullptr;
  const TABSAdvancedFieldType type = field->GetDataType();
  if (!IsStringAdvancedType(type) || IsWideStringBaseType(AdvancedToBaseType(type))) return nullptr;
  const TABSVariant& value = node.Child(1).GetValue();
  if (value.IsNull() || !IsStringBaseType(value.DataType()) || IsWideStringBaseType(value.DataType())) return nullptr;
  pattern = value.AsString();
  return field;
}

// Starts as unknown; every case either sets the result or throws.
TABSVariant& TABSExprNodeBoolean::GetValue() {
  TABSTruth result = tvUnknown;
  switch (FOperator) {
    case doNOT:
      result = Negated(TruthOf(Child(0).GetValue()));
      break;
    // AND stops at the first false and leaves the later children unevaluated. An unknown holds
    // unless a false follows: (unknown, false) gives false, (true, unknown) gives unknown.
    case doAND:
      result = tvTrue;
      for (auto& child : FChildren) {
        const TABSTruth operand = TruthOf(child->GetValue());
        if (operand == tvFalse) {
          result = tvFalse;
          break;
        }
        if (operand == tvUnknown) result = tvUnknown;
      }
      break;
    // OR mirrors AND: (unknown, true) gives true, and (false, unknown) gives unknown.
    case doOR:
      result = tvFalse;
      for (auto& child : FChildren) {
        const TABSTruth operand = TruthOf(child->GetValue());
        if (operand == tvTrue) {
          result = tvTrue;
          break;
        }
        if (operand == tvUnknown) result = tvUnknown;
      }
      break;
    case doIN:
    // NOT IN negates the IN result, so a NULL left operand gives unknown for both.
    case doNOTIN:
      result = EvaluateIn();
      if (FOperator == doNOTIN) result = Negated(result);
      break;
    case doEXISTS:
      result = Child(0).SubqueryExists();
      break;
    case doBETWEEN:
    case doNOTBETWEEN:
      result = EvaluateBetween();
      if (FOperator == doNOTBETWEEN) result = Negated(result);
      break;
    case doLIKE:
    case doNOTLIKE:
      result = EvaluateLike();
      if (FOperator == doNOTLIKE) result = Negated(result);
      break;
    // The NULL tests never answer unknown.
    case doISNULL:
      result = Child(0).GetValue().IsNull() ? tvTrue : tvFalse;
      break;
    case doISNOTNULL:
      result = Child(0).GetValue().IsNull() ? tvFalse : tvTrue;
      break;
    default:
      RaiseUnknownOperator(30116);
  }
  SetTruthResult(result);
  return FResult;
}

// A NULL left operand answers unknown before the list or the subquery is consulted. In a list,
// NULL items are skipped, so a list with no match answers false even when it holds NULLs.
TABSTruth TABSExprNodeBoolean::EvaluateIn() {
  const TABSVariant& value = Child(0).GetValue();
  if (value.IsNull()) return tvUnknown;
  if (FSubquery) return Child(1).SubqueryContains(value);
  for (int32_t i = 1; i < ChildCount(); ++i) {
    const TABSVariant& item = Child(i).GetValue();
    if (!item.IsNull() && value.Compare(item, true, false, true) == cmpEqual) return tvTrue;
  }
  return tvFalse;
}

// Both ends are inclusive: 5 BETWEEN 1 AND 5 is true. If the value falls below the lower end, it
// is never compared with the upper end.
TABSTruth TABSExprNodeBoolean::EvaluateBetween() {
  const TABSVariant& value = Child(0).GetValue();
  const TABSVariant& lower = Child(1).GetValue();
  const TABSVariant& upper = Child(2).GetValue();
  if (value.IsNull() || lower.IsNull() || upper.IsNull()) return tvUnknown;
  const TABSCompareResult low = value.Compare(lower, true, false, true);
  if (low != cmpEqual && low != cmpGreater) return tvFalse;
  const TABSCompareResult high = value.Compare(upper, true, false, true);
  return high == cmpEqual || high == cmpLess ? tvTrue : tvFalse;
}

// The common type of the value and the pattern picks the route: a wide common type matches UTF-16
// copies, any other string type uses the prepared single-byte pattern, and a non-string type
// throws 30120.
TABSTruth TABSExprNodeBoolean::EvaluateLike() {
  const TABSVariant& value = Child(0).GetValue();
  const TABSVariant& pattern = Child(1).GetValue();
  if (value.IsNull() || pattern.IsNull()) return tvUnknown;
  const TABSBaseFieldType common = ResultType(value.DataType(), pattern.DataType(), false);
  if (!IsStringBaseType(common)) throw EABSException(30120, "Not string argument in function '%s'", {"LIKE"});
  bool matched = false;
  if (IsWideStringBaseType(common)) {
    matched = ABSLikeMatch(WideText(value, FWideText), WideText(pattern, FWidePattern), CaseInsensitive());
  } else {
    // The pattern is prepared once while it stays the same (a constant, or a parameter).
    FLikePattern.Prepare(AnsiText(pattern, FPattern), CaseInsensitive());
    matched = FLikePattern.Match(AnsiText(value, FText));
  }
  return matched ? tvTrue : tvFalse;
}

// There are two cases. An exact LIKE may serve any column reached through equal earlier columns,
// and a case-insensitive LIKE needs a case-insensitive column. A NULL test may serve the first
// column, and only IS NULL may serve later ones, again only after equal earlier columns.
bool TABSExprNodeBoolean::CanUseIndexColumn(int32_t columnNo, bool earlierColumnsEqual, int32_t sessionID,
                                            const TABSIndexDef& index) {
  std::string text;
  if (TABSExprNodeField* like = ExactLikeField(*this, text)) {
    if (columnNo < 0 || columnNo >= static_cast<int32_t>(index.Columns.size())) return false;
    if (!IndexServesSession(index, sessionID) || (columnNo > 0 && !earlierColumnsEqual)) return false;
    const TABSIndexColumn& column = index.Columns[static_cast<size_t>(columnNo)];
    return SameName(like->FieldName(), column.Name) && (!CaseInsensitive() || column.CaseInsensitive != 0);
  }
  if (FOperator != doISNULL && FOperator != doISNOTNULL) return false;
  TABSExprNodeField* field = NullTestField(*this);
  if (field == nullptr || columnNo < 0 || columnNo >= static_cast<int32_t>(index.Columns.size())) return false;
  if (!IndexServesSession(index, sessionID)) return false;
  if (columnNo > 0 && (FOperator != doISNULL || !earlierColumnsEqual)) return false;
  return SameName(field->FieldName(), index.Columns[static_cast<size_t>(columnNo)].Name);
}

// An exact LIKE becomes an equality on the first column with its text as the key. IS NULL becomes
// an equality with a NULL key, and IS NOT NULL becomes a range past the NULL key whose direction
// flips on a descending column. Only the NULL test is recorded in LinkedNodes.
void TABSExprNodeBoolean::AddIndexCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index,
                                            const TABSFieldDefs& fieldDefs, TABSScanSearchCondition& link) {
  std::string text;
  if (ExactLikeField(*this, text) != nullptr && !index.Columns.empty()) {
    // Not linked: the range only narrows the records on which the LIKE is tested.
    TABSScanSearchCondition condition;
    StartIndexCondition(condition, index, fieldDefs, sctEqual, link);
    WriteIndexKeyColumn(condition, index, fieldDefs, 0, TextKey(text));
    conditions.AddCondition(condition);
    return;
  }
  if ((FOperator != doISNULL && FOperator != doISNOTNULL) || NullTestField(*this) == nullptr || index.Columns.empty())
    return;
  const bool descending = index.Columns[0].Descending != 0;
  const uint8_t type = FOperator == doISNULL ? sctEqual : (descending ? sctLess : sctGreater);
  TABSScanSearchCondition condition;
  StartIndexCondition(condition, index, fieldDefs, type, link);
  WriteIndexKeyColumn(condition, index, fieldDefs, 0, TABSVariant());
  condition.LinkedNodes.push_back(this);
  conditions.AddCondition(condition);
}

// Appends one key column to an existing equality at position KeyColumnCount and does nothing once
// every index column is used. IS NOT NULL never extends a condition.
void TABSExprNodeBoolean::ExtendIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                                               const TABSFieldDefs& fieldDefs) {
  std::string text;
  if (ExactLikeField(*this, text) != nullptr) {
    if (condition.KeyColumnCount >= static_cast<int32_t>(index.Columns.size())) return;
    WriteIndexKeyColumn(condition, index, fieldDefs, condition.KeyColumnCount, TextKey(text));
    return;
  }
  if (FOperator != doISNULL || NullTestField(*this) == nullptr ||
      condition.KeyColumnCount >= static_cast<int32_t>(index.Columns.size()))
    return;
  WriteIndexKeyColumn(condition, index, fieldDefs, condition.KeyColumnCount, TABSVariant());
  condition.LinkedNodes.push_back(this);
}
