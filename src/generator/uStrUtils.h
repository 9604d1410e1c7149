// String helpers of the value generator: the tag search.
#pragma once

#include <array>
#include <cstddef>

#include "platform/UnicodeString.h"

namespace quarnel {

namespace detail {
constexpr std::array<char16_t, 65536> MakeUpCaseTable() {
  std::array<char16_t, 65536> T{};
  for (size_t I = 0; I < T.size(); ++I) T[I] = static_cast<char16_t>(I);
  for (char16_t C = u'a'; C <= u'z'; ++C) T[C] = static_cast<char16_t>(C - 32);
  return T;
}
}  // namespace detail

// Only a..z fold (to A..Z); every other code maps to itself, so tags match ASCII letters in
// either case and nothing else. Built at compile time, shared by every search.
inline constexpr std::array<char16_t, 65536> UpCaseTable = detail::MakeUpCaseTable();

// The first position at or after Start where SubStr occurs in S, comparing through
// UpCaseTable; npos when there is none. An empty SubStr is never found, so a caller's
// "replace and search on" loop always ends.
size_t PosText(UnicodeStringView SubStr, UnicodeStringView S, size_t Start = 0) noexcept;

}  // namespace quarnel
