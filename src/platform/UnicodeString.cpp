/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 and writes integers as text. The UTF-8
 * reader and the validity check share one decoder, DecodeOne, so input passes the check exactly
 * when its conversion replaces nothing. Both step forward by the Consumed count it reports, which
 * is at least 1, so bad input cannot stall them. The functions keep no state between calls; the
 * Append forms extend the caller's buffer and the returning forms wrap them.
 */
#include "platform/UnicodeString.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarnel {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at P (1..4), or 0 with Consumed set to the
// length of the maximal ill-formed prefix to replace by one U+FFFD.
inline uint32_t DecodeOne(const unsigned char* P, const unsigned char* End, size_t& Consumed, bool& Ok) {
  const unsigned char B0 = P[0];
  Ok = true;
  if (B0 < 0x80) {
    Consumed = 1;
    return B0;
  }
  size_t Need;
  uint32_t CP;
  // Lo and Hi bound the second byte and are narrowed by some lead bytes. E0 and F0 raise Lo to
  // refuse overlong forms, ED lowers Hi to refuse surrogates, and F4 lowers it to stay within
  // U+10FFFF.
  unsigned char Lo = 0x80, Hi = 0xBF;
  // C0 and C1 fall through to the error branch: they could only begin overlong forms of ASCII.
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    Need = 1;
    CP = B0 & 0x1F;
  } else if (B0 >= 0xE0 && B0 <= 0xEF) {
    Need = 2;
    CP = B0 & 0x0F;
    if (B0 == 0xE0) Lo = 0xA0;
    if (B0 == 0xED) Hi = 0x9F;
  } else if (B0 >= 0xF0 && B0 <= 0xF4) {
    Need = 3;
    CP = B0 & 0x07;
    if (B0 == 0xF0) Lo = 0x90;
    if (B0 == 0xF4) Hi = 0x8F;
  } else {
    Ok = false;
    Consumed = 1;
    return kReplacement;
  }
  size_t I = 1;
  for (; I <= Need; ++I) {
    if (P + I >= End) break;
    const unsigned char B = P[I];
    if (B < Lo || B > Hi) break;
    // The narrowed range holds for the second byte alone; later ones may be anything from 80 to
    // BF.
    Lo = 0x80;
    Hi = 0xBF;
    CP = (CP << 6) | (B & 0x3F);
  }
  if (I <= Need) {
    Ok = false;
    Consumed = I;
    return kReplacement;
  }
  Consumed = Need + 1;
  return CP;
}

}  // namespace

void AppendUtf8ToUtf16(std::string_view Utf8, UnicodeString& Out) {
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const auto* End = P + Utf8.size();
  // No byte yields more than one code unit (a four-byte sequence yields two), so one resize
  // covers the output; the surplus is cut off at the end.
  const size_t Old = Out.size();
  Out.resize(Old + Utf8.size());
  char16_t* D = Out.data() + Old;
  while (P < End) {
    // ASCII runs are by far the commonest case: widen 16 (or 8) bytes at a time.
#ifdef __SSE2__
    while (End - P >= 16) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
      // The mask gathers the top bit of each byte, so nonzero means a non-ASCII byte is somewhere
      // in the block; the narrower steps below take over.
      if (_mm_movemask_epi8(V) != 0) break;
      const __m128i Zero = _mm_setzero_si128();
      // Interleaving with zero bytes puts each ASCII byte in the low half of a code unit.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_unpacklo_epi8(V, Zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 8), _mm_unpackhi_epi8(V, Zero));
      P += 16;
      D += 16;
    }
#endif
    while (End - P >= 8) {
      uint64_t W;
      // Copying through memcpy allows any alignment, and the mask below tests all eight top bits,
      // whatever the byte order.
      std::memcpy(&W, P, 8);
      if (W & 0x8080808080808080ull) break;
      for (int K = 0; K < 8; ++K) D[K] = P[K];
      P += 8;
      D += 8;
    }
    if (P == End) break;
    if (*P < 0x80) {
      *D++ = static_cast<char16_t>(*P++);
      continue;
    }
    size_t Consumed;
    bool Ok;
    const uint32_t CP = DecodeOne(P, End, Consumed, Ok);
    P += Consumed;
    // Above U+FFFF the value is split into a surrogate pair: U+1F600 leaves F600, giving D83D and
    // DE00.
    if (CP >= 0x10000) {
      *D++ = static_cast<char16_t>(0xD800 + ((CP - 0x10000) >> 10));
      *D++ = static_cast<char16_t>(0xDC00 + ((CP - 0x10000) & 0x3FF));
    } else {
      *D++ = static_cast<char16_t>(CP);
    }
  }
  Out.resize(static_cast<size_t>(D - Out.data()));
}

