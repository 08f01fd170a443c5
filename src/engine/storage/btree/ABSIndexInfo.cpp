// Column resolution for index definitions: names to fields, upper-cased as the table
// core compares its object names.
#include "engine/storage/btree/ABSIndexInfo.h"

#include "engine/types/ABSExcept.h"
#include "platform/Locale.h"

// Compares each field name and the wanted name upper-cased, so "name" and "NAME" match. The first
// matching field wins, and its position in the list becomes FieldNo. Offset, size and type come
// from the field; Length, Descending and CaseInsensitive come from the caller.
TABSIndexKeyColumn ResolveIndexColumn(const std::vector<TABSIndexFieldInfo>* fields, std::string_view name,
                                      bool descending, bool caseInsensitive, int32_t length) {
  if (!fields) throw EABSException(20045, "Pointer is nil");
  const std::string wanted = platform::UpperAnsi(name);
  for (size_t i = 0; i < fields->size(); ++i) {
    const TABSIndexFieldInfo& field = (*fields)[i];
    if (platform::UpperAnsi(field.Name) != wanted) continue;
    TABSIndexKeyColumn column;
    column.RecordOffset = field.MemoryOffset;
    column.FieldNo = int32_t(i);
    column.DataSize = field.MemorySize;
    column.DataType = field.DataType;
    column.Length = length;
    column.Descending = descending;
    column.CaseInsensitive = caseInsensitive;
    return column;
  }
  // An empty field list also ends here.
  throw EABSException(20043, "Cannot find index field '%s'", {name});
}
