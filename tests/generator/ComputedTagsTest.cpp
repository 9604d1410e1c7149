// The computed tags: AFTER, a date or time of an earlier column moved by a drawn offset, and CALC,
// exact arithmetic over earlier numeric columns.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "generator/QuarnelUnit.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

std::string U8(UnicodeStringView S) { return Utf16ToUtf8(S); }

using TRow = std::vector<std::string>;

// Rows 1..Rows of the columns, checked first; "NULL" for a NULL value.
std::vector<TRow> Rows(std::initializer_list<const char16_t*> Columns, int64_t Count, uint64_t Seed = 7) {
  TRunContext Ctx;
  Ctx.Draws.Enter(Seed, 0);
  TQuarnel Q;
  TStringList C;
  for (auto* L : Columns) C.Add(L);
  EXPECT_EQ(Q.CheckColumns(Ctx, C, Count, TStringList()), std::vector<UnicodeString>(C.Count()));
  std::vector<TRow> Out;
  for (int64_t R = 1; R <= Count; ++R) {
    const auto Values = Q.GenerateRow(Ctx, R, C, false);
    const auto Nulls = Q.RowNulls();
    TRow Row;
    for (size_t I = 0; I < Values.size(); ++I) Row.push_back(Nulls[I] ? "NULL" : U8(Values[I]));
    Out.push_back(std::move(Row));
  }
  return Out;
}

// The value of the last column in row 1.
std::string Last(std::initializer_list<const char16_t*> Columns) { return Rows(Columns, 1)[0].back(); }

// The first finding of the check before a run, with the name of its column; "" when none.
std::string CheckError(std::initializer_list<const char16_t*> Columns) {
  TQuarnel Q;
  TStringList C;
  for (auto* L : Columns) C.Add(L);
  const std::vector<UnicodeString> Found = Q.CheckColumns(TRunContext(), C, 10, TStringList());
  for (size_t I = 0; I < Found.size(); ++I)
    if (!Found[I].empty()) return "column \"" + U8(C.Names(static_cast<int>(I))) + "\": " + U8(Found[I]);
  return "";
}

}  // namespace

// + - * are exact over decimal texts, / exact until the one rounding, half away from zero, to
// Places or to the most places of the operands.
TEST(ComputedTags, CalcIsExactDecimalArithmetic) {
  const struct {
    const char16_t* A;
    const char16_t* B;
    const char16_t* Calc;
    const char* Want;
  } Cases[] = {
      {u"3", u"19\\.99", u"%%CALC:A*B,2%%", "59.97"},
      {u"3", u"19\\.99", u"%%CALC:A*B%%", "59.97"},  // the places of price
      {u"0\\.1", u"0\\.2", u"%%CALC:A+B%%", "0.3"},
      {u"1\\.005", u"1", u"%%CALC:A*B,2%%", "1.01"},  // 1.00499999… in binary floating point
      {u"7", u"2", u"%%CALC:A/B%%", "4"},              // 3.5, half away from zero
      {u"-7", u"2", u"%%CALC:A/B%%", "-4"},
      {u"1", u"3", u"%%CALC:A/B,4%%", "0.3333"},
      {u"2", u"3", u"%%CALC:A/B,4%%", "0.6667"},
      {u"1", u"3", u"%%CALC:A/B*3,2%%", "1.00"},  // no rounding before the end
      {u"10", u"4", u"%%CALC:A/B*2%%", "5"},
      {u"-0\\.004", u"1", u"%%CALC:A*B,2%%", "0.00"},  // no "-0.00"
      {u"2", u"3", u"%%CALC:A+B*4-(A-B)*-2%%", "12"},  // precedence, unary minus: 2 + 12 + (-1 * 2)
      {u"10", u"3", u"%%CALC: A - B - 2 ,1%%", "5.0"},   // left to right; blanks anywhere
      {u"5", u"0\\.25", u"%%CALC:A*B+1.5%%", "2.75"},
      {u"12\\.5", u"0", u"%%CALC:A,0%%", "13"},
      {u"-12\\.5", u"0", u"%%CALC:A,0%%", "-13"},
      {u"+4", u"0", u"%%CALC:+A*2,3%%", "8.000"},
      // The whole 38 digits: 10^20 * 10^17, and one place too many for them.
      {u"100000000000000000000", u"100000000000000000", u"%%CALC:A*B%%", "10000000000000000000000000000000000000"},
      {u"100000000000000000000", u"100000000000000000", u"%%CALC:A*B*10%%", "NULL"},
      {u"100000000000000000000", u"100000000000000000000", u"%%CALC:A*B%%", "NULL"},
      // NULL: a NULL operand, one that is no number, a division by zero.
      {u"%%NULL:100%%5", u"2", u"%%CALC:A*B%%", "NULL"},
      {u"12a", u"2", u"%%CALC:A*B%%", "NULL"},
      {u"", u"2", u"%%CALC:A*B%%", "NULL"},
      {u"1", u"0\\.00", u"%%CALC:A/B%%", "NULL"},
  };
  for (const auto& C : Cases) {
    const UnicodeString A = u"A=" + UnicodeString(C.A), B = u"B=" + UnicodeString(C.B), X = u"X=" + UnicodeString(C.Calc);
    EXPECT_EQ(Last({A.c_str(), B.c_str(), X.c_str()}), C.Want) << U8(C.Calc) << " over " << U8(C.A) << ", " << U8(C.B);
  }
  // 10^20 / 7^25 * 7^25: the product's parts shorn of their common factors before they overflow.
  UnicodeString Power = u"B";
  for (int I = 1; I < 25; ++I) Power += u"*B";
  const UnicodeString X = u"X=%%CALC:A/(" + Power + u")*(" + Power + u")%%";
  EXPECT_EQ(Last({u"A=100000000000000000000", u"B=7", X.c_str()}), "100000000000000000000");
}

