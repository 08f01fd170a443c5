// The cursor state's conditions: every change forgets the result kept in the bitmap.
#include "engine/storage/table/ABSCursorState.h"

#include <utility>

void TABSCursorState::SetFilterExpressions(TABSScanExpression* filter, TABSScanExpression* condition) {
  // Both pointers are stored as given; passing nullptr for one drops just that condition.
  FFilterExpression = filter;
  FConditionExpression = condition;
  ConditionsChanged();
}

void TABSCursorState::SetFilterCallback(std::function<bool(const uint8_t*)> callback) {
  FFilterCallback = std::move(callback);
  ConditionsChanged();
}

void TABSCursorState::SetRange(TABSCursorRangeKey start, TABSCursorRangeKey end) {
  FRangeStart = std::move(start);
  FRangeEnd = std::move(end);
  ConditionsChanged();
}

void TABSCursorState::SetDistinctColumnCount(int32_t columnCount) {
  // Negative counts clamp to 0, so SetDistinctColumnCount(-3) turns distinct reading off. The
  // bitmap is forgotten even when the value does not change.
  FDistinctColumnCount = columnCount > 0 ? columnCount : 0;
  ConditionsChanged();
}

bool TABSCursorState::HasConditions() const {
  // Range and distinct settings count only while the cursor reads an index (CurrentIndexID >= 0).
  // In physical order, a set range on its own gives false.
  return FFilterExpression != nullptr || FConditionExpression != nullptr || static_cast<bool>(FFilterCallback) ||
         (CurrentIndexID >= 0 && (FRangeStart.IsSet() || FRangeEnd.IsSet() || FDistinctColumnCount > 0));
}
