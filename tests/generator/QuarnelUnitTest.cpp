#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "generator/uStrUtils.h"
#include "platform/DateUtils.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

std::string U8(UnicodeStringView S) { return Utf16ToUtf8(S); }

TStringList Lines(std::initializer_list<const char16_t*> L) {
  TStringList R;
  for (auto* S : L) R.Add(S);
  return R;
}

UnicodeString Fixture(const char* Name) {
  return Utf8ToUtf16(std::string(QUARNEL_FIXTURES_DIR) + "/rotate/" + Name);
}

// Scripted draws: each draw takes the next answer (clamped into 0..n-1; a negative answer means
// n-1, the largest) and records its range. Past the script every draw gives 0.
class TScriptedRandom {
 public:
  explicit TScriptedRandom(TDraws& ADraws, std::vector<int64_t> Answers = {})
      : FDraws(ADraws), FAnswers(Answers.begin(), Answers.end()) {
    FDraws.SetScript([this](int64_t N) {
      Ranges.push_back(N);
      int64_t A = 0;
      if (!FAnswers.empty()) {
        A = FAnswers.front();
        FAnswers.pop_front();
      }
      if (A < 0 || A >= N) A = N - 1;
      return A;
    });
  }
  ~TScriptedRandom() { FDraws.SetScript({}); }
  std::vector<int64_t> Ranges;

 private:
  TDraws& FDraws;
  std::deque<int64_t> FAnswers;
};

// Every draw the largest value of its range.
class TMaxRandom {
 public:
  explicit TMaxRandom(TDraws& ADraws) : FDraws(ADraws) {
    FDraws.SetScript([this](int64_t N) {
      Ranges.push_back(N);
      return N - 1;
    });
  }
  ~TMaxRandom() { FDraws.SetScript({}); }
  std::vector<int64_t> Ranges;

 private:
  TDraws& FDraws;
};

class QuarnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ctx.Draws.Enter(1, 0);  // where a test does not seed or script them itself
  }

  // The values of one row, as texts.
  std::vector<std::string> Row(int64_t ARow, const TStringList& Columns) {
    TStringList Values;
    Q.GenerateValues(Ctx, ARow, Columns, Values, false);
    std::vector<std::string> R;
    for (int I = 0; I < Values.Count(); ++I) R.push_back(U8(Values[I]));
    return R;
  }
  std::string Value(int64_t ARow, const char16_t* Pattern) {
    const auto R = Row(ARow, Lines({(UnicodeString(u"A=") + Pattern).c_str()}));
    return R.at(0);
  }

  TRunContext Ctx;
  TQuarnel Q;
};

}  // namespace

TEST(TagSearch, PosTextFoldsOnlyAsciiLetters) {
  struct Case {
    const char16_t* Sub;
    const char16_t* S;
    size_t Start;
    size_t Expect;
  } Cases[] = {
      {u"%%ROW%%", u"x%%row%%", 0, 1},
      {u"ab", u"xAbAB", 0, 1},
      {u"ab", u"xAbAB", 2, 3},
      {u"ab", u"xAbAB", 4, UnicodeString::npos},
      {u"%\u00C4%", u"%\u00E4%", 0, UnicodeString::npos},  // no folding beyond ASCII
      {u"%\u00C4%", u"a%\u00C4%", 0, 1},
      {u"[", u"{", 0, UnicodeString::npos},                // 0x5B vs 0x7B: not letters
      {u"", u"abc", 0, UnicodeString::npos},
      {u"abc", u"ab", 0, UnicodeString::npos},
      {u"b", u"ab", 9, UnicodeString::npos},
  };
  for (const auto& C : Cases) EXPECT_EQ(PosText(C.Sub, C.S, C.Start), C.Expect) << U8(C.Sub) << " in " << U8(C.S);
  EXPECT_EQ(UpCaseTable.size(), 65536u);
  EXPECT_EQ(UpCaseTable[u'z'], u'Z');
  EXPECT_EQ(UpCaseTable[u'Z'], u'Z');
  EXPECT_EQ(UpCaseTable[0xE4], 0xE4);
  EXPECT_EQ(UpCaseTable[u'{'], u'{');
}

TEST(PredefinedTags, TextsAndPrefixes) {
  const std::pair<const char16_t*, bool> Expect[] = {
      {u"%%=", true},           {u"%%ROW%%", false},  {u"%%ROW:", true},
      {u"%%DATE%%", false},     {u"%%DATE:", true},   {u"%%TIME%%", false},
      {u"%%TIME:", true},       {u"%%DATETIME%%", false}, {u"%%DATETIME:", true},
      {u"%%FORMATDT:", true},
  };
  for (int I = 0; I < PMacrosIndexCount; ++I) {
    const TPMacroTag T = PredefinedMacroTag(static_cast<TPMacrosIndex>(I));
    EXPECT_EQ(T.Tag, Expect[I].first) << I;
    EXPECT_EQ(T.HasArgs, Expect[I].second) << I;
  }
  EXPECT_EQ(PredefinedMacroTexts[pmiFormatDT], u"%%FORMATDT:yyyy-mm-dd hh:nn:ss,Start,End%%");
  EXPECT_EQ(TQuarnel().AllowedPMacroses(), TPMacrosIndexSet::All());
}

