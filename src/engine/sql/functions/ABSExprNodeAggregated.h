// The aggregates COUNT(*), COUNT, SUM, AVG, MIN and MAX (codes 34 to 39). The grouping
// operator drives them: ResetAggregate at the start of a group, Accumulate for each row
// of the group, GetValue for the group's result. NULL values are skipped (COUNT(*) counts
// rows); in an empty group the counts are 0 and SUM, AVG, MIN and MAX are NULL.
//
// Result types: COUNT a 32-bit integer; SUM the argument's type when that is a
// floating-point or currency type and a 64-bit integer otherwise; AVG a FLOAT; MIN and MAX
// the argument's type. SUM and AVG refuse values that are not numbers (30132, 30133). MIN
// and MAX compare ignoring case, so among values that differ only in case the first met
// is kept.
//
// DISTINCT makes COUNT, SUM and AVG take each distinct value of the group once (values
// compare as DISTINCT rows do: case-sensitively); MIN and MAX are the same with or
// without it. The values seen are kept per group only under DISTINCT; without it a row
// costs no allocation.
#pragma once

#include <set>

#include "engine/sql/expr/ABSExprNode.h"

class TABSExprNodeAggregated : public TABSExprNode {
 public:
  // doSUM ... doCOUNTALL; the argument child (none for COUNT(*)) is added by the parser.
  TABSExprNodeAggregated(uint8_t op, bool distinct);

  bool Distinct() const { return FDistinct; }

  TABSVariant& GetValue() override;
  bool IsAggregated() const override { return true; }
  void ResetAggregate() override;
  void Accumulate() override;
  // COUNT(*) only: as if Accumulate had run for that many more rows, for a group whose
  // size is known without reading it.
  void AccumulateRows(int64_t rows);
  TABSAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool IsConstant() const override { return false; }

 private:
  struct TValueLess {
    bool operator()(const TABSVariant& left, const TABSVariant& right) const {
      return KeyOrder(left.Compare(right, true)) < 0;
    }
  };
  // The result's base type (see the file comment), known once the argument is bound.
  TABSBaseFieldType ResultBaseType();

  bool FDistinct;
  int64_t FCount = 0;
  double FSum = 0;  // AVG's running sum
  bool FResultTypeKnown = false;
  TABSBaseFieldType FResultType = bftUnknown;
  std::set<TABSVariant, TValueLess> FSeen;
};
