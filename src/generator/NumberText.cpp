// Numbers as text, the same on every machine and locale.
#include <algorithm>
#include <charconv>
#include <iterator>

#include "generator/ValueTags.h"

namespace quarnel {

TWholeRead ReadWholeNumber(UnicodeStringView S, int64_t& V) {
  bool Negative = false;
  if (!S.empty() && (S[0] == u'-' || S[0] == u'+')) {
    Negative = S[0] == u'-';
    S.remove_prefix(1);
  }
  if (S.empty()) return TWholeRead::wrNotANumber;
  // The magnitude in unsigned arithmetic: -2^63 fits, 2^63 does not.
  const uint64_t Most = Negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t Acc = 0;
  bool Over = false;
  for (const char16_t C : S) {
    if (C < u'0' || C > u'9') return TWholeRead::wrNotANumber;
    const unsigned D = C - u'0';
    if (Acc > (Most - D) / 10) Over = true;
    if (!Over) Acc = Acc * 10 + D;
  }
  if (Over) return TWholeRead::wrTooLarge;
  V = Negative ? static_cast<int64_t>(0 - Acc) : static_cast<int64_t>(Acc);
  return TWholeRead::wrNumber;
}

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

std::string_view FixedText(double V, int Places, char (&Buf)[FixedTextLimit]) {
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, Places);
  if (R.ec != std::errc()) return {};
  const char* P = Buf;
  // A negative value that rounds to zero is written without its sign.
  if (*P == '-' && std::all_of(P + 1, static_cast<const char*>(R.ptr), [](char C) { return C == '0' || C == '.'; })) ++P;
  return std::string_view(P, static_cast<size_t>(R.ptr - P));
}

void AppendFixedText(UnicodeString& Out, double V, int Places) {
  char Buf[FixedTextLimit];
  for (const char C : FixedText(V, Places, Buf)) Out += static_cast<char16_t>(C);
}

}  // namespace quarnel