// The registry is the one table of tags: each entry is written as its syntax says, found by its
// own kind, and in a family of its first letter that no other letter shares.
TEST(PredefinedTags, TheRegistryIsConsistent) {
  std::map<uint32_t, char16_t> Letters;
  for (const TTagEntry& E : TagRegistry) {
    const UnicodeString Name(E.Name);
    if (E.Syntax == TTagSyntax::tsyColumn)
      EXPECT_EQ(E.Text.substr(0, 3), u"%%=");
    else
      EXPECT_EQ(E.Text.substr(0, Name.size() + 3), u"%%" + Name + (E.Syntax == TTagSyntax::tsyArgs ? u":" : u"%"))
          << U8(E.Text);
    const TTagEntry& Found = E.Stage == TTagStage::tsPredefined ? TagEntry(static_cast<TPMacrosIndex>(E.Index))
                                                                : TagEntry(static_cast<TTagKind>(E.Index));
    EXPECT_EQ(&Found, &E) << U8(E.Text);
    const uint32_t Bit = TagFamilyBit(E.Name[0]);
    EXPECT_NE(Bit, 0u) << U8(E.Text);
    EXPECT_EQ(TagFamilyBit(static_cast<char16_t>(std::tolower(E.Name[0]))), Bit) << U8(E.Text);
    EXPECT_EQ(Letters.emplace(Bit, E.Name[0]).first->second, E.Name[0]) << U8(E.Text);
  }
  EXPECT_EQ(TagFamilyBit(u'x'), 0u);
  const std::vector<UnicodeStringView> Listed = AllPredefinedTagTexts();
  EXPECT_EQ(Listed.size(), TagRegistry.size());
  EXPECT_EQ(std::count(Listed.begin(), Listed.end(), u"%%REF:Table.Column%%"), 1);
}

// ---- macros ----

TEST_F(QuarnelTest, MacroInsertionOrder) {
  struct Case {
    std::initializer_list<const char16_t*> Defs;
    std::initializer_list<const char16_t*> Order;
  } Cases[] = {
      {{u"%A%=%B%x", u"%B%=[a-z]"}, {u"%B%=[a-z]", u"%A%=%B%x"}},
      {{u"%B%=[a-z]", u"%A%=%B%x"}, {u"%B%=[a-z]", u"%A%=%B%x"}},
      {{u"%A%=%B%", u"%C%=9", u"%B%=%C%"}, {u"%B%=%C%", u"%A%=%B%", u"%C%=9"}},
      {{u"=x", u"noequals", u"%A%=1"}, {u"%A%=1"}},  // nameless lines are left out
      {{u"%a%=1", u"%A%=%a%"}, {u"%a%=1", u"%A%=%a%"}},
  };
  for (const auto& C : Cases) {
    TStringList Defs;
    for (auto* D : C.Defs) Defs.Add(D);
    Q.SetMacroses(Defs);
    std::vector<std::string> Got, Want;
    for (int I = 0; I < Q.Macroses().Count(); ++I) Got.push_back(U8(Q.Macroses()[I]));
    for (auto* O : C.Order) Want.push_back(U8(O));
    EXPECT_EQ(Got, Want);
  }
}

TEST_F(QuarnelTest, ProcessMacrosesAsGroups) {
  struct Case {
    std::initializer_list<const char16_t*> Defs;
    const char16_t* Pattern;
    const char16_t* Expect;
  } Cases[] = {
      {{u"%D%=[0-9]"}, u"%D%{3}-%D%", u"([0-9]){3}-([0-9])"},
      {{u"%A%=%B%x", u"%B%=[a-z]"}, u"%A%", u"(([a-z])x)"},
      {{u"%B%=[a-z]", u"%A%=%B%x"}, u"%A%", u"(([a-z])x)"},
      // %C% came after %A% before %B% was known: it stays literal.
      {{u"%A%=%B%", u"%C%=9", u"%B%=%C%"}, u"%A%", u"((%C%))"},
      {{u"ab=1"}, u"ab AB Ab aB", u"(1) (1) (1) (1)"},
      {{u"x=y"}, u"xX", u"(y)(y)"},
      {{u"%A%=<%A%>"}, u"%A%%A%", u"(<%A%>)(<%A%>)"},  // inserted text is not searched again
      {{u"%\u00C4%=1"}, u"%\u00E4%", u"%\u00E4%"},
  };
  for (const auto& C : Cases) {
    TStringList Defs;
    for (auto* D : C.Defs) Defs.Add(D);
    Q.SetMacroses(Defs);
    UnicodeString S = C.Pattern;
    Q.ProcessMacroses(S);
    EXPECT_EQ(U8(S), U8(C.Expect)) << U8(C.Pattern);
  }
}

