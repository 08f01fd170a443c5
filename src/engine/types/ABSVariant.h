// TABSVariant: the engine's typed, nullable value. Field values, parameters, defaults, key
// values and expression results move between the engine's layers as variants. A variant
// holds one base type; once it has one, assigning a value of another type converts the
// value into it (ABSConverts). It compares through ABSCompare, does the arithmetic of the
// expression language, exchanges values with OLE variants and has a stored form used in
// table metadata.
//
// Buffers. The data is either owned or shared (attached with SetData / Assign without
// copying; the owner keeps it alive). Owned values of up to 16 bytes (every fixed-size
// type and short texts) live inside the variant itself; larger ones come from the
// engine's memory manager. Nothing observable depends on where an owned buffer lives: a
// variant that shares another's inline buffer sees its in-place updates just as it would
// see a heap buffer's, and must not outlive it (nor may the owner be moved meanwhile).
//
// A variant belongs to one thread at a time and has no lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/types/ABSCompare.h"
#include "engine/types/ABSDateTime.h"
#include "engine/types/ABSTypes.h"
#include "platform/OleVariant.h"

class TABSStream;
class TABSConvertedValue;

class TABSVariant {
 public:
  static constexpr uint8_t kNullFlag = 255;
  static constexpr int32_t kInlineSize = 16;

  // Create: a NULL value of that type, without a buffer.
  explicit TABSVariant(TABSBaseFieldType dataType = bftUnknown) : FDataType(dataType) {}
  ~TABSVariant();
  // A copy owns its data (as Assign with copyData).
  TABSVariant(const TABSVariant& other);
  TABSVariant& operator=(const TABSVariant& other);
  TABSVariant(TABSVariant&& other) noexcept;
  TABSVariant& operator=(TABSVariant&& other) noexcept;

  TABSBaseFieldType DataType() const { return FDataType; }
  int32_t DataSize() const { return FDataSize; }
  const uint8_t* Data() const { return FData; }
  bool Shared() const { return FShared; }
  uint8_t IsNullFlag() const { return FIsNullFlag; }

  // Frees an owned buffer; the variant becomes a NULL of `dataType` with size 0.
  void Clear(TABSBaseFieldType dataType = bftUnknown);
  // Marks the value NULL; the type and the buffer stay.
  void SetNull() { FIsNullFlag = kNullFlag; }
  bool IsNull() const { return FIsNullFlag != 0 || FData == nullptr; }
  // 30016 when NULL.
  void CheckNotNull() const;

  // Takes the type, size and null flag of `source`, and a private copy of its data or,
  // without copyData, its very buffer (shared, not owned).
  void Assign(const TABSVariant& source, bool copyData = true);
  // Makes `size` bytes at `buffer` the value (non-NULL): copied (into the own buffer when
  // that is owned and of the same size), or referenced without copyData. A dataType
  // other than 0 becomes the variant's type.
  void SetData(const void* buffer, int32_t size, bool copyData = true, TABSBaseFieldType dataType = bftUnknown);
  // Copies DataSize bytes into `buffer`: false when NULL or an empty text, 20056 when
  // bufferSize (unless -1) is smaller than DataSize.
  bool GetData(void* buffer, int32_t bufferSize = -1) const;

  // Converts the value in place; a NULL only changes its type. On failure the variant is
  // unchanged (CastTo raises) or becomes a NULL of the new type (ChangeType).
  void CastTo(TABSBaseFieldType dataType);
  void ChangeType(TABSBaseFieldType dataType);