// Names as written: bare, hidden, in quotation marks for blanks and operators, of computed columns.
TEST(ComputedTags, CalcNamesColumnsOfAnyName) {
  EXPECT_EQ(Rows({u"@qty=4", u"unit price=2\\.50", u"x-y=3", u"Say \"hi\"=1", u"net=%%CALC:@QTY*\"unit price\"%%",
                  u"gross=%%CALC:net*1.2-\"x-y\"+\"Say \"\"hi\"\"\",2%%"},
                 1)[0],
            (TRow{"4", "2.50", "3", "1", "10.00", "10.00"}));
}

// Moved by a drawn offset in the source's own shape; a time wraps round within its day; a date
// alone is taken at midnight.
TEST(ComputedTags, AfterMovesADateOrTimeInItsOwnShape) {
  const struct {
    const char16_t* Source;
    const char16_t* After;
    const char* Want;
  } Cases[] = {
      {u"2024-02-28", u"1,1", "2024-02-29"},
      {u"2023-02-28", u"1,1", "2023-03-01"},
      {u"2024-12-31", u"1,1,days", "2025-01-01"},
      {u"2024-03-01", u"-1,-1", "2024-02-29"},
      {u"2024-01-05", u"-4,-4", "2024-01-01"},
      {u"2024-01-05", u"-5,-5", "2023-12-31"},
      {u"2024-04-29", u"1,1", "2024-04-30"},
      {u"2024-04-30", u"1,1", "2024-05-01"},
      {u"2024-01-01", u"25,25,HOURS", "2024-01-02"},
      {u"2024-01-01", u"-1,-1,seconds", "2023-12-31"},
      {u"2024-01-01 23:30:00", u"90,90,minutes", "2024-01-02 01:00:00"},
      {u"2024-01-01T23:30:00\\.250", u"1,1,hours", "2024-01-02T00:30:00.250"},
      {u"2000-01-01 00:00:00", u"-1,-1,seconds", "1999-12-31 23:59:59"},
      {u"23:30:00", u"2,2,hours", "01:30:00"},
      {u"00:10:00", u"-20,-20,minutes", "23:50:00"},
      {u"12:00:00", u"3,3", "12:00:00"},
      {u"9999-12-31", u"0,0", "9999-12-31"},
      // NULL: past the years 1 to 9999, a source that is no date or time, or NULL.
      {u"9999-12-31", u"1,1", "NULL"},
      {u"0001-01-01", u"-1,-1", "NULL"},
      {u"2024-02-30", u"1,1", "NULL"},
      {u"2024-13-01", u"1,1", "NULL"},
      {u"24:00:00", u"1,1", "NULL"},
      {u"2024-01-01 12:00", u"1,1", "NULL"},
      {u"2024-01-01x", u"1,1", "NULL"},
      {u"soon", u"1,1", "NULL"},
      {u"%%NULL:100%%2024-01-01", u"1,1", "NULL"},
  };
  for (const auto& C : Cases) {
    const UnicodeString S = u"@placed=" + UnicodeString(C.Source), A = u"X=%%AFTER:@placed," + UnicodeString(C.After) + u"%%";
    EXPECT_EQ(Last({S.c_str(), A.c_str()}), C.Want) << U8(C.Source) << " after " << U8(C.After);
  }
}