TEST_F(QuarnelTest, ProcessMacrosesAsTextDrawsEachPlaceAnew) {
  Q.SetMacroses(Lines({u"%D%=[0-9]"}));
  TScriptedRandom R(Ctx.Draws, {3, 7});
  UnicodeString S = u"%D%-%d%";
  Q.ProcessMacroses(Ctx, S);
  EXPECT_EQ(S, u"3-7");
  EXPECT_EQ(R.Ranges, (std::vector<int64_t>{10, 10}));
}

TEST_F(QuarnelTest, MacroQuantifierRepeatsTheWholeMacroInAColumn) {
  Q.SetMacroses(Lines({u"%D%=[0-9]"}));
  TScriptedRandom R(Ctx.Draws, {1, 2, 3, 4});
  TStringList Values;
  Q.GenerateValues(Ctx, 1, Lines({u"Code=%D%{3}-%D%"}), Values, true);
  EXPECT_EQ(Values[0], u"123-4");
}

// ---- rotates ----

TEST_F(QuarnelTest, RotateShuffleDrawOrder) {
  TRotateList L(u"%R%");
  {
    TScriptedRandom R(Ctx.Draws, {2, 0, 0});
    L.LoadFromFile(Fixture("xyz.txt"), Ctx.Draws);
    EXPECT_EQ(R.Ranges, (std::vector<int64_t>{3, 2, 1}));
  }
  EXPECT_EQ(L.Lines().Text(), u"z\r\ny\r\nx\r\n");
  {
    TScriptedRandom R(Ctx.Draws, {1, 1, 0});
    L.LoadFromFile(Fixture("xyz.txt"), Ctx.Draws);
  }
  EXPECT_EQ(L.Lines().Text(), u"y\r\nz\r\nx\r\n");
  EXPECT_EQ(L.Current(), 0);
  EXPECT_EQ(L.NextLine(), u"y");
  EXPECT_EQ(L.NextLine(), u"z");
  EXPECT_EQ(L.NextLine(), u"x");
  EXPECT_EQ(L.NextLine(), u"y");  // wraps round in the same order

  // Byte-order mark, CR LF, an empty line inside, no final break.
  L.LoadFromFile(Fixture("bom_crlf_blank.txt"), Ctx.Draws);
  EXPECT_EQ(L.Lines().Count(), 3);
}

TEST_F(QuarnelTest, RotateShuffleIsUniform) {
  Ctx.Draws.Enter(42, 0);
  TRotateList L(u"r");
  std::map<UnicodeString, int> Seen;
  for (int I = 0; I < 6000; ++I) {
    L.LoadFromFile(Fixture("xyz.txt"), Ctx.Draws);
    ++Seen[L.Lines().Text()];
  }
  ASSERT_EQ(Seen.size(), 6u);
  for (const auto& [Order, N] : Seen) EXPECT_NEAR(N, 1000, 150) << U8(Order);
}

TEST_F(QuarnelTest, RotateTagsInRows) {
  const UnicodeString Xyz = Fixture("xyz.txt");
  {
    TScriptedRandom R(Ctx.Draws, {1, 1, 0});  // y, z, x
    Q.LoadRotates(Lines({(u"%R%=" + Xyz).c_str(), u"=ignored", (u"%One%=" + Fixture("one.txt")).c_str()}), Ctx.Draws);
  }
  ASSERT_EQ(Q.RotateCount(), 2);
  std::vector<std::string> Got;
  for (int Row = 1; Row <= 6; ++Row) Got.push_back(Value(Row, u"%r%"));
  EXPECT_EQ(Got, (std::vector<std::string>{"y", "z", "x", "y", "z", "x"}));
  // Twice in one column: two successive lines; in two columns the first column goes first.
  EXPECT_EQ(Value(7, u"%R%-%R%"), "y-z");
  EXPECT_EQ(Row(8, Lines({u"A=%R%", u"B=%R%"})), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Value(9, u"%One%%One%"), "onlyonly");
  // A plain rotate line is not a pattern.
  Q.LoadRotates(Lines({(u"%P%=" + Fixture("bom_crlf_blank.txt")).c_str()}), Ctx.Draws);
  EXPECT_EQ(Q.Rotates(0).Lines().Count(), 3);
}

