/*
 * Keeps named sets of lines in memory and converts them to and from numbered Name=Value entries.
 * Saving writes the entries in order from 1. Loading first scans the list for the set and line
 * numbers that exist, sorts them, and then walks both sequences side by side while fetching values
 * by name. The work therefore follows the entries present and not the counts stored with them.
 */
#include "settings/uStoredSettings.h"

#include <algorithm>

#include "platform/SysUtils.h"

namespace quarnel {

namespace {

// A decimal number without sign or leading zeros, 1..Max; 0 when S is anything else.
int32_t CanonicalNumber(UnicodeStringView S, int32_t Max) {
  if (S.empty() || S[0] < u'1' || S[0] > u'9') return 0;
  int64_t V = 0;
  for (const char16_t C : S) {
    if (C < u'0' || C > u'9') return 0;
    V = V * 10 + (C - u'0');
    // Testing after each digit keeps V far below the int64_t limit however long S is. With Max 20,
    // "21" goes 2, 21 and gives 0.
    if (V > Max) return 0;
  }
  return static_cast<int32_t>(V);
}

// The entry's name (before the first separator), or false when it has none.
bool EntryName(const TStrings& lst, int Index, UnicodeStringView& Name) {
  // Name becomes a view into the list's own string, so it holds only while that entry is
  // unchanged.
  const UnicodeString& S = lst[Index];
  const size_t P = S.find(lst.NameValueSeparator());
  if (P == UnicodeString::npos) return false;
  Name = UnicodeStringView(S).substr(0, P);
  return true;
}

bool StartsWith(const TStrings& lst, UnicodeStringView S, UnicodeStringView Prefix) {
  return S.size() >= Prefix.size() && lst.SameString(S.substr(0, Prefix.size()), Prefix);
}

void SetEntry(TStrings& lst, const UnicodeString& Name, const UnicodeString& Value) { lst.SetValue(Name, Value); }

}  // namespace

std::vector<int32_t> NumbersPresent(const TStrings& lst, UnicodeStringView Prefix, UnicodeStringView Suffix,
                                    int32_t Max) {
  std::vector<int32_t> R;
  if (Max < 1) return R;
  UnicodeStringView Name;
  for (int I = 0; I < lst.Count(); ++I) {
    // The extra 1 demands at least one character for the number, and it keeps the subtractions
    // below from wrapping. With prefix "P" and suffix ".Name", "P12.Name" leaves 8 - 1 - 5 = 2
    // characters, "12".
    if (!EntryName(lst, I, Name) || Name.size() < Prefix.size() + Suffix.size() + 1) continue;
    if (!StartsWith(lst, Name, Prefix)) continue;
    const UnicodeStringView Tail = Name.substr(Name.size() - Suffix.size());
    if (!Suffix.empty() && !lst.SameString(Tail, Suffix)) continue;
    const int32_t K = CanonicalNumber(Name.substr(Prefix.size(), Name.size() - Prefix.size() - Suffix.size()), Max);
    if (K > 0) R.push_back(K);
  }
  // Two entries can carry the same number, for instance a repeated name, so duplicates are removed
  // after sorting.
  std::sort(R.begin(), R.end());
  R.erase(std::unique(R.begin(), R.end()), R.end());
  return R;
}

// The -1 makes LoadFromList stop when the number of sets is unreadable, and take no lines when a
// set's count is.
int32_t ReadCount(TStrings& lst, const UnicodeString& Name) { return StrToIntDef(lst.GetValue(Name), -1); }

// ---- TStoredSettings ----

TStoredSettings::TStoredSettings(const UnicodeString& AName)
    : FName(AName), FSettings(std::make_unique<TVHashedStringList>(256)) {}

// ---- TStoredSettingsList ----

int TStoredSettingsList::Add(std::unique_ptr<TStoredSettings> ASettings) {
  FItems.push_back(std::move(ASettings));
  return Count() - 1;
}

void TStoredSettingsList::Delete(int Index) {
  // Must run before the iterator is formed, since erase does not check its position.
  Settings(Index);  // raises for a bad index
  FItems.erase(FItems.begin() + Index);
}

// The method is const for the list only: the set it returns can still be changed.
TStoredSettings& TStoredSettingsList::Settings(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(SListIndexError, {int64_t(Index)}));
  return *FItems[static_cast<size_t>(Index)];
}

int TStoredSettingsList::IndexOfName(UnicodeStringView AName) const {
  for (int I = 0; I < Count(); ++I)
    if (SameText(FItems[static_cast<size_t>(I)]->Name(), AName)) return I;
  return -1;
}

