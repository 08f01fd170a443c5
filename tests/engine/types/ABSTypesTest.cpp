// The type tables: SQL names, widths, the mappings between the two type levels and the
// dataset field kinds, the families, and the promotion table checked cell by cell.
#include "engine/types/ABSTypes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/types/ABSExcept.h"
#include "support/RaisedCode.h"

namespace {

// The name table is checked by position: 60 rows, CHAR first and GUID last, with GUID stored on
// the CHAR base type. FindSQLFieldType returns a pointer into the table, or nullptr for a name
// that has no row, such as NUMBER.
TEST(ABSTypes, NameTableHasSixtyRowsAndFirstMatchWins) {
  auto rows = SQLFieldTypes();
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0].Name, "CHAR");
  EXPECT_EQ(rows[59].Name, "GUID");
  EXPECT_EQ(rows[59].BaseType, bftChar);
  // "FLOAT" appears twice; the first row (ftFloat) is the one found.
  const TSQLFieldType* row = FindSQLFieldType("FLOAT");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FieldKind, ftFloat);
  EXPECT_EQ(FindSQLFieldType("BLOB")->FieldKind, ftBlob);
  EXPECT_EQ(FindSQLFieldType("NUMBER"), nullptr);
}

// Together the cases list every advanced type from CHAR to GUID, in the same order the Families
// test below relies on. Several advanced types share one base type, for example INTEGER, AUTOINC
// and AUTOINCINTEGER all on bftInteger, which is why the reverse mapping further down picks a
// first row.
TEST(ABSTypes, AdvancedAndBaseTypesMapThroughTheFirstRow) {
  // Advanced type -> canonical name and base type, as the advanced type table lists them.
  struct Case {
    TABSAdvancedFieldType adv;
    const char* name;
    TABSBaseFieldType base;
  };
  const Case cases[] = {
      {aftChar, "CHAR", bftChar},           {aftString, "STRING", bftString},
      {aftWideChar, "WIDECHAR", bftWideChar}, {aftWideString, "WIDESTRING", bftWideString},
      {aftShortInt, "SHORTINT", bftShortInt}, {aftSmallInt, "SMALLINT", bftSmallInt},
      {aftInteger, "INTEGER", bftInteger},  {aftLargeInt, "LARGEINT", bftLargeInt},
      {aftByte, "BYTE", bftByte},           {aftWord, "WORD", bftWord},
      {aftCardinal, "CARDINAL", bftCardinal}, {aftAutoInc, "AUTOINC", bftInteger},
      {aftAutoIncShortInt, "AUTOINCSHORTINT", bftShortInt}, {aftAutoIncSmallInt, "AUTOINCSMALLINT", bftSmallInt},
      {aftAutoIncInteger, "AUTOINCINTEGER", bftInteger}, {aftAutoIncLargeInt, "AUTOINCLARGEINT", bftLargeInt},
      {aftAutoIncByte, "AUTOINCBYTE", bftByte}, {aftAutoIncWord, "AUTOINCWORD", bftWord},
      {aftAutoIncCardinal, "AUTOINCCARDINAL", bftCardinal}, {aftSingle, "SINGLE", bftSingle},
      {aftFloat, "FLOAT", bftFloat},        {aftExtended, "EXTENDED", bftExtended},
      {aftLogical, "LOGICAL", bftLogical},  {aftCurrency, "CURRENCY", bftCurrency},
      {aftDate, "DATE", bftDate},           {aftTime, "TIME", bftTime},
      {aftDateTime, "DATETIME", bftDateTime}, {aftTimeStamp, "TIMESTAMP", bftDateTime},
      {aftBytes, "BYTES", bftBytes},        {aftVarBytes, "VARBYTES", bftVarBytes},
      {aftBlob, "BLOB", bftBlob},           {aftGraphic, "GRAPHIC", bftBlob},
      {aftMemo, "MEMO", bftMemo},           {aftFormattedMemo, "FORMATTEDMEMO", bftMemo},
      {aftWideMemo, "WIDEMEMO", bftWideMemo}, {aftGuid, "GUID", bftChar},
  };
  // The count keeps the list complete: one case per advanced type, 36 in all, so a dropped or
  // repeated row fails here before the loop runs.
  ASSERT_EQ(std::size(cases), 36u);
  for (const Case& c : cases) {
    EXPECT_EQ(AdvancedTypeName(c.adv), c.name);
    // Streaming the name labels the failing case, since the enum values alone print as bare
    // numbers.
    EXPECT_EQ(AdvancedToBaseType(c.adv), c.base) << c.name;
  }
  EXPECT_EQ(AdvancedTypeName(aftUnknown), "Unknown");
  // Value 37 is one past GUID, the last listed type; it maps to bftUnknown instead of raising.
  EXPECT_EQ(AdvancedToBaseType(TABSAdvancedFieldType(37)), bftUnknown);

  // Base type -> first row with it.
  EXPECT_EQ(BaseToAdvancedType(bftChar), aftChar);
  // INTEGER comes before AUTOINC and AUTOINCINTEGER in the table, so it wins for bftInteger.
  EXPECT_EQ(BaseToAdvancedType(bftInteger), aftInteger);
  // DATETIME precedes TIMESTAMP and BLOB precedes GRAPHIC, so those two bases resolve to the plain
  // type.
  EXPECT_EQ(BaseToAdvancedType(bftDateTime), aftDateTime);
  EXPECT_EQ(BaseToAdvancedType(bftBlob), aftBlob);
  EXPECT_EQ(BaseToAdvancedType(bftUnknown), aftUnknown);
  // Indexed by the base type's integer value 0..24. The order (CHAR 1, WIDECHAR 2, STRING 3,
  // WIDESTRING 4, ...) is the numbering used by the family and promotion checks below.
  const char* baseNames[] = {"Unknown", "CHAR",   "WIDECHAR", "STRING", "WIDESTRING", "SHORTINT", "SMALLINT",
                             "INTEGER", "LARGEINT", "BYTE",   "WORD",   "CARDINAL",   "SINGLE",   "FLOAT",
                             "EXTENDED", "DATE",  "TIME",     "DATETIME", "BLOB",     "MEMO",     "WIDEMEMO",
                             "LOGICAL", "CURRENCY", "BYTES",  "VARBYTES"};
  for (int b = 0; b <= 24; ++b) EXPECT_EQ(BaseTypeName(TABSBaseFieldType(b)), baseNames[b]);
  // An out-of-range value falls back to "Unknown" rather than raising.
  EXPECT_EQ(BaseTypeName(TABSBaseFieldType(99)), "Unknown");
}

