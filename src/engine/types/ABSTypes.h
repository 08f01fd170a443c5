// The engine's data types: the advanced types that SQL and field definitions declare, the
// base types that alone decide storage, conversion, comparison and arithmetic, the table
// of SQL type names that maps between them and the dataset layer's field kinds, value
// widths, the type families, and the promotion rules that give the common type of a
// binary operation or comparison.
//
// Everything here is a pure function of constant tables; ABSConverts, ABSCompare and
// ABSVariant build on it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Declared field type (0 = none yet). Stored as one byte.
enum TABSAdvancedFieldType : uint8_t {
  aftUnknown = 0,
  aftChar = 1,
  aftString = 2,
  aftWideChar = 3,
  aftWideString = 4,
  aftShortInt = 5,
  aftSmallInt = 6,
  aftInteger = 7,
  aftLargeInt = 8,
  aftByte = 9,
  aftWord = 10,
  aftCardinal = 11,
  aftAutoInc = 12,
  aftAutoIncShortInt = 13,
  aftAutoIncSmallInt = 14,
  aftAutoIncInteger = 15,
  aftAutoIncLargeInt = 16,
  aftAutoIncByte = 17,
  aftAutoIncWord = 18,
  aftAutoIncCardinal = 19,
  aftSingle = 20,
  aftFloat = 21,
  aftExtended = 22,
  aftLogical = 23,
  aftCurrency = 24,
  aftDate = 25,
  aftTime = 26,
  aftDateTime = 27,
  aftTimeStamp = 28,
  aftBytes = 29,
  aftVarBytes = 30,
  aftBlob = 31,
  aftGraphic = 32,
  aftMemo = 33,
  aftFormattedMemo = 34,
  aftWideMemo = 35,
  aftGuid = 36,
};
inline constexpr int kABSAdvancedTypeCount = 36;

// Storage type (0 = none yet). Stored as one byte.
enum TABSBaseFieldType : uint8_t {
  bftUnknown = 0,
  bftChar = 1,
  bftWideChar = 2,
  bftString = 3,
  bftWideString = 4,
  bftShortInt = 5,
  bftSmallInt = 6,
  bftInteger = 7,
  bftLargeInt = 8,
  bftByte = 9,
  bftWord = 10,
  bftCardinal = 11,
  bftSingle = 12,
  bftFloat = 13,
  bftExtended = 14,
  bftDate = 15,
  bftTime = 16,
  bftDateTime = 17,
  bftBlob = 18,
  bftMemo = 19,
  bftWideMemo = 20,
  bftLogical = 21,
  bftCurrency = 22,
  bftBytes = 23,
  bftVarBytes = 24,
};
inline constexpr int kABSBaseTypeCount = 24;

// The client dataset layer's field kinds, numbered as that layer numbers them.
enum TFieldType : uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftGuid = 35,
};

// One row of the SQL type name table.
struct TSQLFieldType {
  std::string_view Name;
  TABSAdvancedFieldType AdvancedType;
  TABSBaseFieldType BaseType;
  TFieldType FieldKind;
};

// The 60 rows, in lookup order: every lookup is a linear search in which the first
// matching row wins, so the order is part of the meaning.
std::span<const TSQLFieldType> SQLFieldTypes();
// The first row named `name` (as written, upper case), or nullptr.
const TSQLFieldType* FindSQLFieldType(std::string_view name);

// Bytes one value occupies in a record buffer, key or variant; `size` is the declared
// size (characters for text, bytes for byte strings). 30050 for an unknown base type.
int32_t GetDataSize(TABSBaseFieldType baseType, int32_t size);

TABSBaseFieldType AdvancedToBaseType(TABSAdvancedFieldType advancedType);
TABSAdvancedFieldType BaseToAdvancedType(TABSBaseFieldType baseType);
TFieldType AdvancedToFieldKind(TABSAdvancedFieldType advancedType);
// 30289 when no row has that kind.
TABSAdvancedFieldType FieldKindToAdvancedType(TFieldType fieldKind);
// Name of the first matching row, or "Unknown".
std::string_view AdvancedTypeName(TABSAdvancedFieldType advancedType);
std::string_view BaseTypeName(TABSBaseFieldType baseType);

// Type families.
constexpr bool IsStringBaseType(int t) { return t >= bftChar && t <= bftWideString; }
constexpr bool IsWideStringBaseType(int t) { return t == bftWideChar || t == bftWideString; }
constexpr bool IsAnsiStringBaseType(int t) { return t == bftChar || t == bftString; }
constexpr bool IsStringAdvancedType(int t) { return (t >= aftChar && t <= aftWideString) || t == aftGuid; }
constexpr bool IsWideStringAdvancedType(int t) { return t == aftWideChar || t == aftWideString; }
constexpr bool IsBytesAdvancedType(int t) { return t == aftBytes || t == aftVarBytes; }
constexpr bool IsStringOrBytesAdvancedType(int t) { return IsStringAdvancedType(t) || IsBytesAdvancedType(t); }
constexpr bool IsAutoIncAdvancedType(int t) { return t >= aftAutoInc && t <= aftAutoIncCardinal; }
constexpr bool IsBlobBaseType(int t) { return t >= bftBlob && t <= bftWideMemo; }
constexpr bool IsBlobAdvancedType(int t) { return t >= aftBlob && t <= aftWideMemo; }
constexpr bool IsNumericBaseType(int t) { return (t >= bftShortInt && t <= bftExtended) || t == bftCurrency; }
constexpr bool IsDateTimeBaseType(int t) { return t >= bftDate && t <= bftDateTime; }
constexpr bool IsComparableAdvancedType(int t) {
  return (t >= aftChar && t <= aftTimeStamp) || (t >= aftMemo && t <= aftWideMemo);
}
// Not a family of the name table, but what the conversions and arithmetic switch on.
constexpr bool IsIntegerBaseType(int t) { return t >= bftShortInt && t <= bftCardinal; }
constexpr bool IsUnsignedBaseType(int t) { return t >= bftByte && t <= bftCardinal; }
constexpr bool IsRealBaseType(int t) { return t >= bftSingle && t <= bftExtended; }

// The common type of a binary operation (0 = none). The table is deliberately not
// symmetric. Where a text meets a date/time type, preferDate makes the date/time type win
// (comparisons parse the text as a date), otherwise the text type wins (arithmetic).
TABSBaseFieldType ResultType(TABSBaseFieldType left, TABSBaseFieldType right, bool preferDate);
// The same on declared types: the left type when its base type is the result, else the
// right one, else the first advanced type of the result's base type.
TABSAdvancedFieldType ResultAdvancedType(TABSAdvancedFieldType left, TABSAdvancedFieldType right, bool preferDate);
