/*
 * Turns values and errors into message text, reads integers from text, and maps, compares, trims
 * and replaces strings. The raising integer readers and the ones with a default share one
 * template, which reports failure by its result; the raising ones build their message with Format.
 * Case mapping works on one code unit at a time and never changes a string's length, which the
 * comparisons and StringReplaceAll depend on. Nothing here keeps state between calls.
 */
#include "platform/SysUtils.h"

#include <unicode/uchar.h>

#include <cstring>
#include <new>
#include <limits>
#include <type_traits>

namespace quarnel {

// FWhat is made from FMessage, not from the parameter, which has been moved from by then; this
// needs FMessage to stay declared before FWhat.
Exception::Exception(UnicodeString AMessage) : FMessage(std::move(AMessage)), FWhat(Utf16ToUtf8(FMessage)) {}

UnicodeString Format(UnicodeStringView Fmt, std::initializer_list<FormatArg> Args) {
  UnicodeString Out;
  auto Arg = Args.begin();
  for (size_t I = 0; I < Fmt.size(); ++I) {
    const char16_t C = Fmt[I];
    // A percent sign that ends the text has no specifier and is copied as it stands.
    if (C != u'%' || I + 1 >= Fmt.size()) {
      Out.push_back(C);
      continue;
    }
    if (Fmt[I + 1] == u'%') {
      Out.push_back(u'%');
      ++I;
      continue;
    }
    // %[-][width][.prec]type
    size_t J = I + 1;
    bool Left = false;
    if (J < Fmt.size() && Fmt[J] == u'-') {
      Left = true;
      ++J;
    }
    size_t Width = 0, Prec = 0;
    while (J < Fmt.size() && Fmt[J] >= u'0' && Fmt[J] <= u'9') Width = Width * 10 + (Fmt[J++] - u'0');
    if (J < Fmt.size() && Fmt[J] == u'.') {
      ++J;
      while (J < Fmt.size() && Fmt[J] >= u'0' && Fmt[J] <= u'9') Prec = Prec * 10 + (Fmt[J++] - u'0');
    }
    // The text ended inside a specifier: it is copied from its percent sign on, and no argument is
    // used up.
    if (J >= Fmt.size()) {
      Out.append(Fmt.substr(I));
      break;
    }
    const char16_t T = Fmt[J];
    UnicodeString Piece;
    // With no argument left the piece stays empty, though a width still pads it. The argument's
    // own type decides how it is written; the type letter only chooses hexadecimal for an integer.
    if (Arg != Args.end()) {
      if (const auto* N = std::get_if<int64_t>(&*Arg)) {
        if (T == u'x' || T == u'X') {
          static const char16_t* Digits = u"0123456789ABCDEF";
          uint64_t U = static_cast<uint64_t>(*N);
          // Runs at least once, so zero gives "0". A negative number is written as 64-bit two's
          // complement: -1 becomes sixteen F digits.
          do {
            Piece.insert(Piece.begin(), Digits[U & 15]);
            U >>= 4;
          } while (U);
        } else {
          Piece = IntToStr(*N);
        }
        bool Neg = !Piece.empty() && Piece[0] == u'-';
        // The sign is not counted as a digit and stays in front of the zeros: -5 with %.3d gives
        // -005.
        size_t Digits = Piece.size() - (Neg ? 1 : 0);
        if (Prec > Digits) Piece.insert(Neg ? 1 : 0, Prec - Digits, u'0');
      } else {
        Piece = std::get<UnicodeString>(*Arg);
        // For text, the precision is the greatest length: "abcdef" with %.3s gives "abc".
        if (Prec > 0 && Piece.size() > Prec) Piece.resize(Prec);
      }
      ++Arg;
    }
    if (Piece.size() < Width) {
      if (Left)
        Piece.append(Width - Piece.size(), u' ');
      else
        Piece.insert(0, Width - Piece.size(), u' ');
    }
    Out += Piece;
    // J is at the type letter; the loop's own step then moves past it.
    I = J;
  }
  return Out;
}

UnicodeString CurrentExceptionMessage() {
  try {
    // Throws the current exception again so that the handlers can sort it by type. The specific
    // types must come before std::exception, from which both derive. Outside a catch block there
    // is nothing to rethrow and the process terminates.
    throw;
  } catch (const Exception& E) {
    return E.Message();
  } catch (const std::bad_alloc&) {
    return SOutOfMemory;
  } catch (const std::exception& E) {
    return Utf8ToUtf16(E.what());
  } catch (...) {
    return SUnknownException;
  }
}

UnicodeString SysErrorMessage(int ErrorCode) {
  char Buf[256];
  // The GNU strerror_r returns the text, which may or may not be in Buf.
  const char* Text = strerror_r(ErrorCode, Buf, sizeof Buf);
  return DefaultCodePageToUtf16(Text);
}

namespace {

// Digits are gathered in the unsigned type of the same width, where wrapping is well defined, and
// the range is checked before converting. Value is written only on success.
template <typename TInt>
bool TryStrToIntT(UnicodeStringView S, TInt& Value) {
  using UInt = std::make_unsigned_t<TInt>;
  size_t I = 0;
  const size_t N = S.size();
  while (I < N && S[I] == u' ') ++I;
  bool Neg = false;
  if (I < N && (S[I] == u'-' || S[I] == u'+')) {
    Neg = S[I] == u'-';
    ++I;
  }
  bool Hex = false;
  // The prefix follows the sign, so "-$10" is read as -16.
  if (I < N && S[I] == u'$') {
    Hex = true;
    ++I;
  } else if (I + 1 < N && S[I] == u'0' && (S[I + 1] == u'x' || S[I + 1] == u'X')) {
    Hex = true;
    I += 2;
  }
  // Empty text, blanks alone, or a sign or prefix with no digit after it are refused.
  if (I >= N) return false;
  UInt Acc = 0;
  const UInt Max = static_cast<UInt>(~UInt(0));
  for (; I < N; ++I) {
    const char16_t C = S[I];
    unsigned D;
    if (C >= u'0' && C <= u'9')
      D = C - u'0';
    else if (Hex && C >= u'a' && C <= u'f')
      D = C - u'a' + 10;
    else if (Hex && C >= u'A' && C <= u'F')
      D = C - u'A' + 10;
    else
      return false;
    const UInt Base = Hex ? 16 : 10;
    // Tests for overflow before it happens. With 32 bits and Acc at 429496729, the digit 5 still
    // fits and gives 4294967295, while 6 lowers the bound to 429496728 and is refused.
    if (Acc > (Max - D) / Base) return false;
    Acc = Acc * Base + D;
  }
  if (Hex) {
    // Hexadecimal covers the whole unsigned width, read as two's complement.
    TInt V = static_cast<TInt>(Acc);
    // For 32 bits "$FFFFFFFF" gives -1, and "-$FFFFFFFF" gives 1; negating in the unsigned type
    // avoids signed overflow.
    Value = Neg ? static_cast<TInt>(UInt(0) - static_cast<UInt>(V)) : V;
    return true;
  }
  // The negative side reaches one further: "-2147483648" is a 32-bit integer, "2147483648" is not.
  const UInt Limit = static_cast<UInt>(std::numeric_limits<TInt>::max()) + (Neg ? 1 : 0);
  if (Acc > Limit) return false;
  Value = Neg ? static_cast<TInt>(UInt(0) - Acc) : static_cast<TInt>(Acc);
  return true;
}

}  // namespace

bool TryStrToInt(UnicodeStringView S, int32_t& Value) { return TryStrToIntT<int32_t>(S, Value); }
bool TryStrToInt64(UnicodeStringView S, int64_t& Value) { return TryStrToIntT<int64_t>(S, Value); }

int32_t StrToInt(UnicodeStringView S) {
  int32_t V;
  // V has no value until the reading succeeds, so it must not be used on the failing path.
  if (!TryStrToInt(S, V)) throw EConvertError(Format(SInvalidInteger, {UnicodeString(S)}));
  return V;
}

int64_t StrToInt64(UnicodeStringView S) {
  int64_t V;
  if (!TryStrToInt64(S, V)) throw EConvertError(Format(SInvalidInteger, {UnicodeString(S)}));
  return V;
}

int32_t StrToIntDef(UnicodeStringView S, int32_t Default) {
  int32_t V;
  return TryStrToInt(S, V) ? V : Default;
}

int64_t StrToInt64Def(UnicodeStringView S, int64_t Default) {
  int64_t V;
  return TryStrToInt64(S, V) ? V : Default;
}

char16_t AnsiUpperChar(char16_t C) {
  if (C < 0x80) return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - 32) : C;
  // Half of a surrogate pair has no case of its own and is kept, so characters outside the basic
  // plane do not change.
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  const UChar32 U = u_toupper(C);
  // A mapping that needs more than one code unit is dropped, so the result always fits the place
  // of the original.
  return U <= 0xFFFF ? static_cast<char16_t>(U) : C;
}

