// The quick ways of filling predefined tags against the general one: the same columns made by a
// generator that reads the tags once when a column is compiled and by one that searches every
// value for them give the same values, NULLs and errors from the same draws.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "platform/DateUtils.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

TDateTime FixedNow() { return 46005.5123; }  // a moment in 2025, for the tags that read the clock

// What one row gave: the values (NULL marked) or the error that stopped it.
std::vector<std::string> MakeRow(TQuarnel& Q, TRunContext& Ctx, int64_t Row, const TStringList& Columns) {
  std::vector<std::string> Out;
  try {
    const auto Values = Q.GenerateRow(Ctx, Row, Columns, false);
    const auto Nulls = Q.RowNulls();
    for (size_t I = 0; I < Values.size(); ++I) Out.push_back(Nulls[I] ? "<NULL>" : Utf16ToUtf8(Values[I]));
  } catch (const Exception& E) {
    Out.push_back("<error> " + Utf16ToUtf8(E.Message()));
  }
  return Out;
}

class TagFastPath : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TRunContext* Ctx : {&FastCtx, &GeneralCtx}) Ctx->SetClock(FixedNow);
    General.SetFastTagPaths(false);
  }

  // Rows 1..Rows of Columns from both generators, the same seed each; the first row that differs.
  void ExpectSameRows(const TStringList& Columns, int64_t Rows, uint64_t Seed) {
    FastCtx.Draws.Enter(Seed, 0);
    GeneralCtx.Draws.Enter(Seed, 0);
    for (int64_t Row = 1; Row <= Rows; ++Row) {
      const auto Got = MakeRow(Fast, FastCtx, Row, Columns);
      const auto Want = MakeRow(General, GeneralCtx, Row, Columns);
      if (Got != Want) {
        ADD_FAILURE() << "row " << Row << " of\n" << Utf16ToUtf8(Columns.Text()) << "fast:    " << Join(Got)
                      << "\ngeneral: " << Join(Want);
        return;
      }
    }
  }

  static std::string Join(const std::vector<std::string>& V) {
    std::string S;
    for (const auto& X : V) S += "[" + X + "]";
    return S;
  }

  // Both conventions of both contexts.
  void SetConventions(const TFormatSettings& Formats, const TFormatSettings& Fixed) {
    for (TRunContext* Ctx : {&FastCtx, &GeneralCtx}) {
      Ctx->SetFormats(Formats);
      Ctx->SetFixedFormats(Fixed);
    }
  }

  TQuarnel Fast, General;
  TRunContext FastCtx, GeneralCtx;
};

// Pieces of patterns: the tags as written and as the engine makes them, in groups, under counts,
// next to each other and to "%" from elsewhere, with value tags, check tags, column copies, fields
// and transforms.
const char16_t* const Pieces[] = {
    u"ab", u"X-", u" ", u"|", u"(x|y)", u"[0-9]{1,3}", u"[a-c]", u".", u"\\%", u"[%]", u"%", u"?", u"{2}", u"(", u")",
    u"%%ROW%%", u"%%row%%", u"%%ROW:10,5%%", u"%%ROW:7%%", u"%%ROW:9223372036854775800,3%%",
    u"%%DATE:2020-01-01,2024-12-31%%", u"%%DATE:2020-01-31,2020-01-01%%", u"%%DATE:2020-01-01,30%%",
    u"%%date:1899-12-01,1900-02-01%%", u"%%DATE:foo,3%%", u"%%DATE:2020-01-01,-1%%", u"%%DATE:2020-01-01%%",
    u"%%TIME:08:00:00,17:00:00%%", u"%%TIME:23:00:00,7200%%", u"%%TIME:00:00:00,60%%",
    u"%%DATETIME:1890-01-01 10:00:00,1920-01-01 00:00:00%%", u"%%DATETIME:0001-01-01 00:00:00,0001-01-02 00:00:00%%",
    u"%%DATETIME:9999-12-31 12:00:00,200000%%", u"%%DATETIME:2020-01-01 00:00:00,9000000000%%",
    u"%%DATETIME:12:00,60%%", u"%%FORMATDT:dd/mm/yyyy hh:nn,2020-01-01,2021-01-01%%",
    u"%%FORMATDT:yyyy-mm-dd,2020-01-01,40%%", u"%%FORMATDT:hh:nn%%", u"%%FORMATDT:yyyy,foo%%", u"%%DATE%%",
    u"%%TIME%%", u"%%DATETIME%%", u"%%DATE:202[0-3]-01-01,2024-12-31%%", u"%%DATE:2020-01-0(1|2),5%%",
    u"%%DATE:2020-01-01,2020-01-05", u"(%%ROW%%){2}", u"(%%DATE:2020-01-01,9%%|n){0,2}", u"%%ROW%%{2}",
    u"%%ROW%%?", u"[%%ROW%%]", u"\\%%ROW%%", u"%%DATE:2020-01-01,3%%|", u"%%ROW%%%%DATE:2020-01-01,3%%",
    u"%%%ROW%%", u"%%DATE:%%ROW%%,5%%", u"%%INT:1,9%%", u"%%WEIGHTED:a=1,b=2%%", u"%%WEIGHTED:\\%\\%ROW\\%\\%=1,x=1%%",
    u"%%NULL:30%%", u"%%LUHN%%", u"%%=C1%%", u"%%=C3%%", u"%%=c2%%",
    u"\t", u"%%FIELD:C1,1%%", u"%%FIELD:C3,2%%", u"%%field:c2,3%%", u"%%LOWER:Ab%%ROW%%%%",
    u"%%UPPER:d%%DATE:2020-01-01,3%%e%%", u"%%ASCII:Zo\u00EB %%INT:1,9%%%%", u"%%LOWER:%%=C2%%%%",
    u"%%UPPER:%%FIELD:C4,1%%%%", u"%%LOWER:", u"%%UPPER:%%ROW%%", u"%%ASCII:(a|b)%%",
};

