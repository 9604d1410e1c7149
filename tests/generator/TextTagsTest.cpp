// The tags that take text from the row: FIELD, and LOWER, UPPER and ASCII over the text their
// argument becomes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "generator/PatternEngine.h"
#include "generator/QuarnelUnit.h"
#include "generator/ValueTags.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

// The context of every draw of these tests; a test that changes its limit or scripts its draws
// puts them back.
TRunContext& TestContext() {
  static TRunContext Context;
  return Context;
}

}  // namespace
namespace fs = std::filesystem;

namespace {

std::string U8(UnicodeStringView S) { return Utf16ToUtf8(S); }

UnicodeString Fixture(const char* Name) { return Utf8ToUtf16(std::string(QUARNEL_FIXTURES_DIR) + "/rotate/" + Name); }

// The values of row 1 of the columns, with the rotate lines loaded and the columns checked first.
std::vector<std::string> Row(std::initializer_list<const char16_t*> Columns,
                             std::initializer_list<UnicodeString> Rotates = {}) {
  TestContext().Draws.Enter(7, 0);
  TQuarnel Q;
  TStringList C, R;
  for (auto* L : Columns) C.Add(L);
  for (const auto& L : Rotates) R.Add(L);
  Q.LoadRotates(R, TestContext().Draws);
  EXPECT_EQ(Q.CheckColumns(TestContext(), C, 1, R), std::vector<UnicodeString>(C.Count()));
  const auto Values = Q.GenerateRow(TestContext(), 1, C, false);
  const auto Nulls = Q.RowNulls();
  std::vector<std::string> Out;
  for (size_t I = 0; I < Values.size(); ++I) Out.push_back(Nulls[I] ? "NULL" : U8(Values[I]));
  return Out;
}

// The first finding of the check before a run, with the name of its column; "" when none.
std::string CheckError(std::initializer_list<const char16_t*> Columns) {
  TQuarnel Q;
  TStringList C;
  for (auto* L : Columns) C.Add(L);
  const std::vector<UnicodeString> Found = Q.CheckColumns(TestContext(), C, 10, TStringList());
  for (size_t I = 0; I < Found.size(); ++I)
    if (!Found[I].empty()) return "column \"" + U8(C.Names(static_cast<int>(I))) + "\": " + U8(Found[I]);
  return "";
}

using TRow = std::vector<std::string>;

}  // namespace

