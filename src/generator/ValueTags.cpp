#include "generator/ValueTags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "generator/QuarnelUnit.h"
#include "generator/uStrUtils.h"
#include "platform/Random.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;
// Room for any double written with up to 18 places.
constexpr size_t FixedTextLimit = 400;

[[noreturn]] void Bad(const UnicodeString& What) { throw EColumnError(What); }

UnicodeStringView TrimBlanks(UnicodeStringView S) {
  while (!S.empty() && S.front() == u' ') S.remove_prefix(1);
  while (!S.empty() && S.back() == u' ') S.remove_suffix(1);
  return S;
}

// The parts of an argument text, split at every ",".
std::vector<UnicodeStringView> SplitArgs(UnicodeStringView Args) {
  std::vector<UnicodeStringView> Parts;
  for (;;) {
    const size_t Comma = Args.find(u',');
    Parts.push_back(TrimBlanks(Args.substr(0, Comma)));
    if (Comma == npos) break;
    Args.remove_prefix(Comma + 1);
  }
  return Parts;
}

// A decimal number written as digits with an optional sign and point: its digits as an integer
// and how many of them follow the point. At most 36 digits.
bool ReadDecimalText(UnicodeStringView S, __int128& Digits, int& Places) {
  S = TrimBlanks(S);
  bool Negative = false;
  if (!S.empty() && (S[0] == u'-' || S[0] == u'+')) {
    Negative = S[0] == u'-';
    S.remove_prefix(1);
  }
  Digits = 0;
  Places = 0;
  int Count = 0;
  bool Point = false;
  for (char16_t C : S) {
    if (C == u'.' && !Point) {
      Point = true;
    } else if (C >= u'0' && C <= u'9') {
      if (++Count > 36) return false;
      Digits = Digits * 10 + (C - u'0');
      if (Point) ++Places;
    } else {
      return false;
    }
  }
  if (Count == 0) return false;
  if (Negative) Digits = -Digits;
  return true;
}

__int128 Pow10(int N) {
  __int128 R = 1;
  while (N-- > 0) R *= 10;
  return R;
}

// Digits / 10^Shift rounded up (Up) or down.
__int128 DivPow10(__int128 Digits, int Shift, bool Up) {
  const __int128 D = Pow10(Shift);
  __int128 Q = Digits / D;
  const __int128 R = Digits % D;
  if (R != 0 && (R > 0) == Up) Q += Up ? 1 : -1;
  return Q;
}

// A decimal argument in units of 10^-Places, rounded up or down to that grid.
int64_t ReadScaled(UnicodeStringView S, int Places, bool Up, const char16_t* Name) {
  __int128 Digits;
  int Have;
  if (!ReadDecimalText(S, Digits, Have)) Bad(UnicodeString(Name) + u" is not a number");
  __int128 V;
  if (Have <= Places) {
    const __int128 F = Pow10(Places - Have);
    const __int128 Limit = std::numeric_limits<int64_t>::max();
    if (Digits > Limit / F || Digits < -Limit / F) Bad(UnicodeString(Name) + u" is out of range");
    V = Digits * F;
  } else {
    V = DivPow10(Digits, Have - Places, Up);
  }
  if (V > std::numeric_limits<int64_t>::max() || V < -std::numeric_limits<int64_t>::max())
    Bad(UnicodeString(Name) + u" is out of range");
  return static_cast<int64_t>(V);
}

double ReadReal(UnicodeStringView S, const char16_t* Name) {
  S = TrimBlanks(S);
  std::string Ascii;
  for (char16_t C : S) {
    // Digits, sign, point and exponent only: no "inf", "nan" or hexadecimal.
    if (!((C >= u'0' && C <= u'9') || C == u'.' || C == u'-' || C == u'+' || C == u'e' || C == u'E'))
      Bad(UnicodeString(Name) + u" is not a number");
    Ascii.push_back(static_cast<char>(C));
  }
  const char* P = Ascii.data();
  const char* End = P + Ascii.size();
  if (P != End && *P == '+') ++P;
  double V = 0;
  const auto R = std::from_chars(P, End, V);
  if (P == End || R.ec != std::errc() || R.ptr != End || !std::isfinite(V)) Bad(UnicodeString(Name) + u" is not a number");
  return V;
}

