/*
 * Reads two kinds of computed tag and makes their values row by row: one moves a date or time from
 * another column by a drawn offset, the other evaluates an arithmetic expression over columns and
 * numbers. ReadComputedTag parses the arguments into a TComputedTag and raises EColumnError on bad
 * ones; AppendComputedValue then works from that result alone. A row whose data gives no value is
 * reported by returning true, with nothing appended to Out. The evaluator relies on limits that
 * the parser enforces, above all the depth of the value stack, so the two must change together.
 */
#include "generator/ComputedTags.h"

#include <algorithm>
#include <array>
#include <limits>

#include "generator/ValueTags.h"
#include "platform/DateUtils.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;
using u128 = unsigned __int128;

// Callers carry on after their check as if it had held, so this must throw and not return.
[[noreturn]] void Bad(const UnicodeString& What) { throw EColumnError(What); }

UnicodeString Quoted(UnicodeStringView S) {
  UnicodeString R(1, u'"');
  R += S;
  R += u'"';
  return R;
}

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t'; }

// Gives the position of Name in T.Names, adding it when it is new. The comparison ignores case, so
// Price*2+PRICE yields one entry, in the spelling met first, and both uses share its index.
uint32_t NameIndex(TComputedTag& T, UnicodeStringView Name) {
  for (size_t I = 0; I < T.Names.size(); ++I)
    if (AnsiSameText(T.Names[I], Name)) return static_cast<uint32_t>(I);
  T.Names.emplace_back(Name);
  return static_cast<uint32_t>(T.Names.size() - 1);
}

// ---- AFTER -------------------------------------------------------------------------------------

void ReadAfter(UnicodeStringView Args, TComputedTag& T) {
  static constexpr char16_t Form[] = u"takes Column,Min,Max[,Unit]";
  // From the right, so that a column's name may hold a comma: the unit is a word, Min and Max
  // numbers.
  UnicodeStringView Rest = Args, Last, MinText, MaxText, Unit;
  // Cuts the text after the last comma off Rest. Too few commas raise the usage text, so each part
  // taken is known to have been written, though it may be empty.
  const auto SplitLast = [&Rest](UnicodeStringView& Part) {
    const size_t Comma = Rest.rfind(u',');
    if (Comma == npos) Bad(Form);
    Part = TrimBlanks(Rest.substr(Comma + 1));
    Rest = Rest.substr(0, Comma);
  };
  SplitLast(Last);
  // An empty last part is not a word; it goes on as Max, where ReadWhole gets to judge it.
  const bool Word = !Last.empty() && std::all_of(Last.begin(), Last.end(), [](char16_t C) {
    return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
  });
  // For "a,b,1,5,days" the unit is taken first, then 5 and 1, and what remains, "a,b", is the
  // column. Without a unit the part already cut off is Max.
  if (Word) {
    Unit = Last;
    SplitLast(MaxText);
  } else {
    MaxText = Last;
  }
  SplitLast(MinText);
  const UnicodeStringView Column = TrimBlanks(Rest);
  if (Column.empty()) Bad(u"Column is empty");
  T.Names.emplace_back(Column);
  T.Min = ReadWhole(MinText, u"Min");
  T.Max = ReadWhole(MaxText, u"Max");
  // AppendAfter subtracts Min from Max as unsigned numbers, which is a true span only in this
  // order.
  if (T.Min > T.Max) Bad(u"Min must not be greater than Max");
  if (!Unit.empty()) {
    static constexpr struct {
      const char16_t* Name;
      int64_t Seconds;
    } Units[] = {{u"days", 86400}, {u"hours", 3600}, {u"minutes", 60}, {u"seconds", 1}};
    // 0 marks a unit not found, since each entry of the table has at least one second. With no
    // unit written, T.Unit keeps the value it was created with.
    T.Unit = 0;
    for (const auto& U : Units)
      if (AnsiSameText(Unit, U.Name)) T.Unit = U.Seconds;
    if (T.Unit == 0) Bad(u"Unit must be days, hours, minutes or seconds, not " + Quoted(Unit));
  }
}

