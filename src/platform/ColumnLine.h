// The one reading of a "Name=pattern" line (a column, a macro, a rotate line): the name is
// everything before the first "=", the pattern everything after it. A line without "=" or with an
// empty name is no definition.
#pragma once

#include <optional>

#include "platform/UnicodeString.h"

namespace quarnel {

struct TColumnLine {
  UnicodeStringView Name;
  UnicodeStringView Pattern;
};

inline std::optional<TColumnLine> SplitColumnLine(UnicodeStringView Line) {
  const size_t Eq = Line.find(u'=');
  if (Eq == UnicodeStringView::npos || Eq == 0) return std::nullopt;
  return TColumnLine{Line.substr(0, Eq), Line.substr(Eq + 1)};
}

// The name of a line, empty when it has none.
inline UnicodeStringView ColumnLineName(UnicodeStringView Line) {
  const auto Split = SplitColumnLine(Line);
  return Split ? Split->Name : UnicodeStringView();
}

// What follows the first "=", empty without one.
inline UnicodeStringView ColumnLineValue(UnicodeStringView Line) {
  const size_t Eq = Line.find(u'=');
  return Eq == UnicodeStringView::npos ? UnicodeStringView() : Line.substr(Eq + 1);
}

}  // namespace quarnel