int64_t ReadWhole(UnicodeStringView S, const char16_t* Name) {
  int64_t V;
  if (!TryStrToInt64(TrimBlanks(S), V)) Bad(UnicodeString(Name) + u" is not a whole number");
  return V;
}

// The exponent S of a Zipf draw.
double ReadExponent(UnicodeStringView Text) {
  const double S = ReadReal(Text, u"S");
  if (S < 0) Bad(u"S must not be negative");
  if (S > 1000) Bad(u"S must be at most 1000");
  return S;
}

int ReadPlaces(const std::vector<UnicodeStringView>& Parts, size_t I) {
  if (I >= Parts.size() || Parts[I].empty()) return 2;
  const int64_t P = ReadWhole(Parts[I], u"Places");
  if (P < 0 || P > 18) Bad(u"Places must be 0 to 18");
  return static_cast<int>(P);
}

// Low..High inclusive, each alike, over the whole signed 64-bit range.
int64_t DrawBetween(int64_t Low, int64_t High) {
  return static_cast<int64_t>(static_cast<uint64_t>(Low) + DrawUpTo(static_cast<uint64_t>(High) - static_cast<uint64_t>(Low)));
}

// ---- distributions, from uniform draws only ----

constexpr double Pi = 3.14159265358979323846;

// One standard normal draw (Box-Muller, the cosine half): two uniform draws.
double DrawStandardNormal() {
  const double U1 = DrawOpenUnit();
  const double U2 = DrawOpenUnit();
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

int64_t DrawPoisson(double Lambda) {
  if (Lambda <= 0) return 0;
  if (Lambda < 10) {
    // Multiplying uniforms until the product falls below e^-lambda.
    const double Limit = std::exp(-Lambda);
    int64_t K = 0;
    double P = DrawOpenUnit();
    while (P > Limit) {
      ++K;
      P *= DrawOpenUnit();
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
    const double U = DrawOpenUnit() - 0.5;
    const double V = DrawOpenUnit();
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
int64_t DrawZipf(const TTagArgs& A, int64_t N, double HN) {
  for (;;) {
    const double U = HN + DrawOpenUnit() * (A.HX1 - HN);
    const double X = ZipfHIntegralInverse(A.Exponent, U);
    double K = std::floor(X + 0.5);
    if (K < 1) K = 1;
    if (K > static_cast<double>(N)) K = static_cast<double>(N);
    if (K - X <= A.Shift || U >= ZipfHIntegral(A.Exponent, K + 0.5) - ZipfH(A.Exponent, K))
      return static_cast<int64_t>(K);
  }
}

int64_t DrawZipf(const TTagArgs& A) { return DrawZipf(A, A.N, A.HN); }

// The constants of A's Zipf draws over 1..A.N with A.Exponent.
void SetZipfConstants(TTagArgs& A) {
  const double S = A.Exponent;
  A.HX1 = ZipfHIntegral(S, 1.5) - 1;
  A.HN = ZipfHIntegral(S, static_cast<double>(A.N) + 0.5);
  A.Shift = 2 - ZipfHIntegralInverse(S, ZipfHIntegral(S, 2.5) - ZipfH(S, 2));
}


// WEIGHTED texts: "\x" stands for x, so "\,", "\=", "\%" and "\\" put those characters in.
UnicodeString Unescape(UnicodeStringView S) {
  UnicodeString R;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == u'\\' && I + 1 < S.size()) ++I;
    R += S[I];
  }
  return R;
}

void ReadWeighted(UnicodeStringView Args, TTagArgs& A) {
  // Items at unescaped commas, each split at its last unescaped "=".
  struct TItem {
    UnicodeStringView Text, Weight;
    bool HasWeight;
  };
  std::vector<TItem> Items;
  size_t Start = 0, Eq = npos;
  for (size_t I = 0; I <= Args.size(); ++I) {
    if (I < Args.size() && Args[I] == u'\\') {
      ++I;
      continue;
    }
    if (I == Args.size() || Args[I] == u',') {
      const UnicodeStringView Item = Args.substr(Start, I - Start);
      if (Eq == npos)
        Items.push_back({Item, {}, false});
      else
        Items.push_back({Item.substr(0, Eq - Start), Item.substr(Eq - Start + 1), true});
      Start = I + 1;
      Eq = npos;
    } else if (Args[I] == u'=') {
      Eq = I;
    }
  }
  // Weights as whole numbers in units of the finest place written.
  int Places = 0;
  for (const TItem& It : Items) {
    if (!It.HasWeight) continue;
    __int128 D;
    int P;
    if (!ReadDecimalText(It.Weight, D, P) || D < 0) Bad(u"the weight of \"" + Unescape(It.Text) + u"\" is not a number of 0 or more");
    Places = std::max(Places, P);
  }
  if (Places > 9) Bad(u"weights take at most 9 decimal places");
  uint64_t Total = 0;
  for (const TItem& It : Items) {
    const int64_t W = It.HasWeight ? ReadScaled(It.Weight, Places, false, u"a weight") : static_cast<int64_t>(Pow10(Places));
    if (static_cast<uint64_t>(W) > std::numeric_limits<uint64_t>::max() / 2 - Total) Bad(u"the weights are too large");
    Total += static_cast<uint64_t>(W);
    A.Texts.push_back(Unescape(It.Text));
    A.Ends.push_back(Total);
  }
  if (Total == 0) Bad(u"the weights are all zero");
}

}  // namespace

const TTagDef& TagDef(TTagKind Kind) { return ValueTagDefs[static_cast<size_t>(Kind)]; }

namespace {

// The position of the "%%" that ends the argument text of Def starting at ArgsBegin, or npos.
size_t ArgsClose(const TTagDef& Def, UnicodeStringView S, size_t ArgsBegin) {
  if (IsTransform(Def.Kind)) return TransformClose(S, ArgsBegin);
  for (size_t Close = ArgsBegin; Close + 1 < S.size(); ++Close) {
    if (Def.Kind == TTagKind::tkWeighted && S[Close] == u'\\') {
      ++Close;
      continue;
    }
    if (S[Close] == u'%' && S[Close + 1] == u'%') return Close;
  }
  return npos;
}

// Whether the name of Def follows at NameAt, and where it ends.
bool NameAt(const TTagDef& Def, UnicodeStringView S, size_t At, size_t& After) {
  After = At + Def.Name.size();
  return After <= S.size() && PosText(Def.Name, S.substr(At, Def.Name.size())) == 0;
}

}  // namespace

bool FindValueTag(UnicodeStringView S, size_t From, TFoundTag& Tag) {
  for (size_t I = S.find(u"%%", From); I != npos; I = S.find(u"%%", I + 1)) {
    for (const TTagDef& Def : ValueTagDefs) {
      size_t After;
      if (!NameAt(Def, S, I + 2, After)) continue;
      const bool Colon = After < S.size() && S[After] == u':';
      const bool Closed = S.substr(After, 2) == u"%%";
      if (!Def.TakesArgs) {
        if (!Closed) continue;
        Tag = {I, After + 2, &Def, {}};
        return true;
      }
      if (Closed) Bad(u"%%" + UnicodeString(Def.Name) + u"%% needs its arguments: " + UnicodeString(Def.Text));
      if (!Colon) continue;
      const size_t Close = ArgsClose(Def, S, After + 1);
      if (Close == npos) Bad(u"%%" + UnicodeString(Def.Name) + u":… has no closing %%");
      Tag = {I, Close + 2, &Def, S.substr(After + 1, Close - After - 1)};
      return true;
    }
  }
  return false;
}

namespace {

// The characters a tag's name starts with (after its "%%"), of the table and of the ten.
constexpr std::array<bool, 128> TagStarts = [] {
  std::array<bool, 128> T{};
  for (const TTagDef& Def : ValueTagDefs) T[Def.Name[0]] = true;
  for (int K = 0; K < PMacrosIndexCount; ++K) T[PredefinedMacroTexts[static_cast<size_t>(K)][2]] = true;
  return T;
}();

TPercentToken Token(TPercentToken::TKind Kind, size_t End, const TTagDef* Def = nullptr, UnicodeStringView Args = {}) {
  TPercentToken T;
  T.Kind = Kind;
  T.End = End;
  T.Def = Def;
  T.Args = Args;
  return T;
}

}  // namespace

TPercentToken NextPercentToken(UnicodeStringView S, size_t At, size_t Depth) {
  size_t Run = 0;
  while (At + Run < S.size() && S[At + Run] == u'%') ++Run;
  if (Run % 2 == 1) return Token(TPercentToken::ptText, At + 1);
  const TPercentToken Pair = Token(Depth > 0 ? TPercentToken::ptClose : TPercentToken::ptText, At + 2);
  if (Run > 2 || At + 2 >= S.size()) return Pair;
  // A tag of the table, or one of the ten predefined tags, may open here: only those whose name
  // starts with the character after the "%%" are tried.
  const char16_t First = UpCaseTable[S[At + 2]];
  if (First >= TagStarts.size() || !TagStarts[First]) return Pair;
  for (const TTagDef& Def : ValueTagDefs) {
    size_t After;
    if (Def.Name[0] != First || !NameAt(Def, S, At + 2, After)) continue;
    if (!Def.TakesArgs) {
      if (S.substr(After, 2) == u"%%") return Token(TPercentToken::ptTag, After + 2, &Def);
      continue;
    }
    if (After >= S.size() || S[After] != u':') continue;
    if (IsTransform(Def.Kind)) return Token(TPercentToken::ptOpen, After + 1, &Def);
    const size_t Close = ArgsClose(Def, S, After + 1);
    if (Close != npos) return Token(TPercentToken::ptTag, Close + 2, &Def, S.substr(After + 1, Close - After - 1));
  }
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const TPMacroTag T = PredefinedMacroTag(static_cast<TPMacrosIndex>(K));
    if (T.Tag[2] != First || PosText(T.Tag, S.substr(At, T.Tag.size())) != 0) continue;
    if (!T.HasArgs) return Token(TPercentToken::ptTag, At + T.Tag.size());
    const size_t Close = S.find(u"%%", At + T.Tag.size());
    if (Close != npos) return Token(TPercentToken::ptTag, Close + 2);
  }
  return Pair;
}

