// Aggregates: the running value of a group and its result.
#include "engine/sql/functions/ABSExprNodeAggregated.h"

#include <limits>

#include "engine/types/ABSExcept.h"

// The result type starts unknown and is worked out on first use by ResultBaseType, because the
// argument child is added and bound only after construction.
TABSExprNodeAggregated::TABSExprNodeAggregated(uint8_t op, bool distinct) : TABSExprNode(op), FDistinct(distinct) {}

TABSAdvancedFieldType TABSExprNodeAggregated::GetDataType() {
  switch (FOperator) {
    case doCOUNT:
    case doCOUNTALL: return aftInteger;
    case doAVG: return aftFloat;
    case doSUM: {
      // Example: SUM over an INTEGER column gives a LARGEINT, over a FLOAT column a FLOAT, over a
      // currency column a currency value.
      const TABSBaseFieldType base = AdvancedToBaseType(Child(0).GetDataType());
      if (IsRealBaseType(base) || base == bftCurrency) return BaseToAdvancedType(base);
      return aftLargeInt;
    }
    default: {
      // MIN and MAX: the argument's type, an auto-increment type as its plain integer.
      const TABSAdvancedFieldType type = Child(0).GetDataType();
      return IsAutoIncAdvancedType(type) ? BaseToAdvancedType(AdvancedToBaseType(type)) : type;
    }
  }
}

int32_t TABSExprNodeAggregated::GetDataSize() {
  // Only MIN and MAX report a size, the argument's; every other aggregate reports 0.
  return FOperator == doMIN || FOperator == doMAX ? Child(0).GetDataSize() : 0;
}

TABSBaseFieldType TABSExprNodeAggregated::ResultBaseType() {
  // Cached so that each row's Accumulate does not walk the argument's type again.
  if (!FResultTypeKnown) {
    FResultType = AdvancedToBaseType(GetDataType());
    FResultTypeKnown = true;
  }
  return FResultType;
}

void TABSExprNodeAggregated::ResetAggregate() {
  // FResult is emptied in the result type, so a group with no rows reports NULL for SUM, MIN and
  // MAX.
  FCount = 0;
  FSum = 0;
  FSeen.clear();
  FResult.Clear(ResultBaseType());
}

void TABSExprNodeAggregated::AccumulateRows(int64_t rows) {
  // Any other operator ignores the call, so a known row count only ever feeds COUNT(*).
  if (FOperator == doCOUNTALL) FCount += rows;
}

void TABSExprNodeAggregated::Accumulate() {
  // COUNT(*) has no argument child, so it must count before Child(0) is read.
  if (FOperator == doCOUNTALL) {
    ++FCount;
    return;
  }
  const TABSVariant& value = Child(0).GetValue();
  // NULL is skipped before the numeric check, so a NULL never raises 30132 or 30133.
  if (value.IsNull()) return;
  if ((FOperator == doSUM || FOperator == doAVG) && !value.IsNumeric())
    throw EABSException(FOperator == doSUM ? 30132 : 30133, "Not numeric argument in numeric operator '%s'",
                        {OperatorText()});
  // insert reports false for a value already in the set, so a repeated value is skipped; the set
  // compares case-sensitively, so 'a' and 'A' both count.
  if (FDistinct && FOperator != doMIN && FOperator != doMAX && !FSeen.insert(value).second) return;
  switch (FOperator) {
    case doCOUNT:
      ++FCount;
      break;
    case doAVG:
      FSum += value.AsDouble();
      ++FCount;
      break;
    case doSUM:
      if (FResult.IsNull()) {
        // The first value is taken as it is (in the result's type); later ones are added.
        if (FResult.DataType() == value.DataType()) {
          FResult.Assign(value, true);
        } else {
          // Example: the first INTEGER 5 for a LARGEINT result is stored as LARGEINT 5, and later
          // values are added to it.
          FResult.Clear(ResultBaseType());
          if (ResultBaseType() == bftLargeInt)
            FResult.SetAsLargeInt(value.AsLargeInt());
          else
            FResult.SetAsExtended(value.AsExtended());
        }
      } else {
        FResult.Add(value);
      }
      break;
    default: {
      // MIN, MAX: strictly less / greater, ignoring case; the first of equals stays.
      if (FResult.IsNull()) {
        FResult.Assign(value, true);
        break;
      }
      const TABSCompareResult order = value.Compare(FResult, true, false, true);
      if ((FOperator == doMIN && order == cmpLess) || (FOperator == doMAX && order == cmpGreater))
        FResult.Assign(value, true);
      break;
    }
  }
}

TABSVariant& TABSExprNodeAggregated::GetValue() {
  switch (FOperator) {
    case doCOUNT:
    case doCOUNTALL:
      // ResetAggregate already leaves an INTEGER here, so this clear only runs when the type was
      // changed elsewhere.
      if (FResult.DataType() != bftInteger) FResult.Clear(bftInteger);
      // The count is capped, so 3,000,000,000 rows report 2147483647.
      FResult.SetAsInteger(static_cast<int32_t>(std::min<int64_t>(FCount, std::numeric_limits<int32_t>::max())));
      break;
    case doAVG:
      if (FResult.DataType() != bftFloat) FResult.Clear(bftFloat);
      // No non-NULL value was met, so AVG is NULL and no division by zero happens.
      if (FCount == 0)
        FResult.SetNull();
      else
        FResult.SetAsDouble(FSum / static_cast<double>(FCount));
      break;
    default:
      break;  // SUM, MIN, MAX hold their result already
  }
  return FResult;
}
