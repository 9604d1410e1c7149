/*
 * Converts moments between a floating-point day count, calendar fields, a linear millisecond count
 * and text. Split and Join define the day count: the whole part is the day, and the fraction is
 * the time of that day even when the day is negative, so differences and shifts go through
 * LinearMs and FromLinearMs. Reading moves a TScan cursor through ScanDate and ScanTime;
 * formatting decodes the value once and lets AppendFormat walk the format. The shared conventions
 * are built from ICU on first use, and the current moment comes from a replaceable clock.
 */
#include "platform/DateUtils.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

#include "platform/SysUtils.h"

namespace quarnel {

// Counts days from 1970-01-01. Years are taken to begin in March, which puts the leap day last,
// and 400 such years always have 146097 days. For 1970-01-01, Y becomes 1969, Era 4, Yoe 369, Doy
// 306 and Doe 135080; 4 * 146097 + 135080 - 719468 is 0. The month and day are not checked here.
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  Y -= M <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives (-1 - 399) / 400 = -1, which keeps Yoe within 0..399.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t Yoe = Y - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468;
}

// The inverse of DaysFromCivil. Day 59 becomes 719527, hence Era 4, Doe 135139, Yoe 370, Doy 0 and
// Mp 0, which is 1970-03-01.
void CivilFromDays(int64_t Z, int64_t& Y, int32_t& M, int32_t& D) {
  Z += 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t Doe = Z - Era * 146097;
  // Takes out the leap days passed so far before dividing by 365; otherwise they would add up and
  // push late days of the era into the next year.
  const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const int64_t Mp = (5 * Doy + 2) / 153;
  D = static_cast<int32_t>(Doy - (153 * Mp + 2) / 5 + 1);
  M = static_cast<int32_t>(Mp < 10 ? Mp + 3 : Mp - 9);
  // January and February belong to the March-based year before, so the calendar year is one higher
  // for them.
  Y = Yoe + Era * 400 + (M <= 2);
}

