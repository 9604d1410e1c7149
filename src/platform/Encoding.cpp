/*
 * Converts between UTF-16 text and bytes in UTF-8, UTF-16 of either byte order, and a default code
 * page that falls back to another decoding for bytes that are not UTF-8. The base class builds its
 * whole-string calls on the virtual append methods, so a concrete encoding supplies only those.
 * Writing to a fixed buffer goes through EncodeInto, which stops on a character boundary and
 * reports how far it got, so a caller can resume with the rest. Reading in blocks relies on
 * IncompleteTail, which looks only at the last few bytes. The shared encodings are static objects
 * recognised by address.
 */
#include "platform/Encoding.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarnel {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

inline bool IsHighSurrogate(uint32_t C) { return C >= 0xD800 && C <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// The system's 8-bit code page on this platform: UTF-8, with Windows-1252 for input that is not
// valid UTF-8, so that files made on Windows still load. No byte-order mark.
class TDefaultCodePageEncoding final : public TUTF8Encoding {
 public:
  std::unique_ptr<TEncoding> Clone() const override { return std::make_unique<TDefaultCodePageEncoding>(); }
  std::string_view GetPreamble() const override { return {}; }
  // Replaces the inherited strict check, so this decoder accepts any bytes and always returns
  // true.
  bool AppendString(std::string_view Bytes, UnicodeString& Out) const override {
    Out += DefaultCodePageToUtf16(Bytes);
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEncoding

size_t TEncoding::IncompleteTail(std::string_view, size_t& Missing) const {
  Missing = 0;
  return 0;
}

// The result of AppendString is dropped: when a strict encoding rejects the bytes, Out is still
// empty, so the caller gets an empty string and no other sign of failure.
UnicodeString TEncoding::GetString(std::string_view Bytes) const {
  UnicodeString Out;
  AppendString(Bytes, Out);
  return Out;
}

std::string TEncoding::GetBytes(UnicodeStringView Chars) const {
  std::string Out;
  AppendBytes(Chars, Out);
  return Out;
}

// Encodes the whole text just to measure it, so it costs as much as GetBytes; a caller that needs
// the bytes as well should call GetBytes once and take its size.
int TEncoding::GetByteCount(UnicodeStringView Chars) const { return static_cast<int>(GetBytes(Chars).size()); }

int TEncoding::GetCharCount(std::string_view Bytes) const { return static_cast<int>(GetString(Bytes).size()); }

TEncoding* TEncoding::UTF8() {
  // A function-local static is built on first use, and the language makes that initialisation
  // thread-safe.
  static TUTF8Encoding Instance;
  return &Instance;
}

TEncoding* TEncoding::Unicode() {
  static TUnicodeEncoding Instance(false);
  return &Instance;
}

TEncoding* TEncoding::BigEndianUnicode() {
  static TUnicodeEncoding Instance(true);
  return &Instance;
}

TEncoding* TEncoding::ANSI() {
  static TDefaultCodePageEncoding Instance;
  return &Instance;
}

// Compares addresses, not kinds: an object made by Clone gives false even when it encodes exactly
// like a shared one, because its caller owns it.
bool TEncoding::IsStandardEncoding(const TEncoding* AEncoding) {
  return AEncoding != nullptr &&
         (AEncoding == UTF8() || AEncoding == Unicode() || AEncoding == BigEndianUnicode() || AEncoding == ANSI());
}

// ---------------------------------------------------------------------------------------------
// UTF-8

std::unique_ptr<TEncoding> TUTF8Encoding::Clone() const { return std::make_unique<TUTF8Encoding>(); }

bool TUTF8Encoding::AppendString(std::string_view Bytes, UnicodeString& Out) const {
  // Validation comes before the first append, since a rejected input must leave Out untouched.
  if (!Lenient() && !IsValidUtf8(Bytes)) return false;
  AppendUtf8ToUtf16(Bytes, Out);
  return true;
}

void TUTF8Encoding::AppendBytes(UnicodeStringView Chars, std::string& Out) const { AppendUtf16ToUtf8(Chars, Out); }

namespace {

// Writes the UTF-8 form of the code point that starts at S[I] (a lone surrogate as U+FFFD) if it
// fits in Room bytes; returns the bytes written (0 when it does not fit) and sets Units.
inline size_t EncodeOne(const char16_t* S, size_t I, size_t N, uint8_t* D, size_t Room, size_t& Units) {
  uint32_t C = S[I];
  Units = 1;
  if (C >= 0xD800 && C <= 0xDFFF) {
    if (IsHighSurrogate(C) && I + 1 < N && IsLowSurrogate(S[I + 1])) {
      // Each surrogate carries ten bits. For D83D DE00: 0x3D << 10 is 0xF400, the low half adds
      // 0x200, and with 0x10000 the code point is 0x1F600, later written as F0 9F 98 80.
      C = 0x10000 + ((C - 0xD800) << 10) + (S[I + 1] - 0xDC00);
      Units = 2;
    } else {
      C = kReplacement;  // UTF-8 cannot carry a lone surrogate
    }
  }
  if (C < 0x80) {
    if (Room < 1) return 0;
    D[0] = static_cast<uint8_t>(C);
    return 1;
  }
  if (C < 0x800) {
    if (Room < 2) return 0;
    D[0] = static_cast<uint8_t>(0xC0 | (C >> 6));
    D[1] = static_cast<uint8_t>(0x80 | (C & 0x3F));
    return 2;
  }
  if (C < 0x10000) {
    if (Room < 3) return 0;
    D[0] = static_cast<uint8_t>(0xE0 | (C >> 12));
    D[1] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
    D[2] = static_cast<uint8_t>(0x80 | (C & 0x3F));
    return 3;
  }
  if (Room < 4) return 0;
  D[0] = static_cast<uint8_t>(0xF0 | (C >> 18));
  D[1] = static_cast<uint8_t>(0x80 | ((C >> 12) & 0x3F));
  D[2] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
  D[3] = static_cast<uint8_t>(0x80 | (C & 0x3F));
  return 4;
}

// Copies the ASCII run at the start of S (at most Max units) as bytes; returns its length.
inline size_t CopyAsciiRun(const char16_t* S, size_t Max, uint8_t* D) {
  size_t I = 0;
#ifdef __SSE2__
  const __m128i HighBits = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (Max - I >= 8) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
    // A unit below 0x80 has none of the masked bits set, so all eight lanes compare equal to zero
    // and all 16 mask bits are set. On a mixed block the scalar loop below copies the ASCII units
    // before the first other one.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(V, HighBits), _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(D + I), _mm_packus_epi16(V, V));
    I += 8;
  }
#endif
  while (I < Max && S[I] < 0x80) {
    D[I] = static_cast<uint8_t>(S[I]);
    ++I;
  }
  return I;
}

}  // namespace

size_t TUTF8Encoding::EncodeInto(UnicodeStringView Chars, size_t& CharsUsed, uint8_t* Dest, size_t DestSize) const {
  const char16_t* S = Chars.data();
  const size_t N = Chars.size();
  size_t I = 0, Out = 0;
  while (I < N) {
    // An ASCII unit takes one byte, so the smaller of the units left and the bytes left bounds the
    // run on both sides.
    const size_t Run = CopyAsciiRun(S + I, std::min(N - I, DestSize - Out), Dest + Out);
    I += Run;
    Out += Run;
    if (I == N || Out == DestSize) break;
    size_t Units;
    const size_t Len = EncodeOne(S, I, N, Dest + Out, DestSize - Out, Units);
    if (Len == 0) break;
    Out += Len;
    I += Units;
  }
  CharsUsed = I;
  return Out;
}

namespace {

inline bool AsciiWord(uint64_t W) { return (W & 0xFF80FF80FF80FF80ull) == 0; }

// Four ASCII code units, packed into four bytes.
inline uint32_t PackAsciiWord(uint64_t W) {
  // Moves each unit's low byte down beside the previous one: "abcd" loaded little-endian is
  // 0x0064006300620061 and becomes 0x64636261, which is stored as the bytes 61 62 63 64.
  return static_cast<uint32_t>((W & 0xFF) | ((W >> 8) & 0xFF00) | ((W >> 16) & 0xFF0000) | ((W >> 24) & 0xFF000000));
}

}  // namespace

size_t TUTF8Encoding::EncodeUnchecked(UnicodeStringView Chars, uint8_t* Dest) {
  const char16_t* S = Chars.data();
  const size_t N = Chars.size();
  // Short all-ASCII texts, the commonest case by far, in two overlapping stores.
  if (N >= 4 && N <= 8) {
    uint64_t A, B;
    std::memcpy(&A, S, 8);
    // With N = 6 the two loads cover units 0-3 and 2-5, and the stores cover bytes 0-3 and 2-5.
    // The shared bytes get equal values, and N >= 4 keeps both loads inside the text.
    std::memcpy(&B, S + N - 4, 8);
    if (AsciiWord(A | B)) {
      const uint32_t PA = PackAsciiWord(A), PB = PackAsciiWord(B);
      std::memcpy(Dest, &PA, 4);
      std::memcpy(Dest + N - 4, &PB, 4);
      return N;
    }
  }
  size_t I = 0, Out = 0;
#ifdef __SSE2__
  if (N > 8) {
    const __m128i HighBits = _mm_set1_epi16(static_cast<short>(0xFF80));
    auto Ascii = [&](__m128i V) {
      return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(V, HighBits), _mm_setzero_si128())) == 0xFFFF;
    };
    while (N - I >= 8) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
      if (!Ascii(V)) break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Dest + I), _mm_packus_epi16(V, V));
      I += 8;
    }
    if (I == N) return N;
    // Fewer than eight units remain, so the last eight of the text are loaded instead, which N > 8
    // makes possible. With N = 13, units 5-12 are converted and bytes 5-7 are simply written again
    // with the same values.
    if (N - I < 8) {
      // Everything so far was ASCII, so output and input positions still agree.
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + N - 8));
      if (Ascii(V)) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Dest + N - 8), _mm_packus_epi16(V, V));
        return N;
      }
    }
    Out = I;
  }
