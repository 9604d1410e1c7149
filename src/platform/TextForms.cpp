#include "platform/TextForms.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <mutex>

namespace quarnel {

namespace {

bool IsAscii(UnicodeStringView S) {
  return std::all_of(S.begin(), S.end(), [](char16_t C) { return C < 0x80; });
}

using TCaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

void AppendCase(UnicodeStringView S, UnicodeString& Out, bool Upper) {
  if (IsAscii(S)) {
    const char16_t From = Upper ? u'a' : u'A';
    for (char16_t C : S) Out += C >= From && C <= From + 25 ? static_cast<char16_t>(Upper ? C - 32 : C + 32) : C;
    return;
  }
  const TCaseMap Map = Upper ? u_strToUpper : u_strToLower;
  const size_t Base = Out.size();
  // Room for the common case; a text that grows is mapped again into the size ICU asks for.
  Out.resize(Base + S.size() + 16);
  for (;;) {
    UErrorCode Status = U_ZERO_ERROR;
    const int32_t N = Map(Out.data() + Base, static_cast<int32_t>(Out.size() - Base), S.data(),
                          static_cast<int32_t>(S.size()), "", &Status);
    if (Status == U_BUFFER_OVERFLOW_ERROR) {
      Out.resize(Base + static_cast<size_t>(N));
      continue;
    }
    if (U_FAILURE(Status)) {
      Out.resize(Base);
      Out.append(S);  // cannot happen for valid arguments; the text is kept rather than lost
      return;
    }
    Out.resize(Base + static_cast<size_t>(N));
    return;
  }
}

// Other scripts to Latin, Latin to ASCII, and whatever is still not ASCII left out.
constexpr char SAsciiRules[] = "Any-Latin; Latin-ASCII; [:^ASCII:] Remove";

// Made once: creating it reads ICU's rules, which takes milliseconds; each user takes a clone.
struct TPrototype {
  std::unique_ptr<icu::Transliterator> Transliterator;
  UnicodeString Why;
};

const TPrototype& Prototype() {
  static const TPrototype P = [] {
    TPrototype R;
    UErrorCode Status = U_ZERO_ERROR;
    R.Transliterator.reset(
        icu::Transliterator::createInstance(icu::UnicodeString(SAsciiRules, -1, US_INV), UTRANS_FORWARD, Status));
    if (U_FAILURE(Status) || !R.Transliterator) {
      R.Transliterator.reset();
      const char* Name = u_errorName(Status);
      R.Why = u"ICU cannot transliterate to ASCII (";
      for (const char* C = Name; *C; ++C) R.Why += static_cast<char16_t>(*C);
      R.Why += u")";
    }
    return R;
  }();
  return P;
}

}  // namespace

void AppendLowerText(UnicodeStringView S, UnicodeString& Out) { AppendCase(S, Out, false); }
void AppendUpperText(UnicodeStringView S, UnicodeString& Out) { AppendCase(S, Out, true); }

struct TAsciiTransliterator::TImpl {
  std::unique_ptr<icu::Transliterator> Transliterator;
  icu::UnicodeString Text;
};

TAsciiTransliterator::TAsciiTransliterator() = default;
TAsciiTransliterator::~TAsciiTransliterator() = default;

bool TAsciiTransliterator::Available(UnicodeString& Why) {
  Why = Prototype().Why;
  return Prototype().Transliterator != nullptr;
}

void TAsciiTransliterator::Append(UnicodeStringView S, UnicodeString& Out) {
  if (IsAscii(S)) {
    Out.append(S);
    return;
  }
  if (!FImpl) {
    FImpl = std::make_unique<TImpl>();
    // The workers of a run take their clones at about the same time.
    static std::mutex Cloning;
    const std::lock_guard<std::mutex> Lock(Cloning);
    if (const auto& P = Prototype().Transliterator) FImpl->Transliterator.reset(P->clone());
  }
  if (!FImpl->Transliterator) {
    // Without ICU's rules (the run's check refuses such a run first): the ASCII characters alone.
    for (char16_t C : S)
      if (C < 0x80) Out += C;
    return;
  }
  icu::UnicodeString& T = FImpl->Text;
  T.setTo(S.data(), static_cast<int32_t>(S.size()));
  FImpl->Transliterator->transliterate(T);
  Out.append(T.getBuffer(), static_cast<size_t>(T.length()));
}

}  // namespace quarnel