// The shapes AFTER reads and writes: "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" ("T" for the blank too),
// "hh:nn:ss", the seconds with a fraction after a point or not.
struct TMoment {
  bool Date = false, Time = false;
  // MonthLength is filled along with the date, so that AppendAfter can tell without calendar
  // arithmetic whether a moved day stays in its month.
  int64_t Year = 0, Month = 0, Day = 0, MonthLength = 0;
  int64_t Seconds = 0;  // of the day
  // Both separators are remembered from the source, so that the result is written in the same
  // shape.
  char16_t Between = u' ', TimeSeparator = u':';
  // A view into the source value, which must stay unchanged until the result has been appended.
  UnicodeStringView Fraction;  // with its point
};

// Reads exactly Count digits from position At into V. Text that is too short gives false instead
// of a read past its end; after a failure V may hold part of the number.
bool Digits(UnicodeStringView S, size_t At, size_t Count, int64_t& V) {
  if (At + Count > S.size()) return false;
  V = 0;
  for (size_t I = At; I < At + Count; ++I) {
    if (S[I] < u'0' || S[I] > u'9') return false;
    V = V * 10 + (S[I] - u'0');
  }
  return true;
}

constexpr int64_t SecondsPerDay = 86400;
const int64_t FirstDay = DaysFromCivil(1, 1, 1), LastDay = DaysFromCivil(9999, 12, 31);

// Takes a whole time, eight characters and an optional fraction, and fills M only once everything
// has been checked.
bool ReadTime(UnicodeStringView S, char16_t OtherSeparator, TMoment& M) {
  int64_t H, N, Sec;
  if (S.size() < 8 || !Digits(S, 0, 2, H) || !Digits(S, 3, 2, N) || !Digits(S, 6, 2, Sec)) return false;
  const char16_t Sep = S[2];
  // Both separators must be the same character: with a point as OtherSeparator, 12.30.05 is read
  // but 12:30.05 is refused.
  if ((Sep != u':' && Sep != OtherSeparator) || S[5] != Sep || H > 23 || N > 59 || Sec > 59) return false;
  M.Fraction = S.substr(8);
  if (!M.Fraction.empty()) {
    // A point and one to nine digits; a bare point is refused.
    if (M.Fraction.size() < 2 || M.Fraction.size() > 10 || M.Fraction[0] != u'.') return false;
    for (size_t I = 1; I < M.Fraction.size(); ++I)
      if (M.Fraction[I] < u'0' || M.Fraction[I] > u'9') return false;
  }
  M.Time = true;
  M.TimeSeparator = Sep;
  M.Seconds = (H * 60 + N) * 60 + Sec;
  return true;
}

// Text that starts in the form of a date must be a valid date, alone or followed by a time; other
// text is tried as a time alone. On failure M may be partly filled, so callers must not use it.
bool ReadMoment(UnicodeStringView S, char16_t OtherSeparator, TMoment& M) {
  int64_t Y, Mo, D;
  if (S.size() >= 10 && Digits(S, 0, 4, Y) && S[4] == u'-' && Digits(S, 5, 2, Mo) && S[7] == u'-' && Digits(S, 8, 2, D)) {
    static constexpr int8_t MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Y < 1 || Mo < 1 || Mo > 12) return false;
    // The Gregorian leap rule: February has 29 days in 2024 and 2000, but 28 in 1900.
    M.MonthLength = Mo != 2 ? MonthDays[Mo - 1] : Y % 4 == 0 && (Y % 100 != 0 || Y % 400 == 0) ? 29 : 28;
    if (D < 1 || D > M.MonthLength) return false;
    M.Date = true;
    M.Year = Y;
    M.Month = Mo;
    M.Day = D;
    if (S.size() == 10) return true;
    if (S[10] != u' ' && S[10] != u'T') return false;
    M.Between = S[10];
    return ReadTime(S.substr(11), OtherSeparator, M);
  }
  return ReadTime(S, OtherSeparator, M);
}

