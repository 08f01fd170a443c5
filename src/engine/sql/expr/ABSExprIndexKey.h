// What the comparison and NULL-test nodes share when they offer themselves to a scan as
// index conditions: the condition kind of an operator on an ascending or descending
// column, whether an index may serve the session, and writing a key value into a
// condition's key buffer (a record buffer of the table) at a column's field.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/types/ABSVariant.h"

class TABSFieldDefs;
class TABSIndexDef;
class TABSScanSearchCondition;

// The condition kind of a comparison operator (doEQ ... doLE); less and greater swap on a
// descending column. 0 for other operators.
uint8_t IndexConditionType(uint8_t op, bool descending);
// A temporary index serves only the session that created it.
bool IndexServesSession(const TABSIndexDef& index, int32_t sessionID);
// Whether `value` (not NULL) converts into the base type without an error.
bool ConvertsForKey(const TABSVariant& value, TABSBaseFieldType type);
// Starts an index condition on `index`: kind, an empty key buffer of the table's record
// size, no key columns, the link to the expression condition.
void StartIndexCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                         const TABSFieldDefs& fieldDefs, uint8_t conditionType, TABSScanSearchCondition& link);
// Writes `value` (NULL allowed) as the key column `columnNo` of the index into the
// condition's key buffer and raises its key column count to columnNo + 1.
void WriteIndexKeyColumn(TABSScanSearchCondition& condition, const TABSIndexDef& index,
                         const TABSFieldDefs& fieldDefs, int32_t columnNo, const TABSVariant& value);