TEST_F(TagFastPath, GeneratedPatternsGiveTheGeneralPathsValues) {
  std::mt19937 Pick(2024);
  const auto Below = [&](size_t N) { return static_cast<size_t>(Pick() % N); };
  const TPMacrosIndexSet All = TPMacrosIndexSet::All();
  for (int Trial = 0; Trial < 600; ++Trial) {
    // Now and then a tag kind is switched off, and so stays text.
    TPMacrosIndexSet Allowed = All;
    if (Below(6) == 0) Allowed.Exclude(static_cast<TPMacrosIndex>(Below(PMacrosIndexCount)));
    Fast.SetAllowedPMacroses(Allowed);
    General.SetAllowedPMacroses(Allowed);
    TStringList Columns;
    const size_t ColumnCount = 1 + Below(4);
    for (size_t C = 1; C <= ColumnCount; ++C) {
      UnicodeString Pattern;
      for (size_t K = 1 + Below(4); K > 0; --K) Pattern += Pieces[Below(std::size(Pieces))];
      if (Below(8) == 0) Pattern = u"(" + Pattern + u"){1,2}";
      Columns.Add(u"C" + UnicodeString(1, static_cast<char16_t>(u'0' + C)) + u"=" + Pattern);
    }
    ExpectSameRows(Columns, 12, static_cast<uint64_t>(Trial));
    if (HasFailure()) return;
  }
}

// A column that takes a field of a later one, or transforms a copy of it, sees that column's tags
// as written and fills them as its own.
TEST_F(TagFastPath, FieldsAndTransformsOfLaterColumnsSeeTheirTagsAsWritten) {
  TStringList Columns;
  for (const char16_t* Line : {u"A=%%FIELD:B,2%%", u"U=%%UPPER:%%=B%%%%", u"L=%%LOWER:%%FIELD:b,1%%%%",
                               u"B=Xy\t%%ROW:100,10%%\t%%DATE:2020-01-01,3%%"})
    Columns.Add(Line);
  ExpectSameRows(Columns, 20, 11);
  FastCtx.Draws.Enter(11, 0);
  const auto Row = MakeRow(Fast, FastCtx, 3, Columns);
  ASSERT_EQ(Row.size(), 4u);
  EXPECT_EQ(Row[0], "120");
  EXPECT_EQ(Row[1].substr(0, 7), "XY\t120\t");
  EXPECT_EQ(Row[2], "xy");
  EXPECT_EQ(Row[3].substr(0, 7), "Xy\t120\t");
}

TEST_F(TagFastPath, WideRowsAndTheirSettingsGiveTheGeneralPathsValues) {
  TStringList Columns;
  for (const char16_t* Line :
       {u"Line=%%ROW%%", u"Price=[1-9][0-9]{3,4}\\.[0-9]{2}", u"Flag=(A|N|R)", u"Ship=%%DATE:2020-01-01,2024-12-31%%",
        u"Commit=%%DATE:2020-01-15,2025-01-31%%", u"At=%%DATETIME:2024-01-01 00:00:00,2024-12-31 23:59:59%%",
        u"Slot=%%TIME:08:00:00,17:00:00%%", u"Note=[a-z]{3,7}( [a-z]{3,7}){1,3}", u"Seen=%%FORMATDT:dd/mm/yyyy,2020-01-01,99%%"})
    Columns.Add(Line);
  ExpectSameRows(Columns, 200, 7);
  // The fixed formats' time separator is read when the column is compiled, and a change is seen.
  for (char16_t Separator : {u'.', u'\0'}) {
    TFormatSettings Fixed = RunFormatSettings();
    Fixed.TimeSeparator = Separator;
    SetConventions(RunFormatSettings(), Fixed);
    ExpectSameRows(Columns, 20, 8);
  }
  // So are the conventions that read the arguments: day first, "/" between.
  TFormatSettings DayFirst = RunFormatSettings();
  DayFirst.ShortDateFormat = u"dd/mm/yyyy";
  DayFirst.DateSeparator = u'/';
  SetConventions(DayFirst, RunFormatSettings());
  TStringList DayFirstColumns;
  DayFirstColumns.Add(u"D=%%DATE:31/01/2020,01/03/2020%%");
  ExpectSameRows(DayFirstColumns, 20, 9);
  FastCtx.Draws.Enter(9, 0);
  EXPECT_EQ(MakeRow(Fast, FastCtx, 1, DayFirstColumns).at(0).substr(0, 4), "2020");
}

