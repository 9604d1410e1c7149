// What a pattern means to the engine where that is not what it says. The engine never fails: an
// unclosed bracket ends the text there, a reversed count is read as its first number, and so on.
// This reads a pattern by the engine's own rules and names each such place, and works out the
// longest text the pattern can give, so that a run can refuse a column before it starts.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

// A stretch [Begin, End) of a pattern as the engine reads it that stands for other text the user
// wrote (a value tag's stand-in, a tag's text escaped): warnings quote and point at that text.
struct TStandIn {
  size_t Begin, End;
  UnicodeStringView Text;
};

struct TPatternWarning {
  size_t At;           // where the place starts in the text the user wrote
  UnicodeString Text;  // "\"[\" is never closed; it produces nothing"
};

struct TPatternCheck {
  // One warning per place, in reading order.
  std::vector<TPatternWarning> Warnings;
  // The longest text GeneratePattern can give, in code units; UINT64_MAX when beyond it.
  uint64_t MaxLength = 0;
};

// StandIns: the stretches of Pattern that stand for other text, in order (PatternAsEngineReads).
TPatternCheck CheckPattern(UnicodeStringView Pattern, const std::vector<TStandIn>& StandIns = {});

}  // namespace quarnel