namespace {

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t EpochShift = 25569;
// Far enough for any use (about 137 million years), near enough that millisecond counts of two
// moments and their difference fit 64 bits.
constexpr double MaxDays = 5e10;
constexpr int64_t MaxLinearMs = static_cast<int64_t>(MaxDays) * MSecsPerDay;


bool IsLeapYear(int32_t Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

// M must be 1..12, because it indexes the table; TryEncodeDate tests the month before it calls
// this.
int32_t DaysInMonth(int32_t Y, int32_t M) {
  static constexpr int32_t Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return M == 2 && IsLeapYear(Y) ? 29 : Days[M - 1];
}

// A value as its calendar day (the truncated day count) and the millisecond of that day.
struct TParts {
  int64_t Day;
  // Runs forward from the start of the day, 0 up to one less than MSecsPerDay, for negative days
  // too.
  int32_t MSec;
};

// Takes the fraction without its sign: -1.25 is day -1 at 06:00, not a quarter day before it. As a
// result -0.25 and 0.25 both mean day 0 at 06:00. Infinite values and NaN count as 0.
TParts Split(TDateTime V) {
  if (!std::isfinite(V)) V = 0;
  // Clamped before the cast, since converting a double outside the 64-bit range is undefined.
  V = std::clamp(V, -MaxDays, MaxDays);
  const double D = std::trunc(V);
  TParts P{static_cast<int64_t>(D), 0};
  int64_t Ms = std::llround(std::fabs(V - D) * MSecsPerDay);
  // Rounding can reach a full day: a fraction of 0.9999999999 gives MSecsPerDay, which has to
  // become millisecond 0 of the next day.
  if (Ms >= MSecsPerDay) {
    Ms -= MSecsPerDay;
    ++P.Day;
  }
  P.MSec = static_cast<int32_t>(Ms);
  return P;
}

// The inverse of Split: for a negative day the fraction is subtracted, so day -1 with 21600000 ms
// gives -1.25.
TDateTime Join(int64_t Day, int32_t MSec) {
  const double F = static_cast<double>(MSec) / MSecsPerDay;
  return Day >= 0 ? static_cast<double>(Day) + F : static_cast<double>(Day) - F;
}

// Puts a value on an even time line, where differences are true spans. -1.25 becomes -64800000 and
// 0.25 becomes 21600000: exactly one day apart, although the doubles differ by 1.5.
int64_t LinearMs(TDateTime V) {
  const TParts P = Split(V);
  return P.Day * MSecsPerDay + P.MSec;
}

TDateTime FromLinearMs(int64_t Ms) {
  Ms = std::clamp(Ms, -MaxLinearMs, MaxLinearMs);
  int64_t Day = Ms / MSecsPerDay;
  int64_t Rest = Ms % MSecsPerDay;
  // Rounds the day down so that the rest is never negative: -64800000 first gives day 0 and rest
  // -64800000, then day -1 and rest 21600000.
  if (Rest < 0) {
    Rest += MSecsPerDay;
    --Day;
  }
  return Join(Day, static_cast<int32_t>(Rest));
}

UnicodeString FromIcu(const icu::UnicodeString& S) {
  return UnicodeString(reinterpret_cast<const char16_t*>(S.getBuffer()), static_cast<size_t>(S.length()));
}

bool IsAsciiLetter(char16_t C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z'); }
char16_t AsciiUpper(char16_t C) { return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - 32) : C; }

// An ICU date or time pattern in our format language. The first separator between fields
// becomes "/" (or ":") and is reported, so that the pattern follows the conventions' separator.
UnicodeString ConvertIcuPattern(const UnicodeString& P, bool IsTime, char16_t& Separator) {
  // Walks the pattern in three cases: quoted text, runs of a letter, and other characters.
  // "dd.MM.y" becomes "dd/mm/yyyy" with "." reported; Separator stays 0 when no separator is
  // found.
  UnicodeString Out;
  Separator = 0;
  const char16_t Placeholder = IsTime ? u':' : u'/';
  size_t I = 0;
  while (I < P.size()) {
    const char16_t C = P[I];
    if (C == u'\'') {
      size_t J = I + 1;
      if (J < P.size() && P[J] == u'\'') {  // '' is a quote character
        Out += u"\"'\"";
        I = J + 1;
        continue;
      }
      UnicodeString Lit;
      while (J < P.size()) {
        if (P[J] == u'\'') {
          if (J + 1 < P.size() && P[J + 1] == u'\'') {
            Lit += u'\'';
            J += 2;
            continue;
          }
          break;
        }
        Lit += P[J++];
      }
      I = J + 1;
      // Quoted text is put in double quotes, so that its letters are not taken for fields: d 'de'
      // MMMM becomes d "de" mmmm.
      if (!Lit.empty()) Out += u"\"" + Lit + u"\"";
      continue;
    }
    if (IsAsciiLetter(C)) {
      size_t J = I;
      while (J < P.size() && P[J] == C) ++J;
      const size_t N = J - I;
      I = J;
      switch (C) {
        case u'y': case u'Y': case u'u': Out += N == 2 ? u"yy" : u"yyyy"; break;
        case u'M': case u'L': Out += N == 1 ? u"m" : N == 2 ? u"mm" : N == 3 ? u"mmm" : u"mmmm"; break;
        case u'd': Out += N == 1 ? u"d" : u"dd"; break;
        case u'E': case u'c': case u'e': Out += N >= 4 ? u"dddd" : u"ddd"; break;
        // The 12-hour and 24-hour letters all become "h", because AppendFormat chooses the 12-hour
        // clock by the presence of a noon marker.
        case u'H': case u'k': case u'h': case u'K': Out += N == 1 ? u"h" : u"hh"; break;
        // Minutes become "n", as "m" stands for the month in our language unless an hour comes
        // before it.
        case u'm': Out += N == 1 ? u"n" : u"nn"; break;
        case u's': Out += N == 1 ? u"s" : u"ss"; break;
        case u'S': Out += u"zzz"; break;
        case u'a': case u'b': case u'B': Out += u"ampm"; break;
        default: break;  // eras, zones, quarters: not in our language
      }
      continue;
    }
    // Blanks and commas are copied and never taken as the separator. A separator that differs from
    // the first one is copied as well.
    const bool Blank = C == u' ' || C == u',' || C == 0x00A0 || C == 0x202F;
    if (!Blank && (Separator == 0 || C == Separator)) {
      Separator = C;
      Out += Placeholder;
    } else {
      Out += C;
    }
    ++I;
  }
  // A dropped field may leave blanks behind.
  while (!Out.empty() && (Out.back() == u' ' || Out.back() == 0x202F || Out.back() == 0x00A0)) Out.pop_back();
  return Out;
}

// Gives an empty pattern when F is null or not a SimpleDateFormat; Create then keeps the invariant
// format.
UnicodeString IcuPattern(icu::DateFormat* F) {
  if (auto* S = dynamic_cast<icu::SimpleDateFormat*>(F)) {
    icu::UnicodeString P;
    S->toPattern(P);
    return FromIcu(P);
  }
  return {};
}

// ---- reading ----

struct TScan {
  UnicodeStringView S;
  size_t Pos = 0;

  bool AtEnd() const { return Pos >= S.size(); }
  char16_t Peek() const { return Pos < S.size() ? S[Pos] : char16_t(0); }
  bool IsDigitAt(size_t P) const { return P < S.size() && S[P] >= u'0' && S[P] <= u'9'; }
  bool SkipBlanks() {
    const size_t Start = Pos;
    while (Pos < S.size() && (S[Pos] == u' ' || S[Pos] == u'\t')) ++Pos;
    return Pos > Start;
  }
  // Up to nine decimal digits (more is no number of ours). A tenth digit is only looked at:
  // ten digits may not fit in 32 bits.
  bool Number(int32_t& N, int32_t& Digits) {
    // Works on a copy of the position, so that a failed read leaves Pos, N and Digits as a caller
    // can still use Pos. Digits counts leading zeros, which is how ScanDate tells "05" from
    // "0005".
    size_t P = Pos;
    int32_t V = 0;
    while (IsDigitAt(P) && P - Pos < 9) V = V * 10 + (S[P++] - u'0');
    if (IsDigitAt(P)) return false;
    Digits = static_cast<int32_t>(P - Pos);
    if (Digits == 0) return false;
    Pos = P;
    N = V;
    return true;
  }
  bool Char(char16_t C) {
    // A separator of 0 must not match: Peek also gives 0 at the end, and Pos would then move past
    // the text.
    if (C != 0 && Peek() == C) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool Text(UnicodeStringView T) {
    // An empty marker is refused, as it would otherwise match anywhere.
    if (T.empty() || S.size() - Pos < T.size() || !AnsiSameText(S.substr(Pos, T.size()), T)) return false;
    Pos += T.size();
    return true;
  }
};

enum class TDateOrder { YMD, MDY, DMY };

// Compares where the first y, m and d outside quotes stand; a missing letter counts as last.
// "dd/mm/yyyy" gives 0, 3 and 6 for day, month and year, hence DMY. With the year first the order
// is YMD, whatever follows.
TDateOrder DateOrder(UnicodeStringView Format) {
  size_t PY = UnicodeString::npos, PM = PY, PD = PY;
  char16_t Quote = 0;
  for (size_t I = 0; I < Format.size(); ++I) {
    const char16_t C = Format[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
      continue;
    }
    if (C == u'\'' || C == u'"') {
      Quote = C;
      continue;
    }
    const char16_t U = AsciiUpper(C);
    if (U == u'Y' && PY == UnicodeString::npos) PY = I;
    if (U == u'M' && PM == UnicodeString::npos) PM = I;
    if (U == u'D' && PD == UnicodeString::npos) PD = I;
  }
  if (PY < PM && PY < PD) return TDateOrder::YMD;
  if (PD < PM) return TDateOrder::DMY;
  return TDateOrder::MDY;
}

int32_t ClockYear() {
  int32_t Y, M, D;
  DecodeDate(Date(), Y, M, D);
  return Y;
}

// Reads two or three numbers in the order of ShortDateFormat. On failure the cursor may already
// have moved, so a caller that wants to try something else must start again from the text.
bool ScanDate(TScan& Sc, const TFormatSettings& Settings, int32_t CurrentYear, TParts& Out) {
  int32_t N[3] = {0, 0, 0}, L[3] = {0, 0, 0};
  if (!Sc.Number(N[0], L[0])) return false;
  if (!Sc.Char(Settings.DateSeparator)) return false;
  if (!Sc.Number(N[1], L[1])) return false;
  int Count = 2;
  // The second separator is taken only when a digit follows. Otherwise it stays unread, and the
  // callers refuse the text because the end is not reached.
  if (Sc.Peek() == Settings.DateSeparator && Sc.IsDigitAt(Sc.Pos + 1)) {
    ++Sc.Pos;
    Sc.Number(N[2], L[2]);
    Count = 3;
  }
  const TDateOrder Order = DateOrder(Settings.ShortDateFormat);
  // The clock is read only when a year is missing or has two digits: it costs a time-zone lookup.
  if (CurrentYear == 0 && (Count == 2 || L[Order == TDateOrder::YMD ? 0 : 2] <= 2)) CurrentYear = ClockYear();
  int32_t Y, M, D, YDigits = 4;
  // Two numbers are a day and a month of the current year; the day comes first only in DMY order.
  if (Count == 2) {
    Y = CurrentYear;
    if (Order == TDateOrder::DMY) {
      D = N[0];
      M = N[1];
    } else {
      M = N[0];
      D = N[1];
    }
  } else {
    switch (Order) {
      case TDateOrder::YMD: Y = N[0]; YDigits = L[0]; M = N[1]; D = N[2]; break;
      case TDateOrder::DMY: D = N[0]; M = N[1]; Y = N[2]; YDigits = L[2]; break;
      default: M = N[0]; D = N[1]; Y = N[2]; YDigits = L[2]; break;
    }
    if (YDigits <= 2) {
      // Places a two-digit year in the hundred years that start at CenturyBase. With current year
      // 2024 and a window of 50 the base is 1974: 74 gives 1974, while 73 gives 1973, which is
      // below the base and becomes 2073. With a window of 0 the year stays in the current century.
      const int32_t CenturyBase = CurrentYear - Settings.TwoDigitYearCenturyWindow;
      Y += CenturyBase / 100 * 100;
      if (Settings.TwoDigitYearCenturyWindow > 0 && Y < CenturyBase) Y += 100;
    }
  }
  TDateTime V;
  if (!TryEncodeDate(Y, M, D, V)) return false;
  Out = {static_cast<int64_t>(V), 0};
  return true;
}

// Minutes, seconds and fraction are optional, so "7" alone is 07:00. MSecOfDay is written only on
// success.
bool ScanTime(TScan& Sc, const TFormatSettings& Settings, int32_t& MSecOfDay) {
  int32_t H = 0, M = 0, S = 0, Ms = 0, L = 0;
  if (!Sc.Number(H, L)) return false;
  if (Sc.Char(Settings.TimeSeparator)) {
    if (!Sc.Number(M, L)) return false;
    if (Sc.Char(Settings.TimeSeparator)) {
      if (!Sc.Number(S, L)) return false;
      if (Sc.Peek() == u'.' && Sc.IsDigitAt(Sc.Pos + 1)) {
        ++Sc.Pos;
        if (!Sc.Number(Ms, L) || L > 3) return false;
        for (; L < 3; ++L) Ms *= 10;  // a fraction of a second: ".5" is 500 ms
      }
    }
  }
  // Blanks before a noon marker belong to it. Without a marker the cursor goes back, so that the
  // blanks are left for the caller to judge.
  const size_t BeforeMarker = Sc.Pos;
  Sc.SkipBlanks();
  int PmShift = -1;
  // The English markers are accepted beside those of the settings, whatever the conventions are.
  if (Sc.Text(u"AM") || Sc.Text(Settings.TimeAMString))
    PmShift = 0;
  else if (Sc.Text(u"PM") || Sc.Text(Settings.TimePMString))
    PmShift = 12;
  else
    Sc.Pos = BeforeMarker;
  if (PmShift >= 0) {
    if (H > 12) return false;
    // 12 AM is hour 0 and 12 PM is hour 12, so 12 is turned into 0 before the shift; 3 PM becomes
    // 15.
    if (H == 12) H = 0;
    H += PmShift;
  }
  // Comes after the noon shift and before the multiplication, which could overflow with an hour of
  // up to nine digits.
  if (H >= HoursPerDay || M >= 60 || S >= 60 || Ms >= 1000) return false;
  MSecOfDay = ((H * 60 + M) * 60 + S) * 1000 + Ms;
  return true;
}

void TrimBlanks(UnicodeStringView& S) {
  while (!S.empty() && (S.front() == u' ' || S.front() == u'\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == u' ' || S.back() == u'\t')) S.remove_suffix(1);
}

// ---- formatting ----

void AppendInt(UnicodeString& Out, int64_t V, int MinDigits) {
  char16_t Buf[24];
  int N = 0;
  const bool Neg = V < 0;
  // Negates as an unsigned number, since the lowest 64-bit value has no positive counterpart. The
  // digits are built from the last to the first and written out in reverse; -5 with four digits
  // gives "-0005".
  uint64_t U = Neg ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
  do {
    Buf[N++] = static_cast<char16_t>(u'0' + U % 10);
    U /= 10;
  } while (U);
  while (N < MinDigits) Buf[N++] = u'0';
  if (Neg) Out += u'-';
  while (N) Out += Buf[--N];
}

bool StartsWithText(UnicodeStringView S, size_t I, UnicodeStringView T) {
  if (S.size() - I < T.size()) return false;
  for (size_t K = 0; K < T.size(); ++K)
    if (AsciiUpper(S[I + K]) != AsciiUpper(T[K])) return false;
  return true;
}

// Whether the format holds a before/after-noon marker outside quoted text.
bool HasAmPm(UnicodeStringView F) {
  // Scans the whole format beforehand, because the marker usually follows the hour whose form it
  // decides.
  char16_t Quote = 0;
  for (size_t I = 0; I < F.size(); ++I) {
    const char16_t C = F[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == u'\'' || C == u'"') {
      Quote = C;
    } else if ((C == u'a' || C == u'A') &&
               (StartsWithText(F, I, u"am/pm") || StartsWithText(F, I, u"a/p") || StartsWithText(F, I, u"ampm"))) {
      return true;
    }
  }
  return false;
}

struct TDecoded {
  int64_t Year;
  int32_t Month, Day, Hour, Min, Sec, MSec, DayOfWeek;  // DayOfWeek 0 = Sunday
  // Lets the "c" format leave out the time.
  bool Midnight;
};

TDecoded Decode(TDateTime V) {
  const TParts P = Split(V);
  TDecoded R;
  CivilFromDays(P.Day - EpochShift, R.Year, R.Month, R.Day);
  R.Hour = P.MSec / 3600000;
  R.Min = P.MSec / 60000 % 60;
  R.Sec = P.MSec / 1000 % 60;
  R.MSec = P.MSec % 1000;
  // 1899-12-30 was a Saturday.
  R.DayOfWeek = static_cast<int32_t>(((P.Day + 6) % 7 + 7) % 7);
  R.Midnight = P.MSec == 0;
  return R;
}

// Handles one run of letters, one quoted text or one other character per step, appending to Out.
// Formats named by the settings are expanded by calling itself, and each such call finds its own
// noon marker and starts without a preceding hour.
void AppendFormat(UnicodeString& Out, UnicodeStringView F, const TDecoded& T, const TFormatSettings& Settings,
                  int Depth) {
  if (Depth > 2) return;  // formats of the conventions that refer to each other
  const bool Use12 = HasAmPm(F);
  char16_t LastLetter = 0;
  size_t I = 0;
  const size_t N = F.size();
  auto RunOf = [&](char16_t U) {
    size_t J = I;
    while (J < N && AsciiUpper(F[J]) == U) ++J;
    const size_t Count = J - I;
    I = J;
    return Count;
  };
  while (I < N) {
    const char16_t C = F[I];
    const char16_t U = AsciiUpper(C);
    if (U >= u'A' && U <= u'Z') {
      char16_t Token = U;
      switch (U) {
        case u'Y': {
          const size_t Count = RunOf(U);
          if (Count <= 2)
            AppendInt(Out, ((T.Year % 100) + 100) % 100, 2);
          else
            AppendInt(Out, T.Year, 4);
          break;
        }
        case u'M': {
          const size_t Count = RunOf(U);
          // An "m" run is minutes when the last letter field was the hour. Separators and quoted
          // text do not reset LastLetter, so "hh:mm" works; the token then becomes N, and a second
          // "mm" is the month.
          if (LastLetter == u'H' && Count <= 2) {
            AppendInt(Out, T.Min, static_cast<int>(Count));
            Token = u'N';
          } else if (Count <= 2) {
            AppendInt(Out, T.Month, static_cast<int>(Count));
          } else {
            Out += (Count == 3 ? Settings.ShortMonthNames : Settings.LongMonthNames)[T.Month - 1];
          }
          break;
        }
        case u'D': {
          const size_t Count = RunOf(U);
          if (Count <= 2)
            AppendInt(Out, T.Day, static_cast<int>(Count));
          else if (Count == 3)
            Out += Settings.ShortDayNames[T.DayOfWeek];
          else if (Count == 4)
            Out += Settings.LongDayNames[T.DayOfWeek];
          else
            AppendFormat(Out, Count == 5 ? Settings.ShortDateFormat : Settings.LongDateFormat, T, Settings, Depth + 1);
          break;
        }
        case u'H': {
          const size_t Count = RunOf(U);
          int32_t H = T.Hour;
          // Hour 0 and hour 12 both show as 12, and 13 shows as 1.
          if (Use12) H = H % 12 == 0 ? 12 : H % 12;
          AppendInt(Out, H, Count == 1 ? 1 : 2);
          break;
        }
        case u'N': AppendInt(Out, T.Min, RunOf(U) == 1 ? 1 : 2); break;
        case u'S': AppendInt(Out, T.Sec, RunOf(U) == 1 ? 1 : 2); break;
        case u'Z': AppendInt(Out, T.MSec, RunOf(U) == 1 ? 1 : 3); break;
        case u'T':
          AppendFormat(Out, RunOf(U) == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat, T, Settings, Depth + 1);
          break;
        case u'C':
          RunOf(U);
          AppendFormat(Out, Settings.ShortDateFormat, T, Settings, Depth + 1);
          if (!T.Midnight) {
            Out += u' ';
            AppendFormat(Out, Settings.LongTimeFormat, T, Settings, Depth + 1);
          }
          break;
        case u'A': {
          const bool Am = T.Hour < 12;
          if (StartsWithText(F, I, u"am/pm")) {
            // Copies the marker from the format itself and so keeps its letter case: at 15:00
            // "AM/PM" gives "PM" and "a/p" gives "p".
            Out += F.substr(Am ? I : I + 3, 2);
            I += 5;
          } else if (StartsWithText(F, I, u"a/p")) {
            Out += F[Am ? I : I + 2];
            I += 3;
          } else if (StartsWithText(F, I, u"ampm")) {
            Out += Am ? Settings.TimeAMString : Settings.TimePMString;
            I += 4;
          } else if (StartsWithText(F, I, u"aaaa")) {
            Out += Settings.LongDayNames[T.DayOfWeek];
            I += 4;
          } else if (StartsWithText(F, I, u"aaa")) {
            Out += Settings.ShortDayNames[T.DayOfWeek];
            I += 3;
          } else {
            Out += C;
            ++I;
          }
          break;
        }
        default:  // not a specifier (eras included): copied
          Out += C;
          ++I;
          break;
      }
      LastLetter = Token;
      continue;
    }
    switch (C) {
      case u'/':
        if (Settings.DateSeparator) Out += Settings.DateSeparator;
        ++I;
        break;
      case u':':
        if (Settings.TimeSeparator) Out += Settings.TimeSeparator;
        ++I;
        break;
      case u'\'':
      case u'"': {
        size_t J = I + 1;
        while (J < N && F[J] != C) ++J;
        Out.append(F.substr(I + 1, J - I - 1));
        // A quote that is never closed runs to the end of the format.
        I = J < N ? J + 1 : N;
        break;
      }
      default:
        Out += C;
        ++I;
        break;
    }
  }
}

}  // namespace

TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings S;
  S.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  S.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  S.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  S.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  return S;
}

// Starts from the invariant settings and replaces only what ICU delivers, so a failure in one part
// leaves usable names and formats there.
TFormatSettings TFormatSettings::Create() {
  TFormatSettings S = Invariant();
  UErrorCode Status = U_ZERO_ERROR;
  icu::DateFormatSymbols Symbols(Status);
  if (U_SUCCESS(Status)) {
    auto Copy = [](const icu::UnicodeString* Src, int32_t Count, int32_t First, auto& Dst) {
      // Leaves the defaults when the ICU array is too short to fill Dst from index First.
      if (!Src || Count < First + static_cast<int32_t>(Dst.size())) return;
      for (size_t I = 0; I < Dst.size(); ++I) {
        UnicodeString V = FromIcu(Src[First + static_cast<int32_t>(I)]);
        if (!V.empty()) Dst[I] = std::move(V);
      }
    };
    int32_t Count = 0;
    const icu::UnicodeString* P = Symbols.getMonths(Count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    Copy(P, Count, 0, S.LongMonthNames);
    P = Symbols.getMonths(Count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    Copy(P, Count, 0, S.ShortMonthNames);
    // ICU's weekday arrays start at index 1 with Sunday.
    P = Symbols.getWeekdays(Count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    Copy(P, Count, 1, S.LongDayNames);
    P = Symbols.getWeekdays(Count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
    Copy(P, Count, 1, S.ShortDayNames);
    P = Symbols.getAmPmStrings(Count);
    if (P && Count >= 2) {
      S.TimeAMString = FromIcu(P[0]);
      S.TimePMString = FromIcu(P[1]);
    }
  }
  auto Pattern = [](icu::DateFormat* F) {
    // The format object belongs to the caller of createDateInstance or createTimeInstance, and
    // Owned frees it once the pattern is read.
    std::unique_ptr<icu::DateFormat> Owned(F);
    return IcuPattern(Owned.get());
  };
  char16_t Sep = 0;
  UnicodeString F = Pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort));
  if (!F.empty()) {
    S.ShortDateFormat = ConvertIcuPattern(F, false, Sep);
    if (Sep) S.DateSeparator = Sep;
  }
  F = Pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kFull));
  // The separator found here is ignored: the date separator follows the short date and the time
  // separator the short time.
  if (!F.empty()) S.LongDateFormat = ConvertIcuPattern(F, false, Sep);
  F = Pattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
  if (!F.empty()) {
    S.ShortTimeFormat = ConvertIcuPattern(F, true, Sep);
    if (Sep) S.TimeSeparator = Sep;
  }
  F = Pattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium));
  if (!F.empty()) S.LongTimeFormat = ConvertIcuPattern(F, true, Sep);
  return S;
}

// Returns the one shared object by reference, so a change made through it affects later calls that
// use these settings. The conventions are read once, on the first call.
TFormatSettings& FormatSettings() {
  static TFormatSettings Settings = TFormatSettings::Create();
  return Settings;
}

namespace {
// Null means that Now reads the system clock.
TDateTimeClock DateTimeClock = nullptr;
}

void SetDateTimeClock(TDateTimeClock AClock) { DateTimeClock = AClock; }

TDateTime Now() {
  if (DateTimeClock) return DateTimeClock();
  using namespace std::chrono;
  const auto Tp = system_clock::now();
  const int64_t Ms = duration_cast<milliseconds>(Tp.time_since_epoch()).count();
  int64_t Secs = Ms / 1000;
  int32_t Milli = static_cast<int32_t>(Ms % 1000);
  // Rounds down for moments before 1970: -1 ms becomes second -1 and 999 ms.
  if (Milli < 0) {
    Milli += 1000;
    --Secs;
  }
  const std::time_t T = static_cast<std::time_t>(Secs);
  std::tm Local{};
  localtime_r(&T, &Local);
  const int64_t Day = DaysFromCivil(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday) + EpochShift;
  // The system may report second 60 for a leap second; it is held at 59 so that MSec stays inside
  // the day.
  const int32_t MSec = ((Local.tm_hour * 60 + Local.tm_min) * 60 + std::min(Local.tm_sec, 59)) * 1000 + Milli;
  return Join(Day, MSec);
}

TDateTime Date() { return static_cast<double>(Split(Now()).Day); }

TDateTime Time() { return static_cast<double>(Split(Now()).MSec) / MSecsPerDay; }

// Accepts years 1 to 9999 and leaves Value untouched on failure. The day is tested last, when the
// month is known to be valid.
bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Value) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  Value = static_cast<double>(DaysFromCivil(Year, Month, Day) + EpochShift);
  return true;
}