size_t TransformClose(UnicodeStringView S, size_t ArgsBegin) {
  size_t Depth = 1;
  for (size_t I = S.find(u'%', ArgsBegin); I != npos; I = S.find(u'%', I)) {
    const TPercentToken T = NextPercentToken(S, I, Depth);
    if (T.Kind == TPercentToken::ptOpen) {
      ++Depth;
    } else if (T.Kind == TPercentToken::ptClose && --Depth == 0) {
      return I;
    }
    I = T.End;
  }
  return npos;
}

void TTransforms::Append(TTagKind Kind, UnicodeStringView Text, UnicodeString& Out) {
  switch (Kind) {
    case TTagKind::tkLower: AppendLowerText(Text, Out); return;
    case TTagKind::tkUpper: AppendUpperText(Text, Out); return;
    case TTagKind::tkAscii: FAscii.Append(Text, Out); return;
    default: Out.append(Text); return;
  }
}

void TTransforms::Fill(UnicodeString& S) {
  FOut.clear();
  FOpen.clear();
  size_t From = 0;
  for (size_t I = S.find(u'%'); I != npos; I = S.find(u'%', From)) {
    const TPercentToken T = NextPercentToken(S, I, FOpen.size());
    FOut.append(S, From, I - From);
    if (T.Kind == TPercentToken::ptClose) {
      const TOpen Open = FOpen.back();
      FOpen.pop_back();
      FArg.assign(FOut, Open.ArgAt, npos);
      FOut.resize(Open.At);
      Append(Open.Kind, FArg, FOut);
    } else {
      if (T.Kind == TPercentToken::ptOpen) FOpen.push_back({T.Def->Kind, FOut.size(), FOut.size() + (T.End - I)});
      FOut.append(S, I, T.End - I);
    }
    From = T.End;
  }
  FOut.append(S, From, npos);
  S.swap(FOut);
}

