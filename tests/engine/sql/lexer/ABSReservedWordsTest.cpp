// The reserved-word table and its lookup: every word is found under its own number (a
// repeated word would shadow a later one), the named numbers the parsers test stand at
// the right words, and only exact upper-case texts match.
#include "engine/sql/lexer/ABSReservedWords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ABSReservedWords, EveryWordIsFoundUnderItsOwnNumber) {
  for (int32_t i = 0; i < kABSReservedWordCount; ++i) {
    const std::string_view word = ABSReservedWords[static_cast<size_t>(i)];
    SCOPED_TRACE(std::string(word));
    EXPECT_EQ(ABSFindReservedWord(word), i);
    EXPECT_FALSE(word.empty());
    for (char c : word) EXPECT_FALSE(c >= 'a' && c <= 'z');
  }
}

TEST(ABSReservedWords, NamedNumbersMatchTheTable) {
  const struct {
    TABSReservedWord number;
    const char* text;
  } cases[] = {
      {rwABSOLUTE, "ABSOLUTE"}, {rwDATE, "DATE"},         {rwDISTINCT, "DISTINCT"}, {rwEND_EXEC, "END-EXEC"},
      {rwFROM, "FROM"},         {rwLIKE, "LIKE"},         {rwSELECT, "SELECT"},     {rwTOP, "TOP"},
      {rwWHERE, "WHERE"},       {rwZONE, "ZONE"},         {rwPASSWORD, "PASSWORD"}, {rwROWNUM, "ROWNUM"},
      {rwIF, "IF"},             {rwTRUNCATE, "TRUNCATE"}, {rwSQRT, "SQRT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ABSReservedWords[c.number], c.text);
  }
  EXPECT_EQ(rwNone, kABSReservedWordCount);
}

TEST(ABSReservedWords, OnlyExactUpperCaseTextsMatch) {
  for (const char* text : {"", "select", "Select", "SELECTS", "SELEC", " SELECT", "SELECT ", "END_EXEC"}) {
    EXPECT_EQ(ABSFindReservedWord(text), rwNone) << '"' << text << '"';
  }
}

}  // namespace
