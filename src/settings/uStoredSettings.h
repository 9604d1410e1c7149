// Named sets of text lines, stored inside a list of Name=Value lines under a prefix:
// P + "N" = number of sets; P + i + ".Name", P + i + ".Count", P + i + "." + S + j = line j.
#pragma once

#include <memory>
#include <vector>

#include "collections/VHashedStringList.h"
#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TStoredSettings : public TObject {
 public:
  explicit TStoredSettings(const UnicodeString& AName);

  const UnicodeString& Name() const { return FName; }
  void SetName(const UnicodeString& Value) { FName = Value; }
  TVHashedStringList& Settings() { return *FSettings; }
  const TVHashedStringList& Settings() const { return *FSettings; }

 private:
  UnicodeString FName;
  std::unique_ptr<TVHashedStringList> FSettings;
};

// Owns its sets: Delete and destruction free them.
class TStoredSettingsList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  int Add(std::unique_ptr<TStoredSettings> ASettings);  // appends; returns the index
  void Delete(int Index);                                // raises "List index out of bounds (%d)"
  void Clear() { FItems.clear(); }
  TStoredSettings& Settings(int Index) const;            // raises "List index out of bounds (%d)"

  // The first set whose name matches, ignoring the case of A..Z only; -1 when none.
  int IndexOfName(UnicodeStringView AName) const;
  TStoredSettings* GetSettingsByName(UnicodeStringView AName) const;

  void SaveToList(TStrings& lst, const UnicodeString& AStoredSettingsName, const UnicodeString& ASettingName) const;
  // Refills sets of known names in place, appends the others; skips anything malformed.
  void LoadFromList(TStrings& lst, const UnicodeString& AStoredSettingsName, const UnicodeString& ASettingName);

 private:
  std::vector<std::unique_ptr<TStoredSettings>> FItems;
};

// The numbers k in 1..Max, ascending, for which lst has an entry whose name is
// Prefix + k (decimal, no leading zeros) + Suffix, compared the way lst compares names.
// Numbered entries missing from lst are skipped by their readers anyway, so walking only these
// keeps a huge count with few entries cheap.
std::vector<int32_t> NumbersPresent(const TStrings& lst, UnicodeStringView Prefix, UnicodeStringView Suffix,
                                    int32_t Max);

// Reads a count entry: a whole number, else -1.
int32_t ReadCount(TStrings& lst, const UnicodeString& Name);

}  // namespace quarnel
