// The lines of the rotate files, handed out one per place of their tag.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Classes.h"
#include "platform/Random.h"
#include "platform/UnicodeString.h"

namespace quarnel {

// The lines of one rotate file, handed out in a shuffled order that repeats until reloaded. A copy
// shares the lines (which never change once loaded) and has a position of its own, so that the
// workers of a run each hand them out from where their rows begin.
class TRotateList {
 public:
  explicit TRotateList(UnicodeString AName);
  TRotateList(const TRotateList&) = default;
  TRotateList& operator=(const TRotateList&) = delete;

  const UnicodeString& Name() const { return FName; }
  const TStringList& Lines() const { return *FList; }
  int32_t Current() const { return FCurrent; }
  // Positions the list as if Used lines had been handed out since it was loaded.
  void SetUsed(int64_t Used);

  // Replaces the lines by the file's, shuffled with Shuffle's draws. Raises EFOpenError when the
  // file cannot be opened; the list is then empty.
  void LoadFromFile(const UnicodeString& FileName, TDraws& Shuffle);
  // Replaces the lines by Lines, shuffled exactly as LoadFromFile does.
  void LoadFromStrings(const TStringList& Lines, TDraws& Shuffle);
  // The next line, wrapping round; an empty text when there are no lines. The reference stays
  // valid until the list is loaded again.
  const UnicodeString& NextLine();

 private:
  UnicodeString FName;
  std::shared_ptr<const TStringList> FList;
  int32_t FCurrent = 0;
};

}  // namespace quarnel
