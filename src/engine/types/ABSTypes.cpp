// The constant tables behind the type functions: the SQL type names, value widths and the
// promotion table.
#include "engine/types/ABSTypes.h"

#include <array>
#include <string>

#include "engine/types/ABSExcept.h"

namespace {

// Every lookup returns the first matching row, so row order decides results: the second "FLOAT"
// row only lets ftBCD map to aftFloat, while aftFloat still maps back to ftFloat from the first
// row.
constexpr TSQLFieldType kSQLFieldTypes[] = {
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftString, ftString},
    {"VARCHAR", aftString, bftString, ftString},
    {"VARCHAR2", aftString, bftString, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideString, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideString, ftWideString},
    {"SMALLINT", aftSmallInt, bftSmallInt, ftSmallint},
    {"SIGNEDINT16", aftSmallInt, bftSmallInt, ftSmallint},
    {"SHORTINT", aftShortInt, bftShortInt, ftSmallint},
    {"SIGNEDINT8", aftShortInt, bftShortInt, ftSmallint},
    {"INTEGER", aftInteger, bftInteger, ftInteger},
    {"SIGNEDINT32", aftInteger, bftInteger, ftInteger},
    {"LARGEINT", aftLargeInt, bftLargeInt, ftLargeint},
    {"INT64", aftLargeInt, bftLargeInt, ftLargeint},
    {"SIGNEDINT64", aftLargeInt, bftLargeInt, ftLargeint},
    {"WORD", aftWord, bftWord, ftWord},
    {"UNSIGNEDINT16", aftWord, bftWord, ftWord},
    {"BYTE", aftByte, bftByte, ftWord},
    {"UNSIGNEDINT8", aftByte, bftByte, ftWord},
    {"CARDINAL", aftCardinal, bftCardinal, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftCardinal, ftLargeint},
    {"AUTOINC", aftAutoInc, bftInteger, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortInt, bftShortInt, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallInt, bftSmallInt, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftInteger, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeInt, bftLargeInt, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftByte, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftWord, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftCardinal, ftAutoInc},
    {"FLOAT", aftFloat, bftFloat, ftFloat},
    {"FLOAT", aftFloat, bftFloat, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftFloat, bftFloat, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftLogical, bftLogical, ftBoolean},
    {"BOOLEAN", aftLogical, bftLogical, ftBoolean},
    {"BOOL", aftLogical, bftLogical, ftBoolean},
    {"BIT", aftLogical, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftUnknown},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftMemo, ftMemo},
    {"CLOB", aftMemo, bftMemo, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftMemo, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideMemo, ftBlob},
    {"WIDECLOB", aftWideMemo, bftWideMemo, ftMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
};
// Pins the row count so that adding or dropping a row without revisiting the order-dependent
// lookups fails to compile.
static_assert(std::size(kSQLFieldTypes) == 60);

// Returned as a view into static storage, so callers may keep the name indefinitely.
constexpr std::string_view kUnknownName = "Unknown";

// Linear scan in table order; nullptr when no row matches, which each caller turns into its own
// unknown result or exception.
template <class Match>
const TSQLFieldType* FirstRow(Match match) {
  for (const TSQLFieldType& row : kSQLFieldTypes) {
    if (match(row)) return &row;
  }
  return nullptr;
}

// The promotion table over the base types 1..22 (BLOB 18 has no row or column: every pair
// with it gives 0, as does every pair with BYTES or VARBYTES). kD marks the cells in which
// a text meets a date/time type.
constexpr uint8_t kD = 255;
// Maps a column index to its base type; 18 is skipped, so index 17 holds type 19 and index 20
// holds type 22.
constexpr uint8_t kPromotionColumns[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22};
// Row r-1 belongs to base type r; the {0} row for 18 only keeps that indexing aligned and is never
// read. Example: types 5 and 9 meet at row 5, column index 8, giving 6, and row 9, column index 4,
// gives 6 as well.
constexpr uint8_t kPromotionRows[][21] = {
    // 1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  19  20  21  22
    {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, kD, kD, kD, 1, 2, 1, 1},                  // 1
    {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, kD, kD, kD, 2, 2, 2, 2},                  // 2
    {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, kD, kD, kD, 3, 4, 3, 3},                  // 3
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, kD, kD, kD, 4, 4, 4, 4},                  // 4
    {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 5, 22},            // 5
    {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 6, 22},            // 6
    {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 7, 22},              // 7
    {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 8, 22},              // 8
    {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 9, 22},            // 9
    {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 10, 22},          // 10
    {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 11, 22},          // 11
    {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 12, 22},      // 12
    {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 13, 22},      // 13
    {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 14, 22},      // 14
    {kD, kD, kD, kD, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17, 0, 0, 0, 0},    // 15
    {kD, kD, kD, kD, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 0, 0, 0, 0},    // 16
    {kD, kD, kD, kD, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0, 0, 0, 0},    // 17
    {0},                                                                                 // 18
    {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0},                     // 19
    {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0},                     // 20
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 21, 0},               // 21
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 22},               // 22
};