  // Typed access. A getter raises 30016 on NULL and converts when the type differs; a
  // setter converts into the variant's type (an untyped variant takes the value's type),
  // and an empty text leaves the variant NULL.
  std::string AsString() const;
  void SetAsString(std::string_view value);
  std::u16string AsWideString() const;
  void SetAsWideString(std::u16string_view value);
  int8_t AsShortInt() const;
  void SetAsShortInt(int8_t value);
  int16_t AsSmallInt() const;
  void SetAsSmallInt(int16_t value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  uint8_t AsByte() const;
  void SetAsByte(uint8_t value);
  uint16_t AsWord() const;
  void SetAsWord(uint16_t value);
  uint32_t AsCardinal() const;
  void SetAsCardinal(uint32_t value);
  float AsSingle() const;
  void SetAsSingle(float value);
  double AsDouble() const;
  void SetAsDouble(double value);
  long double AsExtended() const;
  void SetAsExtended(long double value);
  // Day number.
  int32_t AsDate() const;
  void SetAsDate(int32_t dayNumber);
  // Milliseconds since midnight.
  int32_t AsTime() const;
  void SetAsTime(int32_t time);
  TABSDateTime AsDateTime() const;
  void SetAsDateTime(const TABSDateTime& value);
  // Fractional day counts from 30 December 1899 (the time of day rounded to the nearest
  // millisecond when set).
  double AsFractionalDate() const;
  void SetAsFractionalDate(double value);
  double AsFractionalTime() const;
  void SetAsFractionalTime(double value);
  double AsFractionalDateTime() const;
  void SetAsFractionalDateTime(double value);
  bool AsLogical() const;
  void SetAsLogical(bool value);
  // The amount itself; 10439 when it is outside the currency range.
  double AsCurrency() const;
  void SetAsCurrency(double value);

  // OLE variant exchange: 30113 for a variant type without a counterpart, 30114 for a
  // value type without one.
  platform::OleVariant AsVariant() const;
  void SetAsVariant(const platform::OleVariant& value);

  bool IsNumeric() const { return IsNumericBaseType(FDataType); }
  bool IsString() const { return IsStringBaseType(FDataType); }
  bool IsWideString() const { return IsWideStringBaseType(FDataType); }
  bool IsBLOB() const { return IsBlobBaseType(FDataType); }
  bool IsDateTime() const { return IsDateTimeBaseType(FDataType); }
  // Characters of a text value; -1 for NULL and for other types.
  int32_t GetStringLength() const;

  // Arithmetic in place on this value (see the NULL rules there): results wrap around to
  // the type's width.
  void Negate();
  void Add(const TABSVariant& other);
  void Multiply(const TABSVariant& other);
  void Divide(const TABSVariant& other);

  // Without rawNullResult the NULL results fold into less (3), greater (4), equal (5).
  // prefixOnly compares only as many characters as the shorter text has.
  TABSCompareResult Compare(const TABSVariant& other, bool rawNullResult = false, bool prefixOnly = false,
                            bool caseInsensitive = false) const;

  // The stored form: type byte, null byte, and for a value its size (32-bit) and bytes.
  void LoadFromStream(TABSStream& stream);
  void SaveToStream(TABSStream& stream) const;

 private:
  bool Owned() const { return FData != nullptr && !FShared; }
  bool IsInline() const { return FData == FInline; }
  // Frees an owned heap buffer (raising what the manager raises) and forgets the data.
  void ReleaseBuffer();
  // Makes the value an owned copy: dataSize bytes of `type` (plus the BLOB types' extra
  // zero byte), the first copyBytes taken from `source`, the rest zero. `source` may lie
  // in the current buffer.
  void CopyIn(const void* source, int32_t copyBytes, int32_t dataSize, TABSBaseFieldType type);
  // Setter steps shared by all typed setters: `value` holds `size` bytes of type `type`.
  void SetTypedValue(TABSBaseFieldType type, const void* value, int32_t size);
  // The value in `type`: the own bytes, or a converted copy in `converted`.
  const uint8_t* ValueAs(TABSBaseFieldType type, TABSConvertedValue& converted) const;
  int64_t IntegerAs(TABSBaseFieldType type) const;
  void SetIntegerAs(TABSBaseFieldType type, int64_t value);
  void ApplyArithmetic(const TABSVariant& other, char op, int32_t code);

  TABSBaseFieldType FDataType = bftUnknown;
  int32_t FDataSize = 0;
  uint8_t* FData = nullptr;
  bool FShared = false;
  uint8_t FIsNullFlag = kNullFlag;
  alignas(16) uint8_t FInline[kInlineSize] = {};
};
