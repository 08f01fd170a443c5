// The join operator: the rows of two inputs combined, for CROSS, INNER, LEFT, RIGHT and
// FULL joins. The SELECT builder makes one per explicit join and per comma-separated
// pair of FROM references, and hands it the join columns as an ON condition, a USING
// list, the NATURAL flag, or two lists of fields (the equalities taken out of WHERE).
//
// Columns: the first input's output columns, then the second's. A name already used by
// an earlier column is output as name + "_1" (then "_2", ...); the column keeps its
// original name for qualified references ("B.ID"), so that conditions above an outer
// join still find it.
//
// Rows. With join columns both inputs are read ordered on them and merged: the driving
// input (the first for LEFT, the second for RIGHT, the smaller for INNER and FULL) is
// walked row by row, and for each row the other input is positioned at the start of its
// run of equal join values; that place is remembered, so that the following driving rows
// with the same values walk the same run again. Join values compare strictly: a NULL
// matches nothing, not even another NULL. Without join columns the whole other input is
// the run of every driving row, which makes the same walk a nested loop. A join column
// pair whose types sort differently from how they compare (a text against a number) is
// checked for each pair instead of steering the merge, as is what remains of ON; outer
// joins add a NULL-extended row for each row that found no partner. The rows come in the
// order of this walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/ABSDataSet.h"
#include "engine/sql/algebra/ABSAO.h"

// Join types as the SELECT builder numbers them.
enum TABSAOJoinType : uint8_t { ajtCross = 0, ajtInner = 1, ajtLeft = 2, ajtRight = 3, ajtFull = 4 };

// A field named in a list of join columns: [table "."] field.
struct TABSJoinField {
  std::string TableName;
  std::string FieldName;
};

// An operator that merges inputs read in the order of some of their columns: the join,
// and the set operations (ABSAOUnion).
class TABSAOMerging : public TABSAO {
 public:
  using TABSAO::TABSAO;

 protected:
  // Before the input executes: a base table takes the order of `columns` (its column
  // numbers; ascending, case-sensitive) as its ORDER BY, so that it chooses its index
  // before it fits its condition to that index. Other inputs are left alone.
  void RequestInputOrder(TABSAO& input, const std::vector<int32_t>& columns);
  // After the input executed: has it read in the order of `columns` (the index found or
  // made becomes its table's current index unless it is already).
  void OrderInput(TABSAO& input, const std::vector<int32_t>& columns);
  // The merge decides the order in which the inputs are read.
  void PrepareInputOrder() override {}
  // Compares two column values: NULL sorts first and equals NULL, text compares
  // case-sensitively; <0, 0, >0. A failure is "Cannot compare values for fields" with the
  // two names and `code`.
  static int32_t CompareMergeValues(const TABSVariant& left, const TABSVariant& right, const std::string& leftName,
                                    const std::string& rightName, int32_t code);
};

class TABSAOJoin : public TABSAOMerging {
 public:
  // `natural`: every column of the second input is joined to the column of the same
  // name (case-insensitive) in the first; both stay visible. A join type outside 0..4
  // reads as CROSS.
  TABSAOJoin(TABSDatabase& database, std::unique_ptr<TABSAO> first, std::unique_ptr<TABSAO> second, uint8_t joinType,
             bool natural = false);
  ~TABSAOJoin() override;

  uint8_t JoinType() const { return FJoinType; }
  bool Natural() const { return FNatural; }
  // Join columns as column numbers of each input, pair by pair.
  const std::vector<int32_t>& FirstJoinColumns() const { return FFirstJoinColumns; }
  const std::vector<int32_t>& SecondJoinColumns() const { return FSecondJoinColumns; }
  // What remains of ON after its join equalities were taken out (null when nothing).
  TABSExpression* JoinCondition() const { return FJoinCondition.get(); }

  // ON: every top-level conjunct "column = column" with one column in each input becomes
  // a pair of join columns; the rest is the join's own condition.
  void SetOnCondition(std::unique_ptr<TABSExpression> condition);
  // USING: each name is a column of both inputs ("Invalid field for join operation",
  // 10331 / 10332, when an input lacks it).
  void SetUsingColumns(const std::vector<std::string>& columnNames);
  // Pair i joins fields1[i] with fields2[i]; each field may be in either input. "Error -
  // different lists length" (10330) for lists of different length; "Invalid field for
  // join operation" (10331 / 10332) for a field in neither input; "Both join fields are
  // from the same table" (10334) for a pair within one input.
  void AddJoinFields(const std::vector<TABSJoinField>& fields1, const std::vector<TABSJoinField>& fields2);

