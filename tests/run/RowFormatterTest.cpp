#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "progress/uProgress.h"
#include "run/RowFormatter.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;

namespace {

// Every draw gives 0: "[0-9]{6}" is "000000" and "[A-Z]{5,10}" is "AAAAA".
struct ZeroDraws {
  ZeroDraws() {
    SetRandomSource([](int64_t) { return int64_t(0); });
  }
  ~ZeroDraws() { SetRandomSource({}); }
};

// Encodes as the run's own encoder does and clicks Break (sets Terminated) while row N is made,
// as a user would.
class TBreakingEncoder : public TRowEncoder {
 public:
  TBreakingEncoder(TRowEncoder& AInner, TProgress& AProgress, int64_t ABreakAt)
      : FInner(AInner), FProgress(AProgress), FBreakAt(ABreakAt) {}
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override {
    FInner.EncodeRow(Row, Values, Out);
    if (Row == FBreakAt) FProgress.SetTerminated(true);
  }
  void EncodeStop(int64_t LastRow, TByteBuffer& Out) override { FInner.EncodeStop(LastRow, Out); }

 private:
  TRowEncoder& FInner;
  TProgress& FProgress;
  int64_t FBreakAt;
};

class RowFormatter : public ::testing::Test {
 protected:
  ZeroDraws Zero;
  TQuarnel Quarnel;
  TProgress Progress;
  TStringList Columns;
  TStringList Values;
  TGenerateRowsSettings GRS;

  RowFormatter() {
    GRS.lstColumns = &Columns;
    GRS.lstValues = &Values;
    GRS.sDelimiter = u",";
    GRS.nRows = 1;
  }

  void SetColumns(std::initializer_list<const char16_t*> Lines) {
    Columns.Clear();
    for (auto L : Lines) Columns.Add(L);
  }
  void Quote(const UnicodeString& Q) {
    GRS.bQuote = true;
    GRS.sQuote = Q;
    GRS.sDoubleQuote = Q + Q;
  }

  // The lines of a run into a list; with BreakAt > 0 Break is clicked while that row is made.
  std::vector<UnicodeString> Run(int64_t BreakAt = 0) {
    TStringList Lines;
    TLineWriter Writer(&Lines, false, nullptr);
    GRS.outLines = &Writer;
    Progress.SetMin(0);
    Progress.SetMax(GRS.nRows);
    Progress.StartProgress();
    TLineRowEncoder Encoder(GRS, u"");
    TBreakingEncoder Breaking(Encoder, Progress, BreakAt);
    TLineWriterRowTarget Target(Writer);
    GenerateRows(GRS, Quarnel, Progress, Breaking, Target);
    Progress.EndProgress();
    Writer.Close();
    std::vector<UnicodeString> R;
    for (int I = 0; I < Lines.Count(); ++I) R.push_back(Lines.Strings(I));
    return R;
  }
};

using Lines = std::vector<UnicodeString>;

}  // namespace

TEST_F(RowFormatter, DefaultColumnsQuotedHeaderAndRow) {
  SetColumns({u"Column1=[0-9]{6}", u"Column2=[A-Z]{5,10}"});
  Quote(u"'");
  EXPECT_EQ(BuildHeaderLine(GRS), u"'Column1','Column2'");
  EXPECT_EQ(Run(), (Lines{u"'000000','AAAAA'"}));
}

TEST_F(RowFormatter, SQLStatements) {
  SetColumns({u"Column1=[0-9]{6}", u"Column2=[A-Z]{5,10}"});
  Quote(u"'");
  GRS.mode = gmSQL;
  GRS.sSQLTableName = u"dbo.Users";
  GRS.qSQLNameQuotes = qSquareBrackets;
  GRS.nRows = 2;
  const UnicodeString Row = u"INSERT INTO [dbo].[Users] ([Column1],[Column2]) VALUES ('000000','AAAAA');";
  EXPECT_EQ(Run(), (Lines{Row, Row}));

  // The values take the run's delimiter, the column list keeps ",".
  GRS.sDelimiter = u";";
  GRS.qSQLNameQuotes = qNone;
  GRS.nRows = 1;
  EXPECT_EQ(Run(), (Lines{u"INSERT INTO dbo.Users (Column1,Column2) VALUES ('000000';'AAAAA');"}));
}