TEST_F(QuarnelTest, EmptyRotateGivesEmptyTextOrTheEmptyGroup) {
  Q.LoadRotates(Lines({(u"%E%=" + Fixture("empty.txt")).c_str()}), Ctx.Draws);
  EXPECT_EQ(Value(1, u"<%E%>"), "<>");
  Q.SetRotateRegExp(true);
  EXPECT_EQ(Value(1, u"<%E%>"), "<(>");

  // An empty line of a file is an empty group too.
  TScriptedRandom R(Ctx.Draws, {0, 0, 0});  // a, "", b
  Q.LoadRotates(Lines({(u"%B%=" + Fixture("bom_crlf_blank.txt")).c_str()}), Ctx.Draws);
  EXPECT_EQ(Value(1, u"%B%"), "a");
  EXPECT_EQ(Value(2, u"%B%"), "(");
}

TEST_F(QuarnelTest, RotateLinesArePatternsWithRotateRegExp) {
  // The pattern of the column changes with each line: its compiled form must follow.
  const std::string Dir = std::string(QUARNEL_BINARY_DIR) + "/rotate_patterns.txt";
  TStringList File = Lines({u"[a]{2}", u"b|b", u"\\."});
  File.SaveToFile(Utf8ToUtf16(Dir));
  {
    TScriptedRandom R(Ctx.Draws, {0, 0, 0});
    Q.LoadRotates(Lines({(u"%P%=" + Utf8ToUtf16(Dir)).c_str()}), Ctx.Draws);
  }
  Q.SetRotateRegExp(true);
  std::vector<std::string> Got;
  for (int Row = 1; Row <= 4; ++Row) Got.push_back(Value(Row, u"%P%"));
  EXPECT_EQ(Got, (std::vector<std::string>{"aa", "b", ".", "aa"}));
  Q.SetRotateRegExp(false);
  EXPECT_EQ(Value(5, u"%P%"), "b|b");
}

TEST_F(QuarnelTest, UnreadableRotateFileStopsLoadingWithTheSystemReason) {
  const UnicodeString Missing = Fixture("no-such-file.txt");
  const UnicodeString Xyz = Fixture("xyz.txt");
  try {
    Q.LoadRotates(Lines({(u"%A%=" + Xyz).c_str(), (u"%B%=" + Missing).c_str(), (u"%C%=" + Xyz).c_str()}), Ctx.Draws);
    FAIL() << "no error";
  } catch (const EFOpenError& E) {
    EXPECT_EQ(U8(E.Message()), U8(Format(SFOpenErrorEx, {Missing, SysErrorMessage(ENOENT)})));
  }
  ASSERT_EQ(Q.RotateCount(), 2);
  EXPECT_EQ(Q.Rotates(0).Lines().Count(), 3);
  EXPECT_EQ(Q.Rotates(1).Name(), u"%B%");
  EXPECT_EQ(Q.Rotates(1).Lines().Count(), 0);
  EXPECT_EQ(Value(1, u"<%B%>"), "<>");

  // A folder is no file either.
  EXPECT_THROW(Q.LoadRotates(Lines({(u"%D%=" + Utf8ToUtf16(QUARNEL_FIXTURES_DIR)).c_str()}), Ctx.Draws), EFOpenError);
}

// ---- predefined tags ----

TEST_F(QuarnelTest, RowTags) {
  struct Case {
    const char16_t* Pattern;
    std::vector<std::string> Rows123;
  } Cases[] = {
      {u"%%ROW%%", {"1", "2", "3"}},
      {u"%%row%%", {"1", "2", "3"}},
      {u"%%ROW:100,10%%", {"100", "110", "120"}},
      {u"%%ROW:5%%", {"5", "6", "7"}},
      {u"%%ROW:5,%%", {"5", "5", "5"}},
      {u"%%ROW:x,2%%", {"0", "2", "4"}},
      {u"%%ROW:-3,-4%%", {"-3", "-7", "-11"}},
      {u"%%ROW:5000000000,3000000000%%", {"5000000000", "8000000000", "11000000000"}},
      {u"%%ROW:$10%%", {"16", "17", "18"}},
      {u"#%%ROW%%#%%ROW:1,2%%#", {"#1#1#", "#2#3#", "#3#5#"}},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Got;
    for (int Row = 1; Row <= 3; ++Row) Got.push_back(Value(Row, C.Pattern));
    EXPECT_EQ(Got, C.Rows123) << U8(C.Pattern);
  }
  // 64-bit arithmetic wraps round instead of failing.
  EXPECT_EQ(Value(3, u"%%ROW:9223372036854775807,1%%"), "-9223372036854775807");
}

