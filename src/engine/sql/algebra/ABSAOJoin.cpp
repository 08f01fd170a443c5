// The join operator: join columns from ON, USING, NATURAL or field lists, unique output
// names, and the merge walk that produces the combined rows (see the header).
//
// The walk is one state machine for every join type. Its phases hand out one row at a
// time, so the fill of the result table (ABSAO.cpp) drives it through StreamFirst and
// StreamNext; a row handed out from the other input's current record leaves that input
// where it is until the next call moves it on (FOtherPending).
#include "engine/sql/algebra/ABSAOJoin.h"

#include <algorithm>

#include "engine/client/ABSTable.h"
#include "engine/sql/algebra/ABSAOTempNames.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/sql/expr/ABSExprNodeComparison.h"
#include "engine/sql/expr/ABSExprNodeField.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/types/ABSExcept.h"

// ---- merging operators ----

void TABSAOMerging::OrderInput(TABSAO& input, const std::vector<int32_t>& columns) {
  // Needs the input's result table before anything else, so an input without one throws even when
  // there are no merge columns; each merge column is then mapped to its field in that table and
  // one index over all of them is found or created, every column ASC and CASE.
  TABSTable* table = input.ResultTable();
  if (table == nullptr) throw EABSException(10308, "Nil pointer occured");
  if (columns.empty()) return;
  std::vector<std::string> names;
  for (int32_t column : columns) {
    std::string name = ResultFieldName(input, column);
    // An empty result-field name means the column has no field in the result table, reported with
    // code 10309.
    if (name.empty())
      throw EABSException(10309, "Invalid field link: table name = %s, FieldNo = %d", {table->TableName(), column});
    names.push_back(std::move(name));
  }
  bool created = false;
  std::string indexName = table->FindOrCreateIndex(names, std::vector<std::string>(names.size(), "ASC"),
                                                   std::vector<std::string>(names.size(), "CASE"), created);
  // Only an index this call created is handed to RememberTemporaryIndex; an existing one is used
  // as it is.
  if (created) RememberTemporaryIndex(*table, indexName);
  // Switching a base table's index would drop the key range its condition is read with.
  if (!SameName(table->IndexName(), indexName)) table->SetIndexName(indexName);
}

// Asks a base-table input, before it executes, to read in merge-column order through an ORDER BY
// of the plain field names; other inputs and an empty column list are left alone.
void TABSAOMerging::RequestInputOrder(TABSAO& input, const std::vector<int32_t>& columns) {
  if (!input.IsBaseTable() || columns.empty()) return;
  std::vector<TABSOrderByItem> items;
  for (int32_t column : columns) items.push_back({{}, input.FieldLink(column).FieldName, false, false});
  input.SetOrderBy(items);
}

// Turns the variant comparison into a key order through KeyOrder, and rewraps a failing comparison
// with the caller's code and both field names.
int32_t TABSAOMerging::CompareMergeValues(const TABSVariant& left, const TABSVariant& right,
                                          const std::string& leftName, const std::string& rightName, int32_t code) {
  try {
    return KeyOrder(left.Compare(right, true));
  } catch (const EABSException& e) {
    throw EABSException(code, "Cannot compare values for fields: %s, %s. Error: %s",
                        {leftName, rightName, e.Message()});
  }
}

namespace {

// The code of a failing comparison of join values. Join values are compared only when
// neither is NULL, which makes the comparison strict.
constexpr int32_t kJoinCompareCode = 10328;

// The name an error gives an input: its alias, else the table its first column is of.
std::string InputName(const TABSAO& input) {
  // The alias wins when set; with no alias and no columns the empty alias is returned, and a first
  // column with no table names also gives an empty name.
  if (!input.Alias().empty() || input.FieldCount() == 0) return input.Alias();
  const std::vector<std::string>& tableNames = input.FieldLink(0).TableNames;
  return tableNames.empty() ? std::string() : tableNames.front();
}

// Whether values of the two types compare in the order in which an index sorts each
// type: not so for a text against a number or a date, which compare as texts or dates.
bool SortsAsItCompares(TABSAdvancedFieldType first, TABSAdvancedFieldType second) {
  // Same base type, both numeric, both date-time or both text: an integer joined to a float
  // merges, while a text joined to a number is left to PairQualifies.
  const TABSBaseFieldType a = AdvancedToBaseType(first);
  const TABSBaseFieldType b = AdvancedToBaseType(second);
  return a == b || (IsNumericBaseType(a) && IsNumericBaseType(b)) || (IsDateTimeBaseType(a) && IsDateTimeBaseType(b)) ||
         (IsStringBaseType(a) && IsStringBaseType(b));
}

std::string QualifiedName(const TABSJoinField& field) {
  return field.TableName.empty() ? field.FieldName : field.TableName + "." + field.FieldName;
}

}  // namespace

