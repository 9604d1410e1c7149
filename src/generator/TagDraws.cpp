// The draws of the value tags: uniform ranges, the distributions, weighted choices, UUIDs, NULLs
// and the rows a reference draws, every one from uniform draws only.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "generator/ChildRows.h"
#include "generator/ValueTags.h"
#include "platform/Random.h"

namespace quarnel {

namespace {

// Low..High inclusive, each alike, over the whole signed 64-bit range.
int64_t DrawBetween(TDraws& D, int64_t Low, int64_t High) {
  return static_cast<int64_t>(static_cast<uint64_t>(Low) + DrawUpTo(D, static_cast<uint64_t>(High) - static_cast<uint64_t>(Low)));
}

// ---- distributions, from uniform draws only ----

constexpr double Pi = 3.14159265358979323846;

// One standard normal draw (Box-Muller, the cosine half): two uniform draws.
double DrawStandardNormal(TDraws& D) {
  const double U1 = DrawOpenUnit(D);
  const double U2 = DrawOpenUnit(D);
  return std::sqrt(-2.0 * std::log(U1)) * std::cos(2.0 * Pi * U2);
}

// log(k!) for k >= 0: exact sums below 10, the Stirling series above (error below 1e-13).
double LogFactorial(double K) {
  if (K < 10) {
    double R = 0;
    for (int I = 2; I <= static_cast<int>(K); ++I) R += std::log(static_cast<double>(I));
    return R;
  }
  const double X = K + 1;
  const double X2 = 1.0 / (X * X);
  const double Series = (1.0 / 12 - X2 * (1.0 / 360 - X2 * (1.0 / 1260 - X2 / 1680))) / X;
  return (X - 0.5) * std::log(X) - X + 0.91893853320467274178 + Series;
}

int64_t DrawPoisson(TDraws& D, double Lambda) {
  if (Lambda <= 0) return 0;
  if (Lambda < 10) {
    // Multiplying uniforms until the product falls below e^-lambda.
    const double Limit = std::exp(-Lambda);
    int64_t K = 0;
    double P = DrawOpenUnit(D);
    while (P > Limit) {
      ++K;
      P *= DrawOpenUnit(D);
    }
    return K;
  }
  // Hörmann's transformed rejection with squeeze (PTRS).
  const double Slam = std::sqrt(Lambda), LogLam = std::log(Lambda);
  const double B = 0.931 + 2.53 * Slam;
  const double A = -0.059 + 0.02483 * B;
  const double InvAlpha = 1.1239 + 1.1328 / (B - 3.4);
  const double Vr = 0.9277 - 3.6224 / (B - 2);
  for (;;) {
    const double U = DrawOpenUnit(D) - 0.5;
    const double V = DrawOpenUnit(D);
    const double Us = 0.5 - std::fabs(U);
    const double K = std::floor((2 * A / Us + B) * U + Lambda + 0.43);
    if (Us >= 0.07 && V <= Vr) return static_cast<int64_t>(K);
    if (K < 0 || (Us < 0.013 && V > Us)) continue;
    if (std::log(V) + std::log(InvAlpha) - std::log(A / (Us * Us) + B) <= -Lambda + K * LogLam - LogFactorial(K))
      return static_cast<int64_t>(K);
  }
}

// Zipf over 1..N by rejection-inversion (Hörmann and Derflinger): O(1) per draw for any N.
double ZipfHelper1(double X) { return std::fabs(X) > 1e-8 ? std::log1p(X) / X : 1 - X * (0.5 - X * (1.0 / 3 - 0.25 * X)); }
double ZipfHelper2(double X) {
  return std::fabs(X) > 1e-8 ? std::expm1(X) / X : 1 + X * 0.5 * (1 + X * (1.0 / 3) * (1 + 0.25 * X));
}
double ZipfH(double S, double X) { return std::exp(-S * std::log(X)); }
double ZipfHIntegral(double S, double X) {
  const double LogX = std::log(X);
  return ZipfHelper2((1 - S) * LogX) * LogX;
}
double ZipfHIntegralInverse(double S, double X) {
  double T = X * (1 - S);
  if (T < -1) T = -1;
  return std::exp(ZipfHelper1(T) * X);
}

// Over ranks 1..N, HN its constant; A's own N and HN unless a caller narrows them.
int64_t DrawZipf(TDraws& D, const TTagArgs& A, int64_t N, double HN) {
  // S = 0: every rank alike, drawn as a whole number.
  if (A.Exponent == 0) return static_cast<int64_t>(DrawBelow(D, static_cast<uint64_t>(N))) + 1;
  for (;;) {
    const double U = HN + DrawOpenUnit(D) * (A.HX1 - HN);
    const double X = ZipfHIntegralInverse(A.Exponent, U);
    double K = std::floor(X + 0.5);
    if (K < 1) K = 1;
    if (K > static_cast<double>(N)) K = static_cast<double>(N);
    if (!(K - X <= A.Shift || U >= ZipfHIntegral(A.Exponent, K + 0.5) - ZipfH(A.Exponent, K))) continue;
    if (K < 0x1p53) return static_cast<int64_t>(K);
    // Beyond 2^53 a double holds only every other whole number or fewer: the rank is drawn
    // evenly among those that round to K, over which the chances hardly differ.
    const uint64_t Width = static_cast<uint64_t>(std::nextafter(K, 0x1p64) - K);
    const uint64_t Top = K >= 0x1p63 ? uint64_t(1) << 63 : static_cast<uint64_t>(K);
    const uint64_t Rank = Top - Width / 2 + DrawBelow(D, Width);
    return static_cast<int64_t>(std::min<uint64_t>(Rank, static_cast<uint64_t>(N)));
  }
}

int64_t DrawZipf(TDraws& D, const TTagArgs& A) { return DrawZipf(D, A, A.N, A.HN); }

}  // namespace

namespace {

// Whether the text of a NORMAL value lies from Min to Max as written: its units of the last place,
// or its value read back where they do not fit.
bool WrittenWithin(const TTagArgs& A, std::string_view Text) {
  if (A.UnitBounds && Text.size() < 19) {
    int64_t Units = 0;
    for (const char C : Text)
      if (C >= '0' && C <= '9') Units = Units * 10 + (C - '0');
    if (!Text.empty() && Text[0] == '-') Units = -Units;
    return Units >= A.LowUnits && Units <= A.HighUnits;
  }
  double V = 0;
  std::from_chars(Text.data(), Text.data() + Text.size(), V);
  return V >= A.Min && V <= A.Max;
}

}  // namespace

// The constants of A's Zipf draws over 1..A.N with A.Exponent.
void SetZipfConstants(TTagArgs& A) {
  const double S = A.Exponent;
  A.HX1 = ZipfHIntegral(S, 1.5) - 1;
  A.HN = ZipfHIntegral(S, static_cast<double>(A.N) + 0.5);
  A.Shift = 2 - ZipfHIntegralInverse(S, ZipfHIntegral(S, 2.5) - ZipfH(S, 2));
}

// The row of the key's table that a reference in row Row draws: among all that table's rows, or
// for a key that names its referring table's rows (within a cycle) among its rows up to the same
// share of their run as Row has of the referring table's, so that every slice of the referring
// table refers only to rows of the same or earlier slices of the other.
int64_t DrawRefRow(TDraws& D, const TTagArgs& A, int64_t Row) {
  // The schema's plan gives the referring table no more rows than the key's.
  if (A.SameRow) return std::clamp<int64_t>(Row, 1, A.N);
  if (A.Parents) [[unlikely]] {
    int64_t Nth;
    return A.Parents->ParentOf(Row, Nth);
  }
  int64_t N = A.N;
  const int64_t Referrers = A.Referrers;
  if (Referrers > 0 && Row > 0 && Row < Referrers) {
    const auto R = static_cast<uint64_t>(Row), K = static_cast<uint64_t>(A.N), Den = static_cast<uint64_t>(Referrers);
    // One machine division while the product fits 64 bits, as it does for tables under 2^32 rows.
    const uint64_t Share = ((R | K) >> 32) == 0 ? R * K / Den : static_cast<uint64_t>(static_cast<unsigned __int128>(R) * K / Den);
    N = std::max<int64_t>(1, static_cast<int64_t>(Share));
  }
  if (!A.Zipf) return static_cast<int64_t>(DrawBelow(D, static_cast<uint64_t>(N))) + 1;
  return N == A.N ? DrawZipf(D, A) : DrawZipf(D, A, N, ZipfHIntegral(A.Exponent, static_cast<double>(N) + 0.5));
}

void AppendDrawnValue(TDraws& D, const TTagArgs& A, UnicodeString& Out, int64_t Row) {
  switch (A.Kind) {
    case TTagKind::tkInt:
      AppendInt64Text(Out, DrawBetween(D, A.Low, A.High));
      return;
    case TTagKind::tkDecimal:
      // Exact: a whole number of units of the last place, the point put in.
      AppendScaledText(Out, DrawBetween(D, A.Low, A.High), A.Places);
      return;
    case TTagKind::tkNormal: {
      char Buf[FixedTextLimit];
      std::string_view Text;
      do {
        Text = FixedText(A.A + A.B * DrawStandardNormal(D), A.Places, Buf);
      } while (A.Bounded && !WrittenWithin(A, Text));
      for (const char C : Text) Out += static_cast<char16_t>(C);
      return;
    }
    case TTagKind::tkLogNormal:
      AppendFixedText(Out, std::exp(A.A + A.B * DrawStandardNormal(D)), A.Places);
      return;
    case TTagKind::tkExponential:
      AppendFixedText(Out, -A.A * std::log(DrawOpenUnit(D)), A.Places);
      return;
    case TTagKind::tkPoisson:
      AppendInt64Text(Out, DrawPoisson(D, A.A));
      return;
    case TTagKind::tkZipf:
      AppendInt64Text(Out, DrawZipf(D, A));
      return;
    case TTagKind::tkRef:
      // Only the row is drawn; its key is computed, never looked up.
      if (A.Key) A.Key->AppendValueAt(DrawRefRow(D, A, Row), Out);
      return;
    case TTagKind::tkWeighted: {
      const uint64_t R = DrawBelow(D, A.Ends.back());
      const size_t I = static_cast<size_t>(std::upper_bound(A.Ends.begin(), A.Ends.end(), R) - A.Ends.begin());
      Out += A.Texts[I];
      return;
    }
    case TTagKind::tkUuid: {
      // 122 drawn bits, the version (4) and the variant (10) fixed.
      uint64_t Hi = DrawUpTo(D, ~uint64_t(0)), Lo = DrawUpTo(D, ~uint64_t(0));
      Hi = (Hi & 0xFFFFFFFFFFFF0FFFu) | 0x0000000000004000u;
      Lo = (Lo & 0x3FFFFFFFFFFFFFFFu) | 0x8000000000000000u;
      constexpr char16_t Hex[] = u"0123456789abcdef";
      for (int I = 0; I < 32; ++I) {
        if (I == 8 || I == 12 || I == 16 || I == 20) Out += u'-';
        const uint64_t W = I < 16 ? Hi : Lo;
        Out += Hex[(W >> (60 - 4 * (I % 16))) & 0xF];
      }
      return;
    }
    default:
      return;
  }
}

size_t LongestDrawnValue(const TTagArgs& A) {
  switch (A.Kind) {
    case TTagKind::tkInt:
    case TTagKind::tkPoisson:
    case TTagKind::tkZipf:
      return 20;  // "-9223372036854775808"
    case TTagKind::tkDecimal:
      return 21;  // a sign, 19 digits and the point
    case TTagKind::tkNormal:
    case TTagKind::tkLogNormal:
    case TTagKind::tkExponential:
      return FixedTextLimit;
    case TTagKind::tkWeighted: {
      size_t Longest = 0;
      for (const UnicodeString& T : A.Texts) Longest = std::max(Longest, T.size());
      return Longest;
    }
    case TTagKind::tkUuid:
      return 36;
    case TTagKind::tkRef:
      return A.Key ? A.Key->LongestKey() : 0;
    default:
      return 0;
  }
}

bool DrawNull(TDraws& D, const TTagArgs& A) { return DrawBelow(D, A.Scale) < A.Chance; }

bool TagCanProduce(const TTagArgs& A, char16_t C) {
  const bool Digit = C >= u'0' && C <= u'9';
  switch (A.Kind) {
    case TTagKind::tkInt:
    case TTagKind::tkDecimal:
    case TTagKind::tkNormal:
    case TTagKind::tkLogNormal:
    case TTagKind::tkExponential:
      return Digit || C == u'-' || C == u'.';
    case TTagKind::tkPoisson:
    case TTagKind::tkZipf:
      return Digit;
    case TTagKind::tkUuid:
      return Digit || C == u'-' || (C >= u'a' && C <= u'f');
    case TTagKind::tkWeighted:
      for (const UnicodeString& T : A.Texts)
        if (T.find(C) != UnicodeString::npos) return true;
      return false;
    case TTagKind::tkRef:
      return !A.Key || A.Key->KeyCanProduce(C);
    default:
      return false;
  }
}

uint64_t DrawBelow(TDraws& D, uint64_t N) {
  if (N <= 1) return 0;
  if (N <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return static_cast<uint64_t>(D.Random(static_cast<int32_t>(N)));
  if (N <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<uint64_t>(D.Random64(static_cast<int64_t>(N)));
  // Beyond the 63-bit draw: two 32-bit halves, redrawn above the range (at most half the time).
  for (;;) {
    const uint64_t V = static_cast<uint64_t>(D.Random64(int64_t(1) << 32)) << 32 | static_cast<uint64_t>(D.Random64(int64_t(1) << 32));
    if (V < N) return V;
  }
}

uint64_t DrawUpTo(TDraws& D, uint64_t Span) {
  if (Span == std::numeric_limits<uint64_t>::max())
    return static_cast<uint64_t>(D.Random64(int64_t(1) << 32)) << 32 | static_cast<uint64_t>(D.Random64(int64_t(1) << 32));
  return DrawBelow(D, Span + 1);
}

double DrawOpenUnit(TDraws& D) { return (static_cast<double>(DrawBelow(D, uint64_t(1) << 53)) + 0.5) * 0x1p-53; }

}  // namespace quarnel