TEST_F(RowFormatter, QuotingFindsTheQuoteInEitherLetterCase) {
  struct Case {
    UnicodeString Quote, Value, Expected;
  } Cases[] = {
      {u"'", u"ab'c", u"'ab''c'"},
      {u"x", u"aXb", u"xaxxbx"},
      {u"\"", u"\"\"", u"\"\"\"\"\"\""},
      {u"<>", u"a<>b<", u"<>a<><>b<<>"},
      {u"\u00E4", u"\u00C4", u"\u00E4\u00E4\u00E4\u00E4"},  // letters beyond ASCII too
      {u"'", u"a,\r\nb", u"'a,\r\nb'"},                     // nothing else is escaped
  };
  for (const auto& C : Cases) {
    TGenerateRowsSettings S;
    S.bQuote = true;
    S.sQuote = C.Quote;
    S.sDoubleQuote = C.Quote + C.Quote;
    UnicodeString Out;
    AppendQuotedValue(S, C.Value, Out);
    EXPECT_EQ(Out, C.Expected) << Utf16ToUtf8(C.Value);
    // The rows quote the same way (their line is built on another path), behind a delimiter too.
    SetColumns({(u"A=" + C.Value).c_str(), (u"B=" + C.Value).c_str()});
    Quote(C.Quote);
    EXPECT_EQ(Run(), (Lines{C.Expected + u"," + C.Expected})) << Utf16ToUtf8(C.Value);
  }
  // An empty quote, or quoting off, writes the value unchanged.
  TGenerateRowsSettings S;
  S.bQuote = true;
  UnicodeString Out;
  AppendQuotedValue(S, u"a'b", Out);
  EXPECT_EQ(Out, u"a'b");
}

// Lines far longer than the first rows' grow the reused line buffer, with and without quotes
// inside, and the short rows after them stay whole.
TEST_F(RowFormatter, LongLinesAfterShortOnes) {
  Quote(u"\"");
  const UnicodeString Long(5000, u'x');
  UnicodeString WithQuote = Long;
  WithQuote[2500] = u'"';
  UnicodeString Escaped = WithQuote;
  Escaped.insert(2500, 1, u'"');
  for (const UnicodeString& V : {UnicodeString(u"ab"), Long, WithQuote, UnicodeString(u"cd")}) {
    SetColumns({(u"A=" + V).c_str(), u"B=[0-9]{2}"});
    const UnicodeString Value = V == WithQuote ? Escaped : V;
    EXPECT_EQ(Run(), (Lines{u"\"" + Value + u"\",\"00\""}));
  }
}

// The usual quote is looked for in blocks of several code units: a quote at any place of a value
// of any length is found.
TEST_F(RowFormatter, AQuoteAnywhereInAValueOfAnyLengthIsDoubled) {
  Quote(u"'");
  for (size_t N = 0; N <= 20; ++N) {
    for (size_t At = 0; At <= N; ++At) {  // At == N: no quote
      UnicodeString V(N, u'a'), Expected = u"'";
      if (At < N) V[At] = u'\'';
      for (char16_t C : V) Expected += C == u'\'' ? UnicodeString(u"''") : UnicodeString(1, C);
      Expected += u"'";
      SetColumns({(u"A=" + V).c_str()});
      ASSERT_EQ(Run(), (Lines{Expected})) << N << " " << At;
    }
  }
}

TEST_F(RowFormatter, EmptyValuesKeepTheirDelimiters) {
  SetColumns({u"A=", u"B=B"});
  EXPECT_EQ(Run(), (Lines{u",B"}));
  SetColumns({u"A=", u"B=", u"C="});
  EXPECT_EQ(Run(), (Lines{u",,"}));
  GRS.sDelimiter = u"";
  SetColumns({u"A=x", u"B=y"});
  EXPECT_EQ(Run(), (Lines{u"xy"}));
}

