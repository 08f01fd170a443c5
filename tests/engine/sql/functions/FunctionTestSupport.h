// Shared by the function library's tests: evaluating an expression text through the real
// lexer and parser, and writing a value as "TYPE:text" so that tables of cases state the
// result's type and value together (dates in the fixed year-month-day form, so that no
// case depends on the locale's date format).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/sql/expr/ExprTestSupport.h"
#include "platform/Locale.h"

// The value as "TYPE:text"; "TYPE:NULL" for a NULL.
inline std::string Show(const TABSVariant& value) {
  std::string type(BaseTypeName(value.DataType()));
  if (value.IsNull()) return type + ":NULL";
  char buffer[64];
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  switch (value.DataType()) {
    case bftDate:
      DecodeDayNumber(value.AsDate(), year, month, day);
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
      return type + ":" + buffer;
    case bftTime:
      DecodeTime(value.AsTime(), hour, minute, second, millisecond);
      std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hour, minute, second);
      return type + ":" + buffer;
    case bftDateTime: {
      const TABSDateTime dateTime = value.AsDateTime();
      DecodeDayNumber(dateTime.Date, year, month, day);
      DecodeTime(dateTime.Time, hour, minute, second, millisecond);
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
      return type + ":" + buffer;
    }
    case bftWideChar:
    case bftWideString:
      return type + ":" + platform::WideToAnsi(value.AsWideString());
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
      return type + ":" + std::string(reinterpret_cast<const char*>(value.Data()), size_t(value.DataSize()));
    default:
      return type + ":" + value.AsString();
  }
}

// A value expression parsed from a text that it must take whole, with its lexer.
struct TValueText {
  explicit TValueText(std::string_view text, const TABSSQLParams* params = nullptr) : Condition(text, params, true) {
    TToken token;
    EXPECT_FALSE(Condition.Text.Lexer.GetCurrentToken(token)) << "left over: " << token.Text;
  }
  TABSExprNode& Root() { return *Condition.Expression.Root(); }
  TTestCondition Condition;
};

// Parses and evaluates a value expression that uses no fields.
inline std::string Evaluate(std::string_view text, const TABSSQLParams* params = nullptr) {
  TValueText value(text, params);
  return Show(value.Root().GetValue());
}

// A table of value cases: the text and its shown result.
struct TValueCase {
  const char* Name;
  const char* Text;
  const char* Expected;
};

inline std::string CaseName(const ::testing::TestParamInfo<TValueCase>& info) { return info.param.Name; }

// English month and day names and the 1252 code page, as the cases expect.
class TFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUserLocale("en_US");
    platform::SetAnsiCodePage(1252);
  }
};

class TValueCaseTest : public ::testing::TestWithParam<TValueCase> {
 protected:
  void SetUp() override {
    platform::SetUserLocale("en_US");
    platform::SetAnsiCodePage(1252);
  }
  void Check() {
    SCOPED_TRACE(GetParam().Text);
    EXPECT_EQ(Evaluate(GetParam().Text), GetParam().Expected);
  }
};
