// Field references: name resolution at bind time, and the per-row read that points the
// result at the field's bytes without copying them.
#include "engine/sql/expr/ABSExprNodeField.h"

#include <cstring>

#include "engine/sql/expr/ABSRowSource.h"
#include "engine/sql/expr/ABSExprNames.h"
#include "engine/storage/table/ABSCursor.h"
#include "engine/storage/table/ABSCursorBlobStream.h"
#include "engine/storage/table/ABSRecordBuffer.h"
#include "engine/types/ABSExcept.h"

TABSExprNodeField::TABSExprNodeField(std::string tableName, std::string fieldName)
    : FTableName(std::move(tableName)), FFieldName(std::move(fieldName)) {}

std::string TABSExprNodeField::QualifiedName() const {
  // With a table name the result is "orders.id"; without one it is just "id".
  return FTableName.empty() ? FFieldName : FTableName + "." + FFieldName;
}

int32_t TABSExprNodeField::CountMatches(TABSRowSource& ao, int32_t& firstMatch) const {
  int32_t count = 0;
  firstMatch = -1;
  // Every column is examined instead of stopping at the first match, so a caller can tell 0 (not
  // here), 1 (found) and more (ambiguous). firstMatch is the lowest matching column, or -1.
  for (int32_t i = 0; i < ao.FieldCount(); ++i) {
    if (!SameName(ao.FieldName(i), FFieldName)) continue;
    // An unqualified name matches a column of any table. A qualified one matches only columns the
    // source says belong to that table.
    if (!FTableName.empty() && !ao.FieldBelongsTo(i, FTableName)) continue;
    if (count++ == 0) firstMatch = i;
  }
  return count;
}

const uint8_t* TABSExprNodeField::CurrentRecord() const {
  // A record given through SetRecordSource takes precedence over the cursor's own buffer.
  return FRecordSource != nullptr ? FRecordSource : FCursor->RecordBuffer;
}

TABSVariant& TABSExprNodeField::GetValue() {
  // A pseudonym comes first, then an operator column, then a cursor field. In the first two cases
  // the result is assigned with the no-copy flag.
  if (FPseudonym != nullptr) {
    FResult.Assign(FPseudonym->GetValue(), false);
  } else if (FOperator != nullptr) {
    FResult.Assign(FOperator->FieldValue(FFieldNo), false);
  } else if (FCursor != nullptr) {
    const uint8_t* record = CurrentRecord();
    const TABSBaseFieldType type = FFieldDef->BaseType();
    // A missing record and a NULL field both give a NULL of the field's base type.
    if (record == nullptr || IsFieldNull(record, FFieldNo)) {
      FResult.Clear(type);
      return FResult;
    }
    const uint8_t* data = record + FFieldDef->MemoryOffset();
    int32_t size = FFieldDef->MemorySize();
    // A text occupies a fixed slot; the value is the text up to its terminator.
    if (IsAnsiStringBaseType(type)) {
      // Example: a 10-byte slot holding "abc" and a zero gives strnlen 3 and size 4, terminator
      // included. A full slot with no zero gives 10 + 1, which is cut back to 10.
      size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(size))) + 1;
      if (size > FFieldDef->MemorySize()) size = FFieldDef->MemorySize();
    } else if (IsWideStringBaseType(type)) {
      int32_t chars = 0;
      const int32_t maxChars = size / 2;
      while (chars < maxChars && (data[2 * chars] != 0 || data[2 * chars + 1] != 0)) ++chars;
      // Two-byte text works the same way. In an 8-byte slot (4 characters) holding 2 characters
      // and a zero pair, the size is 6; with no zero pair it is the whole 8 bytes. An odd trailing
      // byte of the slot is ignored.
      size = chars < maxChars ? (chars + 1) * 2 : maxChars * 2;
    } else if (IsBlobBaseType(type)) {
      ReadBlob();
      // The size passed leaves out the zero byte that ReadBlob appends.
      FResult.SetData(FBlobData.data(), static_cast<int32_t>(FBlobData.size()) - 1, false, type);
      return FResult;
    }
    FResult.SetData(data, size, false, type);
  } else {
    // Reached only when the reference was bound to nothing.
    throw EABSException(30196, "Dataset and AO not assigned", {});
  }
  return FResult;
}

void TABSExprNodeField::ReadBlob() {
  // BLOB values live outside the record; they are read through the cursor, which knows
  // only its own record buffer. The buffer is kept between rows and ends in a zero byte.
  TABSStream& stream = FCursor->OpenBlob(FFieldNo, TABSBlobOpenMode::Read);
  try {
    const int64_t size = stream.GetSize();
    // One extra byte is kept for the terminating zero. The read may return fewer bytes than the
    // reported size, so the buffer is cut to what was read, and a negative count is treated as
    // zero.
    FBlobData.resize(static_cast<size_t>(size) + 1);
    stream.SetPosition(0);
    const int64_t read = stream.Read(FBlobData.data(), size);
    FBlobData.resize(static_cast<size_t>(read < 0 ? 0 : read) + 1);
    FBlobData.back() = 0;
  } catch (...) {
    FCursor->CloseBlob(FFieldNo);
    throw;
  }
  FCursor->CloseBlob(FFieldNo);
}

