#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "support/HiddenColumns.h"
#include "generator/QuarnelUnit.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "progress/RunCounters.h"
#include "progress/uProgress.h"
#include "run/LineRowEncoder.h"
#include "run/RowBlocks.h"
#include "run/RowMaker.h"
#include "run/TextTarget.h"
#include "textio/uLineReaderWriter.h"

using namespace quarnel;

namespace {

// A run context whose every draw gives 0: "[0-9]{6}" is "000000" and "[A-Z]{5,10}" is "AAAAA".
TRunContext ZeroDraws() {
  TRunContext Context;
  Context.Draws.SetScript([](int64_t) { return int64_t(0); });
  return Context;
}

// Encodes as the run's own encoder does and clicks Break (sets Terminated) while row N is made,
// as a user would.
class TBreakingEncoder : public TRowEncoder {
 public:
  TBreakingEncoder(std::unique_ptr<TRowEncoder> AInner, TProgress& AProgress, int64_t ABreakAt)
      : FInner(std::move(AInner)), FProgress(AProgress), FBreakAt(ABreakAt) {}
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override {
    FInner->EncodeRow(Row, Values, Out);
    if (Row == FBreakAt) FProgress.SetTerminated(true);
  }
  void EncodeStop(int64_t LastRow, TByteBuffer& Out) override { FInner->EncodeStop(LastRow, Out); }

 private:
  std::unique_ptr<TRowEncoder> FInner;
  TProgress& FProgress;
  int64_t FBreakAt;
};

// The rows of a plan through the run's one loop, on one thread.
void RunRows(const TRunPlan& Plan, const TQuarnel& Source, TProgress& Progress,
             const std::function<std::unique_ptr<TRowEncoder>()>& NewEncoder, TRowTarget& Target) {
  GenerateRowBlocks(Plan, Source, ZeroDraws(), Progress.Counters(), NewEncoder, Target, PlanRowBlocks(Plan, Source));
}

class LineRows : public ::testing::Test {
 protected:
  TQuarnel Quarnel;
  TProgress Progress;
  TRunPlan Plan;

  LineRows() { SetRows(1); }

  void SetColumns(std::initializer_list<const char16_t*> Lines) {
    Plan.Columns.Clear();
    for (auto L : Lines) Plan.Columns.Add(L);
  }
  void SetRows(int64_t N) {
    Plan.Rows = std::max<int64_t>(N, 0);
    Plan.FirstRow = 1;
    Plan.LastRow = Plan.Rows;
  }
  void Quote(const UnicodeString& Q) {
    Plan.QuoteValues = true;
    Plan.Quote = Q;
    Plan.DoubledQuote = Q + Q;
  }

  // The lines of a run into a list; with BreakAt > 0 Break is clicked while that row is made.
  std::vector<UnicodeString> Run(int64_t BreakAt = 0) {
    TStringList Lines;
    TLineWriter Writer(&Lines, false, nullptr);
    Progress.SetMin(0);
    Progress.SetMax(SliceRowCount(Plan));
    Progress.StartProgress();
    TLineWriterRowTarget Target(Writer);
    RunRows(Plan, Quarnel, Progress,
            [&] { return std::make_unique<TBreakingEncoder>(std::make_unique<TLineRowEncoder>(Plan, u""), Progress, BreakAt); },
            Target);
    Progress.EndProgress();
    Writer.Close();
    std::vector<UnicodeString> R;
    for (int I = 0; I < Lines.Count(); ++I) R.push_back(Lines.Strings(I));
    return R;
  }
};

using Lines = std::vector<UnicodeString>;

}  // namespace

TEST_F(LineRows, DefaultColumnsQuotedHeaderAndRow) {
  SetColumns({u"Column1=[0-9]{6}", u"Column2=[A-Z]{5,10}"});
  Quote(u"'");
  EXPECT_EQ(BuildHeaderLine(Plan), u"'Column1','Column2'");
  EXPECT_EQ(Run(), (Lines{u"'000000','AAAAA'"}));
}