UnicodeString Utf8ToUtf16(std::string_view Utf8) {
  UnicodeString Out;
  AppendUtf8ToUtf16(Utf8, Out);
  return Out;
}

void AppendUtf16ToUtf8(UnicodeStringView Utf16, std::string& Out) {
  // One byte per code unit is the least the output can need; longer forms let the string grow.
  Out.reserve(Out.size() + Utf16.size());
  const size_t N = Utf16.size();
  for (size_t I = 0; I < N; ++I) {
    uint32_t C = Utf16[I];
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
      continue;
    }
    // The bounds test comes before the look ahead, so a high surrogate at the very end counts as
    // lone and is replaced below.
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < N && Utf16[I + 1] >= 0xDC00 && Utf16[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Utf16[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = kReplacement;
    }
    if (C < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
}

std::string Utf16ToUtf8(UnicodeStringView Utf16) {
  std::string Out;
  AppendUtf16ToUtf8(Utf16, Out);
  return Out;
}

bool IsValidUtf8(std::string_view Bytes) {
  const auto* P = reinterpret_cast<const unsigned char*>(Bytes.data());
  const auto* End = P + Bytes.size();
  while (P < End) {
    if (*P < 0x80) {
      ++P;
      continue;
    }
    size_t Consumed;
    bool Ok;
    DecodeOne(P, End, Consumed, Ok);
    if (!Ok) return false;
    P += Consumed;
  }
  return true;
}

UnicodeString Windows1252ToUtf16(std::string_view Bytes) {
  // 0x80..0x9F; the five undefined bytes map to the C1 control of the same value, as Windows does.
  static constexpr std::array<char16_t, 32> kHigh = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  UnicodeString Out;
  Out.reserve(Bytes.size());
  // Reading as unsigned char keeps high bytes from turning negative, which would break the range
  // test and the index. From A0 up, byte and code point are equal.
  for (unsigned char B : Bytes) Out.push_back(B >= 0x80 && B <= 0x9F ? kHigh[B - 0x80] : static_cast<char16_t>(B));
  return Out;
}

UnicodeString DefaultCodePageToUtf16(std::string_view Bytes) {
  return IsValidUtf8(Bytes) ? Utf8ToUtf16(Bytes) : Windows1252ToUtf16(Bytes);
}

UnicodeString IntToStr(int64_t Value) {
  // The longest result, the lowest int64_t, takes 19 digits and a sign, so 24 is enough; digits
  // are written from the end backwards.
  char Buf[24];
  char* E = Buf + sizeof Buf;
  char* P = E;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive value does
  // not fit the signed type.
  uint64_t U = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  // The body runs at least once, so zero gives "0" and not an empty text.
  do {
    *--P = static_cast<char>('0' + U % 10);
    U /= 10;
  } while (U);
  if (Value < 0) *--P = '-';
  return UnicodeString(P, E);
}

// Widens each char on its own, so a multi-byte UTF-8 sequence would not be decoded here.
UnicodeString AsciiToUnicode(std::string_view Ascii) { return UnicodeString(Ascii.begin(), Ascii.end()); }

}  // namespace quarnel
