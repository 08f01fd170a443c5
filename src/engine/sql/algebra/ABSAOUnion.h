// The set operator: UNION, INTERSECT and EXCEPT (MINUS) of two query blocks, with ALL and
// CORRESPONDING [BY (...)]. A query expression (ABSSQLUnion) combines the trees of its
// blocks with one of these per set operator, as the expression nests.
//
// Columns are pairs of one column of each input: the listed names both inputs have
// (CORRESPONDING BY), the first input's columns with a namesake in the second
// (CORRESPONDING), or the columns by position. A result column takes the first input's
// name and the common type of its pair. Rows compare over the pairs column by column,
// NULL equal to NULL and before every value, text case-sensitively.
//
// UNION ALL is the first input's rows, then the second's. Everything else reads both
// inputs ordered on their paired columns and merges them; without ALL the operator is
// DISTINCT, so the fill of the result table (ABSAO.cpp) removes the duplicates the merge
// lets through, and a UNION comes out ascending.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/algebra/ABSAOJoin.h"

enum TABSAOUnionType : uint8_t { autUnion = 0, autIntersect = 1, autExcept = 2 };

class TABSAOUnion : public TABSAOMerging {
 public:
  // Pairs the columns of the inputs (executed with this operator). "Invalid union type = %d" (10336) for a
  // type outside 0..2; "Empty field list, item count = %d" when no pair is found (10337
  // with the number of listed names for CORRESPONDING BY, 10339 with the first input's
  // column count otherwise).
  TABSAOUnion(TABSDatabase& database, std::unique_ptr<TABSAO> first, std::unique_ptr<TABSAO> second, uint8_t unionType,
              bool all, bool corresponding = false, const std::vector<std::string>& correspondingColumns = {});
  ~TABSAOUnion() override;

  uint8_t UnionType() const { return FUnionType; }
  bool All() const { return FAll; }
  // The paired columns: column numbers of the first and of the second input.
  const std::vector<int32_t>& FirstColumns() const { return FFirstColumns; }
  const std::vector<int32_t>& SecondColumns() const { return FSecondColumns; }

  // Without ALL the operator stays DISTINCT whatever the projection asks.
  void SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct) override;
  // A condition on the result must see the rows of both inputs.
  bool PassesConditionsDown() const override { return false; }
  // Executes the inputs and orders them on the paired columns (except for UNION ALL)
  // before the fill.
  void Execute() override;

  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override { return FEof; }
  // An upper bound: both inputs' counts.
  int64_t StreamRecordCount() override;

 protected:
  // The current row's value from the input it came from.
  const TABSVariant& StreamFieldValue(int32_t fieldNo) override;
  // Computed columns read the operator's own columns.
  void BindComputedExpression(TABSExpression& expression) override;

 private:
  // Pairs the columns as the file comment says.
  void PairColumns(bool corresponding, const std::vector<std::string>& correspondingColumns);
  void AddPair(int32_t firstColumn, int32_t secondColumn);
  // The columns of one input's compared pairs.
  std::vector<int32_t> ComparedColumns(const std::vector<int32_t>& columns) const;
  // The current rows of the inputs compared over the pairs: <0, 0, >0.
  int32_t CompareRows();
  // Moves the inputs on past the row handed out last.
  void ApplyPending();
  // Produces the next row; false when there is none.
  bool Produce();
  // The current row comes from the first input (true) or the second.
  void TakeFrom(bool first);

  uint8_t FUnionType;
  bool FAll;
  std::vector<int32_t> FFirstColumns;
  std::vector<int32_t> FSecondColumns;
  // Pairs that can be ordered and compared (no BLOB on either side).
  std::vector<size_t> FComparedPairs;

  bool FEof = true;
  bool FFromFirst = true;
  bool FPendingFirst = false;
  bool FPendingSecond = false;
};