#endif
  while (I < N) {
    const size_t Run = CopyAsciiRun(S + I, N - I, Dest + Out);
    I += Run;
    Out += Run;
    if (I == N) break;
    size_t Units;
    // A room of 4 fits the longest form, so EncodeOne never returns 0 here and the loop always
    // advances. Three bytes per unit are enough because a four-byte character uses up two units.
    Out += EncodeOne(S, I, N, Dest + Out, 4, Units);
    I += Units;
  }
  return Out;
}

// Walks back over continuation bytes to the lead byte, then compares the bytes it needs with those
// present. For a text ending in E2 82, K stops at 2, Need is 2 and Have is 1, so Missing is 1 and
// the result is 2.
size_t TUTF8Encoding::IncompleteTail(std::string_view Bytes, size_t& Missing) const {
  Missing = 0;
  const auto* B = reinterpret_cast<const unsigned char*>(Bytes.data());
  const size_t N = Bytes.size();
  // The lead byte of a cut sequence lies within the last three bytes.
  size_t K = 1;
  for (; K <= 3 && K <= N; ++K)
    if ((B[N - K] & 0xC0) != 0x80) break;
  // Either no lead byte was found at all, or three continuation bytes end the text, which no
  // sequence of at most four bytes can leave unfinished.
  if (K > 3 || K > N) return 0;
  const unsigned char Lead = B[N - K];
  size_t Need;
  // Bounds for the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
  // allow overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char Lo = 0x80, Hi = 0xBF;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Need = 1;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Need = 2;
    if (Lead == 0xE0) Lo = 0xA0;
    if (Lead == 0xED) Hi = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Need = 3;
    if (Lead == 0xF0) Lo = 0x90;
    if (Lead == 0xF4) Hi = 0x8F;
  } else {
    return 0;  // ASCII or a byte that starts nothing
  }
  const size_t Have = K - 1;
  if (Have >= Need) return 0;
  // More bytes cannot repair a wrong second byte: E0 80 returns 0, so a block reader does not wait
  // for a third.
  if (Have >= 1 && (B[N - K + 1] < Lo || B[N - K + 1] > Hi)) return 0;  // already malformed
  Missing = Need - Have;
  return K;
}

