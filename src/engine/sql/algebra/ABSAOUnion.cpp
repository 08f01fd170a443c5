// The set operator: pairing the columns of its inputs, their common types, and the merge
// of the two ordered inputs (see the header).
//
// The merge hands out one row at a time to the fill of the result table (ABSAO.cpp); a
// row handed out from an input's current record leaves that input where it is until the
// next step moves it on (FPendingFirst, FPendingSecond).
#include "engine/sql/algebra/ABSAOUnion.h"

#include <algorithm>

#include "engine/client/ABSTable.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/sql/expr/ABSExpression.h"
#include "engine/types/ABSExcept.h"

namespace {

// The code of a failing comparison of two rows.
constexpr int32_t kUnionCompareCode = 10335;

// Characters a text column needs for a value of another type converted into it (numbers,
// dates and times written out).
constexpr int32_t kConvertedTextSize = 40;

// The type a result column takes for a pair; a pair without a common type keeps the
// first input's type, into which the second input's values are then converted.
TABSAdvancedFieldType PairType(TABSAdvancedFieldType first, TABSAdvancedFieldType second) {
  if (first == second) return first;
  const TABSAdvancedFieldType common = ResultAdvancedType(first, second, false);
  return common == aftUnknown ? first : common;
}

int32_t PairSize(TABSAdvancedFieldType type, TABSAdvancedFieldType first, int32_t firstSize,
                 TABSAdvancedFieldType second, int32_t secondSize) {
  if (!IsStringOrBytesAdvancedType(type)) return std::max(firstSize, secondSize);
  int32_t size = 0;
  for (auto [sideType, sideSize] : {std::pair{first, firstSize}, {second, secondSize}}) {
    size = std::max(size, IsStringOrBytesAdvancedType(sideType) ? sideSize : kConvertedTextSize);
  }
  return size;
}

}  // namespace

TABSAOUnion::TABSAOUnion(TABSDatabase& database, std::unique_ptr<TABSAO> first, std::unique_ptr<TABSAO> second,
                         uint8_t unionType, bool all, bool corresponding,
                         const std::vector<std::string>& correspondingColumns)
    : TABSAOMerging(database, std::move(first), std::move(second)), FUnionType(unionType), FAll(all) {
  if (FUnionType > autExcept) throw EABSException(10336, "Invalid union type = %d", {int32_t(FUnionType)});
  if (!FFirst || !FSecond) throw EABSException(10308, "Nil pointer occured");
  PairColumns(corresponding, correspondingColumns);
  if (FFirstColumns.empty()) {
    if (corresponding && !correspondingColumns.empty())
      throw EABSException(10337, "Empty field list, item count = %d", {int32_t(correspondingColumns.size())});
    throw EABSException(10339, "Empty field list, item count = %d", {int32_t(FFirst->OutputColumns().size())});
  }
  if (!FAll) SetProjection({TABSSelectListItem{{}, {}, true, {}}}, true);
}

TABSAOUnion::~TABSAOUnion() = default;

void TABSAOUnion::PairColumns(bool corresponding, const std::vector<std::string>& correspondingColumns) {
  const std::vector<int32_t> firstColumns = FFirst->OutputColumns();
  const std::vector<int32_t> secondColumns = FSecond->OutputColumns();
  // The output column of `input` named `name`, or -1.
  auto find = [](TABSAO& input, const std::vector<int32_t>& columns, const std::string& name) {
    const auto match = std::find_if(columns.begin(), columns.end(), [&](int32_t column) {
      return SameName(input.FieldLink(column).OutputName(), name);
    });
    return match == columns.end() ? -1 : *match;
  };
  if (!corresponding) {
    for (size_t i = 0; i < std::min(firstColumns.size(), secondColumns.size()); ++i)
      AddPair(firstColumns[i], secondColumns[i]);
    return;
  }
  if (correspondingColumns.empty()) {
    for (int32_t column : firstColumns) {
      const int32_t match = find(*FSecond, secondColumns, FFirst->FieldLink(column).OutputName());
      if (match >= 0) AddPair(column, match);
    }
    return;
  }
  for (const std::string& name : correspondingColumns) {
    const int32_t firstColumn = find(*FFirst, firstColumns, name);
    const int32_t secondColumn = find(*FSecond, secondColumns, name);
    if (firstColumn < 0 || secondColumn < 0) continue;
    // A name listed twice is one column.
    if (std::find(FFirstColumns.begin(), FFirstColumns.end(), firstColumn) != FFirstColumns.end()) continue;
    AddPair(firstColumn, secondColumn);
  }
}