TABSAOJoin::TABSAOJoin(TABSDatabase& database, std::unique_ptr<TABSAO> first, std::unique_ptr<TABSAO> second,
                       uint8_t joinType, bool natural)
    : TABSAOMerging(database, std::move(first), std::move(second)),
      FJoinType(joinType <= ajtFull ? joinType : uint8_t(ajtCross)),
      FNatural(natural) {
  if (!FFirst || !FSecond) throw EABSException(10308, "Nil pointer occured");
  // The first input's columns are added before the second's, so this operator's column numbers run
  // over the first input and then the second.
  for (TABSAO* input : {FFirst.get(), FSecond.get()}) {
    // start is where this input's links begin, so start + i meets the i-th output column of the
    // input.
    const size_t start = FieldLinks().size();
    AddInputColumns(*input);
    // A column of a nested join keeps the name qualified references find it by; its
    // unique name stays the output name.
    if (dynamic_cast<TABSAOJoin*>(input) == nullptr) continue;
    const std::vector<int32_t> columns = input->OutputColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
      TABSFieldLink& link = MutableFieldLinks()[start + i];
      const TABSFieldLink& source = input->FieldLink(columns[i]);
      link.FieldName = source.FieldName;
      link.DisplayName = source.DisplayName;
    }
  }
  // Runs after both inputs are in, so a name the second input shares with the first gets a suffix
  // on the second's column while the first keeps its own.
  MakeNamesUnique();
  // NATURAL compares the inputs' own output names, untouched by the suffixes added here; each
  // second-input column pairs with the first first-input column of the same name, and a name found
  // in one input only adds no pair.
  if (FNatural) {
    const std::vector<int32_t> firstColumns = FFirst->OutputColumns();
    for (int32_t secondColumn : FSecond->OutputColumns()) {
      const std::string& name = FSecond->FieldLink(secondColumn).OutputName();
      const auto match = std::find_if(firstColumns.begin(), firstColumns.end(), [&](int32_t column) {
        return SameName(FFirst->FieldLink(column).OutputName(), name);
      });
      if (match != firstColumns.end()) AddJoinPair(*match, secondColumn);
    }
  }
}

TABSAOJoin::~TABSAOJoin() = default;

// A link whose output name already belongs to an earlier link gets a DisplayName of that name plus
// "_" and the lowest free counter: for columns A and A the second becomes A_1. A link without a
// FieldName first gets a temporary expression name.
void TABSAOJoin::MakeNamesUnique() {
  std::vector<TABSFieldLink>& links = MutableFieldLinks();
  for (size_t i = 0; i < links.size(); ++i) {
    TABSFieldLink& link = links[i];
    if (link.FieldName.empty()) link.FieldName = NewTemporaryName(kABSExpressionColumnPrefix);
    auto taken = [&](const std::string& name) {
      return std::any_of(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(i),
                         [&](const TABSFieldLink& earlier) { return SameName(earlier.OutputName(), name); });
    };
    if (!taken(link.OutputName())) continue;
    const std::string base = link.OutputName();
    std::string name;
    for (int32_t counter = 1; name.empty() || taken(name); ++counter) name = base + "_" + std::to_string(counter);
    link.DisplayName = name;
  }
}

// ---- join columns ----

void TABSAOJoin::AddJoinPair(int32_t firstColumn, int32_t secondColumn) {
  // The two lists stay parallel: entry i of each is one equality, first-input column and
  // second-input column.
  FFirstJoinColumns.push_back(firstColumn);
  FSecondJoinColumns.push_back(secondColumn);
}

