// Field definitions and the record layout. Every read and write of a stored field has the
// code of its site; the layout is computed in 64 bits so that damaged sizes cannot wrap.
#include "engine/storage/table/ABSFieldDef.h"

#include "engine/storage/table/ABSStreamFields.h"
#include "engine/types/ABSExcept.h"

namespace {

// Error codes passed to LoadName and SaveName for the name's parts.
constexpr TABSMetaObjectDef::TNameCodes kReadName{10183, 10184, 10185};
constexpr TABSMetaObjectDef::TNameCodes kWriteName{10170, 10171, 10172};

// One error code for each stored value of a field, so a failed read or write raises the code of
// the exact value it stopped on.
struct TFieldCodes {
  int32_t BaseType, AdvancedType, Size, BlobAlgorithm, BlobMode, BlobBlockSize, Increment, InitialValue, MinValue,
      MaxValue, Cycled;
};
constexpr TFieldCodes kRead{10186, 10187, 10188, 10189, 10192, 10193, 10194, 10230, 10231, 10232, 10233};
constexpr TFieldCodes kWrite{10175, 10176, 10177, 10179, 10180, 10181, 10182, 10221, 10222, 10223, 10224};
constexpr int32_t kReadDefaultCheck = 10234;
constexpr int32_t kReadCount = 10159;
constexpr int32_t kWriteCount = 10158;
// Name length, ObjectID, types, size, auto-increment settings, default type and null flag.
constexpr int32_t kMinFieldBytes = 1 + 4 + 1 + 1 + 4 + 8 * 4 + 1 + 2;

// Throws 30007 with the type's name. It covers types the type table cannot map, sizes out of range
// and stored base types that do not match.
[[noreturn]] void RaiseUnsupported(uint8_t advancedType) {
  throw EABSException(30007, "Unsupported data type '%s'",
                      {AdvancedTypeName(TABSAdvancedFieldType(advancedType))});
}

// Only strings and byte fields carry a size of their own, so only they are checked against
// kABSMaxFieldSize.
bool IsSizedBaseType(TABSBaseFieldType type) {
  return IsStringBaseType(type) || type == bftBytes || type == bftVarBytes;
}

}  // namespace

// ---- TABSFieldDef ----

void TABSFieldDef::SetFieldType(TABSAdvancedFieldType advancedType, int32_t size) {
  const TABSBaseFieldType baseType = AdvancedToBaseType(advancedType);
  // Both checks throw before any member changes, so a refused type or size leaves the definition
  // as it was.
  if (baseType == bftUnknown) RaiseUnsupported(advancedType);
  if (IsSizedBaseType(baseType) && (size < 0 || size > kABSMaxFieldSize)) RaiseUnsupported(advancedType);
  FAdvancedType = advancedType;
  FBaseType = baseType;
  FSize = size;
  FMemorySize = GetDataSize(baseType, size);
  // A BLOB takes kABSBlobStorageSize bytes in the stored record, whatever its memory size; every
  // other type takes the same number of bytes in both.
  FStorageSize = IsBlobBaseType(baseType) ? kABSBlobStorageSize : FMemorySize;
  // A null default becomes an empty value of the new base type; a default already set is kept.
  if (DefaultValue.IsNull()) DefaultValue.Clear(baseType);
}

void TABSFieldDef::Assign(const TABSMetaObjectDef& source) {
  TABSMetaObjectDef::Assign(source);
  const auto* field = dynamic_cast<const TABSFieldDef*>(&source);
  // A source that is not a field definition gets only the base part copied; self-assignment also
  // stops here.
  if (field == nullptr || field == this) return;
  FBaseType = field->FBaseType;
  FAdvancedType = field->FAdvancedType;
  FSize = field->FSize;
  FStorageSize = field->FStorageSize;
  FMemorySize = field->FMemorySize;
  // The offsets are copied too, so the copy matches the source's layout without a call to
  // CalculateOffsets.
  FStorageOffset = field->FStorageOffset;
  FMemoryOffset = field->FMemoryOffset;
  DefaultValue.Assign(field->DefaultValue);
  BlobCompressionAlgorithm = field->BlobCompressionAlgorithm;
  BlobCompressionMode = field->BlobCompressionMode;
  BlobBlockSize = field->BlobBlockSize;
  AutoincIncrement = field->AutoincIncrement;
  AutoincInitialValue = field->AutoincInitialValue;
  AutoincMinValue = field->AutoincMinValue;
  AutoincMaxValue = field->AutoincMaxValue;
  AutoincCycled = field->AutoincCycled;
}

