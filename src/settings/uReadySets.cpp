/*
 * Parses the ready sets and merges them with the user's stored ones. LoadFromFile hands its lines
 * to LoadFromLines, which splits them with After and fills FSets. ApplyReadySet copies a chosen
 * set into a run's lists. TColumnSetRows works out its rows anew on each call from two lists it
 * only refers to, so both must outlive it.
 */
#include "settings/uReadySets.h"

#include "platform/ColumnLine.h"
#include "platform/SysUtils.h"
#include "settings/uStoredSettings.h"

namespace quarnel {

namespace {

// The text after "Keyword " when Line starts so.
bool After(const UnicodeString& Line, UnicodeStringView Keyword, UnicodeStringView& Rest) {
  // The size test comes first, so the index of the blank is in range. A bare "set" fails, while
  // "set " passes with an empty Rest.
  if (Line.size() <= Keyword.size() || Line.compare(0, Keyword.size(), Keyword) != 0 || Line[Keyword.size()] != u' ')
    return false;
  // Rest points into Line, so callers copy it before Line goes away.
  Rest = UnicodeStringView(Line).substr(Keyword.size() + 1);
  return true;
}

}  // namespace

void TReadySets::LoadFromFile(const UnicodeString& FileName) {
  // Cleared before the read, because a failed one returns without reaching LoadFromLines.
  FSets.clear();
  TStringList Lines;
  try {
    Lines.LoadFromFile(FileName);
  } catch (const Exception&) {
    return;
  }
  LoadFromLines(Lines);
}

void TReadySets::LoadFromLines(const TStrings& Lines) {
  FSets.clear();
  // Null until the first "set" line, so earlier columns and rotates are skipped.
  TReadySet* Set = nullptr;
  for (int I = 0; I < Lines.Count(); ++I) {
    const UnicodeString& Line = Lines[I];
    UnicodeStringView Rest;
    if (After(Line, u"set", Rest)) {
      FSets.push_back(std::make_unique<TReadySet>());
      Set = FSets.back().get();
      Set->Name = UnicodeString(Rest);
    } else if (Set && After(Line, u"column", Rest)) {
      Set->Columns.Add(UnicodeString(Rest));
    } else if (Set && After(Line, u"rotate", Rest)) {
      Set->Rotates.Add(UnicodeString(Rest));
    }
  }
}

int TReadySets::IndexOfName(UnicodeStringView AName) const {
  for (int I = 0; I < Count(); ++I)
    if (SameText(Sets(I).Name, AName)) return I;
  return -1;
}

void ApplyReadySet(const TReadySet& Set, TStrings& AColumns, TStrings& ARotates) {
  AColumns.Assign(Set.Columns);
  for (int I = 0; I < Set.Rotates.Count(); ++I) {
    const UnicodeString& Line = Set.Rotates[I];
    // The search covers lines appended by this loop too, so the later of two new lines with one
    // tag wins.
    const auto Tag = ColumnLineName(Line);
    int Found = -1;
    // A line without a tag replaces none.
    for (int J = 0; J < ARotates.Count() && Found < 0 && !Tag.empty(); ++J)
      if (SameText(ColumnLineName(ARotates[J]), Tag)) Found = J;
    if (Found >= 0)
      ARotates.Put(Found, Line);
    else
      ARotates.Add(Line);
  }
}

int TColumnSetRows::Count() const {
  int N = FOwn.Count();
  // Must hide the same sets as Name does, or the row numbers would not match.
  for (int I = 0; I < FReady.Count(); ++I) N += FOwn.IndexOfName(FReady.Sets(I).Name) < 0 ? 1 : 0;
  return N;
}

UnicodeString TColumnSetRows::Name(int Row) const {
  if (Row < 0) return {};
  if (Row < FOwn.Count()) return FOwn.Settings(Row).Name();
  Row -= FOwn.Count();
  for (int I = 0; I < FReady.Count(); ++I) {
    if (FOwn.IndexOfName(FReady.Sets(I).Name) >= 0) continue;
    // Only visible sets use up Row. With Row 1 here and ready sets A (hidden), B and C, B lowers
    // it to 0 and C is returned.
    if (Row-- == 0) return FReady.Sets(I).Name;
  }
  return {};
}

const TReadySet* TColumnSetRows::ReadySet(UnicodeStringView AName) const {
  if (FOwn.IndexOfName(AName) >= 0) return nullptr;
  const int I = FReady.IndexOfName(AName);
  return I < 0 ? nullptr : &FReady.Sets(I);
}

}  // namespace quarnel