TEST_F(QuarnelTest, RangeTagsDrawTheirSpan) {
  struct Case {
    const char16_t* Pattern;
    int64_t Range;  // of the one draw, 0 when none
    const char* Largest;
  } Cases[] = {
      {u"%%DATE:2020-01-01,2020-01-31%%", 31, "2020-01-31"},
      {u"%%DATE:2020-01-31,2020-01-01%%", 31, "2020-01-31"},  // reversed: from the earlier to the later
      {u"%%DATE:2020-01-01,10%%", 11, "2020-01-11"},
      {u"%%DATE:2020-01-01,0%%", 0, "2020-01-01"},
      {u"%%DATE:2020-01-01%%", 0, "2020-01-01"},
      {u"%%DATE:2020-01-01,x%%", 0, ""},
      {u"%%DATE:2020-01-01,-1%%", 2, "2020-01-01"},  // a negative count reaches back
      {u"%%DATE:2020-01-01,-30%%", 31, "2020-01-01"},
      {u"%%DATE:foo%%", 0, ""},
      {u"%%DATE:1899-12-30,5%%", 0, ""},  // day 0 stands for unreadable
      {u"%%DATE:2147483648%%", 0, ""},     // ten digits and more are unreadable
      {u"%%DATETIME:2020-01-01 12:00:2147483648%%", 0, ""},
      {u"%%FORMATDT:yyyy,2147483648-01-01%%", 0, ""},
      {u"%%date: 2020-01-01 , 2020-01-02 %%", 2, "2020-01-02"},
      {u"%%TIME:00:00:00,12:00:00%%", 0, ""},
      {u"%%TIME:00:00:01,12:00:00%%", 43200, "12:00:00"},
      {u"%%TIME:12:00:00,08:00:00%%", 14401, "12:00:00"},
      {u"%%DATETIME:2020-01-02,-86400%%", 86401, "2020-01-02 00:00:00"},
      {u"%%TIME:08:00:00,3600%%", 3601, "09:00:00"},
      {u"%%TIME:23:00:00,7200%%", 7201, "01:00:00"},  // past midnight: the time of day
      {u"%%TIME:8:30%%", 0, "08:30:00"},
      {u"%%TIME:08:00:00,20%%", 43201, "20:00:00"},  // an End that reads as a time is a time
      {u"%%DATETIME:2020-01-01 23:59:59,30%%", 31, "2020-01-02 00:00:29"},
      {u"%%DATETIME:2020-01-01,2020-01-02%%", 86401, "2020-01-02 00:00:00"},
      {u"%%DATETIME:12:00,60%%", 61, "1899-12-30 12:01:00"},
      // Spans beyond the 32-bit draw are drawn whole.
      {u"%%DATETIME:1900-01-01 00:00:00,2020-01-01 00:00:00%%", 3786825601, "2020-01-01 00:00:00"},
      {u"%%FORMATDT:dd/mm/yyyy hh:nn,2020-01-01 10:00,60%%", 61, "01/01/2020 10:01"},
      {u"%%FORMATDT:yyyy-mm-dd,2020-01-01,2020-01-03 12:00%%", 216001, "2020-01-03"},
      {u"%%FORMATDT:hh:nn:ss,2020-01-01 10:00%%", 0, "10:00:00"},
      {u"%%FORMATDT:yyyy,foo%%", 0, ""},
      {u"%%FORMATDT:yyyy,2020-01-01,x%%", 0, ""},
      {u"%%FORMATDT:yyyy,%%", 0, ""},
      {u"%%FORMATDT:,2020-01-02 03:04%%", 0, "2020-01-02 03:04:00"},  // an empty format is "c"
      {u"%%FORMATDT:mmmm d dddd,2021-03-04%%", 0, "March 4 Thursday"},
  };
  for (const auto& C : Cases) {
    TMaxRandom R(Ctx.Draws);
    EXPECT_EQ(Value(1, C.Pattern), C.Largest) << U8(C.Pattern);
    EXPECT_EQ(R.Ranges, C.Range ? std::vector<int64_t>{C.Range} : std::vector<int64_t>{}) << U8(C.Pattern);
  }
  // The smallest of each: the earlier bound, or the count of days back.
  TScriptedRandom R(Ctx.Draws, {0, 0, 0, 0});
  EXPECT_EQ(Value(1, u"%%DATE:2020-12-31,2020-01-01%%"), "2020-01-01");
  EXPECT_EQ(Value(1, u"%%DATE:2020-01-01,-30%%"), "2019-12-02");
  EXPECT_EQ(Value(1, u"%%TIME:12:00:00,08:00:00%%"), "08:00:00");
  EXPECT_EQ(Value(1, u"%%FORMATDT:yyyy-mm-dd hh:nn,2020-01-01,-60%%"), "2019-12-31 23:59");
}

TEST_F(QuarnelTest, DatesAreUniformOverTheSpan) {
  Ctx.Draws.Enter(7, 0);
  std::map<std::string, int> Seen;
  for (int I = 1; I <= 3100; ++I) ++Seen[Value(I, u"%%DATE:2020-01-01,2020-01-31%%")];
  ASSERT_EQ(Seen.size(), 31u);
  EXPECT_EQ(Seen.begin()->first, "2020-01-01");
  EXPECT_EQ(Seen.rbegin()->first, "2020-01-31");
  for (const auto& [D, N] : Seen) EXPECT_NEAR(N, 100, 45) << D;
}

