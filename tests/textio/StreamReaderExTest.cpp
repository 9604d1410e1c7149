/*
 * Feeds known bytes to a text reader and compares the lines, characters and error messages it
 * gives back with expected UTF-16 text. Most tests fill a memory stream, build a reader over it
 * with a small block size and drain it to the end. The inputs are sized around 128 bytes, the
 * smallest block the reader works with, so that line breaks and multi-byte characters fall on both
 * sides of a refill. The tolerant UTF-8 encoding turns bad bytes into replacement characters,
 * while the strict one drops the whole block, and the two are tested separately.
 */
#include <gtest/gtest.h>

#include "platform/SysUtils.h"
#include "textio/StreamReaderExUnit.h"
#include "textio/TextIoTestUtils.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

// Members are destroyed in reverse order, so the reader goes before the stream and the encoding
// whose addresses it was given. Keep Reader last.
struct TReaderOver {
  TMemoryStream Stream;
  TFixedUTF8Encoding Encoding;
  std::unique_ptr<TStreamReaderEx> Reader;
  TReaderOver(const std::string& Bytes, int BlockSize = 128, bool DetectBOM = false) {
    // SetBytes also rewinds the stream; left behind the written bytes, the reader would find
    // nothing to read.
    SetBytes(Stream, Bytes);
    Reader = std::make_unique<TStreamReaderEx>(&Stream, &Encoding, DetectBOM, BlockSize);
  }
};

// The end is asked for before each line, so a break at the very end adds no empty line: "a\n"
// gives one line and "a\n\n" gives two, the second one empty.
std::vector<std::u16string> AllLines(TStreamReaderEx& R) {
  std::vector<std::u16string> Lines;
  while (!R.EndOfStream()) Lines.push_back(R.ReadLine());
  return Lines;
}

using Lines = std::vector<std::u16string>;

}  // namespace

// CR, LF and CR LF each count as one break, but LF CR counts as two, which is why "a\n\rb" has an
// empty line in the middle. In "a\r\r\nb" the first CR stands alone and the second pairs with the
// LF. The case with a NUL passes its length of 4, since a plain literal would end at the NUL.
TEST(StreamReaderEx, LineBreaks) {
  struct Case {
    std::string Bytes;
    Lines Expected;
  } Cases[] = {
      {"", {}},
      {"a\r\nb", {u"a", u"b"}},
      {"a\rb", {u"a", u"b"}},
      {"a\nb\n", {u"a", u"b"}},
      {"a\n\n", {u"a", u""}},
      {"\r\n", {u""}},
      {"a\r", {u"a"}},
      {"a\n\rb", {u"a", u"", u"b"}},
      {"a\r\r\nb", {u"a", u"", u"b"}},
      {std::string("a\0b\n", 4), {std::u16string(u"a\0b", 3)}},
  };
  for (const auto& C : Cases) {
    for (int Block : {128, 1024}) {
      TReaderOver R(C.Bytes, Block);
      EXPECT_EQ(AllLines(*R.Reader), C.Expected) << C.Bytes;
      // Reading past the end gives an empty string and does not throw, so the text alone cannot
      // tell the end from an empty line.
      EXPECT_EQ(R.Reader->ReadLine(), u"");
    }
  }
}

