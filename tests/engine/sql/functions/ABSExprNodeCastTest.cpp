// CAST through SQL text: conversions into the castable types, text sizes (given or the
// default 4096), NULLs, and the names that cannot be cast to.
#include "engine/sql/functions/ABSExprNodeCast.h"

#include <gtest/gtest.h>

#include "FunctionTestSupport.h"

namespace {

class CastValue : public TValueCaseTest {};

TEST_P(CastValue, Evaluates) { Check(); }

// Real to integer truncates, so 12.7 gives 12. A sized text type cuts to its size, numbers
// included. GUID reports as CHAR and AUTOINC as INTEGER. NULL keeps the target type, and type
// names read in any case.
const TValueCase kCastCases[] = {
    {"TextToInteger", "CAST('123' AS INTEGER)", "INTEGER:123"},
    {"RealToIntegerTruncates", "CAST(12.7 AS INTEGER)", "INTEGER:12"},
    {"CommaForm", "CAST(1, FLOAT)", "FLOAT:1"},
    {"ToLargeInt", "CAST('9000000000' AS LARGEINT)", "LARGEINT:9000000000"},
    {"IntegerToText", "CAST(42 AS VARCHAR)", "STRING:42"},
    {"CutToSize", "CAST('abcdef' AS VARCHAR(3))", "STRING:abc"},
    {"FitsItsSize", "CAST('abc' AS VARCHAR(3))", "STRING:abc"},
    {"CharType", "CAST('abcdef' AS CHAR(2))", "CHAR:ab"},
    {"GuidIsCutToo", "CAST('abcdef' AS GUID(4))", "CHAR:abcd"},
    {"NumberCutAsText", "CAST(12345 AS STRING(2))", "STRING:12"},
    {"TextToDate", "CAST('2005-03-07' AS DATE)", "DATE:2005-03-07"},
    {"TextToTimeStamp", "CAST('2005-03-07 10:11:12' AS TIMESTAMP)", "DATETIME:2005-03-07 10:11:12"},
    {"DateToDateTime", "CAST(DATE '2005-03-07' AS DATETIME)", "DATETIME:2005-03-07 00:00:00"},
    {"TextToLogical", "CAST('TRUE' AS BOOLEAN)", "LOGICAL:True"},
    {"ToCurrency", "CAST(2.5 AS MONEY)", "CURRENCY:2.5"},
    {"ToAutoIncIsItsInteger", "CAST('7' AS AUTOINC)", "INTEGER:7"},
    {"NullKeepsTargetType", "CAST(NULL AS DATE)", "DATE:NULL"},
    {"LowerCaseTypeName", "CAST(1 AS smallint)", "SMALLINT:1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CastValue, ::testing::ValuesIn(kCastCases), CaseName);

using Cast = TFunctionTest;

TEST_F(Cast, TypesAndSizes) {
  // Text types without a size get 4096, a size given to INTEGER is ignored and reported as 0, and
  // DOUBLE maps to aftFloat.
  const struct {
    const char* Text;
    TABSAdvancedFieldType Type;
    int32_t Size;
  } cases[] = {{"CAST(1 AS VARCHAR(10))", aftString, 10},      {"CAST(1 AS CHAR)", aftChar, 4096},
               {"CAST(1 AS WIDESTRING(5))", aftWideString, 5}, {"CAST(1 AS INTEGER(5))", aftInteger, 0},
               {"CAST('1' AS DOUBLE)", aftFloat, 0},           {"CAST('1' AS TIMESTAMP)", aftTimeStamp, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TValueText value(c.Text);
    EXPECT_EQ(value.Root().GetDataType(), c.Type);
    EXPECT_EQ(value.Root().GetDataSize(), c.Size);
  }
}

TEST_F(Cast, WideTextIsCutInCharacters) {
  // The size of WIDESTRING counts characters, so four Cyrillic characters cut to 2 keep the first
  // two whole characters.
  TABSSQLParams params;
  TABSSQLParam& param = params.AddParam();
  param.SetName("w");
  param.Clear(bftWideString);
  param.SetAsWideString(u"\u0431\u0430\u0437\u0430");
  TValueText value("CAST(:w AS WIDESTRING(2))", &params);
  EXPECT_EQ(value.Root().GetValue().AsWideString(), u"\u0431\u0430");
}

TEST_F(Cast, ConversionFailuresRaise) {
  // A text that does not convert raises the cast error 30051, naming both types.
  ExpectEngineError(30051, "Cannot cast from 'STRING' to 'INTEGER'", [] { Evaluate("CAST('x' AS INTEGER)"); });
}

TEST(CastableTypes, AreTheConvertibleOnes) {
  // For every SQL field type, a type is castable exactly when it is neither a bytes type nor a
  // blob type.
  for (const TSQLFieldType& type : SQLFieldTypes()) {
    const bool castable = !IsBytesAdvancedType(type.AdvancedType) && !IsBlobAdvancedType(type.AdvancedType);
    EXPECT_EQ(ABSIsCastableType(type.AdvancedType), castable) << type.Name;
  }
}

}  // namespace
