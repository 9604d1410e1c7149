/*
 * Cuts lines of delimited text into columns and keeps a name and a width for each column of a
 * preview. The splitter starts out guessing the delimiter and can be switched to an exact format;
 * formats of single characters still go to the parser, others to its own scanner, and callers read
 * the columns the same way. After a split, the column set takes the splitter's current row, adds
 * the columns it lacks and widens them up to a limit; widths shrink only through Clear.
 */
#include "ui/PreviewColumnsUnit.h"

#include <algorithm>

#include "platform/SysUtils.h"

namespace quarnel {

// ---- TPreviewSplitter ----

TPreviewSplitter::TPreviewSplitter(int AMaxColumns) : FParser(AMaxColumns) { Guess(); }

void TPreviewSplitter::Guess() {
  FGuessing = true;
  FOwnSplit = false;
  FParser.SetDelimiters(GuessCandidates);
  FParser.SetQuoteChar(u'"');
  FParser.SetTrimColumns(true);
  FParser.Clear(true);
}

void TPreviewSplitter::Exact(const TLineFormat& Format) {
  FGuessing = false;
  FFormat = Format;
  // An empty delimiter also takes this path. The parser is then left as it was, apart from still
  // supplying the column limit.
  FOwnSplit = Format.Delimiter.size() != 1 || Format.Quote.size() > 1;
  if (FOwnSplit) return;
  // One character each: the parser splits exactly so when it may find nothing else.
  FParser.Clear(true);
  FParser.SetDelimiters(Format.Delimiter);
  FParser.SetDelimiter(Format.Delimiter[0]);
  FParser.SetQuoteChar(Format.Quote.empty() ? 0 : Format.Quote[0]);
  FParser.SetTrimColumns(false);
}

int TPreviewSplitter::Split(UnicodeStringView Line, bool Learn) {
  if (!FOwnSplit) {
    FParser.ParseLine(Line, Learn || !FGuessing);
    return FParser.ColumnCount();
  }
  SplitExact(Line);
  return ColumnCount();
}

// With delimiter || and quote ", the line a||"b""c"|| gives three values: a, then b"c, then an
// empty one. A quote counts only at the start of a value; later it is ordinary text. R stays below
// the line's length at the top of each round, so substr cannot throw there.
void TPreviewSplitter::SplitExact(UnicodeStringView Line) {
  FBuffer.clear();
  FColumns.clear();
  if (Line.empty()) return;
  const UnicodeStringView D = FFormat.Delimiter, Q = FFormat.Quote;
  const size_t Max = static_cast<size_t>(FParser.MaxColumns());
  auto Add = [&](size_t Start) {
    // Columns are kept as offsets, since FBuffer may move as it grows. Values beyond the limit are
    // dropped but still scanned, so broken quoting further on still turns the line into one value.
    if (FColumns.size() < Max) FColumns.emplace_back(Start, FBuffer.size() - Start);
  };
  size_t R = 0;
  for (;;) {
    const size_t Start = FBuffer.size();
    if (!Q.empty() && Line.substr(R, Q.size()) == Q) {
      // A quoted value: a doubled quote inside stands for one; after the closing quote comes
      // the delimiter or the end.
      R += Q.size();
      bool Closed = false;
      while (R < Line.size()) {
        if (Line.substr(R, Q.size()) == Q) {
          if (Line.substr(R + Q.size(), Q.size()) == Q) {
            FBuffer.append(Q);
            R += 2 * Q.size();
            continue;
          }
          R += Q.size();
          Closed = true;
          break;
        }
        FBuffer.push_back(Line[R++]);
      }
      const bool AtDelimiter = !D.empty() && Line.substr(R, D.size()) == D;
      if (!Closed || (R < Line.size() && !AtDelimiter)) {
        // Broken quoting: the whole line is one value, as the parser has it.
        FBuffer.assign(Line);
        FColumns.assign(1, {0, Line.size()});
        return;
      }
      Add(Start);
      if (R >= Line.size()) return;
      R += D.size();
      if (R >= Line.size()) {
        Add(FBuffer.size());  // a delimiter at the end leaves an empty last value
        return;
      }
      continue;
    }
    // Without a delimiter the rest of the line is one value.
    const size_t E = D.empty() ? UnicodeStringView::npos : Line.find(D, R);
    FBuffer.append(Line.substr(R, E == UnicodeStringView::npos ? UnicodeStringView::npos : E - R));
    Add(Start);
    if (E == UnicodeStringView::npos) return;
    R = E + D.size();
    if (R >= Line.size()) {
      Add(FBuffer.size());
      return;
    }
  }
}

int TPreviewSplitter::ColumnCount() const {
  return FOwnSplit ? static_cast<int>(FColumns.size()) : FParser.ColumnCount();
}

// With the own scanner the view points into FBuffer and is valid only until the next Split; an
// index out of range throws.
UnicodeStringView TPreviewSplitter::Column(int Index) const {
  if (!FOwnSplit) return FParser.ColumnView(Index);
  const auto& [Start, Length] = FColumns.at(static_cast<size_t>(Index));
  return UnicodeStringView(FBuffer).substr(Start, Length);
}

// ---- TPreviewColumns ----

TPreviewColumns::TPreviewColumns(const QFont& AFont) : FMeter(std::make_unique<TTextMeter>(AFont)) {}

void TPreviewColumns::Clear(const QFont& AFont) {
  FNames.Clear();
  FWidths.Clear();
  FOpen = 0;
  // The meter keeps what it learnt as long as the font stays.
  if (FMeter->Font() != AFont) FMeter = std::make_unique<TTextMeter>(AFont);
}

// FNames and FWidths grow together, so one index serves both. FOpen counts the columns that can
// still widen; once it is 0, rows that add no column are not measured at all.
void TPreviewColumns::Add(const TPreviewSplitter& Splitter, bool ValuesAsNames) {
  const int Count = Splitter.ColumnCount();
  while (FNames.Count() < Count) {
    const int Position = FNames.Count();
    FNames.Add(ValuesAsNames ? UnicodeString(Splitter.Column(Position)) : u"Column " + IntToStr(Position + 1));
    FWidths.Add(MinWidth);
    ++FOpen;
  }
  if (FOpen == 0) return;
  for (int C = 0; C < Count; ++C) {
    const int Stored = FWidths[C];
    if (Stored >= MaxWidth) continue;
    const int Width = std::min(FMeter->Width(Splitter.Column(C), MaxWidth - Padding) + Padding, MaxWidth);
    if (Width <= Stored) continue;
    FWidths.SetValue(C, Width);
    // This happens once per column, because a column at MaxWidth is skipped from then on.
    if (Width >= MaxWidth) --FOpen;
  }
}

int RowNumberColumnWidth(const QFont& AFont, int64_t ALargest) {
  const QFontMetrics M(AFont);
  // Measuring the largest number is enough, as no smaller row number has more digits.
  return std::max(TPreviewColumns::MinWidth, M.horizontalAdvance(QString::number(ALargest)) + TPreviewColumns::Padding);
}

}  // namespace quarnel