TEST_F(QuarnelTest, NowTagsReadTheClock) {
  auto Around = [&](const char16_t* Pattern, const char16_t* Format) {
    const UnicodeString Before = FormatDateTime(Format, Now(), Ctx.FixedFormats());
    const std::string Got = Value(1, Pattern);
    const UnicodeString After = FormatDateTime(Format, Now(), Ctx.FixedFormats());
    EXPECT_TRUE(Got == U8(Before) || Got == U8(After)) << U8(Pattern) << ": " << Got;
  };
  Around(u"%%DATE%%", u"yyyy-mm-dd");
  Around(u"%%TIME%%", u"hh:nn:ss");
  Around(u"%%DATETIME%%", u"yyyy-mm-dd hh:nn:ss");
  Around(u"%%FORMATDT:yyyy%%", u"yyyy");
  Around(u"%%FORMATDT:dd/mm/yyyy%%", u"dd'/'mm'/'yyyy");
  Around(u"%%FORMATDT:dd\\.mm\\.yyyy%%", u"dd.mm.yyyy");  // escaped for the pattern engine
  Around(u"%%datetime%%\\|%%Date%%", u"yyyy-mm-dd hh:nn:ss|yyyy-mm-dd");

  // The fixed formats' time separator, not the one the arguments are read with.
  TFormatSettings Dots = Ctx.FixedFormats();
  Dots.TimeSeparator = u'.';
  Ctx.SetFixedFormats(Dots);
  Around(u"%%TIME%%", u"hh:nn:ss");
  EXPECT_EQ(Value(1, u"%%TIME:08:00:00%%"), "08.00.00");
  EXPECT_EQ(Value(1, u"%%FORMATDT:hh:nn,2020-01-01 08:00%%"), "08:00");
}

TEST_F(QuarnelTest, FormatDTDateSeparatorFollowsItsOwnFormat) {
  TFormatSettings S = Ctx.Formats();
  S.ShortDateFormat = u"yyyy/mm/dd";  // "/" prints the separator of the moment
  Ctx.SetFormats(S);
  EXPECT_EQ(Row(1, Lines({u"A=%%FORMATDT:dd/mm,2020-01-02%%\\|%%FORMATDT:ddddd,2020-01-02%%",
                           u"B=%%FORMATDT:ddddd,2020-01-02%%", u"C=%%DATE:2020-01-02%%"})),
            (std::vector<std::string>{"02/01|2020-01-02", "2020-01-02", "2020-01-02"}));
}

