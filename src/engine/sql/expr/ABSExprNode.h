// The node of a parsed expression: the base class every condition, value and function
// node derives from. A node owns its children, keeps its result in a variant of its own
// that each evaluation overwrites (so a row's evaluation allocates nothing once the types
// have settled), and answers the questions the layers above ask of an expression:
// binding field references to relational operators or to a cursor, types and sizes for
// result columns, aggregation, and which index ranges the node can be turned into.
//
// The parser (ABSExprParser) builds the tree; TABSExpression owns the root and forwards
// to it. The function library (sql/functions) derives its nodes from this class too.
// Children are evaluated through the virtual operations only, so a node never needs to
// know which subclass a child is.
//
// Every node records its height (1 for a leaf); the parser refuses trees higher than
// kABSMaxExprHeight, so that evaluating and freeing a tree never recurses without bound.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

class TABSRowSource;
class TABSCursor;
class TABSFieldDefs;
class TABSIndexDef;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;

// The operator code of a node (one byte). The gaps (19, 20, 46) are codes no node of the
// expression language uses; 46 is CAST.
enum TABSExprOperator : uint8_t {
  doNone = 0,
  doEQ = 1,
  doNE = 2,
  doGT = 3,
  doLT = 4,
  doGE = 5,
  doLE = 6,
  doNOT = 7,
  doAND = 8,
  doOR = 9,
  doIN = 10,
  doNOTIN = 11,
  doEXISTS = 12,
  doBETWEEN = 13,
  doNOTBETWEEN = 14,
  doLIKE = 15,
  doNOTLIKE = 16,
  doISNULL = 17,
  doISNOTNULL = 18,
  doADD = 21,  // sum of any number of terms
  doNEG = 22,  // negation of one term
  doMUL = 23,
  doDIV = 24,
  doCONCAT = 25,  // concatenation of any number of parts
  doUPPER = 26,
  doLOWER = 27,
  doTRIM = 28,
  doLTRIM = 29,
  doRTRIM = 30,
  doLENGTH = 31,
  doPOS = 32,
  doSUBSTRING = 33,
  doSUM = 34,
  doAVG = 35,
  doMIN = 36,
  doMAX = 37,
  doCOUNT = 38,
  doCOUNTALL = 39,  // COUNT(*)
  doCURRENT_TIMESTAMP = 40,
  doCURRENT_DATE = 41,
  doCURRENT_TIME = 42,
  doTODATE = 43,
  doTOSTRING = 44,
  doEXTRACT = 45,
  doCAST = 46,
  doLASTAUTOINC = 47,
  doMIMETOBIN = 48,
  doROWNUM = 49,
  doABS = 50,
  doACOS = 51,
  doASIN = 52,
  doATAN = 53,
  doCEIL = 54,
  doCOS = 55,
  doEXP = 56,
  doFLOOR = 57,
  doLOG = 58,
  doPOWER = 59,
  doRAND = 60,
  doROUND = 61,
  doSIGN = 62,
  doSIN = 63,
  doSQR = 64,
  doSQRT = 65,
};

// The text that error messages show for an operator; "unknown" for codes without one.
std::string_view ExprOperatorText(uint8_t op);

// Quantifier of a comparison with a subquery.
enum TABSQuantifier : uint8_t { qtNone = 0, qtAll = 1, qtAny = 2 };

// The outcome of a three-valued test.
enum TABSTruth : uint8_t { tvFalse = 0, tvTrue = 1, tvUnknown = 2 };

// Trees higher than this are refused by the parser (see the file comment).
inline constexpr int32_t kABSMaxExprHeight = 1000;

// Answers the select-list expression a pseudonym stands for, or null when the name is no
// pseudonym. The expression stays owned by the select list.
using TABSPseudonymLookup = std::function<class TABSExprNode*(std::string_view name)>;

class TABSExprNode {
 public:
  explicit TABSExprNode(uint8_t op = doNone) : FOperator(op) {}
  virtual ~TABSExprNode();
  TABSExprNode(const TABSExprNode&) = delete;
  TABSExprNode& operator=(const TABSExprNode&) = delete;

  uint8_t Operator() const { return FOperator; }
  void SetOperator(uint8_t op) { FOperator = op; }
  std::string_view OperatorText() const { return ExprOperatorText(FOperator); }

  // ---- children (owned, in order) ----
  int32_t ChildCount() const { return static_cast<int32_t>(FChildren.size()); }
  TABSExprNode& Child(int32_t index) const { return *FChildren[static_cast<size_t>(index)]; }
  void AddChild(std::unique_ptr<TABSExprNode> child);
  void InsertChild(int32_t index, std::unique_ptr<TABSExprNode> child);
  // Takes a child out; the later children move up.
  std::unique_ptr<TABSExprNode> ReleaseChild(int32_t index);
  // Puts `child` in place of the child at index and answers the old one.
  std::unique_ptr<TABSExprNode> ReplaceChild(int32_t index, std::unique_ptr<TABSExprNode> child);
  // Takes all children out at once / puts a whole list in (linear, for rewriting long
  // operand lists).
  std::vector<std::unique_ptr<TABSExprNode>> ReleaseChildren();
  void SetChildren(std::vector<std::unique_ptr<TABSExprNode>> children);
  // 1 for a leaf, else one more than the highest child (kept up to date by the
  // operations above).
  int32_t Height() const { return FHeight; }