// Equalities between one column of each input become join pairs, whether they are the whole ON
// condition or children of a top-level AND; the rest stays in FJoinCondition and is tested on each
// candidate pair. For ON a.x = b.y AND a.z > 5 the pair (x, y) is taken and a.z > 5 becomes the
// new root.
void TABSAOJoin::SetOnCondition(std::unique_ptr<TABSExpression> condition) {
  if (!condition || condition->Root() == nullptr) return;
  // The two columns of a join equality, in the order of the inputs.
  auto takeEquality = [&](TABSExprNode& node) {
    if (!node.IsJoinEquality(FFirst.get(), FSecond.get())) return false;
    auto* comparison = dynamic_cast<TABSExprNodeComparison*>(&node);
    if (comparison == nullptr) return false;
    auto* left = dynamic_cast<TABSExprNodeField*>(&comparison->Left());
    auto* right = dynamic_cast<TABSExprNodeField*>(&comparison->Right());
    if (left == nullptr || right == nullptr) return false;
    int32_t firstColumn = -1;
    int32_t secondColumn = -1;
    // When the left field matches exactly one column of the first input the comparison reads first
    // = second, otherwise second = first, so b.y = a.x gives the same pair as a.x = b.y.
    if (left->CountMatches(*FFirst, firstColumn) == 1) {
      right->CountMatches(*FSecond, secondColumn);
    } else {
      left->CountMatches(*FSecond, secondColumn);
      right->CountMatches(*FFirst, firstColumn);
    }
    // An equality whose columns were not both found stays in the residual condition.
    if (firstColumn < 0 || secondColumn < 0) return false;
    AddJoinPair(firstColumn, secondColumn);
    return true;
  };
  TABSExprNode& root = *condition->Root();
  if (root.Operator() == doAND) {
    // i stays in place after a release and moves on only past a child that is kept.
    for (int32_t i = 0; i < root.ChildCount();) {
      if (takeEquality(root.Child(i)))
        root.ReleaseChild(i);
      else
        ++i;
    }
    // With every child taken nothing is left to test, and no condition is stored.
    if (root.ChildCount() == 0) return;
    // A single remaining child replaces the AND as the root.
    if (root.ChildCount() == 1) condition->SetRoot(root.ReleaseChild(0));
  } else if (takeEquality(root)) {
    return;
  }
  FJoinCondition = std::move(condition);
}

// Each USING name is looked up in both inputs without a table name; 10332 reports a name the first
// input has and the second lacks, 10331 any other miss, and FieldExists is 1 when exactly one
// input has it.
void TABSAOJoin::SetUsingColumns(const std::vector<std::string>& columnNames) {
  for (size_t i = 0; i < columnNames.size(); ++i) {
    const std::string& name = columnNames[i];
    const int32_t firstColumn = FFirst->FindField(name, {});
    const int32_t secondColumn = FSecond->FindField(name, {});
    if (firstColumn < 0 || secondColumn < 0) {
      const bool inFirst = firstColumn >= 0;
      TABSAO& lacking = inFirst ? *FSecond : *FFirst;
      throw EABSException(inFirst ? 10332 : 10331,
                          "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                          "FieldExists = %d",
                          {InputName(lacking), name, int32_t(i), (inFirst || secondColumn >= 0) ? 1 : 0});
    }
    AddJoinPair(firstColumn, secondColumn);
  }
}

// Returns 0 or 1 for the input that resolves the field, preferred when both do, -1 when neither,
// and sets column to that input's first match, or -1.
int32_t TABSAOJoin::LocateJoinField(const TABSJoinField& field, int32_t preferred, int32_t& column) const {
  const std::vector<int32_t> inFirst = FFirst->ResolveField(field.FieldName, field.TableName, true);
  const std::vector<int32_t> inSecond = FSecond->ResolveField(field.FieldName, field.TableName, true);
  int32_t side = -1;
  if (!inFirst.empty() && !inSecond.empty())
    side = preferred;
  else if (!inFirst.empty())
    side = 0;
  else if (!inSecond.empty())
    side = 1;
  column = side < 0 ? -1 : (side == 0 ? inFirst : inSecond).front();
  return side;
}