TEST(StreamReaderEx, BreaksAndCharactersAcrossBlockBoundaries) {
  // Every position of a CR LF, a CR, a three- and a four-byte character around the boundaries of
  // 128-byte blocks.
  for (const std::string Piece : {"\r\n", "\r", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // The range covers the boundaries at 128 and 256. With At = 127 the three-byte character has
    // its first byte at 127, the last of block one, and the other two at 128 and 129.
    for (int At = 120; At <= 260; ++At) {
      std::string Bytes = std::string(At, 'a') + Piece + "b\r\n" + std::string(300, 'c');
      TReaderOver R(Bytes);
      const Lines Got = AllLines(*R.Reader);
      Lines Expected;
      // A line break splits the text, while a character stays inside its line. For CR LF at 127
      // the LF opens the second block and must not count as a second break.
      if (Piece[0] == '\r') {
        Expected = {std::u16string(At, u'a'), u"b", std::u16string(300, u'c')};
      } else {
        Expected = {std::u16string(At, u'a') + Utf8ToUtf16(Piece) + u"b", std::u16string(300, u'c')};
      }
      ASSERT_EQ(Got, Expected) << "piece of " << Piece.size() << " bytes at " << At;
    }
  }
}

TEST(StreamReaderEx, CarriageReturnAtEveryBlockEnd) {
  // 127 characters + CR end each 128-byte block; the LF starts the next one.
  std::string Bytes;
  // The first line is 127 letters and a CR, each later one an LF, 126 letters and a CR, so all 50
  // pieces are exactly 128 bytes long.
  for (int I = 0; I < 50; ++I) Bytes += (I ? "\n" : "") + std::string(I ? 126 : 127, char('a' + I % 26)) + "\r";
  TReaderOver R(Bytes);
  const Lines Got = AllLines(*R.Reader);
  // If the LF after a block's final CR were taken for a break of its own, 49 empty lines would
  // join the 50.
  ASSERT_EQ(Got.size(), 50u);
  EXPECT_EQ(Got[0], std::u16string(127, u'a'));
  for (int I = 1; I < 50; ++I) EXPECT_EQ(Got[I], std::u16string(126, char16_t('a' + I % 26)));
}

// A cut but so far valid sequence becomes one replacement character, whereas the encoded surrogate
// and the overlong NUL give one for each byte. The first literal is split after \xFF because a hex
// escape would swallow the following c and d as digits.
TEST(StreamReaderEx, MalformedBytes) {
  struct Case {
    std::string Bytes;
    std::u16string Line;
  } Cases[] = {
      {"ab\xFF" "cd", u"ab\uFFFD" "cd"},
      {"\xE2\x82", u"\uFFFD"},                  // cut at the end of the stream
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded lone surrogate
      {"\xC0\x80", u"\uFFFD\uFFFD"},
  };
  for (const auto& C : Cases) {
    TReaderOver R(C.Bytes);
    EXPECT_EQ(AllLines(*R.Reader), Lines{C.Line}) << C.Bytes;
  }
  // Malformed bytes just before a block boundary do not spoil the character that straddles it.
  for (int At = 118; At <= 127; ++At) {
    // The three-byte character starts at At + 2, so it straddles byte 128 when At is 124 or 125;
    // the other values put it wholly on one side.
    const std::string Bytes = std::string(At, 'a') + "\xFF\xFF" + "\xE2\x82\xAC" + std::string(200, 'z');
    TReaderOver R(Bytes);
    EXPECT_EQ(AllLines(*R.Reader), Lines{std::u16string(At, u'a') + u"\uFFFD\uFFFD\u20AC" + std::u16string(200, u'z')})
        << At;
  }
}

TEST(StreamReaderEx, PreambleSkipping) {
  EXPECT_EQ(AllLines(*TReaderOver("\xEF\xBB\xBF" "a\nb").Reader), (Lines{u"a", u"b"}));
  // The mark is dropped at the start of the stream alone; further on it is kept as the character
  // U+FEFF.
  EXPECT_EQ(AllLines(*TReaderOver("a\n\xEF\xBB\xBF" "b").Reader), (Lines{u"a", u"\uFEFF" "b"}));
  TReaderOver Only("\xEF\xBB\xBF");
  EXPECT_TRUE(Only.Reader->EndOfStream());
  EXPECT_EQ(Only.Reader->ReadLine(), u"");
}

TEST(StreamReaderEx, ExactMultipleOfTheBlockSize) {
  std::string Bytes;
  // Four lines of 64 bytes fill two blocks exactly, so the end shows up only when the next read
  // brings nothing, and that must not produce a fifth line.
  for (int I = 0; I < 4; ++I) Bytes += std::string(63, 'x') + "\n";  // 256 bytes
  TReaderOver R(Bytes);
  EXPECT_EQ(AllLines(*R.Reader).size(), 4u);
  EXPECT_TRUE(R.Reader->EndOfStream());
}

TEST(StreamReaderEx, BlockSizeIsAtLeast128) {
  TReaderOver R(std::string(1000, 'x'), 16);
  EXPECT_EQ(R.Reader->BufferSize(), 128);
  EXPECT_EQ(R.Reader->Peek(), 'x');
  // Peek hands out one character but loads a whole block, so the position is 128 and not 0 or 1.
  EXPECT_EQ(R.Reader->Position(), 128);
  R.Reader->Close();
  EXPECT_EQ(R.Stream.Position(), 128);  // the caller's stream is given back where the text ends
}

TEST(StreamReaderEx, LongLine) {
  std::string Bytes(10 * 1024 * 1024, 'x');
  // The CR replaces the character at index 5 MiB, leaving 5 MiB before it and one character less
  // after it. Its LF comes much later, at the end of the second line, and is a break by itself.
  Bytes[5 * 1024 * 1024] = '\r';
  Bytes += "\nend";
  TReaderOver R(Bytes, 1024);
  UnicodeString Line;
  ASSERT_TRUE(R.Reader->ReadLine(Line));
  EXPECT_EQ(Line.size(), 5u * 1024 * 1024);
  ASSERT_TRUE(R.Reader->ReadLine(Line));
  EXPECT_EQ(Line.size(), 5u * 1024 * 1024 - 1);
  ASSERT_TRUE(R.Reader->ReadLine(Line));
  EXPECT_EQ(Line, u"end");
  // This overload reports the end through its result, so a caller can tell it from an empty line.
  EXPECT_FALSE(R.Reader->ReadLine(Line));
  EXPECT_TRUE(R.Reader->EndOfStream());
}

TEST(StreamReaderEx, CharactersAndBlocks) {
  TReaderOver R("ab\ncd" + std::string(300, 'e'));
  EXPECT_EQ(R.Reader->Peek(), 'a');
  EXPECT_EQ(R.Reader->Read(), 'a');
  std::u16string Buf(4, u'-');
  // The 'a' is already consumed, so b, the line break and c go to indexes 1 to 3, and index 0
  // keeps its dash.
  EXPECT_EQ(R.Reader->Read(Buf, 1, 3), 3);
  EXPECT_EQ(Buf, u"-b\nc");
  // Offset 2 plus count 3 exceeds the 4 characters of the buffer. The call must fail before it
  // consumes anything, as the next line still begins with d.
  EXPECT_THROW(R.Reader->ReadBlock(Buf, 2, 3), EArgumentException);
  EXPECT_EQ(R.Reader->ReadLine(), u"d" + std::u16string(300, u'e'));
  EXPECT_EQ(R.Reader->Peek(), -1);
  EXPECT_EQ(R.Reader->Read(), -1);
  EXPECT_EQ(R.Reader->Read(Buf, 0, 4), -1);
  EXPECT_EQ(R.Reader->ReadToEnd(), u"");

  TReaderOver All("x\ny" + std::string(500, 'z'));
  EXPECT_EQ(All.Reader->ReadLine(), u"x");
  EXPECT_EQ(All.Reader->ReadToEnd(), u"y" + std::u16string(500, u'z'));
  EXPECT_TRUE(All.Reader->EndOfStream());
}

TEST(StreamReaderEx, CloseAndDiscard) {
  TReaderOver R("a\nb\nc\n");
  EXPECT_EQ(R.Reader->ReadLine(), u"a");
  R.Stream.SetPosition(0);
  // Moving the stream is not enough, because the reader has already buffered all six bytes and
  // would go on with "b".
  R.Reader->DiscardBufferedData();
  EXPECT_EQ(R.Reader->ReadLine(), u"a");
  R.Reader->Close();
  EXPECT_TRUE(R.Reader->EndOfStream());
  EXPECT_EQ(R.Reader->ReadLine(), u"");
  EXPECT_EQ(R.Reader->Peek(), -1);
  EXPECT_EQ(R.Reader->ReadToEnd(), u"");
}

TEST(StreamReaderEx, NilArguments) {
  TMemoryStream S;
  // Both arguments are null here, and the message names Stream, so the stream is checked before
  // the encoding.
  try {
    TStreamReaderEx R(nullptr, nullptr, false, 1024);
    FAIL();
  } catch (const EArgumentNilException& E) {
    EXPECT_EQ(E.Message(), u"Parameter Stream cannot be nil");
  }
  try {
    TStreamReaderEx R(&S, nullptr, false, 1024);
    FAIL();
  } catch (const EArgumentNilException& E) {
    EXPECT_EQ(E.Message(), u"Parameter Encoding cannot be nil");
  }
}

TEST(StreamReaderEx, ByteOrderMarkDetection) {
  // Two bytes of mark are followed by 'a', a line break and the pair D83D DE00, which is U+1F600.
  // The length of 10 is given because the literals contain NULs.
  const std::string Le("\xFF\xFE" "a\0\n\0\x3D\xD8\x00\xDE", 10);
  const std::string Be("\xFE\xFF\0a\0\n\xD8\x3D\xDE\x00", 10);
  for (const auto& Bytes : {Le, Be}) {
    TMemoryStream S;
    SetBytes(S, Bytes);
    TStreamReaderEx R(&S);  // strict UTF-8, detection on
    EXPECT_EQ(AllLines(R), (Lines{u"a", u"\U0001F600"}));
  }
  {
    TMemoryStream S;
    SetBytes(S, "\xEF\xBB\xBF" "a\xC3\xA9");
    TStreamReaderEx R(&S);
    EXPECT_EQ(R.ReadLine(), u"a\u00E9");
    EXPECT_EQ(R.CurrentEncoding(), TEncoding::UTF8());
  }
  // Without detection a UTF-16 file is just bytes: decoded as UTF-8, NULs and all.
  TReaderOver NoDetect(std::string("a\0b\0", 4));
  EXPECT_EQ(AllLines(*NoDetect.Reader), Lines{std::u16string(u"a\0b\0", 4)});
  // A surrogate pair cut by a block boundary in UTF-16.
  std::string Long("\xFF\xFE", 2);
  for (int I = 0; I < 63; ++I) Long += std::string("x\0", 2);
  Long += std::string("\x3D\xD8\x00\xDE", 4);  // the pair straddles bytes 128
  TMemoryStream S;
  SetBytes(S, Long);
  TFixedUTF8Encoding Fixed;
  TStreamReaderEx R(&S, &Fixed, true, 128);
  EXPECT_EQ(R.ReadLine(), std::u16string(63, u'x') + u"\U0001F600");
}

TEST(StreamReaderEx, StrictUtf8DropsAMalformedBlock) {
  TMemoryStream S;
  // Block one is all a, block two starts with the bad byte and is lost with its 127 b, and block
  // three opens with the break that ends the line of a.
  SetBytes(S, std::string(128, 'a') + "\xFF" + std::string(127, 'b') + "\nc");
  TStreamReaderEx R(&S, TEncoding::UTF8(), false, 128);
  EXPECT_EQ(AllLines(R), (Lines{std::u16string(128, u'a'), u"c"}));
}

TEST(StreamReaderEx, ABlockThatDecodesToNoTextIsNotTheEnd) {
  // Strict UTF-8 drops the malformed first block; whatever is asked first, reading goes on with
  // the next blocks.
  const std::string Bytes = "\xFF" + std::string(127, 'a') + std::string(200, 'b') + "\n";
  const std::u16string Bs(200, u'b');
  // Each way of starting gets a fresh reader, since it is the first call that meets the dropped
  // block.
  for (int First = 0; First < 5; ++First) {
    TMemoryStream S;
    SetBytes(S, Bytes);
    TStreamReaderEx R(&S, TEncoding::UTF8(), false, 128);
    switch (First) {
      case 0:
        EXPECT_FALSE(R.EndOfStream());
        EXPECT_EQ(R.ReadLine(), Bs);
        break;
      case 1:
        EXPECT_EQ(R.Peek(), 'b');
        EXPECT_EQ(R.ReadLine(), Bs);
        break;
      case 2:
        EXPECT_EQ(R.Read(), 'b');
        EXPECT_EQ(R.ReadLine(), Bs.substr(1));
        break;
      case 3: {
        std::u16string Buf(3, u'-');
        EXPECT_EQ(R.Read(Buf, 0, 3), 3);
        EXPECT_EQ(Buf, u"bbb");
        EXPECT_EQ(R.ReadLine(), Bs.substr(3));
        break;
      }
      default:
        EXPECT_EQ(R.ReadToEnd(), Bs + u"\n");
    }
    EXPECT_TRUE(R.EndOfStream()) << First;
  }
}

TEST(StreamReaderEx, UTF16BlockBoundariesNeverChangeTheText) {
  // Lone high surrogates at the boundary of odd-sized blocks: each one waits for a partner that
  // never comes, and no unit may be decoded one byte off after them.
  std::string Bytes;
  std::u16string Expected;
  for (int I = 0; I < 66; ++I) Bytes += std::string("a\0", 2), Expected += u'a';
  // These units take up bytes 132 to 139. A block of 133 bytes cuts the first one in half, 135 the
  // second and 137 the third, while 136 ends between two of them.
  for (int I = 0; I < 4; ++I) Bytes += std::string("\0\xD8", 2), Expected += char16_t(0xD800);
  for (int I = 0; I < 100; ++I) Bytes += std::string("b\0", 2), Expected += u'b';
  for (const int Block : {128, 129, 133, 135, 136, 137}) {
    TMemoryStream S;
    SetBytes(S, Bytes);
    TStreamReaderEx R(&S, TEncoding::Unicode(), false, Block);
    EXPECT_EQ(R.ReadToEnd(), Expected) << Block;
  }
}

TEST(StreamReaderEx, FileConstructors) {
  TScratchDir Dir;
  WriteBytes(Dir.Path("f.txt"), "one\r\ntwo");
  TStreamReaderEx R(Dir.UPath("f.txt"));
  EXPECT_EQ(AllLines(R), (Lines{u"one", u"two"}));
  R.Close();
  EXPECT_EQ(R.BaseStream(), nullptr);
  try {
    TStreamReaderEx Missing(Dir.UPath("none.txt"), true);
    FAIL();
  } catch (const EFOpenError& E) {
    // The expected text is built from the system's own message for ENOENT, so the test does not
    // rest on its wording.
    EXPECT_EQ(E.Message(), Format(SFOpenErrorEx, {Dir.UPath("none.txt"), SysErrorMessage(ENOENT)}));
  }
}
