// The ANSI code page: every byte of Windows-1252 round-trips (the five undefined ones as
// the C1 controls of the same value), characters the page lacks become '?', other single-
// and double-byte pages, and the choice of page.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/Locale.h"

namespace {

using platform::AnsiToWide;
using platform::WideToAnsi;

class CodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUserLocale("en_US");
    platform::SetAnsiCodePage(1252);
  }
};

TEST_F(CodePage, AllBytesOfWindows1252RoundTrip) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    all.push_back(static_cast<char>(byte));
  }
  const std::u16string wide = AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(WideToAnsi(wide), all);
  for (int byte = 0; byte < 0x80; ++byte) {
    EXPECT_EQ(wide[byte], byte);
  }
  EXPECT_EQ(wide[0x80], u'\u20AC');
  EXPECT_EQ(wide[0x8A], u'\u0160');
  EXPECT_EQ(wide[0x9F], u'\u0178');
  EXPECT_EQ(wide[0xE9], u'\u00E9');
  for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(wide[undefined], undefined) << undefined;
  }
}

TEST_F(CodePage, CharactersThePageLacksBecomeQuestionMarks) {
  EXPECT_EQ(WideToAnsi(u"\u20ACx\u03A9y\U0001F600z"), "\x80x?y?z");  // a surrogate pair is one character
  EXPECT_EQ(WideToAnsi(u"a\xD800" "b"), "a?b");                        // an unpaired surrogate too
  EXPECT_EQ(WideToAnsi(u"\u0100"), "?");                               // no best fit ("A")
  EXPECT_EQ(WideToAnsi(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(AnsiToWide(""), u"");
}

TEST_F(CodePage, OtherSingleBytePages) {
  platform::SetAnsiCodePage(1251);
  EXPECT_EQ(platform::AnsiCodePage(), 1251);
  const std::u16string russian = u"\u041F\u0440\u0438\u0432\u0435\u0442";
  const std::string bytes = WideToAnsi(russian);
  EXPECT_EQ(bytes, "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(AnsiToWide(bytes), russian);
  EXPECT_EQ(WideToAnsi(u"\u00E9"), "?");
  platform::SetAnsiCodePage(1252);
  EXPECT_EQ(WideToAnsi(russian), "??????");
}

TEST_F(CodePage, DoubleBytePage) {
  platform::SetAnsiCodePage(932);
  const std::u16string japanese = u"\u65E5\u672C\u30BD";
  const std::string bytes = WideToAnsi(japanese);
  EXPECT_EQ(bytes, "\x93\xFA\x96\x7B\x83\x5C");
  EXPECT_EQ(AnsiToWide(bytes), japanese);
  EXPECT_EQ(WideToAnsi(u"a\u0100b"), "a?b");
  EXPECT_EQ(AnsiToWide("a\x83"), u"a?");  // a lead byte without its trail byte
}

TEST_F(CodePage, UnknownOrUnsuitablePagesAreRefusedAndChangeNothing) {
  EXPECT_THROW(platform::SetAnsiCodePage(12345), std::invalid_argument);
  EXPECT_THROW(platform::SetAnsiCodePage(0), std::invalid_argument);
  EXPECT_THROW(platform::SetAnsiCodePage(-1), std::invalid_argument);
  EXPECT_THROW(platform::SetAnsiCodePage(37), std::invalid_argument);  // EBCDIC is not ASCII-compatible
  EXPECT_EQ(platform::AnsiCodePage(), 1252);
  EXPECT_EQ(WideToAnsi(u"\u00E9"), "\xE9");
}

}  // namespace
