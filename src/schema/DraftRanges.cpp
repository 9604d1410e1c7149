/*
 * Turns numeric spans into patterns by splitting the bounds into fields and recursing over them.
 * The tuple and grid entry points and DigitRange all end in Tuples, which writes the leading
 * fields the bounds share, then splits the rest into a low edge, a free middle and a high edge
 * that do not overlap, so no text comes twice. Tuples and DigitRange call each other: a field of
 * several digits becomes a tuple of single digits. IntegerRange goes by digit count instead, since
 * its texts have no leading zeros. The bounds must be in order, low before high.
 */
#include "schema/DraftRanges.h"

#include <algorithm>

#include "schema/DraftValues.h"

namespace quarnel {

namespace {

UnicodeString Padded(int64_t V, int Width) { return Format(u"%." + Num(Width) + u"d", {V}); }

UnicodeString Tuples(const std::vector<TField>& F, const std::vector<int64_t>& Lo, const std::vector<int64_t>& Hi, size_t I,
                     bool TightLo, bool TightHi);

// V must not be negative and must fit in Width, since higher digits are dropped; 7 at Width 3
// gives {0, 0, 7}.
std::vector<int64_t> Digits(int64_t V, int Width) {
  std::vector<int64_t> D(static_cast<size_t>(Width));
  for (int I = Width - 1; I >= 0; --I, V /= 10) D[static_cast<size_t>(I)] = V % 10;
  return D;
}

// The zero-padded numbers of Width digits from A to B.
UnicodeString DigitRange(int64_t A, int64_t B, int Width) {
  if (Width == 1)
    return A == B ? Num(A) : A == 0 && B == 9 ? UnicodeString(u"[0-9]") : u"[" + Num(A) + u"-" + Num(B) + u"]";
  // 25 to 99 at Width 2 becomes the fields {2, 5} to {9, 9} and comes back as (2[5-9]|[3-9][0-9]).
  const std::vector<TField> F(static_cast<size_t>(Width), TField{0, 9, 1, {}});
  return Tuples(F, Digits(A, Width), Digits(B, Width), 0, true, true);
}

// The tuples from field I on; TightLo / TightHi: the fields before I are those of Lo / Hi, so that
// the rest must not go below / above theirs.
UnicodeString Tuples(const std::vector<TField>& F, const std::vector<int64_t>& Lo, const std::vector<int64_t>& Hi, size_t I,
                     bool TightLo, bool TightHi) {
  if (I == F.size()) return {};
  const auto AtMin = [&](size_t From) {
    for (size_t J = From; J < F.size(); ++J)
      if (Lo[J] != F[J].Min) return false;
    return true;
  };
  const auto AtMax = [&](size_t From) {
    for (size_t J = From; J < F.size(); ++J)
      if (Hi[J] != F[J].Max) return false;
    return true;
  };
  // A bound that the remaining fields cannot cross is released, so that 00 to 99 ends as [0-9]{2}
  // without any split.
  if (TightLo && AtMin(I)) TightLo = false;
  if (TightHi && AtMax(I)) TightHi = false;
  const TField& G = F[I];
  const UnicodeString After = Literal(G.After);
  if (!TightLo && !TightHi) {
    // Free single digits to the end: one class, counted.
    size_t Free = 0;
    while (I + Free < F.size() && F[I + Free].Width == 1 && F[I + Free].Min == 0 && F[I + Free].Max == 9 &&
           F[I + Free].After.empty())
      ++Free;
    // The run must reach the last field, because this return writes nothing after it.
    if (Free > 1 && I + Free == F.size()) return u"[0-9]{" + Num(static_cast<int64_t>(Free)) + u"}";
    return DigitRange(G.Min, G.Max, G.Width) + After + Tuples(F, Lo, Hi, I + 1, false, false);
  }
  const int64_t A = TightLo ? Lo[I] : G.Min, B = TightHi ? Hi[I] : G.Max;
  // While one value is possible here the bounds have not parted, so both flags go on unchanged.
  if (A == B) return Padded(A, G.Width) + After + Tuples(F, Lo, Hi, I + 1, TightLo, TightHi);
  // A bound whose later fields are at their ends takes its whole field value with the middle.
  const bool LowAlone = TightLo && !AtMin(I + 1), HighAlone = TightHi && !AtMax(I + 1);
  std::vector<UnicodeString> Alts;
  int64_t From = A, To = B;
  if (LowAlone) Alts.push_back(Padded(From++, G.Width) + After + Tuples(F, Lo, Hi, I + 1, true, false));
  // With both edges split off, neighbours such as 2 and 3 leave From at 3 and To at 2, and no
  // middle is written.
  if (HighAlone) --To;
  if (From <= To) Alts.push_back(DigitRange(From, To, G.Width) + After + Tuples(F, Lo, Hi, I + 1, false, false));
  if (HighAlone) Alts.push_back(Padded(B, G.Width) + After + Tuples(F, Lo, Hi, I + 1, false, true));
  if (Alts.size() == 1) return Alts[0];
  UnicodeString R = u"(";
  for (size_t K = 0; K < Alts.size(); ++K) R += (K ? u"|" : u"") + Alts[K];
  return R + u")";
}

int DigitCount(uint64_t V) {
  int N = 1;
  while (V >= 10) V /= 10, ++N;
  return N;
}

uint64_t Pow10(int N) {
  uint64_t R = 1;
  while (N-- > 0) R *= 10;
  return R;
}

// The whole numbers from A to B (0 <= A <= B) as they are written, without leading zeros.
void NaturalRange(uint64_t A, uint64_t B, std::vector<UnicodeString>& Alts) {
  for (int W = DigitCount(A); W <= DigitCount(B); ++W) {
    // One digit starts at 0, as Pow10(0) is 1 and would lose the zero. 25 to 138 gives 25 to 99,
    // then 100 to 138.
    const uint64_t Lo = std::max<uint64_t>(A, W == 1 ? 0 : Pow10(W - 1));
    const uint64_t Hi = W >= 19 ? B : std::min<uint64_t>(B, Pow10(W) - 1);
    if (Lo <= Hi) Alts.push_back(DigitRange(static_cast<int64_t>(Lo), static_cast<int64_t>(Hi), W));
  }
}

}  // namespace

UnicodeString TupleRange(const std::vector<TField>& F, const std::vector<int64_t>& Lo, const std::vector<int64_t>& Hi) {
  return Tuples(F, Lo, Hi, 0, true, true);
}

UnicodeString GridRange(int64_t A, int64_t B, int Places) {
  // Places + 1 keeps a digit before the point: 5 to 120 with two places has three digits and runs
  // from 0.05 to 1.20.
  const int Width = std::max(DigitCount(static_cast<uint64_t>(B)), Places + 1);
  std::vector<TField> F(static_cast<size_t>(Width), TField{0, 9, 1, {}});
  if (Places > 0) F[static_cast<size_t>(Width - Places - 1)].After = u".";
  return Tuples(F, Digits(A, Width), Digits(B, Width), 0, true, true);
}

UnicodeString Alternatives(const std::vector<UnicodeString>& Alts) {
  // The brackets below let a prefix, such as the minus sign in IntegerRange, apply to every
  // alternative.
  if (Alts.size() == 1) return Alts[0];
  UnicodeString R = u"(";
  for (size_t I = 0; I < Alts.size(); ++I) R += (I ? u"|" : u"") + Alts[I];
  return R + u")";
}

void IntegerRange(int64_t A, int64_t B, std::vector<UnicodeString>& Alts) {
  if (A < 0) {
    std::vector<UnicodeString> Negative;
    // Stopping at -1 keeps out "-0". The magnitudes run the other way round: -12 to 5 gives 1 to
    // 12 behind the minus sign, then 0 to 5.
    const int64_t Top = std::min<int64_t>(B, -1);
    NaturalRange(static_cast<uint64_t>(-(Top + 1)) + 1, static_cast<uint64_t>(-(A + 1)) + 1, Negative);
    Alts.push_back(u"-" + Alternatives(Negative));
  }
  if (B >= 0) NaturalRange(static_cast<uint64_t>(std::max<int64_t>(A, 0)), static_cast<uint64_t>(B), Alts);
}

}  // namespace quarnel
