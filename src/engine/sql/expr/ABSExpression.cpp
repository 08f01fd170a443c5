// TABSExpression: the parse entry points for statements and datasets, evaluation of the
// root, and the expression's side of record search.
#include "engine/sql/expr/ABSExpression.h"

#include <algorithm>

#include "engine/sql/expr/ABSExprKeyFilter.h"
#include "engine/sql/expr/ABSExprNodeBoolean.h"
#include "engine/sql/expr/ABSExprNodeComparison.h"
#include "engine/sql/expr/ABSExprNodeConst.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/sql/expr/ABSExprParser.h"
#include "engine/sql/lexer/ABSLexer.h"
#include "engine/storage/table/ABSCursor.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/types/ABSExcept.h"

namespace {

// Field names of a locate: separated by ";", blanks around them ignored.
std::vector<std::string> SplitFieldNames(std::string_view names) {
  // Splits on ";" and trims only spaces. For "A; B;;C" the pieces are "A", " B", "", "C", and the
  // result is {"A","B","C"}. An empty or all-blank text gives an empty vector.
  std::vector<std::string> result;
  size_t start = 0;
  // The test is "<=" rather than "<" so the piece after the last ";" is still visited. For "A;"
  // that piece is empty and is dropped; for "A" it is the whole text.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) result.emplace_back(name);
    start = end + 1;
  }
  return result;
}

// Clears a record source for the lifetime of a record test, also when it raises.
class TRecordSourceScope {
 public:
  // The table name is left empty here. The destructor clears the record again, so if evaluation
  // raises, the node does not keep pointing at the caller's buffer.
  TRecordSourceScope(TABSExprNode& root, const uint8_t* record) : FRoot(root) { FRoot.SetRecordSource({}, record); }
  ~TRecordSourceScope() { FRoot.SetRecordSource({}, nullptr); }
  TRecordSourceScope(const TRecordSourceScope&) = delete;
  TRecordSourceScope& operator=(const TRecordSourceScope&) = delete;

 private:
  TABSExprNode& FRoot;
};

}  // namespace

TABSExpression::~TABSExpression() = default;

TABSExprNode& TABSExpression::CheckedRoot() const {
  // The root is null before any parse succeeds, and after a parse that raised, because every parse
  // entry point resets it first.
  if (!FRoot) throw EABSException(30110, "Value is Null", {});
  return *FRoot;
}

// ---- building ----

void TABSExpression::ParseCondition(TABSSQLProcessor* query, TABSLexer& lexer) {
  FQuery = query;
  // The root is reset before parsing, so a failed parse leaves no root behind rather than a stale
  // one.
  FRoot.reset();
  TABSExprParser parser(lexer, {query, FCaseInsensitive, FPartialKey, FStrictNulls});
  // An empty statement gets its own code, 30118, before any grammar rule is tried.
  if (parser.AtEnd()) parser.RaiseUnexpectedEnd(30118);
  FRoot = parser.ParseCondition();
  // A null result means nothing at the current token starts a condition, and the error names that
  // token. Tokens left over after a valid condition are not checked here; ParseFilter checks them.
  if (!FRoot) parser.RaiseBooleanExpected(30066);
  FlattenAnd();
}

void TABSExpression::ParseValueExpression(TABSSQLProcessor* query, TABSLexer& lexer) {
  FQuery = query;
  FRoot.reset();
  TABSExprParser parser(lexer, {query, FCaseInsensitive, FPartialKey, FStrictNulls});
  // The value entry point works like ParseCondition but uses its own codes: 30136 for an empty
  // statement and 30064 for a token that starts no value.
  if (parser.AtEnd()) parser.RaiseUnexpectedEnd(30136);
  FRoot = parser.ParseValueExpression();
  if (!FRoot) parser.RaiseUnexpectedToken(30064);
}

namespace {

bool IsAndNode(const TABSExprNode& node) {
  // Both the operator and the node class must match, so a node of another kind that carries doAND
  // is never flattened.
  return node.Operator() == doAND && dynamic_cast<const TABSExprNodeBoolean*>(&node) != nullptr;
}

}  // namespace

