// Widths of texts in one font, exactly as QFontMetrics::horizontalAdvance gives them, fast
// enough to size the preview's columns over millions of generated values.
//
// Qt shapes every text it measures (HarfBuzz), a few microseconds each. For printable ASCII the
// shaped width is a sum: each character's advance plus a kerning adjustment per adjacent pair,
// as long as the font has nothing that looks further than a pair. The meter reads the font's
// OpenType layout tables once to find out which characters and pairs that holds for, measures
// those advances and pairs through Qt itself, and then adds them up; every other text (other
// characters, ligature pairs, characters a contextual rule may touch, a font it cannot read)
// goes through QFontMetrics as before. The result is the same number either way.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>

#include "platform/UnicodeString.h"

namespace quarnel {

class TFontTextMeter {
 public:
  explicit TFontTextMeter(const QFont& AFont);
  ~TFontTextMeter();

  // The advance width of Text in pixels: QFontMetrics(font).horizontalAdvance(Text).
  int Width(UnicodeStringView Text);
  // The same, always through QFontMetrics.
  int SlowWidth(UnicodeStringView Text) const;

  const QFont& Font() const { return FFont; }

  // Printable ASCII, U+0020 to U+007E.
  static constexpr int FirstChar = 0x20;
  static constexpr int CharCount = 0x7F - 0x20;

  // What the font's tables allowed (built on the first Width call); for tests and reports.
  bool FastPathEnabled();
  bool FastChar(char16_t C);
  bool FastPair(char16_t A, char16_t B);

 private:
  struct TTables;

  QFont FFont;
  QFontMetrics FMetrics;
  std::unique_ptr<TTables> FTables;  // null until built
  bool FBuilt = false;

  void Build();
};

}  // namespace quarnel