// The offsets up to which a moment moves in 64 bits, in any unit.
constexpr int64_t NarrowOffset = 1000000000000;

// Division rounded down for a positive B, where C++ rounds towards zero: -3600 / 86400 gives 0
// with a negative remainder, so the result becomes -1.
template <typename T>
T FloorDiv(T A, int64_t B) {
  T Q = A / B;
  if (A % B < 0) --Q;
  return Q;
}

// Returns true when there is no value: the source is null, is not a moment, or moves outside the
// years 1 to 9999. Otherwise it appends the moved moment to Out and returns false.
bool AppendAfter(TDraws& D, const TComputedTag& T, const UnicodeString* Source, bool Null, char16_t OtherSeparator,
                 UnicodeString& Out) {
  // The draw comes first, so that every row takes the same number of draws.
  const uint64_t Drawn = DrawUpTo(D, static_cast<uint64_t>(T.Max) - static_cast<uint64_t>(T.Min));
  TMoment M;
  if (Null || !ReadMoment(*Source, OtherSeparator, M)) return true;
  // At 10^12 days the offset is 8.64 * 10^16 seconds, far below the 64-bit limit of about 9.2 *
  // 10^18, even with the source's own seconds added.
  const bool Narrow = T.Min >= -NarrowOffset && T.Max <= NarrowOffset;
  // The longest text put here, "yyyy-mm-dd hh:nn:ss", has 19 characters; a fraction goes to Out
  // directly.
  char16_t Buf[20];
  char16_t* P = Buf;
  // Writes two digits, so V must be 0 to 99; a year is therefore written in two halves.
  const auto Two = [&P](int64_t V) {
    P[0] = static_cast<char16_t>(u'0' + V / 10);
    P[1] = static_cast<char16_t>(u'0' + V % 10);
    P += 2;
  };
  if (Narrow && M.Date && !M.Time && T.Unit == SecondsPerDay) {
    // Days that stay within the month: its text but for the day.
    const int64_t Day = M.Day + T.Min + static_cast<int64_t>(Drawn);
    // 2024-02-10 moved by 5 days gives 15, within February's 29, so "2024-02-" is copied and "15"
    // added. Day 30 would leave the month and takes the general way below.
    if (Day >= 1 && Day <= M.MonthLength) {
      P = std::copy_n(Source->data(), 8, P);
      Two(Day);
      Out.append(Buf, 10);
      return false;
    }
  }
  // A time alone counts from day 0; the day it ends up on is not written.
  const int64_t SourceDays = M.Date ? DaysFromCivil(M.Year, M.Month, M.Day) : 0;
  int64_t Days, Seconds;
  if (Narrow) {
    const int64_t Moved = SourceDays * SecondsPerDay + M.Seconds + (T.Min + static_cast<int64_t>(Drawn)) * T.Unit;
    Days = FloorDiv(Moved, SecondsPerDay);
    // Rounding down keeps Seconds at 0 to 86399 even for moves backwards: 01:00:00 less two hours
    // is -3600, which gives day -1 and 82800 seconds, written as 23:00:00.
    Seconds = Moved - Days * SecondsPerDay;
  } else {
    const __int128 Moved = static_cast<__int128>(SourceDays) * SecondsPerDay + M.Seconds +
                           (static_cast<__int128>(T.Min) + Drawn) * T.Unit;
    const __int128 Wide = FloorDiv(Moved, SecondsPerDay);
    Seconds = static_cast<int64_t>(Moved - Wide * SecondsPerDay);
    // A day outside the calendar is pulled to just beyond its edge, so that it fits 64 bits and
    // still fails the range check below. For a time alone the day does not matter.
    Days = Wide < FirstDay ? FirstDay - 1 : Wide > LastDay ? LastDay + 1 : static_cast<int64_t>(Wide);
  }
  // A source without a time gets none: 2024-01-31 moved by 30 hours becomes 2024-02-01, and the
  // remaining six hours are dropped.
  if (M.Date) {
    if (Days < FirstDay || Days > LastDay) return true;
    int64_t Y;
    int32_t Mo, Dd;
    CivilFromDays(Days, Y, Mo, Dd);
    Two(Y / 100);
    Two(Y % 100);
    *P++ = u'-';
    Two(Mo);
    *P++ = u'-';
    Two(Dd);
    if (M.Time) *P++ = M.Between;
  }
  // A time alone wraps round within its day.
  if (M.Time) {
    Two(Seconds / 3600);
    *P++ = M.TimeSeparator;
    Two(Seconds / 60 % 60);
    *P++ = M.TimeSeparator;
    Two(Seconds % 60);
  }
  Out.append(Buf, static_cast<size_t>(P - Buf));
  // Offsets are whole seconds, so the fraction passes through as it was: 10:00:00.250 and five
  // seconds make 10:00:05.250.
  Out += M.Fraction;
  return false;
}

