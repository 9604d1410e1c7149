// The ready column sets that come with the program ("Person", "Address", ...): listed after the
// user's own stored sets and loaded the same way, each with the rotate lines its columns need.
// They live in a text file installed beside the ready lists and are never saved, changed or
// deleted; a set of the user's own with the same name hides one.
//
// The file: "set NAME" starts a set, "rotate TAG=VALUE" and "column NAME=PATTERN" lines give its
// rotate lines and columns in order (everything after the keyword's blank as written); blank
// lines, lines starting with "#" and anything else are skipped.
#pragma once

#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TStoredSettingsList;

struct TReadySet {
  UnicodeString Name;
  TStringList Columns;
  TStringList Rotates;
};

class TReadySets {
 public:
  // Reads the sets of FileName; a missing or unreadable file gives none (the program works
  // without them).
  void LoadFromFile(const UnicodeString& FileName);
  void LoadFromLines(const TStrings& Lines);

  int Count() const { return static_cast<int>(FSets.size()); }
  const TReadySet& Sets(int Index) const { return *FSets[static_cast<size_t>(Index)]; }
  // The first set whose name matches, ignoring the case of A..Z only (as the stored sets); -1.
  int IndexOfName(UnicodeStringView AName) const;

 private:
  std::vector<std::unique_ptr<TReadySet>> FSets;
};

// Puts a ready set into a run's inputs: its columns replace AColumns; each of its rotate lines
// replaces the line of the same tag in ARotates (letter case ignored, as tags are found), or is
// appended; the other rotate lines stay.
void ApplyReadySet(const TReadySet& Set, TStrings& AColumns, TStrings& ARotates);

// The list of stored column sets as the window shows it: the user's own sets in their order, then
// the ready sets that none of them hides.
class TColumnSetRows {
 public:
  TColumnSetRows(const TStoredSettingsList& AOwn, const TReadySets& AReady) : FOwn(AOwn), FReady(AReady) {}
  int Count() const;
  UnicodeString Name(int Row) const;
  // The ready set that loading AName gives: none when a set of the user's own has that name.
  const TReadySet* ReadySet(UnicodeStringView AName) const;

 private:
  const TStoredSettingsList& FOwn;
  const TReadySets& FReady;
};

}  // namespace quarnel