UnicodeString KeySourceName(UnicodeStringView Table, UnicodeStringView Column) {
  UnicodeString Name(Table);
  Name += u'.';
  Name += Column;
  return AnsiUpperCase(Name);
}

void ResolveRefArgs(TTagArgs& A, std::shared_ptr<const TKeySource> Key) {
  A.N = Key->Rows();
  if (A.N < 1) Bad(u"the table " + A.Texts[0] + u" makes no rows to refer to");
  A.Referrers = Key->ReferrerRows();
  A.Key = std::move(Key);
  if (A.Zipf) SetZipfConstants(A);
}

// Among that table's rows up to the
// same share of their run as Row has of the referring table's, so that every slice of the
// referring table refers only to rows of the same or earlier slices of the other.
int64_t DrawRefRow(const TTagArgs& A, int64_t Row) {
  // The schema's plan gives the referring table no more rows than the key's.
  if (A.SameRow) return std::clamp<int64_t>(Row, 1, A.N);
  int64_t N = A.N;
  const int64_t Referrers = A.Referrers;
  if (Referrers > 0 && Row > 0 && Row < Referrers) {
    const auto R = static_cast<uint64_t>(Row), K = static_cast<uint64_t>(A.N), D = static_cast<uint64_t>(Referrers);
    // One machine division while the product fits 64 bits, as it does for tables under 2^32 rows.
    const uint64_t Share = ((R | K) >> 32) == 0 ? R * K / D : static_cast<uint64_t>(static_cast<unsigned __int128>(R) * K / D);
    N = std::max<int64_t>(1, static_cast<int64_t>(Share));
  }
  if (!A.Zipf) return static_cast<int64_t>(DrawBelow(static_cast<uint64_t>(N))) + 1;
  return N == A.N ? DrawZipf(A) : DrawZipf(A, N, ZipfHIntegral(A.Exponent, static_cast<double>(N) + 0.5));
}