TEST(TextTags, FieldTakesTheNthTabSeparatedFieldOfAnotherColumn) {
  const struct {
    std::initializer_list<const char16_t*> Columns;
    TRow Want;
  } Cases[] = {
      {{u"@Place=Paris\\tFR\\tÎle-de-France", u"City=%%FIELD:@Place,1%%", u"Country=%%FIELD:@place, 2 %%",
        u"Region=%%FIELD:@Place,3%%", u"None=%%FIELD:@Place,4%%"},
       {"Paris\tFR\tÎle-de-France", "Paris", "FR", "Île-de-France", ""}},
      // A value without tabs is one field; empty fields count.
      {{u"W=word", u"A=%%FIELD:W,1%%\\|%%FIELD:W,2%%"}, {"word", "word|"}},
      {{u"E=\\t\\tc", u"A=%%FIELD:E,3%%<%%FIELD:E,2%%>"}, {"\t\tc", "c<>"}},
      // The name as written, up to the last comma: names may hold commas and pattern characters.
      {{u"a,b (x)=1\\t2", u"A=%%FIELD:a,b (x),2%%"}, {"1\t2", "2"}},
      // An earlier column's final value, a later one's value before its own predefined tags; a
      // NULL column has no fields.
      {{u"A=%%ROW%%\\t%%UPPER:x%%", u"B=%%FIELD:A,2%%-%%FIELD:C,2%%-%%FIELD:N,1%%", u"C=%%ROW%%\\t%%ROW%%",
        u"N=%%NULL:100%%a\\tb"},
       {"1\tX", "X-1-", "1\t1", "NULL"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Row(C.Columns), C.Want) << U8(*C.Columns.begin());
}

TEST(TextTags, TransformsTheTextTheirArgumentBecomes) {
  const struct {
    std::initializer_list<const char16_t*> Columns;
    TRow Want;
  } Cases[] = {
      // The e-mail of a name, nested, after the column references in it are filled in.
      {{u"First=Zoë", u"Last=Ørsted", u"Email=%%LOWER:%%ASCII:%%=First%%.%%=Last%%%%%%@example\\.com"},
       {"Zoë", "Ørsted", "zoe.orsted@example.com"}},
      // Full case mapping of any script, the same in every locale.
      {{u"A=%%UPPER:straße ﬁx%%", u"B=%%LOWER:ΟΔΟΣ İ%%", u"C=%%UPPER:\U00010428%%"},
       {"STRASSE FIX", U8(u"οδος i\u0307"), U8(u"\U00010400")}},
      {{u"A=%%ASCII:Москва 東京 Łódź Æsir%%", u"B=%%ASCII:€ 😀 ok%%"}, {"Moskva dong jing Lodz AEsir", "  ok"}},
      // The argument is text as written: the pattern engine does not touch it.
      {{u"A=%%UPPER:a.b(c)[d]{2}?x|y\\.%%z\\.", u"B=%%LOWER:%%"}, {"A.B(C)[D]{2}?X|Y\\.z.", ""}},
      // Tags inside: drawn ones where they stand, the predefined ones before the transform, the
      // check tags after it over the whole value.
      {{u"A=%%LOWER:X%%WEIGHTED:Y=1%%%%INT:5,5%%%%", u"B=%%UPPER:%%FORMATDT:mmm,2024-03-01%%%%",
        u"C=%%LOWER:A%%ROW%%B%%%%LUHN%%"},
       {"xy5", "MAR", "a1b8"}},
      // A transform in a later column is filled as part of the column that refers to it.
      {{u"A=%%=B%%!", u"B=%%UPPER:b%%"}, {"B!", "B"}},
      // Runs of "%": an odd one belongs to the text before (the end of a rotate tag), and text
      // after a closing "%%" stays outside.
      {{u"A=%%UPPER:%R%%%", u"B=%%UPPER:50%%%% off"}, {"ONLY", "50%% off"}},
      // A "%%" that the pattern makes rather than writes starts no tag of the column; without its
      // closing "%%" the transform stays as it is.
      {{u"A=[%]{2}LOWER:ABC"}, {"%%LOWER:ABC"}},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Row(C.Columns, {u"%R%=" + Fixture("one.txt")}), C.Want) << U8(*C.Columns.begin());
}

TEST(TextTags, BadArgumentsAreErrorsBeforeTheRun) {
  const struct {
    const char16_t* Column;
    const char* Error;
  } Cases[] = {
      {u"C=%%FIELD:P%%", "column \"C\": %%FIELD:P%%: takes Column,N"},
      {u"C=%%FIELD:,1%%", "column \"C\": %%FIELD:,1%%: Column is empty"},
      {u"C=%%FIELD:P,0%%", "column \"C\": %%FIELD:P,0%%: N must be 1 or more"},
      {u"C=%%FIELD:P,x%%", "column \"C\": %%FIELD:P,x%%: N is not a whole number"},
      {u"C=%%FIELD:Q,1%%", "column \"C\": %%FIELD:Q,…%%: there is no column \"Q\""},
      {u"C=%%LOWER:%%FIELD:Q,1%%%%", "column \"C\": %%FIELD:Q,…%%: there is no column \"Q\""},
      {u"C=%%LOWER:abc", "column \"C\": %%LOWER:… has no closing %%"},
      {u"C=%%UPPER:%%LOWER:abc%%", "column \"C\": %%UPPER:… has no closing %%"},
      {u"C=%%ASCII%%", "column \"C\": %%ASCII%% needs its arguments: %%ASCII:text%%"},
      {u"C=%%LOWER:%%INT:1,x%%%%", "column \"C\": %%INT:1,x%%: Max is not a whole number"},
      {u"C=%%UNIQUE%%[a-z]{3}%%LOWER:x%%", "column \"C\": %%UNIQUE%% takes no other tag: %%LOWER:x%%"},
      {u"C=%%UNIQUE%%[a-z]{3}%%FIELD:P,1%%", "column \"C\": %%UNIQUE%% takes no other tag: %%FIELD:P,1%%"},
  };
  for (const auto& C : Cases) EXPECT_EQ(CheckError({u"P=x", C.Column}), C.Error) << U8(C.Column);
  EXPECT_EQ(CheckError({u"P=x", u"C=%%FIELD:p,2%%%%LOWER:%%FIELD:P,1%%%%"}), "");
}

TEST(TextTags, FieldsAndTransformsStopAtTheLimitOfOneValue) {
  TestContext().SetValueLimit(1000);
  struct TRestore {
    ~TRestore() { TestContext().SetValueLimit(0); }
  } Restore;
  const struct {
    std::initializer_list<const char16_t*> Columns;
    const char16_t* TooLong;
  } Cases[] = {
      {{u"A=x{600}", u"B=%%FIELD:A,1%%%%FIELD:A,1%%"}, u"B"},
      {{u"A=ß{600}", u"B=%%UPPER:%%=A%%%%"}, u"B"},  // each "ß" becomes "SS"
  };
  for (const auto& C : Cases) {
    TQuarnel Q;
    TStringList Columns;
    for (auto* L : C.Columns) Columns.Add(L);
    try {
      Q.GenerateRow(TestContext(), 1, Columns, false);
      ADD_FAILURE() << "no error: " << U8(*std::next(C.Columns.begin()));
    } catch (const EValueTooLong& E) {
      EXPECT_EQ(E.Message(), Format(SColumnValueTooLong, {UnicodeString(C.TooLong), int64_t(1), int64_t(1000)}));
    }
  }
}

TEST(TextTags, PercentTokensAndTheCloseOfATransform) {
  // The close of a transform skips the tags inside it and counts the transforms inside it.
  const struct {
    const char16_t* Text;
    size_t Close;
  } Cases[] = {
      {u"%%LOWER:%%ASCII:%%=A%%.%%=B%%%%%%@x", 31},
      {u"%%LOWER:%CITY%%%", 14},
      {u"%%LOWER:%%WEIGHTED:a\\%\\%=1%%%%", 28},
      {u"%%LOWER:%%ROW%%%%DATE:1%%x%%", 26},
      {u"%%LOWER:%%nothing%%", 8},
      {u"%%LOWER:abc", UnicodeString::npos},
  };
  for (const auto& C : Cases) EXPECT_EQ(TransformClose(C.Text, 8), C.Close) << U8(C.Text);
}

namespace {

// How many lines of each rotate list a row takes, when that is known before the run (the run can
// then be split), for the columns over the lists %FIRST_NAME% (Lines) and %LAST_NAME% (x, y, z).
std::optional<std::vector<int64_t>> PerRow(const std::string& Lines, std::initializer_list<const char16_t*> Columns) {
  const fs::path Dir = fs::path(QUARNEL_BINARY_DIR) / "text_tags_rotates";
  fs::create_directories(Dir);
  std::ofstream(Dir / "first.txt", std::ios::binary) << Lines;
  TestContext().Draws.Enter(1, 0);  // the shuffle's draws
  TQuarnel Q;
  TStringList R, C;
  R.Add(Utf8ToUtf16("%FIRST_NAME%=" + (Dir / "first.txt").string()));
  R.Add(u"%LAST_NAME%=" + Fixture("xyz.txt"));
  Q.LoadRotates(R, TestContext().Draws);
  for (auto* L : Columns) C.Add(L);
  std::vector<int64_t> N;
  const bool Known = Q.RotateUsePerRow(C, N);
  fs::remove_all(Dir);
  return Known ? std::optional(N) : std::nullopt;
}

}  // namespace

TEST(TextTags, RotateCountsStayKnownWithTextAndValueTags) {
  // Text tags are the same text on every row; two lists in two columns too, as long as no line
  // of the first can form the second's tag with the text around it, letters they share or not.
  const auto Names = {u"@Place=%FIRST_NAME%\\t%LAST_NAME%", u"City=%%FIELD:@Place,1%%", u"Last=%LAST_NAME%",
                      u"Mail=%%LOWER:%%=City%%.%FIRST_NAME%%%"};
  const struct {
    const char* Lines;
    bool Known;
  } LineCases[] = {
      {"Ann\nMel\nAl\nSam\n", true},
      {"Ann\nname\n", false},    // the tag's own text
      {"Ann\nx%\n", false},      // the start of the tag
      {"_name%y\n", false},       // the end of the tag
      {"Ann\n\nMel\n", false},  // an empty line joins the text around it
  };
  for (const auto& C : LineCases) {
    const auto N = PerRow(C.Lines, Names);
    EXPECT_EQ(N.has_value(), C.Known) << C.Lines;
    if (N) {
      EXPECT_EQ(*N, (std::vector<int64_t>{2, 2}));
    }
  }
  // A value tag's values vary, but one that cannot make a part of a tag leaves the count known.
  const struct {
    std::initializer_list<const char16_t*> Columns;
    std::optional<std::vector<int64_t>> Want;
  } DrawCases[] = {
      {{u"Street=%%INT:1,299%% %LAST_NAME% %%WEIGHTED:Street=2,Road=1%%"}, std::vector<int64_t>{0, 1}},
      {{u"Phone=%%NULL:10%%[0-9]{3}", u"Last=%LAST_NAME%"}, std::vector<int64_t>{0, 1}},
      {{u"Id=%%UUID%% %LAST_NAME%"}, std::nullopt},            // it can make an "a" or an "e"
      {{u"Off=%%WEIGHTED:50\\%=1,x=1%%%LAST_NAME%"}, std::nullopt},  // "50%" may start a tag
      {{u"Opt=%%NULL:10%%%LAST_NAME%"}, std::nullopt},          // a NULL takes no line
      {{u"Digit=[0-9]%LAST_NAME%"}, std::nullopt},              // the pattern draws, and makes "%"
      // A pattern that draws, beside text as written that holds no tag.
      {{u"Card=4[0-9]{14}%%LUHN%%", u"Vat=%%FIELD:Card,1%%[0-9]{3}", u"Last=%LAST_NAME%"}, std::vector<int64_t>{0, 1}},
      {{u"Shout=[0-9]%%UPPER:%LAST_NAME%%%"}, std::nullopt},
      // A computed value takes no line, whatever the text of its tag.
      {{u"Last=%LAST_NAME%", u"Twice=%%CALC:\"%LAST_NAME%\"*2%%"}, std::vector<int64_t>{0, 1}},
  };
  for (const auto& C : DrawCases) EXPECT_EQ(PerRow("Ann\n", C.Columns), C.Want) << U8(*C.Columns.begin());
}