void TABSExpression::FlattenAnd() {
  if (!FRoot || !IsAndNode(*FRoot)) return;
  // Parenthesised conjunctions become conjuncts of the top AND, however deeply nested,
  // in their order; a work stack keeps this linear and free of recursion.
  std::vector<std::unique_ptr<TABSExprNode>> pending = FRoot->ReleaseChildren();
  // The list is reversed so that popping from the back yields the children in their original
  // order. For AND(AND(a, AND(b,c)), d) the pops give a, b, c, d.
  std::reverse(pending.begin(), pending.end());
  std::vector<std::unique_ptr<TABSExprNode>> conjuncts;
  while (!pending.empty()) {
    std::unique_ptr<TABSExprNode> node = std::move(pending.back());
    pending.pop_back();
    if (!IsAndNode(*node)) {
      conjuncts.push_back(std::move(node));
      continue;
    }
    std::vector<std::unique_ptr<TABSExprNode>> children = node->ReleaseChildren();
    // The children are pushed in reverse so the first child is popped next, which keeps the
    // left-to-right order of the conjuncts.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
  }
  // The top AND node itself is kept; only its child list is replaced by the flat one.
  FRoot->SetChildren(std::move(conjuncts));
}

void TABSExpression::ParseFilter(TABSCursor& cursor, std::string_view text, bool partialKey, bool caseInsensitive) {
  FRoot.reset();
  FCursor = &cursor;
  FQuery = nullptr;
  // The flags must be set before ParseCondition, because it builds the parser options from these
  // members. FStrictNulls is left unchanged.
  FPartialKey = partialKey;
  FCaseInsensitive = caseInsensitive;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw EABSException(30119, "Blank SQL command", {});
  TABSLexer lexer(text, nullptr);
  // Text that the lexer turns into no command is treated as blank too, with the same code, 30119.
  if (!lexer.NextCommand()) throw EABSException(30119, "Blank SQL command", {});
  ParseCondition(nullptr, lexer);
  // This second parser, over the same lexer with default options, is only used to see whether a
  // token remains where the condition stopped. Any leftover text raises 30064.
  TABSExprParser rest(lexer, {});
  if (!rest.AtEnd()) rest.RaiseUnexpectedToken(30064);
  // The lexer's parameter values die with it; a filter has none, and its constants own
  // their values.
  FRoot->BindToCursor(cursor);
  FRoot->Prepare();
}

std::unique_ptr<TABSExprNode> TABSExpression::BuildFieldComparison(TABSCursor& cursor, std::string_view fieldName,
                                                                   const TABSVariant& value, uint8_t op,
                                                                   bool partial) {
  // The field has an empty table name and is bound to the cursor right away, so its definition's
  // base type is known before the constant is converted.
  auto field = std::make_unique<TABSExprNodeField>(std::string(), std::string(fieldName));
  field->BindToCursor(cursor);
  const TABSBaseFieldType fieldType = field->FieldDef()->BaseType();
  TABSVariant key(value);
  // Only non-NULL numbers that are not currency are turned into date-times. A key of 1.5 on a
  // date-time field becomes the date-time of 1.5 fractional days. Strings and other types are
  // compared as they are given.
  if (IsDateTimeBaseType(fieldType) && !key.IsNull() && (key.IsNumeric() && key.DataType() != bftCurrency)) {
    // Numbers stand for date-times as fractional days, as the dataset layer hands them.
    TABSVariant dateTime(bftDateTime);
    dateTime.SetAsFractionalDateTime(key.AsDouble());
    key = std::move(dateTime);
  }
  auto constant = std::make_unique<TABSExprNodeConst>(std::move(key));
  // These nodes are not built by the parser's MakeNode, so the case flag is copied onto each of
  // the three nodes by hand.
  constant->SetCaseInsensitive(FCaseInsensitive);
  field->SetCaseInsensitive(FCaseInsensitive);
  auto node = std::make_unique<TABSExprNodeComparison>(op, std::move(field), std::move(constant), FStrictNulls);
  node->SetCaseInsensitive(FCaseInsensitive);
  // A partial compare applies only to string fields. A partial locate on a numeric or date field
  // compares for exact equality.
  node->SetPartialCompare(partial && IsStringBaseType(fieldType));
  return node;
}