// Each offset of Min..Max alike, one draw a row whatever the source holds: a tag drawn after it
// gives the same values when the source is NULL (drawn NULL with the same draws).
TEST(ComputedTags, AfterDrawsEveryOffsetAlikeInEveryRow) {
  const auto Made = Rows({u"placed=%%NULL:0%%2024-01-01", u"shipped=%%AFTER:placed,1,30%%", u"next=%%DATE:2000-01-01,2030-12-31%%"},
                         30000);
  std::map<std::string, int> Counts;
  for (const TRow& R : Made) ++Counts[R[1]];
  ASSERT_EQ(Counts.size(), 30u);
  EXPECT_EQ(Counts.begin()->first, "2024-01-02");
  EXPECT_EQ(Counts.rbegin()->first, "2024-01-31");
  double ChiSquare = 0;
  for (const auto& [Day, N] : Counts) ChiSquare += (N - 1000.0) * (N - 1000.0) / 1000.0;
  EXPECT_LT(ChiSquare, 58.3);  // 29 degrees of freedom: the 99.9th percentile

  const auto WithNull =
      Rows({u"placed=%%NULL:100%%2024-01-01", u"shipped=%%AFTER:placed,1,30%%", u"next=%%DATE:2000-01-01,2030-12-31%%"},
           200);
  for (size_t I = 0; I < WithNull.size(); ++I) {
    EXPECT_EQ(WithNull[I][1], "NULL");
    EXPECT_EQ(WithNull[I][2], Made[I][2]) << "row " << I + 1;
  }
}

// A row made again, alone, gives the same computed values: they come from the row's own draws.
TEST(ComputedTags, ARowIsTheSameMadeAlone) {
  const std::initializer_list<const char16_t*> Columns = {
      u"placed=%%DATETIME:2024-01-01 00:00:00,2024-12-31 23:59:59%%", u"qty=%%INT:1,9%%",
      u"price=%%DECIMAL:0.5,99.99%%", u"shipped=%%AFTER:placed,1,30%%", u"amount=%%CALC:qty*price,2%%",
      u"due=%%AFTER:shipped,-12,12,hours%%"};
  const auto All = Rows(Columns, 50);
  TRunContext Ctx;
  Ctx.Draws.Enter(7, 0);
  TQuarnel Q;
  TStringList C;
  for (auto* L : Columns) C.Add(L);
  for (int64_t R : {37, 5, 50}) {
    const auto Values = Q.GenerateRow(Ctx, R, C, false);
    for (size_t I = 0; I < Values.size(); ++I) EXPECT_EQ(U8(Values[I]), All[R - 1][I]) << "row " << R;
  }
  for (const TRow& R : All) {
    EXPECT_EQ(R[3].size(), 19u);
    EXPECT_GT(R[3], R[0]);
  }
}