bool TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec, TDateTime& Value) {
  if (Hour < 0 || Hour >= HoursPerDay || Min < 0 || Min >= 60 || Sec < 0 || Sec >= 60 || MSec < 0 || MSec >= 1000)
    return false;
  // Gives the bare fraction of a day: 18:00 is 0.75.
  Value = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day) {
  TDateTime V;
  if (!TryEncodeDate(Year, Month, Day, V)) throw EConvertError(SDateEncodeError);
  return V;
}

TDateTime EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec) {
  TDateTime V;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, V)) throw EConvertError(STimeEncodeError);
  return V;
}

void DecodeDate(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day) {
  int64_t Y;
  CivilFromDays(Split(Value).Day - EpochShift, Y, Month, Day);
  // The narrowing cannot lose anything, because Split limits the day count to about 137 million
  // years.
  Year = static_cast<int32_t>(Y);
}

void DecodeTime(TDateTime Value, int32_t& Hour, int32_t& Min, int32_t& Sec, int32_t& MSec) {
  const int32_t Ms = Split(Value).MSec;
  Hour = Ms / 3600000;
  Min = Ms / 60000 % 60;
  Sec = Ms / 1000 % 60;
  MSec = Ms % 1000;
}

// Counts from 1 for Sunday to 7 for Saturday, one more than the decoded field.
int32_t DayOfWeek(TDateTime Value) { return Decode(Value).DayOfWeek + 1; }

