// Field access on record buffers. The conversions depend on the declared type, since the
// dataset layer's field kinds follow it (a SHORTINT is a 16-bit field there).
#include "engine/storage/table/ABSRecordBuffer.h"

#include <algorithm>
#include <cstring>

#include "engine/types/ABSExcept.h"
#include "engine/types/ABSExtended.h"
#include "engine/types/ABSLittleEndian.h"

namespace {

bool IsEmptyText(const TABSFieldDef& field, const void* value) {
  // Only text fields can be empty. Empty means the first character is the terminator, which is a
  // little-endian 16-bit zero for wide text.
  if (!IsStringAdvancedType(field.AdvancedType())) return false;
  return IsWideStringAdvancedType(field.AdvancedType()) ? le::LoadU16(value) == 0
                                                         : *static_cast<const uint8_t*>(value) == 0;
}

// Characters up to the terminator, at most `limit`, each charSize bytes.
int32_t TextBytes(const uint8_t* text, int32_t charSize, int32_t limit) {
  // Counting stops at `limit` even without a terminator, so no byte beyond limit characters is
  // read. For example, wide "ab" then 0 with limit 3 gives 2 characters, which is 4 bytes.
  int32_t chars = 0;
  while (chars < limit && (charSize == 1 ? text[chars] != 0 : le::LoadU16(text + 2 * chars) != 0)) ++chars;
  return chars * charSize;
}

}  // namespace

void PrepareRecordForInsert(const TABSFieldDefs& fieldDefs, uint8_t* record) {
  // Zeroing covers the null bytes and all field data; then every field's null bit is set.
  std::memset(record, 0, size_t(fieldDefs.RecordSize()));
  for (int32_t i = 0; i < fieldDefs.Count(); ++i) SetFieldNull(record, i, true);
}

bool GetFieldData(int32_t fieldNo, const TABSFieldDefs& fieldDefs, void* value, const uint8_t* record) {
  if (fieldNo < 0 || fieldNo >= fieldDefs.Count()) {
    throw EABSException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, fieldDefs.Count()});
  }
  // A NULL field leaves `value` untouched.
  if (IsFieldNull(record, fieldNo)) return false;
  const TABSFieldDef& field = fieldDefs.Items(fieldNo);
  // BLOB data does not live in the record buffer, and a null `value` lets a caller test for NULL
  // alone.
  if (IsBlobAdvancedType(field.AdvancedType()) || value == nullptr) return true;
  // The sum is taken in 64 bits so that a large offset plus size cannot overflow.
  if (int64_t(field.MemoryOffset()) + field.MemorySize() > fieldDefs.RecordSize()) {
    throw EABSException(10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                        {fieldNo, field.MemoryOffset(), field.MemorySize()});
  }
  const uint8_t* data = record + field.MemoryOffset();
  switch (field.AdvancedType()) {
    // The widening mirrors SetFieldData: an 8-bit SHORTINT comes out as 16 bits, a 32-bit CARDINAL
    // is zero-extended to 64, and SINGLE and EXTENDED come out as doubles.
    case aftShortInt:
      le::StoreI16(value, le::LoadI8(data));
      break;
    case aftCardinal:
      le::StoreU64(value, le::LoadU32(data));
      break;
    case aftSingle:
      le::StoreF64(value, le::LoadF32(data));
      break;
    case aftExtended:
      le::StoreF64(value, double(LoadExtended(data)));
      break;
    default:
      // Every other type is handed out exactly as stored, MemorySize bytes.
      std::memcpy(value, data, size_t(field.MemorySize()));
  }
  return true;
}

void SetFieldData(int32_t fieldNo, const TABSFieldDefs& fieldDefs, const void* value, uint8_t* record) {
  if (fieldNo < 0 || fieldNo >= fieldDefs.Count()) {
    throw EABSException(10004, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, fieldDefs.Count()});
  }
  const TABSFieldDef& field = fieldDefs.Items(fieldNo);
  // An empty text is stored as NULL; the field's data bytes are left as they were.
  if (value == nullptr || IsEmptyText(field, value)) {
    SetFieldNull(record, fieldNo, true);
    return;
  }
  uint8_t* data = record + field.MemoryOffset();
  const auto* source = static_cast<const uint8_t*>(value);
  switch (field.AdvancedType()) {
    case aftShortInt:
      // The 16-bit value keeps its low 8 bits, so 300 becomes 44.
      le::StoreI8(data, int8_t(le::LoadI16(source)));
      break;
    case aftSingle:
      le::StoreF32(data, float(le::LoadF64(source)));
      break;
    case aftExtended:
      StoreExtended(data, le::LoadF64(source));
      break;
    default:
      if (IsStringAdvancedType(field.AdvancedType())) {
        // One character is kept for the terminator. For example, an ANSI field with MemorySize 11
        // takes at most 10 characters, and the zero fill after them always ends the text.
        const int32_t charSize = IsWideStringBaseType(field.BaseType()) ? 2 : 1;
        const int32_t bytes = TextBytes(source, charSize, field.MemorySize() / charSize - 1);
        std::memcpy(data, source, size_t(bytes));
        std::memset(data + bytes, 0, size_t(field.MemorySize() - bytes));
      } else {
        std::memcpy(data, source, size_t(field.MemorySize()));
      }
  }
  // The null bit is cleared only after the data is in place.
  SetFieldNull(record, fieldNo, false);
}
