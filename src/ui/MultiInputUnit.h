// Small modal input boxes: a white upper area with a question icon and the prompt, one edit,
// OK and Cancel. OK is enabled only while the edit holds an acceptable value, so no error
// message is ever needed: the user confirms a valid value or cancels.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "platform/UnicodeString.h"

class QWidget;

namespace quarnel {

// The characters a text box may admit; the order is the bit number in the set.
enum TAllowOnlyOption : uint8_t {
  aoCapitalAZ, aoSmallAZ, aoAZ, aoLetters, aoDigits, aoSpace, aoPeriod, aoComma, aoSemicolon,
  aoHyphenMinus, aoPlus, aoUnderscore, aoAsterisk
};

// A set of TAllowOnlyOption; the empty set admits every character.
class TAllowOnlyOptions {
 public:
  constexpr TAllowOnlyOptions() = default;
  constexpr TAllowOnlyOptions(std::initializer_list<TAllowOnlyOption> AOptions) {
    for (const TAllowOnlyOption O : AOptions) Include(O);
  }
  constexpr bool Contains(TAllowOnlyOption O) const { return (FBits >> O) & 1u; }
  constexpr void Include(TAllowOnlyOption O) { FBits = static_cast<uint16_t>(FBits | (1u << O)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TAllowOnlyOptions&) const = default;

 private:
  uint16_t FBits = 0;
};

// The edit's letter case: typed letters stay, become capitals, or become small letters.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// True when the edit's text is acceptable.
using TInputVerifierFunc = std::function<bool(const UnicodeString& AText)>;

// The rule of the text and character boxes: an empty text only when allowed; with an empty set
// any text; otherwise every UTF-16 code unit must be admitted by a member of the set
// (aoLetters brings in aoAZ, aoAZ brings in aoCapitalAZ and aoSmallAZ).
bool IsTextAllowed(const UnicodeString& AText, bool AAllowEmpty, TAllowOnlyOptions AAllowOnly);

class TMultiInputBox {
 public:
  // Each shows the dialog modally, centred on AOwner, and returns true exactly when the user
  // closed it with OK; only then is Value changed.

  // A whole number from AMin to AMax with up and down arrows (and keys) stepping by 1. The edit
  // takes only digits, and a minus sign only when AMin is negative.
  static bool NumInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText, int32_t& Value,
                          int32_t AMin, int32_t AMax);
  static bool TextInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText,
                           UnicodeString& Value, TEditCharCase ACharCase, bool AAllowEmptyString,
                           TAllowOnlyOptions AAllowOnly);
  // One character; an empty edit is never acceptable.
  static bool CharInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText, char16_t& Value,
                           TEditCharCase ACharCase, TAllowOnlyOptions AAllowOnly);
  // Acceptable when there is no verifier or the verifier says so.
  static bool TextInputBoxEx(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText,
                             UnicodeString& Value, TEditCharCase ACharCase, TInputVerifierFunc AInputVerifierFunc);
  // A real number from AMin to AMax, written and read with the user's decimal separator
  // (the default QLocale).
  static bool FloatInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText, double& Value,
                            double AMin, double AMax);

  static bool IsTextAllowed(const UnicodeString& AText, bool AAllowEmpty, TAllowOnlyOptions AAllowOnly) {
    return quarnel::IsTextAllowed(AText, AAllowEmpty, AAllowOnly);
  }
  // A whole number as the number box reads it: an optional minus sign and decimal digits,
  // within the signed 32-bit range.
  static bool TryReadInt(const UnicodeString& AText, int32_t& Value);
};

}  // namespace quarnel