void TABSExpression::ParseLocate(TABSCursor& cursor, std::string_view fieldNames,
                                 std::span<const TABSVariant> keyValues, bool partialKey, bool caseInsensitive) {
  FRoot.reset();
  FCursor = &cursor;
  FPartialKey = partialKey;
  FCaseInsensitive = caseInsensitive;
  const std::vector<std::string> names = SplitFieldNames(fieldNames);
  // Each name needs exactly one value. "Name;City" with one key value raises 30112 with the counts
  // 2 and 1.
  if (names.size() != keyValues.size())
    throw EABSException(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                        {static_cast<int32_t>(names.size()), static_cast<int32_t>(keyValues.size())});
  // With one field the root is the comparison itself. With several, the root is an AND of
  // equalities in the order of the names and values.
  if (names.size() == 1) {
    FRoot = BuildFieldComparison(cursor, names[0], keyValues[0], doEQ, partialKey);
  } else {
    auto node = std::make_unique<TABSExprNodeBoolean>(doAND);
    node->SetCaseInsensitive(caseInsensitive);
    for (size_t i = 0; i < names.size(); ++i)
      node->AddChild(BuildFieldComparison(cursor, names[i], keyValues[i], doEQ, partialKey));
    FRoot = std::move(node);
  }
  FRoot->Prepare();
}

void TABSExpression::ParseComparison(TABSCursor& cursor, std::string_view fieldName, const TABSVariant& value,
                                     uint8_t op) {
  FRoot.reset();
  FCursor = &cursor;
  // Unlike ParseLocate, this entry point never makes a partial comparison and does not change the
  // case or partial-key flags.
  FRoot = BuildFieldComparison(cursor, fieldName, value, op, false);
  FRoot->Prepare();
}

// ---- evaluation ----

const TABSVariant& TABSExpression::GetValue(bool allowNull) {
  const TABSVariant& value = CheckedRoot().GetValue();
  // When allowNull is false, a NULL result is answered as logical FALSE. That FALSE is a member,
  // so the returned reference stays valid after the call.
  if (allowNull || !value.IsNull()) return value;
  // FFalse is rebuilt only when it is not already a non-NULL logical. Since it is only ever set to
  // false, later calls reuse it.
  if (FFalse.DataType() != bftLogical || FFalse.IsNull()) {
    FFalse.Clear(bftLogical);
    FFalse.SetAsLogical(false);
  }
  return FFalse;
}

bool TABSExpression::IsTrue() {
  const TABSVariant& value = CheckedRoot().GetValue();
  // A NULL result counts as not true.
  return !value.IsNull() && value.AsLogical();
}

// ---- forwarding ----

void TABSExpression::Prepare() { CheckedRoot().Prepare(); }
// This is the one forwarder that does not raise without a root; it answers false.
bool TABSExpression::IsAggregated() const { return FRoot && FRoot->IsAggregated(); }
void TABSExpression::ResetAggregate() { CheckedRoot().ResetAggregate(); }
void TABSExpression::Accumulate() { CheckedRoot().Accumulate(); }

void TABSExpression::BindToOperators(TABSRowSource* first, TABSRowSource* second, TABSCursor* cursor) {
  FCursor = cursor;
  CheckedRoot().BindToOperators(first, second, cursor);
}

void TABSExpression::BindToCursor(TABSCursor& cursor) {
  FCursor = &cursor;
  CheckedRoot().BindToCursor(cursor);
}

void TABSExpression::SetRecordSource(std::string_view tableName, const uint8_t* record) {
  CheckedRoot().SetRecordSource(tableName, record);
}

TABSAdvancedFieldType TABSExpression::GetDataType() { return CheckedRoot().GetDataType(); }
int32_t TABSExpression::GetDataSize() { return CheckedRoot().GetDataSize(); }
int32_t TABSExpression::GetPrecision() { return CheckedRoot().GetPrecision(); }
bool TABSExpression::ResolveFields(TABSRowSource* first, TABSRowSource* second) { return CheckedRoot().ResolveFields(first, second); }
bool TABSExpression::IsJoinEquality(TABSRowSource* first, TABSRowSource* second) {
  return CheckedRoot().IsJoinEquality(first, second);
}
void TABSExpression::ResolvePseudonyms(const TABSPseudonymLookup& lookup) { CheckedRoot().ResolvePseudonyms(lookup); }
bool TABSExpression::RefersOnlyTo(const std::vector<std::string>& tableNames) const {
  return CheckedRoot().RefersOnlyTo(tableNames);
}

// ---- record search ----