// fields1 prefers the first input and fields2 the second when a name resolves in both, so an
// unqualified a = a still pairs across the inputs; the pair is stored first-input column first,
// whichever list named it. Unresolved fields raise 10331 for fields1 or 10332 for fields2, fields1
// checked first.
void TABSAOJoin::AddJoinFields(const std::vector<TABSJoinField>& fields1, const std::vector<TABSJoinField>& fields2) {
  if (fields1.size() != fields2.size()) {
    throw EABSException(10330, "Error - different lists length. L1 = %d, L2 = %d",
                        {int32_t(fields1.size()), int32_t(fields2.size())});
  }
  for (size_t i = 0; i < fields1.size(); ++i) {
    int32_t column1 = -1;
    int32_t column2 = -1;
    const int32_t side1 = LocateJoinField(fields1[i], 0, column1);
    const int32_t side2 = LocateJoinField(fields2[i], 1, column2);
    for (auto [side, field, code] : {std::tuple{side1, &fields1[i], 10331}, {side2, &fields2[i], 10332}}) {
      if (side >= 0) continue;
      throw EABSException(code,
                          "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                          "FieldExists = %d",
                          {field->TableName, field->FieldName, int32_t(i), 0});
    }
    if (side1 == side2) {
      throw EABSException(10334,
                          "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.",
                          {QualifiedName(fields1[i]), QualifiedName(fields2[i]), column1, column2});
    }
    if (side1 == 0)
      AddJoinPair(column1, column2);
    else
      AddJoinPair(column2, column1);
  }
}

// ---- settings ----

bool TABSAOJoin::PassesConditionsDown() const { return TABSAO::PassesConditionsDown() && !IsOuter(); }

void TABSAOJoin::SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct) {
  TABSAO::SetProjection(items, distinct);
  // DISTINCT is passed down only while the join has no residual join condition, no condition and
  // has not executed.
  if (!distinct || FJoinCondition || FCondition || FExecuted) return;
  PushDistinct(*FFirst, FFirstJoinColumns);
  PushDistinct(*FSecond, FSecondJoinColumns);
}

void TABSAOJoin::PushDistinct(TABSAO& input, const std::vector<int32_t>& joinColumns) {
  // An input that is a base table, already distinct, or has a TOP or first-row setting is left as
  // it is.
  if (input.IsBaseTable() || input.Distinct() || input.TopRowCount() >= 0 || input.FirstRow() >= 0) return;
  // The columns of the input the join still needs.
  std::vector<int32_t> needed = joinColumns;
  for (int32_t column : OutputColumns()) {
    const TABSFieldLink& link = FieldLink(column);
    if (link.Expression != nullptr) return;  // a computed column may read any input column
    if (link.SourceOperator == &input) needed.push_back(link.SourceFieldNo);
  }
  // Only when the input keeps every column it outputs now: its column numbers, which
  // this join's columns refer to, then stay as they are, and removing its duplicates
  // cannot remove a row the join would have told apart.
  std::vector<TABSSelectListItem> items;
  for (int32_t column : input.OutputColumns()) {
    // One input column the join does not need, or whose output name does not resolve back to
    // exactly that column, stops the push entirely.
    if (std::find(needed.begin(), needed.end(), column) == needed.end()) return;
    TABSSelectListItem item;
    item.FieldName = input.FieldLink(column).OutputName();
    const std::vector<int32_t> found = input.ResolveField(item.FieldName, {}, true);
    if (found.size() != 1 || found.front() != column) return;
    items.push_back(std::move(item));
  }
  // The projection names every output column, so the input keeps its column numbers and only drops
  // duplicate rows.
  if (!items.empty()) input.SetProjection(items, true);
}

// ---- execution ----

void TABSAOJoin::Execute() {
  // Join columns are split first so RequestInputOrder reaches base tables before they execute;
  // PrepareWalk then orders the executed result tables and picks the driving input before the base
  // Execute fills the result through StreamFirst and StreamNext.
  if (FExecuted) return;
  SplitJoinColumns();
  RequestInputOrder(*FFirst, FFirstMergeColumns);
  RequestInputOrder(*FSecond, FSecondMergeColumns);
  FFirst->Execute();
  FSecond->Execute();
  PrepareWalk();
  TABSAO::Execute();
}

// Pairs whose types sort as they compare become merge columns, followed by the walk through the
// ordered inputs; the rest become checked columns for PairQualifies. With no merge column the keys
// are empty, every other row compares equal, and each driving row is walked against the whole
// other input.
void TABSAOJoin::SplitJoinColumns() {
  FFirstMergeColumns.clear();
  FSecondMergeColumns.clear();
  FFirstCheckedColumns.clear();
  FSecondCheckedColumns.clear();
  for (size_t i = 0; i < FFirstJoinColumns.size(); ++i) {
    const int32_t firstColumn = FFirstJoinColumns[i];
    const int32_t secondColumn = FSecondJoinColumns[i];
    const bool mergeable = SortsAsItCompares(FFirst->FieldDataType(firstColumn), FSecond->FieldDataType(secondColumn));
    (mergeable ? FFirstMergeColumns : FFirstCheckedColumns).push_back(firstColumn);
    (mergeable ? FSecondMergeColumns : FSecondCheckedColumns).push_back(secondColumn);
  }
}