// Counts full days of elapsed time in either direction, not changes of date: from 23:00 to 01:00
// the next day is 0.
int64_t DaysBetween(TDateTime A, TDateTime B) {
  const int64_t D = LinearMs(A) - LinearMs(B);
  return (D < 0 ? -D : D) / MSecsPerDay;
}

int64_t SecondsBetween(TDateTime A, TDateTime B) {
  const int64_t D = LinearMs(A) - LinearMs(B);
  return (D < 0 ? -D : D) / 1000;
}

// Shifts on the linear scale so that the time of day survives a crossing of day 0: -1.25 plus 2
// days gives 1.25 (06:00), whereas adding to the double would give 0.75 (18:00).
TDateTime IncDay(TDateTime Value, int64_t Days) {
  const int64_t Limit = 2 * static_cast<int64_t>(MaxDays);
  return FromLinearMs(LinearMs(Value) + std::clamp(Days, -Limit, Limit) * MSecsPerDay);
}

TDateTime IncSecond(TDateTime Value, int64_t Seconds) {
  const int64_t Limit = 2 * static_cast<int64_t>(MaxDays) * SecsPerDay;
  return FromLinearMs(LinearMs(Value) + std::clamp(Seconds, -Limit, Limit) * 1000);
}

// A CurrentYear of 0 means that the clock is asked when the text needs it; a caller reading many
// dates can pass the year and avoid that. Apart from blanks around it, the date must be the whole
// text.
bool TryStrToDate(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings, int32_t CurrentYear) {
  TrimBlanks(S);
  TScan Sc{S};
  TParts P;
  if (!ScanDate(Sc, Settings, CurrentYear, P) || !Sc.AtEnd()) return false;
  Value = Join(P.Day, 0);
  return true;
}

