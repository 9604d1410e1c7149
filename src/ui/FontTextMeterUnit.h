// Widths of texts in one font, exactly as QFontMetrics::horizontalAdvance gives them, fast
// enough to size the preview's columns over a million generated values.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <array>
#include <cstdint>

#include "platform/UnicodeString.h"

namespace quarnel {

class TFontTextMeter {
 public:
  explicit TFontTextMeter(const QFont& AFont);

  // The advance width of Text in pixels, as QFontMetrics(font).horizontalAdvance(Text).
  int Width(UnicodeStringView Text);
  // The same, always through QFontMetrics.
  int SlowWidth(UnicodeStringView Text) const;

  const QFont& Font() const { return FFont; }

 private:
  QFont FFont;
  QFontMetrics FMetrics;
};

}  // namespace quarnel
