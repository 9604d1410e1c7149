// Pixel widths of texts in one font, fast enough to size table columns over millions of values.
//
// Qt shapes every text it measures, some microseconds each. Most texts need no shaping to be
// measured: in Latin, Greek, Cyrillic, Armenian, Georgian, the CJK scripts, digits, punctuation,
// symbols and single emoji, a text is as wide as the advances of its characters plus an
// adjustment for each neighbouring pair (kerning, a two-letter ligature). The meter learns each
// advance and each pair's adjustment from Qt the first time it meets them and adds them up; the
// sum is Qt's own measure, give or take a pixel where a font ligates three letters or kerns by
// more than a pair. A text with a character that shaping may join, move or reorder (combining
// marks, joiners, variation selectors, flags, controls, the complex scripts such as Arabic or
// Devanagari) is measured by Qt's layout.
//
// Qt's font classes work on any thread; a meter is used by one thread at a time.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

class TTextMeter {
 public:
  explicit TTextMeter(const QFont& AFont);
  ~TTextMeter();
  TTextMeter(const TTextMeter&) = delete;
  TTextMeter& operator=(const TTextMeter&) = delete;

  const QFont& Font() const { return FFont; }

  // The width of Text in pixels. Once the width reaches Limit the rest is not measured: the
  // result is then Limit or more.
  int Width(UnicodeStringView Text, int Limit = INT_MAX);
  // Qt's layout alone: QFontMetrics::horizontalAdvance.
  int LayoutWidth(UnicodeStringView Text) const;

  // How a character is measured; for tests.
  enum TCharKind : uint8_t {
    ckUnknown,  // not met yet
    ckPlain,    // summed, with its pairs
    ckGrid,     // summed; ideographic scripts are set without pair adjustments
    ckShaped,   // the text goes to Qt's layout
  };
  TCharKind Kind(char32_t C) { return Info(C).Kind; }
  // Pairs whose adjustment was learnt, beyond printable ASCII.
  size_t LearntPairs() const { return FPairs.size(); }

 private:
  struct TCharInfo {
    float Advance = 0;
    TCharKind Kind = ckUnknown;
  };
  // Printable ASCII, whose pairs sit in a table of their own.
  static constexpr char16_t FirstAscii = 0x20, LastAscii = 0x7E;
  static constexpr int AsciiSpan = LastAscii - FirstAscii + 1;
  // The most pairs learnt beyond ASCII; past it an unknown pair adds nothing.
  static constexpr size_t MaxPairs = size_t(1) << 16;

  QFont FFont;
  QFontMetrics FMetrics;
  QFontMetricsF FExact;
  // The Basic Multilingual Plane in pages of 256 characters, made when first touched.
  std::array<std::unique_ptr<TCharInfo[]>, 256> FPages;
  std::unordered_map<char32_t, TCharInfo> FAstral;
  std::vector<float> FAsciiPairs;  // NaN: not learnt yet
  std::unordered_map<uint32_t, float> FPairs;

  const TCharInfo& Info(char32_t C) {
    if (C < 0x10000) {
      const std::unique_ptr<TCharInfo[]>& Page = FPages[C >> 8];
      if (Page && Page[C & 0xFF].Kind != ckUnknown) return Page[C & 0xFF];
    } else if (const auto It = FAstral.find(C); It != FAstral.end()) {
      return It->second;
    }
    return Learn(C);
  }
  const TCharInfo& Learn(char32_t C);
  float PairAdjustment(char32_t A, TCharKind KA, char32_t B, TCharKind KB);
  float MeasurePair(char32_t A, char32_t B) const;
  float Advance(char32_t C) const;
  int ShapedWidth(UnicodeStringView Text, int Limit) const;
};

}  // namespace quarnel