TEST_F(LineRows, SQLStatements) {
  SetColumns({u"Column1=[0-9]{6}", u"Column2=[A-Z]{5,10}"});
  Quote(u"'");
  Plan.Output = okSQLText;
  Plan.Table = u"dbo.Users";
  Plan.NameQuotes = qSquareBrackets;
  SetRows(2);
  const UnicodeString Row = u"INSERT INTO [dbo].[Users] ([Column1],[Column2]) VALUES ('000000','AAAAA');";
  EXPECT_EQ(Run(), (Lines{Row, Row}));

  // SQL joins values with "," whatever the delimiter of lines: any delimiter still gives valid SQL.
  Plan.NameQuotes = qNone;
  SetRows(1);
  for (const char16_t* Delimiter : {u";", u"\t", u"", u"', '"}) {
    Plan.Delimiter = Delimiter;
    EXPECT_EQ(Run(), (Lines{u"INSERT INTO dbo.Users (Column1,Column2) VALUES ('000000','AAAAA');"}));
  }
}

TEST_F(LineRows, QuotingFindsTheQuoteInEitherLetterCase) {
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
    TRunPlan S;
    S.QuoteValues = true;
    S.Quote = C.Quote;
    S.DoubledQuote = C.Quote + C.Quote;
    UnicodeString Out;
    AppendQuotedValue(S, C.Value, Out);
    EXPECT_EQ(Out, C.Expected) << Utf16ToUtf8(C.Value);
    // The rows quote the same way (their line is built on another path), behind a delimiter too.
    SetColumns({(u"A=" + C.Value).c_str(), (u"B=" + C.Value).c_str()});
    Quote(C.Quote);
    EXPECT_EQ(Run(), (Lines{C.Expected + u"," + C.Expected})) << Utf16ToUtf8(C.Value);
  }
  // An empty quote, or quoting off, writes the value unchanged.
  TRunPlan S;
  S.QuoteValues = true;
  UnicodeString Out;
  AppendQuotedValue(S, u"a'b", Out);
  EXPECT_EQ(Out, u"a'b");
}

