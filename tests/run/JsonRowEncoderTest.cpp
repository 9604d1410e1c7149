#include <gtest/gtest.h>

#include "run/JsonRowEncoder.h"
#include "support/RowBlockSupport.h"

using namespace quarnel;
using quarnel::testing::EncodeBlock;

namespace {

std::string Json(const UnicodeString& Value) {
  TByteBuffer Out;
  AppendJsonStringContent(Value, Out);
  return std::string(Out.View());
}

}  // namespace

TEST(JsonRowEncoder, EscapesWhatRfc8259AsksAndKeepsEveryCodeUnit) {
  struct TCase {
    UnicodeString Value;
    std::string Expected;
  };
  const TCase Cases[] = {
      {u"", ""},
      {u"plain text 123 ~", "plain text 123 ~"},
      {u"say \"hi\"", "say \\\"hi\\\""},
      {u"C:\\dir\\", "C:\\\\dir\\\\"},
      {u"a/b", "a/b"},  // the solidus may stay as it is
      {u"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {UnicodeString(u"\0\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {u"\x7f", "\x7f"},  // DEL is no control character to JSON
      {u"é€", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                   // a pair: one character, UTF-8
      {UnicodeString(1, char16_t(0xD800)), "\\ud800"},       // high surrogate alone
      {UnicodeString(1, char16_t(0xDFFF)), "\\udfff"},       // low surrogate alone
      {UnicodeString{char16_t(0xD83D), u'x'}, "\\ud83dx"},  // high not followed by a low
      {UnicodeString{char16_t(0xDC00), char16_t(0xD800)}, "\\udc00\\ud800"},  // the wrong order
      {UnicodeString{u'a', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xD83D)}, "a\xF0\x9F\x98\x80\\ud83d"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Json(C.Value), C.Expected) << Utf16ToUtf8(C.Value);
}

TEST(JsonRowEncoder, OneObjectPerRowWithTheColumnNamesAsKeys) {
  TJsonRowEncoder Encoder({u"Id", u"Na\"me", u"\t"});
  TRowBlock Block;
  EncodeBlock(Encoder, {{u"1", u"Ann", u""}, {u"2", u"B\\ob", u"x\ny"}}, 7, Block);
  EXPECT_EQ(Block.RowCount(), 2);
  EXPECT_EQ(Block.Row(0), "{\"Id\":\"1\",\"Na\\\"me\":\"Ann\",\"\\t\":\"\"}\n");
  EXPECT_EQ(Block.Row(1), "{\"Id\":\"2\",\"Na\\\"me\":\"B\\\\ob\",\"\\t\":\"x\\ny\"}\n");

  // Every column hidden: an empty object, still one line per row.
  TJsonRowEncoder None({});
  EncodeBlock(None, {{}, {}}, 1, Block);
  EXPECT_EQ(Block.Bytes(), "{}\n{}\n");
}

TEST(JsonRowEncoder, ABlockEncodesTheSameWhereverItStarts) {
  TJsonRowEncoder Encoder({u"A"});
  TRowBlock Whole, Second;
  EncodeBlock(Encoder, {{u"x"}, {u"y"}}, 1, Whole);
  EncodeBlock(Encoder, {{u"y"}}, 2, Second);
  EXPECT_EQ(Whole.Row(1), Second.Row(0));
}
