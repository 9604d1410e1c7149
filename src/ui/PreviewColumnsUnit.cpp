#include "ui/PreviewColumnsUnit.h"

#include <algorithm>

#include "platform/SysUtils.h"
#include "textio/uCSVParser.h"

namespace quarnel {

TPreviewColumns::TPreviewColumns(const QFont& AFont) : FMeter(std::make_unique<TTextMeter>(AFont)) {}

void TPreviewColumns::Clear(const QFont& AFont) {
  FNames.Clear();
  FWidths.Clear();
  FOpen = 0;
  // The meter keeps what it learnt as long as the font stays.
  if (FMeter->Font() != AFont) FMeter = std::make_unique<TTextMeter>(AFont);
}

void TPreviewColumns::Add(const TCSVParser& Parser, bool ValuesAsNames) {
  const int Count = Parser.ColumnCount();
  while (FNames.Count() < Count) {
    const int Position = FNames.Count();
    FNames.Add(ValuesAsNames ? Parser.GetColumnValue(Position) : u"Column " + IntToStr(Position + 1));
    FWidths.Add(MinWidth);
    ++FOpen;
  }
  if (FOpen == 0) return;
  for (int C = 0; C < Count; ++C) {
    const int Stored = FWidths[C];
    if (Stored >= MaxWidth) continue;
    const int Width = std::min(FMeter->Width(Parser.ColumnView(C), MaxWidth - Padding) + Padding, MaxWidth);
    if (Width <= Stored) continue;
    FWidths.SetValue(C, Width);
    if (Width >= MaxWidth) --FOpen;
  }
}

}  // namespace quarnel
