#include "schema/DraftValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "generator/UniqueValues.h"
#include "platform/DateUtils.h"
#include "schema/DraftRanges.h"

namespace quarnel {

UnicodeString Literal(UnicodeStringView S) {
  UnicodeString R;
  for (const char16_t C : S) {
    if (UnicodeStringView(u"\\.()[]{}|?%").find(C) != UnicodeStringView::npos) R += u'\\';
    R += C;
  }
  return R;
}

UnicodeString Num(int64_t V) { return Format(u"%d", {V}); }

bool IsRowForm(const UnicodeString& Pattern) { return Pattern.rfind(u"%%ROW", 0) == 0; }
bool IsUniqueForm(const UnicodeString& Pattern) { return Pattern.rfind(u"%%UNIQUE%%", 0) == 0; }

int64_t UniqueCount(UnicodeStringView Pattern) {
  try {
    const TUniqueSpace Space{UnicodeString(Pattern)};
    const TBigCount& C = Space.Count();
    if (!C.FitsUInt64() || C.ToUInt64() > uint64_t(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(C.ToUInt64());
  } catch (const Exception&) {
    return INT64_MAX;
  }
}

bool BoundAbove(const UnicodeString& A, const UnicodeString& B) {
  const std::string X = Utf16ToUtf8(A), Y = Utf16ToUtf8(B);
  size_t EX = 0, EY = 0;
  try {
    const double VX = std::stod(X, &EX), VY = std::stod(Y, &EY);
    if (EX == X.size() && EY == Y.size()) return VX > VY;
  } catch (const std::exception&) {
  }
  return A > B;
}

void NarrowBounds(TColumnBounds& Into, const TColumnBounds& B) {
  if (B.Choices) {
    if (!Into.Choices) {
      Into.Choices = B.Choices;
    } else {
      std::vector<UnicodeString> Kept;
      for (const UnicodeString& C : *Into.Choices)
        if (std::find(B.Choices->begin(), B.Choices->end(), C) != B.Choices->end()) Kept.push_back(C);
      Into.Choices = std::move(Kept);
    }
  }
  if (B.Low && (!Into.Low || BoundAbove(*B.Low, *Into.Low) || (*B.Low == *Into.Low && B.LowExclusive))) {
    Into.Low = B.Low;
    Into.LowExclusive = B.LowExclusive;
  }
  if (B.High && (!Into.High || BoundAbove(*Into.High, *B.High) || (*B.High == *Into.High && B.HighExclusive))) {
    Into.High = B.High;
    Into.HighExclusive = B.HighExclusive;
  }
  Into.NotNull = Into.NotNull || B.NotNull;
}

namespace {

using ld = long double;
constexpr ld Infinity = std::numeric_limits<ld>::infinity();

// ---- the values of a column on a line: numbers, or moments in seconds

bool IsMoment(TValueKind K) { return K == TValueKind::vkDate || K == TValueKind::vkTime || K == TValueKind::vkDateTime; }
bool IsNumber(TValueKind K) {
  return K == TValueKind::vkInteger || K == TValueKind::vkDecimal || K == TValueKind::vkReal || K == TValueKind::vkMoney;
}


constexpr int64_t Day = 86400;

// Reads digits at S[I...] into V; false when there are none.
bool ReadDigits(UnicodeStringView S, size_t& I, int64_t& V, size_t Most = 9) {
  const size_t B = I;
  V = 0;
  while (I < S.size() && I - B < Most && S[I] >= u'0' && S[I] <= u'9') V = V * 10 + (S[I++] - u'0');
  return I > B;
}

// "hh:mm[:ss[.fff]]" at S[I...]: seconds of the day; Fraction tells whether a part of a second
// followed.
bool ReadClock(UnicodeStringView S, size_t& I, int64_t& Seconds, bool& Fraction) {
  int64_t H, Mi, Se = 0;
  if (!ReadDigits(S, I, H, 2) || I >= S.size() || S[I] != u':') return false;
  ++I;
  if (!ReadDigits(S, I, Mi, 2)) return false;
  if (I < S.size() && S[I] == u':') {
    ++I;
    if (!ReadDigits(S, I, Se, 2)) return false;
  }
  Fraction = false;
  if (I < S.size() && S[I] == u'.') {
    for (++I; I < S.size() && S[I] >= u'0' && S[I] <= u'9'; ++I)
      if (S[I] != u'0') Fraction = true;
  }
  if (H > 24 || Mi > 59 || Se > 60) return false;
  Seconds = H * 3600 + Mi * 60 + std::min<int64_t>(Se, 59);
  return true;
}

// A moment's text as seconds from 1970 (a time: of the day); nullopt for one that is not read
// ("infinity", a year before 1 or after 9999). A part of a second rounds inwards: up for a
// lowest value, down for a highest.
std::optional<ld> ReadMoment(UnicodeStringView S, const TColumnType& T, bool Low) {
  size_t I = 0;
  while (I < S.size() && S[I] == u' ') ++I;
  int64_t Clock = 0;
  bool Fraction = false;
  if (T.Kind == TValueKind::vkTime) {
    if (!ReadClock(S, I, Clock, Fraction)) return std::nullopt;
    return ld(Clock + (Fraction && Low ? 1 : 0));
  }
  int64_t Y, M, D;
  if (!ReadDigits(S, I, Y, 4) || I >= S.size() || S[I] != u'-') return std::nullopt;
  ++I;
  if (!ReadDigits(S, I, M, 2) || I >= S.size() || S[I] != u'-') return std::nullopt;
  ++I;
  if (!ReadDigits(S, I, D, 2) || Y < 1 || M < 1 || M > 12 || D < 1 || D > 31) return std::nullopt;
  int64_t Seconds = DaysFromCivil(Y, M, D) * Day;
  if (I < S.size() && (S[I] == u' ' || S[I] == u'T')) {
    ++I;
    if (!ReadClock(S, I, Clock, Fraction)) return std::nullopt;
    // A zone's offset: the moment in UTC, as the draft writes moments with one.
    if (T.Zone && I < S.size() && (S[I] == u'+' || S[I] == u'-')) {
      const int Sign = S[I] == u'+' ? 1 : -1;
      ++I;
      int64_t Oh = 0, Om = 0;
      ReadDigits(S, I, Oh, 2);
      if (I < S.size() && S[I] == u':') ++I;
      ReadDigits(S, I, Om, 2);
      Clock -= Sign * (Oh * 3600 + Om * 60);
    }
  }
  if (T.Kind == TValueKind::vkDate) {
    // A date compared with a moment inside a day: the day after it for a lowest value.
    return ld(Seconds + ((Clock > 0 || Fraction) && Low ? Day : 0));
  }
  return ld(Seconds + Clock + (Fraction && Low ? 1 : 0));
}

UnicodeString Two(int64_t V) { return Format(u"%.2d", {V}); }

UnicodeString WriteMoment(ld V, const TColumnType& T) {
  const int64_t S = static_cast<int64_t>(V);
  const int64_t Days = S >= 0 ? S / Day : -((-S + Day - 1) / Day);
  const int64_t Clock = S - Days * Day;
  const UnicodeString Time = Two(Clock / 3600) + u":" + Two(Clock / 60 % 60) + u":" + Two(Clock % 60);
  if (T.Kind == TValueKind::vkTime) return Time;
  int64_t Y;
  int32_t M, D;
  CivilFromDays(Days, Y, M, D);
  const UnicodeString Date = Format(u"%.4d", {Y}) + u"-" + Two(M) + u"-" + Two(D);
  return T.Kind == TValueKind::vkDate ? Date : Date + u" " + Time;
}

UnicodeString WriteNumber(ld V, int Places) {
  char Buf[96];
  std::snprintf(Buf, sizeof Buf, "%.*Lf", Places, V);
  UnicodeString R = Utf8ToUtf16(Buf);
  if (R.rfind(u"-", 0) == 0 && R.find_first_not_of(u"-0.") == UnicodeString::npos) R.erase(0, 1);  // no "-0.00"
  return R;
}

int DecimalsOf(const std::optional<UnicodeString>& S) {
  if (!S) return 0;
  const size_t Dot = S->find(u'.');
  if (Dot == UnicodeString::npos) return 0;
  size_t End = Dot + 1;
  while (End < S->size() && (*S)[End] >= u'0' && (*S)[End] <= u'9') ++End;
  while (End > Dot + 1 && (*S)[End - 1] == u'0') --End;
  return static_cast<int>(End - Dot - 1);
}

// How the values of a kind lie on a line: the step between them, the type's own range, the
// values the draft takes when nothing bounds them, and how far it goes from one bound alone.
struct TAxis {
  const TColumnType* T = nullptr;
  int Places = 0;       // numbers
  ld Unit = 1;          // numbers: 10^-Places; moments: a second, or a day
  bool Margin = false;  // a bound of a binary floating point type is kept a step away
  ld Min = -Infinity, Max = Infinity;
  ld DefaultLow = 0, DefaultHigh = 0, Window = 0;

  std::optional<ld> Read(UnicodeStringView S, bool Low) const {
    if (IsMoment(T->Kind)) return ReadMoment(S, *T, Low);
    const std::string U = Utf16ToUtf8(S);
    size_t End = 0;
    try {
      const ld V = std::stold(U, &End);
      if (End != U.size() || !std::isfinite(V)) return std::nullopt;
      return V;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  UnicodeString Write(ld V) const { return IsMoment(T->Kind) ? WriteMoment(V, *T) : WriteNumber(V, Places); }
  // The first value of the grid at or above V, the last at or below it.
  ld Up(ld V) const { return std::ceil(V / Unit - 1e-6L) * Unit; }
  ld Down(ld V) const { return std::floor(V / Unit + 1e-6L) * Unit; }
};

TAxis AxisOf(const TColumnType& T, const TValueLimits& L) {
  TAxis A;
  A.T = &T;
  switch (T.Kind) {
    case TValueKind::vkInteger:
      A.Min = ld(T.Min), A.Max = ld(T.Max);
      A.DefaultLow = std::max<ld>(A.Min, 1), A.DefaultHigh = std::min<ld>(A.Max, 1000), A.Window = 999;
      break;
    case TValueKind::vkDecimal:
    case TValueKind::vkReal:
    case TValueKind::vkMoney: {
      int Needed = std::max(DecimalsOf(L.Check.Low), DecimalsOf(L.Check.High));
      for (const TColumnBounds& P : L.Partitions) Needed = std::max({Needed, DecimalsOf(P.Low), DecimalsOf(P.High)});
      if (T.Kind == TValueKind::vkMoney) {
        A.Places = 2;
      } else if (T.Kind == TValueKind::vkReal) {
        A.Places = std::min(std::max(2, Needed) + 1, 15);
        A.Margin = true;
      } else {
        A.Places = T.Scale >= 0 ? std::min(T.Scale, 18) : std::min(std::max(2, Needed), 18);
      }
      A.Unit = std::pow(10.0L, -A.Places);
      const ld Top = T.Kind == TValueKind::vkDecimal && T.Precision > 0
                         ? std::pow(10.0L, std::min(T.Precision - A.Places, 15)) - A.Unit
                         : T.Kind == TValueKind::vkMoney ? 1e13L : 1e15L;
      A.Min = -Top, A.Max = Top;
      A.DefaultLow = 0, A.DefaultHigh = std::min<ld>(Top, 1000), A.Window = 1000;
      break;
    }
    case TValueKind::vkDate:
    case TValueKind::vkDateTime:
      A.Unit = T.Kind == TValueKind::vkDate ? Day : 1;
      A.Min = ld(DaysFromCivil(1, 1, 1) * Day), A.Max = ld(DaysFromCivil(9999, 12, 31) * Day + Day - A.Unit);
      if (T.LastSecond > T.FirstSecond) A.Min = ld(T.FirstSecond), A.Max = ld(T.LastSecond);
      A.DefaultLow = ld(DaysFromCivil(2020, 1, 1) * Day);
      A.DefaultHigh = ld(DaysFromCivil(2025, 12, 31) * Day + Day - A.Unit);
      A.Window = ld(6 * 365 * Day);
      break;
    case TValueKind::vkTime:
      A.Min = 0, A.Max = Day - 1, A.DefaultLow = 0, A.DefaultHigh = Day - 1, A.Window = Day;
      break;
    default:
      break;
  }
  return A;
}

struct TSpan {
  ld Low, High;
};

// The values the limits leave: a list (the texts as the constraints write them) or spans on the
// grid; both empty when no value is left.
struct TAxisValues {
  bool Listed = false;
  std::vector<UnicodeString> Texts;
  std::vector<TSpan> Spans;
};

struct TOpenSpan {
  ld Low = -Infinity, High = Infinity;
};

TOpenSpan SpanOf(const TAxis& A, const TColumnBounds& B) {
  TOpenSpan S;
  if (B.Low)
    if (const auto V = A.Read(*B.Low, true)) S.Low = *V + (B.LowExclusive || A.Margin ? A.Unit : 0);
  if (B.High)
    if (const auto V = A.Read(*B.High, false)) S.High = *V - (B.HighExclusive || A.Margin ? A.Unit : 0);
  return S;
}

bool Inside(ld V, const TOpenSpan& S) { return V >= S.Low - 1e-9L && V <= S.High + 1e-9L; }

TAxisValues AxisValues(const TAxis& A, const TValueLimits& L) {
  TAxisValues R;
  const TOpenSpan Check = SpanOf(A, L.Check);
  std::vector<TOpenSpan> Pieces;
  std::vector<UnicodeString> PieceTexts;
  bool PieceLists = false;
  for (const TColumnBounds& P : L.Partitions) {
    if (P.Choices) {
      PieceLists = true;
      PieceTexts.insert(PieceTexts.end(), P.Choices->begin(), P.Choices->end());
    } else {
      Pieces.push_back(SpanOf(A, P));
    }
  }
  if (L.Check.Choices || PieceLists) {
    R.Listed = true;
    const std::vector<UnicodeString>& Candidates = L.Check.Choices ? *L.Check.Choices : PieceTexts;
    for (const UnicodeString& C : Candidates) {
      const auto V = A.Read(C, true);
      if (!V) continue;
      const bool InPieces = L.Partitions.empty() ||
                            std::any_of(Pieces.begin(), Pieces.end(), [&](const TOpenSpan& S) { return Inside(*V, S); }) ||
                            std::any_of(PieceTexts.begin(), PieceTexts.end(), [&](const UnicodeString& P) {
                              const auto W = A.Read(P, true);
                              return W && std::fabs(*W - *V) < 1e-9L;
                            });
      if (Inside(*V, Check) && InPieces && *V >= A.Min && *V <= A.Max &&
          std::find(R.Texts.begin(), R.Texts.end(), C) == R.Texts.end())
        R.Texts.push_back(C);
    }
    return R;
  }
  if (Pieces.empty()) Pieces.push_back({});
  for (const TOpenSpan& P : Pieces) {
    ld Low = std::max(P.Low, Check.Low), High = std::min(P.High, Check.High);
    if (std::isinf(Low) && std::isinf(High)) {
      Low = A.DefaultLow, High = A.DefaultHigh;
    } else if (std::isinf(High)) {
      // Moments from one bound reach the default ones where those lie beyond it.
      High = Low + A.Window;
      if (IsMoment(A.T->Kind) && A.DefaultHigh > High) High = A.DefaultHigh;
    } else if (std::isinf(Low)) {
      Low = High >= A.DefaultLow + 1 && IsNumber(A.T->Kind) ? std::max(A.DefaultLow, High - A.Window) : High - A.Window;
      if (IsMoment(A.T->Kind) && A.DefaultLow < Low) Low = A.DefaultLow;
    }
    Low = A.Up(std::max(Low, A.Min));
    High = A.Down(std::min(High, A.Max));
    if (Low <= High) R.Spans.push_back({Low, High});
  }
  return R;
}

// The moments of a span as fields: a date's year, month and day (days 1 to 28, which every month
// has), a time's hours, minutes and seconds.
UnicodeString MomentRange(const TColumnType& T, ld Low, ld High) {
  std::vector<TField> F;
  if (T.Kind != TValueKind::vkTime) {
    F = {{1, 9999, 4, u"-"}, {1, 12, 2, u"-"}, {1, 28, 2, {}}};
    if (T.Kind == TValueKind::vkDateTime) F.back().After = u" ";
  }
  if (T.Kind != TValueKind::vkDate) {
    F.push_back({0, 23, 2, u":"});
    F.push_back({0, 59, 2, u":"});
    F.push_back({0, 59, 2, {}});
  }
  const auto Tuple = [&](ld V, bool Low) -> std::optional<std::vector<int64_t>> {
    int64_t S = static_cast<int64_t>(V);
    int64_t Days = S >= 0 ? S / Day : -((-S + Day - 1) / Day);
    int64_t Clock = S - Days * Day;
    std::vector<int64_t> R;
    if (T.Kind != TValueKind::vkTime) {
      int64_t Y;
      int32_t M, D;
      CivilFromDays(Days, Y, M, D);
      if (D > 28) {
        if (Low) {  // the first day of the next month
          Clock = 0;
          D = 1;
          if (++M > 12) M = 1, ++Y;
        } else {
          D = 28;
          Clock = Day - 1;
        }
      }
      R = {Y, M, D};
    }
    if (T.Kind != TValueKind::vkDate) R.insert(R.end(), {Clock / 3600, Clock / 60 % 60, Clock % 60});
    return R;
  };
  const auto Lo = Tuple(Low, true), Hi = Tuple(High, false);
  if (*Hi < *Lo) return {};
  return TupleRange(F, *Lo, *Hi);
}

UnicodeString ZoneSuffix(const TColumnType& T) { return T.Zone ? u"\\+00" : u""; }

// Whether the end of a group around S is found where it ends: the engine counts its parentheses,
// escaped or not.
bool Balanced(UnicodeStringView S) {
  int Depth = 0;
  for (const char16_t C : S) {
    if (C == u'(') ++Depth;
    if (C == u')' && --Depth < 0) return false;
  }
  return Depth == 0;
}

enum class TChoices { Drawn, Unique };

// One of the texts, each alike. Quoted: the text of an array's element in double quotes, its
// quotation marks and backslashes escaped. Texts whose parentheses would end the alternation's
// group early are drawn by %%WEIGHTED (a unique column's stand as alternatives of the whole).
UnicodeString ChoicesPattern(const std::vector<UnicodeString>& Choices, bool Quoted = false,
                             TChoices How = TChoices::Drawn) {
  UnicodeString Body, Weighted;
  for (size_t I = 0; I < Choices.size(); ++I) {
    UnicodeString C = Choices[I];
    if (Quoted)
      for (size_t J = 0; J < C.size(); ++J)
        if (C[J] == u'"' || C[J] == u'\\') C.insert(J++, 1, u'\\');
    Body += (I ? u"|" : u"") + Literal(C);
    Weighted += I ? u"," : u"";
    for (const char16_t X : C) {
      if (X == u',' || X == u'=' || X == u'%' || X == u'\\') Weighted += u'\\';
      Weighted += X;
    }
  }
  if (Balanced(Body)) return u"(" + Body + u")";
  return How == TChoices::Unique ? Body : u"%%WEIGHTED:" + Weighted + u"%%";
}

// The values of a type the draft does not bound: lists for labels and CHECK lists, patterns of
// their form for the others. Empty for a list that lost every value.
std::optional<std::vector<UnicodeString>> ListedValues(const TColumnType& T, const TValueLimits& L) {
  std::optional<std::vector<UnicodeString>> R;
  if (!T.Labels.empty()) R = T.Labels;
  const auto Keep = [&](const std::vector<UnicodeString>& Allowed) {
    if (!R) {
      R = Allowed;
      return;
    }
    std::vector<UnicodeString> Kept;
    for (const UnicodeString& V : *R)
      if (std::find(Allowed.begin(), Allowed.end(), V) != Allowed.end()) Kept.push_back(V);
    R = std::move(Kept);
  };
  if (L.Check.Choices) Keep(*L.Check.Choices);
  std::vector<UnicodeString> Parts;
  bool Lists = false;
  for (const TColumnBounds& P : L.Partitions)
    if (P.Choices) {
      Lists = true;
      Parts.insert(Parts.end(), P.Choices->begin(), P.Choices->end());
    }
  if (Lists) Keep(Parts);
  return R;
}

UnicodeString Letters(int64_t Length) {
  if (Length == 1) return u"[A-Z]";
  const int64_t Most = Length < 0 ? 11 : std::min<int64_t>(Length - 1, 11);
  return u"[A-Z][a-z]{" + Num(std::min<int64_t>(2, Most)) + u"," + Num(Most) + u"}";
}

UnicodeString BitsPattern(const TColumnType& T) {
  const int64_t N = T.Length > 0 ? std::min<int64_t>(T.Length, 64) : 16;
  return T.Varying ? u"[01]{1," + Num(N) + u"}" : u"[01]{" + Num(N) + u"}";
}

UnicodeString Spanned(const TAxis& A, const TSpan& S) {
  const TColumnType& T = *A.T;
  const UnicodeString Lo = A.Write(S.Low), Hi = A.Write(S.High);
  switch (T.Kind) {
    case TValueKind::vkInteger: return u"%%INT:" + Lo + u"," + Hi + u"%%";
    case TValueKind::vkDate: return u"%%DATE:" + Lo + u"," + Hi + u"%%";
    case TValueKind::vkTime:
      // %%TIME%% from midnight gives nothing: those times are written as a range of texts.
      if (S.Low < 1) return MomentRange(T, S.Low, S.High) + ZoneSuffix(T);
      return u"%%TIME:" + Lo + u"," + Hi + u"%%" + ZoneSuffix(T);
    case TValueKind::vkDateTime: return u"%%DATETIME:" + Lo + u"," + Hi + u"%%" + ZoneSuffix(T);
    default: return u"%%DECIMAL:" + Lo + u"," + Hi + u"," + Num(A.Places) + u"%%";
  }
}

UnicodeString SpansPattern(const TAxis& A, const TAxisValues& V, bool Quoted = false) {
  if (V.Listed) return V.Texts.empty() ? UnicodeString() : ChoicesPattern(V.Texts, Quoted);
  std::vector<UnicodeString> Alts;
  for (const TSpan& S : V.Spans) Alts.push_back(Spanned(A, S));
  return Alts.empty() ? UnicodeString() : Alternatives(Alts);
}

// A range of the type, both bounds in it: the lower from the first half of the values, the upper
// from the second, so that the lower lies below the upper. Brackets only, no parenthesis: the end
// of a group is found by counting parentheses, escaped or not, and an array's elements are one.
UnicodeString RangePattern(const TAxis& A, const TAxisValues& V) {
  if (V.Listed || V.Spans.empty()) return {};
  TSpan S = V.Spans.front();
  if (S.High - S.Low < 2 * A.Unit) return {};
  const ld Mid = A.Down(S.Low + (S.High - S.Low) / 2);
  const UnicodeString Lower = Spanned(A, {S.Low, Mid}), Upper = Spanned(A, {Mid + A.Unit, S.High});
  return u"\\[" + Lower + u"," + Upper + u"\\]";
}

// A shape as well-known text, which the MariaDB load turns into the column's value
// (ST_GeomFromText): a point for a geometry of any kind.
UnicodeString GeometryPattern(const TColumnType& T) {
  const std::string Base = Utf16ToUtf8(LowerCase(T.Declared.substr(0, T.Declared.find(u'('))));
  const UnicodeString X = u"%%DECIMAL:-180,180,4%%", Y = u"%%DECIMAL:-90,90,4%%";
  const UnicodeString Point = X + u" " + Y;
  const UnicodeString Line = Point + u"," + Point;
  if (Base == "linestring") return u"LINESTRING\\(" + Line + u"\\)";
  if (Base == "multipoint") return u"MULTIPOINT\\(" + Line + u"\\)";
  if (Base == "multilinestring") return u"MULTILINESTRING\\(\\(" + Line + u"\\)\\)";
  // A triangle about a point, closed where it starts.
  const UnicodeString Ring = u"\\(\\(0 0,%%INT:1,9%% 0,0 %%INT:1,9%%,0 0\\)\\)";
  if (Base == "polygon") return u"POLYGON" + Ring;
  if (Base == "multipolygon") return u"MULTIPOLYGON\\(" + Ring + u"\\)";
  if (Base == "geometrycollection" || Base == "geomcollection") return u"GEOMETRYCOLLECTION\\(POINT\\(" + Point + u"\\)\\)";
  return u"POINT\\(" + Point + u"\\)";
}

// A SET's value: distinct members in their order, joined by commas. One alternative for each first
// member, each later one optional: the pattern grows with the square of the members, not 2^n.
UnicodeString SetPattern(const std::vector<UnicodeString>& Members) {
  std::vector<UnicodeString> Alts;
  for (size_t I = 0; I < Members.size(); ++I) {
    UnicodeString A = Literal(Members[I]);
    for (size_t J = I + 1; J < Members.size(); ++J) A += u"(," + Literal(Members[J]) + u")?";
    Alts.push_back(A);
  }
  UnicodeString Body;
  for (const UnicodeString& A : Alts) Body += (Body.empty() ? u"" : u"|") + A;
  return u"(" + Body + u")";
}

UnicodeString OtherPattern(const TColumnType& T, bool Quoted) {
  const bool Pg = T.Dialect == ddPostgres;
  // A quotation mark or a backslash of the value, in an array's element in quotes, is escaped.
  const UnicodeString Q = Quoted ? u"\\\\\"" : u"\"";
  switch (T.Kind) {
    case TValueKind::vkBool: return Pg ? u"(true|false)" : u"[01]";
    case TValueKind::vkUuid: return u"%%UUID%%";
    case TValueKind::vkJson:
      return u"\\{" + Q + u"id" + Q + u": %%INT:1,1000%%, " + Q + u"name" + Q + u": " + Q + u"[A-Z][a-z]{2,11}" + Q +
             u", " + Q + u"active" + Q + u": (true|false)\\}";
    case TValueKind::vkXml: return u"<item id=" + Q + u"%%INT:1,1000%%" + Q + u">[A-Z][a-z]{2,11}</item>";
    case TValueKind::vkInet: return u"%%INT:1,223%%\\.%%INT:0,255%%\\.%%INT:0,255%%\\.%%INT:1,254%%";
    case TValueKind::vkCidr: return u"%%INT:1,223%%\\.%%INT:0,255%%\\.%%INT:0,255%%\\.0/24";
    case TValueKind::vkMacAddr: return u"([0-9a-f]{2}:){5}[0-9a-f]{2}";
    case TValueKind::vkMacAddr8: return u"([0-9a-f]{2}:){7}[0-9a-f]{2}";
    case TValueKind::vkInterval: return u"%%INT:0,30%% days %%INT:0,23%%:%%INT:10,59%%:00";
    case TValueKind::vkBytes:
      // MariaDB's binary strings take the text's bytes, as many as the column holds.
      if (T.Dialect == ddMySQL && T.Length > 0) return u"[0-9a-f]{1," + Num(std::min<int64_t>(T.Length, 32)) + u"}";
      if (!Pg) return u"([0-9a-f]{2}){1,16}";
      return Quoted ? u"\\\\\\\\x([0-9a-f]{2}){1,16}" : u"\\\\x([0-9a-f]{2}){1,16}";
    case TValueKind::vkBits: return BitsPattern(T);
    case TValueKind::vkTsVector: return u"[a-z]{3,9}( [a-z]{3,9}){0,5}";
    case TValueKind::vkGeometry: return GeometryPattern(T);
    default: return Letters(T.Length);
  }
}

}  // namespace

namespace {

UnicodeString ElementPattern(const TColumnType& T, const TValueLimits& L, bool Quoted) {
  if (IsNumber(T.Kind) || IsMoment(T.Kind)) {
    const TAxis A = AxisOf(T, L);
    const TAxisValues V = AxisValues(A, L);
    return T.Range ? RangePattern(A, V) : SpansPattern(A, V, Quoted);
  }
  if (T.Range) return {};
  if (const auto Listed = ListedValues(T, L)) {
    if (Listed->empty()) return {};
    // Members whose parentheses would end a group early are drawn one at a time.
    if (T.Set && Balanced(SetPattern(*Listed))) return SetPattern(*Listed);
    return ChoicesPattern(*Listed, Quoted);
  }
  return OtherPattern(T, Quoted);
}

}  // namespace

UnicodeString TypedPattern(const TColumnType& T, const TValueLimits& L) {
  if (!T.Array) return ElementPattern(T, L, false);
  TColumnType E = T;
  E.Array = false;
  const UnicodeString P = ElementPattern(E, L, true);
  // One to four elements, each in quotes.
  return P.empty() ? P : u"\\{\"" + P + u"\"(,\"" + P + u"\"){0,3}\\}";
}

namespace {

// The limits with the values a column's name asks for, where both allow some; else the limits.
UnicodeString Asked(const TColumnType& T, const TValueLimits& L, UnicodeString Lo, UnicodeString Hi) {
  if (L.Check.Choices) return TypedPattern(T, L);
  TValueLimits Wanted = L;
  TColumnBounds& B = Wanted.Check;
  if (!B.Low || BoundAbove(Lo, *B.Low)) B.Low = std::move(Lo), B.LowExclusive = false;
  if (!B.High || BoundAbove(*B.High, Hi)) B.High = std::move(Hi), B.HighExclusive = false;
  const TAxis A = AxisOf(T, Wanted);
  const UnicodeString P = SpansPattern(A, AxisValues(A, Wanted));
  return P.empty() ? TypedPattern(T, L) : P;
}

}  // namespace

UnicodeString NumberPattern(const TColumnType& T, const TValueLimits& L, double Lo, double Hi) {
  if (!IsNumber(T.Kind)) return TypedPattern(T, L);
  const TAxis A = AxisOf(T, L);
  if (Hi > A.Max || Lo < A.Min) return TypedPattern(T, L);
  return Asked(T, L, WriteNumber(Lo, 6), WriteNumber(Hi, 6));
}

UnicodeString MomentPattern(const TColumnType& T, const TValueLimits& L, UnicodeStringView Lo, UnicodeStringView Hi) {
  if (T.Kind != TValueKind::vkDate && T.Kind != TValueKind::vkDateTime) return TypedPattern(T, L);
  return Asked(T, L, UnicodeString(Lo), UnicodeString(Hi) + (T.Kind == TValueKind::vkDateTime ? u" 23:59:59" : u""));
}

namespace {

TKeyForm KeyOf(const TColumnType& T, const TValueLimits& L, int64_t Rows, bool Quoted) {
  TKeyForm K;
  const auto Unique = [&](const UnicodeString& Body) {
    K.Pattern = u"%%UNIQUE%%" + Body;
    K.Values = UniqueCount(Body);
  };
  if (IsNumber(T.Kind) || IsMoment(T.Kind)) {
    const TAxis A = AxisOf(T, L);
    const TAxisValues V = AxisValues(A, L);
    if (V.Listed) {
      if (V.Texts.empty()) K.Values = 0;
      else Unique(ChoicesPattern(V.Texts, Quoted, TChoices::Unique));
      return K;
    }
    if (V.Spans.empty()) {
      K.Values = 0;
      return K;
    }
    std::vector<UnicodeString> Alts;
    if (IsMoment(T.Kind)) {
      for (const TSpan& S : V.Spans)
        if (const UnicodeString P = MomentRange(T, S.Low, S.High); !P.empty()) Alts.push_back(P);
      if (Alts.empty()) K.Values = 0;
      else Unique(Alternatives(Alts) + ZoneSuffix(T));
      return K;
    }
    // Numbers: the row number where one span holds enough whole numbers for the rows.
    const TSpan& S = V.Spans.front();
    const ld First = std::ceil(S.Low - 1e-9L), Last = std::floor(S.High + 1e-9L);
    const ld Whole = Last - First + 1;
    if (V.Spans.size() == 1 && Whole >= 1 && (Whole >= ld(Rows) || T.Kind == TValueKind::vkInteger) &&
        std::fabs(First) < 9e18L && std::fabs(Last) < 9e18L) {
      K.Pattern = First == 1 ? UnicodeString(u"%%ROW%%") : u"%%ROW:" + Num(static_cast<int64_t>(First)) + u",1%%";
      K.Values = Whole >= ld(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(Whole);
      return K;
    }
    for (const TSpan& Sp : V.Spans) {
      const ld Scale = std::pow(10.0L, A.Places);
      const ld Lo = std::round(Sp.Low * Scale), Hi = std::round(Sp.High * Scale);
      if (std::fabs(Lo) >= 9e18L || std::fabs(Hi) >= 9e18L) continue;
      const int64_t From = static_cast<int64_t>(Lo), To = static_cast<int64_t>(Hi);
      if (A.Places == 0) {
        IntegerRange(From, To, Alts);
        continue;
      }
      if (From < 0) Alts.push_back(u"-" + GridRange(std::max<int64_t>(1, -std::min<int64_t>(To, -1)), -From, A.Places));
      if (To >= 0) Alts.push_back(GridRange(std::max<int64_t>(From, 0), To, A.Places));
    }
    if (Alts.empty()) K.Values = 0;
    else Unique(Alternatives(Alts));
    return K;
  }
  if (const auto Listed = ListedValues(T, L)) {
    if (Listed->empty()) K.Values = 0;
    else Unique(ChoicesPattern(*Listed, Quoted, TChoices::Unique));
    return K;
  }
  const bool Pg = T.Dialect == ddPostgres;
  switch (T.Kind) {
    case TValueKind::vkText:
    case TValueKind::vkUnknown:
      Unique(u"[A-Z0-9]{" + Num(T.Length > 0 ? std::min<int64_t>(T.Length, 12) : 12) + u"}");
      break;
    case TValueKind::vkUuid: Unique(u"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"); break;
    case TValueKind::vkBool: Unique(Pg ? u"(true|false)" : u"[01]"); break;
    case TValueKind::vkJson: Unique(u"\\{\"key\": \"[A-Z0-9]{12}\"\\}"); break;
    case TValueKind::vkInet: Unique(u"10\\.1[0-9]{2}\\.1[0-9]{2}\\.1[0-9]{2}"); break;
    case TValueKind::vkCidr: Unique(u"10\\.1[0-9]{2}\\.1[0-9]{2}\\.0/24"); break;
    case TValueKind::vkMacAddr: Unique(u"08:00:2b:[0-9a-f]{2}:[0-9a-f]{2}:[0-9a-f]{2}"); break;
    case TValueKind::vkMacAddr8: Unique(u"08:00:2b:ff:fe:[0-9a-f]{2}:[0-9a-f]{2}:[0-9a-f]{2}"); break;
    case TValueKind::vkInterval: Unique(u"[1-9][0-9]{0,6} seconds"); break;
    case TValueKind::vkBytes:
      Unique(Pg ? u"\\\\x[0-9a-f]{16}" : u"[0-9a-f]{" + Num(T.Length > 0 ? std::min<int64_t>(T.Length, 16) : 16) + u"}");
      break;
    case TValueKind::vkBits: Unique(u"[01]{" + Num(T.Length > 0 ? std::min<int64_t>(T.Length, 64) : 16) + u"}"); break;
    case TValueKind::vkTsVector: Unique(u"[a-z]{12}"); break;
    default: break;  // xml has no equality: it is no key
  }
  return K;
}

}  // namespace

TKeyForm KeyPattern(const TColumnType& T, const TValueLimits& L, int64_t Rows) {
  if (T.Range) return {{}, INT64_MAX};  // no range is drafted as a key
  if (!T.Array) return KeyOf(T, L, Rows, false);
  // An array of one unique element.
  TColumnType E = T;
  E.Array = false;
  TKeyForm K = KeyOf(E, L, Rows, true);
  if (IsRowForm(K.Pattern)) K.Pattern = u"\\{" + K.Pattern + u"\\}";
  else if (IsUniqueForm(K.Pattern)) K.Pattern = u"%%UNIQUE%%\\{\"" + K.Pattern.substr(10) + u"\"\\}";
  return K;
}

}  // namespace quarnel