TEST_F(RowFormatter, HiddenColumnsAreGeneratedButNotWritten) {
  SetColumns({u"@id=[0-9]{3}", u"x@id=1", u"Copy=%%=@id%%"});
  GRS.bAliasSymbol = true;
  GRS.sAliasSymbol = u"@";
  EXPECT_EQ(BuildHeaderLine(GRS), u"x@id,Copy");
  EXPECT_EQ(Run(), (Lines{u"1,000"}));

  // The alias compares exactly, letter case and all.
  SetColumns({u"Apple=1", u"apple=2"});
  GRS.sAliasSymbol = u"a";
  EXPECT_EQ(Run(), (Lines{u"1"}));

  // Hiding off: every column.
  GRS.bAliasSymbol = false;
  EXPECT_EQ(Run(), (Lines{u"1,2"}));
}

TEST_F(RowFormatter, AllColumnsHiddenGiveEmptyLinesInEveryMode) {
  SetColumns({u"@a=1", u"@b=2"});
  GRS.bAliasSymbol = true;
  GRS.sAliasSymbol = u"@";
  GRS.nRows = 2;
  Quote(u"'");
  for (TGenerateMode M : {gmList, gmFile, gmSQL}) {
    GRS.mode = M;
    GRS.sSQLTableName = u"t";
    EXPECT_EQ(Run(), (Lines{u"", u""})) << M;
    EXPECT_EQ(BuildSQLPrefix(GRS), u"");
  }
}

TEST_F(RowFormatter, RowCountsAndBreak) {
  SetColumns({u"N=%%ROW%%"});
  for (int32_t N : {0, -5}) {
    GRS.nRows = N;
    EXPECT_TRUE(Run().empty()) << N;
    EXPECT_EQ(Progress.Position(), 0);
  }
  GRS.nRows = 1000;
  const Lines Got = Run(10);
  ASSERT_EQ(Got.size(), 10u);
  EXPECT_EQ(Got.back(), u"10");
  EXPECT_EQ(Progress.Position(), 10);
  EXPECT_EQ(Progress.Processed(), 10);
}

TEST_F(RowFormatter, RowNumbersPastTheTopOf32Bits) {
  // A run of the largest row count, entered near its end: the loop ends after the last row and
  // %%ROW%% keeps counting in 64 bits.
  SetColumns({u"N=%%ROW%%", u"M=%%ROW:4294967296,2%%"});
  GRS.nRows = 2147483647;
  GRS.firstRow = 2147483645;
  const Lines Got = Run();
  EXPECT_EQ(Got, (Lines{u"2147483645,8589934584", u"2147483646,8589934586", u"2147483647,8589934588"}));
  EXPECT_EQ(Progress.Position(), 3);
}

TEST_F(RowFormatter, SQLStatementsOfSeveralRows) {
  SetColumns({u"N=%%ROW%%", u"A=x"});
  Quote(u"'");
  GRS.mode = gmSQL;
  GRS.sSQLTableName = u"t";
  GRS.nRows = 7;
  GRS.nSQLRowsPerInsert = 3;
  const UnicodeString Head = u"INSERT INTO t (N,A) VALUES ";
  EXPECT_EQ(Run(), (Lines{Head + u"('1','x'),", u"('2','x'),", u"('3','x');", Head + u"('4','x'),", u"('5','x'),",
                          u"('6','x');", Head + u"('7','x');"}));
  // Break in the middle of a statement ends it after the last row made.
  EXPECT_EQ(Run(5), (Lines{Head + u"('1','x'),", u"('2','x'),", u"('3','x');", Head + u"('4','x'),", u"('5','x');"}));
  // Break on the last row of a statement adds nothing.
  EXPECT_EQ(Run(3), (Lines{Head + u"('1','x'),", u"('2','x'),", u"('3','x');"}));
  // A part of the run that starts inside a statement goes on with it.
  GRS.firstRow = 5;
  EXPECT_EQ(Run(), (Lines{u"('5','x'),", u"('6','x');", Head + u"('7','x');"}));
}