UnicodeString AnsiUpperCase(UnicodeStringView S) {
  UnicodeString R(S);
  for (auto& C : R) C = AnsiUpperChar(C);
  return R;
}

UnicodeString AnsiLowerCase(UnicodeStringView S) {
  UnicodeString R(S);
  for (auto& C : R) {
    if (C < 0x80) {
      if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C + 32);
    } else if (C < 0xD800 || C > 0xDFFF) {
      // As in AnsiUpperChar, surrogates are left alone and a result too wide for one unit is
      // ignored.
      const UChar32 U = u_tolower(C);
      if (U <= 0xFFFF) C = static_cast<char16_t>(U);
    }
  }
  return R;
}

bool AnsiSameText(UnicodeStringView A, UnicodeStringView B) {
  // Different lengths can be refused at once because the mapping is one unit to one unit; "ß"
  // therefore never equals "SS".
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I] && AnsiUpperChar(A[I]) != AnsiUpperChar(B[I])) return false;
  return true;
}

UnicodeString UpperCase(UnicodeStringView S) {
  UnicodeString R(S);
  for (auto& C : R)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - 32);
  return R;
}

UnicodeString LowerCase(UnicodeStringView S) {
  UnicodeString R(S);
  for (auto& C : R)
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C + 32);
  return R;
}

