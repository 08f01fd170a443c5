// Index condition helpers of the expression nodes.
#include "engine/sql/expr/ABSExprIndexKey.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/expr/ABSExprNode.h"
#include "engine/storage/search/ABSScanSearchCondition.h"
#include "engine/storage/table/ABSFieldDef.h"
#include "engine/storage/table/ABSIndexDef.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"

// Maps a comparison to a scan condition kind; on a descending column less and greater swap, so
// doLT gives sctGreater and doGE gives sctLessOrEqual, while doEQ stays sctEqual.
uint8_t IndexConditionType(uint8_t op, bool descending) {
  switch (op) {
    case doEQ: return sctEqual;
    case doLT: return descending ? sctGreater : sctLess;
    case doGT: return descending ? sctLess : sctGreater;
    case doLE: return descending ? sctGreaterOrEqual : sctLessOrEqual;
    case doGE: return descending ? sctLessOrEqual : sctGreaterOrEqual;
    default: return sctNone;
  }
}

// A non-temporary index serves every session.
bool IndexServesSession(const TABSIndexDef& index, int32_t sessionID) {
  return !index.IsTemporary() || index.OwnerSessionID == sessionID;
}

// Casts a copy, so `value` is untouched; only an EABSException counts as not converting, and any
// other exception propagates.
bool ConvertsForKey(const TABSVariant& value, TABSBaseFieldType type) {
  if (value.IsNull() || value.DataType() == type) return true;
  try {
    TABSVariant copy(value);
    copy.CastTo(type);
    return true;
  } catch (const EABSException&) {
    return false;
  }
}

void StartIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                         const TABSFieldDefs& fieldDefs, uint8_t conditionType, TABSScanSearchCondition& link) {
  condition.IndexID = index.ObjectID;
  condition.ConditionType = conditionType;
  // At least one byte is allocated, even for a record size of zero.
  condition.AllocateKeyBuffer(std::max(fieldDefs.RecordSize(), 1));
  // Every key field starts NULL; the columns written later clear their bits.
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) SetFieldNull(condition.KeyBuffer, i, true);
  condition.KeyColumnCount = 0;
  // Replaces any earlier links with this one condition.
  condition.LinkedConditions.assign(1, &link);
}

void WriteIndexKeyColumn(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                         const TABSFieldDefs& fieldDefs, int32_t columnNo, const TABSVariant& value) {
  const std::string& name = index.Columns.at(static_cast<size_t>(columnNo)).Name;
  const int32_t fieldNo = fieldDefs.IndexOf(name);
  // The index column is found among the table's fields by name; a missing name fails with 30337.
  if (fieldNo < 0) throw EABSException(30337, "Field '%s' not found", {name});
  const TABSFieldDef& field = fieldDefs.Items(fieldNo);
  uint8_t* slot = condition.KeyBuffer + field.MemoryOffset();
  // Zeroing the slot first leaves zero padding after a value shorter than the slot.
  std::memset(slot, 0, static_cast<size_t>(field.MemorySize()));
  if (value.IsNull()) {
    SetFieldNull(condition.KeyBuffer, fieldNo, true);
  } else {
    TABSVariant converted(value);
    converted.CastTo(field.BaseType());
    // A value longer than the slot is cut to the slot's size.
    const int32_t bytes = std::min(converted.DataSize(), field.MemorySize());
    std::memcpy(slot, converted.Data(), static_cast<size_t>(bytes));
    // A text cut to its slot still ends in a terminator.
    if (IsAnsiStringBaseType(field.BaseType()) && bytes > 0) slot[field.MemorySize() - 1] = 0;
    // A wide string needs two zero bytes as its terminator, so both last bytes are cleared.
    if (IsWideStringBaseType(field.BaseType()) && bytes > 1) {
      slot[field.MemorySize() - 1] = 0;
      slot[field.MemorySize() - 2] = 0;
    }
    SetFieldNull(condition.KeyBuffer, fieldNo, false);
  }
  // Writing column 2 gives a count of 3; the unwritten earlier columns keep the NULL that
  // StartIndexCondition set.
  condition.KeyColumnCount = columnNo + 1;
}
