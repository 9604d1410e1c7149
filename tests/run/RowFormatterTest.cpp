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

// A list that clicks Break (sets Terminated) when its Nth line arrives, as a user would.
class TBreakingList : public TStringList {
 public:
  TBreakingList(TProgress& AProgress, int ABreakAt) : FProgress(AProgress), FBreakAt(ABreakAt) {}
  int AddObject(const UnicodeString& S, TObject* AObject) override {
    const int R = TStringList::AddObject(S, AObject);
    if (Count() == FBreakAt) FProgress.SetTerminated(true);
    return R;
  }

 private:
  TProgress& FProgress;
  int FBreakAt;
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

  std::vector<UnicodeString> Run(TStrings* Target = nullptr) {
    TStringList Lines;
    if (!Target) Target = &Lines;
    TLineWriter Writer(Target, false, nullptr);
    GRS.outLines = &Writer;
    Progress.SetMin(0);
    Progress.SetMax(GRS.nRows);
    Progress.StartProgress();
    GenerateRows(GRS, Quarnel, Progress);
    Progress.EndProgress();
    Writer.Close();
    std::vector<UnicodeString> R;
    for (int I = 0; I < Target->Count(); ++I) R.push_back(Target->Strings(I));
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
  TBreakingList Target(Progress, 10);
  const Lines Got = Run(&Target);
  ASSERT_EQ(Got.size(), 10u);
  EXPECT_EQ(Got.back(), u"10");
  EXPECT_EQ(Progress.Position(), 10);
  EXPECT_EQ(Progress.Processed(), 10);
}

TEST_F(RowFormatter, ErrorOfTheWriterLeavesThroughGenerateRowsWithRowsKept) {
  // A stream that takes 100 bytes and then fails: the writer raises, the rows counted stay.
  class TSmallStream : public TMemoryStream {
   public:
    int64_t Write(const void* Buffer, int64_t Count) override {
      const int64_t Room = std::max<int64_t>(0, 100 - Size());
      return TMemoryStream::Write(Buffer, std::min(Count, Room));
    }
  } Stream;
  SetColumns({u"A=[0-9]{6}"});
  GRS.nRows = 10000;
  TLineWriter Writer(&Stream, false, nullptr);
  GRS.outLines = &Writer;
  Progress.StartProgress();
  EXPECT_THROW(GenerateRows(GRS, Quarnel, Progress), EStreamError);
  Progress.EndProgress();
  EXPECT_GT(Progress.Position(), 0);
  EXPECT_LT(Progress.Position(), 10000);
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