TEST_F(QuarnelTest, MissingClosingStopsThatTagOnly) {
  struct Case {
    const char16_t* Pattern;
    const char* Expect;
  } Cases[] = {
      {u"%%DATE:2020-01-01", "%%DATE:2020-01-01"},
      {u"%%TIME:12:00:00%% %%DATE:2020-01-01", "12:00:00 %%DATE:2020-01-01"},
      {u"%%DATE:2020-01-01%%\\|%%DATE:2020-01-02", "2020-01-01|%%DATE:2020-01-02"},
      {u"%%ROW:1 %%ROW%%", "%%ROW:1 7"},
      {u"%%=A", "%%=A"},
      {u"%%ROW%", "%%ROW%"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Value(7, C.Pattern), C.Expect) << U8(C.Pattern);
}

TEST_F(QuarnelTest, ColumnReferences) {
  {
    TScriptedRandom R(Ctx.Draws, {4});
    EXPECT_EQ(Row(7, Lines({u"A=%%=B%%", u"B=[0-9]%%ROW%%"})), (std::vector<std::string>{"47", "47"}));
  }
  {
    // A gets B's tag text and draws its own date.
    TScriptedRandom R(Ctx.Draws, {3, 10});
    EXPECT_EQ(Row(1, Lines({u"A=%%=b%%", u"B=%%DATE:2020-01-01,30%%"})),
              (std::vector<std::string>{"2020-01-04", "2020-01-11"}));
    EXPECT_EQ(R.Ranges, (std::vector<int64_t>{31, 31}));
  }
  // A later column reads an earlier one's final value; unknown names and nameless lines give
  // nothing; a column reading itself gets its own tag back, not searched again.
  EXPECT_EQ(Row(7, Lines({u"A=%%ROW%%x", u"B=%%=A%%\\|%%=Z%%\\|%%=%%", u"noname", u"C=%%=C%%"})),
            (std::vector<std::string>{"7x", "7x||", "", "%%=C%%"}));
  // The first of two same-named columns.
  EXPECT_EQ(Row(1, Lines({u"A=1", u"a=2", u"B=%%=A%%"})), (std::vector<std::string>{"1", "2", "1"}));
}

TEST_F(QuarnelTest, PredefinedTagsCanBeSwitchedOff) {
  Q.SetPredefinedMacroses(false);
  EXPECT_EQ(Value(3, u"%%ROW%%"), "%%ROW%%");
  Q.SetPredefinedMacroses(true);
  TPMacrosIndexSet S = TPMacrosIndexSet::All();
  S.Exclude(pmiRow);
  Q.SetAllowedPMacroses(S);
  EXPECT_EQ(Value(3, u"%%ROW%%\\|%%ROW:1,1%%"), "%%ROW%%|3");
}

// The row maker's interface takes rows 1 to 2^63 - 1 and refuses the others, whatever the columns.
TEST_F(QuarnelTest, RowsOutsideTheRangeAreRefused) {
  const TStringList Columns = Lines({u"K=%%UNIQUE%%[a-z]{3}", u"R=%%ROW:5,2%%", u"I=%%INT:1,9%%"});
  TStringList Values;
  UnicodeString V;
  for (const int64_t Bad : {int64_t(0), int64_t(-1), std::numeric_limits<int64_t>::min()}) {
    EXPECT_THROW(Q.GenerateRow(Ctx, Bad, Columns, false), ERowOutOfRange) << Bad;
    EXPECT_THROW(Q.GenerateValues(Ctx, Bad, Columns, Values, false), ERowOutOfRange) << Bad;
    EXPECT_THROW(Q.GenerateValue(Ctx, u"%%ROW%%", false, V, Bad, nullptr, nullptr, false), ERowOutOfRange) << Bad;
  }
  const int64_t Last = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(Row(Last, Lines({u"A=%%ROW%%"}))[0], "9223372036854775807");
  EXPECT_EQ(Q.GenerateRow(Ctx, Last, Columns, false).size(), 3u);
}

// A draw needs a context: the calls that would draw without one do not compile.
template <typename TGenerator>
concept RowWithoutAContext = requires(TGenerator& G, const TStringList& C) { G.GenerateRow(int64_t(1), C, false); };
template <typename TText>
concept MacrosDrawnWithoutAContext = requires(TQuarnel& G, TText& S) { G.ProcessMacroses(S, false); };
static_assert(!RowWithoutAContext<TQuarnel>);
static_assert(!MacrosDrawnWithoutAContext<UnicodeString>);
static_assert(requires(TQuarnel& G, TRunContext& Ctx, const TStringList& C, UnicodeString& S) {
  G.GenerateRow(Ctx, int64_t(1), C, false);
  G.ProcessMacroses(Ctx, S);
});

TEST_F(QuarnelTest, GenerateValuesFillsExactlyOneValuePerColumn) {
  const TStringList Columns = Lines({u"A=a", u"B", u"C=c"});
  TObject Obj;
  TStringList Values;
  for (int I = 0; I < 5; ++I) Values.AddObject(u"old", &Obj);
  Q.GenerateValues(Ctx, 1, Columns, Values, false);
  ASSERT_EQ(Values.Count(), 3);
  EXPECT_EQ(Values.Text(), u"a\r\n\r\nc\r\n");
  // Refilled in place: no objects carried over either.
  for (int I = 0; I < 3; ++I) Values.PutObject(I, &Obj);
  Q.GenerateValues(Ctx, 2, Columns, Values, false);
  EXPECT_EQ(Values.Text(), u"a\r\n\r\nc\r\n");
  for (int I = 0; I < 3; ++I) EXPECT_EQ(Values.Objects(I), nullptr);
  // A column whose pattern changes between calls is recompiled.
  Q.GenerateValues(Ctx, 3, Lines({u"A=z", u"B=y"}), Values, false);
  EXPECT_EQ(Values.Text(), u"z\r\ny\r\n");
  Q.GenerateValues(Ctx, 4, TStringList(), Values, false);
  EXPECT_EQ(Values.Count(), 0);
}

// A value is searched for tags only when its pattern can make "%"; every other way of getting
// "%" into a value must still reach the tags.
TEST_F(QuarnelTest, TagsMadeByClassesDotsAndRotateLinesAreFilledIn) {
  EXPECT_EQ(Row(4, Lines({u"A=[%]{2}ROW[%]{2}", u"B=[0-9]{2}"}))[0], "4");
  {
    TScriptedRandom R(Ctx.Draws, {37 - 32});  // "." draws the code 32 + n: "%"
    EXPECT_EQ(Value(5, u".{2}ROW%%"), "5");
  }
  // A plain rotate line holding a tag (its pattern has no "%" at all).
  const UnicodeString File = Utf8ToUtf16(std::string(QUARNEL_BINARY_DIR) + "/rotate_tag.txt");
  TStringList Tag = Lines({u"r%%ROW%%"});
  Tag.SaveToFile(File);
  Q.LoadRotates(Lines({(u"@T=" + File).c_str()}), Ctx.Draws);
  EXPECT_EQ(Value(6, u"@T"), "r6");
  // With rotate lines as patterns the line is part of the pattern, and its "%" counts there.
  Q.SetRotateRegExp(true);
  EXPECT_EQ(Value(7, u"@T"), "r7");
}

// The compiled column programs follow the inputs: the same column line compiles with macros put
// in or left as text, row after row, in either order.
TEST_F(QuarnelTest, CompiledColumnsFollowMacroProcessing) {
  Q.SetMacroses(Lines({u"%M%=x"}));
  const TStringList Columns = Lines({u"A=%M%-[0-9]", u"B=b"});
  TStringList Values;
  for (int Round = 0; Round < 2; ++Round) {
    TScriptedRandom R(Ctx.Draws, {3, 4});
    Q.GenerateValues(Ctx, 1, Columns, Values, true);
    EXPECT_EQ(Values.Text(), u"x-3\r\nb\r\n");
    Q.GenerateValues(Ctx, 2, Columns, Values, false);
    EXPECT_EQ(Values.Text(), u"%M%-4\r\nb\r\n");
  }
}

// A column's program is kept while its line stays the same: a line of the same length that
// differs in any one place is a new program.
TEST_F(QuarnelTest, ColumnLineChangedAnywhereIsRecompiled) {
  const UnicodeString Base = u"C=abcdefghijklmnopqr";
  TStringList Values;
  for (size_t Length = 3; Length <= Base.size(); ++Length) {
    const UnicodeString Line = Base.substr(0, Length);
    for (size_t At = 2; At < Length; ++At) {
      UnicodeString Changed = Line;
      Changed[At] = u'Z';
      Q.GenerateValues(Ctx, 1, Lines({Line.c_str()}), Values, false);
      ASSERT_EQ(Values[0], Line.substr(2));
      Q.GenerateValues(Ctx, 2, Lines({Changed.c_str()}), Values, false);
      ASSERT_EQ(Values[0], Changed.substr(2)) << Length << " " << At;
    }
  }
  // The same list changed in place between rows, to a line of the same length.
  TStringList Columns = Lines({u"A=[0-9]{2}", u"B=b"});
  Q.GenerateValues(Ctx, 1, Columns, Values, false);
  Columns.Put(1, u"B=c");
  Q.GenerateValues(Ctx, 2, Columns, Values, false);
  EXPECT_EQ(Values[1], u"c");
  Columns.Exchange(0, 1);
  Q.GenerateValues(Ctx, 3, Columns, Values, false);
  EXPECT_EQ(Values[0], u"c");
  // Values written into the very list that holds the columns: the next row reads the lines "x"
  // and "y", which have no pattern.
  TStringList Self = Lines({u"A=x", u"B=y"});
  Q.GenerateValues(Ctx, 4, Self, Self, false);
  EXPECT_EQ(Self.Text(), u"x\r\ny\r\n");
  Q.GenerateValues(Ctx, 5, Self, Self, false);
  EXPECT_EQ(Self.Text(), u"\r\n\r\n");
}

// Each row draws from its own stream of the seed, the columns in their order.
TEST_F(QuarnelTest, DefaultColumnsMatchTheEngine) {
  const TStringList Columns = Lines({u"Column1=[0-9]{6}", u"Column2=[A-Z]{5,10}"});
  Ctx.Draws.Enter(11, 0);
  std::vector<UnicodeString> Expect;
  for (int I = 0; I < 50; ++I) {
    Ctx.Draws.EnterStream(static_cast<uint64_t>(I + 1));
    Expect.push_back(GeneratePattern(Ctx, u"[0-9]{6}"));
    Expect.push_back(GeneratePattern(Ctx, u"[A-Z]{5,10}"));
  }
  TStringList Values;
  for (int I = 0; I < 50; ++I) {
    Q.GenerateValues(Ctx, I + 1, Columns, Values, false);
    ASSERT_EQ(Values[0], Expect[2 * I]);
    ASSERT_EQ(Values[1], Expect[2 * I + 1]);
  }
}

// ---- group tags ----

TEST_F(QuarnelTest, GroupTagsRememberTheirValueUntilStartGroup) {
  Q.SetMacroses(Lines({u"%N%=[0-9]{2}"}));
  TScriptedRandom R(Ctx.Draws, {1, 2, 3, 4});
  UnicodeString V;
  Q.GenerateValue(Ctx, u"%!N!%-%!n!%-%N%-%!N", false, V, 5, nullptr, nullptr, true);
  // The plain macro tag is drawn first (macros come before groups), then the group once.
  EXPECT_EQ(V, u"34-34-12-%!N");
  Q.StartGroup();
  TScriptedRandom R2(Ctx.Draws, {5, 6});
  Q.GenerateValue(Ctx, u"%!N!%%%ROW%%%%=A%%", false, V, 5, nullptr, nullptr, false);
  EXPECT_EQ(V, u"565");
  const TStringList Columns = Lines({u"A=x"}), Values = Lines({u"vx"});
  Q.GenerateValue(Ctx, u"%!N!%%%=A%%", false, V, 5, &Columns, &Values, false);
  EXPECT_EQ(V, u"56vx");
}
