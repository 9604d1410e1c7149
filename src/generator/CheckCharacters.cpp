// The check characters of %%LUHN%%, %%EAN%%, %%ISBN10%% and %%IBAN%% over a finished value.
#include "generator/ValueTags.h"
#include "generator/uStrUtils.h"

namespace quarnel {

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