// Lines far longer than the first rows' grow the reused line buffer, with and without quotes
// inside, and the short rows after them stay whole.
TEST_F(LineRows, LongLinesAfterShortOnes) {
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
TEST_F(LineRows, AQuoteAnywhereInAValueOfAnyLengthIsDoubled) {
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

TEST_F(LineRows, EmptyValuesKeepTheirDelimiters) {
  SetColumns({u"A=", u"B=B"});
  EXPECT_EQ(Run(), (Lines{u",B"}));
  SetColumns({u"A=", u"B=", u"C="});
  EXPECT_EQ(Run(), (Lines{u",,"}));
  Plan.Delimiter = u"";
  SetColumns({u"A=x", u"B=y"});
  EXPECT_EQ(Run(), (Lines{u"xy"}));
}

TEST_F(LineRows, HiddenColumnsAreGeneratedButNotWritten) {
  SetColumns({u"@id=[0-9]{3}", u"x@id=1", u"Copy=%%=@id%%"});
  quarnel::testing::HideColumns(Plan, u"@");
  EXPECT_EQ(BuildHeaderLine(Plan), u"x@id,Copy");
  EXPECT_EQ(Run(), (Lines{u"1,000"}));

  // The alias compares exactly, letter case and all.
  SetColumns({u"Apple=1", u"apple=2"});
  quarnel::testing::HideColumns(Plan, u"a");
  EXPECT_EQ(Run(), (Lines{u"1"}));

  // Hiding off: every column.
  quarnel::testing::HideColumns(Plan, u"");
  EXPECT_EQ(Run(), (Lines{u"1,2"}));
}

TEST_F(LineRows, AllColumnsHiddenGiveEmptyLinesInEveryMode) {
  SetColumns({u"@a=1", u"@b=2"});
  quarnel::testing::HideColumns(Plan, u"@");
  SetRows(2);
  Quote(u"'");
  for (TOutputKind K : {okList, okDelimitedFile, okSQLText}) {
    Plan.Output = K;
    Plan.Table = u"t";
    EXPECT_EQ(Run(), (Lines{u"", u""})) << K;
    EXPECT_EQ(BuildSQLPrefix(Plan), u"");
  }
}

TEST_F(LineRows, RowCountsAndBreak) {
  SetColumns({u"N=%%ROW%%"});
  for (int64_t N : {0, -5}) {
    SetRows(N);
    EXPECT_TRUE(Run().empty()) << N;
    EXPECT_EQ(Progress.Position(), 0);
  }
  SetRows(1000);
  const Lines Got = Run(10);
  ASSERT_EQ(Got.size(), 10u);
  EXPECT_EQ(Got.back(), u"10");
  EXPECT_EQ(Progress.Position(), 10);
  EXPECT_EQ(Progress.Processed(), 10);
}

TEST_F(LineRows, RowNumbersPastTheTopOf32And64Bits) {
  // Runs of the largest row counts, entered near their ends: the loop ends after the last row,
  // without stepping past it, and %%ROW%% keeps counting in 64 bits.
  SetColumns({u"N=%%ROW%%", u"M=%%ROW:4294967296,2%%"});
  Plan.Rows = 2147483647;
  Plan.FirstRow = 2147483645;
  Plan.LastRow = Plan.Rows;
  EXPECT_EQ(Run(), (Lines{u"2147483645,8589934584", u"2147483646,8589934586", u"2147483647,8589934588"}));
  EXPECT_EQ(Progress.Position(), 3);

  SetColumns({u"N=%%ROW%%"});
  Plan.Rows = INT64_MAX;
  Plan.FirstRow = INT64_MAX - 2;
  Plan.LastRow = INT64_MAX;
  EXPECT_EQ(Run(), (Lines{u"9223372036854775805", u"9223372036854775806", u"9223372036854775807"}));
  EXPECT_EQ(Progress.Position(), 3);
}

TEST_F(LineRows, SQLStatementsOfSeveralRows) {
  SetColumns({u"N=%%ROW%%", u"A=x"});
  Quote(u"'");
  Plan.Output = okSQLText;
  Plan.Table = u"t";
  SetRows(7);
  Plan.SQLRowsPerInsert = 3;
  const UnicodeString Head = u"INSERT INTO t (N,A) VALUES ";
  EXPECT_EQ(Run(), (Lines{Head + u"('1','x'),", u"('2','x'),", u"('3','x');", Head + u"('4','x'),", u"('5','x'),",
                          u"('6','x');", Head + u"('7','x');"}));
  // Break in the middle of a statement ends it after the last row made.
  EXPECT_EQ(Run(5), (Lines{Head + u"('1','x'),", u"('2','x'),", u"('3','x');", Head + u"('4','x'),", u"('5','x');"}));
  // Break on the last row of a statement adds nothing.
  EXPECT_EQ(Run(3), (Lines{Head + u"('1','x'),", u"('2','x'),", u"('3','x');"}));
  // A slice that starts inside a statement of the whole run (a child table's, which follows its
  // parent's slice) counts its statements from its own first row, so that it runs on its own.
  Plan.FirstRow = 5;
  EXPECT_EQ(Run(), (Lines{Head + u"('5','x'),", u"('6','x'),", u"('7','x');"}));
  Plan.FirstRow = 2;
  Plan.LastRow = 5;
  EXPECT_EQ(Run(), (Lines{Head + u"('2','x'),", u"('3','x'),", u"('4','x');", Head + u"('5','x');"}));
}

TEST_F(LineRows, ErrorOfTheWriterLeavesTheLoopWithTheRowsKept) {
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
  SetRows(100000);
  TLineWriter Writer(&Stream, false, nullptr);
  TLineWriterRowTarget Target(Writer);
  Progress.StartProgress();
  EXPECT_THROW(RunRows(Plan, Quarnel, Progress, [&] { return std::make_unique<TLineRowEncoder>(Plan, u"\r\n"); }, Target),
               EStreamError);
  Progress.EndProgress();
  EXPECT_EQ(Stream.Size(), 100);
  EXPECT_EQ(Writer.LinesWritten(), 12);  // "000000\r\n" is 8 bytes
}

// Rows go to bytes by a direct path when their values are plain ASCII: every length, a quote or
// a non-ASCII character at any place, and every quoting must give the bytes of the whole line
// encoded at once.
TEST(LineRowEncoder, BytesEqualTheLineEncodedWhole) {
  const UnicodeString Specials[] = {u"'", u"\u00E9", u"\U0001F600", UnicodeString(1, char16_t(0xD800)),
                                    UnicodeString(1, char16_t(0xDC00)), u"a"};
  const UnicodeString Quotes[] = {u"", u"'", u"\"", u"x", u"\u00E4", u"ab"};
  for (const UnicodeString& Q : Quotes) {
    for (TOutputKind Kind : {okList, okSQLText}) {
      TRunPlan Plan;
      Plan.Output = Kind;
      Plan.Columns.Add(u"A=x");
      Plan.Columns.Add(u"B=x");
      Plan.Delimiter = u";";
      Plan.QuoteValues = !Q.empty();
      Plan.Quote = Q;
      Plan.DoubledQuote = Q + Q;
      Plan.Table = u"t";
      Plan.Rows = 1;
      TLineRowEncoder Encoder(Plan, u"\r\n");
      for (size_t Length = 0; Length <= 20; ++Length) {
        for (size_t At = 0; At <= Length; ++At) {
          for (const UnicodeString& Special : Specials) {
            UnicodeString V(Length, u'k');
            if (At < Length) V.replace(At, 1, Special);
            const UnicodeString Other = u"plain";
            const UnicodeString* Values[] = {&V, &Other};
            TByteBuffer Out;
            Encoder.EncodeRow(1, Values, Out);
            UnicodeString Line = Kind == okSQLText ? BuildSQLPrefix(Plan) : UnicodeString();
            AppendQuotedValue(Plan, V, Line);
            Line += Kind == okSQLText ? u"," : u";";
            AppendQuotedValue(Plan, Other, Line);
            if (Kind == okSQLText) Line += u");";
            ASSERT_EQ(Out.View(), Utf16ToUtf8(Line + u"\r\n"))
                << "quote " << Utf16ToUtf8(Q) << " length " << Length << " at " << At;
          }
        }
      }
    }
  }
}

// The columns of plain ASCII patterns are written by the encoder straight from their programs
// after the first row, in rows of nothing else or beside the values of tags that read no other
// column: the bytes of their values encoded, for every shape of pattern the programs write, hidden
// columns, every form of line, and the patterns, tags and quotes that keep the values.
TEST(LineRowEncoder, RowsWrittenFromTheProgramsEqualTheirValuesEncoded) {
  struct TCase {
    const char* Name;
    std::vector<const char16_t*> Columns;
    bool Programs;  // the generator hands out the programs
  };
  const TCase Cases[] = {
      {"shapes",
       {u"A=[0-9]{6}", u"B=[A-Z]{5,10}", u"C=(A|N|R)", u"D=AIR|MAIL|REG AIR", u"E=[1-9][0-9]{3,4}\\.[0-9]{2}",
        u"F=[a-z]{3,7}( [a-z]{3,7}){1,3}", u"G=[a-cx-z]{2,5}x?y{0}[ab]{-2}", u"H=", u"I=(|-)", u"J=[0-9]?"},
       true},
      {"hidden", {u"@H=[a-z]{1,40}", u"A=[0-9]{3}", u"@I=(x|yy)", u"B=[A-Z]{2}", u"@J=[0-9]"}, true},
      {"all hidden", {u"@H=[a-z]{1,4}"}, true},
      {"a quote the values hold", {u"Q=[a-z'\"]{4}", u"A=[0-9]{2}"}, true},
      {"not ASCII beside ASCII", {u"A=[0-9]{2}", u"B=[\u00E0-\u00E9]{3}"}, true},
      {"not ASCII", {u"B=[\u00E0-\u00E9]{3}"}, false},
      {"too long", {u"A=[0-9]{2000}"}, false},
      {"a group of groups", {u"A=((a|b)c){2}"}, false},
      {"may hold a tag", {u"A=.{3}"}, false},
      {"tags that read no column",
       {u"Id=%%ROW%%", u"A=[0-9]{6}", u"D=%%DATE:2020-01-01,2024-12-31%%", u"K=%%UNIQUE%%[a-z]{4}", u"@H=(A|N|R)",
        u"B=[A-Z]{2,4}", u"T=at %%TIME:08:00,17:00%%"},
       true},
      {"a tag that reads a column", {u"A=[0-9]{3}", u"B=%%=A%%"}, false},
      {"a drawn tag", {u"A=[0-9]{3}", u"B=%%INT:1,9%%"}, false},
      {"NULL", {u"A=[0-9]{3}", u"B=%%NULL:50%%x"}, false},
      {"arithmetic over a column", {u"A=[0-9]{3}", u"B=%%CALC:A*2,0%%"}, false},
      {"a date moved from a column", {u"A=2024-0[1-9]-1[0-9]", u"B=%%AFTER:A,1,30%%"}, false},
  };
  struct TForm {
    TOutputKind Output;
    const char16_t* Quote;
    int32_t RowsPerInsert;
  };
  const int64_t Rows = 40;
  for (const TCase& C : Cases) {
    for (const TForm& F : {TForm{okList, u"", 1}, TForm{okDelimitedFile, u"\"", 1}, TForm{okSQLText, u"'", 3},
                           TForm{okList, u"x", 1}}) {
      TRunPlan Plan;
      for (const char16_t* Column : C.Columns) Plan.Columns.Add(Column);
      quarnel::testing::HideColumns(Plan, u"@");
      Plan.Output = F.Output;
      Plan.Delimiter = u";";
      Plan.QuoteValues = *F.Quote != 0;
      Plan.Quote = F.Quote;
      Plan.DoubledQuote = Plan.Quote + Plan.Quote;
      Plan.SQLRowsPerInsert = F.RowsPerInsert;
      Plan.Table = u"t";
      Plan.Seed = 11;
      Plan.Rows = Rows;
      Plan.FirstRow = 1;
      Plan.LastRow = Rows;
      const std::string Name = std::string(C.Name) + ", quote " + Utf16ToUtf8(F.Quote);

      TQuarnel Values;
      TRunContext ValuesContext;
      ValuesContext.Draws.Enter(Plan.Seed, 0);
      TLineRowEncoder ValuesEncoder(Plan, u"\r\n");
      TByteBuffer Expected;
      for (int64_t Row = 1; Row <= Rows; ++Row) {
        const std::span<const UnicodeString> All = Values.GenerateRow(ValuesContext, Row, Plan.Columns, false);
        std::vector<const UnicodeString*> Shown;
        for (int I = 0; I < Plan.Columns.Count(); ++I)
          if (!IsHiddenColumn(Plan, I))
            Shown.push_back(Values.RowNulls()[static_cast<size_t>(I)] ? nullptr : &All[static_cast<size_t>(I)]);
        ValuesEncoder.EncodeRow(Row, Shown, Expected);
      }

      TQuarnel Quarnel;
      TRunContext Context;
      Context.Draws.Enter(Plan.Seed, 0);
      TLineRowEncoder Encoder(Plan, u"\r\n");
      TRowMaker Maker(Plan, Quarnel, Context, Encoder);
      TRowBlock Block;
      Block.Reset(1);
      EXPECT_EQ(Maker.Encode(1, Rows, TCancelToken(), Block), Rows) << Name;
      EXPECT_EQ(Block.Bytes(), Expected.View()) << Name;
      EXPECT_EQ(Block.RowCount(), Rows) << Name;
      std::vector<const TCompiledPattern*> Programs;
      EXPECT_EQ(Quarnel.AsciiPrograms(Context, Plan.Columns, Programs) ||
                    Quarnel.ByteColumns(Context, Plan.Columns, Programs),
                C.Programs)
          << Name;
    }
  }
}
