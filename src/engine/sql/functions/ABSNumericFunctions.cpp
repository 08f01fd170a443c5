// The numeric functions ABS ... SQRT (codes 50 to 65). They share the arithmetic node's
// class, which lends their evaluation and result type to this unit through
// ABSEvaluateNumericFunction and ABSNumericFunctionDataType.
//
// Types: ABS, CEIL, FLOOR and ROUND keep a numeric argument's own type (an integer comes
// back exactly, without a detour through a floating-point number), SIGN gives a 32-bit
// and RAND a 64-bit integer, every other function a FLOAT; an argument that is no number
// (a text, a date) is read as a FLOAT first.
//
// Outside a function's domain (SQRT(-1), LOG(0), ACOS(2), POWER(-8, 0.5)) and on overflow
// (EXP(1000)) the result is NULL: no row fails and no infinity or NaN ever reaches a
// stored value. A NULL argument gives NULL.
#include <cmath>
#include <limits>

#include "engine/sql/expr/ABSExprNodeArithmetic.h"
#include "engine/sql/functions/ABSFunctionParser.h"
#include "engine/types/ABSExcept.h"
#include "platform/Random.h"

namespace {

// The result's type for a numeric argument of base type `argType` (see the file comment).
TABSBaseFieldType ResultBaseType(uint8_t op, TABSBaseFieldType argType) {
  switch (op) {
    case doABS:
    case doCEIL:
    case doFLOOR:
    case doROUND: return IsNumericBaseType(argType) ? argType : bftFloat;
    case doSIGN: return bftInteger;
    case doRAND: return bftLargeInt;
    default: return bftFloat;
  }
}

void PrepareResult(TABSVariant& result, TABSBaseFieldType type) {
  if (result.DataType() != type) result.Clear(type);
}

long double RoundHalfEven(long double x) {
  const long double lower = std::floor(x);
  const long double fraction = x - lower;
  if (fraction > 0.5L) return lower + 1;
  if (fraction < 0.5L) return lower;
  return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

// A uniformly drawn integer in 0 .. range - 1 (range >= 1).
int64_t RandomBelow64(uint64_t range) {
  const uint64_t limit = std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % range;
  for (;;) {
    const uint64_t value = (uint64_t{platform::RandomUInt32()} << 32) | platform::RandomUInt32();
    if (value < limit) return static_cast<int64_t>(value % range);
  }
}

double Apply(uint8_t op, double x, double y) {
  switch (op) {
    case doACOS: return std::acos(x);
    case doASIN: return std::asin(x);
    case doATAN: return std::atan(x);
    case doCOS: return std::cos(x);
    case doEXP: return std::exp(x);
    case doLOG: return x > 0 ? std::log(x) : std::numeric_limits<double>::quiet_NaN();
    case doPOWER: return std::pow(x, y);
    case doSIN: return std::sin(x);
    case doSQR: return x * x;
    case doSQRT: return x >= 0 ? std::sqrt(x) : std::numeric_limits<double>::quiet_NaN();
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace

TABSVariant& ABSEvaluateNumericFunction(TABSExprNodeArithmetic& node) {
  TABSVariant& result = node.Result();
  const uint8_t op = node.Operator();
  const TABSVariant& argument = node.Child(0).GetValue();
  const TABSBaseFieldType type = ResultBaseType(op, argument.DataType());
  const TABSVariant* second = op == doPOWER ? &node.Child(1).GetValue() : nullptr;
  if (argument.IsNull() || (second && second->IsNull())) {
    PrepareResult(result, type);
    result.SetNull();
    return result;
  }
  switch (op) {
    case doABS:
      result.Assign(argument, true);
      if (type != argument.DataType()) result.CastTo(type);
      if (result.AsExtended() < 0) result.Negate();
      return result;
    case doCEIL:
    case doFLOOR:
    case doROUND: {
      if (IsIntegerBaseType(type)) {
        result.Assign(argument, true);
        return result;
      }
      const long double x = argument.AsExtended();
      const long double y = op == doCEIL ? std::ceil(x) : op == doFLOOR ? std::floor(x) : RoundHalfEven(x);
      PrepareResult(result, type);
      result.SetAsExtended(y);
      return result;
    }
    case doSIGN: {
      const long double x = argument.AsExtended();
      PrepareResult(result, type);
      if (std::isnan(x))
        result.SetNull();
      else
        result.SetAsInteger(x > 0 ? 1 : x < 0 ? -1 : 0);
      return result;
    }
    case doRAND: {
      const double n = argument.AsDouble();
      PrepareResult(result, type);
      if (!(n >= 1)) {
        result.SetNull();  // no integer lies in 0 .. n - 1
        return result;
      }
      const uint64_t range = n >= 9.2e18 ? uint64_t{std::numeric_limits<int64_t>::max()} : static_cast<uint64_t>(n);
      result.SetAsLargeInt(RandomBelow64(range));
      return result;
    }
    default: {
      if (op < doABS || op > doSQRT) throw EABSException(30130, "Unknown operator: '%s'", {node.OperatorText()});
      const double value = Apply(op, argument.AsDouble(), second ? second->AsDouble() : 0.0);
      PrepareResult(result, type);
      if (std::isfinite(value))
        result.SetAsDouble(value);
      else
        result.SetNull();
      return result;
    }
  }
}

TABSAdvancedFieldType ABSNumericFunctionDataType(TABSExprNodeArithmetic& node) {
  const uint8_t op = node.Operator();
  TABSBaseFieldType argType = bftFloat;
  if (op == doABS || op == doCEIL || op == doFLOOR || op == doROUND)
    argType = AdvancedToBaseType(node.Child(0).GetDataType());
  return BaseToAdvancedType(ResultBaseType(op, argType));
}