TEST(ABSTypes, FieldKindsMapBothWays) {
  // Unsigned and narrow types widen to the next field kind able to hold them: SHORTINT to
  // ftSmallint, BYTE to ftWord, CARDINAL to ftLargeint. TIMESTAMP and out-of-range values have no
  // field kind and give ftUnknown.
  EXPECT_EQ(AdvancedToFieldKind(aftShortInt), ftSmallint);
  EXPECT_EQ(AdvancedToFieldKind(aftByte), ftWord);
  EXPECT_EQ(AdvancedToFieldKind(aftCardinal), ftLargeint);
  EXPECT_EQ(AdvancedToFieldKind(aftAutoIncLargeInt), ftLargeint);
  EXPECT_EQ(AdvancedToFieldKind(aftTimeStamp), ftUnknown);
  EXPECT_EQ(AdvancedToFieldKind(aftGuid), ftGuid);
  EXPECT_EQ(AdvancedToFieldKind(aftWideMemo), ftBlob);
  EXPECT_EQ(AdvancedToFieldKind(TABSAdvancedFieldType(40)), ftUnknown);

  EXPECT_EQ(FieldKindToAdvancedType(ftAutoInc), aftAutoInc);
  EXPECT_EQ(FieldKindToAdvancedType(ftFloat), aftFloat);
  // The reverse direction is lossy: ftBCD collapses onto FLOAT, ftWideString onto WIDECHAR, and
  // ftUnknown maps to TIMESTAMP, mirroring the TIMESTAMP to ftUnknown case above.
  EXPECT_EQ(FieldKindToAdvancedType(ftBCD), aftFloat);
  EXPECT_EQ(FieldKindToAdvancedType(ftWideString), aftWideChar);
  EXPECT_EQ(FieldKindToAdvancedType(ftLargeint), aftLargeInt);
  EXPECT_EQ(FieldKindToAdvancedType(ftMemo), aftMemo);
  EXPECT_EQ(FieldKindToAdvancedType(ftUnknown), aftTimeStamp);
  // Field kind 22 has no mapping. The error carries code 30289 and quotes the raw number, and FAIL
  // is reached only if nothing was thrown.
  try {
    FieldKindToAdvancedType(TFieldType(22));
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30289);
    EXPECT_EQ(e.Message(), "Unknown DataType: '22' - Native error: 30289");
  }
}