  // DISTINCT is also set on each input that is not a base table and has no TOP, when the
  // join has no condition of its own and that input's columns are all output by the
  // join or joined on: duplicates then go before joining.
  void SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct) override;
  // Conditions may not pass below an outer join.
  bool PassesConditionsDown() const override;
  // Orders the inputs on the join columns and chooses the driving input before the fill.
  void Execute() override;

  void StreamFirst() override;
  void StreamNext() override;
  bool StreamEof() override { return FPhase == TPhase::Done; }
  // An upper bound without reading: the product of the inputs' counts, plus both counts
  // for outer joins.
  int64_t StreamRecordCount() override;

 protected:
  // NULL for the columns of the side a NULL-extended row lacks.
  const TABSVariant& StreamFieldValue(int32_t fieldNo) override;
  // The own condition as the base binds it; the ON remainder to the inputs.
  void BindExpressions() override;
  // Computed columns read the join's own columns, so that they see the NULLs of an outer
  // join's extended rows.
  void BindComputedExpression(TABSExpression& expression) override;

 private:
  enum class TPhase : uint8_t {
    NextDrive,     // take the driving row the cursor stands on
    Seek,          // move the other input to the run of the driving row's values
    Run,           // walk the run with the driving row
    DriveDone,     // the driving row is through: NULL-extend it when unmatched, then move on
    RunLeftovers,  // FULL: the run is left behind; NULL-extend its unmatched rows
    OtherRest,     // FULL: the driving input is exhausted; the other input's remaining rows
    Done,
  };

  bool IsOuter() const { return FJoinType >= ajtLeft && FJoinType <= ajtFull; }
  // Adds a pair of join columns (column numbers of the first and second input).
  void AddJoinPair(int32_t firstColumn, int32_t secondColumn);
  // Finds a list field in the inputs: the input (0 first, 1 second, -1 none) and the
  // column number there; `preferred` decides for a name both inputs have.
  int32_t LocateJoinField(const TABSJoinField& field, int32_t preferred, int32_t& column) const;
  // Makes output names unique ("_1", "_2", ...) and names unnamed columns.
  void MakeNamesUnique();
  // Sets DISTINCT on an input as SetProjection describes, when that is safe.
  void PushDistinct(TABSAO& input, const std::vector<int32_t>& joinColumns);
  // Splits the join columns into those the inputs are merged on and those checked per
  // pair: a pair whose types compare in another order than each side sorts in (a text
  // against a number or a date) cannot steer the merge.
  void SplitJoinColumns();
  // After the inputs executed: orders them and chooses the driving input.
  void PrepareWalk();
  // Stands the other input on the first row of the remembered run.
  void RestartRun();
  // Leaves the remembered run for phase `next`, first through its leftovers (FULL).
  void LeaveRun(TPhase next);

  // Produces the next row of the walk; false when there is none.
  bool Produce();
  // Copies the driving row's join values; false when one of them is NULL.
  bool LoadDriveKey();
  // The other input's current join values against `key`: <0, 0, >0; an other row with a
  // NULL join value sorts first and never equals.
  int32_t CompareOtherKey(const std::vector<TABSVariant>& key, bool& otherHasNull);
  // Whether the checked join columns are equal (strictly) and the own condition (the rest
  // of ON) holds for the current pair.
  bool PairQualifies();
  // The current row is a pair, or lacks the driving or the other side.
  void SetRowSides(bool driveNull, bool otherNull);
  TABSDataSet& OtherTable() const;

  uint8_t FJoinType;
  bool FNatural;
  std::vector<int32_t> FFirstJoinColumns;
  std::vector<int32_t> FSecondJoinColumns;
  // The join columns split for the walk (SplitJoinColumns), as column numbers of each
  // input.
  std::vector<int32_t> FFirstMergeColumns;
  std::vector<int32_t> FSecondMergeColumns;
  std::vector<int32_t> FFirstCheckedColumns;
  std::vector<int32_t> FSecondCheckedColumns;
  std::unique_ptr<TABSExpression> FJoinCondition;
  // What the columns of a missing side read.
  TABSVariant FNull;

  // ---- the walk ----
  TABSAO* FDrive = nullptr;
  TABSAO* FOther = nullptr;
  const std::vector<int32_t>* FDriveColumns = nullptr;
  const std::vector<int32_t>* FOtherColumns = nullptr;
  TPhase FPhase = TPhase::Done;
  // The phase to go on with after the leftovers of a run.
  TPhase FAfterLeftovers = TPhase::Done;
  std::vector<TABSVariant> FDriveKey;
  bool FDriveMatched = false;
  // The other input moves on before the walk continues (the row was handed out).
  bool FOtherPending = false;
  bool FNullFirst = false;
  bool FNullSecond = false;
  // The remembered run: its first row, its values, its length once walked, and (FULL)
  // which of its rows found a partner.
  bool FRunValid = false;
  TABSBookmark FRunStart;
  std::vector<TABSVariant> FRunKey;
  int64_t FRunLength = 0;
  bool FRunWalked = false;
  int64_t FRunIndex = 0;
  std::vector<bool> FRunMatched;
};