// A key whose value at row r is its prefix and r, over Rows rows, referred to from ReferrerRows rows.
class TNumberedKey : public TKeySource {
 public:
  TNumberedKey(UnicodeString APrefix, int64_t ARows, int64_t AReferrers = 0)
      : FPrefix(std::move(APrefix)), FRows(ARows), FReferrers(AReferrers) {}
  int64_t Rows() const override { return FRows; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override {
    Out += FPrefix;
    AppendInt64Text(Out, Row);
  }
  size_t LongestKey() const override { return FPrefix.size() + 20; }
  bool KeyCanProduce(char16_t C) const override { return (C >= u'0' && C <= u'9') || FPrefix.find(C) != UnicodeString::npos; }
  int64_t ReferrerRows() const override { return FReferrers; }

 private:
  UnicodeString FPrefix;
  int64_t FRows, FReferrers;
};

// References, several columns of a row taking one parent row with with=, beside predefined tags:
// both paths draw the same rows, and every with= column names the row its column chose.
TEST_F(TagFastPath, ReferencesThatShareARowGiveTheGeneralPathsValues) {
  auto Keys = std::make_shared<TKeySources>();
  (*Keys)[KeySourceName(u"p", u"a")] = std::make_shared<TNumberedKey>(u"a", 500, 2000);
  (*Keys)[KeySourceName(u"p", u"b")] = std::make_shared<TNumberedKey>(u"b", 500, 2000);
  (*Keys)[KeySourceName(u"q", u"c")] = std::make_shared<TNumberedKey>(u"c", 3000);
  for (TQuarnel* Q : {&Fast, &General}) Q->SetKeySources(Keys);
  TStringList Columns;
  for (const char16_t* Line :
       {u"N=%%ROW%%", u"A=%%NULL:20%%%%REF:p.a,zipf=1.2%%", u"B=%%REF:P.B,with=a%%", u"Q=%%REF:q.c,same%%",
        u"D=%%DATE:2020-01-01,2020-12-31%% %%REF:p.b,with=B%%", u"E=x%%REF:p.a%%%%INT:1,9%%", u"F=%%REF:p.b,with=E%%",
        u"G=(%%REF:p.a%%)?", u"H=%%REF:p.b,with=G%%"})
    Columns.Add(Line);
  ExpectSameRows(Columns, 300, 21);
  FastCtx.Draws.Enter(21, 0);
  for (int64_t Row = 1; Row <= 300; ++Row) {
    const auto V = Fast.GenerateRow(FastCtx, Row, Columns, false);
    const auto Tail = [](const UnicodeString& S, char16_t Prefix) {
      return Utf16ToUtf8(S.substr(S.rfind(Prefix) + 1));
    };
    // A NULL in A still chose its row.
    if (!V[1].empty()) {
      EXPECT_EQ(Tail(V[1], u'a'), Tail(V[2], u'b')) << Row;
    }
    EXPECT_EQ(Tail(V[2], u'b'), Tail(V[4], u'b')) << Row;
    EXPECT_EQ(Utf16ToUtf8(V[3]), "c" + std::to_string(Row));
    const std::string E = Tail(V[5], u'a');
    EXPECT_EQ(E.substr(0, E.size() - 1), Tail(V[6], u'b')) << Row;
    // Where G made no reference, H draws its own row.
    if (!V[7].empty()) {
      EXPECT_EQ(Tail(V[7], u'a'), Tail(V[8], u'b')) << Row;
    }
    EXPECT_LE(std::stoll(Tail(V[8], u'b')), std::max<int64_t>(1, Row * 500 / 2000));
  }
  // A with= that names no earlier column with one reference to the same table is refused before
  // the run, naming it.
  const struct {
    const char16_t* Line;
    const char* Error;
  } Cases[] = {
      {u"X=%%REF:p.b,with=Z%%", "%%REF:p.b,with=Z%%: there is no other column \"Z\""},
      {u"X=%%REF:p.b,with=X%%", "%%REF:p.b,with=X%%: there is no other column \"X\""},
      {u"X=%%REF:p.b,with=N%%", "%%REF:p.b,with=N%%: the column \"N\" holds no reference to p"},
      {u"X=%%REF:p.b,with=Q%%", "%%REF:p.b,with=Q%%: the column \"Q\" holds no reference to p"},
      {u"X=%%REF:p.b,with=Y%%", "%%REF:p.b,with=Y%%: the column \"Y\" comes after this one"},
      {u"X=%%REF:p.b,with=W%%", "%%REF:p.b,with=W%%: the column \"W\" holds more than one reference"},
  };
  for (const auto& C : Cases) {
    TStringList Bad;
    for (const char16_t* Line : {u"N=%%ROW%%", u"Q=%%REF:q.c%%", u"W=%%REF:p.a%%%%REF:p.a%%", C.Line, u"Y=%%REF:p.a%%"})
      Bad.Add(Line);
    EXPECT_EQ(Utf16ToUtf8(Fast.CheckColumns(FastCtx, Bad, 10, TStringList())[3]), C.Error);
    EXPECT_EQ(MakeRow(Fast, FastCtx, 1, Bad).back(), "<error> Column \"X\": " + std::string(C.Error));
  }
}

}  // namespace

