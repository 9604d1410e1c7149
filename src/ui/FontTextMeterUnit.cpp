#include "ui/FontTextMeterUnit.h"

#include <QString>

namespace quarnel {

TFontTextMeter::TFontTextMeter(const QFont& AFont) : FFont(AFont), FMetrics(AFont) {}

int TFontTextMeter::SlowWidth(UnicodeStringView Text) const {
  if (Text.empty()) return 0;
  // Borrows the characters: no copy per value.
  return FMetrics.horizontalAdvance(
      QString::fromRawData(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size())));
}

int TFontTextMeter::Width(UnicodeStringView Text) { return SlowWidth(Text); }

}  // namespace quarnel
