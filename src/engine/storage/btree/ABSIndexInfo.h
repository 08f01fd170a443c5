// What a B-tree index needs to know of its table: the index's definition and, for each
// key column, where the field lies in a record buffer and how it compares. The table
// core owns the full index and field definitions (names, ObjectIDs, serialised forms);
// it hands the trees this narrow view, resolving column names to fields through
// ResolveIndexColumn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/ABSTypes.h"

// One key column, resolved to its field.
struct TABSIndexKeyColumn {
  int32_t RecordOffset = 0;  // offset of the field's value in a record buffer
  int32_t FieldNo = 0;       // the field's number, which names its null bit
  int32_t DataSize = 0;      // bytes of the value in a record buffer (GetDataSize)
  TABSBaseFieldType DataType = bftUnknown;
  // Bytes of a text value kept in the tree; a text field longer than this is stored
  // truncated to it. 0 or less keeps the whole value.
  int32_t Length = 20;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// An index definition as the tree sees it.
struct TABSIndexInfo {
  std::string Name;
  int32_t ObjectID = -1;
  bool Unique = false;
  bool Primary = false;
  int32_t RootPageNo = -1;  // -1 = no tree yet
  std::vector<TABSIndexKeyColumn> Columns;
};

// A field of the table: the field number is its position in the list.
struct TABSIndexFieldInfo {
  std::string Name;
  TABSBaseFieldType DataType = bftUnknown;
  int32_t MemoryOffset = 0;
  int32_t MemorySize = 0;
};

// Resolves an index column by field name (compared upper-cased). 20045 "Pointer is nil"
// without a field list, 20043 "Cannot find index field '%s'" for an unknown name.
TABSIndexKeyColumn ResolveIndexColumn(const std::vector<TABSIndexFieldInfo>* fields, std::string_view name,
                                      bool descending, bool caseInsensitive, int32_t length);