// ---- CALC --------------------------------------------------------------------------------------

// The expression read into postfix steps, by recursive descent over
//   sum := product (("+" | "-") product)*    product := factor (("*" | "/") factor)*
//   factor := ("-" | "+") factor | number | name | "(" sum ")"
// A name is a run of characters other than blanks, operators, parentheses and quotation marks that
// does not start with a digit or a point, or any text in quotation marks ("" for one of them).
class TCalcReader {
 public:
  TCalcReader(UnicodeStringView S, TComputedTag& T) : FS(S), FT(T) {}

  // Sum stops at the first character it cannot use, so anything left over, such as a stray closing
  // parenthesis, is reported here.
  void Read() {
    Skip();
    if (FAt == FS.size()) Bad(u"takes Expression[,Places]");
    Sum();
    if (FAt < FS.size()) Bad(Quoted(FS.substr(FAt)) + u" follows the expression");
  }

 private:
  UnicodeStringView FS;
  TComputedTag& FT;
  size_t FAt = 0;
  // Follows the stack height that AppendCalc will reach when it runs the steps.
  size_t FStack = 0;  // values on the evaluation stack
  // Bounds the recursion of Factor, which signs and parentheses can deepen without adding to the
  // value stack.
  size_t FLevel = 0;  // factors open