// The whole table expanded to 25 x 25 once, so a lookup is one load.
struct TPromotion {
  // Sized so a base type is its own index; row and column 0, the BLOB row and column, and every
  // type above 22 stay 0.
  uint8_t Cell[kABSBaseTypeCount + 1][kABSBaseTypeCount + 1] = {};
  // Runs at compile time; the BLOB row is skipped because its table row is only a placeholder.
  constexpr TPromotion() {
    for (int r = 1; r <= 22; ++r) {
      if (r == bftBlob) continue;
      // Spreads each 21-entry row into the 25-wide Cell row through kPromotionColumns, leaving
      // BLOB's column zero.
      for (int c = 0; c < 21; ++c) Cell[r][kPromotionColumns[c]] = kPromotionRows[r - 1][c];
    }
  }
};
constexpr TPromotion kPromotion;

}  // namespace

std::span<const TSQLFieldType> SQLFieldTypes() { return kSQLFieldTypes; }

const TSQLFieldType* FindSQLFieldType(std::string_view name) {
  return FirstRow([&](const TSQLFieldType& row) { return row.Name == name; });
}

// Widths of values in a record buffer: text takes one byte more than its size, wide text twice
// that (size 10 gives 22), and BLOB and memo kinds a fixed 10 bytes; any other type raises 30050.
int32_t GetDataSize(TABSBaseFieldType baseType, int32_t size) {
  switch (baseType) {
    case bftChar:
    case bftString:
      return size + 1;
    case bftWideChar:
    case bftWideString:
      return (size + 1) * 2;
    case bftShortInt:
    case bftByte:
      return 1;
    case bftSmallInt:
    case bftWord:
    case bftLogical:
      return 2;
    case bftInteger:
    case bftCardinal:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftLargeInt:
    case bftFloat:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftMemo:
    case bftWideMemo:
      return 10;
    case bftBytes:
    case bftVarBytes:
      return size;
    default:
      throw EABSException(30050, "Unknown DataType: '%s'", {BaseTypeName(baseType)});
  }
}

// AUTOINC rows map to their underlying base, so aftAutoInc gives bftInteger.
TABSBaseFieldType AdvancedToBaseType(TABSAdvancedFieldType advancedType) {
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.AdvancedType == advancedType; });
  return row ? row->BaseType : bftUnknown;
}

TABSAdvancedFieldType BaseToAdvancedType(TABSBaseFieldType baseType) {
  // INTEGER precedes AUTOINC and CHAR precedes GUID, so bftInteger gives aftInteger and bftChar
  // gives aftChar.
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.BaseType == baseType; });
  return row ? row->AdvancedType : aftUnknown;
}

// aftFloat yields ftFloat from the first FLOAT row; aftTimeStamp yields ftUnknown from its own
// row, not from a missing one.
TFieldType AdvancedToFieldKind(TABSAdvancedFieldType advancedType) {
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.AdvancedType == advancedType; });
  return row ? row->FieldKind : ftUnknown;
}

// Unlike the other lookups this raises instead of returning an unknown value; ftLargeint gives
// aftLargeInt, the first row that carries it.
TABSAdvancedFieldType FieldKindToAdvancedType(TFieldType fieldKind) {
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.FieldKind == fieldKind; });
  if (!row) throw EABSException(30289, "Unknown DataType: '%s'", {std::to_string(int(fieldKind))});
  return row->AdvancedType;
}

// For types sharing a row kind, the first name wins: aftFloat reads "FLOAT" although DOUBLE maps
// to it too.
std::string_view AdvancedTypeName(TABSAdvancedFieldType advancedType) {
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.AdvancedType == advancedType; });
  return row ? row->Name : kUnknownName;
}

std::string_view BaseTypeName(TABSBaseFieldType baseType) {
  const TSQLFieldType* row = FirstRow([&](const TSQLFieldType& r) { return r.BaseType == baseType; });
  return row ? row->Name : kUnknownName;
}

TABSBaseFieldType ResultType(TABSBaseFieldType left, TABSBaseFieldType right, bool preferDate) {
  // Types past the table have no cells; the check keeps the lookup inside the array.
  if (left > kABSBaseTypeCount || right > kABSBaseTypeCount) return bftUnknown;
  uint8_t cell = kPromotion.Cell[left][right];
  // Any cell other than kD is the answer, including 0 for pairs with no common type.
  if (cell != kD) return TABSBaseFieldType(cell);
  // A text meets a date/time type.
  bool leftIsDate = IsDateTimeBaseType(left);
  // Example: text on the left, a date type on the right: with preferDate the result is the right
  // type, without it the left.
  if (preferDate) return leftIsDate ? left : right;
  return leftIsDate ? right : left;
}

TABSAdvancedFieldType ResultAdvancedType(TABSAdvancedFieldType left, TABSAdvancedFieldType right, bool preferDate) {
  TABSBaseFieldType leftBase = AdvancedToBaseType(left);
  TABSBaseFieldType rightBase = AdvancedToBaseType(right);
  TABSBaseFieldType result = ResultType(leftBase, rightBase, preferDate);
  if (result == bftUnknown) return aftUnknown;
  // The caller's own advanced type survives when its base wins, left first on ties; an aftAutoInc
  // operand whose base is the result comes back as aftAutoInc, not aftInteger.
  if (leftBase == result) return left;
  if (rightBase == result) return right;
  // Only when neither operand's base is the result does the first table row for that base choose
  // the advanced type.
  return BaseToAdvancedType(result);
}