TEST_F(RowFormatter, ErrorOfTheWriterLeavesThroughGenerateRowsWithRowsKept) {
  // A stream that takes 100 bytes and then fails: the writer raises; the lines whose every byte
  // went out are counted as written, the cut one is not.
  class TSmallStream : public TMemoryStream {
   public:
    int64_t Write(const void* Buffer, int64_t Count) override {
      const int64_t Room = std::max<int64_t>(0, 100 - Size());
      return TMemoryStream::Write(Buffer, std::min(Count, Room));
    }
  } Stream;
  SetColumns({u"A=[0-9]{6}"});
  GRS.nRows = 100000;
  TLineWriter Writer(&Stream, false, nullptr);
  GRS.outLines = &Writer;
  Progress.StartProgress();
  EXPECT_THROW(GenerateRows(GRS, Quarnel, Progress), EStreamError);
  Progress.EndProgress();
  EXPECT_EQ(Stream.Size(), 100);
  EXPECT_EQ(Writer.LinesWritten(), 12);  // "000000\r\n" is 8 bytes
}

TEST(QuoteSQLName, EveryStyle) {
  struct Case {
    UnicodeString Name;
    TSQLNameQuotes Q;
    UnicodeString Expected;
  } Cases[] = {
      {u"dbo.Users", qNone, u"dbo.Users"},
      {u"dbo.Users", qDoubleQuotes, u"\"dbo\".\"Users\""},
      {u"dbo.Users", qBackticks, u"`dbo`.`Users`"},
      {u"dbo.Users", qSquareBrackets, u"[dbo].[Users]"},
      {u"a]b.c", qSquareBrackets, u"[a]b].[c]"},
      {u"a\"b", qDoubleQuotes, u"\"a\"\"b\""},
      {u"a`b", qBackticks, u"`a``b`"},
      {u"", qDoubleQuotes, u"\"\""},
      {u"a..b", qSquareBrackets, u"[a].[].[b]"},
  };
  for (const auto& C : Cases) EXPECT_EQ(QuoteSQLName(C.Name, C.Q), C.Expected) << Utf16ToUtf8(C.Name);
}

// Rows go to bytes by a direct path when their values are plain ASCII: every length, a quote or
// a non-ASCII character at any place, and every quoting must give the bytes of the whole line
// encoded at once.
TEST(LineRowEncoder, BytesEqualTheLineEncodedWhole) {
  TStringList Columns;
  Columns.Add(u"A=x");
  Columns.Add(u"B=x");
  const UnicodeString Specials[] = {u"'", u"\u00E9", u"\U0001F600", UnicodeString(1, char16_t(0xD800)),
                                    UnicodeString(1, char16_t(0xDC00)), u"a"};
  const UnicodeString Quotes[] = {u"", u"'", u"\"", u"x", u"\u00E4", u"ab"};
  for (const UnicodeString& Q : Quotes) {
    for (TGenerateMode Mode : {gmList, gmSQL}) {
      TGenerateRowsSettings GRS;
      GRS.mode = Mode;
      GRS.lstColumns = &Columns;
      GRS.sDelimiter = u";";
      GRS.bQuote = !Q.empty();
      GRS.sQuote = Q;
      GRS.sDoubleQuote = Q + Q;
      GRS.sSQLTableName = u"t";
      GRS.nRows = 1;
      TLineRowEncoder Encoder(GRS, u"\r\n");
      for (size_t Length = 0; Length <= 20; ++Length) {
        for (size_t At = 0; At <= Length; ++At) {
          for (const UnicodeString& Special : Specials) {
            UnicodeString V(Length, u'k');
            if (At < Length) V.replace(At, 1, Special);
            const UnicodeString Other = u"plain";
            const UnicodeString* Values[] = {&V, &Other};
            TByteBuffer Out;
            Encoder.EncodeRow(1, Values, Out);
            UnicodeString Line = Mode == gmSQL ? BuildSQLPrefix(GRS) : UnicodeString();
            AppendQuotedValue(GRS, V, Line);
            Line += u";";
            AppendQuotedValue(GRS, Other, Line);
            if (Mode == gmSQL) Line += u");";
            ASSERT_EQ(Out.View(), Utf16ToUtf8(Line + u"\r\n"))
                << "quote " << Utf16ToUtf8(Q) << " length " << Length << " at " << At;
          }
        }
      }
    }
  }
}
