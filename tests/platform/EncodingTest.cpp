/*
 * Checks byte and text conversion in both directions, with most weight on input that is malformed
 * or cut off. Lenient decoding replaces bad bytes, while strict decoding gives up the whole
 * string. The partial operations, EncodeInto and IncompleteTail, report counts that let a caller
 * process text in pieces without splitting a character.
 */
#include <gtest/gtest.h>

#include "platform/Encoding.h"

using namespace quarnel;

TEST(Encoding, FixedUtf8IsLenientStandardIsStrict) {
  TFixedUTF8Encoding Fixed;
  // The stray FF and the truncated E2 82 each become one U+FFFD.
  EXPECT_EQ(Fixed.GetString("a\xFF" "b\xE2\x82"), u"a\uFFFD" "b\uFFFD");
  EXPECT_EQ(TEncoding::UTF8()->GetString("a\xFF" "b"), u"");
  EXPECT_EQ(TEncoding::UTF8()->GetString("a\xC3\xA9"), u"a\u00E9");
  UnicodeString Out = u"keep";
  // A failed append must leave the earlier text in Out untouched.
  EXPECT_FALSE(TEncoding::UTF8()->AppendString("\xFF", Out));
  EXPECT_EQ(Out, u"keep");

  EXPECT_EQ(Fixed.CodePage(), 65001);
  // These are upper bounds, not exact sizes: a single UTF-16 unit never needs more than 3 UTF-8
  // bytes.
  EXPECT_EQ(Fixed.GetMaxByteCount(1), 6);
  EXPECT_EQ(Fixed.GetMaxCharCount(10), 11);
  EXPECT_EQ(Fixed.GetPreamble(), "\xEF\xBB\xBF");
  EXPECT_EQ(TEncoding::ANSI()->GetPreamble(), "");

  // The clone is a strict standard object.
  const auto Clone = Fixed.Clone();
  EXPECT_EQ(Clone->GetString("a\xFF"), u"");
  EXPECT_EQ(Clone->CodePage(), 65001);
}

TEST(Encoding, EncodeIntoStopsBeforeACharacterThatDoesNotFit) {
  TFixedUTF8Encoding U;
  uint8_t Buf[8];
  size_t Used;
  const std::u16string S = u"ab\u20AC\U0001F600";
  EXPECT_EQ(U.EncodeInto(S, Used, Buf, 4), 2u);  // the euro sign needs 3 bytes
  EXPECT_EQ(Used, 2u);
  // Used counts UTF-16 units, the result counts bytes: 1 + 1 + 3 = 5 bytes from 3 units, leaving 3
  // bytes free.
  EXPECT_EQ(U.EncodeInto(S, Used, Buf, 8), 5u);  // the pair needs 4
  EXPECT_EQ(Used, 3u);
  EXPECT_EQ(U.EncodeInto(S.substr(3), Used, Buf, 8), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buf), 4), "\xF0\x9F\x98\x80");
  // A high surrogate at the end has no partner: U+FFFD.
  EXPECT_EQ(U.EncodeInto(S.substr(3, 1), Used, Buf, 8), 3u);
  EXPECT_EQ(U.GetBytes(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");

  TUnicodeEncoding Le(false);
  EXPECT_EQ(Le.EncodeInto(u"a\U0001F600", Used, Buf, 4), 2u);  // keeps the pair together
  EXPECT_EQ(Used, 1u);
}

TEST(Encoding, IncompleteTail) {
  TFixedUTF8Encoding U;
  struct Case {
    std::string Bytes;
    size_t Tail, Missing;
  } Cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"a\xE2", 1, 2},
      {"a\xE2\x82", 2, 1},
      {"a\xE2\x82\xAC", 0, 0},
      {"\xF0\x9F\x98", 3, 1},
      {"a\xF0", 1, 3},
      {"a\xE0\x80", 0, 0},  // malformed already: nothing to wait for
      {"a\xFF", 0, 0},
      {"\x82\x82\x82", 0, 0},
  };
  for (const auto& C : Cases) {
    // Starts at a wrong value, so the cases expecting 0 prove that the call writes it.
    size_t Missing = 99;
    EXPECT_EQ(U.IncompleteTail(C.Bytes, Missing), C.Tail) << C.Bytes;
    EXPECT_EQ(Missing, C.Missing) << C.Bytes;
  }
  TUnicodeEncoding Le(false);
  size_t Missing;
  EXPECT_EQ(Le.IncompleteTail(std::string("a\0b", 3), Missing), 1u);
  EXPECT_EQ(Missing, 1u);
  // 3D D8 is the high surrogate D83D in little-endian order, so its two-byte partner is still due.
  EXPECT_EQ(Le.IncompleteTail(std::string("a\0\x3D\xD8", 4), Missing), 2u);
  EXPECT_EQ(Missing, 2u);
  EXPECT_EQ(Le.IncompleteTail(std::string("\x3D\xD8\x00", 3), Missing), 3u);
  EXPECT_EQ(Missing, 1u);
}

TEST(Encoding, Utf16AndDefaultCodePage) {
  EXPECT_EQ(TEncoding::Unicode()->GetString(std::string("a\0\x3D\xD8\x00\xDE", 6)), u"a\U0001F600");
  // The odd last byte cannot form a unit and decodes to U+FFFD.
  EXPECT_EQ(TEncoding::BigEndianUnicode()->GetString(std::string("\0a\0", 3)), u"a\uFFFD");
  EXPECT_EQ(TEncoding::BigEndianUnicode()->GetBytes(u"a"), std::string("\0a", 2));
  EXPECT_EQ(TEncoding::Unicode()->GetPreamble(), "\xFF\xFE");
  EXPECT_EQ(TEncoding::Unicode()->GetMaxByteCount(1), 4);
  EXPECT_EQ(TEncoding::ANSI()->GetString("caf\xC3\xA9"), u"caf\u00E9");
  // E9 alone is malformed UTF-8, yet it still reads as a single-byte é; writing yields UTF-8.
  EXPECT_EQ(TEncoding::ANSI()->GetString("caf\xE9"), u"caf\u00E9");
  EXPECT_EQ(TEncoding::ANSI()->GetBytes(u"\u00E9"), "\xC3\xA9");
  EXPECT_TRUE(TEncoding::IsStandardEncoding(TEncoding::ANSI()));
  TFixedUTF8Encoding Own;
  EXPECT_FALSE(TEncoding::IsStandardEncoding(&Own));
}