  static bool Ends(char16_t C) {
    return IsBlank(C) || C == u'+' || C == u'-' || C == u'*' || C == u'/' || C == u'(' || C == u')' || C == u'"';
  }
  void Skip() {
    while (FAt < FS.size() && IsBlank(FS[FAt])) ++FAt;
  }
  // Appends a step and updates the stack height: an operand adds one, a negation changes nothing,
  // and a binary operator replaces two values by one. The limit here is what keeps AppendCalc
  // within its fixed array; 1+2*3 becomes 1 2 3 * + and needs three places.
  void Emit(TComputedTag::TStep::TOp Op, uint32_t Index = 0) {
    FT.Steps.push_back({Op, Index});
    if (Op == TComputedTag::TStep::opNumber || Op == TComputedTag::TStep::opColumn) {
      if (++FStack > MaxCalcDepth) Bad(u"the expression nests too deeply");
    } else if (Op != TComputedTag::TStep::opNegate) {
      --FStack;
    }
  }
  // Each operator is emitted as soon as its right side has been read, so equal ranks group from
  // the left: 8-3-2 becomes 8 3 - 2 -, which is 3. Factor skips the blanks on both sides, so the
  // loop looks straight at the operator.
  void Sum() {
    Product();
    while (FAt < FS.size() && (FS[FAt] == u'+' || FS[FAt] == u'-')) {
      const bool Add = FS[FAt++] == u'+';
      Product();
      Emit(Add ? TComputedTag::TStep::opAdd : TComputedTag::TStep::opSubtract);
    }
  }
  void Product() {
    Factor();
    while (FAt < FS.size() && (FS[FAt] == u'*' || FS[FAt] == u'/')) {
      const bool Multiply = FS[FAt++] == u'*';
      Factor();
      Emit(Multiply ? TComputedTag::TStep::opMultiply : TComputedTag::TStep::opDivide);
    }
  }
  void Factor() {
    if (++FLevel > MaxCalcDepth) Bad(u"the expression nests too deeply");
    Skip();
    if (FAt == FS.size()) Bad(u"a number or a column is missing at the end");
    const char16_t C = FS[FAt];
    if (C == u'-' || C == u'+') {
      ++FAt;
      // A sign applies to the next factor only, so -a*b is (-a)*b, and 2*-3 is accepted.
      Factor();
      if (C == u'-') Emit(TComputedTag::TStep::opNegate);
    } else if (C == u'(') {
      ++FAt;
      Sum();
      if (FAt == FS.size() || FS[FAt] != u')') Bad(u"\")\" is missing");
      ++FAt;
    } else if ((C >= u'0' && C <= u'9') || C == u'.') {
      // The whole run up to a blank, operator, parenthesis or quotation mark is taken as the
      // number, so an error message shows all of it.
      const size_t From = FAt;
      while (FAt < FS.size() && !Ends(FS[FAt])) ++FAt;
      TComputedTag::TNumber N;
      if (!ReadDecimalText(FS.substr(From, FAt - From), N.Digits, N.Places))
        Bad(Quoted(FS.substr(From, FAt - From)) + u" is not a number");
      FT.Numbers.push_back(N);
      Emit(TComputedTag::TStep::opNumber, static_cast<uint32_t>(FT.Numbers.size() - 1));
    } else if (C == u'"') {
      UnicodeString Name;
      for (++FAt;; ++FAt) {
        if (FAt == FS.size()) Bad(u"a quoted name has no closing quotation mark");
        if (FS[FAt] == u'"') {
          // A doubled mark steps onto its second half, which is then added as one character:
          // "a""b" names the column a"b. A single mark ends the name.
          if (FAt + 1 < FS.size() && FS[FAt + 1] == u'"') {
            ++FAt;
          } else {
            break;
          }
        }
        Name += FS[FAt];
      }
      ++FAt;
      if (Name.empty()) Bad(u"a quoted name is empty");
      Emit(TComputedTag::TStep::opColumn, NameIndex(FT, Name));
    } else if (!Ends(C)) {
      const size_t From = FAt;
      while (FAt < FS.size() && !Ends(FS[FAt])) ++FAt;
      Emit(TComputedTag::TStep::opColumn, NameIndex(FT, FS.substr(From, FAt - From)));
    } else {
      Bad(u"a number or a column is missing before " + Quoted(FS.substr(FAt)));
    }
    Skip();
    --FLevel;
  }
};

void ReadCalc(UnicodeStringView Args, TComputedTag& T) {
  // Places after the last comma outside quotation marks.
  size_t Comma = npos;
  bool InQuotes = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    // A doubled quotation mark switches the state twice and so leaves it unchanged, which fits the
    // way Factor reads names.
    if (Args[I] == u'"') InQuotes = !InQuotes;
    if (Args[I] == u',' && !InQuotes) Comma = I;
  }
  if (Comma != npos) {
    const UnicodeStringView Places = TrimBlanks(Args.substr(Comma + 1));
    // A comma with nothing after it is accepted and counts as no Places.
    if (!Places.empty()) {
      const int64_t P = ReadWhole(Places, u"Places");
      if (P < 0 || P > 18) Bad(u"Places must be 0 to 18");
      T.Places = static_cast<int>(P);
    }
    Args = Args.substr(0, Comma);
  }
  TCalcReader(Args, T).Read();
}

// A value of the expression: Num / Den, Den > 0, and Den = 10^Places while the value stays a
// decimal (Places -1 after a division). Every step is checked; one that would not fit 128 bits
// fails, and so does a division by zero.
struct TFraction {
  // No initializers: a row's stack of them is not cleared.
  __int128 Num, Den;
  int Places;
};

constexpr __int128 Int128Min = std::numeric_limits<__int128>::min();

// Negates as unsigned, because the smallest 128-bit number has no positive counterpart in the
// signed type.
u128 Magnitude(__int128 V) { return V < 0 ? -static_cast<u128>(V) : static_cast<u128>(V); }

bool Narrow(__int128 V) { return V == static_cast<int64_t>(V); }