namespace {

// A source that keeps state while it makes values (as a copied column's, which keeps the row it
// made last): NULL on even rows, else 100 times the worker it was made for plus its number there.
class TStatefulKey : public TKeySource {
 public:
  explicit TStatefulKey(int ACopy = 0) : FCopy(ACopy) {}
  int64_t Rows() const override { return 50; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override { AppendValueAt(Row, Out); }
  bool AppendValueAt(int64_t Row, UnicodeString& Out) const override {
    AppendInt64Text(Out, FCopy);
    return Row % 2 == 0;
  }
  size_t LongestKey() const override { return 20; }
  bool KeyCanProduce(char16_t C) const override { return C >= u'0' && C <= u'9'; }
  std::shared_ptr<const TKeySource> ForWorker(TWorkerShared& Made) const override {
    auto& Count = Made[this];
    if (!Count) Count = std::make_shared<int>(0);
    return std::make_shared<TStatefulKey>(++*std::static_pointer_cast<int>(Count) + 100 * ++FWorkers);
  }

 private:
  int FCopy;
  mutable int FWorkers = 0;
};

// Each worker's generator gets its own copy of a source that keeps state, the sources without
// state shared; a value the source says is NULL is NULL in the row.
TEST(KeySourcesForWorker, AStatefulSourceIsEachWorkersOwn) {
  auto Keys = std::make_shared<TKeySources>();
  const auto Shared = std::make_shared<TNumberedKey>(u"a", 50);
  (*Keys)[KeySourceName(u"p", u"a")] = Shared;
  (*Keys)[KeySourceName(u"p", u"s")] = std::make_shared<TStatefulKey>();
  EXPECT_EQ(KeySourcesForWorker(nullptr), nullptr);
  auto Plain = std::make_shared<TKeySources>();
  (*Plain)[KeySourceName(u"p", u"a")] = Shared;
  EXPECT_EQ(KeySourcesForWorker(Plain), Plain);  // nothing to copy

  TQuarnel Source;
  Source.SetKeySources(Keys);
  const auto W1 = TQuarnel::ForRun(Source), W2 = TQuarnel::ForRun(Source);
  ASSERT_NE(W1->KeySources(), Keys);
  EXPECT_EQ(W1->KeySources()->at(KeySourceName(u"p", u"a")), Shared);
  EXPECT_NE(W1->KeySources()->at(KeySourceName(u"p", u"s")), W2->KeySources()->at(KeySourceName(u"p", u"s")));

  TStringList Columns;
  Columns.Add(u"S=%%REF:p.s,same%%");
  Columns.Add(u"T=<%%REF:p.s,same%%>");
  TRunContext Ctx;
  Ctx.Draws.Enter(3, 0);
  for (const int64_t Row : {1, 2}) {
    W1->GenerateRow(Ctx, Row, Columns, false);
    const auto Nulls = W1->RowNulls();
    EXPECT_EQ(Nulls[0] != 0, Row == 2) << Row;
    EXPECT_EQ(Nulls[1] != 0, Row == 2) << Row;
  }
  EXPECT_EQ(Utf16ToUtf8(W1->GenerateRow(Ctx, 1, Columns, false)[0]), "101");
  EXPECT_EQ(Utf16ToUtf8(W2->GenerateRow(Ctx, 1, Columns, false)[1]), "<201>");  // the second worker's first
}

}  // namespace