TEST(ComputedTags, BadArgumentsAreErrorsBeforeTheRun) {
  const struct {
    std::initializer_list<const char16_t*> Columns;
    const char* Want;
  } Cases[] = {
      {{u"a=1", u"x=%%AFTER:b,1,2%%"}, "column \"x\": %%AFTER:b,1,2%%: there is no other column \"b\""},
      {{u"x=%%AFTER:x,1,2%%"}, "column \"x\": %%AFTER:x,1,2%%: there is no other column \"x\""},
      {{u"x=%%AFTER:a,1,2%%", u"a=1"}, "column \"x\": %%AFTER:a,1,2%%: the column \"a\" comes after this one"},
      {{u"a=1", u"x=%%AFTER:a,2,1%%"}, "column \"x\": %%AFTER:a,2,1%%: Min must not be greater than Max"},
      {{u"a=1", u"x=%%AFTER:a,1,2,weeks%%"},
       "column \"x\": %%AFTER:a,1,2,weeks%%: Unit must be days, hours, minutes or seconds, not \"weeks\""},
      {{u"a=1", u"x=%%AFTER:a,1.5,2%%"}, "column \"x\": %%AFTER:a,1.5,2%%: Min is not a whole number"},
      {{u"a=1", u"x=%%AFTER:a,1%%"}, "column \"x\": %%AFTER:a,1%%: takes Column,Min,Max[,Unit]"},
      {{u"a=1", u"x=%%AFTER:,1,2%%"}, "column \"x\": %%AFTER:,1,2%%: Column is empty"},
      {{u"a=1", u"x=%%CALC:a*b%%"}, "column \"x\": %%CALC:a*b%%: there is no other column \"b\""},
      {{u"a=1", u"x=%%CALC:a*(a%%"}, "column \"x\": %%CALC:a*(a%%: \")\" is missing"},
      {{u"a=1", u"x=%%CALC:a*%%"}, "column \"x\": %%CALC:a*%%: a number or a column is missing at the end"},
      {{u"a=1", u"x=%%CALC:a**a%%"}, "column \"x\": %%CALC:a**a%%: a number or a column is missing before \"*a\""},
      {{u"a=1", u"x=%%CALC:a)%%"}, "column \"x\": %%CALC:a)%%: \")\" follows the expression"},
      {{u"a=1", u"x=%%CALC:a a%%"}, "column \"x\": %%CALC:a a%%: \"a\" follows the expression"},
      {{u"a=1", u"x=%%CALC:2a%%"}, "column \"x\": %%CALC:2a%%: \"2a\" is not a number"},
      {{u"a=1", u"x=%%CALC:\"a%%"}, "column \"x\": %%CALC:\"a%%: a quoted name has no closing quotation mark"},
      {{u"a=1", u"x=%%CALC: ,2%%"}, "column \"x\": %%CALC: ,2%%: takes Expression[,Places]"},
      {{u"a=1", u"x=%%CALC:a,19%%"}, "column \"x\": %%CALC:a,19%%: Places must be 0 to 18"},
      {{u"a=1", u"x=%%CALC:a,b%%"}, "column \"x\": %%CALC:a,b%%: Places is not a whole number"},
      {{u"a=1", u"x=total %%CALC:a%%"},
       "column \"x\": %%CALC:a%%: must be the whole pattern of its column (a later column may copy it in with %%=Name%%)"},
      {{u"a=1", u"x=%%UPPER:%%CALC:a%%%%"},
       "column \"x\": %%CALC:a%%: must be the whole pattern of its column (a later column may copy it in with %%=Name%%)"},
      {{u"a=1", u"x=%%UNIQUE%%%%CALC:a%%"}, "column \"x\": %%UNIQUE%% takes no other tag: %%CALC:a%%"},
      {{u"a=%%=x%%", u"x=%%CALC:1%%"},
       "column \"a\": %%=x%%: the column \"x\" is computed after this one; copy it in a column after it"},
      {{u"a=%%FIELD:x,1%%", u"x=%%CALC:1%%"},
       "column \"a\": %%FIELD:x,…%%: the column \"x\" is computed after this one; copy it in a column after it"},
      // Copied after it, it is there.
      {{u"x=%%CALC:1%%", u"a=%%=x%%%%FIELD:x,1%%"}, ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(CheckError(C.Columns), C.Want);
}

// Texts no expression reads end in an error, however deep they nest.
TEST(ComputedTags, DeepExpressionsAreRefused) {
  const UnicodeString Open(200, u'('), Minus(200, u'-');
  for (const UnicodeString& E : {Open + u"1", Minus + u"1", u"1" + UnicodeString(100, u'+') + u"1"}) {
    const UnicodeString Column = u"x=%%CALC:" + E + u"%%";
    EXPECT_NE(CheckError({Column.c_str()}), "") << U8(E);
  }
  std::u16string Sum = u"1";
  for (int I = 0; I < 500; ++I) Sum += u"+1";
  const UnicodeString Long = u"x=%%CALC:" + Sum + u"%%";
  EXPECT_EQ(Last({Long.c_str()}), "501");
}
