// Forms of a text beyond a..z: letter case by the full Unicode mapping, and plain ASCII by
// transliteration (ICU). Both are the same on every machine whatever its locale.
#pragma once

#include <memory>

#include "platform/UnicodeString.h"

namespace quarnel {

// Appends S in lower or upper case by the root locale's full case mapping: one character may
// become several ("ß" upper-cased is "SS"), characters above U+FFFF included.
void AppendLowerText(UnicodeStringView S, UnicodeString& Out);
void AppendUpperText(UnicodeStringView S, UnicodeString& Out);

// Transliterates to plain ASCII: other scripts written in Latin letters, accents and ligatures
// taken apart ("Zoë Ørsted" gives "Zoe Orsted", "Straße" "Strasse", "Москва" "Moskva"), and
// whatever has no ASCII form left out. One object serves one thread at a time.
class TAsciiTransliterator {
 public:
  TAsciiTransliterator();
  ~TAsciiTransliterator();
  TAsciiTransliterator(const TAsciiTransliterator&) = delete;
  TAsciiTransliterator& operator=(const TAsciiTransliterator&) = delete;

  void Append(UnicodeStringView S, UnicodeString& Out);

  // Whether ICU can make the transliteration (its data may be missing); Why says why not.
  static bool Available(UnicodeString& Why);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;  // made at the first text that is not plain ASCII
};

}  // namespace quarnel