std::unique_ptr<TEncoding> TFixedUTF8Encoding::Clone() const { return std::make_unique<TUTF8Encoding>(); }

// ---------------------------------------------------------------------------------------------
// UTF-16

std::unique_ptr<TEncoding> TUnicodeEncoding::Clone() const { return std::make_unique<TUnicodeEncoding>(FBigEndian); }

bool TUnicodeEncoding::AppendString(std::string_view Bytes, UnicodeString& Out) const {
  const size_t Units = Bytes.size() / 2;
  const size_t Old = Out.size();
  Out.resize(Old + Units + (Bytes.size() & 1));
  const auto* B = reinterpret_cast<const unsigned char*>(Bytes.data());
  char16_t* D = Out.data() + Old;
  // Offset of the high byte within a unit. Little-endian 41 00 takes B[1] as high and B[0] as low,
  // giving U+0041.
  const int Hi = FBigEndian ? 0 : 1;
  for (size_t I = 0; I < Units; ++I)
    D[I] = static_cast<char16_t>((B[2 * I + Hi] << 8) | B[2 * I + (1 - Hi)]);
  if (Bytes.size() & 1) D[Units] = kReplacement;
  return true;
}

void TUnicodeEncoding::AppendBytes(UnicodeStringView Chars, std::string& Out) const {
  const size_t Old = Out.size();
  Out.resize(Old + Chars.size() * 2);
  size_t Used;
  // The buffer has exactly two bytes per unit, so everything is encoded and Used needs no check.
  EncodeInto(Chars, Used, reinterpret_cast<uint8_t*>(Out.data() + Old), Chars.size() * 2);
}

