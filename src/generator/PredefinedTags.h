// The ten predefined tags of the first version: their texts as the window lists them and what is
// searched for each, and how their arguments are read.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "generator/TagRegistry.h"
#include "platform/DateUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TPMacrosIndexSet {
 public:
  constexpr TPMacrosIndexSet() = default;
  constexpr TPMacrosIndexSet(std::initializer_list<TPMacrosIndex> Items) {
    for (auto I : Items) Include(I);
  }
  static constexpr TPMacrosIndexSet All() {
    TPMacrosIndexSet S;
    S.FBits = (1u << PMacrosIndexCount) - 1;
    return S;
  }
  constexpr bool Contains(TPMacrosIndex I) const { return (FBits >> I) & 1u; }
  constexpr void Include(TPMacrosIndex I) { FBits = static_cast<uint16_t>(FBits | (1u << I)); }
  constexpr void Exclude(TPMacrosIndex I) { FBits = static_cast<uint16_t>(FBits & ~(1u << I)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TPMacrosIndexSet&) const = default;

 private:
  uint16_t FBits = 0;
};

// The text of each predefined tag, in TPMacrosIndex order; the main window lists them.
inline constexpr std::array<UnicodeStringView, PMacrosIndexCount> PredefinedMacroTexts = [] {
  std::array<UnicodeStringView, PMacrosIndexCount> T{};
  for (int I = 0; I < PMacrosIndexCount; ++I) T[static_cast<size_t>(I)] = TagEntry(static_cast<TPMacrosIndex>(I)).Text;
  return T;
}();

// What is searched for a predefined tag: the prefix up to and including its first ":" (or, with
// none, its first "=") when a "%%" follows, and then the tag takes arguments; else the whole text.
struct TPMacroTag {
  UnicodeStringView Tag;
  bool HasArgs;
};
constexpr TPMacroTag PredefinedMacroTag(TPMacrosIndex Index) {
  const UnicodeStringView Text = PredefinedMacroTexts[Index];
  size_t P = Text.find(u':');
  if (P == UnicodeStringView::npos) P = Text.find(u'=');
  if (P != UnicodeStringView::npos && Text.find(u"%%", P + 1) != UnicodeStringView::npos)
    return {Text.substr(0, P + 1), true};
  return {Text, false};
}

// Every predefined tag's text as the window lists it, in the registry's order: the ten above, then
// the value tags but for %%REF%%, which only a schema's tables can use.
std::vector<UnicodeStringView> AllPredefinedTagTexts();

// The arguments of "%%ROW:First,Increment%%" as the tag reads them: what is not a whole number
// counts as 0; without a comma the increment is 1.
void ReadRowRange(UnicodeStringView Args, int64_t& First, int64_t& Increment);

// What the ten tags with arguments that Allowed holds mean in Pattern where that is not what they
// say, quoting the tag as written: a tag without its closing "%%" (it stays as written), an
// argument that is not a decimal whole number or not a date or time (the documented reading
// applies: 0, or an empty value), %%ROW%% values that pass the 64-bit range within Rows rows
// (they wrap round). Dates and times are read with Formats.
std::vector<UnicodeString> PredefinedTagWarnings(UnicodeStringView Pattern, TPMacrosIndexSet Allowed, int64_t Rows,
                                                 const TFormatSettings& Formats);

}  // namespace quarnel