// Euclid's algorithm on the magnitudes. With a numerator of 0 it returns the denominator, so a
// zero is reduced to 0/1.
__int128 Gcd(__int128 A, __int128 B) {
  u128 X = Magnitude(A), Y = Magnitude(B);
  while (Y != 0) {
    const u128 R = X % Y;
    X = Y;
    Y = R;
  }
  return static_cast<__int128>(X);
}

// A * B; two 64-bit numbers always fit.
bool Mul(__int128 A, __int128 B, __int128& R) {
  // Two 64-bit factors give at most 2^126 in magnitude, so no overflow check is needed.
  if (Narrow(A) && Narrow(B)) {
    R = A * B;
    return true;
  }
  return !__builtin_mul_overflow(A, B, &R);
}

bool Add(const TFraction& A, const TFraction& B, TFraction& R) {
  if (A.Places >= 0 && B.Places >= 0) {
    // Decimals: the one with fewer places moved onto the other's.
    const TFraction& Fine = A.Places >= B.Places ? A : B;
    const TFraction& Coarse = A.Places >= B.Places ? B : A;
    __int128 Moved;
    if (!Mul(Coarse.Num, PowersOfTen[static_cast<size_t>(Fine.Places - Coarse.Places)], Moved)) return false;
    R.Den = Fine.Den;
    R.Places = Fine.Places;
    return !__builtin_add_overflow(Fine.Num, Moved, &R.Num);
  }
  R.Places = -1;
  if (A.Den == B.Den) {
    R.Den = A.Den;
    return !__builtin_add_overflow(A.Num, B.Num, &R.Num);
  }
  // Dividing by the common factor first keeps the numbers small: for 1/6 + 1/4 it is 2, so the sum
  // is (1*2 + 1*3) / (6*2) = 5/12.
  const __int128 G = Gcd(A.Den, B.Den);
  __int128 X, Y;
  return Mul(A.Num, B.Den / G, X) && Mul(B.Num, A.Den / G, Y) && !__builtin_add_overflow(X, Y, &R.Num) &&
         Mul(A.Den, B.Den / G, R.Den);
}

bool Negate(TFraction& A) {
  if (A.Num == Int128Min) return false;
  A.Num = -A.Num;
  return true;
}

bool Multiply(TFraction A, TFraction B, TFraction& R) {
  // The check on the denominators also bounds Places: 10^38 is the largest power of ten that fits,
  // so the sum of places remains a valid index into PowersOfTen.
  if (Mul(A.Num, B.Num, R.Num) && Mul(A.Den, B.Den, R.Den)) {
    R.Places = A.Places >= 0 && B.Places >= 0 ? A.Places + B.Places : -1;
    return true;
  }
  // Across first: (a/b)(c/d) with a and d, c and b shorn of their common factors.
  const __int128 G1 = Gcd(A.Num, B.Den), G2 = Gcd(B.Num, A.Den);
  if (G1 > 1) A.Num /= G1, B.Den /= G1;
  if (G2 > 1) B.Num /= G2, A.Den /= G2;
  // After the reduction the denominator need not be a power of ten, so the result no longer counts
  // as a decimal.
  R.Places = -1;
  return Mul(A.Num, B.Num, R.Num) && Mul(A.Den, B.Den, R.Den);
}

// Multiplies by the inverse, with B's sign moved to the numerator because denominators must stay
// positive: 1 / -4 uses -1/4. The result is reduced to leave room for later steps: 1.5 / 0.5 gives
// 150/50, then 3/1.
bool Divide(const TFraction& A, const TFraction& B, TFraction& R) {
  if (B.Num == 0 || B.Num == Int128Min) return false;
  const TFraction Inverse{B.Num < 0 ? -B.Den : B.Den, B.Num < 0 ? -B.Num : B.Num, -1};
  if (!Multiply(A, Inverse, R)) return false;
  R.Places = -1;
  const __int128 G = Gcd(R.Num, R.Den);
  if (G > 1) {
    R.Num /= G;
    R.Den /= G;
  }
  return true;
}

