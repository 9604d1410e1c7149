/*
 * Checks TLineReader over its three sources: a file, a caller's stream and a string list. Bytes
 * are decoded as UTF-8 block by block and handed out as lines without their breaks, while a list
 * gives its entries directly. The character filter is shared by the whole class, so a test that
 * sets it has to put it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/SysUtils.h"
#include "textio/TextIoTestUtils.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;
using namespace quarnel::testing;

namespace {

using Lines = std::vector<std::u16string>;

// EndOfLines is asked before each read because ReadLine returns an empty string both for a blank
// line and past the end.
Lines ReadAll(TLineReader& R) {
  Lines L;
  while (!R.EndOfLines()) L.push_back(R.ReadLine());
  return L;
}

Lines ReadFile(const TScratchDir& Dir, const std::string& Bytes) {
  WriteBytes(Dir.Path("in.txt"), Bytes);
  TLineReader R(Dir.UPath("in.txt"), 1024);
  return ReadAll(R);
}

// Switches the class-wide filter off again whatever a test does.
struct TFilterGuard {
  ~TFilterGuard() { TLineReader::ResetRejectChars(); }
};

}  // namespace

TEST(LineReader, FileContents) {
  // A final line break starts no further line, and a leading UTF-8 mark is dropped. Malformed
  // bytes become U+FFFD: the cut-off three-byte sequence at the end gives one, not three.
  TScratchDir Dir;
  struct Case {
    std::string Bytes;
    Lines Expected;
  } Cases[] = {
      {"", {}},
      {"\xEF\xBB\xBF" "first\nsecond", {u"first", u"second"}},
      {"a\r\nb\r\n", {u"a", u"b"}},
      {"a\n\nb", {u"a", u"", u"b"}},
      {"bad \xC3 byte\n\xF0\x9F\x98", {u"bad \uFFFD byte", u"\uFFFD"}},
      {std::string("nul\0here", 8), {std::u16string(u"nul\0here", 8)}},
      // UTF-16 without a mark is not recognised: its bytes are read as UTF-8.
      {std::string("h\0i\0\n\0", 6), {std::u16string(u"h\0i\0", 4), std::u16string(u"\0", 1)}},
  };
  for (const auto& C : Cases) EXPECT_EQ(ReadFile(Dir, C.Bytes), C.Expected) << C.Bytes;
}

TEST(LineReader, CountsAndPositions) {
  TMemoryStream S;
  std::string Bytes;
  for (int I = 0; I < 100; ++I) Bytes += "line " + std::to_string(I) + "\n";
  SetBytes(S, Bytes);
  TLineReader R(&S, 128);
  EXPECT_EQ(R.StreamSize(), static_cast<int64_t>(Bytes.size()));
  // Creating the reader takes nothing from the stream yet.
  EXPECT_EQ(R.StreamPosition(), 0);
  EXPECT_EQ(R.ReadLine(), u"line 0");
  EXPECT_EQ(R.StreamPosition(), 128);  // one block decoded
  EXPECT_EQ(R.LineIndex(), 1);
  UnicodeString Line;
  int N = 1;
  while (R.ReadLine(Line)) ++N;
  EXPECT_EQ(N, 100);
  EXPECT_EQ(R.LineIndex(), 100);
  // Reading past the end gives an empty line and leaves LineIndex alone.
  EXPECT_EQ(R.ReadLine(), u"");
  EXPECT_EQ(R.LineIndex(), 100);
  EXPECT_EQ(R.StreamPosition(), static_cast<int64_t>(Bytes.size()));
  R.Close();
  EXPECT_TRUE(R.EndOfLines());
  EXPECT_EQ(R.ReadLine(), u"");
}

TEST(LineReader, ListMode) {
  TStringList L;
  L.SetText(u"a\r\nb\r\nc");
  TLineReader R(&L);
  EXPECT_EQ(ReadAll(R), (Lines{u"a", u"b", u"c"}));
  EXPECT_TRUE(R.EndOfLines());
  EXPECT_EQ(R.ReadLine(), u"");
  EXPECT_EQ(R.LineIndex(), 3);
  // A list has no bytes behind it, so size and position stay 0.
  EXPECT_EQ(R.StreamSize(), 0);
  EXPECT_EQ(R.StreamPosition(), 0);
  R.Close();
  EXPECT_TRUE(R.EndOfLines());
}

TEST(LineReader, FilesThatCannotBeOpenedOrVanish) {
  TScratchDir Dir;
  try {
    TLineReader R(Dir.UPath("missing.txt"), 1024);
    FAIL();
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(), Format(SFOpenErrorEx, {Dir.UPath("missing.txt"), SysErrorMessage(ENOENT)}));
  }
  try {
    // The path is the folder itself. Linux lets a folder be opened read-only and fails the read
    // with EISDIR, yet the constructor must report an open error.
    TLineReader R(Utf8ToUtf16(Dir.Path("")), 1024);
    FAIL();
  } catch (const EFOpenError& E) {
    EXPECT_NE(E.Message().find(SysErrorMessage(EISDIR)), std::u16string::npos);
  }
  // A file deleted while it is read: the open file is still read to its end.
  std::string Bytes;
  // About 43 KB against a 1024-byte buffer, so unread data should remain when the name is removed.
  for (int I = 0; I < 5000; ++I) Bytes += "row " + std::to_string(I) + "\n";
  WriteBytes(Dir.Path("gone.txt"), Bytes);
  TLineReader R(Dir.UPath("gone.txt"), 1024);
  EXPECT_EQ(R.ReadLine(), u"row 0");
  ::unlink(Dir.Path("gone.txt").c_str());
  EXPECT_EQ(ReadAll(R).size(), 4999u);
}

TEST(LineReader, NilStream) {
  // The casts choose the overload: a null stream is refused, while a null list acts as an empty
  // one.
  EXPECT_THROW(TLineReader(static_cast<TStream*>(nullptr), 1024), EArgumentNilException);
  TLineReader NoList(static_cast<TStrings*>(nullptr));
  EXPECT_TRUE(NoList.EndOfLines());
  EXPECT_EQ(NoList.ReadLine(), u"");
}

TEST(LineReader, RejectCharsFilter) {
  // Resets the filter on each way out of the test, or it would reach readers in later tests.
  TFilterGuard Guard;
  struct Case {
    std::u16string Allowed;
    std::u16string Line;
    std::u16string Result;
  } Cases[] = {
      {u"a-z0-9", u"Ab-1", u"b1"},
      {u"", u"Ab-1", u"Ab-1"},
      {u"a-", u"a-b", u"a-"},          // a final hyphen is an ordinary character
      {u"\\--\\/", u"a-./b", u"-./"},  // escaped hyphen as a range start
      {u"\\t\\n\\\\", u"a\t\\\nb", u"\t\\\n"},
      {u"z-a", u"az", u""},              // a reversed range covers nothing
      {u"ab\\", u"abc\\", u"ab"},        // a final backslash ends the list
      {u"\\u", u"uv", u"u"},
  };
  for (const auto& C : Cases) {
    // Despite the name, the argument lists the characters to keep: "a-z0-9" turns "Ab-1" into
    // "b1". An empty list filters nothing.
    TLineReader::SetRejectChars(C.Allowed);
    // A list entry arrives whole, so a line can contain the LF that one case needs.
    TStringList L;
    L.Add(C.Line);
    TLineReader R(&L);
    EXPECT_EQ(R.ReadLine(), C.Result) << Utf16ToUtf8(C.Allowed);
  }
  TLineReader::SetRejectChars(u"a");
  TLineReader::ResetRejectChars();
  TStringList L;
  L.Add(u"xyz");
  TLineReader R(&L);
  // Had the filter "a" survived the reset, this line would come back empty.
  EXPECT_EQ(R.ReadLine(), u"xyz");
}
