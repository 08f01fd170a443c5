// A relational operator as the expression layer sees it: a row source whose columns
// have names, types and sizes, whose columns each come from a table known by a name or an
// alias, and which can hand out the value of any column in its current row. Field
// references resolve against these columns once, when an expression is bound, and read
// them by number per row.
//
// The operators of query execution (TABSAO: base tables, joins, set operations, grouping,
// computed columns) implement it in the layer above, so expressions never depend on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/types/ABSTypes.h"
#include "engine/types/ABSVariant.h"

class TABSRowSource {
 public:
  TABSRowSource() = default;
  virtual ~TABSRowSource() = default;
  TABSRowSource(const TABSRowSource&) = delete;
  TABSRowSource& operator=(const TABSRowSource&) = delete;

  // Columns of the operator's rows.
  virtual int32_t FieldCount() const = 0;
  virtual const std::string& FieldName(int32_t fieldNo) const = 0;
  virtual TABSAdvancedFieldType FieldDataType(int32_t fieldNo) const = 0;
  // Characters of a text column, bytes of a byte string; 0 for fixed-size types.
  virtual int32_t FieldDataSize(int32_t fieldNo) const = 0;
  // Whether the column comes from the table known by `tableName` (its name or alias,
  // compared case-insensitively).
  virtual bool FieldBelongsTo(int32_t fieldNo, std::string_view tableName) const = 0;
  // The value of the column in the current row; valid until the operator moves.
  virtual const TABSVariant& FieldValue(int32_t fieldNo) = 0;
  // Whether a table of that name or alias is among the operator's sources.
  virtual bool HasTableName(std::string_view tableName) const = 0;
};