bool TryStrToDate(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings) {
  return TryStrToDate(S, Value, Settings, 0);
}

bool TryStrToTime(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings) {
  TrimBlanks(S);
  TScan Sc{S};
  int32_t Ms = 0;
  if (!ScanTime(Sc, Settings, Ms) || !Sc.AtEnd()) return false;
  Value = Join(0, Ms);
  return true;
}

// Accepts a date, a date and a time, or a time alone. A text that starts with a readable date is
// not tried again as a time when its rest is wrong.
bool TryStrToDateTime(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings,
                      int32_t CurrentYear) {
  TrimBlanks(S);
  TScan Sc{S};
  TParts P;
  if (ScanDate(Sc, Settings, CurrentYear, P)) {
    if (!Sc.AtEnd()) {
      // At least one blank must stand between date and time. Without a time P.MSec keeps the 0
      // that ScanDate stored.
      if (!Sc.SkipBlanks() || !ScanTime(Sc, Settings, P.MSec) || !Sc.AtEnd()) return false;
    }
    Value = Join(P.Day, P.MSec);
    return true;
  }
  // Starts again from the text, since ScanDate may have moved its cursor.
  return TryStrToTime(S, Value, Settings);
}

bool TryStrToDateTime(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings) {
  return TryStrToDateTime(S, Value, Settings, 0);
}