void TABSFieldDef::LoadFromStream(TABSStream& stream) {
  LoadName(stream, kReadName);
  const uint8_t baseType = absio::ReadU8(stream, kRead.BaseType);
  const uint8_t advancedType = absio::ReadU8(stream, kRead.AdvancedType);
  const int32_t size = absio::ReadI32(stream, kRead.Size);
  // Sizes are recomputed from the stored advanced type and size; the stored base type is only
  // checked against the result.
  SetFieldType(TABSAdvancedFieldType(advancedType), size);
  // Both types are stored; a pair the type table does not make is damage.
  if (FBaseType != baseType) RaiseUnsupported(advancedType);
  // BLOB settings are stored only for BLOB fields; for other fields these members keep whatever
  // they held.
  if (IsBlobBaseType(FBaseType)) {
    BlobCompressionAlgorithm = absio::ReadU8(stream, kRead.BlobAlgorithm);
    BlobCompressionMode = absio::ReadU8(stream, kRead.BlobMode);
    BlobBlockSize = absio::ReadI32(stream, kRead.BlobBlockSize);
  }
  AutoincIncrement = absio::ReadI64(stream, kRead.Increment);
  AutoincInitialValue = absio::ReadI64(stream, kRead.InitialValue);
  AutoincMinValue = absio::ReadI64(stream, kRead.MinValue);
  AutoincMaxValue = absio::ReadI64(stream, kRead.MaxValue);
  AutoincCycled = absio::ReadU8(stream, kRead.Cycled);
  // Cleared to an empty value of the field's base type before ReadVariant fills it.
  DefaultValue.Clear(FBaseType);
  absio::ReadVariant(stream, DefaultValue, kReadDefaultCheck);
}

void TABSFieldDef::SaveToStream(TABSStream& stream) const {
  SaveName(stream, kWriteName);
  absio::WriteU8(stream, FBaseType, kWrite.BaseType);
  absio::WriteU8(stream, FAdvancedType, kWrite.AdvancedType);
  absio::WriteI32(stream, FSize, kWrite.Size);
  // This must write exactly the values LoadFromStream reads, in the same order and under the same
  // BLOB condition, or stored definitions no longer load.
  if (IsBlobBaseType(FBaseType)) {
    absio::WriteU8(stream, BlobCompressionAlgorithm, kWrite.BlobAlgorithm);
    absio::WriteU8(stream, BlobCompressionMode, kWrite.BlobMode);
    absio::WriteI32(stream, BlobBlockSize, kWrite.BlobBlockSize);
  }
  absio::WriteI64(stream, AutoincIncrement, kWrite.Increment);
  absio::WriteI64(stream, AutoincInitialValue, kWrite.InitialValue);
  absio::WriteI64(stream, AutoincMinValue, kWrite.MinValue);
  absio::WriteI64(stream, AutoincMaxValue, kWrite.MaxValue);
  absio::WriteU8(stream, AutoincCycled, kWrite.Cycled);
  DefaultValue.SaveToStream(stream);
}

// ---- TABSFieldDefs ----

void TABSFieldDefs::LoadFromStream(TABSStream& stream) {
  // kMinFieldBytes is 1+4+1+1+4+32+1+2 = 46, the fewest bytes one stored field takes when its name
  // is empty and it has no BLOB settings.
  LoadItems(stream, kReadCount, kMinFieldBytes, [](TABSStream& s) {
    auto field = std::make_unique<TABSFieldDef>();
    field->LoadFromStream(s);
    return field;
  });
  try {
    CalculateOffsets();
  } catch (const EABSException&) {
    // Fields that cannot be laid out are not kept.
    Clear();
    // Recomputed on the empty list so that FNullBytes and both record sizes describe it, not the
    // refused fields.
    CalculateOffsets();
    throw;
  }
}

void TABSFieldDefs::SaveToStream(TABSStream& stream) const {
  SaveItems(stream, kWriteCount, [](TABSStream& s, const TABSMetaObjectDef& field) { field.SaveToStream(s); });
}

void TABSFieldDefs::CalculateOffsets() {
  // The null bytes come first in the record, and both layouts start right after them.
  const int32_t nullBytes = NullBytesFor(Count());
  int64_t recordSize = nullBytes;
  for (int32_t i = 0; i < Count(); ++i) recordSize += Items(i).FMemorySize;
  // Checked before any offset is written, so a refused layout leaves every field's offsets
  // untouched. Only memory sizes are summed and checked.
  if (recordSize > kABSMaxRecordSize) {
    throw EABSException(20174,
                        "Cannot create table. Record is too large to fit in current database page. Please "
                        "increase page size of database file or decrease record size");
  }
  // Memory and storage offsets advance separately because BLOB sizes differ between them. For
  // example, with 2 null bytes and fields of 4 and 10 memory bytes where the second is a BLOB,
  // both layouts place the fields at 2 and 6; the record is 16 bytes in memory and 6 +
  // kABSBlobStorageSize stored.
  int32_t memoryOffset = nullBytes;
  int32_t storageOffset = nullBytes;
  for (int32_t i = 0; i < Count(); ++i) {
    TABSFieldDef& field = Items(i);
    field.FMemoryOffset = memoryOffset;
    field.FStorageOffset = storageOffset;
    memoryOffset += field.FMemorySize;
    storageOffset += field.FStorageSize;
  }
  FNullBytes = nullBytes;
  // The last memory offset equals the recordSize checked above.
  FRecordSize = memoryOffset;
  FStoredRecordSize = storageOffset;
}