// Units / Den, rounded half away from zero; 64-bit division where both fit.
u128 RoundedQuotient(u128 N, u128 D) {
  if ((N >> 64) == 0 && (D >> 64) == 0) {
    const uint64_t N64 = static_cast<uint64_t>(N), D64 = static_cast<uint64_t>(D);
    const uint64_t Q = N64 / D64, R = N64 % D64;
    // R >= D - R asks whether twice R reaches D, without a doubling that could overflow: 7/2
    // leaves 1 against 1 and gives 4, 7/3 leaves 1 against 2 and gives 2.
    return Q + (R >= D64 - R ? 1 : 0);
  }
  const u128 Q = N / D, R = N % D;
  return Q + (R >= D - R ? 1 : 0);
}

// Rounds A half away from zero to Places decimal places, in units of the last place.
bool Round(const TFraction& A, int Places, bool& Negative, u128& Units) {
  Negative = A.Num < 0;
  const u128 N = Magnitude(A.Num), D = static_cast<u128>(A.Den);
  const u128 Scale = static_cast<u128>(PowersOfTen[static_cast<size_t>(Places)]);
  // A decimal with no more places than wanted is exact and only gains zeros: 1.5 to three places
  // is 15 * 100 = 1500 units.
  if (A.Places >= 0 && A.Places <= Places) {
    const u128 Up = static_cast<u128>(PowersOfTen[static_cast<size_t>(Places - A.Places)]);
    if (N > std::numeric_limits<u128>::max() / Up) return false;
    Units = N * Up;
  } else if (A.Places >= 0) {
    // Surplus places are divided away: 2.345 to two places is 2345 / 10, rounded to 235 units.
    Units = RoundedQuotient(N, static_cast<u128>(PowersOfTen[static_cast<size_t>(A.Places - Places)]));
  } else if (N <= std::numeric_limits<u128>::max() / Scale) {
    // A general fraction is scaled before the division: 2/3 to two places is 200 / 3, rounded to
    // 67 units.
    Units = RoundedQuotient(N * Scale, D);
  } else {
    // Digit by digit after the whole part.
    Units = N / D;
    u128 Remainder = N % D;
    if (Units > std::numeric_limits<u128>::max() / Scale) return false;
    Units *= Scale;
    u128 Fraction = 0;
    for (int I = 0; I < Places; ++I) {
      // The remainder is below D, so this fails only for denominators so large that ten times the
      // remainder leaves 128 bits.
      if (Remainder > std::numeric_limits<u128>::max() / 10) return false;
      Remainder *= 10;
      Fraction = Fraction * 10 + Remainder / D;
      Remainder %= D;
    }
    Units += Fraction + (Remainder >= D - Remainder ? 1 : 0);
  }
  // At most 38 digits, so that the text stays a number every database reads.
  return Units < static_cast<u128>(PowersOfTen[38]);
}

// A column's value as a decimal: up to 18 digits in 64 bits, more as ReadDecimalText reads them.
bool ReadOperand(UnicodeStringView S, TFraction& F) {
  size_t I = 0, End = S.size();
  while (I < End && S[I] == u' ') ++I;
  while (End > I && S[End - 1] == u' ') --End;
  bool Negative = false;
  if (I < End && (S[I] == u'-' || S[I] == u'+')) Negative = S[I++] == u'-';
  uint64_t Digits = 0;
  int Count = 0, Places = 0;
  bool Point = false;
  for (; I < End; ++I) {
    const char16_t C = S[I];
    if (C >= u'0' && C <= u'9') {
      // Eighteen digits fit 64 bits. The next one, leading zeros counted, drops what has been
      // gathered and has the whole text read again by the wide reader.
      if (++Count > 18) {
        __int128 Wide;
        if (!ReadDecimalText(S, Wide, F.Places)) return false;
        F.Num = Wide;
        F.Den = PowersOfTen[static_cast<size_t>(F.Places)];
        return true;
      }
      Digits = Digits * 10 + (C - u'0');
      // Adds one for each digit after the point, so -12.50 becomes -1250/100 and its trailing zero
      // counts as a place.
      Places += Point;
    } else if (C == u'.' && !Point) {
      Point = true;
    } else {
      return false;
    }
  }
  // Refuses an empty text, a lone sign and a lone point; "5." and ".5" are accepted.
  if (Count == 0) return false;
  F.Num = Negative ? -static_cast<__int128>(Digits) : static_cast<__int128>(Digits);
  F.Places = Places;
  F.Den = PowersOfTen[static_cast<size_t>(Places)];
  return true;
}