void TABSAOUnion::AddPair(int32_t firstColumn, int32_t secondColumn) {
  const TABSFieldLink& first = FFirst->FieldLink(firstColumn);
  const TABSFieldLink& second = FSecond->FieldLink(secondColumn);
  TABSFieldLink link;
  link.FieldName = first.OutputName();
  link.DataType = PairType(first.DataType, second.DataType);
  link.DataSize = PairSize(link.DataType, first.DataType, first.DataSize, second.DataType, second.DataSize);
  link.TableNames = first.TableNames;
  if (!FFirst->Alias().empty()) link.TableNames.push_back(FFirst->Alias());
  // The pair's number: the value comes from whichever input the row is from.
  link.SourceFieldNo = static_cast<int32_t>(FFirstColumns.size());
  if (!IsBlobAdvancedType(first.DataType) && !IsBlobAdvancedType(second.DataType))
    FComparedPairs.push_back(FFirstColumns.size());
  FFirstColumns.push_back(firstColumn);
  FSecondColumns.push_back(secondColumn);
  AddFieldLink(std::move(link));
}

void TABSAOUnion::SetProjection(const std::vector<TABSSelectListItem>& items, bool distinct) {
  TABSAO::SetProjection(items, distinct || !FAll);
}

void TABSAOUnion::BindComputedExpression(TABSExpression& expression) {
  expression.BindToOperators(this, nullptr, nullptr);
}

// ---- execution ----

std::vector<int32_t> TABSAOUnion::ComparedColumns(const std::vector<int32_t>& columns) const {
  std::vector<int32_t> compared;
  for (size_t pair : FComparedPairs) compared.push_back(columns[pair]);
  return compared;
}

void TABSAOUnion::Execute() {
  if (FExecuted) return;
  const bool merged = FUnionType != autUnion || !FAll;
  if (merged) {
    RequestInputOrder(*FFirst, ComparedColumns(FFirstColumns));
    RequestInputOrder(*FSecond, ComparedColumns(FSecondColumns));
  }
  // The inputs run here rather than when the operator is made: only now do the
  // statement's table locks protect their reading.
  FFirst->Execute();
  FSecond->Execute();
  if (merged) {
    OrderInput(*FFirst, ComparedColumns(FFirstColumns));
    OrderInput(*FSecond, ComparedColumns(FSecondColumns));
  }
  TABSAO::Execute();
}

int64_t TABSAOUnion::StreamRecordCount() { return FFirst->RecordCount() + FSecond->RecordCount(); }

const TABSVariant& TABSAOUnion::StreamFieldValue(int32_t fieldNo) {
  const TABSFieldLink& link = FieldLink(fieldNo);
  if (link.Expression != nullptr || link.SourceOperator != nullptr) return TABSAO::StreamFieldValue(fieldNo);
  const auto pair = static_cast<size_t>(link.SourceFieldNo);
  return FFromFirst ? FFirst->FieldValue(FFirstColumns[pair]) : FSecond->FieldValue(FSecondColumns[pair]);
}

// ---- the merge ----

int32_t TABSAOUnion::CompareRows() {
  for (size_t pair : FComparedPairs) {
    const int32_t firstColumn = FFirstColumns[pair];
    const int32_t secondColumn = FSecondColumns[pair];
    const int32_t order =
        CompareMergeValues(FFirst->FieldValue(firstColumn), FSecond->FieldValue(secondColumn),
                           FFirst->FieldName(firstColumn), FSecond->FieldName(secondColumn), kUnionCompareCode);
    if (order != 0) return order;
  }
  return 0;
}

void TABSAOUnion::ApplyPending() {
  if (FPendingFirst) FFirst->Next();
  if (FPendingSecond) FSecond->Next();
  FPendingFirst = FPendingSecond = false;
}

void TABSAOUnion::TakeFrom(bool first) {
  FFromFirst = first;
  (first ? FPendingFirst : FPendingSecond) = true;
}

void TABSAOUnion::StreamFirst() {
  FFirst->First();
  FSecond->First();
  FPendingFirst = FPendingSecond = false;
  FEof = !Produce();
}

void TABSAOUnion::StreamNext() {
  if (!FEof) FEof = !Produce();
}

bool TABSAOUnion::Produce() {
  ApplyPending();
  const bool firstEof = FFirst->Eof();
  const bool secondEof = FSecond->Eof();
  if (FUnionType == autUnion) {
    if (firstEof && secondEof) return false;
    if (FAll || firstEof || secondEof) {
      TakeFrom(!firstEof);
      return true;
    }
    const int32_t order = CompareRows();
    if (order == 0) {
      // The first input's row stands for the second's equal rows.
      while (!FSecond->Eof() && CompareRows() == 0) FSecond->Next();
    }
    TakeFrom(order <= 0);
    return true;
  }
  // INTERSECT and EXCEPT: rows of the first input, by whether the second has them.
  for (; !FFirst->Eof(); FFirst->Next()) {
    int32_t order = 1;
    while (!FSecond->Eof() && (order = CompareRows()) > 0) FSecond->Next();
    const bool found = !FSecond->Eof() && order == 0;
    if (found == (FUnionType == autIntersect)) {
      TakeFrom(true);
      return true;
    }
  }
  return false;
}