TDateTime StrToDate(UnicodeStringView S, const TFormatSettings& Settings) {
  TDateTime V;
  if (!TryStrToDate(S, V, Settings)) throw EConvertError(Format(SInvalidDate, {UnicodeString(S)}));
  return V;
}

TDateTime StrToTime(UnicodeStringView S, const TFormatSettings& Settings) {
  TDateTime V;
  if (!TryStrToTime(S, V, Settings)) throw EConvertError(Format(SInvalidTime, {UnicodeString(S)}));
  return V;
}

TDateTime StrToDateTime(UnicodeStringView S, const TFormatSettings& Settings) {
  TDateTime V;
  if (!TryStrToDateTime(S, V, Settings)) throw EConvertError(Format(SInvalidDateTime, {UnicodeString(S)}));
  return V;
}

int64_t DateTimeToLinearMs(TDateTime Value) { return LinearMs(Value); }

TDateTime LinearMsToDateTime(int64_t Ms) { return FromLinearMs(Ms); }

// Covers the years 1 to 9999, up to the last millisecond before year 10000, which is what
// AppendIsoMoment can write in four digits.
bool IsoMomentInRange(int64_t Ms) {
  // Far inside the range where a day count and its fraction round-trip through a double exactly.
  static const int64_t First = (DaysFromCivil(1, 1, 1) + EpochShift) * MSecsPerDay;
  static const int64_t Last = (DaysFromCivil(10000, 1, 1) + EpochShift) * MSecsPerDay - 1;
  return Ms >= First && Ms <= Last;
}