TTagArgs ReadTagArgs(const TTagDef& Def, UnicodeStringView Args, const TKeySources* Keys) {
  TTagArgs A;
  A.Kind = Def.Kind;
  // The comma-separated arguments of the numeric tags (the first kinds, in their order), as many
  // as each takes.
  struct TForm {
    size_t Min, Max;
    const char16_t* Text;
  };
  static constexpr TForm Forms[] = {
      {2, 2, u"Min,Max"}, {2, 3, u"Min,Max,Places"}, {2, 5, u"Mean,Sd[,Places[,Min,Max]]"}, {2, 3, u"Mu,Sigma[,Places]"},
      {1, 2, u"Mean[,Places]"}, {1, 1, u"Lambda"}, {2, 2, u"N,S"},
  };
  static_assert(std::size(Forms) == static_cast<size_t>(TTagKind::tkZipf) + 1);
  std::vector<UnicodeStringView> P;
  if (static_cast<size_t>(Def.Kind) < std::size(Forms)) {
    const TForm& Form = Forms[static_cast<size_t>(Def.Kind)];
    P = SplitArgs(Args);
    if (P.size() < Form.Min || P.size() > Form.Max) Bad(UnicodeString(u"takes ") + Form.Text);
  }
  switch (Def.Kind) {
    case TTagKind::tkInt: {
      A.Low = ReadWhole(P[0], u"Min");
      A.High = ReadWhole(P[1], u"Max");
      if (A.Low > A.High) std::swap(A.Low, A.High);
      break;
    }
    case TTagKind::tkDecimal: {
      A.Places = ReadPlaces(P, 2);
      // The grid points between the two, whichever is the smaller.
      __int128 D0, D1;
      int P0, P1;
      if (!ReadDecimalText(P[0], D0, P0)) Bad(u"Min is not a number");
      if (!ReadDecimalText(P[1], D1, P1)) Bad(u"Max is not a number");
      const bool Swap = D0 * Pow10(std::max(P1 - P0, 0)) > D1 * Pow10(std::max(P0 - P1, 0));
      A.Low = ReadScaled(P[Swap ? 1 : 0], A.Places, true, Swap ? u"Max" : u"Min");
      A.High = ReadScaled(P[Swap ? 0 : 1], A.Places, false, Swap ? u"Min" : u"Max");
      if (A.Low > A.High) Bad(u"no value with " + Format(u"%d", {int64_t(A.Places)}) + u" decimal places lies between Min and Max");
      break;
    }
    case TTagKind::tkNormal: {
      if (P.size() == 4) Bad(u"takes Min and Max together");
      A.A = ReadReal(P[0], u"Mean");
      A.B = ReadReal(P[1], u"Sd");
      if (A.B < 0) Bad(u"Sd must not be negative");
      if (std::fabs(A.A) + 9 * A.B > 1e300) Bad(u"Mean and Sd give values beyond the range of numbers");
      A.Places = ReadPlaces(P, 2);
      if (P.size() == 5) {
        A.Bounded = true;
        A.Min = ReadReal(P[3], u"Min");
        A.Max = ReadReal(P[4], u"Max");
        if (A.Min > A.Max) std::swap(A.Min, A.Max);
        // Redrawing must end: the range has to hold a fair share of the distribution.
        const double Share = A.B == 0 ? (A.A >= A.Min && A.A <= A.Max ? 1.0 : 0.0)
                                      : 0.5 * (std::erfc((A.Min - A.A) / (A.B * std::sqrt(2.0))) -
                                               std::erfc((A.Max - A.A) / (A.B * std::sqrt(2.0))));
        if (!(Share >= 1e-4)) Bad(u"Min to Max holds almost none of the distribution");
      }
      break;
    }
    case TTagKind::tkLogNormal: {
      A.A = ReadReal(P[0], u"Mu");
      A.B = ReadReal(P[1], u"Sigma");
      if (A.B < 0) Bad(u"Sigma must not be negative");
      if (A.A + 9 * A.B > 700) Bad(u"Mu and Sigma give values beyond the range of numbers");
      A.Places = ReadPlaces(P, 2);
      break;
    }
    case TTagKind::tkExponential: {
      A.A = ReadReal(P[0], u"Mean");
      if (A.A < 0) Bad(u"Mean must not be negative");
      if (A.A > 1e300 / 40) Bad(u"Mean gives values beyond the range of numbers");
      A.Places = ReadPlaces(P, 1);
      break;
    }
    case TTagKind::tkPoisson: {
      A.A = ReadReal(P[0], u"Lambda");
      if (A.A < 0 || A.A > 1e15) Bad(u"Lambda must be 0 to 1e15");
      break;
    }
    case TTagKind::tkZipf: {
      A.N = ReadWhole(P[0], u"N");
      if (A.N < 1) Bad(u"N must be 1 or more");
      A.Exponent = ReadExponent(P[1]);
      SetZipfConstants(A);
      break;
    }
    case TTagKind::tkWeighted:
      ReadWeighted(Args, A);
      break;
    case TTagKind::tkRef: {
      // Table.Column[,zipf=S|,same]: the table is what stands before the last full stop.
      static constexpr char16_t Form[] = u"takes Table.Column[,zipf=S|,same|,with=Column]";
      const std::vector<UnicodeStringView> Parts = SplitArgs(Args);
      if (Parts.empty() || Parts.size() > 2) Bad(Form);
      const size_t Dot = Parts[0].rfind(u'.');
      if (Dot == UnicodeStringView::npos || Dot == 0 || Dot + 1 == Parts[0].size()) Bad(Form);
      A.Texts = {UnicodeString(Parts[0].substr(0, Dot)), UnicodeString(Parts[0].substr(Dot + 1))};
      if (Parts.size() == 2 && UpperCase(UnicodeString(Parts[1])) == u"SAME") {
        A.SameRow = true;
      } else if (Parts.size() == 2 && UpperCase(UnicodeString(Parts[1].substr(0, 5))) == u"WITH=") {
        A.With = UnicodeString(TrimBlanks(Parts[1].substr(5)));
        if (A.With.empty()) Bad(Form);
      } else if (Parts.size() == 2) {
        const UnicodeStringView Z = Parts[1];
        if (Z.size() < 5 || UpperCase(UnicodeString(Z.substr(0, 5))) != u"ZIPF=") Bad(Form);
        A.Exponent = ReadExponent(Z.substr(5));
        A.Zipf = true;
      }
      if (Keys) {
        if (Keys->empty()) Bad(u"refers to a table of a schema (--schema), and this run has none");
        const auto It = Keys->find(KeySourceName(A.Texts[0], A.Texts[1]));
        if (It == Keys->end()) Bad(A.Texts[0] + u"." + A.Texts[1] + u" is not a key column of the schema");
        ResolveRefArgs(A, It->second);
      }
      break;
    }
    case TTagKind::tkField: {
      // The column's name as written (it may hold a comma), the field's number after the last comma.
      const size_t Comma = Args.rfind(u',');
      if (Comma == npos) Bad(u"takes Column,N");
      if (Comma == 0) Bad(u"Column is empty");
      A.N = ReadWhole(Args.substr(Comma + 1), u"N");
      if (A.N < 1) Bad(u"N must be 1 or more");
      A.Texts.emplace_back(Args.substr(0, Comma));
      break;
    }
    case TTagKind::tkNull: {
      __int128 D;
      int P;
      if (!ReadDecimalText(Args, D, P) || P > 16 || D < 0 || D > 100 * Pow10(P))
        Bad(u"Percent must be a number from 0 to 100");
      A.Chance = static_cast<uint64_t>(D);
      A.Scale = static_cast<uint64_t>(100 * Pow10(P));
      break;
    }
    default:
      break;
  }
  return A;
}

