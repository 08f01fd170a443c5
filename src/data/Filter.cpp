// The filter criteria; a plain value apart from the check on the scope.
#include "data/Filter.h"

#include "engine/sql/functions/ABSExprNodeDateFunction.h"

void TFilter::SetScope(uint8_t scope) {
  if (scope == 0) throw EFilterError("Filter scope must be specified.");
  FScope = scope;
}

std::unique_ptr<TFilter> TFilter::Copy() const { return std::make_unique<TFilter>(*this); }

TABSDateTime LocalNow() { return ABSLocalNow(); }

double NotSeenBound(const TABSDateTime& now, int32_t days) {
  return DateTimeToFractional(TABSDateTime{now.Date - days, now.Time});
}