// The size argument counts only for the text and byte types. CHAR 10 gives 11 bytes (one
// terminator), WIDECHAR 10 gives 22, which is 10*2 plus a two-byte terminator, and WIDESTRING 3
// gives 3*2+2 = 8. BYTES and VARBYTES take the size unchanged, while BLOB, MEMO and WIDEMEMO are a
// fixed 10 whatever the size.
TEST(ABSTypes, DataSizes) {
  struct Case {
    TABSBaseFieldType type;
    int32_t size;
    int32_t bytes;
  };
  const Case cases[] = {
      {bftChar, 10, 11},    {bftString, 0, 1},    {bftWideChar, 10, 22}, {bftWideString, 3, 8},
      {bftShortInt, 0, 1},  {bftSmallInt, 0, 2},  {bftInteger, 0, 4},    {bftLargeInt, 0, 8},
      {bftByte, 0, 1},      {bftWord, 0, 2},      {bftCardinal, 0, 4},   {bftSingle, 0, 4},
      {bftFloat, 0, 8},     {bftExtended, 0, 10}, {bftDate, 0, 4},       {bftTime, 0, 4},
      {bftDateTime, 0, 8},  {bftBlob, 0, 10},     {bftMemo, 0, 10},      {bftWideMemo, 0, 10},
      {bftLogical, 0, 2},   {bftCurrency, 0, 8},  {bftBytes, 16, 16},    {bftVarBytes, 7, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDataSize(c.type, c.size), c.bytes) << int(c.type);
  // bftUnknown has no width. The message quotes the base type's name, not its number.
  try {
    GetDataSize(bftUnknown, 0);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30050);
    EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
  }
  // Value 25 is one past VARBYTES, the last named base type, and raises the same code 30050.
  EXPECT_EQ(CodeOf([] { GetDataSize(TABSBaseFieldType(25), 0); }), 30050);
}

// Each predicate takes a plain int and is probed from 0 to 40, which covers base values 0..24 and
// advanced values 0..36. Matches are collected into a space-separated string, so a failure shows
// the whole set at once.
TEST(ABSTypes, Families) {
  std::string text, wide, advText, advWide, bytes, textOrBytes, autoInc, blob, advBlob, numeric, dateTime, ordered;
  for (int t = 0; t <= 40; ++t) {
    auto mark = [&](std::string& s, bool in) {
      if (in) s += std::to_string(t) + " ";
    };
    mark(text, IsStringBaseType(t));
    mark(wide, IsWideStringBaseType(t));
    mark(advText, IsStringAdvancedType(t));
    mark(advWide, IsWideStringAdvancedType(t));
    mark(bytes, IsBytesAdvancedType(t));
    mark(textOrBytes, IsStringOrBytesAdvancedType(t));
    mark(autoInc, IsAutoIncAdvancedType(t));
    mark(blob, IsBlobBaseType(t));
    mark(advBlob, IsBlobAdvancedType(t));
    mark(numeric, IsNumericBaseType(t));
    mark(dateTime, IsDateTimeBaseType(t));
    mark(ordered, IsComparableAdvancedType(t));
  }
  // With the baseNames numbering, base text is CHAR..WIDESTRING (1-4) and the wide subset is
  // WIDECHAR 2 and WIDESTRING 4. At the advanced level GUID (36) also counts as text.
  EXPECT_EQ(text, "1 2 3 4 ");
  EXPECT_EQ(wide, "2 4 ");
  EXPECT_EQ(advText, "1 2 3 4 36 ");
  EXPECT_EQ(advWide, "3 4 ");
  EXPECT_EQ(bytes, "29 30 ");
  EXPECT_EQ(textOrBytes, "1 2 3 4 29 30 36 ");
  // Read against the order of the advanced cases list: 12-19 are the AUTOINC types, 29-30 BYTES
  // and VARBYTES, and 31-35 BLOB through WIDEMEMO.
  EXPECT_EQ(autoInc, "12 13 14 15 16 17 18 19 ");
  EXPECT_EQ(blob, "18 19 20 ");
  EXPECT_EQ(advBlob, "31 32 33 34 35 ");
  // Base numeric covers SHORTINT..EXTENDED (5-14) plus CURRENCY (22) but not LOGICAL (21). Base
  // blob is BLOB, MEMO and WIDEMEMO (18-20).
  EXPECT_EQ(numeric, "5 6 7 8 9 10 11 12 13 14 22 ");
  EXPECT_EQ(dateTime, "15 16 17 ");
  // Comparable leaves out 0, BYTES, VARBYTES, BLOB, GRAPHIC and GUID, but keeps the three memo
  // types 33-35.
  EXPECT_EQ(ordered,
            "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 33 34 35 ");
}

