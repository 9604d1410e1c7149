// How the pattern engine reads a pattern's text, shared by the engine and its checker: a surrogate
// pair is one character, and lengths are counted with saturation, never wrapping round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel::pattern_text {

constexpr char32_t FirstSupplementary = 0x10000;
constexpr size_t NoMatch = std::numeric_limits<size_t>::max();
constexpr uint64_t Saturated = std::numeric_limits<uint64_t>::max();

inline bool IsHighSurrogate(char32_t C) { return C >= 0xD800 && C <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// The character at S[I]: a surrogate pair is one character, every other code unit one too (a
// lone surrogate included). Width receives its code units.
inline char32_t CharAt(UnicodeStringView S, size_t I, size_t End, size_t& Width) {
  const char32_t C = S[I];
  if (IsHighSurrogate(C) && I + 1 < End && IsLowSurrogate(S[I + 1])) {
    Width = 2;
    return FirstSupplementary + ((C - 0xD800) << 10) + (char32_t(S[I + 1]) - 0xDC00);
  }
  Width = 1;
  return C;
}

// The closing ")" of every "(" of P in Match (NoMatch where there is none): plain depth counting,
// blind to escapes and classes. Within a group's text the match of an inner "(" never lies beyond
// the group, so one pass serves all. Open is scratch space. Match stays empty for a pattern
// without "(".
inline void MatchGroups(UnicodeStringView P, std::vector<size_t>& Match, std::vector<size_t>& Open) {
  Match.clear();
  Open.clear();
  if (P.find(u'(') == UnicodeStringView::npos) return;
  Match.assign(P.size(), NoMatch);
  for (size_t I = 0; I < P.size(); ++I) {
    if (P[I] == u'(') {
      Open.push_back(I);
    } else if (P[I] == u')' && !Open.empty()) {
      Match[Open.back()] = I;
      Open.pop_back();
    }
  }
}

// The parts of a class text C, in order: Part(Lo, Hi, At, Width) for a range "lo-hi" (reversed when
// Hi < Lo) and for a single character (Lo == Hi), At and Width its place in C. A "-" that stands
// first, last or right after a range is a single character.
template <typename F>
void ForEachClassPart(UnicodeStringView C, F&& Part) {
  const size_t Len = C.size();
  size_t I = 0;
  while (I < Len) {
    size_t LoWidth, HiWidth;
    const char32_t Lo = CharAt(C, I, Len, LoWidth);
    if (I + LoWidth + 1 < Len && C[I + LoWidth] == u'-') {
      const char32_t Hi = CharAt(C, I + LoWidth + 1, Len, HiWidth);
      Part(Lo, Hi, I, LoWidth + 1 + HiWidth);
      I += LoWidth + 1 + HiWidth;
    } else {
      Part(Lo, Lo, I, LoWidth);
      I += LoWidth;
    }
  }
}

inline uint64_t SatMul(uint64_t A, uint64_t B) {
  if (A == 0 || B == 0) return 0;
  return A > Saturated / B ? Saturated : A * B;
}

inline uint64_t SatAdd(uint64_t A, uint64_t B) { return A > Saturated - B ? Saturated : A + B; }

}  // namespace quarnel::pattern_text