size_t TUnicodeEncoding::EncodeInto(UnicodeStringView Chars, size_t& CharsUsed, uint8_t* Dest, size_t DestSize) const {
  // Counts whole units only, so an odd last byte of Dest stays unused. For "a" followed by a
  // surrogate pair and DestSize 5, N starts at 2, drops to 1 to spare the pair, and 2 bytes are
  // written.
  size_t N = std::min(Chars.size(), DestSize / 2);
  // Keep a surrogate pair together.
  if (N > 0 && N < Chars.size() && IsHighSurrogate(Chars[N - 1]) && IsLowSurrogate(Chars[N])) --N;
  for (size_t I = 0; I < N; ++I) {
    const char16_t C = Chars[I];
    Dest[2 * I + (FBigEndian ? 1 : 0)] = static_cast<uint8_t>(C & 0xFF);
    Dest[2 * I + (FBigEndian ? 0 : 1)] = static_cast<uint8_t>(C >> 8);
  }
  CharsUsed = N;
  return N * 2;
}

size_t TUnicodeEncoding::IncompleteTail(std::string_view Bytes, size_t& Missing) const {
  const size_t N = Bytes.size();
  const size_t Odd = N & 1;
  const size_t Even = N - Odd;
  if (Even >= 2) {
    const auto* B = reinterpret_cast<const unsigned char*>(Bytes.data()) + Even - 2;
    const uint32_t Last = FBigEndian ? (B[0] << 8) | B[1] : (B[1] << 8) | B[0];
    if (IsHighSurrogate(Last)) {
      // After a high surrogate the two bytes of its partner are due; an odd byte is already the
      // first of them. The tail is then 3 bytes with 1 missing, otherwise 2 with 2 missing.
      Missing = Odd ? 1 : 2;
      return 2 + Odd;
    }
  }
  Missing = Odd;
  return Odd;
}

}  // namespace quarnel