bool TABSExpression::IsTrueForRecord(const uint8_t* record) {
  // The record is visible to the nodes only while IsTrue runs. The scope clears it on return and
  // when IsTrue raises.
  TRecordSourceScope scope(CheckedRoot(), record);
  return IsTrue();
}

bool TABSExpression::IsTrueForRangeRecord(const uint8_t* record) {
  // When no conjunct is answered by an index, the whole expression is tested as usual.
  if (FAnswered.empty()) return IsTrueForRecord(record);
  // The unsettled list is worked out once and kept until SetPartsAnswered clears FUnsettledKnown.
  if (!FUnsettledKnown) {
    FUnsettled = UnsettledConjuncts();
    FUnsettledKnown = true;
  }
  // The top AND over the conjuncts left: FALSE ends it, NULL does not (as the AND node
  // itself evaluates), and the conjuncts left out are TRUE for this record.
  bool unknown = false;
  for (TABSExprNode* conjunct : FUnsettled) {
    TRecordSourceScope scope(*conjunct, record);
    const TABSVariant& value = conjunct->GetValue();
    if (value.IsNull()) {
      unknown = true;
    } else if (!value.AsLogical()) {
      return false;
    }
  }
  // For unsettled values FALSE ends the loop at once, while NULL and TRUE together give false. An
  // empty unsettled list gives true, since the index range alone decides.
  return !unknown;
}

// The pointers are owned by FRoot and stay valid only until the root is replaced or reset.
std::vector<TABSExprNode*> TABSExpression::Conjuncts() const {
  std::vector<TABSExprNode*> result;
  if (!FRoot) return result;
  if (FRoot->Operator() == doAND && dynamic_cast<TABSExprNodeBoolean*>(FRoot.get()) != nullptr) {
    for (int32_t i = 0; i < FRoot->ChildCount(); ++i) result.push_back(&FRoot->Child(i));
  } else {
    result.push_back(FRoot.get());
  }
  return result;
}

void TABSExpression::DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                                           const TABSIndexDefs& indexDefs, const TABSFieldDefs& fieldDefs,
                                           int32_t sessionID) {
  const std::vector<TABSExprNode*> conjuncts = Conjuncts();
  for (int32_t indexNo = 0; indexNo < indexDefs.Count(); ++indexNo) {
    const TABSIndexDef& index = indexDefs.Items(indexNo);
    const int32_t columns = static_cast<int32_t>(index.Columns.size());
    for (TABSExprNode* conjunct : conjuncts) {
      // Only conjuncts that can use the index's first column start a condition. One conjunct may
      // add conditions for several indexes.
      if (!conjunct->CanUseIndexColumn(0, true, sessionID, index)) continue;
      const int32_t before = conditions.Count();
      conjunct->AddIndexCondition(conditions, index, fieldDefs, link);
      if (conditions.Count() == before) continue;
      // The condition just appended is the one that may be extended.
      TABSScanSearchCondition& condition = conditions.Items(conditions.Count() - 1);
      if (condition.ConditionType != sctEqual) continue;
      // An equality on the first column grows by equalities on the next ones.
      for (int32_t column = 1; column < columns; ++column) {
        TABSExprNode* extension = nullptr;
        for (TABSExprNode* other : conjuncts)
          if (other != conjunct && other->CanUseIndexColumn(column, true, sessionID, index)) {
            extension = other;
            break;
          }
        if (extension == nullptr) break;
        extension->ExtendIndexCondition(condition, index, fieldDefs);
      }
    }
  }
}

void TABSExpression::SetPartsAnswered(const std::vector<const void*>& parts, bool answered) {
  FUnsettledKnown = false;
  for (const void* part : parts) {
    // Parts are counted, so a part answered twice and withdrawn once stays answered. Withdrawing a
    // part never answered leaves no entry, since its count drops below one and is erased.
    int32_t& uses = FAnswered[part];
    uses += answered ? 1 : -1;
    if (uses <= 0) FAnswered.erase(part);
  }
}