  // ---- flags copied from the expression at parse time ----
  bool CaseInsensitive() const { return FCaseInsensitive != 0; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value ? 1 : 0; }
  bool PartialCompare() const { return FPartialCompare != 0; }
  void SetPartialCompare(bool value) { FPartialCompare = value ? 1 : 0; }

  // The last evaluation's result.
  TABSVariant& Result() { return FResult; }

  // ---- the virtual operations ----

  // Called once after binding; passes the call to the children.
  virtual void Prepare();
  // Evaluates the node for the current row; the reference is the node's own result
  // variant and stays valid (and unchanged) until the next evaluation.
  virtual TABSVariant& GetValue() = 0;
  // The node or a child is an aggregate.
  virtual bool IsAggregated() const;
  // Aggregates start a group / add the current row; others pass the call on.
  virtual void ResetAggregate();
  virtual void Accumulate();
  // Binds every field reference to the operator that produces the rows (`second`: the
  // other input of a join, may be null). `cursor` (may be null) is the dataset cursor the
  // expression belongs to, for nodes that need the database. Field not found: 30197;
  // found more than once: 10404.
  virtual void BindToOperators(TABSRowSource* first, TABSRowSource* second, TABSCursor* cursor);
  // Binds every field reference to the fields of a cursor (30115 when not found).
  virtual void BindToCursor(TABSCursor& cursor);
  // Field references bound to a cursor whose table is `tableName` (an empty name: every
  // cursor-bound reference) read their values from `record` instead of the cursor's
  // record buffer; a null record goes back to the cursor's buffer.
  virtual void SetRecordSource(std::string_view tableName, const uint8_t* record);
  // The result type; the default is the common type of the children (30283 when none).
  virtual TABSAdvancedFieldType GetDataType();
  // For text results the size in characters; the default is the largest child's size.
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision();
  // Whether every field reference can be found among the fields of the operators
  // (10404 when one is found more than once).
  virtual bool ResolveFields(TABSRowSource* first, TABSRowSource* second);
  // Whether this node can be a condition on column `columnNo` of `index` (see
  // TABSExprNodeComparison); false by default.
  virtual bool CanUseIndexColumn(int32_t columnNo, bool earlierColumnsEqual, int32_t sessionID,
                                 const TABSIndexDef& index);
  // Adds the index condition built from this node on the index's first column, linked
  // to `link` (the expression condition the node belongs to); nothing by default.
  virtual void AddIndexCondition(TABSScanSearchConditionArray& conditions, const TABSIndexDef& index,
                                 const TABSFieldDefs& fieldDefs, TABSScanSearchCondition& link);
  // Adds this node's value as the next key column of an equality condition; nothing by
  // default.
  virtual void ExtendIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                                    const TABSFieldDefs& fieldDefs);
  // "=" between a field of `first` and a field of `second` (10405 when a field is found
  // more than once); false by default.
  virtual bool IsJoinEquality(TABSRowSource* first, TABSRowSource* second);
  // Field references that name a select-list pseudonym read that expression instead.
  virtual void ResolvePseudonyms(const TABSPseudonymLookup& lookup);
  // Every field reference belongs to one of the tables (names or aliases, compared
  // case-insensitively).
  virtual bool RefersOnlyTo(const std::vector<std::string>& tableNames) const;
  // The value cannot change from row to row: true for constants and for nodes whose
  // children are all constant; false for leaves other than constants.
  virtual bool IsConstant() const;

  // ---- hooks for subquery nodes (the defaults raise "Unknown operator") ----
  // EXISTS (subquery).
  virtual TABSTruth SubqueryExists();
  // value IN (subquery).
  virtual TABSTruth SubqueryContains(const TABSVariant& value);
  // value op ALL / ANY (subquery); `left` is the left value, already evaluated.
  virtual TABSTruth SubqueryCompare(uint8_t op, uint8_t quantifier, const TABSVariant& left, bool strictNulls);

 protected:
  // 30116 "Unknown operator: '%s'" for this node's code.
  [[noreturn]] void RaiseUnknownOperator(int32_t code) const;
  // Sets the result to a Boolean (NULL for tvUnknown) without allocating.
  void SetTruthResult(TABSTruth value);

  uint8_t FOperator;
  std::vector<std::unique_ptr<TABSExprNode>> FChildren;
  TABSVariant FResult;
  uint8_t FCaseInsensitive = 0;
  uint8_t FPartialCompare = 0;

 private:
  void UpdateHeight();
  int32_t FHeight = 1;
};
