// The check characters of %%LUHN%%, %%EAN%%, %%ISBN10%% and %%IBAN%% over a finished value.
#include <array>
#include <cstdint>

#include "generator/ValueTags.h"
#include "generator/uStrUtils.h"

namespace quarnel {

namespace {

// The account number (BBAN) after an IBAN's check digits: its letters and digits, where they
// stand in the value; the blanks and hyphens of the printed form left out.
class TAccount {
 public:
  TAccount(UnicodeString& AValue, size_t From, size_t Length) : FValue(AValue) {
    for (size_t I = From; I < AValue.size() && FAt.size() < Length; ++I) {
      const char16_t C = UpCaseTable[AValue[I]];
      if ((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'Z')) FAt.push_back(I);
    }
    FWhole = FAt.size() == Length;
  }
  bool Whole() const { return FWhole; }
  char16_t operator[](size_t K) const { return UpCaseTable[FValue[FAt[K]]]; }
  bool Digits(size_t From, size_t To) const {
    for (size_t K = From; K < To; ++K)
      if ((*this)[K] < u'0' || (*this)[K] > u'9') return false;
    return true;
  }
  unsigned Digit(size_t K) const { return (*this)[K] - u'0'; }
  void Set(size_t K, char16_t C) { FValue[FAt[K]] = C; }
  void SetDigits(size_t K, unsigned Two) {
    Set(K, static_cast<char16_t>(u'0' + Two / 10));
    Set(K + 1, static_cast<char16_t>(u'0' + Two % 10));
  }
  // The digits [From, To) as a number modulo M.
  uint64_t Mod(size_t From, size_t To, uint64_t M) const {
    uint64_t R = 0;
    for (size_t K = From; K < To; ++K) R = (R * 10 + Digit(K)) % M;
    return R;
  }

 private:
  UnicodeString& FValue;
  std::vector<size_t> FAt;
  bool FWhole = false;
};

// Spain: a control digit over ten digits, weights the powers of 2 modulo 11.
unsigned SpanishControl(const TAccount& A, size_t From, bool Padded) {
  unsigned Sum = 0, Weight = Padded ? 4 : 1;  // "00" before a bank and branch code
  for (size_t K = From; K < From + (Padded ? 8 : 10); ++K) {
    Sum += A.Digit(K) * Weight;
    Weight = Weight * 2 % 11;
  }
  const unsigned C = Sum % 11;
  return C < 2 ? C : 11 - C;
}

// France and Monaco: the RIB key over bank, branch and account, an account's letters as digits.
void SetRibKey(TAccount& A) {
  if (!A.Digits(0, 10)) return;
  static constexpr char RibLetter[] = "12345678912345678923456789";
  uint64_t Account = 0;
  for (size_t K = 10; K < 21; ++K) {
    const char16_t C = A[K];
    Account = Account * 10 + (C <= u'9' ? C - u'0' : RibLetter[C - u'A'] - '0');
  }
  const uint64_t Sum = 89 * A.Mod(0, 5, 97) + 15 * A.Mod(5, 10, 97) + 3 * (Account % 97);
  A.SetDigits(21, static_cast<unsigned>(97 - Sum % 97));
}

// Italy and San Marino: the CIN letter before the account, over the 22 characters after it.
void SetCin(TAccount& A) {
  static constexpr std::array<unsigned, 26> Odd = {1,  0, 5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                                   20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
  unsigned Sum = 0;
  for (size_t K = 1; K < 23; ++K) {
    const char16_t C = A[K];
    const unsigned V = C <= u'9' ? C - u'0' : C - u'A';
    Sum += K % 2 == 1 ? Odd[V] : V;
  }
  A.Set(0, static_cast<char16_t>(u'A' + Sum % 26));
}

// Norway: the last digit, weights 5 4 3 2 7 6 5 4 3 2 modulo 11; an account for which no digit
// fits (the remainder 1) takes the next account number instead.
void SetNorwegianCheck(TAccount& A) {
  static constexpr unsigned Weights[] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  for (int Tries = 0; Tries < 10; ++Tries) {
    unsigned Sum = 0;
    for (size_t K = 0; K < 10; ++K) Sum += A.Digit(K) * Weights[K];
    const unsigned C = (11 - Sum % 11) % 11;
    if (C < 10) {
      A.Set(10, static_cast<char16_t>(u'0' + C));
      return;
    }
    A.Set(9, static_cast<char16_t>(u'0' + (A.Digit(9) + 1) % 10));
  }
}

}  // namespace

void SetNationalCheckDigits(UnicodeStringView Before, UnicodeString& Value, size_t From) {
  // The country: the last two letters or digits before the tag.
  char16_t Country[2] = {0, 0};
  int Found = 0;
  for (size_t I = Before.size(); I-- > 0 && Found < 2;) {
    const char16_t C = UpCaseTable[Before[I]];
    if ((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'Z')) Country[1 - Found++] = C;
  }
  const UnicodeString Code(Country, 2);
  // The countries whose account numbers hold check digits, by the length of their BBAN.
  const auto Account = [&](size_t Length) { return TAccount(Value, From, Length); };
  if (Code == u"BE") {
    TAccount A = Account(12);
    if (!A.Whole() || !A.Digits(0, 10)) return;
    const unsigned C = static_cast<unsigned>(A.Mod(0, 10, 97));
    A.SetDigits(10, C == 0 ? 97 : C);
  } else if (Code == u"ES") {
    TAccount A = Account(20);
    if (!A.Whole() || !A.Digits(0, 20)) return;
    A.Set(8, static_cast<char16_t>(u'0' + SpanishControl(A, 0, true)));
    A.Set(9, static_cast<char16_t>(u'0' + SpanishControl(A, 10, false)));
  } else if (Code == u"FR" || Code == u"MC") {
    TAccount A = Account(23);
    if (A.Whole()) SetRibKey(A);
  } else if (Code == u"IT" || Code == u"SM") {
    TAccount A = Account(23);
    if (A.Whole()) SetCin(A);
  } else if (Code == u"PL") {
    TAccount A = Account(24);
    if (!A.Whole() || !A.Digits(0, 7)) return;
    static constexpr unsigned Weights[] = {3, 9, 7, 1, 3, 9, 7};
    unsigned Sum = 0;
    for (size_t K = 0; K < 7; ++K) Sum += A.Digit(K) * Weights[K];
    A.Set(7, static_cast<char16_t>(u'0' + (10 - Sum % 10) % 10));
  } else if (Code == u"NO") {
    TAccount A = Account(11);
    if (A.Whole() && A.Digits(0, 11)) SetNorwegianCheck(A);
  } else {
    // ISO 7064 MOD 97-10 over the whole account number: its last two digits make it 1 modulo 97.
    static constexpr std::pair<const char16_t*, size_t> Mod97[] = {
        {u"BA", 16}, {u"ME", 18}, {u"PT", 21}, {u"RS", 18}, {u"SI", 15}};
    for (const auto& [Name, Length] : Mod97) {
      if (Code != Name) continue;
      TAccount A = Account(Length);
      if (!A.Whole() || !A.Digits(0, Length)) return;
      const uint64_t Head = A.Mod(0, Length - 2, 97);
      A.SetDigits(Length - 2, static_cast<unsigned>((98 - Head * 100 % 97) % 97));
      return;
    }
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

}  // namespace quarnel
