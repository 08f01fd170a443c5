// The base node: children, height, flags and the default behaviour of the virtual
// operations (pass the call to the children, decline what only some nodes answer).
#include "engine/sql/expr/ABSExprNode.h"

#include <algorithm>

#include "engine/types/ABSExcept.h"

// Error messages show this text. Any code without a case here, among them IN, BETWEEN, EXISTS,
// CAST and the numeric functions, answers "unknown".
std::string_view ExprOperatorText(uint8_t op) {
  switch (op) {
    case doEQ: return "=";
    case doNE: return "<>";
    case doGT: return ">";
    case doLT: return "<";
    case doGE: return ">=";
    case doLE: return "<=";
    case doNOT: return "NOT";
    case doAND: return "AND";
    case doOR: return "OR";
    case doLIKE: return "LIKE";
    case doNOTLIKE: return "NOT LIKE";
    case doISNULL: return "IS NULL";
    case doISNOTNULL: return "IS NOT NULL";
    case doADD: return "+";
    case doNEG: return "-";
    case doMUL: return "*";
    case doDIV: return "/";
    case doCONCAT: return "||";
    case doUPPER: return "UPPER";
    case doLOWER: return "LOWER";
    case doTRIM: return "TRIM";
    case doLTRIM: return "LTRIM";
    case doRTRIM: return "RTRIM";
    case doSUM: return "SUM";
    case doAVG: return "AVG";
    case doMIN: return "MIN";
    case doMAX: return "MAX";
    case doCOUNT: return "COUNT";
    case doCOUNTALL: return "COUNT(*)";
    default: return "unknown";
  }
}

TABSExprNode::~TABSExprNode() = default;

// Appending can only raise the height, so comparing with the new child is enough and no rescan is
// needed: a node of height 2 that gains a child of height 3 becomes 4.
void TABSExprNode::AddChild(std::unique_ptr<TABSExprNode> child) {
  FChildren.push_back(std::move(child));
  FHeight = std::max(FHeight, FChildren.back()->Height() + 1);
}

// The index is not checked and must lie in 0..ChildCount(). The height is recomputed from all
// children rather than compared with the new one.
void TABSExprNode::InsertChild(int32_t index, std::unique_ptr<TABSExprNode> child) {
  FChildren.insert(FChildren.begin() + index, std::move(child));
  UpdateHeight();
}

// Removing a child can lower the height, so it is recomputed from the children that remain. A node
// left with none is a leaf of height 1 again.
std::unique_ptr<TABSExprNode> TABSExprNode::ReleaseChild(int32_t index) {
  auto child = std::move(FChildren[static_cast<size_t>(index)]);
  FChildren.erase(FChildren.begin() + index);
  UpdateHeight();
  return child;
}

// After the swap `child` holds the old node, which goes back to the caller. The replacement may be
// higher or lower, so the height is recomputed.
std::unique_ptr<TABSExprNode> TABSExprNode::ReplaceChild(int32_t index, std::unique_ptr<TABSExprNode> child) {
  std::swap(FChildren[static_cast<size_t>(index)], child);
  UpdateHeight();
  return child;
}

// Clearing after the move leaves FChildren in a known empty state before the node becomes a leaf
// of height 1 again.
std::vector<std::unique_ptr<TABSExprNode>> TABSExprNode::ReleaseChildren() {
  std::vector<std::unique_ptr<TABSExprNode>> children = std::move(FChildren);
  FChildren.clear();
  FHeight = 1;
  return children;
}

void TABSExprNode::SetChildren(std::vector<std::unique_ptr<TABSExprNode>> children) {
  FChildren = std::move(children);
  UpdateHeight();
}

// Uses each child's stored height, so this costs one pass over the direct children and never
// recurses.
void TABSExprNode::UpdateHeight() {
  FHeight = 1;
  for (const auto& child : FChildren) FHeight = std::max(FHeight, child->Height() + 1);
}

void TABSExprNode::Prepare() {
  for (auto& child : FChildren) child->Prepare();
}

bool TABSExprNode::IsAggregated() const {
  return std::any_of(FChildren.begin(), FChildren.end(), [](const auto& child) { return child->IsAggregated(); });
}

void TABSExprNode::ResetAggregate() {
  for (auto& child : FChildren) child->ResetAggregate();
}