// The promotion table exactly as it is written down, parsed here independently of the
// implementation's own array.
const char kPromotionTable[] = R"(
| 1 | 1 | 2 | 3 | 4 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | D | D | D | 1 | 2 | 1 | 1 |
| 2 | 2 | 2 | 2 | 4 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | D | D | D | 2 | 2 | 2 | 2 |
| 3 | 3 | 2 | 3 | 4 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | D | D | D | 3 | 4 | 3 | 3 |
| 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | D | D | D | 4 | 4 | 4 | 4 |
| 5 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 5 | 22 |
| 6 | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 6 | 22 |
| 7 | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 7 | 7 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 7 | 22 |
| 8 | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 8 | 22 |
| 9 | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 9 | 22 |
| 10 | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 10 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 10 | 22 |
| 11 | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 11 | 11 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 11 | 22 |
| 12 | 1 | 2 | 3 | 4 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 12 | 22 |
| 13 | 1 | 2 | 3 | 4 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 14 | 15 | 16 | 17 | 0 | 0 | 13 | 22 |
| 14 | 1 | 2 | 3 | 4 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 15 | 16 | 17 | 0 | 0 | 14 | 22 |
| 15 | D | D | D | D | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 17 | 17 | 0 | 0 | 0 | 0 |
| 16 | D | D | D | D | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 17 | 16 | 17 | 0 | 0 | 0 | 0 |
| 17 | D | D | D | D | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 0 | 0 | 0 | 0 |
| 19 | 1 | 2 | 3 | 4 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 1 | 2 | 0 | 0 |
| 20 | 2 | 2 | 4 | 4 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 2 | 2 | 0 | 0 |
| 21 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 0 | 0 | 0 | 0 | 0 | 21 | 0 |
| 22 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 0 | 0 | 0 | 0 | 0 | 0 | 22 |
)";