namespace {

// How far the index range of an answered conjunct matches the conjunct itself. The index
// keeps NULL keys before every value and equal to each other, which is how comparisons
// without StrictNulls treat NULL too; with StrictNulls a comparison with NULL is never
// true, so a range reaching NULL keys (one bounded only from above) yields records the
// conjunct rejects, unless another answered conjunct keeps NULLs out of the same column.
struct TIndexRangeFit {
  // Every non-NULL key of the range satisfies the conjunct, and NULL keys do when
  // `NullsPass`.
  bool Exact = false;
  // This is set for IS NULL, and for comparisons without StrictNulls, where NULL keys compare like
  // values.
  bool NullsPass = false;
  // The range holds no NULL keys of the column.
  bool ExcludesNulls = false;
  // This is the column whose range the conjunct selects. It stays null when the conjunct has no
  // shape usable here, and then the conjunct is never settled.
  const TABSFieldDef* Field = nullptr;
};

TIndexRangeFit FitOf(TABSExprNode& conjunct) {
  TIndexRangeFit fit;
  if (conjunct.Operator() == doISNULL || conjunct.Operator() == doISNOTNULL) {
    auto* field = conjunct.ChildCount() == 1 ? dynamic_cast<TABSExprNodeField*>(&conjunct.Child(0)) : nullptr;
    if (field == nullptr) return fit;
    fit.Field = field->FieldDef();
    fit.Exact = true;
    fit.NullsPass = conjunct.Operator() == doISNULL;
    fit.ExcludesNulls = conjunct.Operator() == doISNOTNULL;
    return fit;
  }
  auto* comparison = dynamic_cast<TABSExprNodeComparison*>(&conjunct);
  TABSExprNodeField* field = nullptr;
  TABSExprNode* value = nullptr;
  uint8_t op = doNone;
  bool caseInsensitive = false;
  if (comparison == nullptr || !comparison->GetIndexShape(field, value, op, caseInsensitive) ||
      !value->IsConstant())
    return fit;
  const bool nullValue = value->GetValue().IsNull();
  fit.Field = field->FieldDef();
  // Only =, > and >= with a non-NULL constant have a lower bound. Because NULL keys sort before
  // every value, those ranges start above them; < and <= reach down to the NULLs.
  fit.ExcludesNulls = !nullValue && (op == doEQ || op == doGT || op == doGE);
  fit.NullsPass = !comparison->StrictNulls();
  // With StrictNulls, "A = NULL" is never exact. "A < 5" is exact, but it neither lets NULLs
  // through nor excludes them.
  fit.Exact = fit.NullsPass || !nullValue;
  return fit;
}

}  // namespace

std::vector<TABSExprNode*> TABSExpression::UnsettledConjuncts() const {
  const std::vector<TABSExprNode*> conjuncts = Conjuncts();
  std::vector<TIndexRangeFit> fits(conjuncts.size());
  std::vector<bool> exact(conjuncts.size(), false);
  for (size_t i = 0; i < conjuncts.size(); ++i) {
    // Conjuncts not answered by an index keep a default fit, which is not exact, so they always
    // stay unsettled.
    if (FAnswered.count(conjuncts[i]) == 0) continue;
    fits[i] = FitOf(*conjuncts[i]);
    exact[i] = fits[i].Exact && fits[i].Field != nullptr;
  }
  std::vector<TABSExprNode*> unsettled;
  for (size_t i = 0; i < conjuncts.size(); ++i) {
    bool settled = exact[i];
    // For example, with StrictNulls, "A < 5" is settled only when an exact conjunct such as "A >
    // 0" on the same field keeps NULL keys out.
    if (settled && !fits[i].NullsPass && !fits[i].ExcludesNulls) {
      // NULL keys of the range fail this conjunct unless another settled conjunct keeps
      // them out of the same column.
      settled = false;
      for (size_t j = 0; j < conjuncts.size() && !settled; ++j)
        settled = exact[j] && fits[j].ExcludesNulls && fits[j].Field == fits[i].Field;
    }
    if (!settled) unsettled.push_back(conjuncts[i]);
  }
  return unsettled;
}

// The list is worked out anew on each call and is not cached. Without a root the answer is false.
bool TABSExpression::IsAnsweredByIndex() const { return FRoot != nullptr && UnsettledConjuncts().empty(); }

std::unique_ptr<TABSIndexKeyFilter> TABSExpression::CreateIndexKeyFilter(const TABSRecordKeyRef& keyRef) {
  // Without a root there is no key filter, and null is answered.
  if (!FRoot) return nullptr;
  return TABSExprKeyFilter::Create(*FRoot, keyRef);
}
