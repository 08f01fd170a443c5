// The two message forms of EABSException, the fallback text, and EABSEngineError.
#include "engine/types/ABSExcept.h"

#include <gtest/gtest.h>

namespace {

TEST(EABSException, CreatePadsTheCodeWithZeros) {
  // The short form pads the code to five digits with zeros, so 2011 appears as "02011".
  EXPECT_EQ(EABSException(30016, "Value is Null").Message(), "Value is Null - Native error: 30016");
  EXPECT_EQ(EABSException(2011, "x").Message(), "x - Native error: 02011");
  EXPECT_EQ(EABSException(30016, "Value is Null").NativeError(), 30016);
}

TEST(EABSException, CreateFmtPadsTheCodeWithBlanks) {
  // The formatted form pads the code to five characters with blanks, so 2011 leaves two spaces
  // after the colon.
  EABSException e(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d", {"X", 3, 14});
  EXPECT_EQ(e.Message(), "'NULL' expected (for NOT NULL), but 'X' found at line 3, column 14 - Native error:  2011");
  EXPECT_EQ(e.NativeError(), 2011);
  EXPECT_EQ(EABSException(30050, "Unknown DataType: '%s'", {"Unknown"}).Message(),
            "Unknown DataType: 'Unknown' - Native error: 30050");
}

// One fallback row: a format and arguments that do not fit it.
struct FallbackCase {
  const char* format;
  std::initializer_list<TABSFmtArg> args;
};

// When the arguments do not fit the placeholders, the format text is kept unformatted and "
// Arguments are invalid!" is inserted before the code suffix. This covers counts, kinds, unknown
// placeholders and a lone trailing percent.
TEST(EABSException, CreateFmtFallsBackWhenArgumentsDoNotFit) {
  const FallbackCase cases[] = {
      {"Invalid PageNo = %d and %d", {5}},     // too few
      {"Invalid PageNo = %d", {5, 6}},         // too many
      {"Invalid PageNo = %d", {"five"}},       // wrong kind
      {"Cannot find field %s", {42}},          // wrong kind
      {"Bad placeholder %q", {1}},             // malformed
      {"Trailing percent %", {}},              // malformed
  };
  for (const auto& c : cases) {
    EABSException e(10471, c.format, c.args);
    EXPECT_EQ(e.Message(), std::string(c.format) + " Arguments are invalid! - Native error: 10471") << c.format;
  }
}

TEST(ABSFormat, FillsWidthPrecisionAndFlags) {
  struct Case {
    const char* format;
    std::initializer_list<TABSFmtArg> args;
    const char* expected;
  };
  // Width pads with blanks, and "-" moves the padding to the right. For %d the precision and the 0
  // flag pad with zeros after the sign. For %s the precision cuts the text. %% prints one percent
  // sign, and a 64-bit argument prints in full.
  const Case cases[] = {
      {"%5d|%.5d|%-4d|%05d", {42, 42, 42, -42}, "   42|00042|42  |-0042"},
      {"%d %d", {int64_t{-9000000000}, 0}, "-9000000000 0"},
      {"%x %u", {255, 7}, "ff 7"},
      {"[%6s][%-6s][%.2s]", {"abc", "abc", "abc"}, "[   abc][abc   ][ab]"},
      {"100%% of %s", {"pages"}, "100% of pages"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(ABSFormat(c.format, c.args, out)) << c.format;
    EXPECT_EQ(out, c.expected);
  }
}

TEST(EABSException, WrappedMessageKeepsTheInnerSuffix) {
  EABSException inner(20018, "Index not found");
  // The inner message keeps its own suffix inside the quotes, so two native errors appear in the
  // outer message.
  EABSException outer(30250, "Error dropping table: '%s'", {inner.Message()});
  EXPECT_EQ(outer.Message(),
            "Error dropping table: 'Index not found - Native error: 20018' - Native error: 30250");
}

TEST(EABSEngineError, MessageCarriesCodeAndText) {
  struct Case {
    int32_t code;
    const char* text;
    const char* expectedText;
  };
  // Some negative codes take a fixed text and ignore the given one, while -8 passes the given text
  // through. Codes 5 and -14 get an empty text, which still leaves the space after the code in the
  // message.
  const Case cases[] = {
      {-1, "ignored", "Error adding record"},
      {-4, "", "Error updating record - record was modified by other process"},
      {-8, "Value is Null - Native error: 30016", "Value is Null - Native error: 30016"},
      {-11, "", "Cannot cancel operation in temporary mode"},
      {-13, "", "Table is locked"},
      {5, "anything", ""},
      {-14, "anything", ""},
  };
  for (const auto& c : cases) {
    EABSEngineError e(c.code, c.text);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.ErrorText(), c.expectedText);
    EXPECT_EQ(e.Message(), "Zidizizi Dazida Error # " + std::to_string(c.code) + " " + c.expectedText);
  }
}

TEST(CheckEngineResult, RaisesOnlyForNonZero) {
  EXPECT_NO_THROW(CheckEngineResult(0, "x"));
  try {
    // A non-zero result throws an error that can be caught as EDatabaseError. Its what() holds the
    // same message as EABSEngineError, with the fixed text for -12.
    CheckEngineResult(-12);
    FAIL() << "expected EABSEngineError";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Zidizizi Dazida Error # -12 Record is locked");
  }
}

TEST(Exception, EngineErrorsShareTheCommonBase) {
  try {
    // EABSException can be caught through the common Exception base and keeps its full message
    // there.
    throw EABSException(30445, "Cannot open database because incorrect password");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot open database because incorrect password - Native error: 30445");
  }
}

}  // namespace
