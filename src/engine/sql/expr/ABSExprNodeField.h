// A field reference of an expression: a column of the relational operator that produces
// the rows, or a field of a dataset cursor's current record. The name is resolved once,
// when the expression is bound; reading the value per row then only points the result
// variant at the field's bytes (a cursor's record buffer) or shares the operator's
// current value, so it allocates nothing.
//
// A reference may also stand for a select-list pseudonym (after ResolvePseudonyms it
// evaluates that expression), and may be an outer reference of a subquery: a value that
// is constant while the subquery runs.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/expr/ABSExprNode.h"

class TABSFieldDef;

class TABSExprNodeField : public TABSExprNode {
 public:
  TABSExprNodeField(std::string tableName, std::string fieldName);

  const std::string& TableName() const { return FTableName; }
  const std::string& FieldName() const { return FFieldName; }
  // "table.field", or the field name alone without a table name.
  std::string QualifiedName() const;
  bool IsOuterReference() const { return FOuterReference; }
  void SetOuterReference(bool value) { FOuterReference = value; }

  // What the reference is bound to (null when not bound that way).
  TABSRowSource* BoundOperator() const { return FOperator; }
  TABSCursor* BoundCursor() const { return FCursor; }
  // The column number in the operator, or the field number in the cursor; -1 unbound.
  int32_t FieldNo() const { return FFieldNo; }
  // The cursor field's definition (cursor binding only).
  const TABSFieldDef* FieldDef() const { return FFieldDef; }
  bool IsBound() const { return FOperator != nullptr || FCursor != nullptr || FPseudonym != nullptr; }
  // Whether the name matches (case-insensitively) a column of the operator; the number
  // of matching columns and the first of them.
  int32_t CountMatches(TABSRowSource& ao, int32_t& firstMatch) const;

  TABSVariant& GetValue() override;
  void BindToOperators(TABSRowSource* first, TABSRowSource* second, TABSCursor* cursor) override;
  void BindToCursor(TABSCursor& cursor) override;
  void SetRecordSource(std::string_view tableName, const uint8_t* record) override;
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  int32_t GetPrecision() override;
  bool ResolveFields(TABSRowSource* first, TABSRowSource* second) override;
  void ResolvePseudonyms(const TABSPseudonymLookup& lookup) override;
  bool RefersOnlyTo(const std::vector<std::string>& tableNames) const override;
  bool IsConstant() const override { return FOuterReference; }
  bool IsAggregated() const override;

 private:
  // The record a cursor-bound reference reads.
  const uint8_t* CurrentRecord() const;
  // Reads a BLOB field of the cursor's current record into FBlobData.
  void ReadBlob();

  std::string FTableName;
  std::string FFieldName;
  bool FOuterReference = false;
  TABSRowSource* FOperator = nullptr;
  TABSCursor* FCursor = nullptr;
  const TABSFieldDef* FFieldDef = nullptr;
  int32_t FFieldNo = -1;
  const uint8_t* FRecordSource = nullptr;
  TABSExprNode* FPseudonym = nullptr;
  std::vector<uint8_t> FBlobData;
};
