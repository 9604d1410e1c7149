/*
 * Exercises the tags that draw or compute a value, and the ranking behind the unique values,
 * mostly through whole rows of a generator and partly by calling the classes below it. Most tests
 * hand one pattern to a helper that seeds the shared context, runs the check on the column and
 * collects one text per row. The texts are then compared with exact strings, with sets of allowed
 * texts, or with counts and moments inside a tolerance. Since the draws are seeded, such a
 * tolerance does not pass on one run and fail on the next. Bad arguments go only through the
 * check, whose first finding is compared word for word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "generator/UniqueValues.h"
#include "generator/ValueTags.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

// The context of every draw of these tests; a test that changes its limit or scripts its draws
// puts them back.
TRunContext& TestContext() {
  // Built on first use and then shared by the tests of this file, so the position in the draws
  // carries over from one test to the next. A test that compares drawn values must therefore enter
  // a seed of its own first.
  static TRunContext Context;
  return Context;
}

}  // namespace

namespace {

std::string U8(UnicodeStringView S) { return Utf16ToUtf8(S); }

// Rows values of one column pattern, from a fixed seed.
std::vector<std::string> Draw(const char16_t* Pattern, int Rows, uint64_t Seed = 42) {
  // Entering the seed again on each call makes the result independent of the tests that ran
  // before: the same pattern, row count and seed give the same list.
  TestContext().Draws.Enter(Seed, 0);
  TQuarnel Q;
  TStringList Columns;
  Columns.Add(UnicodeString(u"C=") + Pattern);
  // The check returns one finding per column, empty when the column passes, so a good single
  // column gives a list of one empty text. A mismatch is recorded but does not stop the rows from
  // being made.
  EXPECT_EQ(Q.CheckColumns(TestContext(), Columns, Rows, TStringList()), std::vector<UnicodeString>{u""});
  std::vector<std::string> Out;
  // Rows count from 1, and the row holds a single value, that of column C.
  for (int R = 1; R <= Rows; ++R) Out.push_back(U8(Q.GenerateRow(TestContext(), R, Columns, false)[0]));
  return Out;
}

struct TMoments {
  // Sd is the sample deviation, with n - 1 below the line.
  double Mean = 0, Sd = 0;
};

// Takes two passes, because the deviations need the finished mean. For 1, 2, 3 the mean is 2, the
// squares add up to 2, and Sd is sqrt(2 / 2) = 1. It needs at least two values, as the divisor is
// n - 1, and each text must start with a number or std::stod throws.
TMoments Moments(const std::vector<std::string>& Values) {
  TMoments M;
  for (const std::string& V : Values) M.Mean += std::stod(V);
  M.Mean /= static_cast<double>(Values.size());
  for (const std::string& V : Values) M.Sd += (std::stod(V) - M.Mean) * (std::stod(V) - M.Mean);
  M.Sd = std::sqrt(M.Sd / static_cast<double>(Values.size() - 1));
  return M;
}

// The first finding of CheckColumns, with the name of the column it was found for, or "" when
// the columns pass.
std::string CheckError(std::initializer_list<const char16_t*> Columns, int64_t Rows = 10,
                       std::initializer_list<const char16_t*> Rotates = {}) {
  // A new generator for each call, so no finding can come from the columns of an earlier case.
  TQuarnel Q;
  TStringList C, R;
  for (auto* L : Columns) C.Add(L);
  for (auto* L : Rotates) R.Add(L);
  // Rows matters for the unique columns, whose number of distinct values is compared with it. The
  // rotate lines are only passed to the check; LoadRotates is not called here.
  const std::vector<UnicodeString> Found = Q.CheckColumns(TestContext(), C, Rows, R);
  // Findings run parallel to the columns, and the loop below depends on that when it takes the
  // column name by the index of the finding.
  EXPECT_EQ(Found.size(), Columns.size());
  for (size_t I = 0; I < Found.size(); ++I)
    if (!Found[I].empty()) return "column \"" + U8(C.Names(static_cast<int>(I))) + "\": " + U8(Found[I]);
  return "";
}

}  // namespace

// Fixes the full wording of each error, so a change to a message has to be made here as well.
// Where a column holds several tags, the finding names the one at fault and not the whole pattern.
TEST(ValueTags, BadArgumentsAreErrorsNamingTheColumnAndTheTag) {
  const struct {
    const char16_t* Column;
    const char* Error;
  } Cases[] = {
      {u"Age=%%INT:18,x%%", "column \"Age\": %%INT:18,x%%: Max is not a whole number"},
      {u"Age=%%INT:18%%", "column \"Age\": %%INT:18%%: takes Min,Max"},
      {u"Age=%%INT%%", "column \"Age\": %%INT%% needs its arguments: %%INT:Min,Max%%"},
      {u"Age=%%INT:1,5", "column \"Age\": %%INT:… has no closing %%"},
      {u"P=%%DECIMAL:0.5,x,2%%", "column \"P\": %%DECIMAL:0.5,x,2%%: Max is not a number"},
      {u"P=%%DECIMAL:1,2,19%%", "column \"P\": %%DECIMAL:1,2,19%%: Places must be 0 to 18"},
      {u"P=%%DECIMAL:0.11,0.12,1%%", "column \"P\": %%DECIMAL:0.11,0.12,1%%: no value with 1 decimal places lies between Min and Max"},
      {u"P=%%DECIMAL:1e3,2%%", "column \"P\": %%DECIMAL:1e3,2%%: Min is not a number"},
      {u"P=%%DECIMAL:99999999999999999,1,18%%", "column \"P\": %%DECIMAL:99999999999999999,1,18%%: Min is out of range"},
      {u"H=%%NORMAL:170,-1%%", "column \"H\": %%NORMAL:170,-1%%: Sd must not be negative"},
      {u"H=%%NORMAL:170,10,1,150%%", "column \"H\": %%NORMAL:170,10,1,150%%: takes Min and Max together"},
      {u"H=%%NORMAL:0,1,2,100,200%%", "column \"H\": %%NORMAL:0,1,2,100,200%%: Min to Max holds almost none of the distribution"},
      {u"H=%%NORMAL:nan,1%%", "column \"H\": %%NORMAL:nan,1%%: Mean is not a number"},
      {u"L=%%LOGNORMAL:1,-0.5%%", "column \"L\": %%LOGNORMAL:1,-0.5%%: Sigma must not be negative"},
      {u"E=%%EXPONENTIAL:-3%%", "column \"E\": %%EXPONENTIAL:-3%%: Mean must not be negative"},
      {u"E=%%POISSON:-1%%", "column \"E\": %%POISSON:-1%%: Lambda must be 0 to 1e15"},
      {u"Z=%%ZIPF:0,1%%", "column \"Z\": %%ZIPF:0,1%%: N must be 1 or more"},
      {u"Z=%%ZIPF:10,-1%%", "column \"Z\": %%ZIPF:10,-1%%: S must not be negative"},
      {u"W=%%WEIGHTED:a=0,b=0%%", "column \"W\": %%WEIGHTED:a=0,b=0%%: the weights are all zero"},
      {u"W=%%WEIGHTED:a=1,b=x%%", "column \"W\": %%WEIGHTED:a=1,b=x%%: the weight of \"b\" is not a number of 0 or more"},
      {u"N=%%NULL:101%%", "column \"N\": %%NULL:101%%: Percent must be a number from 0 to 100"},
      {u"K=%%UNIQUE%%[a-z]%%ROW%%", "column \"K\": %%UNIQUE%% takes no other tag: %%ROW%%"},
      {u"K=%%UNIQUE%%%%DATE:2020-01-01,5%%", "column \"K\": %%UNIQUE%% takes no other tag: %%DATE:2020-01-01,5%%"},
      {u"K=%%UNIQUE%%[a-z]{3}%%INT:1,5%%", "column \"K\": %%UNIQUE%% takes no other tag: %%INT:1,5%%"},
      {u"K=%%UNIQUE%%[a-z]{3}%%LUHN%%", "column \"K\": %%UNIQUE%% takes no other tag: %%LUHN%%"},
      {u"Code=%%UNIQUE%%[A-Z]{2}", "column \"Code\": [A-Z]{2} has 676 distinct values, fewer than the 1000 rows"},
      {u"K=%%UNIQUE%%[a-z]{100000000}", "column \"K\": [a-z]{100000000} is too large or too deeply nested to rank its values"},
      // Whole numbers are decimal and never wrap round.
      {u"I=%%INT:0,0xffffffffffffffff%%", "column \"I\": %%INT:0,0xffffffffffffffff%%: Max is not a whole number"},
      {u"I=%%INT:0x8000000000000000,1%%", "column \"I\": %%INT:0x8000000000000000,1%%: Min is not a whole number"},
      {u"I=%%INT:$10,20%%", "column \"I\": %%INT:$10,20%%: Min is not a whole number"},
      {u"I=%%INT:0,9223372036854775808%%",
       "column \"I\": %%INT:0,9223372036854775808%%: Max is out of range: whole numbers go from -9223372036854775808 to "
       "9223372036854775807"},
      {u"I=%%INT:-9223372036854775809,0%%",
       "column \"I\": %%INT:-9223372036854775809,0%%: Min is out of range: whole numbers go from -9223372036854775808 "
       "to 9223372036854775807"},
      {u"Z=%%ZIPF:0x10,1%%", "column \"Z\": %%ZIPF:0x10,1%%: N is not a whole number"},
      {u"Z=%%ZIPF:18446744073709551615,1%%",
       "column \"Z\": %%ZIPF:18446744073709551615,1%%: N is out of range: whole numbers go from -9223372036854775808 to "
       "9223372036854775807"},
      {u"F=%%FIELD:Ok,0x1%%", "column \"F\": %%FIELD:Ok,0x1%%: N is not a whole number"},
      // Empty choices, arguments a tag does not take, columns that do not exist.
      {u"W=%%WEIGHTED:%%", "column \"W\": %%WEIGHTED:%%: takes text=weight,text=weight"},
      {u"W=%%WEIGHTED:a=1,,b=1%%", "column \"W\": %%WEIGHTED:a=1,,b=1%%: choice 2 is empty"},
      {u"W=%%WEIGHTED:a,%%", "column \"W\": %%WEIGHTED:a,%%: choice 2 is empty"},
      {u"L=4[0-9]{14}%%LUHN:5%%", "column \"L\": %%LUHN%% takes no arguments"},
      {u"U=%%UUID:x%%", "column \"U\": %%UUID%% takes no arguments"},
      {u"R=%%=Nope%%", "column \"R\": %%=Nope%%: there is no column \"Nope\""},
      {u"R=x%%=ok%%%%=Nope%%", "column \"R\": %%=Nope%%: there is no column \"Nope\""},
      // Bounds that hold no value with the places written.
      {u"H=%%NORMAL:100,15,0,70.4,70.6%%",
       "column \"H\": %%NORMAL:100,15,0,70.4,70.6%%: no value with 0 decimal places lies between Min and Max"},
  };
  // The good column Ok comes first, which shows that the finding carries the name of the column at
  // fault, and it gives the references to "Ok" a target. The 1000 rows are what makes [A-Z]{2}
  // fail, with 26 * 26 = 676 texts; the same pattern passes further down with exactly 676 rows.
  for (const auto& C : Cases) EXPECT_EQ(CheckError({u"Ok=[0-9]", C.Column}, 1000), C.Error) << U8(C.Column);
  // One row is asked for, so a shortage of distinct values cannot be the finding; the rotate tag
  // after the unique tag is.
  EXPECT_EQ(CheckError({u"City=%%UNIQUE%%%CITY%x"}, 1, {u"%CITY%=cities.txt"}),
            "column \"City\": %%UNIQUE%% takes no other tag: %CITY%");
  // A reference that the engine, a rotate line or its letter case makes a column's is no error;
  // an empty text with a weight is a choice.
  EXPECT_EQ(CheckError({u"A=%%=(b|c)%%", u"B=%%=a%%%%=%COL%%%", u"C=%%=%%", u"D=%%WEIGHTED:=1,x=1%%"}, 1,
                       {u"%COL%=cols.txt"}),
            "");
  // Enough values, macros already put in: no error.
  EXPECT_EQ(CheckError({u"Code=%%UNIQUE%%[A-Z]{2}", u"Zip=%%UNIQUE%%(([0-9]){5})"}, 676), "");
}

TEST(ValueTags, ArgumentsAreTakenAsWrittenAndTheTenOldTagsKeepTheirRule) {
  // "." needs no escape inside a value tag; the old tags still pass through the pattern engine.
  for (const std::string& V : Draw(u"%%DECIMAL:0.5,99.99,2%% %%FORMATDT:yyyy\\.mm,2020-03-04%%", 200)) {
    // std::stod stops at the blank, so D is the decimal alone and the date after it is ignored.
    const double D = std::stod(V);
    EXPECT_TRUE(D >= 0.5 && D <= 99.99) << V;
    // The first "." is the decimal point, and 3 characters on lie past the two places. In "12.34
    // 2020.03" it stands at 2, so the rest from 5 is " 2020.03".
    EXPECT_EQ(V.substr(V.find('.') + 3), " 2020.03") << V;
  }
  // Tags inside groups, alternatives and repetitions: each place draws its own value.
  for (const std::string& V : Draw(u"(%%INT:1,3%%-){3}(x|%%WEIGHTED:y=1%%)", 100)) {
    // Three times a digit and "-" make 6 characters and the last letter makes 7. The digits stand
    // at 0, 2 and 4 and the letter at 6, so the length has to hold before the indexing below.
    ASSERT_EQ(V.size(), 7u) << V;
    for (size_t I : {0, 2, 4}) EXPECT_TRUE(V[I] >= '1' && V[I] <= '3') << V;
    EXPECT_TRUE(V[6] == 'x' || V[6] == 'y') << V;
  }
  // With the predefined tags off every tag is plain text through the pattern engine.
  TestContext().Draws.Enter(1, 0);
  // Built by hand because the helper has no way to switch the predefined tags off.
  TQuarnel Q;
  Q.SetPredefinedMacroses(false);
  TStringList C;
  C.Add(u"A=%%INT:1,5%%%%UNIQUE%%");
  // None of the characters of these tags means anything to the pattern engine, so the text comes
  // out as it went in.
  EXPECT_EQ(Q.GenerateRow(TestContext(), 1, C, false)[0], u"%%INT:1,5%%%%UNIQUE%%");
}

TEST(ValueTags, WholeNumbersAndDecimalsCoverTheirRangeEvenly) {
  std::map<std::string, int> Count;
  // Min and Max are given the wrong way round on purpose. 18 to 65 holds 65 - 18 + 1 = 48 numbers,
  // so 48000 rows give about 1000 of each; the tolerance of 200 is about six standard deviations.
  for (const std::string& V : Draw(u"%%INT:65,18%%", 48000)) ++Count[V];
  ASSERT_EQ(Count.size(), 48u);  // 18..65, either order
  EXPECT_EQ(Count.begin()->first, "18");
  for (const auto& [V, N] : Count) EXPECT_NEAR(N, 1000, 200) << V;

  // The whole signed 64-bit range: both halves, and the extremes read.
  int Negative = 0;
  // There are as many negative numbers as numbers from 0 up in this range, 2^63 each, so half of
  // the 2000 rows should start with "-". A width computed in 64 bits would wrap to 0 here.
  for (const std::string& V : Draw(u"%%INT:-9223372036854775808,9223372036854775807%%", 2000)) Negative += V[0] == '-';
  EXPECT_NEAR(Negative, 1000, 150);
  // With Min equal to Max one value is left, which shows that the lowest number is read and
  // written without overflow.
  EXPECT_EQ(Draw(u"%%INT:-9223372036854775808,-9223372036854775808%%", 1)[0], "-9223372036854775808");
  // Blanks around the arguments are dropped.
  EXPECT_EQ(Draw(u"%%INT: 7 , 7 %%", 1)[0], "7");

  // Exact decimal text on the grid of the places, no binary traces, no "-0.00".
  Count.clear();
  for (const std::string& V : Draw(u"%%DECIMAL:-0.1,0.1,1%%", 3000)) ++Count[V];
  // The size is compared before the lookups below, because Count[V] adds a missing key. A "-0.0"
  // beside "0.0" would make it 4.
  EXPECT_EQ(Count.size(), 3u);
  for (const char* V : {"-0.1", "0.0", "0.1"}) EXPECT_NEAR(Count[V], 1000, 150) << V;
  Count.clear();
  // No places are given and the values come out with two. On that grid 0.12 lies below Min, so Min
  // must not be rounded down to it, and 0.13 is the only value left.
  for (const std::string& V : Draw(u"%%DECIMAL:0.125,0.13%%", 100)) ++Count[V];  // 0.13 only
  EXPECT_EQ(Count["0.13"], 100);
  EXPECT_EQ(Draw(u"%%DECIMAL:5,5,0%%", 1)[0], "5");
  // The places asked for are filled up with zeros, and with 0 places, as in the case before, there
  // is no point at all.
  EXPECT_EQ(Draw(u"%%DECIMAL:-7.5,-7.5,3%%", 1)[0], "-7.500");
  // 18 is the highest number of places the check accepts, and the value is the smallest step of
  // that grid.
  EXPECT_EQ(Draw(u"%%DECIMAL:0.000000000000000001,0.000000000000000001,18%%", 1)[0], "0.000000000000000001");
}

TEST(ValueTags, DistributionsHaveTheirMeanAndSpread) {
  // Enough rows to make the tolerances wide against chance: for a deviation of 10 the mean of
  // 20000 values is off by about 10 / sqrt(20000) = 0.07, against the 0.5 allowed.
  const int N = 20000;
  TMoments M = Moments(Draw(u"%%NORMAL:170,10,3%%", N));
  EXPECT_NEAR(M.Mean, 170, 0.5);
  EXPECT_NEAR(M.Sd, 10, 0.4);
  for (const std::string& V : Draw(u"%%NORMAL:170,10,1,165,190%%", 2000)) {
    const double D = std::stod(V);
    EXPECT_TRUE(D >= 165 && D <= 190) << V;
    // Two characters from the point to the end are the point itself and one decimal: "170.5" has
    // length 5 and its point at 3.
    EXPECT_EQ(V.size() - V.find('.'), 2u) << V;
  }
  // A deviation of 0 is allowed and gives the mean on each draw.
  EXPECT_EQ(Draw(u"%%NORMAL:3,0,0%%", 1)[0], "3");

  std::vector<std::string> Logs;
  // The logarithm of a lognormal value is normal with the two arguments as mean and deviation, so
  // the logarithms are measured and not the skewed values. They become text again because Moments
  // takes texts.
  for (const std::string& V : Draw(u"%%LOGNORMAL:2,0.5,6%%", N)) Logs.push_back(std::to_string(std::log(std::stod(V))));
  M = Moments(Logs);
  EXPECT_NEAR(M.Mean, 2, 0.03);
  EXPECT_NEAR(M.Sd, 0.5, 0.03);

  // An exponential distribution has a deviation equal to its mean, hence 10 for both.
  M = Moments(Draw(u"%%EXPONENTIAL:10,4%%", N));
  EXPECT_NEAR(M.Mean, 10, 0.4);
  EXPECT_NEAR(M.Sd, 10, 0.6);

  // A small, a middle and a large mean, so that one way of drawing that suits only one size would
  // show up.
  for (double Lambda : {3.5, 40.0, 5000.0}) {
    const UnicodeString P = u"%%POISSON:" + Utf8ToUtf16(std::to_string(Lambda)) + u"%%";
    const std::vector<std::string> Values = Draw(P.c_str(), N);
    // Digits only: a sign, a point or an exponent would still pass std::stod in Moments, so it is
    // ruled out here.
    for (const std::string& V : Values) ASSERT_EQ(V.find_first_not_of("0123456789"), std::string::npos) << V;
    M = Moments(Values);
    // The variance of a Poisson distribution is Lambda, so the mean of N values strays by about
    // sqrt(Lambda / N). For 5000 that is 0.5, and the tolerance is 4 * 0.5 + 0.01 = 2.01.
    EXPECT_NEAR(M.Mean, Lambda, 4 * std::sqrt(Lambda / N) + 0.01) << Lambda;
    // Variance and mean must both come out as Lambda, which a plain rounded normal with another
    // spread would not give.
    EXPECT_NEAR(M.Sd * M.Sd, Lambda, 0.08 * Lambda) << Lambda;
  }

  // Zipf: rank k has the share k^-s / H(N, s).
  for (const auto& [Text, Ranks, S] : {std::tuple{u"%%ZIPF:10,1%%", 10, 1.0}, std::tuple{u"%%ZIPF:5,0%%", 5, 0.0},
                                       std::tuple{u"%%ZIPF:1000000,2%%", 1000000, 2.0}}) {
    std::map<int, int> Count;
    for (const std::string& V : Draw(Text, N)) {
      const int K = std::stoi(V);
      ASSERT_TRUE(K >= 1 && K <= Ranks) << V;
      ++Count[K];
    }
    double H = 0;
    // The sum stops at 100000 terms. Only N = 1000000 with S = 2 is cut, and the terms left out
    // add up to less than 1 / 100000, far below the tolerance.
    for (int K = 1; K <= std::min(Ranks, 100000); ++K) H += std::pow(K, -S);
    // For N = 10 and S = 1, H is about 2.929, so the first three ranks take shares of about 0.341,
    // 0.171 and 0.114. With S = 0 each of the 5 ranks takes 0.2.
    for (int K = 1; K <= 3; ++K) EXPECT_NEAR(Count[K] / double(N), std::pow(K, -S) / H, 0.015) << U8(Text) << " rank " << K;
  }
}

TEST(ValueTags, WeightedChoicesUuidsAndNulls) {
  std::map<std::string, int> Count;
  // The weights add up to 3 + 1.5 + 0.5 + 0 = 5, so 10000 rows give about 6000, 3000 and 1000. A
  // weight of 0 is valid but is not drawn, so three texts remain. The escapes let a choice hold
  // ",", "=" and "%".
  for (const std::string& V : Draw(u"%%WEIGHTED:red=3,green=1.5,a\\,b\\=c\\%\\%=0.5,never=0%%", 10000)) ++Count[V];
  EXPECT_EQ(Count.size(), 3u);
  EXPECT_NEAR(Count["red"], 6000, 250);
  EXPECT_NEAR(Count["green"], 3000, 250);
  EXPECT_NEAR(Count["a,b=c%%"], 1000, 150);
  // A text without a weight weighs 1.
  Count.clear();
  for (const std::string& V : Draw(u"%%WEIGHTED:x,y=1%%", 2000)) ++Count[V];
  EXPECT_NEAR(Count["x"], 1000, 150);

  std::set<std::string> Uuids;
  for (const std::string& V : Draw(u"%%UUID%%", 1000)) {
    ASSERT_EQ(V.size(), 36u);
    // Position 14 holds the version, 4 for a random UUID, and position 19 the variant, whose two
    // leading bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(V[14], '4') << V;
    EXPECT_NE(std::string("89ab").find(V[19]), std::string::npos) << V;
    for (size_t I : {8, 13, 18, 23}) EXPECT_EQ(V[I], '-') << V;
    EXPECT_EQ(V.find_first_not_of("0123456789abcdef-"), std::string::npos) << V;
    Uuids.insert(V);
  }
  EXPECT_EQ(Uuids.size(), 1000u);
  EXPECT_EQ(Draw(u"%%UUID%%", 3, 7), Draw(u"%%UUID%%", 3, 7));  // a seeded run repeats them

  // NULL in its share of rows; the NULL value is empty for a column that refers to it, and
  // flagged; the tag itself gives nothing.
  TestContext().Draws.Enter(5, 0);
  // The generator is used directly because the helper returns texts only, without the NULL flags.
  TQuarnel Q;
  TStringList C;
  C.Add(u"A=%%NULL:30%%[a-z]{3}");
  C.Add(u"B=<%%=A%%>");
  C.Add(u"Never=%%NULL:0%%x");
  C.Add(u"Always=%%NULL:100%%x");
  int Nulls = 0;
  for (int R = 1; R <= 10000; ++R) {
    const auto Values = Q.GenerateRow(TestContext(), R, C, false);
    // The flags belong to the row just made, so they are read before the next row is generated.
    const auto Flags = Q.RowNulls();
    ASSERT_EQ(Flags.size(), 4u);
    Nulls += Flags[0];
    // A value of A that is not NULL has three letters, so an empty text and a set flag must come
    // together.
    EXPECT_EQ(Values[0].empty(), Flags[0] == 1);
    EXPECT_EQ(Values[1], u"<" + Values[0] + u">");
    // Referring to a NULL column does not make B NULL; it becomes "<>". A share of 0 percent sets
    // no flag either.
    EXPECT_EQ(Flags[1] + Flags[2], 0);
    EXPECT_EQ(Values[2], u"x");
    EXPECT_EQ(Flags[3], 1);
  }
  EXPECT_NEAR(Nulls, 3000, 200);
}

TEST(ValueTags, CheckCharactersOfKnownNumbers) {
  // Before and After are the texts on the two sides of the tag. Only the IBAN cases use After,
  // since the account number follows the check digits. For EAN-8, 9638507 weighted 3 and 1 in turn
  // from the right adds up to 86, and 4 brings it to 90. An ISBN-10 remainder that calls for 10 is
  // written X, and an empty IBAN gives 98 - 0 = 98.
  const struct {
    TTagKind Kind;
    const char16_t *Before, *After;
    const char16_t* Check;
  } Cases[] = {
      {TTagKind::tkLuhn, u"7992739871", u"", u"3"},
      {TTagKind::tkLuhn, u"4111 1111 1111 111", u"", u"1"},  // blanks do not count
      {TTagKind::tkLuhn, u"", u"", u"0"},
      {TTagKind::tkEan, u"400638133393", u"", u"1"},  // EAN-13
      {TTagKind::tkEan, u"9638507", u"", u"4"},       // EAN-8
      {TTagKind::tkEan, u"03600029145", u"", u"2"},   // UPC-A
      {TTagKind::tkIsbn10, u"030640615", u"", u"2"},
      {TTagKind::tkIsbn10, u"ISBN 0-8044-2957-", u"", u"X"},
      {TTagKind::tkIban, u"DE", u"370400440532013000", u"89"},
      {TTagKind::tkIban, u"GB", u" WEST 1234 5698 7654 32", u"82"},  // letters and the printed blanks
      {TTagKind::tkIban, u"", u"", u"98"},
  };
  for (const auto& C : Cases) {
    UnicodeString Out;
    // Out is new for each case, so the comparison sees the check characters of this case alone.
    AppendCheckValue(C.Kind, C.Before, C.After, Out);
    EXPECT_EQ(Out, C.Check) << U8(C.Before);
  }
  // In a value: after the other predefined tags, over the digits before the tag as they stand.
  TestContext().Draws.Enter(1, 0);
  TQuarnel Q;
  TStringList Cols;
  Cols.Add(u"A=%%ROW:799273987%%%%LUHN%%");
  // The Luhn tag must see the row number already filled in. For 799273988, doubling each second
  // digit from the right gives a sum of 57, so 3 completes it to 60.
  EXPECT_EQ(Q.GenerateRow(TestContext(), 2, Cols, false)[0], u"7992739883");  // row 2: 799273988, then its digit
}

// Every check character of generated values passes an independent validator (python-stdnum, and
// the national check digits of IBANs of tests/fixtures/iban), in every country whose account
// numbers the IBAN tag gives check digits.
TEST(ValueTags, GeneratedCheckCharactersPassAnIndependentValidator) {
  const char* Python = "/usr/bin/python3";
  // A missing interpreter and a missing module both end in a nonzero status, and the test is then
  // skipped rather than failed.
  if (std::system((std::string(Python) + " -c 'import stdnum' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-stdnum is not installed (scripts/setup installs it)";
  // The process id keeps the files of test runs going on at the same time apart.
  const std::filesystem::path File = std::filesystem::temp_directory_path() / ("quarnel-check-" + std::to_string(getpid()));
  {
    // The stream lives in a block of its own, so the file is flushed and closed before the script
    // reads it.
    std::ofstream Out(File);
    // The first text picks the validator, the second is the pattern to draw. The EAN patterns make
    // 13, 8, 12 and 14 digits with the check digit, and "isbn" takes both the 10 and the 13 digit
    // form.
    const std::pair<const char*, const char16_t*> Columns[] = {
        {"luhn", u"4[0-9]{14}%%LUHN%%"},       {"luhn", u"[0-9]{5,18}%%LUHN%%"},
        {"ean", u"978[0-9]{9}%%EAN%%"},        {"ean", u"[0-9]{7}%%EAN%%"},
        {"ean", u"[0-9]{11}%%EAN%%"},          {"ean", u"[0-9]{13}%%EAN%%"},
        {"isbn", u"[0-9]{9}%%ISBN10%%"},       {"isbn", u"97[89][0-9]{9}%%EAN%%"},
        {"iban", u"DE%%IBAN%%[0-9]{18}"},     {"iban", u"GB%%IBAN%%[A-Z]{4}[0-9]{14}"},
        {"iban", u"FR%%IBAN%%[0-9]{10}[A-Z0-9]{11}[0-9]{2}"}, {"iban", u"NL%%IBAN%%[A-Z]{4}[0-9]{10}"},
        {"iban", u"BE%%IBAN%%[034][0-9]{11}"}, {"iban", u"ES%%IBAN%% [0-9]{4} [0-9]{4} [0-9]{4} [0-9]{4} [0-9]{4}"},
        {"iban", u"MC%%IBAN%%[0-9]{10}[A-Z0-9]{11}[0-9]{2}"}, {"iban", u"IT%%IBAN%%[A-Z][0-9]{10}[A-Z0-9]{12}"},
        {"iban", u"SM%%IBAN%%[A-Z][0-9]{10}[A-Z0-9]{12}"}, {"iban", u"PL%%IBAN%%[0-9]{24}"},
        {"iban", u"NO%%IBAN%%[0-9]{11}"},     {"iban", u"ME%%IBAN%%[0-9]{18}"},
        {"iban", u"PT%%IBAN%%[0-9]{21}"},     {"iban", u"SI%%IBAN%%[0-9]{15}"},
        {"iban", u"BA%%IBAN%%[0-9]{16}"},     {"iban", u"RS%%IBAN%%[0-9]{18}"},
        {"iban", u"fr%%IBAN%%-[0-9]{5}-[0-9]{5}-[a-z0-9]{11}-[0-9]{2}"},
    };
    for (const auto& [Kind, Pattern] : Columns)
      for (const std::string& V : Draw(Pattern, 500)) Out << Kind << ' ' << V << '\n';
  }
  // Each line is split at its first blank only, because some IBAN values hold blanks themselves.
  // The script prints each refused value and exits with 1 if there was one, which is all the test
  // sees of it.
  const std::string Script =
      "import sys\nsys.path.insert(0, '" QUARNEL_FIXTURES_DIR "/iban')\n"
      "from stdnum import luhn, ean, isbn\nimport check_ibans\nbad = 0\n"
      "for line in open(sys.argv[1]):\n  kind, value = line.split(' ', 1)\n  value = value.strip()\n"
      "  ok = {'luhn': luhn.is_valid, 'ean': ean.is_valid, 'isbn': isbn.is_valid, 'iban': check_ibans.valid}[kind](value)\n"
      "  if not ok:\n    bad += 1\n    print(kind, value)\n"
      "sys.exit(1 if bad else 0)\n";
  const std::filesystem::path ScriptFile = File.string() + ".py";
  // The temporary stream is destroyed at the end of this statement, so the script is complete on
  // disk before it is run.
  std::ofstream(ScriptFile) << Script;
  const int Rc = std::system((std::string(Python) + " " + ScriptFile.string() + " " + File.string()).c_str());
  // Both files go before the result is compared, so a failure leaves nothing behind.
  std::filesystem::remove(File);
  std::filesystem::remove(ScriptFile);
  EXPECT_EQ(Rc, 0) << "values the validator refused are listed above";
}

// The distinct texts of small patterns, against a brute-force list of what the pattern makes.
TEST(UniqueValues, RanksEveryDistinctTextOnce) {
  // S holds the texts of exactly L characters, starting with the empty one, and each round extends
  // them by one character. Strings("abc", 2, 4) collects 9 + 27 + 81 = 117 texts.
  const auto Strings = [](const std::string& Alphabet, size_t MinLen, size_t MaxLen) {
    std::set<std::string> S{""};
    std::set<std::string> All;
    for (size_t L = 0; L <= MaxLen; ++L) {
      if (L >= MinLen) All.insert(S.begin(), S.end());
      std::set<std::string> Next;
      for (const std::string& P : S)
        for (char C : Alphabet) Next.insert(P + C);
      S = Next;
    }
    return All;
  };
  // A repeated "." draws once and repeats that character, so ".{2}" has 95 texts such as "aa", and
  // not 95 * 95.
  std::set<std::string> Dot2;
  for (char C = 32; C <= 126; ++C) Dot2.insert(std::string(2, C));
  // The expected sets also fix the odd forms: {3,1} repeats three times, a class with its range
  // reversed adds nothing, and an empty pattern has one text, the empty one.
  const struct {
    const char16_t* Pattern;
    std::set<std::string> Texts;
  } Cases[] = {
      {u"[a-c]{1,2}[a-c]{1,2}", Strings("abc", 2, 4)},  // "ab" made in two ways counts once
      {u"(ab|a)(b|)", {"a", "ab", "abb"}},
      {u"x?y{0,2}", {"", "x", "y", "xy", "yy", "xyy"}},
      {u".{2}", Dot2},  // one drawn character twice
      {u"[ba-b]{2}|b.|z{3,1}", []() {
         // The class gives the first four texts and z{3,1} the fifth. "b." then makes 95 texts, of
         // which "ba" and "bb" are already there, so the set ends at 98 and overlapping
         // alternatives must not be counted twice.
         std::set<std::string> S{"aa", "ab", "ba", "bb", "zzz"};
         for (char C = 32; C <= 126; ++C) S.insert(std::string("b") + C);
         return S;
       }()},
      {u"", {""}},
      {u"[z-a]x", {"x"}},
  };
  for (const auto& C : Cases) {
    const TUniqueSpace Space(C.Pattern);
    // Must hold before the loop, which takes each rank below this size. As many ranks as texts,
    // together with equal sets at the end, prove that no text comes up twice.
    ASSERT_EQ(Space.Count().ToUInt64(), C.Texts.size()) << U8(C.Pattern);
    std::set<std::string> Seen;
    for (uint64_t R = 0; R < C.Texts.size(); ++R) {
      UnicodeString T;
      Space.AppendText(R, T);
      Seen.insert(U8(T));
      // The general walk gives the same text as the 64-bit one.
      UnicodeString Big;
      Space.AppendText(TBigCount(R), Big);
      EXPECT_EQ(Big, T);
    }
    EXPECT_EQ(Seen, C.Texts) << U8(C.Pattern);
  }
}

TEST(UniqueValues, NoRepeatOverMillionsOfRowsAndTheSameValueForTheSameRow) {
  // A space of 4,569,760 texts, half of it, through the column as a run makes it.
  const TStringList Rotates;
  TQuarnel Q;
  // The unique values follow the run seed and not the draws of the context, so no seed is entered
  // there.
  Q.SetRunSeed(99);
  TStringList C;
  C.Add(u"K=%%UNIQUE%%[a-z]{4}[0-9]");
  C.Add(u"Both=%%UNIQUE%%([a-c]{1,2}[a-c]{1,2})");
  const int Rows = 2000000;
  // Checked for 117 rows because the second column has only 117 texts, the same space as in the
  // test of small patterns; a check for all the rows would report it.
  EXPECT_EQ(Q.CheckColumns(TestContext(), C, 117, Rotates), std::vector<UnicodeString>(2));
  std::unordered_set<std::u16string> Seen;
  Seen.reserve(Rows);
  std::set<std::u16string> Small;
  for (int R = 1; R <= Rows; ++R) {
    const auto V = Q.GenerateRow(TestContext(), R, C, false);
    ASSERT_TRUE(Seen.insert(V[0]).second) << "row " << R << " repeats " << U8(V[0]);
    // Only the first 117 rows count for the small column. That is its whole space, so 117 distinct
    // texts mean each one came up exactly once.
    if (R <= 117) Small.insert(V[1]);
  }
  EXPECT_EQ(Small.size(), 117u);

  // A row's value depends only on the seed, the column and the row.
  TQuarnel Other;
  Other.SetRunSeed(99);
  // One generator jumps straight to this row and the other goes back to it after all its rows, so
  // equal values show that nothing depends on the rows made before.
  EXPECT_EQ(Other.GenerateRow(TestContext(), 123456, C, false)[0], Q.GenerateRow(TestContext(), 123456, C, false)[0]);
  // The new seed has to take effect on a generator that has already made a value. Two orders over
  // 4,569,760 texts hardly ever agree on a row, so fewer than 5 matches in 100 is a wide limit.
  Other.SetRunSeed(100);
  int Same = 0;
  for (int R = 1; R <= 100; ++R) Same += Other.GenerateRow(TestContext(), R, C, false)[0] == Q.GenerateRow(TestContext(), R, C, false)[0];
  EXPECT_LT(Same, 5);
}

TEST(UniqueValues, CountsBeyond64And128Bits) {
  const TUniqueSpace Twenty(u"[a-z]{20}");
  EXPECT_FALSE(Twenty.Count().FitsUInt64());
  EXPECT_EQ(Twenty.Count().ToText(), u"19928148895209409152340197376");  // 26^20
  // 26^40, beyond 128 bits.
  EXPECT_EQ(TUniqueSpace(u"[a-z]{40}").Count().ToText(), u"397131118389635994560666234198316439032157304558637285376");
  // The first space needs more than 64 bits and the other two more than 128, so indexes are mapped
  // to texts by the arithmetic for large counts. The last pattern also mixes lengths, with 12
  // choices at each place.
  for (const char16_t* Pattern : {u"[a-z]{20}", u"[a-z]{40}", u"(x|y|[0-9]){30,60}"}) {
    auto Space = std::make_shared<const TUniqueSpace>(Pattern);
    const TUniqueColumn Column(Space, UniqueColumnKey(1, u"Code"));
    std::unordered_set<std::u16string> Seen;
    std::set<char16_t> First;
    for (uint64_t I = 0; I < 5000; ++I) {
      UnicodeString V;
      // Neighbouring indexes must give different texts, and texts from far apart: in plain rank
      // order 5000 neighbours would cover a tiny part of the space.
      Column.AppendValueAt(I, V);
      ASSERT_TRUE(Seen.insert(V).second) << U8(Pattern) << " index " << I;
      // V[0] exists because the shortest text of these patterns has 20 characters.
      First.insert(V[0]);
    }
    EXPECT_GE(First.size(), 3u) << U8(Pattern) << ": spread over the whole space";
  }
  EXPECT_EQ(UniqueColumnKey(1, u"Code"), UniqueColumnKey(1, u"Code"));
  // The key takes in the full name, so columns of the same pattern under different names get
  // orders of their own.
  EXPECT_NE(UniqueColumnKey(1, u"Code"), UniqueColumnKey(1, u"Orders.Code"));
}

// A seed gives the same values on every build and in every later version (these from 1.18 on): the
// distributions are computed from the draws by this code alone, and the unique order is fixed.
TEST(ValueTags, ASeedGivesTheseValues) {
  // Two seeds are needed: this one feeds the drawn tags, and the run seed below feeds the unique
  // column K.
  TestContext().Draws.Enter(2024, 0);
  TQuarnel Q;
  Q.SetRunSeed(2024);
  TStringList C;
  for (const char16_t* Line : {u"I=%%INT:-5,5%%", u"D=%%DECIMAL:0,1,3%%", u"N=%%NORMAL:0,1,6%%", u"L=%%LOGNORMAL:0,1,6%%",
                               u"E=%%EXPONENTIAL:1,6%%", u"P=%%POISSON:3%%", u"Q=%%POISSON:300%%", u"Z=%%ZIPF:100,1.5%%",
                               u"W=%%WEIGHTED:a=1,b=2,c=3%%", u"U=%%UUID%%", u"K=%%UNIQUE%%[a-z]{4}", u"X=%%NULL:50%%x"})
    C.Add(Line);
  std::string Rows;
  for (int R = 1; R <= 2; ++R) {
    const auto V = Q.GenerateRow(TestContext(), R, C, false);
    // A NULL would show here as an empty text, as the flags are not read; both rows happen to keep
    // their "x".
    for (const UnicodeString& S : V) Rows += U8(S) + ";";
    Rows += "\n";
  }
  EXPECT_EQ(Rows,
            "-4;0.078;1.153168;1.660844;0.531752;3;304;3;c;4de7cec6-32ac-4ad7-aa5c-15deda730865;rkun;x;\n"
            "-1;0.711;1.145986;0.765366;0.313142;1;264;2;a;b46134fb-f1bc-46ff-a8dd-c4bceadf259f;tcfp;x;\n");
}

// What the draws promise holds for the values as written: bounds after rounding, and every rank
// of a Zipf draw reachable however large N is.
TEST(ValueTags, DrawnValuesKeepTheirPromisesAsWritten) {
  std::set<std::string> Seen;
  // With 0 places only 71 to 129 lie inside the bounds. A draw of 70.45 is within them but would
  // round to 70, below Min, so keeping the bounds on the unrounded draw is not enough.
  for (const std::string& V : Draw(u"%%NORMAL:100,15,0,70.4,129.6%%", 20000)) {
    const long N = std::stol(V);
    ASSERT_TRUE(N >= 71 && N <= 129) << V;
    Seen.insert(V);
  }
  // Both end values must turn up, so the bounds may not be kept by cutting off the outermost
  // values.
  EXPECT_TRUE(Seen.count("71") && Seen.count("129"));
  // 100.0 is the only text with one place between these bounds; 99.9 and 100.1 lie outside.
  for (const std::string& V : Draw(u"%%NORMAL:100,15,1,99.95,100.05%%", 200)) ASSERT_EQ(V, "100.0");
  // A small negative draw rounds to zero and must be written without its sign.
  for (const std::string& V : Draw(u"%%NORMAL:0,1,2,-0.004,0.004%%", 200)) ASSERT_EQ(V, "0.00");

  // S = 0 is every rank alike, whatever N; a large N reaches ranks of both parities.
  for (const auto& [Pattern, Even] : {std::pair{u"%%ZIPF:9223372036854775807,0%%", true},
                                      std::pair{u"%%ZIPF:9223372036854775807,0.5%%", false}}) {
    int Odd = 0, High = 0;
    for (const std::string& V : Draw(Pattern, 10000)) {
      // Read as unsigned 64-bit and not as a double, which could not hold the last digit of such
      // large ranks.
      const uint64_t K = std::stoull(V);
      ASSERT_TRUE(K >= 1 && K <= 9223372036854775807ull) << V;
      Odd += K % 2;
      // 2^62 is the middle of the ranks up to 2^63 - 1, so with S = 0 half of the draws should
      // reach it. With S = 0.5 low ranks weigh more, and only the parity is compared.
      High += K >= (uint64_t(1) << 62);
    }
    // A double has 53 bits, so ranks computed in one would be even above 2^53 and odd ones would
    // nearly vanish. An even split shows that the low bits are drawn too.
    EXPECT_NEAR(Odd, 5000, 300) << U8(Pattern);
    if (Even) {
      EXPECT_NEAR(High, 5000, 300) << U8(Pattern);
    }
  }
  std::map<std::string, int> Ranks;
  // 10000 rows over 20 equal ranks give about 500 each, and the tolerance of 90 is about four
  // standard deviations.
  for (const std::string& V : Draw(u"%%ZIPF:20,0%%", 10000)) ++Ranks[V];
  ASSERT_EQ(Ranks.size(), 20u);
  for (const auto& [Rank, N] : Ranks) EXPECT_NEAR(N, 500, 90) << Rank;
}
