/*
 * Checks how TCSVParser cuts one line into columns, and the helpers CharPos and QuotedCopy.
 * ParseLine returns the number of columns found and leaves their values in the parser, where
 * ColumnCount, GetColumnValue and ColumnView read them until the next call. The parser also
 * carries its delimiter, settings and buffer from line to line, so the order of calls within a
 * test is part of what is tested.
 */
#include <gtest/gtest.h>

#include "platform/SysUtils.h"
#include "textio/uCSVParser.h"

using namespace quarnel;

namespace {

// Q stands for the quote character and a middle dot for a space, as in the table of cases.
std::u16string L(std::u16string S) {
  for (auto& C : S) {
    if (C == u'Q') C = u'"';
    if (C == u'\u00B7') C = u' ';
  }
  return S;
}

std::vector<std::u16string> Columns(const TCSVParser& P) {
  std::vector<std::u16string> V;
  // Bounded by ColumnCount and not by the result of ParseLine, which can be larger than the number
  // of columns kept.
  for (int I = 0; I < P.ColumnCount(); ++I) V.push_back(P.GetColumnValue(I));
  return V;
}

}  // namespace

// The first candidate outside quotes becomes the delimiter, so "a;b,c" splits at the semicolon and
// keeps "b,c" whole. A badly quoted line falls back to one column holding the raw line. With
// trimming off, a space after a closing quote counts as such bad quoting. An empty line has no
// columns, but a line of blanks has one empty column.
TEST(CSVParser, EdgeCaseTable) {
  struct Case {
    std::u16string Line;
    std::vector<std::u16string> Values;
    char16_t DelimiterAfter;  // with UpdateDelimiter true, from a fresh parser
    bool Trim = true;
  } Cases[] = {
      {u"", {}, 0},
      {u"a,b,", {u"a", u"b", u""}, u','},
      {u",,", {u"", u"", u""}, u','},
      {u"a;b,c", {u"a", u"b,c"}, u';'},
      {u"abc", {u"abc"}, 0},
      {L(u"·a·,·b·"), {u"a", u"b"}, u','},
      {L(u"·a·,·b·"), {u" a ", u" b "}, u',', false},
      {L(u"···"), {u""}, 0},
      {L(u"Qa,bQ,c"), {u"a,b", u"c"}, u','},
      {L(u"Qx·QQyQQ·zQ"), {L(u"x·QyQ·z")}, 0},
      {L(u"Q·a·Q"), {u" a "}, 0},
      {L(u"QaQ·,·b"), {u"a", u"b"}, u','},
      {L(u"QaQ·,·b"), {L(u"QaQ·,·b")}, 0, false},
      {L(u"Qabc"), {L(u"Qabc")}, 0},                 // quote never closed
      {L(u"QaQx,b"), {L(u"QaQx,b")}, 0},             // text after the closing quote
      {L(u"QaQ,QbQx,c"), {L(u"QaQ,QbQx,c")}, u','},  // the delimiter found before the fallback stays
      {L(u"abQc,d"), {L(u"abQc"), u"d"}, u','},
      {u"a\tb\tc", {u"a\tb\tc"}, 0},  // a tab is no candidate
      {u"a|b;c", {u"a", u"b;c"}, u'|'},
      {L(u"QQ,QQQQ"), {u"", L(u"Q")}, u','},
      {L(u"·QaQ·"), {u"a"}, 0},
      {std::u16string(u"a\0b,c", 5), {std::u16string(u"a\0b", 3), u"c"}, u','},  // NUL is ordinary text
      {std::u16string(u"\0,", 2), {std::u16string(u"\0", 1), u""}, u','},
  };
  for (const auto& C : Cases) {
    // A fresh parser for each case, as a delimiter kept from the case before would decide the next
    // split.
    TCSVParser P(500);
    P.SetTrimColumns(C.Trim);
    const int N = P.ParseLine(C.Line, true);
    EXPECT_EQ(N, static_cast<int>(C.Values.size())) << Utf16ToUtf8(C.Line);
    EXPECT_EQ(Columns(P), C.Values) << Utf16ToUtf8(C.Line);
    EXPECT_EQ(P.Delimiter(), C.DelimiterAfter) << Utf16ToUtf8(C.Line);
  }
}

TEST(CSVParser, DelimiterIsKeptOnlyWhenAsked) {
  TCSVParser P(10);
  P.ParseLine(u"a;b,c", false);
  // The semicolon was used for this line but not remembered.
  EXPECT_EQ(P.Delimiter(), 0);
  EXPECT_EQ(Columns(P), (std::vector<std::u16string>{u"a", u"b,c"}));
  P.ParseLine(u"a;b,c", true);
  EXPECT_EQ(P.Delimiter(), u';');
  P.ParseLine(u"x,y;z", false);
  // The remembered semicolon wins although the comma comes first in the line.
  EXPECT_EQ(Columns(P), (std::vector<std::u16string>{u"x,y", u"z"}));
  P.Clear(false);
  EXPECT_EQ(P.ColumnCount(), 0);
  EXPECT_EQ(P.Delimiter(), u';');
  P.Clear(true);
  EXPECT_EQ(P.Delimiter(), 0);
  P.ParseLine(u"x,y;z", true);
  // With the delimiter forgotten, detection starts anew and finds the comma first.
  EXPECT_EQ(Columns(P), (std::vector<std::u16string>{u"x", u"y;z"}));
}

