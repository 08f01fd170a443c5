// MIMETOBIN and its strict Base64 decoding: valid texts with and without padding and line
// breaks, and every way a text can fail to be Base64.
#include "engine/sql/functions/ABSExprNodeBlob.h"

#include <gtest/gtest.h>

#include "FunctionTestSupport.h"

namespace {

TEST(Base64, DecodesValidText) {
  const struct {
    const char* Text;
    const char* Bytes;
  } cases[] = {{"", ""},
               {"TWFu", "Man"},
               {"TWE=", "Ma"},
               {"TQ==", "M"},
               {"aGVsbG8gd29ybGQ=", "hello world"},
               {"TWFu\r\nTWFu", "ManMan"},
               {" TW Fu\tTQ==\n", "ManM"},
               {"+/+/", "\xFB\xFF\xBF"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ABSDecodeBase64(c.Text, bytes)) << c.Text;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.Bytes) << c.Text;
  }
}

TEST(Base64, RefusesAnythingElse) {
  const char* cases[] = {
      "TWF",       // a group cut short
      "TQ=",       // padding cut short
      "T===",      // padding too early
      "=TWF",      // padding first
      "TQ==TWFu",  // data after padding
      "TQ==TQ==",  // two padded groups
      "TW=u",      // data after padding in a group
      "TR==",      // padding bits not zero
      "TWF=x",     // trailing character
      "TW!u",      // outside the alphabet
      "TW-_",      // the URL alphabet is not MIME's
      "TWFu\x01",  // control character
  };
  for (const char* text : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ABSDecodeBase64(text, bytes)) << text;
  }
}

using MimeToBin = TFunctionTest;

TEST_F(MimeToBin, DecodesIntoABlob) {
  EXPECT_EQ(Evaluate("MIMETOBIN('aGVsbG8=')"), "BLOB:hello");
  EXPECT_EQ(Evaluate("MIMETOBIN('aGVs' || 'bG8=')"), "BLOB:hello");
  EXPECT_EQ(Evaluate("MIMETOBIN(NULL)"), "BLOB:NULL");
  TValueText value("MIMETOBIN('AAEC')");
  const TABSVariant& blob = value.Root().GetValue();
  ASSERT_EQ(blob.DataSize(), 3);
  EXPECT_EQ(blob.Data()[0], 0);
  EXPECT_EQ(blob.Data()[2], 2);
  EXPECT_EQ(value.Root().GetDataType(), aftBlob);
}

TEST_F(MimeToBin, BadTextRaises) {
  ExpectEngineError(30051, "Cannot cast from 'STRING' to 'BLOB'", [] { Evaluate("MIMETOBIN('aGVsbG8')"); });
  ExpectEngineError(30051, "Cannot cast from 'STRING' to 'BLOB'", [] { Evaluate("MIMETOBIN('a b c d e')"); });
}

}  // namespace