void TABSExprNode::Accumulate() {
  for (auto& child : FChildren) child->Accumulate();
}

void TABSExprNode::BindToOperators(TABSRowSource* first, TABSRowSource* second, TABSCursor* cursor) {
  for (auto& child : FChildren) child->BindToOperators(first, second, cursor);
}

void TABSExprNode::BindToCursor(TABSCursor& cursor) {
  for (auto& child : FChildren) child->BindToCursor(cursor);
}

void TABSExprNode::SetRecordSource(std::string_view tableName, const uint8_t* record) {
  for (auto& child : FChildren) child->SetRecordSource(tableName, record);
}

// The first child's type seeds the fold, and each later child is combined with it through
// ResultAdvancedType; the loop stops at the first aftUnknown. A node without children keeps
// aftUnknown and throws 30283, so leaf classes must override this.
TABSAdvancedFieldType TABSExprNode::GetDataType() {
  TABSAdvancedFieldType type = aftUnknown;
  for (size_t i = 0; i < FChildren.size(); ++i) {
    const TABSAdvancedFieldType childType = FChildren[i]->GetDataType();
    type = i == 0 ? childType : ResultAdvancedType(type, childType, false);
    if (type == aftUnknown) break;
  }
  if (type == aftUnknown) throw EABSException(30283, "Cannot determine expression type", {});
  return type;
}

// The largest child's size, or 0 for a node without children.
int32_t TABSExprNode::GetDataSize() {
  int32_t size = 0;
  for (auto& child : FChildren) size = std::max(size, child->GetDataSize());
  return size;
}

int32_t TABSExprNode::GetPrecision() { return 0; }

// The call comes before `&& resolved`, so every child is still resolved after an earlier one has
// failed.
bool TABSExprNode::ResolveFields(TABSRowSource* first, TABSRowSource* second) {
  bool resolved = true;
  for (auto& child : FChildren) resolved = child->ResolveFields(first, second) && resolved;
  return resolved;
}

bool TABSExprNode::CanUseIndexColumn(int32_t, bool, int32_t, const TABSIndexDef&) { return false; }

void TABSExprNode::AddIndexCondition(TABSScanSearchConditionArray&, const TABSIndexDef&, const TABSFieldDefs&,
                                     TABSScanSearchCondition&) {}

void TABSExprNode::ExtendIndexCondition(TABSScanSearchCondition&, const TABSIndexDef&, const TABSFieldDefs&) {}

bool TABSExprNode::IsJoinEquality(TABSRowSource*, TABSRowSource*) { return false; }

void TABSExprNode::ResolvePseudonyms(const TABSPseudonymLookup& lookup) {
  for (auto& child : FChildren) child->ResolvePseudonyms(lookup);
}

bool TABSExprNode::RefersOnlyTo(const std::vector<std::string>& tableNames) const {
  return std::all_of(FChildren.begin(), FChildren.end(),
                     [&](const auto& child) { return child->RefersOnlyTo(tableNames); });
}

// A node without children is not constant, which is why leaves answer false unless they override
// this.
bool TABSExprNode::IsConstant() const {
  return !FChildren.empty() &&
         std::all_of(FChildren.begin(), FChildren.end(), [](const auto& child) { return child->IsConstant(); });
}

// RaiseUnknownOperator is [[noreturn]], so these hooks need no return value.
TABSTruth TABSExprNode::SubqueryExists() { RaiseUnknownOperator(30121); }

TABSTruth TABSExprNode::SubqueryContains(const TABSVariant&) { RaiseUnknownOperator(30121); }

TABSTruth TABSExprNode::SubqueryCompare(uint8_t, uint8_t, const TABSVariant&, bool) { RaiseUnknownOperator(30121); }

void TABSExprNode::RaiseUnknownOperator(int32_t code) const {
  throw EABSException(code, "Unknown operator: '%s'", {OperatorText()});
}

// The variant is cleared only when it is not already logical, so repeated evaluations reuse it
// without reallocating.
void TABSExprNode::SetTruthResult(TABSTruth value) {
  if (FResult.DataType() != bftLogical) FResult.Clear(bftLogical);
  if (value == tvUnknown)
    FResult.SetNull();
  else
    FResult.SetAsLogical(value == tvTrue);
}
