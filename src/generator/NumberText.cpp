// Numbers as text, the same on every machine and locale.
#include <algorithm>
#include <charconv>
#include <iterator>

#include "generator/ValueTags.h"

namespace quarnel {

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