// Runs the postfix steps on a stack of fractions. From turns an index into T.Names into a column's
// index in Values and Nulls. The first operand or operation that fails ends the row with true,
// before anything is appended.
bool AppendCalc(const TComputedTag& T, const int* From, const UnicodeString* Values, const uint8_t* Nulls,
                UnicodeString& Out) {
  TFraction Stack[MaxCalcDepth];
  size_t Top = 0;
  int MostPlaces = 0;
  for (const TComputedTag::TStep& S : T.Steps) {
    switch (S.Op) {
      case TComputedTag::TStep::opNumber: {
        const TComputedTag::TNumber& N = T.Numbers[S.Index];
        Stack[Top++] = {N.Digits, PowersOfTen[static_cast<size_t>(N.Places)], N.Places};
        MostPlaces = std::max(MostPlaces, N.Places);
        break;
      }
      case TComputedTag::TStep::opColumn: {
        const int Column = From[S.Index];
        // The operand is read straight into the free slot, which counts as taken only when Top
        // moves on the next line.
        if (Nulls[Column] || !ReadOperand(Values[Column], Stack[Top])) return true;
        MostPlaces = std::max(MostPlaces, Stack[Top++].Places);
        break;
      }
      case TComputedTag::TStep::opNegate:
        if (!Negate(Stack[Top - 1])) return true;
        break;
      default: {
        // The right operand was pushed last and so is on top; the result replaces the left one
        // below it.
        const TFraction B = Stack[--Top];
        TFraction& A = Stack[Top - 1];
        TFraction R;
        bool Done;
        switch (S.Op) {
          case TComputedTag::TStep::opAdd: Done = Add(A, B, R); break;
          case TComputedTag::TStep::opSubtract: {
            TFraction Minus = B;
            Done = Negate(Minus) && Add(A, Minus, R);
            break;
          }
          case TComputedTag::TStep::opMultiply: Done = Multiply(A, B, R); break;
          default: Done = Divide(A, B, R); break;
        }
        if (!Done) return true;
        A = R;
      }
    }
  }
  // Without Places the result takes the most places among its operands, at most 18, and division
  // adds none: 10/4 is 5/2 and is written as 3, while 10.0/4 gives 2.5.
  const int Places = T.Places >= 0 ? T.Places : std::min(MostPlaces, 18);
  bool Negative;
  u128 Units;
  if (!Round(Stack[0], Places, Negative, Units)) return true;
  AppendUnits(Out, Negative, Units, Places);
  return false;
}

}  // namespace

TComputedTag ReadComputedTag(TTagKind Kind, UnicodeStringView Text, UnicodeStringView Args) {
  TComputedTag T;
  T.Kind = Kind;
  T.Text = UnicodeString(Text);
  if (Kind == TTagKind::tkAfter)
    ReadAfter(Args, T);
  else
    ReadCalc(Args, T);
  return T;
}

// The tag for moments names one column, hence From[0]. It alone uses D and TimeSeparator; an
// expression takes no draws.
bool AppendComputedValue(TDraws& D, const TComputedTag& Tag, const int* From, const UnicodeString* Values,
                         const uint8_t* Nulls, char16_t TimeSeparator, UnicodeString& Out) {
  if (Tag.Kind == TTagKind::tkAfter)
    return AppendAfter(D, Tag, &Values[From[0]], Nulls[From[0]] != 0, TimeSeparator, Out);
  return AppendCalc(Tag, From, Values, Nulls, Out);
}

}  // namespace quarnel