// RIGHT drives with the second input, INNER and FULL with the input of fewer records (the first on
// a tie), every other type with the first; DriveDone hands out unmatched driving rows of an outer
// join.
void TABSAOJoin::PrepareWalk() {
  OrderInput(*FFirst, FFirstMergeColumns);
  OrderInput(*FSecond, FSecondMergeColumns);
  bool driveFirst = true;
  if (FJoinType == ajtRight)
    driveFirst = false;
  else if (FJoinType == ajtInner || FJoinType == ajtFull)
    driveFirst = FFirst->RecordCount() <= FSecond->RecordCount();
  FDrive = driveFirst ? FFirst.get() : FSecond.get();
  FOther = driveFirst ? FSecond.get() : FFirst.get();
  FDriveColumns = driveFirst ? &FFirstMergeColumns : &FSecondMergeColumns;
  FOtherColumns = driveFirst ? &FSecondMergeColumns : &FFirstMergeColumns;
}

void TABSAOJoin::BindExpressions() {
  // The residual join condition is bound to both inputs because PairQualifies tests it on their
  // current rows.
  TABSAO::BindExpressions();
  if (FJoinCondition) FJoinCondition->BindToOperators(FFirst.get(), FSecond.get(), nullptr);
}

void TABSAOJoin::BindComputedExpression(TABSExpression& expression) {
  // Computed columns read this operator's own columns, so they see the NULL side StreamFieldValue
  // gives an unmatched row.
  expression.BindToOperators(this, nullptr, nullptr);
}

int64_t TABSAOJoin::StreamRecordCount() {
  // For 3 and 4 rows this gives 12 for an inner or cross join and 12 + 7 = 19 for an outer one; no
  // join type here yields more rows.
  const int64_t first = FFirst->RecordCount();
  const int64_t second = FSecond->RecordCount();
  return first * second + (IsOuter() ? first + second : 0);
}

const TABSVariant& TABSAOJoin::StreamFieldValue(int32_t fieldNo) {
  // Plain columns of an input flagged NULL for the current row give FNull instead of that input's
  // value; computed columns are evaluated as usual.
  const TABSFieldLink& link = FieldLink(fieldNo);
  if (link.Expression == nullptr &&
      ((FNullFirst && link.SourceOperator == FFirst.get()) || (FNullSecond && link.SourceOperator == FSecond.get()))) {
    return FNull;
  }
  return TABSAO::StreamFieldValue(fieldNo);
}

// ---- the walk ----

TABSDataSet& TABSAOJoin::OtherTable() const {
  // Run bookmarks are taken and restored on the other input's result table, which must exist.
  TABSTable* table = FOther->ResultTable();
  if (table == nullptr) throw EABSException(10308, "Nil pointer occured");
  return *table;
}

void TABSAOJoin::SetRowSides(bool driveNull, bool otherNull) {
  // Translates NULL flags for the driving and other input into flags for the first and second
  // input, whichever drives.
  const bool driveIsFirst = FDrive == FFirst.get();
  FNullFirst = driveIsFirst ? driveNull : otherNull;
  FNullSecond = driveIsFirst ? otherNull : driveNull;
}

bool TABSAOJoin::LoadDriveKey() {
  // Copies the driving row's merge values so they stay valid while other rows are read; a NULL in
  // any of them returns false, as such a row matches nothing.
  FDriveKey.resize(FDriveColumns->size());
  for (size_t i = 0; i < FDriveColumns->size(); ++i) {
    const TABSVariant& value = FDrive->FieldValue((*FDriveColumns)[i]);
    if (value.IsNull()) return false;
    FDriveKey[i].Assign(value);
  }
  return true;
}

