// Entry texts: the last-hit time in the user's formats (two locales, days before and after
// the fractional-day origin, values that name no day), the domain rules for transport
// prefixes, address literals and addresses without an at sign, and the row hint.
#include "app/view/EntryText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/Locale.h"

namespace {

class EntryTextTest : public ::testing::Test {
 protected:
  void SetUp() override { FLocale = platform::UserLocale(); }
  void TearDown() override { platform::SetUserLocale(FLocale); }

 private:
  std::string FLocale;
};

TEST_F(EntryTextTest, FormatLastHitUsesTheUsersDateAndTimeFormats) {
  struct Case {
    const char* Locale;
    double Value;
    const char* Expected;
  };
  // 46387 is 31 December 2026; -1.25 is 29 December 1899 at 6:00 (the fraction counts forward).
  const Case cases[] = {
      {"en_US", 46387 + (13 * 3600 + 2 * 60 + 3) / 86400.0, "12/31/2026 1:02:03 PM"},
      {"en_US", 0.5, "12/30/1899 12:00:00 PM"},
      {"en_US", -1.25, "12/29/1899 6:00:00 AM"},
      {"en_US", 46387, "12/31/2026 12:00:00 AM"},  // midnight keeps its time
      {"de_DE", 46387 + (13 * 3600 + 2 * 60 + 3) / 86400.0, "31.12.2026 13:02:03"},
      {"de_DE", 46024.0 + 9.0 / 24, "02.01.2026 09:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Locale) + " " + std::to_string(c.Value));
    platform::SetUserLocale(c.Locale);
    EXPECT_EQ(FormatLastHit(c.Value).toStdString(), c.Expected);
  }
}

TEST_F(EntryTextTest, FormatLastHitOfNoDayIsEmpty) {
  platform::SetUserLocale("en_US");
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity(), 1e12, -700000.0}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(FormatLastHit(value).isEmpty());
  }
}

TEST(EntryText, DomainOfAddress) {
  struct Case {
    const char* Address;
    const char* Domain;
  };
  const Case cases[] = {
      {"joe@example.com", "example.com"},
      {"smtp:x@[10.0.0.1]", "10.0.0.1"},
      {"a:b:smtp:x@host", "host"},       // only after the last colon
      {"x@host:y@other", "other"},       // the colon wins over an earlier at sign
      {"x@a@b", "a@b"},                  // after the first at sign
      {"nobody", ""},
      {"smtp:nobody", ""},
      {"x@", ""},
      {"x@[]", "[]"},                    // too short to be a literal
      {"x@[a]", "a"},
      {"x@[a", "[a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Address);
    EXPECT_EQ(DomainOfAddress(c.Address), c.Domain);
  }
}

TEST(EntryText, RowHintNamesRecipientSenderAndDomain) {
  TDozoEntry entry;
  entry.Sender = "smtp:boss@[10.0.0.1]";
  entry.Recipient = "friend%s@outside.org";
  EXPECT_EQ(RowHint(entry).toStdString(),
            "friend%s@outside.org\n\nis a whitelisted sender for\n\n"
            "- smtp:boss@[10.0.0.1] (\"Customized per recipient\" mode) or\n"
            "- 10.0.0.1 users (\"Customized per domain\" mode) or\n"
            "- everyone (\"Customized per domain\" mode)");

  entry.Sender = "postmaster";
  // The engine's text is in its 8-bit code page.
  entry.Recipient = platform::WideToAnsi(u"b\u00fc@x.de");
  const QString hint = RowHint(entry);
  EXPECT_TRUE(hint.startsWith(QStringLiteral(u"b\u00fc@x.de\n")));
  EXPECT_TRUE(hint.contains(QStringLiteral("\n-  users (\"Customized per domain\" mode) or\n")));
}

}  // namespace