bool SameText(UnicodeStringView A, UnicodeStringView B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char16_t X = A[I], Y = B[I];
    // Both sides are folded unit by unit, so no upper-case copies are allocated.
    if (X >= u'a' && X <= u'z') X = static_cast<char16_t>(X - 32);
    if (Y >= u'a' && Y <= u'z') Y = static_cast<char16_t>(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

UnicodeString Trim(UnicodeStringView S) {
  // B < E in the first loop and E > B in the second keep the ends from crossing; text of blanks
  // alone gives an empty string.
  size_t B = 0, E = S.size();
  while (B < E && S[B] <= u' ') ++B;
  while (E > B && S[E - 1] <= u' ') --E;
  return UnicodeString(S.substr(B, E - B));
}

UnicodeString StringReplaceAll(UnicodeStringView S, UnicodeStringView OldPattern, UnicodeStringView NewPattern,
                               bool IgnoreCase) {
  // An empty pattern would be found at every position without moving From on, and the loop would
  // never end.
  if (OldPattern.empty()) return UnicodeString(S);
  UnicodeString Out;
  const UnicodeString Hay = IgnoreCase ? UpperCase(S) : UnicodeString();
  const UnicodeString Needle = IgnoreCase ? UpperCase(OldPattern) : UnicodeString();
  // The search runs over upper-cased copies or the caller's text itself. Positions found in H hold
  // for S too, as UpperCase keeps the length, so the kept parts are copied from S in their own
  // case.
  const UnicodeStringView H = IgnoreCase ? UnicodeStringView(Hay) : S;
  const UnicodeStringView P = IgnoreCase ? UnicodeStringView(Needle) : OldPattern;
  size_t From = 0;
  for (;;) {
    const size_t At = H.find(P, From);
    if (At == UnicodeStringView::npos) break;
    Out.append(S.substr(From, At - From));
    Out.append(NewPattern);
    // Goes on after the match in the source, so inserted text is not searched again and matches do
    // not overlap: "aaa" with "aa" replaced by "b" gives "ba".
    From = At + P.size();
  }
  Out.append(S.substr(From));
  return Out;
}

}  // namespace quarnel