int32_t TABSAOJoin::CompareOtherKey(const std::vector<TABSVariant>& key, bool& otherHasNull) {
  // Gives the sign of the other input's current key against key, the first differing column
  // deciding.
  otherHasNull = false;
  for (size_t i = 0; i < key.size(); ++i) {
    const int32_t otherColumn = (*FOtherColumns)[i];
    const TABSVariant& value = FOther->FieldValue(otherColumn);
    if (value.IsNull()) {
      // NULL sorts first and matches nothing.
      otherHasNull = true;
      return -1;
    }
    const int32_t order = CompareMergeValues(value, key[i], FOther->FieldName(otherColumn),
                                             FDrive->FieldName((*FDriveColumns)[i]), kJoinCompareCode);
    if (order != 0) return order;
  }
  return 0;
}

bool TABSAOJoin::PairQualifies() {
  // A pair qualifies when every checked column pair is non-NULL and equal and the residual
  // condition, if any, holds on the two current rows.
  for (size_t i = 0; i < FFirstCheckedColumns.size(); ++i) {
    const int32_t firstColumn = FFirstCheckedColumns[i];
    const int32_t secondColumn = FSecondCheckedColumns[i];
    const TABSVariant& firstValue = FFirst->FieldValue(firstColumn);
    const TABSVariant& secondValue = FSecond->FieldValue(secondColumn);
    if (firstValue.IsNull() || secondValue.IsNull()) return false;
    if (CompareMergeValues(firstValue, secondValue, FFirst->FieldName(firstColumn), FSecond->FieldName(secondColumn),
                           kJoinCompareCode) != 0)
      return false;
  }
  return !FJoinCondition || FJoinCondition->IsTrue();
}

void TABSAOJoin::RestartRun() {
  // Returns the other input to the run's first row so it can be walked again.
  OtherTable().GotoBookmark(FRunStart);
  FRunIndex = 0;
  FOtherPending = false;
}

void TABSAOJoin::LeaveRun(TPhase next) {
  // A FULL join whose run has an unmatched row rewinds it to hand those rows out before entering
  // next; otherwise next is entered at once.
  FAfterLeftovers = next;
  if (FJoinType == ajtFull && std::find(FRunMatched.begin(), FRunMatched.end(), false) != FRunMatched.end()) {
    RestartRun();
    FPhase = TPhase::RunLeftovers;
    return;
  }
  // The other input already stands on the first row after the run.
  FRunValid = false;
  FPhase = next;
}

void TABSAOJoin::StreamFirst() {
  // A missing driving input means Execute did not prepare the walk, so it is prepared here.
  if (FDrive == nullptr) {
    SplitJoinColumns();
    FFirst->Execute();
    FSecond->Execute();
    PrepareWalk();
  }
  FDrive->First();
  FOther->First();
  FRunValid = false;
  FOtherPending = false;
  FNullFirst = FNullSecond = false;
  FPhase = TPhase::NextDrive;
  if (!Produce()) FPhase = TPhase::Done;
}

void TABSAOJoin::StreamNext() {
  if (FPhase == TPhase::Done) return;
  if (!Produce()) FPhase = TPhase::Done;
}