void AppendDrawnValue(const TTagArgs& A, UnicodeString& Out, int64_t Row) {
  switch (A.Kind) {
    case TTagKind::tkInt:
      AppendInt64Text(Out, DrawBetween(A.Low, A.High));
      return;
    case TTagKind::tkDecimal:
      // Exact: a whole number of units of the last place, the point put in.
      AppendScaledText(Out, DrawBetween(A.Low, A.High), A.Places);
      return;
    case TTagKind::tkNormal: {
      double X;
      do {
        X = A.A + A.B * DrawStandardNormal();
      } while (A.Bounded && (X < A.Min || X > A.Max));
      AppendFixedText(Out, X, A.Places);
      return;
    }
    case TTagKind::tkLogNormal:
      AppendFixedText(Out, std::exp(A.A + A.B * DrawStandardNormal()), A.Places);
      return;
    case TTagKind::tkExponential:
      AppendFixedText(Out, -A.A * std::log(DrawOpenUnit()), A.Places);
      return;
    case TTagKind::tkPoisson:
      AppendInt64Text(Out, DrawPoisson(A.A));
      return;
    case TTagKind::tkZipf:
      AppendInt64Text(Out, DrawZipf(A));
      return;
    case TTagKind::tkRef:
      // Only the row is drawn; its key is computed, never looked up.
      if (A.Key) A.Key->AppendKeyAt(DrawRefRow(A, Row), Out);
      return;
    case TTagKind::tkWeighted: {
      const uint64_t R = DrawBelow(A.Ends.back());
      const size_t I = static_cast<size_t>(std::upper_bound(A.Ends.begin(), A.Ends.end(), R) - A.Ends.begin());
      Out += A.Texts[I];
      return;
    }
    case TTagKind::tkUuid: {
      // 122 drawn bits, the version (4) and the variant (10) fixed.
      uint64_t Hi = DrawUpTo(~uint64_t(0)), Lo = DrawUpTo(~uint64_t(0));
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

bool DrawNull(const TTagArgs& A) { return DrawBelow(A.Scale) < A.Chance; }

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

void AppendCheckValue(TTagKind Kind, UnicodeStringView Before, UnicodeStringView After, UnicodeString& Out) {
  auto IsDigit = [](char16_t C) { return C >= u'0' && C <= u'9'; };
  switch (Kind) {
    case TTagKind::tkLuhn:
    case TTagKind::tkEan: {
      // From the digit next to the check digit leftwards: Luhn doubles it and every second one,
      // GS1 weighs it 3 and the others 1 and 3 in turn.
      unsigned Sum = 0, K = 0;
      for (size_t I = Before.size(); I-- > 0;) {
        if (!IsDigit(Before[I])) continue;
        unsigned D = Before[I] - u'0';
        if (Kind == TTagKind::tkLuhn) {
          if (K % 2 == 0) D = D * 2 > 9 ? D * 2 - 9 : D * 2;
        } else {
          D *= K % 2 == 0 ? 3 : 1;
        }
        Sum += D;
        ++K;
      }
      Out += static_cast<char16_t>(u'0' + (10 - Sum % 10) % 10);
      return;
    }
    case TTagKind::tkIsbn10: {
      // The last nine digits d1..d9: the check is the sum of i * di modulo 11, 10 written "X".
      unsigned Sum = 0, Weight = 9;
      for (size_t I = Before.size(); I-- > 0 && Weight > 0;) {
        if (!IsDigit(Before[I])) continue;
        Sum += (Before[I] - u'0') * Weight--;
      }
      const unsigned C = Sum % 11;
      Out += C == 10 ? u'X' : static_cast<char16_t>(u'0' + C);
      return;
    }
    case TTagKind::tkIban: {
      // ISO 13616: the text after the check digits, then the text before them, then "00", letters
      // as 10 to 35; the check digits are 98 minus that number modulo 97. Other characters
      // (blanks of the printed form) do not count.
      unsigned Mod = 0;
      auto Add = [&](UnicodeStringView T) {
        for (char16_t C : T) {
          if (IsDigit(C)) {
            Mod = (Mod * 10 + (C - u'0')) % 97;
          } else {
            const char16_t U = UpCaseTable[C];
            if (U >= u'A' && U <= u'Z') Mod = (Mod * 100 + (U - u'A' + 10)) % 97;
          }
        }
      };
      Add(After);
      Add(Before);
      Add(u"00");
      const unsigned C = 98 - Mod;
      Out += static_cast<char16_t>(u'0' + C / 10);
      Out += static_cast<char16_t>(u'0' + C % 10);
      return;
    }
    default:
      return;
  }
}

uint64_t DrawBelow(uint64_t N) {
  if (N <= 1) return 0;
  if (N <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return static_cast<uint64_t>(Random(static_cast<int32_t>(N)));
  if (N <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<uint64_t>(Random64(static_cast<int64_t>(N)));
  // Beyond the 63-bit draw: two 32-bit halves, redrawn above the range (at most half the time).
  for (;;) {
    const uint64_t V = static_cast<uint64_t>(Random64(int64_t(1) << 32)) << 32 | static_cast<uint64_t>(Random64(int64_t(1) << 32));
    if (V < N) return V;
  }
}

uint64_t DrawUpTo(uint64_t Span) {
  if (Span == std::numeric_limits<uint64_t>::max())
    return static_cast<uint64_t>(Random64(int64_t(1) << 32)) << 32 | static_cast<uint64_t>(Random64(int64_t(1) << 32));
  return DrawBelow(Span + 1);
}

double DrawOpenUnit() { return (static_cast<double>(DrawBelow(uint64_t(1) << 53)) + 0.5) * 0x1p-53; }

void AppendScaledText(UnicodeString& Out, int64_t V, int Places) {
  // Written backwards into a buffer and appended at once: a sign, 20 digits and a point.
  char16_t Buf[24];
  char16_t* const End = Buf + std::size(Buf);
  char16_t* P = End;
  uint64_t U = V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
  int N = 0;
  do {
    if (N == Places && N > 0) *--P = u'.';
    *--P = static_cast<char16_t>(u'0' + U % 10);
    U /= 10;
    ++N;
  } while (U || N <= Places);
  if (V < 0) *--P = u'-';
  Out.append(P, static_cast<size_t>(End - P));
}

void AppendInt64Text(UnicodeString& Out, int64_t V) { AppendScaledText(Out, V, 0); }

void AppendFixedText(UnicodeString& Out, double V, int Places) {
  char Buf[FixedTextLimit];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, Places);
  const char* P = Buf;
  if (R.ec != std::errc()) return;
  // A negative value that rounds to zero is written without its sign.
  if (*P == '-' && std::all_of(P + 1, static_cast<const char*>(R.ptr), [](char C) { return C == '0' || C == '.'; })) ++P;
  for (; P != R.ptr; ++P) Out += static_cast<char16_t>(*P);
}

}  // namespace quarnel
