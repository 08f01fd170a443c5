// A parsed condition or value expression with everything its users need: SQL statements
// parse their WHERE, HAVING, ON, select items and values with it (over the statement's
// lexer), relational operators evaluate it row by row, and the dataset layer builds
// filters, record-location and range conditions with it over a cursor. It owns the root
// node and forwards binding, typing and aggregation to it.
//
// It is also the expression of record search (TABSScanExpression): evaluated on a record
// buffer, it offers its conjuncts to the scan as index conditions and learns which of
// them the chosen index answers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/sql/expr/ABSExprNode.h"
#include "engine/storage/search/ABSScanSearchCondition.h"

class TABSLexer;
class TABSSQLProcessor;

class TABSExpression : public TABSScanExpression {
 public:
  TABSExpression() = default;
  // For SQL use: the query the expression belongs to.
  explicit TABSExpression(TABSSQLProcessor* query) : FQuery(query) {}
  ~TABSExpression() override;
  TABSExpression(const TABSExpression&) = delete;
  TABSExpression& operator=(const TABSExpression&) = delete;

  // ---- flags ----
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  bool PartialKey() const { return FPartialKey; }
  void SetPartialKey(bool value) { FPartialKey = value; }
  // Given to comparisons built without parsing and to quantified comparisons; true after
  // construction.
  bool StrictNulls() const { return FStrictNulls; }
  void SetStrictNulls(bool value) { FStrictNulls = value; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(std::string name) { FDatabaseName = std::move(name); }
  TABSCursor* Cursor() const { return FCursor; }
  TABSSQLProcessor* Query() const { return FQuery; }

  TABSExprNode* Root() const { return FRoot.get(); }
  void SetRoot(std::unique_ptr<TABSExprNode> root) { FRoot = std::move(root); }
  std::unique_ptr<TABSExprNode> ReleaseRoot() { return std::move(FRoot); }

  // ---- building ----
  // A search condition from the lexer's current token of its current statement; the
  // lexer is left on the first token after it. 30118 at the end of the statement, 30066
  // when nothing parses. Nested AND nodes are merged into a top AND.
  void ParseCondition(TABSSQLProcessor* query, TABSLexer& lexer);
  // One value expression (30136 at the end of the statement, 30064 when nothing parses).
  void ParseValueExpression(TABSSQLProcessor* query, TABSLexer& lexer);
  // A dataset filter over the cursor's fields: 30119 for a blank text, 30064 for text
  // after the condition. The options become the expression's flags.
  void ParseFilter(TABSCursor& cursor, std::string_view text, bool partialKey, bool caseInsensitive);
  // An equality per field ("A;B;C") against the key value of the same place (one value
  // for one field), joined by AND; 30112 when the counts differ. Numbers given for date,
  // time and date-time fields are read as date-times (fractional days).
  void ParseLocate(TABSCursor& cursor, std::string_view fieldNames, std::span<const TABSVariant> keyValues,
                   bool partialKey, bool caseInsensitive);
  // A single comparison (doEQ ... doLE) of a cursor field with a value.
  void ParseComparison(TABSCursor& cursor, std::string_view fieldName, const TABSVariant& value, uint8_t op);

  // ---- evaluation ----
  // The root's value; with allowNull false a NULL is turned into FALSE. 30110 without a
  // root.
  const TABSVariant& GetValue(bool allowNull = true);
  // The root as a condition; NULL counts as FALSE.
  bool IsTrue();

  // ---- forwarded to the root ----
  void Prepare();
  bool IsAggregated() const;
  void ResetAggregate();
  void Accumulate();
  void BindToOperators(TABSRowSource* first, TABSRowSource* second, TABSCursor* cursor);
  void BindToCursor(TABSCursor& cursor);
  void SetRecordSource(std::string_view tableName, const uint8_t* record);
  TABSAdvancedFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();
  bool ResolveFields(TABSRowSource* first, TABSRowSource* second);
  bool IsJoinEquality(TABSRowSource* first, TABSRowSource* second);
  void ResolvePseudonyms(const TABSPseudonymLookup& lookup);
  bool RefersOnlyTo(const std::vector<std::string>& tableNames) const;

  // ---- record search ----
  bool IsTrueForRecord(const uint8_t* record) override;
  // Evaluates only the conjuncts that the index conditions in use do not settle.
  bool IsTrueForRangeRecord(const uint8_t* record) override;
  // Each conjunct that can serve the first column of an index becomes an index condition;
  // an equality is extended by equalities on the following columns.
  void DeriveIndexConditions(TABSScanSearchConditionArray& conditions, TABSScanSearchCondition& link,
                             const TABSIndexDefs& indexDefs, const TABSFieldDefs& fieldDefs,
                             int32_t sessionID) override;
  void SetPartsAnswered(const std::vector<const void*>& parts, bool answered) override;
  bool IsAnsweredByIndex() const override;
  // Rejects entries whose keys already make a LIKE of a key column (as a conjunct, or in
  // every operand of an OR) false: see TABSExprKeyFilter.
  std::unique_ptr<TABSIndexKeyFilter> CreateIndexKeyFilter(const TABSRecordKeyRef& keyRef) override;

 private:
  TABSExprNode& CheckedRoot() const;
  // The conjuncts of the root: the children of a top AND, else the root itself.
  std::vector<TABSExprNode*> Conjuncts() const;
  // The conjuncts, in order, that the answered parts do not settle: each of the others
  // holds for every record of the ranges in use.
  std::vector<TABSExprNode*> UnsettledConjuncts() const;
  void FlattenAnd();
  std::unique_ptr<TABSExprNode> BuildFieldComparison(TABSCursor& cursor, std::string_view fieldName,
                                                     const TABSVariant& value, uint8_t op, bool partial);

  std::unique_ptr<TABSExprNode> FRoot;
  TABSCursor* FCursor = nullptr;
  TABSSQLProcessor* FQuery = nullptr;
  std::string FDatabaseName;
  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool FStrictNulls = true;
  TABSVariant FFalse;
  std::unordered_map<const void*, int32_t> FAnswered;
  // UnsettledConjuncts while FUnsettledKnown; found anew whenever the answered parts change.
  std::vector<TABSExprNode*> FUnsettled;
  bool FUnsettledKnown = false;
};