// Runs the phases until one hands out a row (true) or the walk ends (false); a returned row stays
// current until the next call.
bool TABSAOJoin::Produce() {
  const bool full = FJoinType == ajtFull;
  for (;;) {
    switch (FPhase) {
      case TPhase::NextDrive: {
        // At the end of the driving input a FULL join still hands out the other input's remaining
        // rows, after any unmatched rows of the pending run.
        if (FDrive->Eof()) {
          const TPhase next = full ? TPhase::OtherRest : TPhase::Done;
          if (FRunValid)
            LeaveRun(next);
          else
            FPhase = next;
          continue;
        }
        FDriveMatched = false;
        // A driving row with a NULL key skips the search and goes to DriveDone, where an outer
        // join still hands it out.
        if (!LoadDriveKey()) {
          FPhase = TPhase::DriveDone;
          continue;
        }
        // A driving row with the last run's key replays that run from its bookmark: driving keys
        // 5, 5 against other keys 5, 5, 5 pair the second 5 with the same three rows.
        if (FRunValid) {
          bool sameRun = true;
          for (size_t i = 0; i < FDriveKey.size() && sameRun; ++i) {
            const std::string& name = FDrive->FieldName((*FDriveColumns)[i]);
            sameRun = CompareMergeValues(FDriveKey[i], FRunKey[i], name, name, kJoinCompareCode) == 0;
          }
          if (sameRun) {
            RestartRun();
            FPhase = TPhase::Run;
            continue;
          }
          // The driving input is ordered: the run will not be needed again.
          LeaveRun(TPhase::Seek);
          continue;
        }
        FPhase = TPhase::Seek;
        continue;
      }
      case TPhase::Seek: {
        if (FOtherPending) {
          FOther->Next();
          FOtherPending = false;
        }
        int32_t order = 1;
        // Other rows below the driving key cannot match it or any later driving row; a FULL join
        // hands each out with the driving side NULL, other joins skip it.
        while (!FOther->Eof()) {
          bool otherHasNull = false;
          order = CompareOtherKey(FDriveKey, otherHasNull);
          if (order >= 0) break;
          if (full) {
            // A row no driving row can match any more.
            SetRowSides(true, false);
            FOtherPending = true;
            return true;
          }
          FOther->Next();
        }
        // An equal key starts a run at the current other row; a greater key or the end leaves the
        // driving row unmatched and the other input in place for the next driving row.
        if (!FOther->Eof() && order == 0) {
          FRunValid = true;
          FRunStart = OtherTable().GetBookmark();
          FRunKey.resize(FDriveKey.size());
          for (size_t i = 0; i < FDriveKey.size(); ++i) FRunKey[i].Assign(FDriveKey[i]);
          FRunWalked = false;
          FRunLength = 0;
          FRunIndex = 0;
          FRunMatched.clear();
          FPhase = TPhase::Run;
        } else {
          FPhase = TPhase::DriveDone;
        }
        continue;
      }
      case TPhase::Run: {
        // Passing the pending row also counts it, so FRunIndex stays the position within the run.
        if (FOtherPending) {
          FOther->Next();
          ++FRunIndex;
          FOtherPending = false;
        }
        for (;;) {
          // The first pass ends where the key changes and, in a FULL join, adds a matched flag per
          // new run row; a replay stops after the recorded length instead.
          if (FRunWalked) {
            if (FRunIndex >= FRunLength) break;
          } else {
            bool otherHasNull = false;
            if (FOther->Eof() || CompareOtherKey(FRunKey, otherHasNull) != 0) break;
            if (full && FRunIndex == static_cast<int64_t>(FRunMatched.size())) FRunMatched.push_back(false);
          }
          SetRowSides(false, false);
          if (PairQualifies()) {
            FDriveMatched = true;
            if (full) FRunMatched[static_cast<size_t>(FRunIndex)] = true;
            FOtherPending = true;
            return true;
          }
          FOther->Next();
          ++FRunIndex;
        }
        // After its first full pass the run's length is known and replays no longer compare keys.
        if (!FRunWalked) {
          FRunWalked = true;
          FRunLength = FRunIndex;
        }
        FPhase = TPhase::DriveDone;
        continue;
      }
      case TPhase::DriveDone: {
        // An unmatched driving row of an outer join is handed out once with the other side NULL;
        // setting FDriveMatched lets the next call move on.
        if (!FDriveMatched && IsOuter()) {
          FDriveMatched = true;
          SetRowSides(false, true);
          return true;
        }
        FDrive->Next();
        FPhase = TPhase::NextDrive;
        continue;
      }
      case TPhase::RunLeftovers: {
        if (FOtherPending) {
          FOther->Next();
          ++FRunIndex;
          FOtherPending = false;
        }
        // Walks the rewound run to its end, handing out each row no driving row matched with the
        // driving side NULL, which leaves the other input after the run.
        while (FRunIndex < FRunLength) {
          if (!FRunMatched[static_cast<size_t>(FRunIndex)]) {
            SetRowSides(true, false);
            FOtherPending = true;
            return true;
          }
          FOther->Next();
          ++FRunIndex;
        }
        // The other input now stands on the first row after the run.
        FRunValid = false;
        FPhase = FAfterLeftovers;
        continue;
      }
      case TPhase::OtherRest: {
        // Every remaining other row is handed out with the driving side NULL.
        if (FOtherPending) {
          FOther->Next();
          FOtherPending = false;
        }
        if (FOther->Eof()) {
          FPhase = TPhase::Done;
          continue;
        }
        SetRowSides(true, false);
        FOtherPending = true;
        return true;
      }
      // StreamFirst and StreamNext keep the walk in Done once Produce reports the end.
      case TPhase::Done:
        return false;
    }
  }
}