TStoredSettings* TStoredSettingsList::GetSettingsByName(UnicodeStringView AName) const {
  const int I = IndexOfName(AName);
  return I < 0 ? nullptr : FItems[static_cast<size_t>(I)].get();
}

void TStoredSettingsList::SaveToList(TStrings& lst, const UnicodeString& AStoredSettingsName,
                                     const UnicodeString& ASettingName) const {
  // Numbers in the entries start at 1, indexes at 0. With "P" and "S", one set of two lines is
  // written as PN, P1.Name, P1.Count, P1.S1 and P1.S2.
  SetEntry(lst, AStoredSettingsName + u"N", IntToStr(Count()));
  for (int I = 0; I < Count(); ++I) {
    const TStoredSettings& Set = *FItems[static_cast<size_t>(I)];
    const UnicodeString Key = AStoredSettingsName + IntToStr(I + 1) + u".";
    SetEntry(lst, Key + u"Name", Set.Name());
    SetEntry(lst, Key + u"Count", IntToStr(Set.Settings().Count()));
    const UnicodeString LineKey = Key + ASettingName;
    for (int J = 0; J < Set.Settings().Count(); ++J) SetEntry(lst, LineKey + IntToStr(J + 1), Set.Settings()[J]);
  }
}

void TStoredSettingsList::LoadFromList(TStrings& lst, const UnicodeString& AStoredSettingsName,
                                       const UnicodeString& ASettingName) {
  const int32_t N = ReadCount(lst, AStoredSettingsName + u"N");
  // Sets already in memory stay as they are when the count is missing or below 1.
  if (N < 1) return;

  // One pass finds which sets and which of their lines exist, so that counts far beyond the
  // entries present cost nothing; every value is still read through the list's own lookup.
  std::vector<int32_t> Sets;
  std::vector<std::pair<int32_t, int32_t>> Lines;
  const UnicodeStringView P = AStoredSettingsName, S = ASettingName;
  UnicodeStringView Name;
  for (int Idx = 0; Idx < lst.Count(); ++Idx) {
    if (!EntryName(lst, Idx, Name) || !StartsWith(lst, Name, P)) continue;
    const UnicodeStringView Rest = Name.substr(P.size());
    const size_t Dot = Rest.find(u'.');
    if (Dot == UnicodeStringView::npos) continue;
    // Sets numbered above N give 0 here and are ignored, even if their entries exist.
    const int32_t I = CanonicalNumber(Rest.substr(0, Dot), N);
    if (I == 0) continue;
    const UnicodeStringView Field = Rest.substr(Dot + 1);
    if (lst.SameString(Field, u"Name")) {
      Sets.push_back(I);
    } else if (StartsWith(lst, Field, S)) {
      // The set's own Count is not known yet, so any positive number is kept; the loop below
      // applies the limit.
      const int32_t J = CanonicalNumber(Field.substr(S.size()), INT32_MAX);
      if (J > 0) Lines.emplace_back(I, J);
    }
  }
  std::sort(Sets.begin(), Sets.end());
  Sets.erase(std::unique(Sets.begin(), Sets.end()), Sets.end());
  std::sort(Lines.begin(), Lines.end());
  Lines.erase(std::unique(Lines.begin(), Lines.end()), Lines.end());

  auto LineIt = Lines.begin();
  for (const int32_t I : Sets) {
    const UnicodeString Key = AStoredSettingsName + IntToStr(I) + u".";
    const UnicodeString SetName = lst.GetValue(Key + u"Name");
    // The lines of a skipped set stay in Lines; the catch-up loop of the next set passes over
    // them.
    if (SetName.empty()) continue;
    // Because the lookup also sees sets added by this loop, a later entry with the same name
    // refills the earlier set instead of adding a second one.
    TStoredSettings* Set = GetSettingsByName(SetName);
    if (Set) {
      Set->Settings().Clear();
    } else {
      Set = FItems.emplace_back(std::make_unique<TStoredSettings>(SetName)).get();
    }
    const int32_t LineCount = ReadCount(lst, Key + u"Count");
    const UnicodeString LineKey = Key + ASettingName;
    while (LineIt != Lines.end() && LineIt->first < I) ++LineIt;
    for (; LineIt != Lines.end() && LineIt->first == I && LineIt->second <= LineCount; ++LineIt) {
      const UnicodeString Value = lst.GetValue(LineKey + IntToStr(LineIt->second));
      // Empty values are dropped, so the lines after them move up.
      if (!Value.empty()) Set->Settings().Add(Value);
    }
  }
}

}  // namespace quarnel
