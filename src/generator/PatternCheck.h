// What a pattern means to the engine where that is not what it says. The engine never fails: an
// unclosed bracket ends the text there, a reversed count is read as its first number, and so on.
// This reads a pattern by the engine's own rules and names each such place, and works out the
// longest text the pattern can give, so that a run can refuse a column before it starts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

struct TPatternCheck {
  // One text per place, in reading order ("\"[\" is never closed; it produces nothing").
  std::vector<UnicodeString> Warnings;
  // The longest text GeneratePattern can give, in code units; UINT64_MAX when beyond it.
  uint64_t MaxLength = 0;
};

TPatternCheck CheckPattern(UnicodeStringView Pattern);

}  // namespace quarnel