// Writes digits straight into the string without consulting any settings. With a date, the moment
// must pass IsoMomentInRange, because the year gets exactly four digits.
void AppendIsoMoment(UnicodeString& Out, int64_t Ms, bool WithDate, bool WithTime, char16_t TimeSeparator) {
  int64_t Day = Ms / MSecsPerDay;
  int64_t Rest = Ms % MSecsPerDay;
  // Rounds down as in FromLinearMs: -1 ms is 23:59:59 on 1899-12-29.
  if (Rest < 0) {
    Rest += MSecsPerDay;
    --Day;
  }
  const size_t Sep = TimeSeparator ? 1 : 0;
  const size_t At = Out.size();
  // Reserves the exact length, since the writes below go through a raw pointer: date, blank and
  // time with separators take 10 + 1 + 8 = 19 characters, or 17 without them.
  Out.resize(At + (WithDate ? 10 : 0) + (WithDate && WithTime ? 1 : 0) + (WithTime ? 6 + 2 * Sep : 0));
  char16_t* P = Out.data() + At;
  const auto Two = [&P](int64_t V) {
    P[0] = static_cast<char16_t>(u'0' + V / 10);
    P[1] = static_cast<char16_t>(u'0' + V % 10);
    P += 2;
  };
  if (WithDate) {
    int64_t Y;
    int32_t M, D;
    CivilFromDays(Day - EpochShift, Y, M, D);
    Two(Y / 100);
    Two(Y % 100);
    *P++ = u'-';
    Two(M);
    *P++ = u'-';
    Two(D);
    if (WithTime) *P++ = u' ';
  }
  if (WithTime) {
    // Milliseconds are cut off, not rounded, so the text never runs ahead of the moment.
    const int64_t Sec = Rest / 1000;
    Two(Sec / 3600);
    if (Sep) *P++ = TimeSeparator;
    Two(Sec / 60 % 60);
    if (Sep) *P++ = TimeSeparator;
    Two(Sec % 60);
  }
}

void AppendFormatDateTime(UnicodeString& Out, UnicodeStringView Format, TDateTime Value,
                          const TFormatSettings& Settings) {
  const TDecoded T = Decode(Value);
  // An empty format stands for "c": the short date, followed by the long time unless it is
  // midnight.
  AppendFormat(Out, Format.empty() ? UnicodeStringView(u"c") : Format, T, Settings, 0);
}

UnicodeString FormatDateTime(UnicodeStringView Format, TDateTime Value, const TFormatSettings& Settings) {
  UnicodeString Out;
  AppendFormatDateTime(Out, Format, Value, Settings);
  return Out;
}

UnicodeString FormatDateTime(UnicodeStringView Format, TDateTime Value) {
  return FormatDateTime(Format, Value, FormatSettings());
}

}  // namespace quarnel