void TABSExprNodeField::BindToOperators(TABSRowSource* first, TABSRowSource* second, TABSCursor* cursor) {
  // A pseudonym and an already bound outer reference keep their binding. Anything else is bound
  // afresh on each call, and the earlier cursor binding is dropped.
  if (FPseudonym != nullptr || (FOuterReference && IsBound())) return;
  int32_t firstNo = -1;
  int32_t secondNo = -1;
  const int32_t firstCount = first != nullptr ? CountMatches(*first, firstNo) : 0;
  const int32_t secondCount = second != nullptr ? CountMatches(*second, secondNo) : 0;
  // Matches are counted across both sources together, so a name found in both first and second is
  // as ambiguous as one found twice in the same source.
  if (firstCount + secondCount > 1) throw EABSException(10404, "Ambiguous field reference to '%s'", {QualifiedName()});
  FCursor = nullptr;
  FFieldDef = nullptr;
  // The first source wins over the second, and the second over the cursor. The cursor is searched
  // by field name only; the table name plays no part there.
  if (firstCount == 1) {
    FOperator = first;
    FFieldNo = firstNo;
  } else if (secondCount == 1) {
    FOperator = second;
    FFieldNo = secondNo;
  } else if (cursor != nullptr && cursor->FieldDefs.IndexOf(FFieldName) >= 0) {
    BindToCursor(*cursor);
  } else {
    throw EABSException(30197, "Field '%s' not found", {FTableName + "." + FFieldName});
  }
}

void TABSExprNodeField::BindToCursor(TABSCursor& cursor) {
  if (FPseudonym != nullptr) return;
  const int32_t fieldNo = cursor.FieldDefs.IndexOf(FFieldName);
  if (fieldNo < 0) throw EABSException(30115, "Field '%s' not found", {FFieldName});
  FOperator = nullptr;
  FCursor = &cursor;
  FFieldNo = fieldNo;
  FFieldDef = &cursor.FieldDefs.Items(fieldNo);
  // Binding to a cursor clears any record given earlier, so the cursor's own buffer is read until
  // SetRecordSource sets another.
  FRecordSource = nullptr;
}

void TABSExprNodeField::SetRecordSource(std::string_view tableName, const uint8_t* record) {
  // Only a cursor-bound reference takes a record. It does so when no table is named, or when the
  // name matches the cursor's table or the reference's own qualifier.
  if (FCursor == nullptr) return;
  if (tableName.empty() || SameName(tableName, FCursor->TableName) ||
      (!FTableName.empty() && SameName(tableName, FTableName)))
    FRecordSource = record;
}

TABSAdvancedFieldType TABSExprNodeField::GetDataType() {
  if (FPseudonym != nullptr) return FPseudonym->GetDataType();
  if (FOperator != nullptr) return FOperator->FieldDataType(FFieldNo);
  if (FFieldDef != nullptr) return FFieldDef->AdvancedType();
  throw EABSException(30284, "Cannot determine expression type", {});
}

int32_t TABSExprNodeField::GetDataSize() {
  if (FPseudonym != nullptr) return FPseudonym->GetDataSize();
  if (FOperator != nullptr) return FOperator->FieldDataSize(FFieldNo);
  if (FFieldDef != nullptr) return FFieldDef->Size();
  return 0;
}

int32_t TABSExprNodeField::GetPrecision() { return FPseudonym != nullptr ? FPseudonym->GetPrecision() : 0; }

bool TABSExprNodeField::ResolveFields(TABSRowSource* first, TABSRowSource* second) {
  // Pseudonyms and outer references count as resolved without searching, since neither reads from
  // these sources.
  if (FPseudonym != nullptr || FOuterReference) return true;
  int32_t unused = -1;
  const int32_t count = (first != nullptr ? CountMatches(*first, unused) : 0) +
                        (second != nullptr ? CountMatches(*second, unused) : 0);
  if (count > 1) throw EABSException(10404, "Ambiguous field reference to '%s'", {QualifiedName()});
  return count == 1;
}

void TABSExprNodeField::ResolvePseudonyms(const TABSPseudonymLookup& lookup) {
  // Only an unqualified name can be a pseudonym. A lookup that returns this same node is ignored,
  // so the reference can never end up evaluating itself.
  if (!FTableName.empty() || FPseudonym != nullptr) return;
  TABSExprNode* target = lookup(FFieldName);
  if (target != nullptr && target != this) FPseudonym = target;
}

bool TABSExprNodeField::RefersOnlyTo(const std::vector<std::string>& tableNames) const {
  // An outer reference is constant while the subquery runs, so it passes the test for any list of
  // tables.
  if (FOuterReference) return true;
  if (FPseudonym != nullptr) return FPseudonym->RefersOnlyTo(tableNames);
  // For each name the test uses the reference's qualifier if it has one, else the operator's
  // column ownership, else the cursor's table. An unbound, unqualified reference matches none.
  for (const std::string& name : tableNames) {
    if (!FTableName.empty()) {
      if (SameName(name, FTableName)) return true;
    } else if (FOperator != nullptr) {
      if (FOperator->FieldBelongsTo(FFieldNo, name)) return true;
    } else if (FCursor != nullptr && SameName(name, FCursor->TableName)) {
      return true;
    }
  }
  return false;
}

bool TABSExprNodeField::IsAggregated() const { return FPseudonym != nullptr && FPseudonym->IsAggregated(); }
