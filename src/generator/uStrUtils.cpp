#include "generator/uStrUtils.h"

namespace quarnel {

size_t PosText(UnicodeStringView SubStr, UnicodeStringView S, size_t Start) noexcept {
  const size_t M = SubStr.size();
  const size_t N = S.size();
  if (M == 0 || Start > N || N - Start < M) return UnicodeString::npos;
  const char16_t First = UpCaseTable[SubStr[0]];
  const char16_t* const P = S.data();
  const char16_t* const Q = SubStr.data();
  const size_t Last = N - M;
  // Tags mostly start with a non-letter ("%%", "%"), which only matches itself: a plain scan
  // for that one code finds the candidates.
  const bool FirstIsLetter = First >= u'A' && First <= u'Z';
  for (size_t I = Start; I <= Last; ++I) {
    if (FirstIsLetter) {
      if (UpCaseTable[P[I]] != First) continue;
    } else if (P[I] != First) {
      continue;
    }
    size_t K = 1;
    while (K < M && UpCaseTable[P[I + K]] == UpCaseTable[Q[K]]) ++K;
    if (K == M) return I;
  }
  return UnicodeString::npos;
}

}  // namespace quarnel