// Rows are the left operand and cells the right. "D" marks a text-vs-date pair, which resolves by
// the preferDate flag.
TEST(ABSTypes, PromotionTableCellByCell) {
  // Maps the 21 cell positions to base values. BLOB (18), BYTES (23) and VARBYTES (24) have
  // neither a column nor a row.
  const int columns[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22};
  // expected[left][right]: -1 = depends on preferDate.
  int expected[25][25] = {};
  std::istringstream in(kPromotionTable);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    // The raw string starts and ends with a newline, and those empty lines are skipped.
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    std::string cell;
    // Splitting on '|' yields an empty piece before the first bar. It is dropped together with any
    // whitespace-only piece, so only the label and cell values are kept.
    while (std::getline(cellsIn, cell, '|')) {
      size_t b = cell.find_first_not_of(' ');
      if (b == std::string::npos) continue;
      cells.push_back(cell.substr(b, cell.find_last_not_of(' ') - b + 1));
    }
    // 22 = the row label plus 21 cells.
    ASSERT_EQ(cells.size(), 22u) << line;
    int left = std::stoi(cells[0]);
    // Example: in row 7 (INTEGER), the cell under column 11 (CARDINAL) is 8, so expected[7][11] =
    // LARGEINT.
    for (int c = 0; c < 21; ++c) expected[left][columns[c]] = cells[c + 1] == "D" ? -1 : std::stoi(cells[c + 1]);
    ++rows;
  }
  ASSERT_EQ(rows, 21);

  int checked = 0;
  // Every pair in 0..24 squared is checked, 625 in all, both with and without preferDate, so all
  // non-D cells must ignore the flag.
  for (int l = 0; l <= 24; ++l) {
    for (int r = 0; r <= 24; ++r) {
      const auto left = TABSBaseFieldType(l);
      const auto right = TABSBaseFieldType(r);
      int want = expected[l][r];
      if (want == -1) {
        // For a D cell one side is date/time. Example: CHAR vs DATE (row 1, column 15) must give
        // DATE with preferDate and CHAR without it.
        const int dateSide = IsDateTimeBaseType(l) ? l : r;
        const int textSide = IsDateTimeBaseType(l) ? r : l;
        EXPECT_EQ(ResultType(left, right, true), dateSide) << l << "," << r;
        EXPECT_EQ(ResultType(left, right, false), textSide) << l << "," << r;
      } else {
        // Pairs outside the table (0, BLOB, BYTES, VARBYTES) have no common type.
        EXPECT_EQ(ResultType(left, right, true), want) << l << "," << r;
        EXPECT_EQ(ResultType(left, right, false), want) << l << "," << r;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 625);
  // The asymmetric cells that matter most.
  EXPECT_EQ(ResultType(bftChar, bftWideMemo, false), bftWideChar);
  EXPECT_EQ(ResultType(bftWideMemo, bftString, false), bftWideString);
  EXPECT_EQ(ResultType(bftInteger, bftCardinal, false), bftLargeInt);
  EXPECT_EQ(ResultType(bftCardinal, bftInteger, false), bftLargeInt);
  EXPECT_EQ(ResultType(bftInteger, bftWord, false), bftInteger);
  EXPECT_EQ(ResultType(bftWord, bftInteger, false), bftInteger);
  // LOGICAL yields to the numeric operand: SHORTINT in row 5 and BYTE in row 21.
  EXPECT_EQ(ResultType(bftShortInt, bftLogical, false), bftShortInt);
  EXPECT_EQ(ResultType(bftLogical, bftByte, false), bftByte);
}

// ResultAdvancedType first computes the base result with ResultType. It then keeps the left
// operand when that base matches, next the right one, and otherwise takes BaseToAdvancedType of
// the result.
TEST(ABSTypes, ResultAdvancedTypePrefersTheOperands) {
  // The left type when its base is the result.
  EXPECT_EQ(ResultAdvancedType(aftAutoInc, aftSmallInt, false), aftAutoInc);
  // Else the right one.
  EXPECT_EQ(ResultAdvancedType(aftSmallInt, aftAutoInc, false), aftAutoInc);
  // TIMESTAMP is on base DATETIME, and with preferDate the text-vs-date pair resolves to DATETIME,
  // so the left type is kept.
  EXPECT_EQ(ResultAdvancedType(aftTimeStamp, aftString, true), aftTimeStamp);
  // Without preferDate the pair resolves to the text side. GUID's base is CHAR, so GUID is kept.
  EXPECT_EQ(ResultAdvancedType(aftGuid, aftTimeStamp, false), aftGuid);
  // Else the first advanced type of the result's base type: INTEGER vs CARDINAL meet in
  // LARGEINT, BYTE vs SHORTINT in SMALLINT.
  EXPECT_EQ(ResultAdvancedType(aftAutoInc, aftAutoIncCardinal, false), aftLargeInt);
  EXPECT_EQ(ResultAdvancedType(aftByte, aftShortInt, false), aftSmallInt);
  // BLOB has no row in the promotion table, so the base result is 0 and maps to aftUnknown.
  EXPECT_EQ(ResultAdvancedType(aftBlob, aftInteger, false), aftUnknown);
}

}  // namespace