TEST(CSVParser, MoreColumnsThanRoom) {
  TCSVParser P(500);
  std::u16string Line;
  for (int I = 0; I < 600; ++I) Line += (I ? u"," : u"") + IntToStr(I);
  // The result counts all 600 columns, though only the first 500 are stored; indexes past those
  // throw.
  EXPECT_EQ(P.ParseLine(Line, false), 600);
  ASSERT_EQ(P.ColumnCount(), 500);
  EXPECT_EQ(P.GetColumnValue(0), u"0");
  EXPECT_EQ(P.GetColumnValue(499), u"499");
  EXPECT_THROW(P.GetColumnValue(500), EListError);
  EXPECT_THROW(P.ColumnView(-1), EListError);

  TCSVParser One(0);  // raised to one record: the fallback needs it
  EXPECT_EQ(One.ParseLine(u"a,b", false), 2);
  EXPECT_EQ(One.ColumnCount(), 1);
}

TEST(CSVParser, BufferIsRewrittenInPlaceAndReused) {
  TCSVParser P(10);
  P.ParseLine(L(u"Qa,bQ,c"), false);
  // Each value followed by a NUL, over the front of the copy of the line.
  EXPECT_EQ(P.DataString().substr(0, 6), std::u16string(u"a,b\0c\0", 6));
  EXPECT_EQ(P.ColumnView(1), u"c");
  P.ParseLine(u"x", false);
  // Eight is the seven characters of the first line plus one; the shorter line leaves that size as
  // it was.
  EXPECT_EQ(P.DataString().size(), 8u);  // never shrinks
  EXPECT_EQ(Columns(P), std::vector<std::u16string>{u"x"});
  // A line given as a view into the parser's own buffer.
  P.ParseLine(u"left;right", false);
  // The argument lies in the very buffer that this call overwrites, so the parser must cope with
  // source and destination sharing memory.
  P.ParseLine(P.ColumnView(1), false);
  EXPECT_EQ(Columns(P), std::vector<std::u16string>{u"right"});
}

TEST(CSVParser, QuotingOffAndOtherSettings) {
  TCSVParser P(10);
  // A quote character of 0 turns quoting off: quotes become plain text and the comma between them
  // splits.
  P.SetQuoteChar(0);
  P.ParseLine(L(u"Qa,bQ"), false);
  EXPECT_EQ(Columns(P), (std::vector<std::u16string>{L(u"Qa"), L(u"bQ")}));
  P.SetQuoteChar(u'\'');
  // Replaces the candidates instead of adding to them: the tab now splits and the comma no longer
  // does.
  P.SetDelimiters(u"\t");
  P.ParseLine(u"'a\tb'\tc,d", false);
  EXPECT_EQ(Columns(P), (std::vector<std::u16string>{u"a\tb", u"c,d"}));
}

TEST(CSVParser, QuotedValues) {
  TCSVParser P(10);
  P.ParseLine(L(u"a,QbQ,,x\"y"), false);
  EXPECT_EQ(P.GetQuotedColumnValue(0), L(u"QaQ"));
  EXPECT_EQ(P.GetQuotedColumnValue(1), L(u"QbQ"));
  // An empty column stays bare unless the argument or the parser's setting asks for quotes.
  EXPECT_EQ(P.GetQuotedColumnValue(2), u"");
  EXPECT_EQ(P.GetQuotedColumnValue(2, u'"', true), L(u"QQ"));
  EXPECT_EQ(P.GetQuotedColumnValue(3), L(u"QxQQyQ"));
  P.SetQuoteEmptyColumn(true);
  EXPECT_EQ(P.GetQuotedColumnValue(2), L(u"QQ"));
  // Quote character 0 returns the plain value, even when quoting of empty columns is asked for.
  EXPECT_EQ(P.GetQuotedColumnValue(0, 0, true), u"a");
}

TEST(CSVParser, CharPosAndQuotedCopy) {
  EXPECT_EQ(CharPos(u';', u",;|"), 1);
  EXPECT_EQ(CharPos(u'\t', u",;|"), -1);
  EXPECT_EQ(CharPos(u'a', u""), -1);
  // Start is zero-based and Count is cut at the end of the text: 4 and 9 on "abcdef" give "ef".
  // Without a quote character a negative Start is raised to 0 with Count unchanged, so -2 and 3
  // give "abc"; with one, the result is empty. Esc goes before each inner quote and before Esc
  // itself, and 0 adds nothing.
  struct Case {
    std::u16string S;
    int Start, Count;
    char16_t Q;
    bool QuoteEmpty;
    char16_t Esc;
    std::u16string Result;
  } Cases[] = {
      {u"abcdef", 1, 3, 0, false, 0, u"bcd"},
      {u"abcdef", -2, 3, 0, false, 0, u"abc"},
      {u"abcdef", 4, 9, u'"', false, u'"', u"\"ef\""},
      {u"abcdef", -1, 3, u'"', false, u'"', u""},
      {u"abcdef", -1, 3, u'"', true, u'"', u"\"\""},
      {u"abcdef", 6, 1, u'"', true, u'"', u"\"\""},
      {u"ab", 0, 0, u'"', false, u'"', u""},
      {u"a\"b\\c", 0, 5, u'"', false, u'\\', u"\"a\\\"b\\\\c\""},
      {u"a\"b", 0, 3, u'"', false, 0, u"\"a\"b\""},
      {u"a'b", 0, 3, u'\'', false, u'\'', u"'a''b'"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(QuotedCopy(C.S, C.Start, C.Count, C.Q, C.QuoteEmpty, C.Esc), C.Result)
        << Utf16ToUtf8(C.S) << " " << C.Start << " " << C.Count;
}
